// The car of the AI's driving tests and benchmarks: a Car that moves itself each step.
//
// Driven directly (the traffic driver's way) its velocity carries it: Step adds velocity × dt
// to its position and turns its matrix to the last orientation set. Once its simulation is
// taken (the car turns physical) the simulation drives it: the speed follows the throttle,
// hold brakes it to a stand, steering turns it (positive toward its right axis), and the
// car's matrix and velocity follow the simulation's. Giving the simulation back makes the
// car ready again after `readyDelay` seconds of steps.
//
// The answers a test sets: an accident, the half length, the wheels on the ground, the
// contact value and whether the simulation counts as active.
#pragma once
#include <algorithm>
#include <cmath>

#include "core/qornmath.h"
#include "player/vehicle.h"

namespace drivetest {

class DriveCarSim : public CarSim {
 public:
  static constexpr float kAccel = 6.0f;       // units/s² at full throttle
  static constexpr float kHoldDecel = 12.0f;  // units/s² while held
  static constexpr float kTurnRate = 1.5f;    // radians a second per unit of steering at 1 unit/s...
  static constexpr float kMaxTurnRate = 1.2f;  // ...up to this many radians a second

  DriveCarSim() {
    for (Wheel& w : maWheels) w.onGround = 1;
  }
  float GetContact() const override { return contact; }

  // Speed along the forward axis, negative when reversing.
  float ForwardSpeed() const { return forwardSpeed; }
  void SetForwardSpeed(float s) {
    forwardSpeed = s;
    mSpeed = std::fabs(s);
  }

  // One step: speed from throttle and hold, heading from steering, position from speed.
  void Step(float dt) {
    if (mHold) {
      const float drop = kHoldDecel * dt;
      forwardSpeed = std::fabs(forwardSpeed) <= drop ? 0.0f : forwardSpeed - std::copysign(drop, forwardSpeed);
    } else {
      forwardSpeed += std::clamp(mThrottle, -1.0f, 1.0f) * kAccel * dt;
    }
    mSpeed = std::fabs(forwardSpeed);
    float rate = std::clamp(mSteering, -1.0f, 1.0f) * kTurnRate * forwardSpeed;
    rate = std::clamp(rate, -kMaxTurnRate, kMaxTurnRate);
    Turn(rate * dt);
    for (int i = 0; i < 3; ++i) mMtx.m[12 + i] += mMtx.m[8 + i] * forwardSpeed * dt;
  }

  // Turns the heading by a radians about the world's up axis, toward the right axis for a > 0.
  void Turn(float a) {
    if (a == 0.0f) return;
    const float c = std::cos(a), s = std::sin(a);
    for (int row : {0, 8}) {
      float* r = &mMtx.m[row];
      const float x = r[0], z = r[2];
      // The forward axis (0, 0, 1) turns toward the right axis (1, 0, 0).
      r[0] = c * x + s * z;
      r[2] = -s * x + c * z;
    }
  }

  float contact = 0.0f;
  float forwardSpeed = 0.0f;
};

class DriveCar : public Car {
 public:
  // At a place, facing along the heading (radians about up from +z toward +x).
  explicit DriveCar(V_t at = {0, 0, 0}, float heading = 0.0f) { Put(at, heading); }

  void Put(V_t at, float heading) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    const float c = std::cos(heading), s = std::sin(heading);
    // Right = (c, 0, -s), up = (0, 1, 0), forward = (s, 0, c).
    m.m[0] = c, m.m[2] = -s;
    m.m[8] = s, m.m[10] = c;
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    mMtx = m;
    Q_Mtx(&mOri, &m);
    mPos = at;
    mVel = {0, 0, 0};
  }

  // One step of dt seconds.
  void Step(float dt) {
    if (sim_taken) {
      sim.Step(dt);
      mMtx = sim.mMtx;
      Q_Mtx(&mOri, &mMtx);
      const float v = sim.ForwardSpeed();
      mVel = {mMtx.m[8] * v, mMtx.m[9] * v, mMtx.m[10] * v};
    } else {
      const V_t at = {mMtx.m[12] + mVel.x * dt, mMtx.m[13] + mVel.y * dt, mMtx.m[14] + mVel.z * dt};
      Mtx_QV(&mMtx, &mOri, &at);
      if (ready_in > 0.0f) ready_in -= dt;
    }
    mPos = GetPosition();
  }

  V_t Forward() const { return {mMtx.m[8], mMtx.m[9], mMtx.m[10]}; }
  float Speed() const { return Corvanth::Math::Length(mVel); }

  int HasAccident() const override { return accident; }
  float GetHalfLength() const override { return half_length; }
  float GetFrontExtent() const override { return half_length; }
  float GetRearExtent() const override { return -half_length; }
  float GetWidth() const override { return width; }

  // The simulation starts where the car stands, at the car's speed along its forward axis.
  CarSim* AcquireSim() override {
    if (sim_taken) return nullptr;
    sim_taken = 1;
    mpSim = &sim;
    ++acquires;
    sim.mMtx = mMtx;
    sim.SetForwardSpeed(Corvanth::Math::Dot(mVel, Forward()));
    return &sim;
  }
  void ReleaseSim() override {
    if (!sim_taken) return;
    sim_taken = 0;
    mpSim = nullptr;
    ++releases;
    ready_in = ready_delay;
  }
  int IsReady() const override { return !sim_taken && ready_in <= 0.0f; }
  int IsSimActive() const override { return sim_active; }

  DriveCarSim sim;
  int accident = 0;
  float half_length = 2.0f;
  float width = 1.8f;
  int sim_active = 1;
  float ready_delay = 0.0f;
  int sim_taken = 0;
  float ready_in = 0.0f;
  int acquires = 0, releases = 0;
};

}  // namespace drivetest
