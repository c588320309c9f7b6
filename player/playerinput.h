// The logical input of one player: a controller's Input record turned, once a frame, into
// one flag or value per action the player code asks about, the stick as magnitude and
// angle (the d-pad standing in for it), and four motion gestures read from the remote's
// and the Nunchuk's acceleration samples: a shake (charge run), a remote flick (air stomp,
// three directions), a Nunchuk flick (dodge roll, two directions) and the struggle jolts.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"

struct Input;

// The "PlayerInput" descriptor record: the gesture thresholds (accelerations in g).
struct PlayerInputDesc {
  // Group "wiimote".
  be_f32 wiimoteMinAccel;          // "WiiMote_Min_Accel" (not read)
  be_f32 wiimoteStruggleMinAccel;  // "wiimote_struggle_min_accel"
  be_f32 chargerunMinAccel;        // "Chargerun_Min_Accel": a frame this shaken is strong
  be_s32 chargerunAllowedMisses;   // "Chargerun_Allowed_Misses": weak frames that end the shake
  be_f32 airstompMinYAccel;        // "Airstomp_Min_Y_Accel"
  be_f32 airstompMinXAccel;        // "Airstomp_Min_X_Accel"
  be_f32 airstompAngle;            // "Airstomp_Angle": half-width of the direction cones (radians)
  be_f32 airstompKickbackPeak;     // "Airstomp_Kickback_Peak"
  // Group "nunchuk".
  be_f32 nunchukMinAccel;          // "Nunchuk_Min_Accel" (not read)
  be_f32 nunchukStruggleMinAccel;  // "nunchuk_struggle_min_accel"
  be_f32 dodgerollStartAccel;      // "Dodgeroll_Start_Accel"
  be_f32 dodgerollPeakAccel;       // "Dodgeroll_Peak_Accel"
  be_f32 dodgerollKickbackAccel;   // "Dodgeroll_Kickback_Accel"
  be_f32 dodgerollResetAccel;      // "Dodgeroll_Reset_Accel": the most a calm sample changes
  be_s32 dodgerollResetSamples;    // "Dodgeroll_Reset_Samples"
  u8 reserved[32];
};
static_assert(sizeof(PlayerInputDesc) == 92);
static_assert(offsetof(PlayerInputDesc, nunchukMinAccel) == 32);
static_assert(offsetof(PlayerInputDesc, dodgerollResetSamples) == 56);

// The "LiveMove" record: up to eight named moves (kept, never read).
struct LiveMoveEntry {
  be_u32 name;     // name key
  be_u32 ability;  // name key
  be_s32 id;
  be_u32 device;  // name key
  be_s32 useButton;
};
struct LiveMoveDesc {
  be_s32 count;
  LiveMoveEntry moves[8];
};
static_assert(sizeof(LiveMoveDesc) == 164);

// The "LM_Group" record: up to four devices (kept, never read).
struct LiveMoveGroupEntry {
  be_u32 device;  // name key
  be_s32 id;
};
struct LiveMoveGroupDesc {
  be_s32 count;
  LiveMoveGroupEntry entries[4];
};
static_assert(sizeof(LiveMoveGroupDesc) == 36);

constexpr u32 kPlayerInputDescType = CrcExact("playerinput");
constexpr u32 kLiveMoveDescType = CrcExact("livemove");
constexpr u32 kLiveMoveGroupDescType = CrcExact("lm_group");

// Registers "PlayerInput", "LiveMove" and "LM_Group".
void PlayerInputDesc_Register();

class PlayerInput {
 public:
  // Gesture machine states.
  enum : u8 {
    kDodgeIdle = 1,
    kDodgeNegative = 2,
    kDodgePositive = 4,
    kDodgePeaked = 8,
    kDodgeCooling = 16,
  };
  enum : u8 {
    kStompIdle = 1,
    kStompUp = 18,
    kStompPositiveX = 20,
    kStompNegativeX = 24,
  };

  // The aim curve is kept as given. Finds the "playerinput" and "livemove" descriptors;
  // without the first the built-in defaults are used.
  explicit PlayerInput(int curveCount = 0, float* curvePoints = nullptr);

  // The controller record the next Update reads.
  void SetInput(Input* input);
  // Reads the record: sets its stick dead zone for the next controller read, then every
  // flag and value of this frame, the gestures over the samples that arrived. Nothing
  // without a record.
  void Update(float dt);
  // Rumbles the record's controller (nothing without a record).
  void Rumble(float a, float b);
  // The thresholds in use.
  const PlayerInputDesc& Desc() const;

  // The stick dead-zone option (the game state's, which the game hands in when it starts;
  // the option's default until then).
  static f32 (*spAimDeadZone)();
  static constexpr f32 kDefaultAimDeadZone = 0.65f;

  Input* mpInput = nullptr;
  s32 mnAimCurve = 0;
  f32* mpAimCurve = nullptr;
  f32 mStickMagnitude = 0.0f;
  f32 mStickAngle = 0.0f;
  f32 mStickX = 0.0f;
  f32 mStickY = 0.0f;  // positive when pulled back
  s32 mJump = 0;
  u32 mMenuDirection = 0;
  s32 mMenuAccept = 0;
  s32 mMenuBack = 0;
  s32 mLeave = 0;
  s32 mUse = 0;
  s32 mUseHeld = 0;
  s32 mIdle = 0;
  s32 mMelee = 0;
  s32 mFire = 0;
  s32 mStickFlick = 0;
  s32 mStickDown = 0;
  s32 mStickUp = 0;
  s32 mMagic = 0;
  s32 mCrouch = 0;
  s8 mShake = 0;
  s8 mStruggleRemote = 0;
  s8 mStruggleNunchuk = 0;
  s32 mStompDirection = 0;  // this frame: 0 none, 1 up, 2 towards +x, 3 towards -x
  s32 mDodgeDirection = 0;  // this frame: 0 none, 1 positive first, 2 negative first
  f32 mClimb = 0.0f;
  f32 mThrottle = 0.0f;
  f32 mSteer = 0.0f;
  f32 mVertical = 0.0f;
  f32 mThrottle2 = 0.0f;
  f32 mHorizontal = 0.0f;
  const PlayerInputDesc* mpDesc = nullptr;
  u8 mDodgeState = kDodgeIdle;
  s8 mStompTurned = 0;
  u8 mStompState = kStompIdle;
  u8 mMisses = 0;
  u8 mDodgeResetCount = 0;
  s8 mDodgeLastSign = 1;
  const LiveMoveDesc* mpLiveMoveDesc = nullptr;

 private:
  void StepDodge(f32 d);
  void StepStomp(f32 dx, f32 dy);
  // An armed flick: `back` is the change back against the flick's direction.
  void StepArmedStomp(f32 back, int direction);
};

// The struggle checks of the finishing moves: the remote's and the Nunchuk's jolt.
int CheckStruggle1(PlayerInput* input);
int CheckStruggle2(PlayerInput* input);
