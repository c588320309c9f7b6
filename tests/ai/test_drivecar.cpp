// The driving tests' car: moved by its velocity while driven directly, by its simulation
// once that is taken, and steered to a point by the driving step the AI uses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai/actionbase.h"
#include "ai/aiclassdesc.h"
#include "tests/ai/drivecar.h"

namespace {

using drivetest::DriveCar;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;

void ExpectNear(const V_t& a, const V_t& b, float tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Orientation and velocity set directly: a second of steps carries the car by the velocity and
// turns its matrix (rows right, up, forward) to the orientation.
TEST(DriveCar, DrivenDirectlyItsVelocityMovesItAndItsMatrixTakesTheOrientation) {
  DriveCar car({5, 0, 5});
  ExpectNear(car.GetPosition(), {5, 0, 5}, 0, "placed");
  // Facing +x: forward (1, 0, 0), right (0, 0, -1).
  DriveCar turned({0, 0, 0}, kPi / 2);
  Q_t q = turned.mOri;
  car.SetOri(&q);
  V_t v = {3, 0, 0};
  car.SetVelocity(&v);
  for (int i = 0; i < 60; ++i) car.Step(kDt);
  ExpectNear(car.GetPosition(), {8, 0, 5}, 1e-3f, "a second at 3 along x");
  ExpectNear(car.Forward(), {1, 0, 0}, 1e-5f, "forward");
  ExpectNear({car.mMtx.m[0], car.mMtx.m[1], car.mMtx.m[2]}, {0, 0, -1}, 1e-5f, "right");
  ExpectNear({car.mMtx.m[4], car.mMtx.m[5], car.mMtx.m[6]}, {0, 1, 0}, 1e-5f, "up");
  EXPECT_NEAR(car.Speed(), 3.0f, 1e-6f);
  EXPECT_EQ(car.IsReady(), 1);

  // A stopped car stays.
  v = {0, 0, 0};
  car.SetVelocity(&v);
  car.Step(kDt);
  ExpectNear(car.GetPosition(), {8, 0, 5}, 1e-3f, "stopped");
}

// Taken: the simulation starts at the car's place and speed; throttle speeds it up, positive
// steering turns it toward its right axis, hold brakes it to a stand, and the car follows.
// Given back, the car is ready once its delay has run out and moves by its velocity again.
TEST(DriveCar, ItsSimulationDrivesItByThrottleSteeringAndHoldUntilGivenBack) {
  DriveCar car({0, 0, 0});
  V_t v = {0, 0, 4};
  car.SetVelocity(&v);
  CarSim* sim = car.AcquireSim();
  ASSERT_EQ(sim, &car.sim);
  EXPECT_EQ(car.AcquireSim(), nullptr) << "taken once";
  EXPECT_EQ(car.IsReady(), 0);
  EXPECT_TRUE(car.IsSimulated());
  EXPECT_FLOAT_EQ(sim->GetSpeed(), 4.0f);
  EXPECT_EQ(sim->GetWheelsOnGround(), 4);

  sim->SetThrottle(1.0f);
  for (int i = 0; i < 30; ++i) car.Step(kDt);
  EXPECT_NEAR(sim->GetSpeed(), 4.0f + 0.5f * drivetest::DriveCarSim::kAccel, 1e-3f);
  EXPECT_NEAR(car.GetPosition().z, 4.0f * 0.5f + 0.5f * drivetest::DriveCarSim::kAccel * 0.25f, 0.1f);
  EXPECT_NEAR(car.Speed(), sim->GetSpeed(), 1e-4f) << "the car's velocity follows";

  sim->SetThrottle(0.0f);
  sim->SetSteering(1.0f);
  sim->SetHold(0);
  for (int i = 0; i < 30; ++i) car.Step(kDt);
  EXPECT_GT(car.Forward().x, 0.3f) << "turned toward the right axis (+x)";
  EXPECT_GT(car.GetPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(sim->GetSteeringState(), 1.0f);

  sim->SetHold(1);
  for (int i = 0; i < 120 && sim->GetSpeed() > 0.0f; ++i) car.Step(kDt);
  EXPECT_EQ(sim->GetSpeed(), 0.0f) << "held to a stand";
  const V_t stood = car.GetPosition();
  car.Step(kDt);
  ExpectNear(car.GetPosition(), stood, 0, "stands");

  car.sim.contact = 1.0f;
  EXPECT_EQ(sim->GetContact(), 1.0f);

  car.ready_delay = 0.1f;
  car.ReleaseSim();
  EXPECT_FALSE(car.IsSimulated());
  EXPECT_EQ(car.IsReady(), 0) << "not ready before its delay";
  for (int i = 0; i < 7; ++i) car.Step(kDt);
  EXPECT_EQ(car.IsReady(), 1);
  EXPECT_EQ(car.acquires, 1);
  EXPECT_EQ(car.releases, 1);
  v = {1, 0, 0};
  car.SetVelocity(&v);
  car.Step(1.0f);
  ExpectNear(car.GetPosition(), {stood.x + 1, stood.y, stood.z}, 1e-4f, "direct again");
}

// The AI's driving step steers the simulated car onto a point to its right and behind its
// start heading; the car gets there.
TEST(DriveCar, TheDrivingStepBringsItToAPoint) {
  for (const V_t goal : {V_t{20, 0, 30}, V_t{-25, 0, 10}, V_t{15, 0, -15}}) {
    DriveCar car({0, 0, 0});
    AiNpcVariables vars;
    vars.Init();
    vars.mpVehicle = &car;
    vars.mpCarSim = car.AcquireSim();
    const float r = std::hypot(goal.x, goal.z);
    DrivePoint point = {goal, {goal.x / r, 0, goal.z / r}, 0};
    float d = 1e9f;
    int frames = 0;
    for (; frames < 60 * 30; ++frames) {
      d = ActionUtilsDriveTo(&vars, &point, 8.0f, 0);
      if (d < 1.5f) break;
      car.Step(kDt);
    }
    const V_t at = car.GetPosition();
    EXPECT_LT(std::hypot(at.x - goal.x, at.z - goal.z), 2.0f) << goal.x << ", " << goal.z << " after " << frames;
  }
}

}  // namespace
