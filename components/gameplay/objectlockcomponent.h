// Object locks ("objectlock"): keep their own object loaded for two independent reasons,
// each holding at most one lock on the object: a message asked for it (the message lock,
// also saved with the object), or the player is near (the distance lock, taken inside
// `createdist` and given back outside `deletedist`, rebuilt by the updates after a load).
// A lock is ComponentContainer::Lock on the own object and its undo Release; a release
// may delete the object and this component with it, so the flag changes first and nothing
// of the component is touched after a release.
//
// The game flow gives every lock back at once (ObjectLockComponent_ForceUnlockAll) when a
// level or the game root is torn down.
//
// The timed release inside the band between `culldist` and `deletedist` compares a timer
// that nothing advances (every distance update zeroes it), so it only releases when
// `culltime` is 0 or less.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class ObjectLockComponent : public Component {
 public:
  static constexpr int kType = 0x0DAF3E71;  // "objectlock"
  static constexpr u32 kParamBytes = 32;
  static constexpr int kNumParams = 8;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyLockMessage = 0xD21B0463, kAtLockMessage = 4;
  static constexpr u32 kKeyUnlockMessage = 0xD050838C, kAtUnlockMessage = 8;
  static constexpr u32 kKeyIsDistance = 0x7EE6FD34, kAtIsDistance = 12;
  static constexpr u32 kKeyCreateDist = 0xD39C6DD9, kAtCreateDist = 16;
  static constexpr u32 kKeyDeleteDist = 0x12E16620, kAtDeleteDist = 20;
  static constexpr u32 kKeyCullDist = 0x06DADD3B, kAtCullDist = 24;
  static constexpr u32 kKeyCullTime = 0xE8329589, kAtCullTime = 28;

  // params: a block of kParamBytes to copy, or null for zeros.
  ObjectLockComponent(int name, ComponentContainer* container, const void* params);
  // Keeps a walk over the update lists that stands on this component going.
  ~ObjectLockComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // The object's matrix, then the distance rule when `isdistance` is set.
  void Update(float dt) override;
  // `lockmessage` takes the message lock, else `unlockmessage` gives it back.
  void Message(int msg) override;
  // True exactly when neither lock is held.
  int IsDead() override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Take or give back one of the locks, each only when it is not already so. The
  // releases return 1 when they deleted the object (and this component).
  void MessageLock();
  int MessageUnlock();
  void DistanceLock();
  int DistanceUnlock();
  // Gives back the distance lock, then the message lock; 1 when the object was deleted.
  int ForceUnlock();

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u32 messagelocked = 0;
  u32 distancelocked = 0;
  f32 culltimer = 0.0f;
  u8 mParams[kParamBytes];

 private:
  // Sets the flag and locks the object (the flag stays clear when the object takes no
  // more locks).
  void Take(u32& flag);
  // Clears the flag and releases; 1 when that deleted the object.
  int Give(u32& flag);
  // Takes or gives back the message lock to match want.
  void MatchMessageLock(u32 want);
};

class ObjectLockComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ObjectLockComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // Each component of the depth; a release that deletes objects cannot break the walk.
  void Update(float dt, int depth) override;
  // ForceUnlock on every object lock of all 16 depths.
  static void ForceUnlock();

  // The component a walk goes on with next; a component destroyed meanwhile moves it on.
  static Component* spWalkNext;
};

extern ComponentStructDescEntry aObjectLockComponentStructDesc[ObjectLockComponent::kNumParams];

// Gives back every object lock.
void ObjectLockComponent_ForceUnlockAll();
// The position of player n (null without that player), for the distance rule; the player
// manager sets it while it exists. Null: no distance lock changes.
extern V_t* (*ObjectLockComponent_pPlayerPos)(int player);
