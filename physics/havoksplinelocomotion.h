// The character proxy held to a spline. Until the spline constraint is built a person of
// this mode moves as with the plain character-proxy locomotion; the spline it is bound
// to and whether it follows it are kept.
#pragma once
#include "physics/havoklocomotion.h"

class LocoMotion;
class PersonSim;
class SplinePathComponent;

class HavokSplineLocoMotion : public HavokLocoMotion {
 public:
  explicit HavokSplineLocoMotion(PersonSim* person) : HavokLocoMotion(person) {}
  // Makes the spline the current one.
  void SetLedgeSpline(SplinePathComponent* spline) { mpSpline = spline; }
  SplinePathComponent* GetSpline() const { return mpSpline; }

  int mFollowSpline = 1;  // 0: the spline constraint is skipped
 private:
  SplinePathComponent* mpSpline = nullptr;
};

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int splineId);
