// The hero under the controller's command: its person, its input, its grapple hooks and
// the three trigger listeners that find what it can use, aim at and throw at around it;
// the ability switches that decide which moves the controller may start, the worlds it
// has visited and a few words kept over a save; the script class "player".
//
// The player makes and gives back its person through the calls the person manager
// installs (PlayerPersonCalls); without them the player has no person and stands where it
// was made. The frame step (player/playerupdate.cpp) drives the person it has directly.
#pragma once
#include "ai/aispatialreader.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "player/basecamera.h"
#include "player/playerdesc.h"
#include "script/vm.h"

class AnimationControlComponent;
class Component;
class ComponentContainer;
class InteractComponent;
class MenuComponent;
class NomvexObject;
class PersonSim;
class PlayerInput;
class Plunger;
class PushBoxComponent;
class StruggleComponent;
class TriggerComponent;
class Vehicle;
class VehicleController;
struct Input;
struct TriggerListener;

// The person flags the player sets (the person's own names: turn animations allowed, wall
// jumps allowed, turning to the requested angle while riding).
constexpr u64 kPlayerPersonTurningAnims = 1ull << 23;    // 0x00800000 of the low word
constexpr u64 kPlayerPersonWallJumpable = 1ull << 34;    // 0x4 of the high word
constexpr u64 kPlayerPersonTurnToRequested = 1ull << 43;  // 0x800 of the high word

// What the player hands the person manager to make its person.
struct PlayerPersonParams {
  int pool;
  u32 personDesc;
  u32 charDesc;
  u32 animDesc;
  int textureSet;
  int splineId;
  int throwObject;
  int zoneBody;
  VM::VMObject* voTable;  // the voice set-up function, or null
  NomvexObject* owner;
};

// What a player asks of its person. The person manager hands these over while it exists
// (PlayerMgr::SetPersonCalls); without them a player has no person.
struct PlayerPersonCalls {
  // A physical person of the player pool made from the parameters, standing at pos facing
  // angle, named "player", reading playerInput; null when it cannot be made.
  PersonSim* (*create)(const V_t* pos, float angle, const PlayerPersonParams& params, PlayerInput* playerInput);
  // Gives the person back to its manager.
  void (*release)(PersonSim* person);
  // The wanted movement (length: the share of full speed), the facing (radians; below 0:
  // kept) and a jump.
  void (*steer)(PersonSim* person, const V_t* move, float angle, int jump);
  const V_t* (*position)(const PersonSim* person);
  const V_t* (*velocity)(const PersonSim* person);
  const Mtx_t* (*matrix)(const PersonSim* person);
  float (*radius)(const PersonSim* person);
  float (*health)(const PersonSim* person);
  int (*state)(const PersonSim* person);
  int (*isStruggling)(const PersonSim* person);
  void (*setFlags)(PersonSim* person, u64 flags, int on);
  void (*update)(PersonSim* person, float dt);
  int (*beam)(PersonSim* person, const V_t* pos, float angle, int resetToIdle);
  void (*setNeverCull)(PersonSim* person, int on);
  int (*getIntoVehicle)(PersonSim* person, Vehicle* vehicle, int door, int seat);
  void (*attach)(PersonSim* person, ComponentContainer* c, int rotate, int move);
  void (*detach)(PersonSim* person);
  void (*setPlungers)(PersonSim* person, Plunger* a, Plunger* b);
  // The person as a script object, and its voice table.
  NomvexObject* (*object)(PersonSim* person);
  VM::VMObject* (*voTable)(const PersonSim* person);
};

// The person's state of sitting in a vehicle, and of being stunned (no ride flag then).
constexpr int kPlayerPersonStateVehicle = 14;
constexpr int kPlayerPersonStateStunned = 32;

// What the frame step asks of the in-game cut-scene player, which lives in the game flow
// above this library; it installs the calls while it exists. Without them no cut-scene
// plays.
struct PlayerCutSceneCalls {
  int (*isPlaying)();
  int (*isPlayerControl)();
  int (*isPlayerCarBraking)();
  struct Cam* (*camera)();  // the scene's camera, or null
};
extern const PlayerCutSceneCalls* Player_pCutSceneCalls;

class Player : public AiSpatialReader {
 public:
  static constexpr int kTypeCrc = (int)0x98197A65;  // "player"
  static constexpr u32 kPersistKey = 0x98197A65;    // the block of the game store
  static constexpr int kPersistSize = 104;
  static constexpr int kAnimControlTypeCrc = 0x6EA03DAE;
  static constexpr int kNumPairs = 7;
  static constexpr int kNumWorlds = 7;
  static constexpr int kMaxPrompts = 4;
  static constexpr int kUsableCapacity = 32;
  static constexpr int kAimCapacity = 32;
  static constexpr int kHammerCapacity = 16;
  static constexpr u32 kUsableMask = 0x4001A0D0;
  static constexpr u32 kAimMask = 0x08000004;
  static constexpr u32 kHammerMask = 0x08000001;
  static constexpr float kAimRadius = 10.0f;

  // The ability switches, in field order.
  enum Ability {
    kJump,
    kDoubleJump,
    kGrapple,
    kMagic,
    kSpinAttack,
    kMeleeAttack,
    kPushBox,
    kZipLine,
    kAirStomp,
    kLedge,
    kChargeRun,
    kWallJump,
    kRangedAttack,
    kCrouch,
    kDodgeRoll,
    kNumAbilities
  };
  // The key by which scripts name each ability (CRC-32 of its name), in field order.
  static const u32 kAbilityKeys[kNumAbilities];
  // The field of each byte 88 to 102 of the persistent block.
  static const u8 kSaveOrder[kNumAbilities];
  // The ability a script key names, or -1.
  static int AbilityOfKey(u32 key);

  // The button sequence of the struggle move: two check functions asked in turn.
  struct StruggleSequence {
    s32 choice[2];
    s32 step;
    s32 result;  // -1 none yet, 0 failing, 1 succeeding
    f32 cycleTime;
    f32 sinceCorrect;  // seconds since the last correct input
    s32 started;
    const StruggleGraphicDesc* graphic;

    // Step 0, no result, times 0, not started; two different random choices.
    void Reset();
    void Update(PlayerInput* input, float dt);
    // The cue: the first "array" entry of the graphic as a quad, tinted.
    void Render() const;
  };

  // The player at start (rows right, up, forward, position) from the "player" record of
  // descriptorKey; createParam is the person's spline.
  Player(const Mtx_t* start, int descriptorKey, int createParam);
  ~Player() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  f32 GetRadius() const override;

  // The frame step: the input, what is near, the mode's handling, the enemies.
  void Update(Input* input, float dt);
  // The stick as a world movement vector on the camera's axes.
  static void AdjustMovementToCameraView(Player* player, V_t& out);
  // Steers the desired angle; out is the movement handed to the person.
  void UpdateAngle(const V_t& move, V_t& out) { UpdateAngle(move, out, mFrameTime); }
  void UpdateAngle(const V_t& move, V_t& out, float dt);
  // Tries a ledge grab; 1 when grabbed.
  int CheckForLedge(int inAir);
  // Whether a matrix (rows right, up, forward, position) faces the way the player's own stick
  // turned its person in the last update (steering it, turning it round crouching, heading
  // its ride); false when the stick did not set the person's facing then.
  bool FacesAsSteered(const Mtx_t& m) const;
  // The prompt keys listed this frame (at most kMaxPrompts; the no-prompt key never).
  void ListPrompt(u32 key);
  // Queues the overlay (render bin 15).
  void Render();
  static void RenderOverlayCB(void* player);

  const V_t* GetPos() const { return GetPosition(); }
  const Mtx_t* GetMtx() const;
  const V_t* GetVel() const;
  float GetHealth() const;
  int HasItemToActivate() const { return mHasUsable || mHasMenu ? 1 : 0; }

  void Beam(const V_t* pos, float angle);
  void EnterCutsceneMode(const V_t* pos, float angle, int place);
  void ExitCutsceneMode(const V_t* pos, float angle, int place);
  // 1 when the person sat down in the vehicle and the player drives it.
  int GetIntoVehicle(Vehicle* vehicle);
  // Writes the persistent block.
  void UpdateGameState();

  static void ListenerCBEnter(TriggerComponent* trigger, void* player);
  static void ListenerCBExit(TriggerComponent* trigger, void* player);

  // The person manager's calls (null: none).
  static void SetPersonCalls(const PlayerPersonCalls* calls);
  static const PlayerPersonCalls* PersonCalls();

  PersonSim* mpPersonSim = nullptr;
  VehicleController* mpVehicleController = nullptr;
  Vehicle* mpVehicle = nullptr;
  PlayerInput* mpInput = nullptr;
  Vehicle* mpMissionVehicle = nullptr;
  u16 mCamBasisHold = 0;
  u16 mFacingHold = 0;
  V_t mPrevCamForward = {0, 0, 0};
  V_t mBasisForward = {0, 0, 0};  // the camera's backward axis: stick up moves against it
  V_t mBasisRight = {0, 0, 0};
  TriggerListener* mpUsableListener = nullptr;
  TriggerComponent* mapUsable[kUsableCapacity] = {};
  s32 mnUsable = 0;
  TriggerListener* mpAimListener = nullptr;
  TriggerComponent* mapAim[kAimCapacity] = {};
  s32 mnAim = 0;
  TriggerListener* mpHammerListener = nullptr;
  TriggerComponent* mapHammer[kHammerCapacity] = {};
  s32 mnHammer = 0;
  s32 mHasUsable = 0;
  s32 mHasMenu = 0;
  s32 mHasVehicle = 0;
  u32 maPromptKeys[kMaxPrompts] = {};
  s32 mnPrompts = 0;
  PushBoxComponent* mpPushBox = nullptr;
  StruggleComponent* mpStruggle = nullptr;
  MenuComponent* mpMenu = nullptr;
  AnimationControlComponent* mpAnimControl = nullptr;
  s32 mMoving = 0;
  f32 mSpeedFactor = 0.0f;
  V_t mLastMove = {0, 0, 0};
  f32 mIdleTimer = 0.0f;
  s32 mConstructing = 0;
  s32 mMovementLocked = 0;
  s32 mCrouchLock = 0;
  s32 mSkipBasisOnce = 1;
  f32 mRideSpeed = 0.0f;
  s32 mCrouchFrames = 0;
  Plunger* mapPlungers[2] = {};
  s32 mEnemiesNear = 0;
  s16 mMode = kPlayerModeNormal;
  s16 mPushBoxState = -1;
  s16 mAimLock = 0;
  f32 mDesiredAngle = 0.0f;
  f32 mSteeredAngle = 0.0f;  // the facing the stick gave the person in the last update
  s32 mSteered = 0;          // and whether it gave one
  f32 mLeftAngle = 0.0f;     // the person's facing as the normal mode's facing step left it
  f32 mAimAngle = 0.0f;
  f32 mPrevStickAngle = 0.0f;
  f32 mFrameTime = 0.0f;
  const PlayerDesc* mpDesc = nullptr;
  VM::VMObject* mpInputCallback = nullptr;
  s32 mAnimControlState = 100;
  u32 maPairs[kNumPairs][2] = {};
  u32 maWorlds[kNumWorlds] = {};
  s8 maAbilities[kNumAbilities] = {};
  StruggleSequence mStruggleSequence = {};

  // Where the player stands while it has no person (its start), and the descriptor's aim
  // curve in host order for the input.
  V_t mPos = {0, 0, 0};
  V_t mVel = {0, 0, 0};
  f32 maAimCurve[20] = {};
  int mIndex = 0;
  s32 mLocked = 0;  // this frame: no moves (a cut-scene holds the hero, a menu, a lock, dizzy)

  // The record in use (its defaults without one).
  const PlayerDesc& Desc() const;

 private:
  // What the scan found this frame.
  struct ScanResult {
    InteractComponent* usable = nullptr;
    MenuComponent* menu = nullptr;
    Vehicle* vehicle = nullptr;
  };
  void CallInputCallback(float dt);
  void Scan(ScanResult* scan);
  void Use(const ScanResult& scan);
  // The object of the nearest enabled grapple point within reach, or null.
  ComponentContainer* GrappleTargetInReach() const;
  void UpdateEnemies();
  void MoveListeners();
  // The stick mapped and turned into the person's movement; returns the mapped stick.
  V_t Steer(float dt);
  // The person's facing as the stick has just set it (mSteeredAngle).
  void NoteSteered();
  void UpdateClimb();
  void Jump();
  void UpdateNormal(float dt);
  void UpdateMenu();
  void LeaveMenu();
  void UpdateVehicle();
  void UpdatePushBox(float dt);
  void UpdateLedge();
  void UpdateSwing(float dt);
  void UpdateAnimationControl();
  void UpdateStruggle(float dt);
  void UpdateHammerThrow();
  void UpdateRide(float dt);

  // The persistent block of the game store (null: none; a block too short for the record
  // is refused with a console line).
  static const u8* LoadRecord();
  void PlaceOnPerson(const V_t* pos, float angle);
};

// The struggle move's check functions: the remote's and the Nunchuk's struggle jolt.
extern int (*const gFinishingMoveButtons[2])(PlayerInput*);
