// The fixed camera: it looks from offsets in the player's frame at a point ahead of the
// player, easing towards both over its lag time. Scripts select it and see it as the class
// "fixedcamera".
#pragma once
#include "player/basecamera.h"

class CameraFixed : public BaseCamera {
 public:
  static constexpr int kTypeCrc = 0x4907C265;

  // Looks at once from its place at its point (look-at mode).
  explicit CameraFixed(const Mtx_t* player);
  ~CameraFixed() override = default;
  int IsNomvexType(int typeCrc) override { return typeCrc == kTypeCrc || BaseCamera::IsNomvexType(typeCrc); }
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  // Nothing while held. Takes the seven values from the record again (what the script
  // setters changed lasts until then), then moves the eye and the point looked at by
  // dt / lag time of their way to their targets (at once without lag) and recomputes the
  // matrices. While a shake is asked for, the eye drawn from is then jittered like the rail
  // camera's (each axis 0.02 x (-50 .. 50) x the strength) for the shake's time; the matrices
  // that steer the hero and the eye the next frame eases from stay steady, and the jitter
  // draws from the camera's own random sequence, so a shake changes only the picture. A
  // player put elsewhere faster than anything runs, or turned round (by more than two thirds
  // of a half turn) since the last update other than by its own stick (mOwnTurn), and a
  // camera just made the player's again (mTakenUp), have the eye and the point looked at cut
  // to their targets at once, and the cut counted. The input is not read.
  void Update(PlayerInput* input, float dt) override;
  void Blend(const BaseCamera*) override {}
  void Reset() override {}
  void DoAction(PlayerModes) override {}
  void SetSpeed(float) override {}

  // Where the eye and the point looked at are wanted now.
  void Targets(V_t* eye, V_t* look) const;

  f32 mCamLeftOffset = 0.0f;
  f32 mCamUpOffset = 5.0f;
  f32 mCamFwdOffset = -10.0f;
  f32 mLookAtLeftOffset = 0.0f;
  f32 mLookAtUpOffset = 3.0f;
  f32 mLookAtFwdOffset = 15.0f;
  f32 mLagTime = 0.25f;
  const FixedCamDesc* mpFixedDesc = nullptr;
  V_t mSteadyEye = {0.0f, 0.0f, 0.0f};  // the eye before the jitter of a shaken frame
  s32 mShaken = 0;                      // the last update jittered the eye
  u32 mShakeSeed = 1;
  V_t mLastPlayer = {0.0f, 0.0f, 0.0f};   // where the player was at the last update
  V_t mLastForward = {0.0f, 0.0f, 1.0f};  // and the way it faced
  // Made the player's camera again (it was left where it last showed the view): the next
  // update places it at its targets, a cut like any switch of cameras.
  s32 mTakenUp = 0;
  // Faster than this (units a second) the player was put somewhere: no vehicle goes so fast.
  static constexpr f32 kPutSpeed = 40.0f;

 private:
  void CopyDesc();
};
