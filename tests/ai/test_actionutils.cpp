// The steps the walking, facing, road and driving actions share.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ai/actionbase.h"
#include "ai/aiclassdesc.h"
#include "ai/maparea.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkshape.h"
#include "platform/physkit/hkworld.h"
#include "player/vehicle.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// One steering step: the move handed to the person (read back in a state that takes the
// move as given), the last direction, the direction to the target kept in the variables,
// and the facing request cleared unless the person is stunned.
TEST(ActionUtils, MoveToSteersAtTheTargetOrAlongTheAvoidanceDirection) {
  PersonSimDesc desc{};
  const struct {
    const char* what;
    u32 flags;
    int state;
    V_t target;
    V_t avoid;
    V_t normal;
    float scale;
    V_t move;
    bool requestKept;
  } kCases[] = {
      {"straight at it", 0, 10, {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, 1.0f, {1.2f, 0, 1.6f}, false},
      {"scaled", 0, 10, {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, 0.5f, {0.6f, 0, 0.8f}, false},
      {"in height too", 0, 10, {0, 3, 4}, {1, 0, 0}, {0, 1, 0}, 1.0f, {0, 1.2f, 1.6f}, false},
      {"already there", 0, 10, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0f, {0, 0, 0}, false},
      {"holding still", kAiVarHoldStill, 10, {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, 1.0f, {0, 0, 0}, false},
      {"avoiding", kAiVarAvoiding, 10, {3, 0, 4}, {1, 0.5f, 0}, {0, 1, 0}, 1.0f, {2, 0, 0}, false},
      {"avoiding on a slope", kAiVarAvoiding, 10, {3, 0, 4}, {0, 0, 1}, {0, 0.8f, 0.6f}, 1.0f, {0, -1.2f, 1.6f}, false},
      {"avoiding straight up", kAiVarAvoiding, 10, {3, 0, 4}, {0, 2, 0}, {0, 1, 0}, 1.0f, {0, 0, 0}, false},
      {"avoidance ignored", kAiVarAvoiding | kAiVarIgnoreAvoidance, 10, {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, 1.0f,
       {1.2f, 0, 1.6f}, false},
      {"stunned", 0, PersonSim::kStateStunned, {3, 0, 4}, {1, 0, 0}, {0, 1, 0}, 1.0f, {1.2f, 0, 1.6f}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PersonSim p;
    p.mpDesc = &desc;
    p.mState = c.state;
    p.mGroundNormal = c.normal;
    p.mMoveVel = {9, 9, 9};
    p.SetFlag(PSF_TURNTOREQUESTED);
    AiNpcVariables vars;
    vars.Init();
    vars.mpPerson = &p;
    vars.mFlags = c.flags;
    vars.mAvoidDir = c.avoid;
    ActionUtilsMoveToVars mv;
    ActionUtilsInitMoveToVars(&mv, 2.0f);
    EXPECT_EQ(mv.mDistSq, 1000000000.0f);
    EXPECT_EQ(mv.mBlend, 1.0f);
    mv.mLastDir = {5, 5, 5};
    mv.mTarget = c.target;
    mv.mSpeedScale = c.scale;
    ActionUtilsMoveTo(&vars, &mv);
    EXPECT_NEAR(mv.mLastDir.x, c.move.x, 1e-5f);
    EXPECT_NEAR(mv.mLastDir.y, c.move.y, 1e-5f);
    EXPECT_NEAR(mv.mLastDir.z, c.move.z, 1e-5f);
    if (c.state == 10) {
      EXPECT_NEAR(p.mMoveVel.x, c.move.x, 1e-5f);
      EXPECT_NEAR(p.mMoveVel.y, c.move.y, 1e-5f);
      EXPECT_NEAR(p.mMoveVel.z, c.move.z, 1e-5f);
    }
    EXPECT_EQ(vars.mMoveTargetDir.x, c.target.x);
    EXPECT_EQ(vars.mMoveTargetDir.z, c.target.z);
    EXPECT_NEAR(mv.mDistSq, c.target.x * c.target.x + c.target.y * c.target.y + c.target.z * c.target.z, 1e-5f);
    EXPECT_EQ(p.Is(PSF_TURNTOREQUESTED), c.requestKept);
  }
  // No person, no variables: nothing happens.
  ActionUtilsMoveToVars mv;
  ActionUtilsInitMoveToVars(&mv, 1.0f);
  AiNpcVariables vars;
  vars.Init();
  ActionUtilsMoveTo(&vars, &mv);
  ActionUtilsMoveTo(nullptr, &mv);
  EXPECT_EQ(mv.mDistSq, 1000000000.0f);
}

// The yaw between two points (height ignored, z first), and the short way round to a yaw.
TEST(ActionUtils, LookAtAndInterpAngle) {
  const struct {
    V_t from, to;
    float yaw;
  } kLooks[] = {
      {{0, 0, 0}, {1, 0, 0}, 0.0f},          {{0, 0, 0}, {0, 0, 1}, kPi / 2},  {{0, 0, 0}, {-1, 5, 0}, kPi},
      {{0, 0, 0}, {0, 0, -2}, -kPi / 2},     {{1, 0, 1}, {3, 0, 3}, kPi / 4},  {{1, 2, 3}, {1, -7, 3}, 0.0f},
      {{-2, 0, 0}, {-2.5f, 0, -0.5f}, -3 * kPi / 4},
  };
  for (const auto& c : kLooks) EXPECT_NEAR(ActionUtilsLookAt(&c.from, &c.to), c.yaw, 1e-5f) << c.to.x << "," << c.to.z;

  const struct {
    float current, target, step, expected;
  } kTurns[] = {
      {3.0f, -3.0f, 0.5f, kPi},                  // through pi, not through 0
      {-3.0f, 3.0f, 0.5f, -kPi},                 // the same the other way
      {3.0f, -3.0f, 1.0f, 3.0f + (2 * kPi - 6.0f)},  // all the way, not brought back
      {0.3f, 1.1f, 0.25f, 0.5f},
      {0.3f, 1.1f, 2.0f, 1.1f},                  // a step above 1 lands on the target
      {0.3f, 1.1f, 0.0f, 0.3f},
      {0.0f, 7.0f, 1.0f, 7.0f - 2 * kPi},        // the target brought into [-pi, pi]
      {0.0f, -7.0f, 1.0f, 2 * kPi - 7.0f},
      {4.0f, 0.0f, 1.0f, 0.0f},                  // so is the current angle
  };
  for (const auto& c : kTurns)
    EXPECT_NEAR(ActionUtilsInterpAngle(c.current, c.target, c.step), c.expected, 2e-6f)
        << c.current << " -> " << c.target << " by " << c.step;
}

// Without a road map loaded every position gives 2 and no id changes.
TEST(ActionUtils, FindRoadIdOffTheRoadMapKeepsTheIds) {
  const V_t at = {1, 0, 1};
  const struct {
    unsigned intersection, section;
  } kCases[] = {{kAiMapNone, kAiMapNone}, {0x80010002u, kAiMapNone}, {kAiMapNone, 0x00010003u}};
  for (const auto& c : kCases) {
    unsigned intersection = c.intersection, section = c.section;
    unsigned char lane = 1;
    EXPECT_EQ(ActionUtilsFindRoadId(&at, &intersection, &section, &lane), 2);
    EXPECT_EQ(intersection, c.intersection);
    EXPECT_EQ(section, c.section);
    EXPECT_EQ(lane, 1);
  }
}

// One driving step over the curves: steering min(A(heading), B(speed)) toward the point's
// side (none on fewer than 3 wheels), the target speed min(maxSpeed, C(heading)) reached
// by full throttle or braked toward, and the distance (0 when the point is behind).
TEST(ActionUtils, DriveToSteersAndThrottlesByTheCurves) {
  // The car at the origin facing +z, its side axis +x; a box body only for its yaw rate.
  hkRigidBodyCinfo info;
  info.m_shape = new hkBoxShape(hkVector4{1, 0.5f, 2, 0}, 0.0f);
  info.m_mass = 1.0f;
  hkRigidBody* body = new hkRigidBody(info);
  info.m_shape->removeReference();
  const struct {
    const char* what;
    float heading;  // the point's direction from the car, in quarter turns to the right
    float yawRate;
    float speed, maxSpeed;
    V_t velocity;
    int wheels;
    float skid;
    bool pointAhead;  // the point's own direction along the way to it
    float steering, throttle, result;
  } kCases[] = {
      {"A at 0.05", 0.05f, 0, 0, 100, {0, 0, 0}, 4, 0, true, 0.3f, 1.0f, 10.0f},
      {"A below 0.01", 0.005f, 0, 0, 100, {0, 0, 0}, 4, 0, true, 0.0f, 1.0f, 10.0f},
      {"to the left", -0.05f, 0, 0, 100, {0, 0, 0}, 4, 0, true, -0.3f, 1.0f, 10.0f},
      {"B at 20, A held past 0.8", 1.0f, 0, 20, 100, {0, 0, 20}, 4, 0, true, 0.7f, -1.0f, 10.0f},
      {"B held past 60", 1.0f, 0, 70, 100, {0, 0, 70}, 4, 0, true, 0.05f, -1.0f, 10.0f},
      {"B held below 0", 0.4f, 0, -3, 100, {0, 0, -3}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, 1.0f, 10.0f},
      {"C at 0.4: below it", 0.4f, 0, 5, 100, {0, 0, 5}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, 1.0f, 10.0f},
      {"C at 0.4: within 1 above", 0.4f, 0, 10.5f, 100, {0, 0, 10.5f}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, 0.0f,
       10.0f},
      {"C at 0.4: braking", 0.4f, 0, 12, 100, {0, 0, 12}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, -2.0f * 2 / 12,
       10.0f},
      {"rolling backwards: no brake", 0.4f, 0, 12, 100, {0, 0, -12}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, 0.0f,
       10.0f},
      {"the caller's limit", 0.4f, 0, 5, 3, {0, 0, 5}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, -0.8f, 10.0f},
      {"slipping: no throttle", 0.4f, 0, 5, 100, {0, 0, 5}, 4, 0.5f * kPi / 2, true, 0.6f + 0.3f / 0.7f * 0.4f, 0.0f,
       10.0f},
      {"two wheels down", 0.4f, 0, 5, 100, {0, 0, 5}, 2, 0, true, 0.0f, 1.0f, 10.0f},
      {"behind", 1.8f, 0, 0, 100, {0, 0, 0}, 4, 0, false, 1.0f, 1.0f, 0.0f},
      {"turning toward it", 0.4f, 0.4f, 0, 100, {0, 0, 0}, 4, 0, true, 0.6f + 0.1f / 0.7f * 0.4f, 1.0f, 10.0f},
      {"turning past it", 0.1f, 0.4f, 0, 100, {0, 0, 0}, 4, 0, true, -0.6f, 1.0f, 10.0f},
      {"turning away", 0.4f, -0.4f, 0, 100, {0, 0, 0}, 4, 0, true, 0.6f + 0.3f / 0.7f * 0.4f, 1.0f, 10.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CarSim sim;
    sim.mpChassis = body;
    body->setAngularVelocity(hkVector4{0, c.yawRate, 0, 0});
    sim.mSpeed = c.speed;
    for (int w = 0; w < 4; ++w) sim.maWheels[w].onGround = w < c.wheels;
    sim.maWheels[3].skid = c.skid;
    Vehicle car;
    car.mVel = c.velocity;
    AiNpcVariables vars;
    vars.Init();
    vars.mpCarSim = &sim;
    vars.mpVehicle = &car;
    const float angle = c.heading * kPi / 2;
    const V_t toward = {std::sin(angle), 0, std::cos(angle)};
    DrivePoint point;
    point.mPos = {10 * toward.x, 0, 10 * toward.z};
    point.mDir = c.pointAhead ? toward : V_t{0, 0, 1};
    point.mSpeed = 0;
    EXPECT_NEAR(ActionUtilsDriveTo(&vars, &point, c.maxSpeed, 0), c.result, 1e-4f);
    EXPECT_NEAR(sim.mSteering, c.steering, 1e-4f);
    EXPECT_NEAR(sim.mThrottle, c.throttle, 1e-4f);
    EXPECT_EQ(sim.mHold, 0);
    EXPECT_EQ(sim.mDrive, 1);
  }
  body->removeReference();

  // Without a car nothing is touched.
  AiNpcVariables vars;
  vars.Init();
  DrivePoint point = {{1, 0, 1}, {0, 0, 1}, 0};
  EXPECT_NEAR(ActionUtilsDriveTo(&vars, &point, 10, 0), 99999.99f, 1e-2f);
  EXPECT_NEAR(ActionUtilsDriveTo(nullptr, &point, 10, 0), 99999.99f, 1e-2f);
}

}  // namespace
