// The vehicle actions of the agents' plans: walking to a free door of a vehicle and getting
// in (MovEnterVehicle), getting out, alone or with everybody aboard (MovExitVehicle),
// braking the agent's car to a stand (MovStopVehicle) and sounding its horn (CarHonkHorn).
//
// The walk round a car: seats 0 and 2 have their doors on one side of the car, 1 and 3 on
// the other; the side axis is taken pointing to seat 0's door (the positive side). A person
// on the positive side tries seat 0, the near back door 2, then the far doors 3 and 1; on
// the negative side seat 0 across the car, then the near doors 3 and 1, then 2. A door
// across the car is reached round its front (or back), by a corner on the person's own
// side, then the far corner.
#pragma once
#include "ai/actionbase.h"

class AiNpc;
class Vehicle;

class MovEnterVehicle : public ActionBase {
 public:
  enum : u8 { kStateNextWaypoint = 0, kStateMoveTo = 1, kStateEnter = 2, kStateEnterWaitDone = 3 };
  static constexpr int kMaxWaypoints = 3;
  static constexpr f32 kSpeed = 0.5f;
  static constexpr f32 kSideRowBeyond = 1.0f;   // farther along the side axis: the positive side
  static constexpr f32 kFrontBeyond = 1.0f;     // farther along the forward axis: round the front
  static constexpr f32 kCornerMargin = 2.0f;    // corners this far beyond the car's extents
  static constexpr f32 kArrivedSq = 1.0f;       // a waypoint is reached below this squared distance
  static constexpr f32 kDrivingOffSq = 1.0f;    // the car moving faster ends the walk
  // The seats a person tries, by the side it stands on (row 0 positive, 1 negative).
  static const u8 saaSeatOrder[2][4];

  // Locks the entry for the action's life; ignores avoidance while it lives.
  MovEnterVehicle(AiNpcVariables* vars, AiWorldDbEntry* entry, int check, int driverAllowed, int fetch);
  // Unlocks the entry and the vehicle held; avoidance counts again.
  ~MovEnterVehicle() override;

  // Plans the walk: the vehicle, the seat and up to three waypoints.
  void SwitchTo(const AiPlanSharedData* shared) override;
  // One state step while the result is open; the result.
  int Update() override;
  void Render() override {}

  void StateNextWaypoint();
  void StateMoveTo();
  void StateEnter();
  void StateEnterWaitDone();
  typedef void (MovEnterVehicle::*StateFn)();
  static const StateFn saFuncTable[4];

  AiWorldDbEntry* mpEntry;
  Vehicle* mpVehicle = nullptr;
  V_t maWaypoints[kMaxWaypoints] = {};
  u8 mnWaypoints = 0;
  u8 mSeat = 0;
  u8 mState = kStateNextWaypoint;
  u8 mResult = kActionRunning;
  s8 mCheck;
  s8 mDriverAllowed;
  s8 mFetch;
  ActionUtilsMoveToVars mMoveVars;

 private:
  void AddWaypoint(const V_t& p);
};

class MovExitVehicle : public ActionBase {
 public:
  // all: every seated agent leaves, not only this one.
  MovExitVehicle(AiNpc* agent, int all);
  void SwitchTo(const AiPlanSharedData* shared) override;
  // Done once the agent's person is out of the vehicle state.
  int Update() override;

  AiNpc* mpAgent;
  s32 mAll;
};

class MovStopVehicle : public ActionBase {
 public:
  static constexpr f32 kStillSpeed = 1.0f;
  using ActionBase::ActionBase;
  // Full brake and hold.
  void SwitchTo(const AiPlanSharedData* shared) override;
  // Done (throttle off) once the car is slower than kStillSpeed; at once without a car.
  int Update() override;
};

class CarHonkHorn : public ActionBase {
 public:
  explicit CarHonkHorn(AiNpc* agent);
  // The horn of the agent's vehicle, if any; done in any case.
  int Update() override;

  AiNpc* mpAgent;
};
