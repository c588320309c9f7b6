// The character proxy held to a spline: the proxy (or rigid body) of HavokLocoMotion,
// whose velocity is bent every frame so that the person travels along a network of
// spline paths, stays within a band around the current one ("SplineWidth", pulled in
// at "VundCorrectionSpd") and never sinks more than 0.15 below it. A person lying down
// ("HorizontalProxy") stands in a capsule along its facing.
//
// The current spline's container is locked while it is current. Without a spline the
// person moves as with the plain proxy.
#pragma once
#include "physics/havoklocomotion.h"

class LocoMotion;
class PersonSim;
class SplinePathComponent;

class HavokSplineLocoMotion : public HavokLocoMotion {
 public:
  // Along the spline: the speed along the tangent above which the person counts as
  // travelling along it.
  static constexpr float kAlongSpeed = 0.4f;
  // A person this far below its spline is put back onto it.
  static constexpr float kFloorTolerance = 0.15f;
  // Beam looks at this many splines at most.
  static constexpr int kMaxBeamSplines = 64;

  // splineId: the name of the container holding the starting spline, or 0.
  HavokSplineLocoMotion(PersonSim* person, int splineId);
  ~HavokSplineLocoMotion() override;

  void Destroy() override;
  void InitPhysical(int physical) override;
  int SetCrouch(int crouch) override;
  V_t* GetDirection() override { return &mTangent; }
  void SetProxyVelocity(V_t* v) override;
  void SetVelChange(V_t* v) override;
  void IncrVelChange(const V_t* v) override;
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  int IsInAir(float minTime, float minHeight) override;
  void Beam(V_t* position) override;
  void RenderDebug(float a, float b, float c, float d) override;

  // Makes the spline current: the old one's container is released, the new one's
  // locked. The same spline, or null for none, changes nothing else.
  void SetLedgeSpline(SplinePathComponent* spline);
  SplinePathComponent* GetSpline() const { return mpSpline; }

  V_t mTangent = {0, 0, 1};
  int mFollowSpline = 1;  // 0: the spline constraint is skipped
  unsigned short mCursor = 0;
  int mStandUpPending = 0;  // standing up from a crouch was refused: tried again each frame
  float mSplineParam = 0.0f;

 protected:
  // "HorizontalProxy": a capsule lying along x, centred on the origin.
  hkShape* MakeStandingShape() const override;

 private:
  // Turns a lying capsule with the facing.
  void TurnLyingShape();
  // Bends v (y included) toward the spline and keeps the person out of the ground
  // below it.
  void HoldToSpline(V_t* v);

  SplinePathComponent* mpSpline = nullptr;
  float mShapeYaw = 0.0f;  // the yaw the lying capsule was last turned to
};

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int splineId);
