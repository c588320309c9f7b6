// A seeker-fume emitter ("seekerfumeemitter"): launches homing fumes from its container at an
// interval, up to a number, each with the fume description its parameters make, and keeps
// the fumes it launched (one reference on each) until they die. Once it is dead (no fume
// alive and nothing more to launch) it sends its finished message to its own container.
//
// Fumes belong to the player layer, above this one: that layer hands over what the emitter
// asks of them (SeekerFumeEmitterComponent_pFumeCalls) when it registers the "seekerfume"
// descriptor type. The fume manager deletes every fume when it is flushed or destroyed; the
// emitter reads the manager's flush count and then forgets the fumes it listed.
//
// Saved form: the emitting flag, one big-endian word.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class PersonSim;
class SeekerFume;
struct SeekerFumeDesc;

struct SeekerFumeEmitterCalls {
  // A new fume description with the "seekerfume" defaults, the fields the emitter's block
  // gives (kAtWobble to kAtDamageTime) written over them; freed with deleteDesc.
  SeekerFumeDesc* (*newDesc)(const u8* emitterBlock);
  void (*deleteDesc)(SeekerFumeDesc* desc);
  // A fume launched at the matrix along the unit direction (handed to the fume manager).
  SeekerFume* (*launch)(const Mtx_t* m, const V_t* dir, const SeekerFumeDesc* desc, PersonSim* owner);
  void (*addRef)(SeekerFume* fume);
  void (*removeRef)(SeekerFume* fume);
  int (*isDead)(const SeekerFume* fume);
  // Ends a live fume at once: marked dead and detached from its description.
  void (*end)(SeekerFume* fume);
  // Raised by every flush and destruction of the fume manager.
  u32 (*flushCount)();
  // The fumes the manager holds (0 without a manager).
  int (*managerFumes)();
};
// The calls, or null before the player layer handed them over (then nothing is launched).
extern const SeekerFumeEmitterCalls* SeekerFumeEmitterComponent_pFumeCalls;

class SeekerFumeEmitterComponent : public Component {
 public:
  static constexpr int kType = (int)0xA1ECC595;
  static constexpr u32 kParamBytes = 128;
  static constexpr int kNumParams = 28;
  enum : u32 {
    kAtEmitAtReset = 0,
    kAtStartMsg = 4,
    kAtStopMsg = 8,
    kAtFinishedMsg = 12,
    kAtKillMsg = 16,
    kAtSpread = 20,  // three floats
    kAtCount = 32,
    kAtInterval = 36,
    // The fume's fields:
    kAtWobble = 40,  // three floats
    kAtWobbleTime = 52,
    kAtWobbleStopDistance = 56,
    kAtGravity = 60,
    kAtSpeed = 64,
    kAtLockRadius = 68,
    kAtLockWaitTime = 72,
    kAtLockOnRange = 76,
    kAtLifetime = 80,
    kAtRayId = 84,
    kAtTrailParticles = 88,
    kAtRayRadius = 92,
    kAtTrailBallLength = 96,
    kAtIsReturning = 100,
    kAtIsNoLockOn = 104,
    kAtIsSpinAttackable = 108,
    kAtIsExplodeOnContact = 112,
    kAtExpParticle = 116,
    kAtDamage = 120,
    kAtDamageTime = 124,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  SeekerFumeEmitterComponent(int name, ComponentContainer* container, const void* params);
  // Ends the live fumes (while the manager still holds them) and frees the description.
  ~SeekerFumeEmitterComponent() override;
  SeekerFumeEmitterComponent(const SeekerFumeEmitterComponent&) = delete;
  SeekerFumeEmitterComponent& operator=(const SeekerFumeEmitterComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // No fume alive, and all launched or not emitting.
  int IsDead() override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Ends every live fume and lets go of it (the emitting flag stays).
  void ClearSeekers();

  u32 W(u32 at) const;
  float F(u32 at) const;
  int NumListed() const { return mNumFumes; }
  SeekerFume* Listed(int i) const { return i >= 0 && i < mNumFumes ? mpFumes[i] : nullptr; }

  u8 mParams[kParamBytes];
  int mEmitting = 0;
  int mLaunched = 0;
  int mLive = 0;
  float mTimer = 0.0f;
  PersonSim* mpOwner = nullptr;
  SeekerFumeDesc* mpDesc = nullptr;  // owned

 private:
  // Forgets the list when the manager deleted its fumes since the emitter last looked.
  void CheckFlush();
  void Forget();
  int Append(SeekerFume* fume);
  void RemoveAt(int i);

  SeekerFume** mpFumes = nullptr;  // each holding one reference
  int mNumFumes = 0;
  int mCapacity = 0;
  u32 mFlushSeen = 0;
};

class SeekerFumeEmitterComponentFactory : public ComponentFactory {
 public:
  SeekerFumeEmitterComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
