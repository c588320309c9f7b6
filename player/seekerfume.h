// Homing fumes and their manager.
//
// A seeker fume is a slow homing cloud shot by a person's ranged attack or by a fume
// emitter: a small physical sphere pushed by a steering force. It drifts with a wobble,
// locks on to heat sources (triggers with the heat kind bit and the "enemies" group) inside
// a horizontal cone in front of its shooter, hurts persons who touch its body or stand in
// the trail of boxes it leaves, and ends by exploding, fading or reaching a hot target. Its
// look comes from two effect objects that follow it (the "ray" object and the trail
// object); the fume draws nothing itself.
//
// SeekerFumeMgr owns every fume: the constructor hands the fume to it, its update runs and
// then deletes the dead ones, and Flush and Destroy delete them all. Whoever keeps a fume
// pointer beyond a frame (an emitter) takes a reference (AddRef): a dead fume is deleted
// only once nobody holds it. Flush and Destroy delete held fumes too and raise the flush
// count, from which holders learn to forget their pointers.
//
// The person library hands over the damage call (SeekerFume_pHitByFumes) and the game flow
// the cut-scene rule (SeekerFume_pWeaponsDisabled); without them no one is hurt and weapons
// are never disabled.
//
// Main thread only. The steering action, the trail boxes' overlap callbacks and the body's
// collision event run inside the physics step; the lock callbacks inside the trigger
// system's update. They only touch the fume's own fields and person damage.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/dynarray.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "platform/physkit/hkworld.h"
#include "script/dscriptmgr.h"

class PersonSim;
class ComponentContainer;
class TriggerComponent;
struct TriggerListener;
class SeekerFume;

// The "seekerfume" descriptor record, stored big-endian in record order.
struct SeekerFumeDesc {
  be_u32 rayid;           // rom instance of the visible fume, 0 for none
  be_u32 trailparticles;  // archetype of the trail effect, 0 for none
  be_f32 wobble[3];       // wobble amplitude per axis
  be_f32 wobbletime;      // wobble period in seconds; 0 switches the wobble off
  be_f32 wobblestopdistance;
  be_f32 lockwaittime;  // age before the fume looks for targets
  be_f32 lockradious;   // radius of the target search sphere
  be_f32 speed;         // launch speed, homing speed and speed limit
  be_f32 gravity;       // extra upward acceleration
  be_f32 lockonrange;   // distance from the launch point at which the fume gives up
  be_f32 lifetime;      // age limit past the range
  be_f32 rayradius;     // the body's radius and half the size of a trail box
  be_s32 trailballlength;
  be_s32 isreturning;
  be_s32 isnolockon;
  be_s32 isspinattackable;
  be_s32 isexplodeoncontact;
  be_s32 isfadeonlimit;
  be_u32 expparticle;  // archetype of the explosion, 0 for none
  be_f32 damagetime;   // interval of repeated damage
  be_f32 damage;
  be_f32 lockangle;  // cosine of the lock cone's half angle
  be_f32 traceaccuracy;
};
static_assert(sizeof(SeekerFumeDesc) == 100);
static_assert(offsetof(SeekerFumeDesc, trailballlength) == 56);
static_assert(offsetof(SeekerFumeDesc, traceaccuracy) == 96);

constexpr int kSeekerFumeDescType = (int)0x836D8BD9;  // CRC-32 of "seekerfume"
// Entries of the descriptor table: the group and its 23 fields.
constexpr int kSeekerFumeDescEntries = 24;

// Hands fume emitters what they ask of fumes (SeekerFumeDesc_Register does it too).
void SeekerFume_InstallEmitterCalls();

// The person library's damage call: the person takes fume damage.
extern void (*SeekerFume_pHitByFumes)(PersonSim* person, float damage);
// The game flow's answer whether a running in-game cut-scene disables weapons.
extern int (*SeekerFume_pWeaponsDisabled)();

// Overlap callbacks of the fume's trail boxes.
class SeekerFumeListener : public hkPhantomOverlapListener {
 public:
  explicit SeekerFumeListener(SeekerFume* fume) : mpFume(fume) {}
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent& event) override;

  SeekerFume* mpFume;
  s32 mTouched = 0;  // a person touched the fume or its trail
};

// Steers the fume's body every physics step and caps its speed.
class SeekerFumeAction : public hkUnaryAction {
 public:
  SeekerFumeAction(hkRigidBody* body, float speedLimit) : hkUnaryAction(body), mSpeedLimit(speedLimit) {}
  void applyAction(const hkStepInfo& stepInfo) override;
  hkAction* clone() const override { return nullptr; }

  V_t mAcc = {0, 0, 0};  // the steering acceleration, set by the fume every update
  f32 mSpeedLimit;
};

class SeekerFume : public NomvexObject {
 public:
  enum : u32 { kDead = 0x1, kShutDown = 0x2, kExploded = 0x4, kFaded = 0x10 };
  // Messages to the effect objects.
  static constexpr int kMsgStart = (int)0x9F79558F;
  static constexpr int kMsgStop = (int)0xB95616B6;
  static constexpr int kMsgFade = 0x4A55EDA0;
  // Body property under which the fume is found, and a person's.
  static constexpr u32 kPropFume = 0x836D8BD9;
  static constexpr u32 kPropPerson = 0x34DCD176;
  static constexpr u32 kBodyFilter = 17;  // "layer_projectile"
  static constexpr u32 kBallFilter = 24;  // "layer_temptation"
  static constexpr u32 kLockMask = 0x08000004;  // the heat kind and the "enemies" group
  static constexpr float kMass = 0.01f;
  // More trail boxes than this in a descriptor are cut to it (with a console line).
  static constexpr int kMaxTrailBalls = 256;

  struct DamageRecord {
    PersonSim* person;
    s32 overlaps;  // trail boxes of this fume that the person's body touches
    s32 direct;    // touched the body since the timer last ran out
    f32 timer;
  };
  struct TrailBall {
    hkAabbPhantom* phantom;
    s32 inWorld;
    f32 age;
  };

  // A fume at the matrix, handed to the manager and launched along the unit direction.
  // Callers allocate it on the heap; the manager deletes it. Without a description or a
  // manager it is born dead (with a console line) and holds nothing.
  SeekerFume(const Mtx_t* mtx, const V_t* dir, const SeekerFumeDesc* desc, PersonSim* owner);
  ~SeekerFume() override;

  int IsDead() const { return (mFlags & kDead) != 0; }
  void Update(float dt);
  void CalcMtx();
  // The launch (from the constructor).
  void Release(const V_t* dir);
  // Ends the flight; unless quiet, the effect objects are told to stop.
  void ShutDown(int quiet);
  void Render() {}

  // The person's body touched the fume's (direct 1): 1 when the contact is ignored.
  int HitPerson(PersonSim* person, int direct);
  void AddCollidablePerson(PersonSim* person, int direct);
  static void CollisionEvent(void* fume, void* event);
  static void HeatListenerCBEnter(TriggerComponent* trigger, void* fume);
  static void HeatListenerCBExit(TriggerComponent* trigger, void* fume);

  // Holders' references: a dead fume held by someone stays until let go.
  void AddRef() { ++mRefCount; }
  void RemoveRef() {
    if (mRefCount > 0) --mRefCount;
  }
  int GetRefCount() const { return mRefCount; }
  // The id the body's collision event is registered under.
  int GetBodyName() const { return mBodyName; }
  DamageRecord* FindDamage(const PersonSim* person) const;

  u32 mFlags = 0;
  s32 mNumTrailBalls = 0;
  s32 mTargetLost = 0;
  f32 mLockCos = 1.0f;
  f32 mWobblePhase = 0.0f;
  f32 mAge = 0.0f;
  f32 mTargetDist = 0.0f;  // squared distance of the current target
  Mtx_t mMtx;              // rows side, up, forward, position
  V_t mVel = {0, 0, 0};
  V_t mLaunchPos = {0, 0, 0};
  hkRigidBody* mpBody = nullptr;
  SeekerFumeAction* mpAction = nullptr;
  ComponentContainer* mpTrail = nullptr;
  ComponentContainer* mpRay = nullptr;
  TriggerListener* mpLockListener = nullptr;
  SeekerFumeListener* mpListener = nullptr;
  TriggerComponent* mpTarget = nullptr;
  PersonSim* mpOwner = nullptr;
  const SeekerFumeDesc* mpDesc = nullptr;  // cleared by a holder that lets go of a live fume
  DynArray* mpDamage = nullptr;            // of DamageRecord
  f32 mNextBallTime = 0.0f;
  s32 mNextBall = 0;
  TrailBall* maBalls = nullptr;

 private:
  void Explode();
  void ReleaseTarget();
  void RemoveBall(TrailBall* ball);
  static float HeatOf(const TriggerComponent* trigger);

  s32 mRefCount = 0;
  s32 mBodyName = 0;
  s32 mTargetCounted = 0;  // the target's person lock count was raised
};

// The fumes of a level.
class SeekerFumeMgr {
 public:
  static constexpr u32 kRenderBin = 11;

  // Once; an empty list.
  static void Create();
  // Deletes every fume, the list and the manager (the flush count goes up).
  static void Destroy();
  // Deletes every fume, last first (the flush count goes up).
  static void Flush();
  static void Add(SeekerFume* fume);
  // Updates the fumes that are not dead, then deletes the dead ones nobody holds.
  static void Update(float dt);
  static void Render();
  static void RenderCB(SeekerFumeMgr* mgr);
  // The number of fumes and fume i (null out of range).
  static int Count();
  static SeekerFume* Get(int i);

  static SeekerFumeMgr* mpMgr;
  // Raised by every Flush and Destroy.
  static u32 mFlushCount;

  DynArray* mpFumes = nullptr;  // of SeekerFume*
};
