// One simulated walking character: the hero, an enemy, a member of the crowd or a
// cut-scene actor. It moves through its locomotion, is seen through its Character and
// runs a state machine of movement, combat and reactions, with an upper-body layer of
// sub-states on top.
//
// The person manager constructs every record once; Create brings a record to life and
// Destroy back to rest, and the record is used again by the next Create. Persons live
// in console memory: scripts hold their guest addresses.
//
// The locomotion (physics/) reads and writes the record through the fields and the
// methods defined in this header only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "physics/locomotion.h"
#include "script/dscriptmgr.h"

class Character;
class ComponentContainer;
class InteractComponent;
class LightState;
class Plunger;
class SurfacePropertiesComponent;
class TriggerComponent;
class Vehicle;
class WindZoneComponent;
class MirrorZoneComponent;
class ZoneList;
class hkRigidBody;
struct CharacterDesc;
struct DynArray;
struct KeyNote;
struct PersonSimDesc;
struct PersonSimEffectDesc;
struct PersonSimHairDesc;
struct SkelAnim;
struct TriggerListener;
namespace Corvanth::Sound {
class SoundEmitter;
}

// Bits of PersonSim::mFlags.
enum : u64 {
  PSF_CHARGERUN = 1ull << 0,
  PSF_CULLED = 1ull << 1,
  PSF_GROUNDPROBE = 1ull << 2,
  PSF_HOLDDOOR = 1ull << 3,
  PSF_SPECIALSURFACE = 1ull << 4,
  PSF_NODIE = 1ull << 5,
  PSF_FORCERAYCAST = 1ull << 6,
  PSF_STUCKINAIR = 1ull << 7,
  PSF_NODAMAGE = 1ull << 8,
  PSF_INVULNERABLE = 1ull << 9,
  PSF_ZONEBODY = 1ull << 10,
  PSF_FOLLOWGROUND = 1ull << 11,
  PSF_RUNNING = 1ull << 12,
  PSF_PHYSICAL = 1ull << 13,
  PSF_WANTPHYSICAL = 1ull << 14,
  PSF_LEDGEDROP = 1ull << 15,
  PSF_LEDGECLIMBUP = 1ull << 16,
  PSF_CROUCHED = 1ull << 17,
  PSF_ANGLELOCKED = 1ull << 18,
  PSF_ATTACHED = 1ull << 19,
  PSF_DONTPLAYVO = 1ull << 20,
  PSF_ALTSOUNDS = 1ull << 21,
  PSF_DIRECTIONALMOVE = 1ull << 22,
  PSF_ALLOWTURNINGANIMS = 1ull << 23,
  PSF_EXTERNALGROUND = 1ull << 24,
  PSF_SMOOTHTURN = 1ull << 25,
  PSF_POSEFROZEN = 1ull << 26,
  PSF_PENDINGHIT = 1ull << 27,
  PSF_PLAYER = 1ull << 28,
  PSF_SCRIPTFROZEN = 1ull << 30,
  PSF_FROZEN = 1ull << 32,
  PSF_DONTRENDER = 1ull << 33,
  PSF_WALLJUMPABLE = 1ull << 34,
  PSF_STANDINGJUMP = 1ull << 35,
  PSF_DESTROYING = 1ull << 36,
  PSF_NEVERCULL = 1ull << 37,
  PSF_CLIMBATEDGE = 1ull << 38,
  PSF_HINTPENDING = 1ull << 39,
  PSF_ATTACHMOVE = 1ull << 40,
  PSF_ATTACHROTATE = 1ull << 41,
  PSF_TRAMPOLINEBOUNCE = 1ull << 42,
  PSF_TURNTOREQUESTED = 1ull << 43,
  PSF_DEATHNOTE = 1ull << 44,
  PSF_HITFROMBEHIND = 1ull << 45,
  PSF_HEADATTACK = 1ull << 46,
  PSF_PENDINGSTUN = 1ull << 47,
  PSF_STEERING = 1ull << 48,
  PSF_PENDINGKNOCKBACK = 1ull << 49,
};

// Sub-states (PersonSim::mSubState): the upper-body layer.
enum {
  PSS_NONE = 0,
  PSS_SPINATTACK = 1,
  PSS_HIT = 2,
  PSS_RANGEDATTACK = 4,
  PSS_AIRATTACK = 5,
  PSS_MAGIC = 6,
  PSS_MELEE = 7,
};

class PersonSim : public NomvexObject {
 public:
  static constexpr int kTypeCrc = 0x69F0BC67;
  static constexpr u32 kPlayerName = 0x98197A65;  // Str_Crc32 of "player"
  static constexpr u32 kCauseNone = 0x7F9000CF;   // Str_Crc32 of "none"
  static constexpr u32 kCauseDamage = 0x728F0147;
  static constexpr u32 kInitialFlagsLow = 0x02400844;
  static constexpr int kNumStates = 42;
  static constexpr int kMaxShockwaves = 5;
  static constexpr int kNumMarkerEffects = 4;
  static constexpr int kMaxEffects = 8;
  static constexpr int kNumScriptCallbacks = 10;
  // Movement modes of the descriptor's "mode".
  static constexpr u32 kModeSpline = 0x35F655E9;
  static constexpr u32 kModeNormal = 0x218568E4;
  static constexpr u32 kModeSplineProxy = 0x45A78000;
  // States that code outside their own files names.
  enum {
    kStateIdle = 0,
    kStateSpawn = 1,
    kStateRun = 2,
    kStateAir = 3,
    kStateJump = 4,
    kStateLand = 5,
    kStateInteract = 6,
    kStateHit = 9,
    kStateMelee = 10,
    kStateBumped = 11,
    kStateUserAnim = 12,
    kStateDead = 13,
    kStateVehicle = 14,
    kStatePushBox = 23,
    kStateLedge = 25,
    kStateClimb = 26,
    kStateClimbJump = 27,
    kStateKnockBack = 28,
    kStateCrouch = 29,
    kStateDodgeRoll = 30,
    kStateSwing = 31,
    kStateStunned = 32,
    kStateWallJump = 33,
    kStateGrapple = 37,
    kStateHammerThrown = 39,
    kStateThrow = 41,
  };
  // Hit moves of the animation table.
  enum { kMoveHitLaser = 80, kMoveHitMelee = 81, kMoveHitMeleeBack = 82, kMoveHitSwing = 84 };

  // One row of the state table: the member functions run on entry, on exit and once a
  // frame (each may be null), and the state's name for display.
  struct StateRow {
    void (PersonSim::*enter)();
    void (PersonSim::*exit)();
    void (PersonSim::*state)();
    const char* name;
  };
  // Indexed by state number; a state's own code fills its row.
  static StateRow maFuncTable[kNumStates];

  // What a streamed effect's creation callback needs to place the container.
  struct EffectInfo {
    PersonSim* person;
    int index;
    int noteFlag;
    int markerId;
  };
  struct Shockwave {
    void* component;  // the shock-wave component whose trigger the damage listener is in
    int notified;
  };

  PersonSim() {
    Corvanth::Math::Identity(&mMtx);
    Corvanth::Math::Identity(&mDrawMtx);
    Corvanth::Math::Identity(&mHairMtx);
  }
  ~PersonSim() override = default;
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

  bool Is(u64 flags) const { return (mFlags & flags) != 0; }
  void Set(u64 flags, bool on) { mFlags = on ? (mFlags | flags) : (mFlags & ~flags); }
  void SetFlag(unsigned long long bits) { mFlags |= bits; }
  void ClrFlag(unsigned long long bits) { mFlags &= ~(u64)bits; }

  // Whether the body follows the pelvis position rather than the feet.
  int IsUsePelvisPosition() const { return UsesPelvisPosition(); }
  // Whether the person hangs on a swing rope; not yet.
  int IsSwinging() const { return 0; }
  // Hands a new collision shape to the locomotion; 1 when it took it.
  int SwapPhantomShape(hkShape* shape, const hkVector4& position) {
    return mpLocoMotion ? mpLocoMotion->SwapPhantomShape(shape, position) : 0;
  }

  typedef void (*EffectCallback)(void* userdata, ComponentContainer* c);

  // ---- Lifecycle ----------------------------------------------------------------------
  void Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* charDesc, int animTable,
              int textureSet, int throwObject, Vehicle* vehicle, int seat, int physical, int zoneBody, int player,
              VM::VMObject* voTable, NomvexObject* voOwner, int splineId);
  void Destroy();
  void ChangeDesc(const PersonSimDesc* desc);
  void ChangeAnimTable(int table);
  // The body data is in memory.
  void Loaded();
  void SetAmbientSound(unsigned int sound);
  void SetPlungers(Plunger* a, Plunger* b) {
    mpPlungers[0] = a;
    mpPlungers[1] = b;
  }
  void Lock() { ++mRefCount; }
  void Unlock() { --mRefCount; }

  // ---- State machine ------------------------------------------------------------------
  void EnterState(int state);
  void ExitState();
  static const char* GetStateName(int state);

  // ---- The frame step ---------------------------------------------------------------
  void Update(float dt);
  void UpdateSubState(float dt);
  static void SubStateAnimCB(Character* body, void* person, SkelAnim* anim);
  // Leaves the current state and enters another at once.
  void ChangeStateNow(int state);
  // The health rule: a new value, moved on by the descriptor's "adjustment".
  void ApplyHealth(float value);
  // The hit reaction of the damage zone, shock waves and explosions.
  void HitReaction(int move);
  void Rumble(float length, float force);
  int CalcLod() const;

  // ---- Ground, containers and drawing ---------------------------------------------------
  // The ground ray; the body under the person.
  hkRigidBody* DoRayCast(int update);
  // 1 when world collision lies under the person.
  int IsInWorld_RayCast();
  // A body with a pelvis bone, detail level below 3, in a user animation.
  int UsesPelvisPosition() const;
  void MakeFootprint(int footBone);
  void UpdateContainers(const Mtx_t* drawMtx);
  // Queues the render callbacks and decides the culling of the next frame.
  void Render();
  static void RenderCB(PersonSim* person);
  static void RenderMirrorCB(PersonSim* person);
  // Whether the person is drawn mirrored too: the descriptor allows it and it stands in a
  // mirror zone.
  int WantsMirror() const;
  // The blob shadow in the frame of mDrawMtx.
  struct BlobShadow {
    float centreX, centreZ;  // centre
    float height;            // of the quad
    float scale, alpha, halfX, halfZ;
  };
  BlobShadow CalcBlobShadow() const;
  // mDrawMtx mirrored in the mirror zone's plane.
  void MirrorMtx(Mtx_t* out) const;

  // ---- Set-up and placement -----------------------------------------------------------
  void CalcPlayerMtx();
  void SetCharacter(const CharacterDesc* desc, int textureSet);
  void InitPhysical(int physical);
  // The model-space matrix of the first marker with that id in the skeleton of the
  // body's current level of detail (level 3 uses level 2's); null without one.
  const Mtx_t* GetMarkerMtx(int markerId) const;
  // Names the person, and its zone body when it has one.
  void SetName(int name);
  // Asks for the physical (or non-physical) proxy; the locomotion switches.
  void SetPhysical(int on);
  // Teleports the person with the containers that ride on it; resetToIdle plays the idle
  // animation at once and enters idle afresh. 0 for a dead person, which stays.
  int Beam(const V_t* pos, float angle, int resetToIdle);
  // The descriptor's dodge-roll stun effect at the body's marker 0x29 (at the feet
  // without that marker), raised and pushed forward by the descriptor's offsets.
  void PlayDodgeRollEffect();
  void PlayVO(int tag);
  void StopVO();
  void SetDontPlayVO(int on);
  void SetNeverCull(int on);
  // Hides (shows) the person and what it wears and holds.
  void SetDontRender(int on);
  // The body's opacity, 1.0 without a body.
  float GetAlpha() const;
  void SetAlpha(float alpha);
  // The centre of the head (body) capsules in the world; the feet without a body.
  void GetHeadPosition(V_t* out) const;
  void GetBodyPosition(V_t* out) const;
  // 1 when the segment a-b meets one of the body's capsules: t the share of the way, zone
  // the capsule's zone, normal from the capsule to the hit. 0 without a body.
  int IntersectSegmentCapsules(const V_t* a, const V_t* b, float* t, int* zone, V_t* normal) const;
  SurfacePropertiesComponent* GetSurfaceProperties() const;
  hkRigidBody* GetRigidBody() const;
  float GetBallRadius() const;
  // 1 while the zone body is in a zone of that name; 0 without a zone body.
  int IsInZone(int zoneName) const;
  // Beam's helpers: the idle animation from its start without blending; the containers
  // put in their places at once; the centre of a capsule zone in the world.
  void PlayIdleNow(Character* body);
  void BeamRidingContainers();
  void CapsuleCentre(V_t* out, int zone) const;

  // ---- Callbacks of the body, the damage listener and the streamed effects -------------
  static void NoteTrackCB(KeyNote* note, void* person);
  static void DamageCBEnter(TriggerComponent* trigger, void* person);
  static void DamageCBExit(TriggerComponent* trigger, void* person);
  static void MagicSpecialCB(void* person, ComponentContainer* c);
  static void RangedAttackSpecialCB(void* person, ComponentContainer* c);
  static void MeleeSpecialCB(void* info, ComponentContainer* c);
  static void ConjureSpecialCB(void* info, ComponentContainer* c);
  static void DeathObjectCB(void* person, ComponentContainer* c);
  static void StunnedEffectCB(void* person, ComponentContainer* c);
  static void HintCreationCB(void* person, ComponentContainer* c);
  // Asks for the streamed effects of a list ("meleeeffects", "conjureeffects"), each with
  // its callback record.
  void RequestEffects(const PersonSimEffectDesc* effects, int count, EffectInfo* infos, EffectCallback callback);

  // ---- States and actions built so far only as far as the lifecycle and the update need them
  void UpdateSpinAttack(float dt);
  void UpdateRangedAttack(float dt);
  void UpdateAirAttack(float dt);
  void UpdateMagic(float dt);
  void UpdateMelee(float dt);
  void TrampolineBoost(const V_t& boost);
  void UpdateStaticAttackPhantoms(float dt);
  void StateVehicle();
  void ExitVehicle();
  // Whether a person held for a hammer throw has been let go (set by the throw).
  int IsHammerThrownFlying() const { return mHammerThrownFlying; }
  void AbortHammerThrow();

  // ---- Movement, facing and animation actions ----------------------------------------
  // The owner (player, AI agent, script) calls these before the manager's update.
  // Requests only write fields the current state reads; actions switch the state at
  // once and return 0 when the state refuses them.
  // The wanted movement of this frame: world space, length the stick deflection (0..1).
  int SetMoveDirection(const V_t* dir);
  // mMoveVel against the facing: 0 forward, 1 backward, 2 and 3 the two sides.
  int GetMovementDir(float threshold) const;
  void SetAngle(float angle, int snapToSpline);
  const V_t* GetControlledDirection();
  void SetGroundNormal(const V_t* normal, float height);
  int IsInAir();
  int DoJump();
  int DoJumpToDest(const V_t* dest, int splineId, float height);
  int DoBumped(const V_t* impulse, const V_t* point);
  int PlayAnim(int move, float playTime, void (*cb)(Character*, void*, SkelAnim*), void* data);
  int PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int showWeapons, int force, float blendRate);
  int CancelUserAnim();
  void PlayRandomIdleAnim();
  u32 GetIdleAnim() const;
  void DoIdle();
  int UseInteractComponent(InteractComponent* component, int mode);
  void Freeze();
  void Unfreeze();
  static void FreezeAnimCB(Character* character, void* person, SkelAnim* anim);
  // Ends a running spin attack.
  void CancelSpinAttack();
  // The swing steering: the push along the rope's swing.
  void UpdateSwingVelocity(V_t* push);

  // ---- Ground movement states: idle, spawn and run -------------------------------------
  void EnterIdle();
  void StateIdle();
  void EnterSpawn();
  void StateSpawn();
  void ExitSpawn();
  static void SpawnAnimCB(Character* character, void* person, SkelAnim* anim);
  void EnterRun();
  void StateRun();
  void ExitRun();
  // The person wants to move: its wanted velocity is at least 0.3 long.
  bool WantsToMove() const { return Corvanth::Math::LengthSq(mMoveVel) >= 0.09f; }

  // ---- Jump, air and landing states ------------------------------------------------------
  void EnterAir();
  void StateAir();
  void ExitAir();
  // Pushes a hovering person down and in the end puts it back on its feet; lands one that
  // stays just above the ground.
  void DoAirSafetyChecks();
  void EnterJump();
  void StateJump();
  void ExitJump();
  void EnterLand();
  void StateLand();
  void ExitLand();
  // The ground surface's landing effect of the kind (0 soft, 1 hard, 2 very hard).
  void LandParticles(int kind);
  static void LandAnimCB(Character* character, void* person, SkelAnim* anim);
  // The downward acceleration of flights: 9.8 less the descriptor's (negative) "extragravity".
  float JumpGravity() const;

  // ---- Health, damage, death and vehicles -----------------------------------------------
  // Each change of the health calls the health-changed script callback later.
  void SetHealth(float value);
  void AddHealth(float delta);
  // Nothing for an invulnerable person; else the health falls by amount x "damagefactor".
  void Damage(float amount, int cause);
  // Health 0 and the cause remembered; a cause of the death table dies in the next update
  // (0 counts as the default cause). Only writes fields: the physics step may call it.
  void Kill(int cause);
  // Enters the dead state at once when a death cause is recorded; 1 when now dead.
  int CheckForDeath();
  // In the dead state with its animation finished.
  int IsDead() const { return mState == kStateDead && mDeadSubState == 2 ? 1 : 0; }
  // The death sound of the recorded cause (0: none, or the descriptor has none).
  u32 ScreamSound() const;
  void PlayScreamSound();
  // The zones the person stands in (null, or the defaults, when it leaves them).
  void SetWind(WindZoneComponent* zone) { mpWind = zone; }
  void SetMirror(MirrorZoneComponent* zone) { mpMirror = zone; }
  void SetDamageZone(float damage, float interval);
  void SetBreathParticles(int archetype);
  // 1 when the person gets in: switched at once to the vehicle state.
  int GetIntoVehicle(Vehicle* vehicle, int door, int seat);
  // 1 when a way out is free (door -1: the door the person came in by, else the opposite
  // one); the vehicle state then gets out through it.
  int LeaveVehicle(int door);
  int IsDriver() const { return mState == kStateVehicle && mVehicleSeat == 0 ? 1 : 0; }
  void SetCarStabilizer(float a, float b);
  void SetCarMaxSpeed(float speed);

  // ---- Dead state ---------------------------------------------------------------------
  void EnterDead();
  void StateDead();
  void ExitDead();
  static void DeadAnimCB(Character* body, void* person, SkelAnim* anim);

  // Life
  int mActive = 0;
  int mRefCount = 0;

  // State machine
  int mState = -1;
  int mPrevState = -1;
  int mRequestedState = -1;
  int mSubState = PSS_NONE;
  int mSubStateAnimPending = 0;
  float mSubStateTimer = 0.0f;

  // Set-up
  const PersonSimDesc* mpDesc = nullptr;
  const PersonSimHairDesc* mpHairDesc = nullptr;
  const CharacterDesc* mpCharDesc = nullptr;
  int mAnimTable = 0;
  u32 mName = 0;
  int mThrowObjectId = 0;
  VM::VMObject* mpVoTable = nullptr;
  NomvexObject* mpVoOwner = nullptr;
  void* mpAiNpc = nullptr;
  float (*mpConstraintCB)(PersonSim* person, const V_t* wanted) = nullptr;
  void* mpPlayerInput = nullptr;  // the player's PlayerInput, for rumble
  int mMood = 0;
  float mGrappleRange = 0.0f;

  // Placement
  V_t mPos = {0, 0, 0};  // the feet
  V_t mVel = {0, 0, 0};
  float mAngle = 0.0f;
  float mDrawAngle = 0.0f;
  float mRequestedAngle = 0.0f;
  float mTargetAngle = 0.0f;
  float mAttachAngle = 0.0f;
  V_t mMoveVel = {0, 0, 0};
  float mSteer = 0.0f;
  float mLean = 0.0f;
  int mMoveDirClass = 0;
  Mtx_t mMtx;      // x row the side axis, z row the forward axis, translation row the position
  Mtx_t mDrawMtx;  // mMtx turned by the lean, 0.01 below the feet
  Mtx_t mHairMtx;
  float mDt = 0.0f;
  const Mtx_t* mpLeftHandMarkerMtx = nullptr;
  const Mtx_t* mpRightHandMarkerMtx = nullptr;
  const Mtx_t* mpHairMarkerMtx = nullptr;

  // Ground
  float mGroundHeight = 0.0f;
  float mPelvisGroundHeight = 0.0f;
  V_t mGroundNormal = {0, 1, 0};
  V_t mGroundVel = {0, 0, 0};
  hkRigidBody* mpGroundObject = nullptr;
  u32 mStepSound = 0;
  u32 maSurfaceSounds[3] = {};
  u32 maSurfaceEffects[3] = {};
  u32 mFootprintTexture = 0;
  u32 mFootprintEffect = 0;
  int mLeftFootBone = -1;
  int mRightFootBone = -1;
  int mPelvisBone = -1;
  int mSpine1Bone = -1;

  // Health
  float mHealth = 1.0f;
  u32 mDeathCause = kCauseNone;
  u32 mLastDamageCause = kCauseDamage;
  float mDamageZoneRate = 0.0f;
  float mDamageZoneInterval = 0.0f;
  float mDamageZoneTimer = 0.0f;
  int mHitMove = 0;
  float mDodgeCooldown = 0.0f;
  // The script callbacks (each locked while held).
  VM::VMObject* mpHealthChangedCB = nullptr;
  VM::VMObject* mpChargeRunHitCB = nullptr;
  VM::VMObject* mpAirStompHitCB = nullptr;
  VM::VMObject* mpMeleeHitCB = nullptr;
  VM::VMObject* mpMagicHitCB = nullptr;
  VM::VMObject* mpShockwaveHitCB = nullptr;
  VM::VMObject* mpFumesHitCB = nullptr;
  VM::VMObject* mpDeathCB = nullptr;
  VM::VMObject* mpGrappleTargetHitCB = nullptr;
  VM::VMObject* mpGrappleTargetReachedCB = nullptr;

  // Flags: bits 0-31 the low word, 32-63 the high word.
  u64 mFlags = 0;

  // Owned objects
  LocoMotion* mpLocoMotion = nullptr;
  Character* mpCharacter = nullptr;
  Character* mpHairCharacter = nullptr;
  ComponentContainer* mpContainer = nullptr;
  ComponentContainer* mpThrowTriggerContainer = nullptr;
  ComponentContainer* mpBodyContainer = nullptr;
  hkRigidBody* mpZoneBody = nullptr;
  ZoneList* mpZoneList = nullptr;
  TriggerListener* mpDamageListener = nullptr;
  LightState* mpLightState = nullptr;
  ComponentContainer* maEffectContainers[kNumMarkerEffects] = {};
  ComponentContainer* mpToolContainer = nullptr;
  ComponentContainer* mpWeaponContainer = nullptr;
  u32 mToolId = 0;
  u32 mWeaponId = 0;
  ComponentContainer* mpAttackEffect = nullptr;
  ComponentContainer* mpSpinContainer = nullptr;
  ComponentContainer* mpMagicContainer = nullptr;
  ComponentContainer* mpRangedContainer = nullptr;
  ComponentContainer* mpStunnedContainer = nullptr;
  ComponentContainer* mpDizzyContainer = nullptr;
  ComponentContainer* mpDeathObjectContainer = nullptr;
  ComponentContainer* mapMeleeEffects[kMaxEffects] = {};
  ComponentContainer* mapConjureEffects[kMaxEffects] = {};
  EffectInfo maMeleeEffectInfo[kMaxEffects] = {};
  EffectInfo maConjureEffectInfo[kMaxEffects] = {};
  ComponentContainer* mapMoveEffects[2] = {};
  DynArray* mSpinHitList = nullptr;  // containers, capacity 4
  ComponentContainer* mpEarring = nullptr;
  ComponentContainer* mpHeadGear = nullptr;
  ComponentContainer* mpArmBand = nullptr;
  ComponentContainer* mpBreathContainer = nullptr;
  u32 mBreathArchetype = 0;
  float mBreathTimer = 0.0f;
  ComponentContainer* mpHintContainer = nullptr;
  float mHintHeight = 0.0f;
  Corvanth::Sound::SoundEmitter* mpAmbientSound = nullptr;
  unsigned int mAmbientSoundId = 0;
  float mRangedRefireTimer = 0.0f;
  float mSwingGrabDelay = 0.0f;  // set to 2 s by Create

  // Borrowed (never freed by the person)
  Plunger* mpPlungers[2] = {};
  void* mpWind = nullptr;
  void* mpMirror = nullptr;
  void* mpTrampoline = nullptr;
  void* mpSwingRope = nullptr;
  Shockwave maShockwaves[kMaxShockwaves] = {};
  int mNumShockwaves = 0;

  // Vehicle state
  Vehicle* mpVehicle = nullptr;
  int mVehicleSeat = -1;
  int mVehicleDoor = -1;
  int mVehicleSeated = 0;
  float mVehicleSeatYaw = 0.0f;
  int mStateVehicleRuns = 0;  // until the vehicle state is built: how often it ran
  int mVehicleExit = 0;       // the vehicle state is asked to get out (through mVehicleSeat's door)

  // Hammer throw (until it is built: set by the throw's tests, and what was asked)
  int mHammerThrownFlying = 0;
  int mAbortHammerThrowCalls = 0;
  int mAbortHammerThrowSeq = 0;  // the call order among all persons
  static int sCallSeq;

  // Shadow
  int mShadowKind = 0;  // 1: blob shadow
  float mShadowOffset[2] = {0, 0};

  // Fields of the update shared with the states
  int mStunKind = 0;  // 1: the stun came from an air stomp
  V_t mWallJumpNormal = {0, 0, 0};
  V_t mTrampolineVel = {0, 0, 0};
  V_t mLastTrampolineBoost = {0, 0, 0};  // until the trampoline entry is built
  float mAirSafetyTimer = 0.0f;
  const Mtx_t* mpAttachMtx = nullptr;
  V_t mAttachOffset = {0, 0, 0};
  V_t mAttachPrevPos = {0, 0, 0};
  int mMeleeStep = 0;
  Vehicle* mpDeadVehicle = nullptr;  // the vehicle the person died in, locked until it leaves the dead state
  int mDeadSubState = 0;             // 0 waiting for the death animation, 1 playing, 2 finished
  float mDeadTimer = 0.0f;           // what is left of the death animation
  int mShockwaveNotifications = 0;  // first entries into a shock wave's region
  int mShadowsDrawn = 0;
  int mMirrorsDrawn = 0;

  // Movement and facing (set by the actions, read by the states)
  float mPrevAngle = 0.0f;     // the facing before the last SetAngle in idle
  float mMinFallSpeed = 0.0f;  // the lowest vertical velocity of the current fall
  int mMove = 0;               // the move last played
  void* mpLastSwingRope = nullptr;
  float mMoveFreezeTime = 0.0f;  // while above 0 SetMoveDirection takes nothing
  V_t mSwingPush = {0, 0, 0};    // the last push handed to the swing steering

  // Spawn state
  int mSpawnPhase = 0;  // 100 loading the animation, 200 fading in
  float mSpawnTimeLeft = 0.0f;
  float mSpawnInvDuration = 0.0f;

  // Jump request (jump state)
  int mJumpToDest = 0;
  V_t mJumpDest = {0, 0, 0};
  float mJumpDestHeight = 0.0f;
  float mJumpHorizSpeed = 0.0f;
  float mJumpVertSpeed = 0.0f;
  V_t mJumpDir = {0, 0, 0};
  int mJumpStandAnim = 0;
  int mJumpMoveAnim = 0;
  int mJumpDoubleRequest = 0;
  int mJumpDoubleAnytime = 0;

  // Jump state
  float mJumpTimer = 0.0f;     // since the launch (restarted by the double jump)
  float mJumpDuration = 0.0f;  // the planned flight
  V_t mJumpVel = {0, 0, 0};    // the launch velocity change
  int mJumpLaunching = 0;      // 1 until off the take-off ground for more than 0.05 s
  int mJumpDoubleDone = 0;

  // Air and land states
  float mAirTime = 0.0f;  // in the air state since the last jump or fall began
  float mAirNearGroundTime = 0.0f;
  float mAirStuckTime = 0.0f;
  int mAirFallVoiceDone = 0;
  float mLandRecovery = 0.0f;  // how long the landing still holds the person

  // Bump (bumped state)
  int mBumpedSide = 0;
  V_t mBumpedVel = {0, 0, 0};
  float mBumpedSpeed = 0.0f;

  // Interaction (interact state)
  InteractComponent* mpInteractComponent = nullptr;
  u32 mInteractInAnim = 0;
  u32 mInteractLoopAnim = 0;
  u32 mInteractOutAnim = 0;
  int mInteractLoopCount = 0;
  float mInteractAngle = 0.0f;

  // User animation (useranim state)
  u32 mUserAnimLoop = 0;
  u32 mUserAnimIn = 0;
  u32 mUserAnimOut = 0;
  int mUserAnimLoopCount = 0;
  float mUserAnimBlendRate = 0.0f;
  int mUserAnimCancel = 0;
  int mUserAnimSubState = 0;
  float mUserAnimTimer = 0.0f;
  float mFreezePosePhase = 0.0f;

  // Ledge state: its phase (200 hanging)
  int mLedgePhase = 0;

  // ---- Reactions to contacts (the physics listeners call these inside the step) --------
  // Placeholders until the pushed, knock-back, wall-jump, charge-run, air-stomp and
  // hammer-throw code is built: each only records its call in mContactCalls (Kill is
  // above).
  int DoPushed(const V_t* dir, float damage);
  int DoKnockBack(const V_t* dir, const V_t* extra);
  int DoWallJump(const V_t& wallNormal);
  void SetChargeRunCollision(int hitEnemy);
  void SetAirStompCollision(int hitEnemy);
  void HammerThrowHit(float damage, int fromBehind);
  // Held and thrown by a hammer throw.
  int IsHammerThrown() const { return mState == kStateHammerThrown; }
  // Hands the physics listeners these reactions (and the homing fumes' hit); the
  // locomotion's set-up calls it, so any person in the world has them.
  static void RegisterContactReactions();

  struct ContactCalls {
    int pushed = 0;
    V_t pushDir = {0, 0, 0};
    float pushDamage = 0.0f;
    int knockBack = 0;
    V_t knockBackDir = {0, 0, 0};
    V_t knockBackExtra = {0, 0, 0};
    int wallJump = 0;
    V_t wallNormal = {0, 0, 0};
    int chargeRunCollision = 0;
    int chargeRunHitEnemy = -1;
    int airStompCollision = 0;
    int airStompHitEnemy = -1;
    int hammerThrowHit = 0;
    float hammerThrowDamage = 0.0f;
    int hammerThrowFromBehind = -1;
  };
  ContactCalls mContactCalls;  // cleared by Create

  // Fields the listeners read and write that later states own.
  s16 mSwingSubState = 0;
  float mSwingTimer = 0.0f;
  s16 mChargeRunPhase = 0;
  int mAirStompSubState = 0;

 private:
  // The ten script callback fields.
  VM::VMObject** ScriptCallback(int i);
  // Queues a call of a script callback with one argument: a number, or (table) the
  // person's script table.
  void CallLater(VM::VMObject* callback, float number, bool table);
  void TakeSurface(hkRigidBody* body);
  void PlaceAtMarker(ComponentContainer* c, int markerId, const Mtx_t* mtx);
  void StartAmbientSound();
  void ReleaseMoveEffects();
  int PlaySubStateHit(int move, u32 maskName);
  void HitByExplosion(TriggerComponent* trigger);
  void UpdateFrozen(float dt);
  void UpdateHair(float dt, float speed, int culled);
  const Mtx_t* HairMarkerMtx(int markerId) const;
  void UpdateDamageZone(float dt);
  void UpdateHealthAtZero();
  // The death check of the update and of CheckForDeath: a recorded cause enters the dead
  // state, which takes over the vehicle the person sat in.
  void DieOfRecordedCause();
  // Queues a call of a script callback with no arguments.
  void CallLater(VM::VMObject* callback);
  void UpdateBreath(float dt);
  void UpdateShockwaves(float dt);
  void UpdateAttachment(float dt);
  void UpdateFacing(float dt);
  // The movement fields and the states' requests back at rest (Create).
  void ResetMoveFields();
};
