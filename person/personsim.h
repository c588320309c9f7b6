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

class AttackPhantomListener;
class Character;
class ClimbableComponent;
class ComponentContainer;
class InteractComponent;
class LightState;
class MeshComponent;
class Plunger;
class StruggleComponent;
class PushBoxComponent;
class SplinePathComponent;
class SwingRopeComponent;
class SurfacePropertiesComponent;
class TrailComponent;
class TriggerComponent;
class Vehicle;
class hkAabbPhantom;
class WindZoneComponent;
class SoundBankZoneComponent;
class ZipLineComponent;
class MirrorZoneComponent;
class ZoneList;
class hkRigidBody;
struct CharacterDesc;
struct DynArray;
struct KeyNote;
struct PersonSimDesc;
struct PersonSimEffectDesc;
struct PersonSimHairDesc;
struct SeekerFumeDesc;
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

// Kinds of attack boxes; the same bits form the attack mask of attack listener
// components.
enum : u32 {
  ATTACK_MELEE = 0x01,
  ATTACK_SPIN = 0x02,
  ATTACK_MAGIC = 0x04,
  ATTACK_AIRSTOMP = 0x08,
  ATTACK_CHARGERUN = 0x10,
  ATTACK_DODGEROLL = 0x20,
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
  static constexpr u32 kCauseHammerThrow = 0x1111150C;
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
    kStateSheatheWeapon = 7,
    kStateUnsheatheWeapon = 8,
    kStateHit = 9,
    kStateMelee = 10,
    kStateBumped = 11,
    kStateDizzy = 22,
    kStatePushed = 21,
    kStateUserAnim = 12,
    kStateDead = 13,
    kStateVehicle = 14,
    kStateGrappleTarget = 15,
    kStateAlert = 16,
    kStateFire = 17,
    kStateShockwaveAttack = 18,
    kStateJumpAttack = 19,
    kStateHitByLaser = 20,
    kStatePushBox = 23,
    kStateZipLine = 24,
    kStateLedge = 25,
    kStateClimb = 26,
    kStateClimbJump = 27,
    kStateKnockBack = 28,
    kStateCrouch = 29,
    kStateDodgeRoll = 30,
    kStateSwing = 31,
    kStateStunned = 32,
    kStateWallJump = 33,
    kStateChargeRun = 34,
    kStateConjure = 35,
    kStateStruggle = 36,
    kStateGrapple = 37,
    kStateHammerThrow = 38,
    kStateHammerThrown = 39,
    kStateAirStomp = 40,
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
  // The "person" class: its method table, made on first use; the person manager lets it go.
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  bool Is(u64 flags) const { return (mFlags & flags) != 0; }
  void Set(u64 flags, bool on) { mFlags = on ? (mFlags | flags) : (mFlags & ~flags); }
  void SetFlag(unsigned long long bits) { mFlags |= bits; }
  void ClrFlag(unsigned long long bits) { mFlags &= ~(u64)bits; }

  // Whether the body follows the pelvis position rather than the feet.
  int IsUsePelvisPosition() const { return UsesPelvisPosition(); }
  // Whether the person hangs on a rope that swings: the rope's own flag while the person
  // holds it in the swing state, else 0. The locomotion asks it every step.
  int IsSwinging() const {
    return mState == kStateSwing && mpSwingRope && sRopeSwinging ? sRopeSwinging(mpSwingRope) : 0;
  }
  // Reads a rope's swinging flag (set by the swing code when a rope is first grabbed).
  inline static int (*sRopeSwinging)(const SwingRopeComponent* rope) = nullptr;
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
  // Whether there is ground to step on at the point, within the probe's reach under it.
  int HasGroundAt(const V_t* at) const;
  // 1 when world collision lies under the person.
  int IsInWorld_RayCast();
  // A person on its feet over its ground (mGroundHeight and mGroundNormal, as the probe or its
  // agent found them, or higher where a ray down round its middle meets more: an edge it
  // stands on) comes down only slowly: one more than kSettleGap up to kSettleReach over it,
  // square to it (as a round standing on a slope keeps it), is put down to kSettleLift over it.
  // 1 when it was.
  static constexpr float kSettleGap = 0.05f;
  static constexpr float kSettleReach = 0.5f;
  static constexpr float kSettleLift = 0.01f;
  int SettleOnGround();
  // A body with a pelvis bone, detail level below 3, in a user animation.
  int UsesPelvisPosition() const;
  void MakeFootprint(int footBone);
  void UpdateContainers(const Mtx_t* drawMtx);
  // Queues the render callbacks and decides the culling of the next frame; a person is drawn
  // only where the level's ground is drawn (OnDrawnGround), and one that is not counts as out
  // of view (culled) as one outside the view does.
  void Render();
  // Whether the person stands over ground the world grid draws this frame (anything drawn under
  // it, DrawnGround; anywhere without a grid): elsewhere the sky's haze stands in for the
  // ground. A player's own person stands there wherever it is (the camera follows it and may lag
  // a cell behind), and a person in a vehicle wherever the vehicle is drawn.
  int OnDrawnGround() const;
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
  // The world position of the body's marker (the marker times mDrawMtx); false without it,
  // out untouched.
  bool MarkerPosition(int markerId, V_t* out) const;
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
  // The dress objects' and the attached objects' creation callbacks: each keeps its
  // container and starts it.
  static void EarringCB(void* person, ComponentContainer* c);
  static void HeadGearCB(void* person, ComponentContainer* c);
  static void ArmBandCB(void* person, ComponentContainer* c);
  static void AttachObjectCB(void* request, ComponentContainer* c);
  // Stops and lets go of the attached objects at the marker of that name: with an
  // archetype the first one of it, with 0 every one.
  void RemoveAttachedObject(int marker, int archetype);
  // Asks for the streamed effects of a list ("meleeeffects", "conjureeffects"), each with
  // its callback record.
  void RequestEffects(const PersonSimEffectDesc* effects, int count, EffectInfo* infos, EffectCallback callback);

  // ---- States and actions built so far only as far as the lifecycle and the update need them
  void UpdateSpinAttack(float dt);
  // ---- Ranged attack and air attack (upper-body sub-states) -----------------------------
  // The shot on the press: a fume at the shot note, then the charge while held; 1 when
  // started (a running attack restarts once released and past "refirerate").
  int DoRangedAttack();
  void CancelRangedAttack();
  int IsRangedAttacking() const { return mSubState == PSS_RANGEDATTACK ? 1 : 0; }
  void UpdateRangedAttack(float dt);
  void UpdateAirAttack(float dt);

  // The end of every ranged attack: the charge effect stopped, the sub-state free, a new
  // press accepted at once.
  void EndRangedAttack();
  // An upper-body animation of the ranged or air attack, over the blend mask of that name.
  void PlayUpperBody(int move, u32 maskName);

  // ---- Fire, shockwave, alert and jump-attack states ----------------------------------
  // The firing animation (state 17) at once; 0 when dead or without a target.
  int DoFire(const V_t* target);
  // The shockwave attack (state 18) at once; 0 in the air, jumping, dead, swinging,
  // wall-jumping or diving.
  int DoShockwaveAttack();
  // The alert (state 16) and the jump attack (state 19) at once, where the shockwave attack
  // is taken; 0 otherwise. The alert loops until EndAlert asks for its way out.
  int DoAlert();
  int DoJumpAttack();
  // A person on alert plays its way out of it and goes back to idle; 0 when not on alert.
  int EndAlert();
  void EnterAlert();
  void StateAlert();
  void ExitAlert();
  static void AlertAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterFire();
  void StateFire();
  void ExitFire();
  static void FireAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterShockwaveAttack();
  void StateShockwaveAttack();
  void ExitShockwaveAttack();
  static void ShockwaveAttackAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterJumpAttack();
  void StateJumpAttack();
  void ExitJumpAttack();
  static void JumpAttackAnimCB(Character* body, void* person, SkelAnim* anim);
  typedef void (*AnimCallback)(Character* body, void* person, SkelAnim* anim);
  void OneShotStep(int* subState, float* timer, int move, AnimCallback cb);

  // ---- Laser and fume hits (every frame of contact) -----------------------------------
  void HitByLaser(float damage);
  void HitByFumes(float damage);
  void EnterHitByLaser();
  void StateHitByLaser();
  void ExitHitByLaser();
  static void HitByLaserAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Grapple target: the second plunger fired at mGrappleAimMtx's point, then pulled
  // there or, when the target holds on, a grab and retract standing ----------------------
  // Grapples to the point of the grapple target that an object carries, from standing or
  // running: 1 when the state starts, 0 when refused (no enabled target on the object).
  int DoGrappleTarget(ComponentContainer* target);
  void EnterGrappleTarget();
  void StateGrappleTarget();
  void ExitGrappleTarget();
  static void GrappleTargetAnimCB(Character* body, void* person, SkelAnim* anim);
  void CallGrappleTargetHit();
  // The magic cast over whatever the legs do, repeated once when asked again meanwhile.
  int DoMagic();
  int IsMagicAttacking() const { return mSubState == PSS_MAGIC ? 1 : 0; }
  void UpdateMagic(float dt);
  // The conjure state: the conjure effects switched on and off by the animation's notes.
  int DoConjure();
  void EnterConjure();
  void StateConjure();
  void ExitConjure();
  static void ConjureAnimCB(Character*, void* person, SkelAnim* anim);
  // The throw state: an object made in the hand on the release note and launched the next
  // frame on an arc that reaches the target at the given horizontal speed.
  int DoThrow(const V_t* target, float speed);
  void EnterThrow();
  void StateThrow();
  void ExitThrow();
  static void ThrowAnimCB(Character*, void* person, SkelAnim* anim);
  void LaunchThrownObject();
  void UpdateMelee(float dt);
  // Relaunches a person that bounced on a trampoline into the jump state.
  void TrampolineBoost(const V_t& velocity);
  void UpdateStaticAttackPhantoms(float dt);
  // The hammer throw. The thrower grabs a person stunned by an air stomp, spins it with the
  // stick and lets it go towards a yaw; the thrown person flies off.
  int DoHammerThrow(PersonSim* victim, const V_t* grabPos);
  void SetHammerThrowAngle(float stickMagnitude, float stickAngle);
  void ExecuteHammerThrow(float targetAngle);
  void AbortHammerThrow();
  int IsHammerThrowing() const { return mState == kStateHammerThrow ? 1 : 0; }
  int IsHammerThrowSpinning() const { return mState == kStateHammerThrow && mHammerPhase == 3 ? 1 : 0; }
  float GetHammerThrowSpinVel() const { return mHammerSpinVel; }
  void EnterHammerThrow();
  void StateHammerThrow();
  void ExitHammerThrow();
  static void HammerThrowAnimCB(Character*, void* person, SkelAnim* anim);
  void HammerTurn(float vel);
  // Lets go of a held container (its lock), clearing the field first.
  static void ReleaseContainer(ComponentContainer*& c);
  bool UpdateHammerCarryMtx(const Mtx_t* mtx);
  int DoHammerThrown(const Mtx_t* carryMtx);
  void SetThrownStatus(int status);
  void SetHammerThrownAnimPos(float pos) { mThrownAnimPos = pos; }
  void SetHammerThrownTargetAngle(float angle);
  int IsHammerThrownFlying() const { return mState == kStateHammerThrown && mThrownPhase == 4 ? 1 : 0; }
  void EnterHammerThrown();
  void StateHammerThrown();
  void ExitHammerThrown();
  static void HammerThrownAnimCB(Character*, void* person, SkelAnim* anim);
  // Rides on a container's world matrix (held locked while ridden) or on any matrix: the
  // person leaves the physics and follows it, offset along its axes; rotate takes its yaw,
  // move its velocity. A second attachment replaces the first. DoDetach gives the person
  // back to the physics.
  void DoAttach(ComponentContainer* c, int rotate, int move, const V_t* offset);
  void DoAttach(const Mtx_t* m, int rotate, int move, const V_t* offset);
  void DoDetach();

  // ---- Sheathe and unsheathe: the objects in the hands put away and taken out again ----
  void EnterSheatheWeapon();
  void StateSheatheWeapon();
  void ExitSheatheWeapon();
  static void SheatheWeaponCB(Character*, void* person, SkelAnim* anim);
  void EnterUnsheatheWeapon();
  void StateUnsheatheWeapon();
  void ExitUnsheatheWeapon();
  static void UnsheatheWeaponCB(Character*, void* person, SkelAnim* anim);
  // The weapon held from now on (null: none), with its mesh and its trail.
  void HoldWeapon(ComponentContainer* c);
  // A container of the rom instance at the hand marker of the body; without the marker
  // null, or (anywhere) one at mMtx.
  ComponentContainer* MakeInHand(u32 name, int marker, bool anywhere);

  // ---- Interaction and user animation: authored animations in, loop and out ----------
  void EnterInteract();
  void StateInteract();
  void ExitInteract();
  static void InteractAnimCB(Character*, void* person, SkelAnim* anim);
  void EnterUserAnim();
  void StateUserAnim();
  void ExitUserAnim();
  static void UserAnimCB(Character*, void* person, SkelAnim* anim);
  // The hair body's animation that the hair descriptor pairs with the body's one;
  // kNoHairAnim when it lists none.
  static constexpr u32 kNoHairAnim = 0xFFFFFFFFu;
  u32 HairAnimFor(u32 anim) const;
  // An animation by its name on the body (with the start callback) and the paired one on
  // the hair body, neither looping; 1 when the body took it.
  int PlayAnimByCrc(u32 anim, float blendRate, void (*cb)(Character*, void*, SkelAnim*));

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
  // A bump is taken in idle, run, useranim, crouch and dodge roll, by a person that may be
  // bumped and that an agent owns (it has a position-constraint callback).
  bool TakesABump() const;
  // A car's body coming at the person (or standing where it walks): it steps briskly out of
  // the car's way, `distance` along `away` (a unit vector on the level) at `speed`, and stays
  // there (a bump by a person steps back). Taken where a bump is, and in the bumped state too;
  // 1 when taken.
  int DoBumpedAside(const V_t* away, float distance, float speed);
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
  // The swing steering: the push along the rope's swing (kept in mSwingPush), pumping the
  // rope when stronger than walking, else damping it.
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
  // The launch's horizontal speed and direction: the horizontal part of the velocity.
  void SetJumpAlong(const V_t& velocity);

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

  // ---- Attack phantoms ------------------------------------------------------------------
  // The melee boxes (slots 0-2) share the attack listener, made by the first of them.
  void MeleePhantomCreate(const V_t* min, const V_t* max, int kind, int layer, int slot);
  void MeleePhantomDestroy(int slot);
  void ReleaseMeleePhantoms();
  // The one box of the running attack with a listener of its own.
  void CreateAttackPhantom(const V_t* min, const V_t* max, int kind, int layer);
  void ReleaseAttackPhantom();

  // ---- Hit reactions and the being-hit state (the attack listener calls the hits inside
  // the physics step: they only record) -------------------------------------------------
  void MeleeHit(float amount, int fromBehind);
  void ChargeRunHit(float amount, int fromBehind);
  void AirStompHit(float amount, int fromBehind);
  // 1 when the full-body hit reaction is asked for.
  int DoHit(int move, int playVoice);
  // 1 when the stun is asked for (not in the air or jumping).
  int DoStunned(int anim, int kind, float playTime);
  void EnterHit();
  void StateHit();
  void ExitHit();
  static void HitAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Melee attack ----------------------------------------------------------------------
  // Starts or continues a combo (the player's first blow is 0); 1 when accepted.
  int DoMeleeAttack(int firstBlow);
  int IsMeleeAttacking() const;
  void EnterMelee();
  void StateMelee();
  void ExitMelee();
  static void MeleeAnimCB(Character* body, void* person, SkelAnim* anim);
  // The three hit boxes switched by the attack animation's notes and kept on their limbs.
  void UpdateMeleePhantoms();

  // ---- Bumped, pushed and knock-back reactions -------------------------------------------
  void EnterBumped();
  void StateBumped();
  void ExitBumped();
  static void BumpedAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterPushed();
  void StatePushed();
  void ExitPushed();
  static void PushedAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterKnockBack();
  void StateKnockBack();
  void ExitKnockBack();
  static void KnockBackCB(Character* body, void* person, SkelAnim* anim);

  // ---- Dizzy and stunned states ------------------------------------------------------------
  void EnterDizzy();
  void StateDizzy();
  void ExitDizzy();
  static void DizzyAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterStunned();
  void StateStunned();
  void ExitStunned();
  static void StunnedAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Spin attack -----------------------------------------------------------------------
  // Starts the upper-body spin (chaining into the next entry of "spinattack"); 1 when started.
  int DoSpinAttack();
  static void SpinSpecialCB(void* person, ComponentContainer* c);

  // ---- Air stomp -------------------------------------------------------------------------
  // The dive from the air (mode 1 straight down, else diagonal); 1 when started.
  int DoAirStomp(int mode);
  void EnterAirStomp();
  void StateAirStomp();
  void ExitAirStomp();
  static void AirStompAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Charge run and wall jump ------------------------------------------------------------
  // The charge button: held (1) starts the charge run from idle, run or a user animation;
  // released (0) only clears PSF_CHARGERUN, which the charge-run state reads.
  int DoChargeRun(int held);
  void EnterChargeRun();
  void StateChargeRun();
  void ExitChargeRun();
  static void ChargeRunAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterWallJump();
  void StateWallJump();
  void ExitWallJump();
  static void WallJumpAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Swinging on ropes: the player grabs, climbs, steers and jumps off; the rope asks
  // where the hands are and moves the person to its hold point every frame -------------
  // 1 when the rope took the person (the swing state at once); 0 for the rope just left.
  int DoSwing(SwingRopeComponent* rope, const V_t* grabPoint);
  void UpdateRopeHoldPosition(V_t* velocity);
  // The hands: the position raised by the descriptor's "UpOffset".
  void GetSwingPos(V_t* out);
  // The stick's vertical value: below -0.1 climbs up, above 0.1 down, else hangs.
  void MoveOnRope(float input);
  void CeaseSwing();
  // Lets go in the next update (only in the swing state).
  void JumpFromRope();
  void EnterSwing();
  void StateSwing();
  void ExitSwing();
  static void SwingAnimCB(Character* body, void* person, SkelAnim* anim);
  // The rope held in the swing state (null elsewhere).
  SwingRopeComponent* HeldRope() const { return mState == kStateSwing ? mpSwingRope : nullptr; }

  // ---- Crouch and dodge roll ------------------------------------------------------------
  // 1 when the person crouches (the crouch state at once).
  int DoCrouch();
  // Stands up where there is room; the crouch state then ends.
  void UnCrouch();
  // The roll from idle, run or crouch; side 2 faces along the way the person wanted to go,
  // 1 against it. 0 during the cool-down or a melee attack.
  int DoDodgeRoll(int side);
  void EnterCrouch();
  void StateCrouch();
  void ExitCrouch();
  void EnterDodgeRoll();
  void StateDodgeRoll();
  void ExitDodgeRoll();
  static void DodgeRollCB(Character* body, void* person, SkelAnim* anim);

  // ---- Dead state ---------------------------------------------------------------------
  void EnterDead();
  void StateDead();
  void ExitDead();
  static void DeadAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Vehicle state ------------------------------------------------------------------
  void EnterVehicle();
  void StateVehicle();
  void ExitVehicle();
  static void VehicleAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Zip line state: the line links the person (AddPerson) and sets the ride time and
  // hang offset before the state is entered -------------------------------------------
  // Hangs the person from the line at the time on its track (caught in the air, or from
  // the jump): 1 when the ride starts, 0 when refused (not in the air, the line it let go
  // of last before touching the ground, at or past the line's end, or another rider there).
  int DoZipLine(ZipLineComponent* line, float time);
  // Where the hands hang from a line: this far above the person's position.
  float ZipLineHandsHeight() const;
  void EnterZipLine();
  void StateZipLine();
  void ExitZipLine();
  static void ZipLineAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Climb and climb jump states: the surface and the two inputs are fed every frame
  // of a climb, the jump's move, yaw and velocity before a climb jump ---------------------
  // Takes hold of a surface the person meets in the air: 1 when the climb starts, 0 when
  // refused (on the ground, dead, or the surface let go of last before touching the ground).
  int DoClimb(ClimbableComponent* surface);
  // Jumps off the surface climbed, away from it and up: 1 when the jump starts.
  int DoClimbJump();
  void EnterClimb();
  void StateClimb();
  void ExitClimb();
  static void ClimbSurfaceCB(Character* body, void* person, SkelAnim* anim);
  void EnterClimbJump();
  void StateClimbJump();
  void ExitClimbJump();
  static void ClimbJumpCB(Character* body, void* person, SkelAnim* anim);

  // ---- Ledge state ------------------------------------------------------------------------
  // The ledge within the radius of where the hands would hang (fromAir) or of the feet,
  // among the ledges the locomotion's spline reaches, with its point and direction; null
  // outside the spline-held mode.
  SplinePathComponent* TestLedgeGrab(V_t& pos, V_t& dir, float radius, int fromAir);
  // Hangs from the ledge at once: caught from the air, or stepped down onto from above.
  // 0 while hanging, dead, air-stomping, shooting or casting.
  int GrabLedge(SplinePathComponent* ledge, const V_t* pos, const V_t* dir, int fromAir);
  void EnterLedge();
  void StateLedge();
  void ExitLedge();
  static void LedgeAnimCB(Character* character, void* person, SkelAnim* anim);

  // ---- Struggle and grapple -----------------------------------------------------------------
  // Idle, run or crouch: a struggle (or a grapple by another) may start.
  int IsStruggleCapable() const;
  int IsStruggling() const { return mState == kStateStruggle ? 1 : 0; }
  // Held by a gameplay object, or grappled by a person: the struggle state at once (1).
  int DoStruggle(StruggleComponent* component);
  int DoStruggle(PersonSim* grappler);
  // The player's input of this frame: 1 a correct step, 0 a miss, other values none.
  void SetStruggleProgress(int input, float dt);
  void CancelStruggle();
  // Grapples the victim, which struggles against this person (1 when both switched).
  int DoGrapple(PersonSim* victim);
  void SetGrappleStatus(int status) { mGrappleStatus = (s8)status; }
  void SetGrappleAnimPos(float pos) { mGrappleAnimPos = pos; }
  void EnterStruggle();
  void StateStruggle();
  void ExitStruggle();
  static void StruggleAnimCB(Character* body, void* person, SkelAnim* anim);
  void EnterGrapple();
  void StateGrapple();
  void ExitGrapple();
  static void GrappleAnimCB(Character* body, void* person, SkelAnim* anim);

  // ---- Push box state ---------------------------------------------------------------------
  // Takes hold of the box at once; 0 in the air, shooting or casting.
  int DoPushBox(PushBoxComponent* box);
  // Lets go once the out-animation has played.
  void StopPushingBox();
  // Hands the box the wanted push; the push's direction against the box: 0 into it, 1
  // and 3 aside, 2 pulling, 4 none.
  int CalculateOverallBoxDirection();
  void EnterPushBox();
  void StatePushBox();
  void ExitPushBox();
  static void PushBoxAnimCB(Character* character, void* person, SkelAnim* anim);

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
  ComponentContainer* mpThrownObject = nullptr;  // held (one lock) while this state has it
  int mThrowSubState = 0;  // 0 start, 1-2 waiting for the release note, 3 launch, 4 follow-through
  float mThrowTime = 0.0f;
  float mThrowSpeed = 0.0f;  // horizontal launch speed
  V_t mThrowTarget = {0, 0, 0};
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
  V_t mCameraSide = {0, 0, 0};  // the player camera's left, handed over by the hero each frame
  int mControlMode = 0;          // 4 while the player aims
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
  int mMagicPhase = 0;        // 0 start, 2 waiting for the cast note, 3 box open, 4 ending
  int mMagicRepeat = 0;       // another cast asked for during this one
  int mMagicEffectReady = 0;  // the effect may be started by the next cast note
  int mConjurePhase = 0;      // 0 start, 1 waiting for the animation, 2 playing
  float mConjureTime = 0.0f;  // time left of the conjure animation
  u32 mConjureEffectBits = 0;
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
  // Ranged attack
  int mRangedCharging = 0;  // from the press until the attack ends
  int mRangedReleased = 0;  // the player's release, written while charging
  int mRangedStage = 0;     // 0 start, 4 shot, 1 to 3 the charge steps
  int mRangedMove = 0;      // the upper-body animation playing
  float mRangedChargeTime = 0.0f;  // since the shot animation started
  float mRangedRefireTime = 0.0f;  // since the attack started; "refirerate" after one ended
  const SeekerFumeDesc* mpRangedFumeDesc = nullptr;  // of the last shot
  float mRopeClimbSpeed = 0.0f;  // handed to the rope; 2 from Create on

  // Borrowed (never freed by the person)
  Plunger* mpPlungers[2] = {};
  void* mpWind = nullptr;
  SoundBankZoneComponent* mpSoundBankZone = nullptr;  // the zone whose banks are loaded for the player
  void* mpMirror = nullptr;
  void* mpTrampoline = nullptr;
  SwingRopeComponent* mpSwingRope = nullptr;  // the rope held (kept after a refused grab)
  Shockwave maShockwaves[kMaxShockwaves] = {};
  int mNumShockwaves = 0;

  // Vehicle state
  Vehicle* mpVehicle = nullptr;  // locked while the person is in it
  int mVehicleSeat = -1;         // the seat to move to (the exit door's seat when getting out)
  int mVehicleDoor = -1;         // the door used; doors 0 and 2 use the left-hand moves
  int mVehicleSeated = 0;
  float mVehicleAngle = 0.0f;  // the yaw in the vehicle's frame
  int mVehicleExit = 0;        // the vehicle state is asked to get out (through mVehicleSeat's door)
  int mVehicleInside = 0;      // starts seated, without getting in
  int mVehicleSubState = 0;
  float mVehicleTime = 0.0f;       // in the current animation
  float mVehicleAnimLength = 0.0f;  // of the current animation
  V_t mVehicleDoorPos = {0, 0, 0};  // the door point when getting in and when getting out

  // Zip line state
  ZipLineComponent* mpZipLine = nullptr;     // set and cleared by the line's rider list
  PersonSim* mpNextZipLineRider = nullptr;   // owned by the line
  s16 mZipLinePhase = 0;
  float mZipLineAnimLeft = 0.0f;
  float mZipLineDist = 0.0f;        // the time on the line's track
  float mZipLineHangOffset = 0.0f;  // the hands above the position

  // Climb and climb jump states
  ClimbableComponent* mpClimbable = nullptr;
  ClimbableComponent* mpLastClimbable = nullptr;  // jumped off last; cleared by idle and run
  float maClimbInput[2] = {0, 0};  // this frame's inputs, consumed by the climb
  int mClimbPhase = 0;
  float mClimbAnimLeft = 0.0f;
  float mClimbAngle = 0.0f;
  V_t mClimbVel = {0, 0, 0};
  V_t mClimbEdgeVel = {0, 0, 0};  // away from the jump edge last reached
  int mClimbJumpPhase = 0;
  int mClimbJumpMove = 0;
  float mClimbJumpAngle = 0.0f;
  V_t mClimbJumpVel = {0, 0, 0};
  float mClimbJumpAnimLeft = 0.0f;
  float mClimbJumpTime = 0.0f;

  // Hammer throw: the thrower (state 38).
  PersonSim* mpHammerVictim = nullptr;
  u32 maHammerThrowAnims[3] = {};  // the victim's in, swing and out
  const V_t* mpHammerGrabPos = nullptr;  // the caller's
  s8 mHammerPhase = 0;  // 0 start, 1 animation started, 2 grab, 3 spin, 4 release asked, 5 release, 6 follow-through
  s8 mHammerNextPhase = 0;
  float mHammerAngle = 0.0f;
  float mHammerSpinVel = 0.0f;
  float mHammerMaxSpinVel = 0.0f;
  float mHammerSpinAccel = 0.0f;
  float mHammerSpinRatio = 0.0f;
  float mHammerLastStickAngle = -1.0f;
  float mHammerTargetAngle = 0.0f;
  float mHammerReleaseEndAngle = 0.0f;
  float mHammerAnimTime = 0.0f;
  u8 mHammerSavedTurnFlags[2] = {};
  Mtx_t mHammerCarryMtx = {};
  // The thrown person (state 39).
  s8 mThrownPhase = 0;  // 0 none, 1 grabbed, 2 swung, 4 flying
  s8 mThrownNextPhase = 0;
  const Mtx_t* mpThrownCarryMtx = nullptr;
  float mThrownAnimPos = 0.0f;
  float mThrownAngle = 0.0f;
  V_t mThrownVel = {0, 0, 0};

  // Shadow
  int mShadowKind = 0;  // 1: blob shadow
  float mShadowOffset[2] = {0, 0};

  // Fields of the update shared with the states
  int mStunKind = 0;  // 1: the stun came from an air stomp
  V_t mWallJumpNormal = {0, 0, 0};
  V_t mTrampolineVel = {0, 0, 0};
  float mAirSafetyTimer = 0.0f;
  const Mtx_t* mpAttachMtx = nullptr;
  ComponentContainer* mpAttachContainer = nullptr;  // ridden (one lock held), null when riding a bare matrix
  V_t mAttachOffset = {0, 0, 0};
  V_t mAttachPrevPos = {0, 0, 0};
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
  SwingRopeComponent* mpLastSwingRope = nullptr;  // let go of last; cleared by idle, run, ledge, climb jump, wall jump
  ZipLineComponent* mpLastZipLine = nullptr;      // ridden last; cleared by idle and run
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
  int mJumpBounce = 0;  // a trampoline's throw from its pad: the person leaves the pad along its arc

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
  float mBumpedAsideLeft = 0.0f;  // a step out of a car's way still to go (0: a person's bump)
  bool mBumpedAside = false;      // the bump is a step out of a car's way: no step back

  // Interaction (interact state)
  InteractComponent* mpInteractComponent = nullptr;
  u32 mInteractInAnim = 0;
  u32 mInteractLoopAnim = 0;
  u32 mInteractOutAnim = 0;
  int mInteractLoopCount = 0;
  float mInteractAngle = 0.0f;
  int mInteractSubState = 0;  // 0-2 in, 100-102 loop, 200-202 out
  float mInteractTimer = 0.0f;

  // Sheathe and unsheathe states: 100 start, 101 waiting for the animation, 102 playing
  int mSheatheSubState = 0;
  float mSheatheTime = 0.0f;
  int mUnsheatheSubState = 0;
  float mUnsheatheTime = 0.0f;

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
  SplinePathComponent* mpLedgeSpline = nullptr;
  float mLedgeAnimLeft = 0.0f;
  float mLedgeAnimDuration = 0.0f;  // of the last ledge animation started
  float mLedgeAngle = 0.0f;         // facing the wall
  V_t mLedgePoint = {0, 0, 0};      // the hang point while catching, else the ledge point
  V_t mLedgeTopPoint = {0, 0, 0};   // where the person stands after climbing up
  V_t mLedgeClimbOffset = {0, 0, 0};

  // Push box state
  PushBoxComponent* mpPushBox = nullptr;
  int mPushBoxPhase = 0;
  float mPushBoxAnimLeft = 0.0f;
  int maPushBoxMoves[5] = {};  // by push direction
  int mPushBoxMove = 0;
  float mPushBoxAngle = 0.0f;  // facing the box

  // Struggle state
  s8 mStrugglePhase = 0;  // 0 start, 1 animation started, 2 intro, 3 loop, 4 won, 5 lost
  s8 mStruggleNextPhase = 0;
  s8 mStruggleResult = 0;  // 0 undecided, 1 cancelled, 2 won, 3 lost
  s8 mStruggleStarted = 0;
  StruggleComponent* mpStruggleComponent = nullptr;
  PersonSim* mpStruggleGrappler = nullptr;
  float mStruggleAnimTime = 0.0f;
  float mStruggleProgress = 0.0f;
  float mStruggleDamage = 0.0f;
  float mStruggleDamagePerSec = 0.0f;
  u32 maStruggleAnims[4] = {};  // intro, loop, won, lost
  const V_t* mpStruggleTargetPos = nullptr;
  int mStruggleActive = 0;  // the player shows and reads its struggle input while set
  // Grapple state
  s8 mGrapplePhase = 0;   // 0 start, 1 intro, 2 loop, 3 end
  s8 mGrappleStatus = 0;  // set by the struggler: as mStruggleResult
  float mGrappleAnimTime = 0.0f;
  float mGrappleAnimPos = 0.0f;

  // Attack phantoms
  hkAabbPhantom* mpAttackPhantom = nullptr;
  AttackPhantomListener* mpAttackListener = nullptr;  // shared by the melee boxes
  hkAabbPhantom* mapMeleePhantoms[3] = {};
  hkAabbPhantom* mpStaticAttackPhantom = nullptr;
  AttackPhantomListener* mpStaticAttackListener = nullptr;
  float mStaticAttackTimer = 0.0f;
  u32 mPowerUps = 0;  // bit 0: powered up (the attacks are stronger)
  int mSpinAttackIndex = 0;
  int mAirStompMode = 0;  // 1: straight down
  // Objects riding on the person that scripts attached.
  struct AttachedObject {
    ComponentContainer* container;
    u32 archetype;
    int marker;
  };
  AttachedObject maAttachedObjects[1] = {};
  s16 mNumAttachedObjects = 0;
  // The one attachment waiting for its container (the creation callback's data).
  struct AttachRequest {
    PersonSim* person;
    u32 archetype;
    int marker;
  };
  AttachRequest mAttachRequest = {};
  s16 mNumAttachRequests = 0;

  // Hit reactions: the being-hit state and the stun request
  int mHitSubState = 0;  // 100 start, 101 waiting for the animation, 102 playing
  float mHitTimer = 0.0f;
  float mStunTime = 0.0f;
  u32 mStunAnim = 0;
  float mStunPlayTime = 0.0f;

  // Melee attack
  V_t mMeleeMoveVel = {0, 0, 0};  // the lunge (state form)
  int mMeleeCombo = 0;            // the blow, 0 to 2
  int mMeleeComboRequested = 0;
  float mMeleeAnimTime = 0.0f;
  int mMeleePhase = 0;  // 100 blow asked for, 101/102 playing, 200 recovery asked for, 201/202
  u16 mMeleeEffectBits = 0;
  u16 mMeleePhantomBits = 0;
  float mWeaponOffset = 0.0f;  // from the weapon's origin along its second axis to its hitting point
  TrailComponent* mpWeaponTrail = nullptr;
  MeshComponent* mpWeaponMesh = nullptr;
  // The air attack a melee attack in the air becomes
  int mAirAttackStage = 0;    // 0 start, 100 swinging
  int mAirAttackHitOpen = 0;  // the box is open

  // Fire, shockwave, alert and jump-attack states: each a sub-state and what is left of
  // its animation
  int mFireSubState = 0;
  float mFireTimer = 0.0f;
  int mShockwaveSubState = 0;
  float mShockwaveTimer = 0.0f;
  int mAlertSubState = 0;
  float mAlertTimer = 0.0f;
  int mAlertEnd = 0;  // the alert's loop ends
  int mJumpAttackSubState = 0;
  float mJumpAttackTimer = 0.0f;

  // Laser hit state
  int mHitByLaserSubState = 0;  // 0 waiting for the animation, then 1
  float mHitByLaserTimer = 0.0f;

  // Grapple-target state
  Mtx_t mGrappleAimMtx = {};  // the plunger's aim; its translation the grapple point
  ComponentContainer* mpGrappleTargetContainer = nullptr;  // the object owning the point
  V_t mGrappleTargetPos = {0, 0, 0};  // the point lowered by 2: where the person is pulled
  int mGrappleTargetSubState = 0;     // 0 fire, 1 flying, 100 pulled, 200 held, 201-203 retract
  float mGrapplePullTime = 0.0f;      // the expected pull
  float mGrappleTargetTimer = 0.0f;
  Corvanth::Sound::SoundEmitter* mpGrapplePullSound = nullptr;

  // Charge run and wall jump
  float mChargeRunAnimLeft = 0.0f;
  float mChargeRunTimer = 0.0f;
  s16 mWallJumpSubState = 0;  // 100 start, 200 cling, 210 clung, 300 stalling, 400 jump off, 500 slide off
  s16 mWallJumpRequest = 0;   // the player's jump while clinging
  float mWallJumpTimer = 0.0f;
  float mWallJumpStallTime = 0.0f;

  // Dizzy and stunned states
  int mDizzySubState = 0;  // 0 falling, 100 waiting for the animation, 101 playing
  float mDizzyTimer = 0.0f;
  Corvanth::Sound::SoundEmitter* mpDizzySound = nullptr;
  int mStunnedSubState = 0;  // 100 asking for the animation, 101, 102 counting down, 103 done

  // Spin attack
  int mSpinNextRequested = 0;
  u8 mSpinPhantomOn = 0;

  // Air stomp
  float mAirStompTime = 0.0f;
  Corvanth::Sound::SoundEmitter* mpMoveSoundEmitter = nullptr;
  // The horizontal way the person wanted to go when it started a dive or a dodge roll
  // (unit length, or zero): which side a diagonal move takes.
  V_t mDodgeDir = {0, 0, 0};

  // Swing state: the looping swing and climb sounds
  Corvanth::Sound::SoundEmitter* mpSwingSound = nullptr;
  Corvanth::Sound::SoundEmitter* mpRopeClimbSound = nullptr;

  // Crouch and dodge roll states
  int mCrouchSubState = 0;  // 100 start, 101 crouching, 200 stand up
  int mCrouchPlaySound = 0;
  int mDodgeRollSide = 0;
  int mDodgeRollSubState = 0;  // 100 start, 101 waiting for the animation, 102 rolling, 103 end
  float mDodgeRollTimeLeft = 0.0f;
  float mDodgeRollTime = 0.0f;
  int mDodgeRollDustCount = 0;
  int mDodgeRollDustInterval = 0;

  // Bumped, pushed and knock-back states
  int mBumpedSubState = 0;
  float mBumpedDuration = 0.0f;
  float mBumpedTime = 0.0f;
  float mBumpedAngle = 0.0f;
  V_t mPushDir = {0, 0, 0};
  V_t mPushVel = {0, 0, 0};
  int mPushedSubState = 0;
  float mPushedTimeLeft = 0.0f;
  V_t mKnockBackDir = {0, 0, 0};
  int mKnockBackSubState = 0;
  float mKnockBackDuration = 0.0f;
  float mKnockBackTime = 0.0f;

  // ---- Reactions to contacts (the physics listeners call these inside the step) --------
  // A shove with damage: the pushed state at once (1), refused while spinning, dead or
  // pushed already.
  int DoPushed(const V_t* dir, float damage);
  // A knock-back along dir (null: backwards) in the next update; extra is not used.
  int DoKnockBack(const V_t* dir, const V_t* extra);
  // A jump touching a wall it has not clung to yet, fast enough: the wall jump at once.
  int DoWallJump(const V_t& wallNormal);
  // The charge run ran into something (hitEnemy: a gameplay object listening to charge runs).
  void SetChargeRunCollision(int hitEnemy);
  // The dive touched something (hitEnemy: a person it hurts); only writes fields.
  void SetAirStompCollision(int hitEnemy);
  // A flying hammer-thrown person hit this one (fromBehind: it came from behind).
  void HammerThrowHit(float damage, int fromBehind);
  // Held and thrown by a hammer throw.
  int IsHammerThrown() const { return mState == kStateHammerThrown; }
  // Hands the physics listeners these reactions (and the homing fumes' hit); the
  // locomotion's set-up calls it, so any person in the world has them.
  static void RegisterContactReactions();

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
  // A person fallen out of the level (more than a margin below its lowest ground, where
  // nothing can hold it up any more: no jump or drop of the level ends there) is killed as by
  // a bottomless pit, the death the level's pits give, so that no fall goes on for ever.
  void DieBelowTheLevel();
  // Queues a call of a script callback with no arguments.
  void CallLater(VM::VMObject* callback);
  friend class AttackPhantomListener;
  // The full-body reaction of a hit from the front or from behind, or (when the
  // descriptor allows it) the upper-body one.
  void DirectionalHit(int fromBehind, bool upperBody);
  // A box phantom on the layer told to the listener, in the world.
  static hkAabbPhantom* AddBoxPhantom(const V_t* min, const V_t* max, int layer, AttackPhantomListener* listener);
  static void RemoveBoxPhantom(hkAabbPhantom*& phantom);
  void ReleaseStaticAttackPhantom();
  // A container from a rom-instance reference (given back at once); null without one.
  static ComponentContainer* FromRomInstance(u32 name, const Mtx_t* m, int deleteWhenUnlocked = 1);
  // The attack's collision effect: a container from the rom instance at the matrix,
  // started, in place of the last one.
  void ReplaceAttackEffect(u32 instance, const Mtx_t& at);
  // Plays spin entry mSpinAttackIndex on the upper body with its voice line.
  void PlaySpin();
  void ReleaseMoveSoundEmitter();
  void EndMelee();
  void UpdateMeleeEffects(u32 notes);
  void SwitchEffectsByNotes(ComponentContainer* const* effects, const EffectInfo* infos, int count, u32 notes,
                            u32* bits);
  void MeleeBlowFrame(float timeLeft, u32 notes);
  void UpdateBreath(float dt);
  void UpdateShockwaves(float dt);
  void UpdateAttachment(float dt);
  void UpdateFacing(float dt);
  // The movement fields and the states' requests back at rest (Create).
  void ResetMoveFields();
};

// The persons' script class, made on first use (psim_script.cpp).
extern NomvexClassTable PersonSim_pClassTable;
