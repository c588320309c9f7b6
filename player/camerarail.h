// The default player camera: its eye and the point it looks at each chase a target. Scripts
// put the eye target (and, when they wish, the look target) on camera rails; otherwise the
// camera looks at the player, raised by an offset and led ahead as the player runs. It adds
// an arc when the hero jumps, shake, timed blends and lag. Scripts see it as "railcamera".
#pragma once
#include "player/basecamera.h"

class RailCameraComponent;

// The "railcamera" record.
struct RailCamDesc {
  be_f32 forwardOffset;        // "forwardoffset"
  be_f32 lagFactor;            // "lagfactor"
  be_f32 moveTransitionSpeed;  // "movetransitionspeed"
  be_f32 stopTransitionSpeed;  // "stoptransitionspeed"
};
static_assert(sizeof(RailCamDesc) == 16);

constexpr u32 kRailCamDescType = CrcLower("railcamera");

// The world's time scale and the frame time before scaling, which the game flow owns; while
// the scale is 0 the rail camera moves by the unscaled time. Null: the scale is 1.
extern const float* CameraRail_pTimeScale;
extern const float* CameraRail_pUnscaledDelta;

class CameraRail : public BaseCamera {
 public:
  static constexpr int kTypeCrc = (int)0x9A825260;
  static constexpr f32 kEyeHeight = 2.8f;
  static constexpr f32 kBlendSeconds = 5.0f;
  static constexpr f32 kArcGravity = 19.6f;
  static constexpr int kResetFrames = 5;

  // Eye 2.8 above the player, looking at the player (look-at mode).
  explicit CameraRail(const Mtx_t* player);
  ~CameraRail() override = default;
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || BaseCamera::IsNomvexType(typeCrc); }
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  void SetUpJump(float jumpSpeed, float doubleJumpSpeed, float gravity);
  void SetSpeed(float speed) override { mPlayerSpeed = speed; }
  // The next five updates place the camera at its targets at once.
  void Reset() override { mSuppress = kResetFrames; }
  // Takes over the other camera's view and blends from it to its own targets over 5 s.
  void Blend(const BaseCamera* from) override;
  // Made the player's camera again after another showed the view (`shown`): when it was left
  // looking elsewhere (its look target more than kLeftBehind from the player at `player`), the
  // frame keeps the view shown and its next update places it at its targets at once (the eye
  // at the target the script gives it, the look point on the player), as a switch of cameras
  // is immediate; left looking at the player, it chases its targets as ever.
  void TakeOver(const V_t& player, const Cam* shown);
  static constexpr f32 kLeftBehind = 1.0f;
  // A jump (code 1) starts the camera's arc, or boosts a running one once between 30 % and
  // 70 % of its expected length.
  void DoAction(PlayerModes code) override;
  // Nothing while held; the input is not read. Placed at its targets at once while a reset,
  // a take-over or a script suppresses the chase, the first such update counted as a cut.
  void Update(PlayerInput* input, float dt) override;

  // Script methods.
  static void DSetFwdOffset(int nargs, int result);
  static void DSetClosest(int nargs, int result);
  static void DSetClosestOffset(int nargs, int result);
  static void DSetCrossBlend(int nargs, int result);
  static void DSetToTime(int nargs, int result);
  static void DLookAtSetClosest(int nargs, int result);
  static void DLookAtSetClosestOffset(int nargs, int result);
  static void DLookAtSetCrossBlend(int nargs, int result);
  static void DLookAtSetToTime(int nargs, int result);
  static void DLookAtReset(int nargs, int result);
  static void DLookAtOffset(int nargs, int result);
  static void DSetBlend(int nargs, int result);
  static void DReset(int nargs, int result);
  static void DSuppressBlending(int nargs, int result);
  static void DGetClosestTime(int nargs, int result);

  V_t mEye = {0, 0, 0};
  V_t mLook = {0, 0, 0};
  V_t mEyeTarget = {0, 0, 0};
  V_t mLookTarget = {0, 0, 0};
  s32 mLookOverride = 0;
  f32 mBlendTime = 0.0f;
  f32 mLookHeight = 0.0f;
  f32 mJumpSpeed = 0.0f;
  f32 mDoubleJumpSpeed = 0.0f;
  f32 mGravity = 0.0f;
  f32 mJumpOffset = -1.0f;  // negative: no arc runs
  f32 mJumpVelocity = 0.0f;
  f32 mJumpTime = 0.0f;
  f32 mJumpDuration = 0.0f;
  f32 mForwardOffset = 0.0f;
  f32 mLeadSpeed = 0.0f;
  f32 mPlayerSpeed = 0.0f;
  f32 mTopSpeed = 10.0f;
  s32 mDoubleJumped = 0;
  s32 mSuppress = 0;
  s32 mPlaced = 0;  // the last update placed the camera at its targets while suppressed
  const RailCamDesc* mpRailDesc = nullptr;
};

// The rail of a script's name argument (an object's key), or null when the object or its
// rail is missing.
RailCameraComponent* CameraRail_FindRail(u32 name);
