// Spline paths placed from rom instances and persons held to them at 60 Hz on a floor:
// the paths' nearest points, tangents, networks and ledge ends; a new spline-held
// person on its spline facing along it; the band and the along-spline rules, the floor
// under the spline, the states that are not bent; the lying capsule turned with the
// facing; standing up retried under a low ceiling; Beam onto the nearest spline with the
// feet kept where they are; the player-only in-air test; the velocity calls.
#include <gtest/gtest.h>

#include <cmath>

#include "components/gameplay/splinepathcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havoksplinelocomotion.h"
#include "platform/physkit/hkshape.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;

class PersonSplineTest : public SplineFixture {};

// ---- The paths -----------------------------------------------------------------------------------

TEST_F(PersonSplineTest, PathsAnswerNearestPointsNetworksAndLedgeEnds) {
  // "ground" runs along x on the floor and joins "high" (2 m up, both ends ledges) and
  // "side" (off) at its end; "lonely" joins nothing.
  const auto paths = Paths({
      {"ground", {0, 0, 0}, {{-10, 0, 0}, {10, 0, 0}}, false, false, {}, {"high", "side"}},
      {"high", {0, 2, 0}, {{-5, 0, 0}, {5, 0, 0}}, true, true},
      {"side", {0, 0, 3}, {{-10, 0, 0}, {10, 0, 0}}, false, false, {}, {}, false},
      {"lonely", {0, 0, 40}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}},
  });
  ASSERT_EQ(paths.size(), 4u);
  SplinePathComponent *ground = paths[0], *high = paths[1], *side = paths[2], *lonely = paths[3];
  ASSERT_TRUE(ground && high && side && lonely);
  ASSERT_TRUE(ground->GetPath() && lonely->GetPath());
  EXPECT_EQ(AnimTrack_NumKeys(ground->GetPath()), 2u);
  EXPECT_EQ(AnimTrack_NumKeys(lonely->GetPath()), 3u);
  EXPECT_FALSE(side->IsOn());

  // Nearest point, its time (a key a second: 4800 ticks), the tangent and the (squared)
  // distance.
  unsigned short cursor = 9;
  V_t p = {2, 0.5f, 1};
  EXPECT_FLOAT_EQ(ground->GetSplinePosition(&p, cursor), 4800.0f * 12.0f / 20.0f);
  ExpectNear(p, {2, 0, 0}, 1e-5f, "on the ground path");
  EXPECT_EQ(cursor, 0);
  V_t t;
  lonely->GetSplineTangent(&t, 4800.0f * 1.5f, cursor);
  ExpectNear(t, {0, 0, 1}, 1e-5f, "second segment of the corner");
  EXPECT_EQ(cursor, 1);
  EXPECT_FLOAT_EQ(ground->GetDistanceToSpline({2, 3, 4}), 25.0f);
  V_t at;
  lonely->GetPosVec(4800.0f * 1.5f, &at);
  ExpectNear(at, {10, 0, 45}, 1e-4f, "the world point halfway along the second segment");

  // The network: the lowest path not more than 0.15 above the point; paths that are off
  // or not joined never.
  struct Case {
    V_t point;
    SplinePathComponent* found;
    float nearestY;
  } cases[] = {
      {{1, 2.5f, 0}, high, 2.0f},     // on top of the high path
      {{1, 1.2f, 0}, ground, 0.0f},   // the high path is nearer, but 0.8 above
      {{1, 1.9f, 0}, high, 2.0f},     // 0.1 below it still counts
      {{0, 0, 2.9f}, ground, 0.0f},   // "side" is off
      {{0, 0, 39.5f}, ground, 0.0f},  // "lonely" is not joined
  };
  for (const Case& c : cases) {
    float param = 0;
    V_t nearest;
    EXPECT_EQ(ground->FindNearestSpline(&c.point, cursor, param, &nearest), c.found) << c.point.y;
    EXPECT_NEAR(nearest.y, c.nearestY, 1e-5f) << c.point.y;
  }
  side->mFlags |= SplinePathComponent::kFlagOn;
  float param = 0;
  V_t nearest;
  // As high as the ground path beside it: the path the person is on is kept.
  const V_t beside = {0, 0, 2.9f};
  EXPECT_EQ(ground->FindNearestSpline(&beside, cursor, param, &nearest), ground);
  ExpectNear(nearest, {0, 0, 0}, 1e-5f, "on the ground path");
  // Past the ends of all of them: the nearest joined path.
  const V_t past = {12, 0, 3};
  EXPECT_EQ(ground->FindNearestSpline(&past, cursor, param, &nearest), side);
  ExpectNear(nearest, {10, 0, 3}, 1e-5f, "the side path's end");
  EXPECT_EQ(cursor, 0);

  // Ledge ends within the radius, among the path and those it joins.
  V_t pos, dir;
  EXPECT_EQ(ground->TestLedgeGrab({5.2f, 2.1f, 0}, pos, dir, 0.35f, 1), high);
  ExpectNear(pos, {5, 2, 0}, 1e-5f, "the end");
  ExpectNear(dir, {1, 0, 0}, 1e-5f, "past the end");
  EXPECT_EQ(ground->TestLedgeGrab({-5.2f, 2, 0}, pos, dir, 0.35f, 0), high);
  ExpectNear(dir, {-1, 0, 0}, 1e-5f, "past the start");
  EXPECT_EQ(ground->TestLedgeGrab({5.5f, 2, 0}, pos, dir, 0.35f, 1), nullptr);  // out of reach
  EXPECT_EQ(lonely->TestLedgeGrab({5, 2, 0}, pos, dir, 0.35f, 1), nullptr);     // not joined

  // The ledge a probe holds: the start within 1 m across, else the end; a moved object
  // moves its ledge.
  high->GetLedgePosition({-4.2f, 0.3f, 0.5f}, pos, dir, 0.35f);
  ExpectNear(pos, {-5, 2, 0}, 1e-5f, "start");
  high->GetLedgePosition({-3.5f, 2, 0}, pos, dir, 0.35f);
  ExpectNear(pos, {5, 2, 0}, 1e-5f, "end");
  MoveTo(high, {0, 3, 1});
  high->GetLedgePosition({5, 3, 1}, pos, dir, 0.35f);
  ExpectNear(pos, {5, 3, 1}, 1e-5f, "moved end");
  ExpectNear(dir, {1, 0, 0}, 1e-5f, "moved end's direction");
}

TEST_F(PersonSplineTest, APathWhosePointsAreNoPositionsHasNone) {
  Load(romtext::Rom("crooked", "splinepath", {0, 0, 0},
                    romtext::Track(kRomEntryPath, kKeyLinQ, {{0, {0, 0, 0, 1}}, {4800, {0, 0, 0, 1}}})));
  mConsole->Clear();
  SplinePathComponent* s = PathOf(Place("crooked"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetPath(), nullptr);
  EXPECT_EQ(mConsole->Count("no positions"), 1);
  EXPECT_EQ(s->GetDistanceToSpline({0, 0, 0}), SplinePathComponent::kNoDistance);
  V_t p = {1, 2, 3}, nearest;
  unsigned short cursor = 0;
  float param = 0;
  EXPECT_EQ(s->GetSplinePosition(&p, cursor), 0.0f);
  ExpectNear(p, {1, 2, 3}, 0, "left where it was");
  // Off (it has no parameters) nothing answers; on, the spline itself, the point kept
  // and time 0.
  EXPECT_EQ(s->FindNearestSpline(&p, cursor, param, &nearest), nullptr);
  s->mFlags |= SplinePathComponent::kFlagOn;
  param = 7.0f;
  EXPECT_EQ(s->FindNearestSpline(&p, cursor, param, &nearest), s);
  ExpectNear(nearest, p, 0, "the point itself");
  EXPECT_EQ(param, 0.0f);
}

// ---- Creation and the velocity rules -----------------------------------------------------------

TEST_F(PersonSplineTest, ANewPersonStandsOnItsSplineFacingAlongItAndHoldsItsObject) {
  // A slope of 0.4636 rad: atan2(z, x) of the tangent, not atan2(x, z).
  const auto paths = Paths({{"slant", {0, 0, 0}, {{0, 0, 0}, {10, 0, 5}}}});
  ComponentContainer* c = paths[0]->mpContainer;
  const int locks = c->GetLockCount();
  const float along = std::atan2(5.0f, 10.0f);
  struct Case {
    float angle;  // facing at creation
    float expected;
  } cases[] = {{0.2f, along}, {along + kPi - 0.3f, along - kPi}};
  for (const Case& k : cases) {
    PersonSim* p = Railed(&mRailed, {4, 0, 4}, k.angle, "slant");
    EXPECT_EQ(Loco(p)->GetSpline(), paths[0]);
    EXPECT_EQ(c->GetLockCount(), locks + 1);
    EXPECT_NEAR(p->mPos.z, p->mPos.x / 2.0f, 1e-4f);  // moved onto the spline
    EXPECT_NEAR(std::remainder(p->mAngle - k.expected, 2 * kPi), 0.0f, 1e-5f) << k.angle;
    Frames(p, 1);
    const V_t forward = {p->mMtx.m[8], p->mMtx.m[9], p->mMtx.m[10]};
    const float sense = k.expected == along ? 1.0f : -1.0f;
    ExpectNear(forward, Scale(*Loco(p)->GetDirection(), sense), 1e-4f, "the z row along the tangent");
    p->Destroy();
    EXPECT_EQ(c->GetLockCount(), locks);  // let go of with the person
  }
  // No such spline: nothing is held and the person stays where it was put.
  PersonSim* p = Railed(&mRailed, {4, 0, 4}, 0.2f, "nowhere");
  EXPECT_EQ(Loco(p)->GetSpline(), nullptr);
  EXPECT_EQ(p->mPos.z, 4.0f);
  EXPECT_EQ(p->mAngle, 0.2f);
}

TEST_F(PersonSplineTest, TheBandTheTangentAndTheStatesThatAreNotBent) {
  Paths({{"rail", {0, 0, 0}, {{-20, 0, 0}, {20, 0, 0}}}});
  PersonSimDesc banded = mRailed, thin = mRailed;
  banded.movementmodeSplineWidth = 1.0f;
  banded.movementmodeVundCorrectionSpd = 0.5f;
  thin.movementmodeSplineWidth = 0.0f;
  PersonSim* wide = Railed(&banded, {0, 0, 0}, 0.0f, "rail");
  PersonSim* narrow = Railed(&thin, {0, 0, 0}, 0.0f, "rail");
  struct Case {
    const char* what;
    PersonSim* p;
    float z;  // the person's distance beside the spline (+z; the spline is at z = 0)
    V_t v;
    V_t expected;
    u64 flags = 0;
    int state = PersonSim::kStateIdle;
    int follow = 1;
  } cases[] = {
      {"standing inside the band drifts in", wide, 0.5f, {0, 0, 0}, {0, 0, -0.5f}},
      {"standing beyond the band drifts in as well", wide, 2.5f, {0, 0, 0}, {0, 0, -0.5f}},
      {"not while jumping", wide, 0.5f, {0, 3, 0}, {0, 3, 0}},
      {"not while steering", wide, 0.5f, {0, 0, 0}, {0, 0, 0}, PSF_STEERING},
      {"running inside the band drifts in", wide, 0.5f, {4, 0, 0}, {4, 0, -0.5f}},
      {"running away beyond the band: back along it", wide, 2.5f, {3, 0, 4}, {5, 0, -1.5f}},
      {"against the tangent too, in the tangent's sense", wide, 2.5f, {-3, 0, 4}, {5, 0, -1.5f}},
      {"running toward it beyond the band is left alone", wide, 2.5f, {3, 0, -4}, {3, 0, -4}},
      {"no band: pushed aside keeps the along part", narrow, 0.5f, {0.3f, 0, 2}, {0.3f, 0, 0}},
      {"no band: running is pulled onto it", narrow, 0.5f, {4, 0, 1}, {4, 0, -0.5f}},
      {"hanging from a ledge", wide, 0.5f, {0, 0, 0}, {0, 0, 0}, 0, PersonSim::kStateLedge},
      {"thrown by the hammer", wide, 0.5f, {0, 0, 0}, {0, 0, 0}, 0, 38},
      {"jumping to a destination", wide, 0.5f, {0, 0, 0}, {0, 0, 0}, 0, PersonSim::kStateIdle, 0},
  };
  for (const Case& c : cases) {
    c.p->mPos = {0, 0, c.z};
    c.p->mState = c.state;
    c.p->Set(PSF_STEERING, (c.flags & PSF_STEERING) != 0);
    Loco(c.p)->mFollowSpline = c.follow;
    V_t v = c.v;
    Loco(c.p)->SetVelocity(&v);
    Loco(c.p)->CalcNewPosition(kStep);
    ExpectNear(Loco(c.p)->mpPostCollide->mWantedVel, c.expected, 1e-4f, c.what);
  }
  ExpectNear(*wide->mpLocoMotion->GetDirection(), {1, 0, 0}, 1e-6f, "the tangent");

  // The floor: more than 0.15 below the spline the person is put back on it and loses its
  // downward speed; falling from above, or just below, nothing changes.
  struct Floor {
    float y;
    V_t v;
    float y2;
    V_t expected;
  } floors[] = {
      {-0.3f, {1, -2, 0}, 0.0f, {1, 0, 0}},
      {-0.1f, {1, -2, 0}, -0.1f, {1, -2, 0}},
      {1.0f, {1, -2, 0}, 1.0f, {1, -2, 0}},
  };
  wide->mState = PersonSim::kStateIdle;
  Loco(wide)->mFollowSpline = 1;
  for (const Floor& f : floors) {
    wide->mPos = {0, f.y, 0};
    V_t v = f.v;
    Loco(wide)->SetVelocity(&v);
    Loco(wide)->CalcNewPosition(kStep);
    EXPECT_FLOAT_EQ(wide->mPos.y, f.y2) << f.y;
    ExpectNear(Loco(wide)->mpPostCollide->mWantedVel, f.expected, 1e-4f, "floor");
  }
  // The snapped proxy stands on the spline and integrates at once.
  wide->mPos = {0, -0.5f, 0};
  Loco(wide)->CalcNewPosition(kStep);
  EXPECT_NEAR(Loco(wide)->mpProxy->getPosition().y, 0.4f, 1e-5f);
  EXPECT_NEAR(Loco(wide)->mpPostCollide->mSmoothedPos.y, 0.4f, 1e-5f);
  EXPECT_EQ(Loco(wide)->mpPostCollide->mCounter, Loco(wide)->mpPostCollide->mPeriod);
}

TEST_F(PersonSplineTest, AnIdlePersonBesideItsSplineWalksOntoItAtTheCorrectionSpeed) {
  const auto paths = Paths({{"rail", {0, 0, 0}, {{-20, 0, 0}, {20, 0, 0}}}});
  PersonSimDesc banded = mRailed;
  banded.movementmodeSplineWidth = 1.0f;
  banded.movementmodeVundCorrectionSpd = 0.5f;
  PersonSim* p = Railed(&banded, {0, 0, 0.6f}, 0.0f, nullptr, false, 1);
  Frames(p, 10);
  EXPECT_NEAR(p->mPos.z, 0.6f, 1e-5f);  // not bound yet: it stays
  Loco(p)->SetLedgeSpline(paths[0]);
  Frames(p, 31);  // half a second of drift after the first frame
  EXPECT_NEAR(p->mPos.z, 0.6f - 0.25f, 0.03f);
  EXPECT_NEAR(p->mPos.y, 0.0f, 0.02f);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonSplineTest, ALyingCapsuleTurnsWithTheFacing) {
  PersonSimDesc lying = mRailed;
  lying.objectHorizontalProxy = 1;
  PersonSim* p = Railed(&lying, {0, 0, 0}, 0.0f);
  const auto* capsule = dynamic_cast<const hkCapsuleShape*>(Loco(p)->GetPhantomShape()->getShape());
  ASSERT_NE(capsule, nullptr);
  EXPECT_EQ(capsule->getVertex(0).x, -0.5f);
  EXPECT_EQ(capsule->getVertex(1).x, 0.5f);
  EXPECT_EQ(capsule->getVertex(1).y, 0.0f);
  // Turned a quarter (shown smoothly at "TurnSpeed"): the capsule lies along the facing.
  p->SetAngle(kPi / 2, 0);
  Frames(p, 30);
  EXPECT_NEAR(p->mTargetAngle, kPi / 2, 1e-5f);
  const hkTransform& t = Loco(p)->GetPhantomShape()->getTransform();
  EXPECT_NEAR(t.m_rotation.col[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(t.m_rotation.col[0].z, 1.0f, 1e-5f);
  EXPECT_NEAR(t.m_rotation.col[1].y, 1.0f, 1e-5f);
  // Crouching and standing up again use the upright shapes.
  ASSERT_EQ(p->mpLocoMotion->SetCrouch(1), 1);
  ASSERT_EQ(p->mpLocoMotion->SetCrouch(0), 1);
  capsule = dynamic_cast<const hkCapsuleShape*>(Loco(p)->GetPhantomShape()->getShape());
  ASSERT_NE(capsule, nullptr);
  EXPECT_EQ(capsule->getVertex(1).y, 1.0f);
}

TEST_F(PersonSplineTest, UnderALowCeilingACrouchedPersonStandsUpOnceThereIsRoom) {
  PersonSim* p = Railed(&mRailed, {0, 0, 0});
  auto shape = [p] { return Loco(p)->GetPhantomShape()->getShape()->getType(); };
  hkRigidBody* ceiling = AddFixedBox({0, 2.2f, 0}, {3, 1, 3});  // its bottom at 1.2
  Frames(p, 2);
  ASSERT_EQ(p->mpLocoMotion->SetCrouch(1), 1);
  EXPECT_EQ(p->mpLocoMotion->SetCrouch(0), 0);
  EXPECT_EQ(Loco(p)->mStandUpPending, 1);
  Frames(p, 10);
  EXPECT_EQ(shape(), hkShape::SHAPE_SPHERE);
  EXPECT_EQ(Loco(p)->mStandUpPending, 1);
  HavokPhysics::GetWorld()->removeEntity(ceiling);
  Frames(p, 1);
  EXPECT_EQ(shape(), hkShape::SHAPE_CAPSULE);
  EXPECT_EQ(Loco(p)->mStandUpPending, 0);

  // A dodge roll gives the stand-up up; crouching again does too.
  AddFixedBox({0, 2.2f, 0}, {3, 1, 3});
  ASSERT_EQ(p->mpLocoMotion->SetCrouch(1), 1);
  EXPECT_EQ(p->mpLocoMotion->SetCrouch(0), 0);
  p->mpLocoMotion->UpdateMotion(kStep);
  EXPECT_EQ(Loco(p)->mStandUpPending, 1);
  p->mState = PersonSim::kStateDodgeRoll;
  p->mpLocoMotion->UpdateMotion(kStep);
  EXPECT_EQ(Loco(p)->mStandUpPending, 0);
  EXPECT_EQ(shape(), hkShape::SHAPE_SPHERE);
  EXPECT_EQ(p->mpLocoMotion->SetCrouch(0), 0);
  EXPECT_EQ(p->mpLocoMotion->SetCrouch(1), 1);
  EXPECT_EQ(Loco(p)->mStandUpPending, 0);
}

// ---- Placement and the other calls ------------------------------------------------------------

TEST_F(PersonSplineTest, BeamBindsTheNearestSplineAndKeepsTheFeetWhereTheyAre) {
  // Without any spline in the world only the position changes.
  PersonSim* p = Railed(&mRailed, {0, 0, 0});
  const V_t first = {3, 0, 1};
  EXPECT_EQ(p->Beam(&first, 0.0f, 0), 1);
  ExpectNear(p->mPos, first, 1e-6f, "unbound");
  EXPECT_EQ(Loco(p)->GetSpline(), nullptr);
  EXPECT_NEAR(Loco(p)->mpProxy->getPosition().y, 0.4f, 1e-6f);  // the shape's origin

  const auto paths = Paths({
      {"near", {0, 0, 0}, {{-5, 0, 2}, {5, 0, 2}}},
      {"far", {0, 0, 0}, {{-5, 0, -6}, {5, 0, -6}}},
  });
  const int nearLocks = paths[0]->mpContainer->GetLockCount(), farLocks = paths[1]->mpContainer->GetLockCount();
  const V_t to = {1, 0, -5};
  p->Beam(&to, 0.0f, 0);
  EXPECT_EQ(Loco(p)->GetSpline(), paths[1]);
  ExpectNear(p->mPos, {1, 0, -6}, 1e-5f, "onto the far spline");
  const V_t back = {1, 0, 1.5f};
  p->Beam(&back, 0.0f, 0);
  EXPECT_EQ(Loco(p)->GetSpline(), paths[0]);
  EXPECT_EQ(paths[0]->mpContainer->GetLockCount(), nearLocks + 1);
  EXPECT_EQ(paths[1]->mpContainer->GetLockCount(), farLocks);
  ExpectNear(p->mPos, {1, 0, 2}, 1e-5f, "onto the near spline");
  const hkVector4 proxy = Loco(p)->mpProxy->getPosition();
  ExpectNear({proxy.x, proxy.y, proxy.z}, {1, 0.4f, 2}, 1e-5f, "the proxy the radius above the feet");
  Frames(p, 20);
  EXPECT_NEAR(p->mPos.y, 0.0f, 0.02f);  // standing, not dropped through the floor

  // The plain proxy is placed the same way.
  PersonSim* plain = Make(3, "zoned");
  const V_t there = {-3, 0, 4};
  plain->Beam(&there, 0.0f, 0);
  auto* loco = static_cast<HavokLocoMotion*>(plain->mpLocoMotion);
  EXPECT_NEAR(loco->mpProxy->getPosition().y, 0.4f, 1e-6f);
  EXPECT_NEAR(loco->mpPostCollide->mSmoothedPos.y, 0.4f, 1e-6f);
  Frames(plain, 10);
  EXPECT_NEAR(plain->mPos.y, 0.0f, 0.02f);
}

TEST_F(PersonSplineTest, OnlyThePlayersInAirTestUsesTheUnsupportedTime) {
  PersonSim* player = Railed(&mRailed, {0, 0, 0}, 0.0f, nullptr, false, 1);
  PersonSim* other = Railed(&mRailed, {2, 0, 0});
  for (PersonSim* p : {player, other}) {
    ASSERT_TRUE(p->Is(PSF_GROUNDPROBE) && p->Is(PSF_FORCERAYCAST));
    p->mGroundHeight = 0.0f;
    p->mPos.y = 1.0f;  // below "maxgrounddist" (1.5)
    Loco(p)->mUnsupportedTime = 1.0f;
  }
  EXPECT_EQ(player->mpLocoMotion->IsInAir(0.2f, 0.25f), 1);
  EXPECT_EQ(other->mpLocoMotion->IsInAir(0.2f, 0.25f), 0);
  other->mPos.y = 1.6f;
  EXPECT_EQ(other->mpLocoMotion->IsInAir(0.2f, 0.25f), 1);

  // A velocity change integrates the very next step; the proxy velocity goes straight to
  // the proxy's listener.
  auto* post = Loco(other)->mpPostCollide;
  post->mCounter = 0;
  const V_t up = {0, 2, 0};
  other->mpLocoMotion->IncrVelChange(&up);
  EXPECT_EQ(post->mCounter, post->mPeriod);
  post->mCounter = 0;
  V_t change = {1, 0, 0};
  other->mpLocoMotion->SetVelChange(&change);
  EXPECT_EQ(post->mCounter, post->mPeriod);
  V_t rope = {0, 0, 3};
  other->mpLocoMotion->SetProxyVelocity(&rope);
  ExpectNear(post->mWantedVel, rope, 0, "rope");
}

}  // namespace
