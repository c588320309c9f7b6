// The vehicle double of the person tests: a vehicle with a body of its own, exit points
// 1.5 m beside it, and the answers a test sets: wrecked, steering, reversing, how much
// farther out its door points lie, and whether it has moves for getting in and out.
#pragma once
#include "core/qornmath.h"
#include "player/vehicle.h"

namespace persontest {

class TestVehicle : public Vehicle {
 public:
  hkRigidBody* GetRigidBody() const override { return mpBody; }
  int IsWrecked() const override { return mWrecked; }
  float GetSteering() const override { return mSteering; }
  int IsReversing() const override { return mReversing; }
  void GetDoorPos(int door, V_t* out) const override {
    Vehicle::GetDoorPos(door, out);
    const float side = door == 0 || door == 2 ? -mDoorFarther : mDoorFarther;
    for (int i = 0; i < 3; ++i) (&out->x)[i] += side * mMtx.m[i];
  }
  const AnimSet* GetAnimSet() const override { return mNoMoves ? &mEmpty : Vehicle::GetAnimSet(); }

  hkRigidBody* mpBody = nullptr;
  int mWrecked = 0;
  float mSteering = 0.0f;
  int mReversing = 0;
  float mDoorFarther = 0.0f;
  int mNoMoves = 0;
  AnimSet mEmpty = {};
};

}  // namespace persontest
