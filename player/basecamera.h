// The player cameras' common part: the renderer camera record it owns, the player's matrix
// handed over each frame, the camera matrices the player's movement mapping reads, a shake
// request and a hold flag. The camera descriptor records are here too (playermgr.h
// declares their registration functions).
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

class PlayerInput;
struct Cam;

// What the player is doing, as the player object keeps it and hands it to its camera.
enum PlayerModes {
  kPlayerModeNormal = 0,
  kPlayerModeMenu = 1,
  kPlayerModeVehicle = 2,
  kPlayerModeNoControl = 4,  // dead, or held by a cut-scene
  kPlayerModePushBox = 5,
  kPlayerModeLedge = 7,
  kPlayerModeSwing = 8,
  kPlayerModeAnimationControl = 9,
  kPlayerModeStruggle = 10,
  kPlayerModeHammerThrow = 11,
  kPlayerModeRide = 12,
};

// The "basecamera" record.
struct BaseCamDesc {
  be_f32 fov;   // "fov", degrees
  be_f32 near;  // "near"
};
static_assert(sizeof(BaseCamDesc) == 8);

// The "fixedcamera" record: where the eye and the point looked at stand in the player's
// frame (left, up, forward), and how long the camera lags behind them.
struct FixedCamDesc {
  be_f32 camLeftOffset;     // "camleftoffset"
  be_f32 camUpOffset;       // "camupoffset"
  be_f32 camFwdOffset;      // "camfwdoffset"
  be_f32 lookAtLeftOffset;  // "lookatleftoffset"
  be_f32 lookAtUpOffset;    // "lookatupoffset"
  be_f32 lookAtFwdOffset;   // "lookatfwdoffset"
  be_f32 lagTime;           // "LagTime"
};
static_assert(sizeof(FixedCamDesc) == 28);

// The "camera3rdperson" record (registered so that data files holding it parse).
struct Camera3rdPersonDesc {
  be_f32 eyeOffset[3];     // "eyeoffset"
  be_f32 initPosition[3];  // "initposition"
  be_s32 isFollowJump;     // "isfollowjump"
  be_f32 maxDolly;         // "maxdolly"
  be_f32 minDolly;         // "mindolly"
  be_f32 minViewDolly;     // "minviewdolly"
  be_f32 pitchMaxAngle;    // "pitchmaxangel"
  be_f32 pitchMinAngle;    // "pitchminangel"
  be_f32 sensitive;        // "sensitive"
  be_s32 isAutoRecover;    // "isautorecover"
  be_f32 pitchOffset;      // "pitchoffset"
  be_f32 moveVel;          // "movevel"
  be_f32 moveAcc;          // "moveacc"
  be_f32 colDistanceX;     // "coldistancex"
  be_f32 colDistanceY;     // "coldistancey"
};
static_assert(sizeof(Camera3rdPersonDesc) == 76);

// The "camerafps" record (registered so that data files holding it parse).
struct CamFPSDesc {
  be_f32 minPitch;             // "minpitch"
  be_f32 maxPitch;             // "maxpitch"
  be_f32 turnSpeed;            // "turnspeed"
  be_f32 posOnPlayer[3];       // "posonplayer"
  be_f32 transitionMoveSpeed;  // "transitionmovespeed"
  be_f32 transitionRotSpeed;   // "transitionrotspeed"
};
static_assert(sizeof(CamFPSDesc) == 32);

constexpr u32 kBaseCamDescType = CrcLower("basecamera");
constexpr u32 kFixedCamDescType = CrcLower("fixedcamera");
constexpr u32 kCamera3rdPersonDescType = CrcLower("camera3rdperson");
constexpr u32 kCamFPSDescType = CrcLower("camerafps");

class BaseCamera : public NomvexObject {
 public:
  // The renderer camera at the player matrix's position, with the near distance and the
  // field of view of the "basecamera" record (its defaults without one). The matrix rows
  // are right, up, forward, position.
  explicit BaseCamera(const Mtx_t* player);
  ~BaseCamera() override;
  BaseCamera(const BaseCamera&) = delete;
  BaseCamera& operator=(const BaseCamera&) = delete;

  virtual void Update(PlayerInput* input, float dt) = 0;
  virtual void Blend(const BaseCamera* from) = 0;
  virtual void Reset() = 0;
  virtual void DoAction(PlayerModes action) { mAction = (s32)action; }
  virtual void SetSpeed(float) {}

  void SetPlayerMtx(const Mtx_t* m) { mPlayerMtx = *m; }
  void SetShake(float strength, float time) {
    mShakeStrength = strength;
    mShakeTime = time;
  }
  const Mtx_t* GetCamToWorldMtx() const { return &mCamToWorldMtx; }
  const Mtx_t* GetWorldToCamMtx() const { return &mWorldToCamMtx; }
  // Null only when the heap had no room for it.
  Cam* GetCamera() { return mpCamera; }
  const Cam* GetCamera() const { return mpCamera; }

  Cam* mpCamera = nullptr;
  Mtx_t mPlayerMtx;
  Mtx_t mWorldToCamMtx;
  Mtx_t mCamToWorldMtx;
  f32 mShakeStrength = 0.0f;
  f32 mShakeTime = 0.0f;
  s32 mHold = 0;  // while set the camera's update does nothing
  s32 mAction = 0;
  // Set by the player's manager before each update: the player turned since the last update
  // only as its own stick turned it (steered it, turned it round crouching), not in a moment
  // by what it does or what is done to it.
  s32 mOwnTurn = 0;
  // The times the camera cut to a new view (placed at once where it would have moved to),
  // counted as it makes them.
  u32 mCuts = 0;
  const BaseCamDesc* mpDesc = nullptr;

 protected:
  // Both camera matrices from the renderer camera.
  void CalcMatrices();
};
