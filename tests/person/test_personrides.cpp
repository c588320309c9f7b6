// The zip-line, climb and climb-jump states at 60 Hz on a floor: hooking on and riding a
// line with the pull of gain 10 and the turn along the ride, the end of the line tested
// only while riding, the rider list; climbing a wall of two triangles with the rest, the
// moves along its axes, the hold in front of it, the top, the bottom and the jump edges with the ease back, a lost surface;
// the climb jump's velocity change, its ground grace and its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/animkeys.h"
#include "components/gameplay/climbablecomponent.h"
#include "components/gameplay/usecomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "physics/havoklocomotion.h"
#include "tests/person/ridefixture.h"
#include "tools/trackwriter.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr int kStateZipLine = 24;
constexpr float kPi = 3.14159265358979f;
constexpr int kMoveClimbIdle = 140, kMoveClimbRightIdle = 142, kMoveClimbJumpAway = 148;
// The climb moves along the surface's axes: down the face, up it, and towards its side
// axis (+x for a wall facing +z).
constexpr int kMoveClimbDown = 144, kMoveClimbPlusSide = 145, kMoveClimbUp = 147;

class RidesTest : public RideFixture {
 protected:
  // A line from (0, 2, 0) to (10, 2, 0) over one second of track time, ridden at the speed.
  void Line(ZipLineComponent* line, float speed) {
    vaps::TrackDesc d;
    d.type = kKeyLinV;
    d.keys = {{0, {0, 2, 0}}, {4800, {10, 2, 0}}};
    std::string error;
    ASSERT_TRUE(vaps::BuildTrack(d, &mTrack, &error)) << error;
    line->mpPath = reinterpret_cast<const AnimTrack*>(mTrack.data());
    line->SetParamF(ZipLineComponent::kAtSpeed, speed);
    line->mDirection = {-1, 0, 0};  // from the last key to the first
  }
  // Hooks the person on the line, hands 1.5 above its feet.
  static void HookOn(PersonSim* p, ZipLineComponent* line) {
    line->AddPerson(p);
    p->mZipLineDist = 0.0f;
    p->mZipLineHangOffset = 1.5f;
    p->ChangeStateNow(kStateZipLine);
  }
  static const V_t& Velocity(PersonSim* p) { return *p->mpLocoMotion->GetVelocity(); }

  vaps::ByteVec mTrack;
};

TEST_F(RidesTest, TheZipLinePullsTheHandsOntoTheLineAndTurnsAlongTheRide) {
  ZipLineComponent line(0, nullptr, nullptr);
  Line(&line, 0.0f);
  PersonSim* p = Rider({0, 0, 0});
  HookOn(p, &line);
  EXPECT_EQ(p->mState, kStateZipLine);
  EXPECT_EQ(p->mpZipLine, &line);
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  EXPECT_EQ(p->mZipLinePhase, 0);

  // No body: the hook-on animation cannot start, so the pull begins at once.
  StateStep(p);
  EXPECT_EQ(p->mZipLinePhase, 102);
  EXPECT_EQ(p->mMove, 137);  // "zipline_in" was asked for
  p->mAngle = 1.0f;
  StateStep(p);
  // The hands 0.5 below the line are pulled up at 5 m/s.
  ExpectNear(Velocity(p), {0, 5, 0}, 1e-5f, "the pull");
  EXPECT_NEAR(p->mAngle, 1.0f + 5.0f * (0.0f - 1.0f) * kStep, 1e-6f);  // toward the ride, +x
  EXPECT_EQ(p->mZipLinePhase, 200);  // the in-animation (none) is over
  StateStep(p);
  EXPECT_EQ(p->mZipLinePhase, 202);
  EXPECT_EQ(p->mMove, 138);

  // Riding: the time grows at the line's speed and the pull follows the line point.
  line.SetParamF(ZipLineComponent::kAtSpeed, 480.0f);  // a metre a second
  p->mPos = {0.5f, 0.4f, 0.2f};
  p->mAngle = -3.0f;
  StateStep(p);
  EXPECT_NEAR(p->mZipLineDist, 8.0f, 1e-4f);
  const float x = 10.0f * 8.0f / 4800.0f;
  ExpectNear(Velocity(p), Scale(Vec(x - 0.5f, 2.0f - 1.9f, -0.2f), 10.0f), 1e-4f, "the pull while riding");
  // The shortest way round from -3 to 0 is up.
  EXPECT_NEAR(p->mAngle, -3.0f + 5.0f * 3.0f * kStep, 1e-5f);
  EXPECT_EQ(p->mState, kStateZipLine);

  // At the end of the line: into the air, off the line.
  p->mZipLineDist = 4800.0f;
  StateStep(p);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpZipLine, nullptr);
  EXPECT_EQ(line.mpRiders, nullptr);
}

TEST_F(RidesTest, APersonInTheAirCatchesTheLineAtTheTimeItsHandsMeetItButNotTheLineItJustLeft) {
  ZipLineComponent line(0, nullptr, nullptr);
  Line(&line, 480.0f);
  PersonSim* p = Rider({0, 0, 0});
  // Standing on the ground: no catch.
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->DoZipLine(&line, 1200.0f), 0);
  EXPECT_EQ(p->mpZipLine, nullptr);
  // In the air: hanging on at that time, the hands the standing body's height above the feet.
  p->ChangeStateNow(PersonSim::kStateAir);
  EXPECT_EQ(p->DoZipLine(nullptr, 0.0f), 0);
  EXPECT_EQ(p->DoZipLine(&line, 4800.0f), 0);  // at the line's end
  ASSERT_EQ(p->DoZipLine(&line, 1200.0f), 1);
  EXPECT_EQ(p->mState, kStateZipLine);
  EXPECT_EQ(p->mpZipLine, &line);
  EXPECT_EQ(p->mZipLineDist, 1200.0f);
  EXPECT_GT(p->ZipLineHandsHeight(), 0.0f);
  EXPECT_EQ(p->mZipLineHangOffset, p->ZipLineHandsHeight());
  // A second person meeting the line right where the first hangs is refused and not kept.
  PersonSim* q = Rider({1, 0, 0});
  q->ChangeStateNow(PersonSim::kStateAir);
  EXPECT_EQ(q->DoZipLine(&line, 1200.0f), 0);
  EXPECT_EQ(q->mpZipLine, nullptr);
  EXPECT_EQ(line.mpRiders, p);
  // Off the end and falling: the line just left is not caught again until the ground.
  p->mZipLineDist = 4800.0f;
  for (int i = 0; i < 10 && p->mState == kStateZipLine; ++i) StateStep(p);
  ASSERT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->DoZipLine(&line, 2400.0f), 0);
  p->ChangeStateNow(PersonSim::kStateIdle);
  p->ChangeStateNow(PersonSim::kStateAir);
  EXPECT_EQ(p->DoZipLine(&line, 2400.0f), 1);
}

TEST_F(RidesTest, TheEndOfTheLineIsTestedOnlyWhileRiding) {
  // Hooking on takes 0.5 s, the ride 0.24: the time passes the end while hooking on.
  ZipLineComponent line(0, nullptr, nullptr);
  Line(&line, 20000.0f);
  PersonSim* p = Rider({0, 0, 0}, true);
  Frames(p, 5);
  HookOn(p, &line);
  int frames = 0, hookingOn = 0, pastTheEnd = 0;
  while (p->mZipLinePhase != 202 && frames < 100) {
    Frames(p, 1);
    ++frames;
    ASSERT_EQ(p->mState, kStateZipLine) << frames;
    if (p->mZipLinePhase == 102) {
      ++hookingOn;
      if (p->mZipLineDist >= line.GetStop()) ++pastTheEnd;
    }
  }
  ASSERT_EQ(p->mZipLinePhase, 202);
  EXPECT_NEAR(hookingOn, 30, 2);  // "zipline_in" plays out
  EXPECT_GT(pastTheEnd, 10);
  EXPECT_GT(p->mZipLineDist, line.GetStop());
  // The first frame of riding ends the ride.
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpZipLine, nullptr);
}

TEST_F(RidesTest, TheLineKeepsItsRiders) {
  ZipLineComponent line(0, nullptr, nullptr);
  Line(&line, 0.0f);
  PersonSim* a = Rider({0, 0, 0});
  PersonSim* b = Rider({3, 0, 0});
  line.AddPerson(a);
  line.AddPerson(b);
  line.AddPerson(b);  // once only
  EXPECT_EQ(line.mpRiders, b);
  EXPECT_EQ(b->mpNextZipLineRider, a);
  EXPECT_EQ(a->mpNextZipLineRider, nullptr);
  HookOn(a, &line);
  a->ChangeStateNow(PersonSim::kStateIdle);  // leaving the state lets go of the line
  EXPECT_EQ(a->mpZipLine, nullptr);
  EXPECT_EQ(line.mpRiders, b);
  EXPECT_EQ(b->mpNextZipLineRider, nullptr);
  line.RemovePerson(b);
  EXPECT_EQ(line.mpRiders, nullptr);
  EXPECT_EQ(b->mpZipLine, nullptr);

  // Three riders c, b, a: removing the head makes the next one the head; a stranger (on
  // another line) stays where it is and the list stays as it was.
  ZipLineComponent other(0, nullptr, nullptr);
  PersonSim* c = Rider({6, 0, 0});
  PersonSim* stranger = Rider({9, 0, 0});
  line.AddPerson(a);
  line.AddPerson(b);
  line.AddPerson(c);
  other.AddPerson(stranger);
  line.RemovePerson(stranger);
  EXPECT_EQ(stranger->mpZipLine, &other);
  EXPECT_EQ(line.mpRiders, c);
  EXPECT_EQ(c->mpNextZipLineRider, b);
  line.RemovePerson(c);
  EXPECT_EQ(line.mpRiders, b);
  EXPECT_EQ(b->mpNextZipLineRider, a);
  EXPECT_EQ(c->mpZipLine, nullptr);
  EXPECT_EQ(c->mpNextZipLineRider, nullptr);
  // A rider of another line that catches this one leaves the other first.
  line.AddPerson(stranger);
  EXPECT_EQ(other.mpRiders, nullptr);
  EXPECT_EQ(line.mpRiders, stranger);
  EXPECT_EQ(stranger->mpNextZipLineRider, b);

  // Blocking: a time difference against the sum of the ball radii, the first other rider in
  // list order.
  const float radii = a->GetBallRadius() + b->GetBallRadius();
  ASSERT_GT(radii, 0.0f);
  stranger->mZipLineDist = 100.0f;
  b->mZipLineDist = 10.0f;
  a->mZipLineDist = 10.0f + 0.5f * radii;
  EXPECT_EQ(line.IsBlocked(a), b);
  EXPECT_EQ(line.IsBlocked(b), a);
  a->mZipLineDist = 10.0f + 1.5f * radii;
  EXPECT_EQ(line.IsBlocked(a), nullptr);
  EXPECT_EQ(line.IsBlocked(stranger), nullptr);
  line.RemovePerson(stranger);
  line.RemovePerson(b);
  line.RemovePerson(a);
  EXPECT_EQ(line.mpRiders, nullptr);

  // In the state without a line: into the air.
  b->ChangeStateNow(kStateZipLine);
  StateStep(b);
  EXPECT_EQ(b->mRequestedState, PersonSim::kStateAir);
}

// A surface 4 wide and 3 high facing +z, its middle at (0, 2, 0): the object stands at
// its middle, its two triangles share the diagonal from the lower left corner.
const char* kWallArchetype = R"(<archetypes>
  <archetype name="climbwall" persistent="false">
    <component name="climbable" type="climbable">
      <float name="0x3A9A61B2" value="1"/>
      <float name="0xA88DEF0D" value="1"/>
      <vector name="0xFB7C19E3" value="-2 -1.5 0"/>
      <vector name="0x8C7B2975" value="2 -1.5 0"/>
      <vector name="0x157278CF" value="2 1.5 0"/>
      <vector name="0xFABE73D4" value="-2 -1.5 0"/>
      <vector name="0x8DB94342" value="2 1.5 0"/>
      <vector name="0x14B012F8" value="-2 1.5 0"/>
    </component>
  </archetype>
</archetypes>)";

ClimbableComponent* Wall() {
  ArchetypeMgr::ParseFile(kWallArchetype, (int)std::strlen(kWallArchetype));
  Mtx_t m;
  Identity(&m);
  m.m[13] = 2.0f;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)CrcLower("climbwall"), 0,
                                                                 (int)CrcLower("wall"), 0, nullptr);
  EXPECT_NE(c, nullptr);
  auto* wall = c ? static_cast<ClimbableComponent*>(c->GetComponentByType(ClimbableComponent::kType)) : nullptr;
  EXPECT_NE(wall, nullptr);
  if (wall) wall->Update(0.0f);
  return wall;
}

TEST_F(RidesTest, ClimbingAFlatSurface) {
  ClimbableComponent* wall = Wall();
  ASSERT_NE(wall, nullptr);
  PersonSim* p = Rider({0, 2, 0.5f});
  p->mpClimbable = wall;
  p->ChangeStateNow(PersonSim::kStateClimb);
  EXPECT_NEAR(p->mAngle, -kPi / 2.0f, 1e-6f);  // facing the surface
  EXPECT_EQ(p->mClimbPhase, 100);
  StateStep(p);  // no body: no climb-in to wait for
  EXPECT_EQ(p->mClimbPhase, 101);

  struct Case {
    const char* what;
    V_t at;
    float in0, in1;  // up, across
    V_t vel;
    int move;  // played (0: none)
    bool atEdge;
  };
  const Case cases[] = {
      {"inputs adding up to 0.1 rest", {0, 2, 0.5f}, 0.05f, -0.05f, {0, 0, 0}, kMoveClimbIdle, false},
      {"across", {0, 2, 0.5f}, 0.0f, 0.6f, {1, 0, 0}, kMoveClimbPlusSide, false},
      {"held out from 0.3", {0, 2, 0.3f}, 0.0f, 0.6f, {1, 0, 0.2f}, kMoveClimbPlusSide, false},
      {"down the face", {0, 2, 0.5f}, 0.6f, 0.0f, {0, -1, 0}, kMoveClimbDown, false},
      {"up the face", {0, 2, 0.5f}, -0.6f, 0.0f, {0, 1, 0}, kMoveClimbUp, false},
      {"stopped at the top", {0, 3.4f, 0.5f}, -0.7f, 0.0f, {0, 0, 0}, kMoveClimbIdle, false},
      {"stopped at the bottom", {0, 0.6f, 0.5f}, 0.7f, 0.0f, {0, 0, 0}, kMoveClimbIdle, false},
      {"over the jump edge's near band", {1.9f, 2, 0.5f}, 0.0f, 0.6f, {1, 0, 0}, kMoveClimbRightIdle, false},
      {"stopped at the jump edge", {1.995f, 2, 0.5f}, 0.0f, 0.6f, {0, 0, 0}, 0, true},
      {"eased back from the edge", {1.9f, 2, 0.5f}, 0.0f, 0.0f, {-1, 0, 0}, kMoveClimbIdle, false},
      {"resting away from the edge", {1.7f, 2, 0.5f}, 0.0f, 0.0f, {0, 0, 0}, kMoveClimbIdle, false},
  };
  for (const Case& c : cases) {
    p->mPos = c.at;
    p->maClimbInput[0] = c.in0;
    p->maClimbInput[1] = c.in1;
    p->mMove = 0;
    StateStep(p);
    ExpectNear(Velocity(p), c.vel, 1e-5f, c.what);
    EXPECT_EQ(p->mMove, c.move) << c.what;
    EXPECT_EQ(p->Is(PSF_CLIMBATEDGE), c.atEdge) << c.what;
    EXPECT_EQ(p->maClimbInput[0], 0.0f) << c.what;  // consumed
    EXPECT_EQ(p->maClimbInput[1], 0.0f) << c.what;
    EXPECT_EQ(p->mRequestedState, -1) << c.what;
  }
  ExpectNear(p->mClimbEdgeVel, {-1, 0, 0}, 0.0f, "away from the edge reached");

  // Out of reach of the surface: lost, into the air.
  p->mPos = {0, 2, 1.5f};
  p->SetFlag(PSF_CLIMBATEDGE);
  StateStep(p);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpClimbable, nullptr);
  EXPECT_FALSE(p->Is(PSF_CLIMBATEDGE));
  // Leaving asks for the air as well.
  p->mpClimbable = wall;
  p->ExitState();
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpClimbable, nullptr);
  p->EnterState(PersonSim::kStateIdle);
}

TEST_F(RidesTest, TheClimbJumpPushesOffAndIgnoresTheGroundAtFirst) {
  // Without a body nothing is played: no push, and the jump is over.
  PersonSim* q = Rider({5, 0, 0});
  q->mClimbJumpMove = kMoveClimbJumpAway;
  q->mClimbJumpVel = {0, 5, -3};
  q->ChangeStateNow(PersonSim::kStateClimbJump);
  StateStep(q);
  EXPECT_EQ(q->mClimbJumpPhase, 102);
  ExpectNear(static_cast<HavokLocoMotion*>(q->mpLocoMotion)->mVelChange, {0, 0, 0}, 0.0f, "no push");
  StateStep(q);
  EXPECT_EQ(q->mRequestedState, PersonSim::kStateAir);

  PersonSim* p = Rider({0, 0, 0}, true);
  Frames(p, 5);
  p->mClimbJumpMove = kMoveClimbJumpAway;
  p->mClimbJumpAngle = 2.0f;
  p->mClimbJumpVel = {0, 5, -3};
  SwingRopeComponent rope(0, nullptr, nullptr);
  p->mpLastSwingRope = &rope;
  p->ChangeStateNow(PersonSim::kStateClimbJump);
  EXPECT_EQ(p->mAngle, 2.0f);
  EXPECT_EQ(p->mpLastSwingRope, nullptr);
  Frames(p, 1);
  EXPECT_EQ(p->mClimbJumpPhase, 101);
  EXPECT_NEAR(p->mClimbJumpAnimLeft, 0.5f, 1e-5f);
  // The push went to the proxy with this frame's velocity.
  auto* loco = static_cast<HavokLocoMotion*>(p->mpLocoMotion);
  ASSERT_NE(loco->mpPostCollide, nullptr);
  EXPECT_NEAR(loco->mpPostCollide->mWantedVel.y, 5.0f, 0.2f);
  EXPECT_NEAR(loco->mpPostCollide->mWantedVel.z, -3.0f, 1e-4f);

  // Standing on the ground all along: ignored for the first 0.1 s, then the landing.
  loco->SetPhysicalInternal(0);
  p->mPos.y = p->mGroundHeight;
  p->mAngle = 0.0f;
  for (int i = 1; i <= 4; ++i) {
    StateStep(p, 0.03f);
    EXPECT_EQ(p->mAngle, 2.0f);
    EXPECT_EQ(p->mRequestedState, i < 4 ? -1 : PersonSim::kStateLand) << i;
  }
  EXPECT_EQ(p->mClimbJumpPhase, 102);
  StateStep(p);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateAir);

  // In the air the jump ends when its animation has played out.
  p->mClimbJumpPhase = 101;
  p->mClimbJumpAnimLeft = 0.01f;
  p->mPos.y = p->mGroundHeight + 3.0f;
  StateStep(p);
  EXPECT_EQ(p->mRequestedState, -1);
  EXPECT_EQ(p->mClimbJumpPhase, 102);
  p->ChangeStateNow(PersonSim::kStateAir);
  ExpectNear(p->mClimbJumpVel, {0, 0, 0}, 0.0f, "cleared on leaving");
}

}  // namespace
