// The ledge state at 60 Hz over platforms whose edges are the ends of spline paths on
// top: catching a ledge from the air, hanging 1.7 below and 0.4 out, climbing up to 0.4
// behind the edge with the ledge's spline bound, letting go into the air or onto the
// ground, a ledge that moves, stepping down from the top, the refusals and the grab test
// outside the spline-held mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "anim/character.h"
#include "components/gameplay/splinepathcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;
// The default tuning: hands 1.7 above the feet and 0.4 ahead; 0.8 beyond the edge after
// climbing; a grab radius of 0.35.
constexpr float kUp = 1.7f, kIn = 0.4f, kOut = 0.8f, kRadius = 0.35f;
// The frame that waits for the pull-up to start moves by a share of the climb sized by
// the previous ledge animation (0.5 s): 1/30 of it too far in the end.
constexpr float kClimbExcess = 1.7f / 30.0f + 0.005f;

class PersonLedgeTest : public SplineFixture {
 protected:
  struct Ledge {
    SplinePathComponent* top;
    SplinePathComponent* floor;
    float height;
    float z;
    std::string floorName;
  };
  // A platform of the height, x from -6 to 0 around z, whose top path ends at its edge
  // (x = 0) as a ledge facing +x, joined to a floor path that runs on along x.
  Ledge Build(const std::string& name, float height, float z) {
    AddFixedBox({-3, height / 2, z}, {3, height / 2, 2});
    const std::string top = name + "_top", floor = name + "_floor";
    const auto paths = Paths({
        {top.c_str(), {0, height, z}, {{-4, 0, 0}, {0, 0, 0}}, false, true, {}, {floor.c_str()}},
        {floor.c_str(), {0, 0, z}, {{0.4f, 0, 0}, {20, 0, 0}}, false, false, {top.c_str()}},
    });
    return {paths[0], paths[1], height, z, floor};
  }
  // A person on the ledge's floor path facing the wall, lifted to where its hands reach
  // the edge, that has grabbed the ledge.
  PersonSim* Grabbing(const Ledge& l, bool body = true, const PersonSimDesc* desc = nullptr) {
    PersonSim* p = Railed(desc ? desc : &mRailed, {2, 0, l.z}, kPi, l.floorName.c_str(), body);
    Frames(p, 2);
    p->mPos = {kIn, l.height - kUp + 0.1f, l.z};
    V_t pos, dir;
    SplinePathComponent* found = p->TestLedgeGrab(pos, dir, kRadius, 1);
    EXPECT_EQ(found, l.top);
    EXPECT_EQ(p->GrabLedge(found, &pos, &dir, 1), 1);
    return p;
  }
  // Frames until the condition holds (at most n); the frames it took.
  static int FramesUntil(PersonSim* p, const std::function<bool()>& done, int n) {
    int i = 0;
    while (!done() && i < n) {
      Frames(p, 1);
      ++i;
    }
    return i;
  }
};

TEST_F(PersonLedgeTest, CaughtFromTheAirItHangsThenClimbsUpBehindTheEdge) {
  const Ledge l = Build("ledge", 2.5f, 0.0f);
  PersonSim* p = Grabbing(l);
  EXPECT_EQ(p->mState, PersonSim::kStateLedge);
  EXPECT_EQ(p->mLedgePhase, 100);
  EXPECT_EQ(p->mpLedgeSpline, l.top);
  ExpectNear(p->mLedgePoint, {kIn, 2.5f - kUp, 0}, 1e-5f, "the hang point");
  ExpectNear(p->mLedgeTopPoint, {kIn - kOut, 2.5f, 0}, 1e-5f, "the top point");
  EXPECT_NEAR(std::fabs(p->mLedgeAngle), kPi, 1e-5f);  // facing the wall (-x)
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));

  // ledge_in (0.5 s) pulls the person onto the hang point; then it hangs there.
  Frames(p, 1);
  EXPECT_EQ(p->mLedgePhase, 101);
  EXPECT_NEAR(p->mLedgeAnimDuration, 0.5f, 1e-5f);
  const int caught = FramesUntil(p, [p] { return p->mLedgePhase == 200; }, 100);
  EXPECT_NEAR(caught, 30, 2);
  Frames(p, 2);
  EXPECT_EQ(p->mLedgePhase, 200);
  ExpectNear(p->mPos, {kIn, 2.5f - kUp, 0}, 1e-5f, "hanging 1.7 below and 0.4 out");
  EXPECT_EQ(p->mMove, 154);  // "ledge_idle"
  const V_t forward = {p->mMtx.m[8], p->mMtx.m[9], p->mMtx.m[10]};
  ExpectNear(forward, {-1, 0, 0}, 1e-5f, "facing the wall");

  // Climbing up: ledge_pullup (1 s) carries the person up and over, and a frame before
  // it ends the person stands on top, 0.4 behind the edge, on the ledge's spline.
  p->SetFlag(PSF_LEDGECLIMBUP);
  Frames(p, 2);
  EXPECT_EQ(p->mLedgePhase, 301);
  const int climbed = FramesUntil(p, [p] { return p->mState != PersonSim::kStateLedge; }, 200);
  EXPECT_NEAR(climbed, 59, 2);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_GE(p->mLedgeAnimLeft, 0.0f);
  EXPECT_LT(p->mLedgeAnimLeft, kStep);
  ExpectNear(p->mPos, {kIn - kOut, 2.5f, 0}, kClimbExcess, "on top");
  EXPECT_EQ(Loco(p)->GetSpline(), l.top);
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  p->ClrFlag(PSF_LEDGECLIMBUP);
  Frames(p, 30);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(p->mPos.y, 2.5f, kClimbExcess);
}

TEST_F(PersonLedgeTest, LettingGoFallsUntilTheHandsAreClearUnlessTheGroundComesFirst) {
  const Ledge high = Build("ledge", 4.0f, 0.0f), low = Build("low", 2.2f, 10.0f);
  struct Case {
    Ledge l;
    int then;
  } cases[] = {{high, PersonSim::kStateAir}, {low, PersonSim::kStateLand}};
  for (const Case& c : cases) {
    PersonSim* p = Grabbing(c.l);
    FramesUntil(p, [p] { return p->mLedgePhase == 200; }, 100);
    p->SetFlag(PSF_LEDGEDROP);
    Frames(p, 1);
    EXPECT_EQ(p->mLedgePhase, 250);
    EXPECT_EQ(p->mMove, 16);  // "fall"
    float last = p->mPos.y;
    FramesUntil(
        p,
        [p, &last] {
          if (p->mState != PersonSim::kStateLedge) return true;
          last = p->mPos.y;
          return false;
        },
        200);
    EXPECT_EQ(p->mState, c.then) << c.l.height;
    if (c.then == PersonSim::kStateAir) {
      // The hands went 0.7 below the ledge in the frame that left.
      EXPECT_LT(last + kUp, c.l.height - 2 * kRadius) << c.l.height;
      EXPECT_GE(last + kUp + 0.2f, c.l.height - 2 * kRadius) << c.l.height;
      FramesUntil(p, [p] { return p->mState == PersonSim::kStateIdle; }, 200);
      EXPECT_NEAR(p->mPos.y, 0.0f, 0.03f);
    } else {
      // Within 0.15 of the ground the fall ends with the feet put on it (landing there, the
      // person sank onto it only slowly, standing 0.1 over it for seconds).
      EXPECT_NEAR(p->mPos.y, 0.0f, 0.03f) << c.l.height;
      Frames(p, 10);
      EXPECT_NEAR(p->mPos.y, 0.0f, 0.03f) << c.l.height;
    }
    p->ClrFlag(PSF_LEDGEDROP);
  }
}

TEST_F(PersonLedgeTest, AMovingLedgeCarriesTheHangingAndTheClimbingPerson) {
  const Ledge l = Build("moving", 2.5f, 20.0f);
  PersonSim* p = Grabbing(l);
  FramesUntil(p, [p] { return p->mLedgePhase == 200; }, 100);
  // Up 0.3 and aside 0.5: the person hangs as far up and aside.
  MoveTo(l.top, {0, 2.8f, 20.5f});
  Frames(p, 1);
  ExpectNear(p->mPos, {kIn, 2.8f - kUp, 20.5f}, 1e-5f, "carried while hanging");
  // Climbing while the ledge slides on along z at 0.5 m/s.
  p->SetFlag(PSF_LEDGECLIMBUP);
  float z = 20.5f;
  FramesUntil(
      p,
      [&] {
        if (p->mState != PersonSim::kStateLedge) return true;
        z += 0.5f * kStep;
        MoveTo(l.top, {0, 2.8f, z});
        return false;
      },
      200);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  ExpectNear(p->mPos, {kIn - kOut, 2.8f, z}, kClimbExcess, "on top where the ledge went");
}

TEST_F(PersonLedgeTest, SteppingDownFromTheTopEndsHanging) {
  const Ledge l = Build("ledge", 2.5f, 0.0f);
  PersonSim* p = Railed(&mRailed, {-0.2f, 2.5f, 0}, 0.0f, "ledge_top", true);
  Frames(p, 5);
  V_t pos, dir;
  // From the ground the feet are the probe: standing on the spline's own height finds no
  // ledge; the end the person holds is the spline's ledge end.
  EXPECT_EQ(p->TestLedgeGrab(pos, dir, kRadius, 0), nullptr);
  l.top->GetLedgePosition(p->mPos, pos, dir, kRadius);
  ExpectNear(pos, {0, 2.5f, 0}, 1e-5f, "the edge");
  ExpectNear(dir, {1, 0, 0}, 1e-5f, "the ledge faces out");
  ASSERT_EQ(p->GrabLedge(l.top, &pos, &dir, 0), 1);
  EXPECT_EQ(p->mLedgePhase, 400);
  Frames(p, 1);
  EXPECT_EQ(p->mLedgePhase, 401);
  EXPECT_NEAR(std::fabs(p->mAngle), kPi, 1e-5f);  // turned to the wall
  ExpectNear(p->mLedgeClimbOffset, {kIn, -kUp, 0}, 1e-5f, "down and out");
  FramesUntil(p, [p] { return p->mLedgePhase == 200; }, 100);
  Frames(p, 1);
  ExpectNear(p->mPos, {kIn, 2.5f - kUp, 0}, 1e-5f, "hanging");
}

TEST_F(PersonLedgeTest, GrabsAreRefusedWhileHangingDeadStompingShootingOrCasting) {
  const Ledge l = Build("ledge", 2.5f, 0.0f);
  PersonSim* p = Grabbing(l);
  V_t pos = {0, 2.5f, 0}, dir = {1, 0, 0};
  EXPECT_EQ(p->GrabLedge(l.top, &pos, &dir, 1), 0);  // already hanging
  EXPECT_EQ(p->mLedgePhase, 100);
  struct Case {
    int state;
    int subState;
  } cases[] = {{PersonSim::kStateDead, PSS_NONE},
               {40, PSS_NONE},
               {PersonSim::kStateIdle, PSS_RANGEDATTACK},
               {PersonSim::kStateIdle, PSS_MAGIC}};
  for (const Case& c : cases) {
    p->mState = c.state;
    p->mSubState = c.subState;
    p->mLedgePhase = 7;
    EXPECT_EQ(p->GrabLedge(l.top, &pos, &dir, 1), 0) << c.state << " " << c.subState;
    EXPECT_EQ(p->mState, c.state);
    EXPECT_EQ(p->mLedgePhase, 7);
  }
  // Outside the spline-held mode there are no ledges to find.
  PersonSim* plain = Make(3, "zoned");
  plain->mPos = {kIn, 0.9f, 0};
  EXPECT_EQ(plain->TestLedgeGrab(pos, dir, kRadius, 1), nullptr);
}

TEST_F(PersonLedgeTest, WithoutABodyTheMovesHappenAtOnce) {
  const Ledge l = Build("ledge", 2.5f, 0.0f);
  PersonSim* p = Grabbing(l, false);
  Frames(p, 1);
  EXPECT_EQ(p->mLedgePhase, 200);
  Frames(p, 1);
  ExpectNear(p->mPos, {kIn, 2.5f - kUp, 0}, 1e-5f, "hanging");
  p->SetFlag(PSF_LEDGECLIMBUP);
  Frames(p, 2);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(Loco(p)->GetSpline(), l.top);
  EXPECT_NEAR(p->mPos.x, kIn - kOut, 0.02f);
  EXPECT_NEAR(p->mPos.y, 2.5f, 0.02f);
}

}  // namespace
