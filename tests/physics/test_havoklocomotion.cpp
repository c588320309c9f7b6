// The character-proxy locomotion of persons in a physics world stepped at 60 Hz: the
// shapes standing and crouched, standing up under a ceiling, velocity changes, the
// proxy integrated every fourth step with the smoothed position, Beam, rigid-body mode,
// the non-physical paths and the closed-form velocity rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/character.h"
#include "anim/characterdesc.h"
#include "core/qornrand.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "physics/personlisteners.h"
#include "platform/physkit/hkshape.h"
#include "render/lightstate.h"
#include "resources/descmgr.h"
#include "tests/physics/proxyworld.h"

namespace {

using proxyworld::kStep;

const char kPersons[] = R"(<descriptors>
  <person name="capsule"><object proxylength="1" proxyradius="0.4"/></person>
  <person name="ball"/>
  <person name="body"><object rigidbody="true" proxyradius="0.5"/></person>
</descriptors>)";

class HavokLocoMotionTest : public proxyworld::ProxyWorldTest {
 protected:
  HavokLocoMotionTest() : ProxyWorldTest(3, kPersons) {}
  static hkRigidBody* AddBox(float x, float y, float z, float hx, float hy, float hz) {
    return ProxyWorldTest::AddBox({x, y, z}, {hx, hy, hz});
  }
  static hkShape::ShapeType Shape(HavokLocoMotion* l) { return l->GetPhantomShape()->getShape()->getType(); }
};

TEST_F(HavokLocoMotionTest, ShapesLayersAndPeriods) {
  Made player = Make("capsule", true, {0, 0, 0});
  Made other = Make("ball", false, {5, 0, 0});
  ASSERT_TRUE(player.loco->mpProxy && other.loco->mpProxy);
  EXPECT_TRUE(player.person->Is(PSF_PHYSICAL));
  EXPECT_EQ(player.loco->mPeriod, 0);
  EXPECT_EQ(other.loco->mPeriod, 3);
  EXPECT_EQ(
      HavokPhysics::GetCollisionFilterLayer(player.loco->GetPhantomShape()->getCollidable()->getCollisionFilterInfo()),
      18u);
  EXPECT_EQ(
      HavokPhysics::GetCollisionFilterLayer(other.loco->GetPhantomShape()->getCollidable()->getCollisionFilterInfo()),
      19u);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(other.loco->GetPhantomShape(), 0x34DCD176), other.person);
  // The shape's origin rests the lower sphere on the feet.
  EXPECT_FLOAT_EQ(player.loco->mpProxy->getPosition().y, 0.4f);
  EXPECT_EQ(Shape(player.loco), hkShape::SHAPE_CAPSULE);
  // "proxylength" 0: a sphere standing and crouched, and crouching still succeeds.
  EXPECT_EQ(Shape(other.loco), hkShape::SHAPE_SPHERE);
  EXPECT_EQ(other.loco->SetCrouch(1), 1);
  EXPECT_EQ(Shape(other.loco), hkShape::SHAPE_SPHERE);
  EXPECT_EQ(other.loco->SetCrouch(0), 1);
  EXPECT_EQ(Shape(other.loco), hkShape::SHAPE_SPHERE);
  EXPECT_EQ(other.loco->GetDirection()->z, 1.0f);
}

TEST_F(HavokLocoMotionTest, StandingUpUnderACeilingIsRefusedBeyond15cm) {
  struct Case {
    float ceiling;  // bottom of the ceiling; the standing capsule's top is at 1.8
    int stands;
  } cases[] = {{1.0f, 0}, {1.7f, 1}};
  for (const Case& c : cases) {
    SetUp();
    AddBox(0, -1, 0, 5, 1, 5);
    AddBox(0, c.ceiling + 1, 0, 5, 1, 5);
    Made m = Make("capsule", true, {0, 0, 0});
    ASSERT_EQ(m.loco->SetCrouch(1), 1);
    ASSERT_EQ(Shape(m.loco), hkShape::SHAPE_SPHERE);
    EXPECT_EQ(m.loco->SetCrouch(0), c.stands) << c.ceiling;
    EXPECT_EQ(Shape(m.loco), c.stands ? hkShape::SHAPE_CAPSULE : hkShape::SHAPE_SPHERE) << c.ceiling;
    EXPECT_NEAR(m.loco->mpProxy->getPosition().y, 0.4f, 1e-4f);
    TearDown();
  }
}

TEST_F(HavokLocoMotionTest, VelocityChangesAreAddedOnce) {
  Made m = Make("ball", false, {0, 0, 0}, false);
  EXPECT_FALSE(m.person->Is(PSF_PHYSICAL));
  const V_t change = {1, 0, 0};
  m.loco->IncrVelChange(&change);
  m.loco->IncrVelChange(&change);
  m.loco->CalcNewPosition(0.5f);
  EXPECT_FLOAT_EQ(m.person->mPos.x, 1.0f);
  m.loco->CalcNewPosition(0.5f);
  EXPECT_FLOAT_EQ(m.person->mPos.x, 1.0f);
  // A velocity and a change together; ClearVelocity keeps a pending change.
  V_t v = {0, 0, 2};
  m.loco->SetVelocity(&v);
  m.loco->IncrVelChange(&change);
  m.loco->ClearVelocity();
  m.loco->CalcNewPosition(1.0f);
  EXPECT_FLOAT_EQ(m.person->mPos.x, 2.0f);
  EXPECT_FLOAT_EQ(m.person->mPos.z, 0.0f);
}

TEST_F(HavokLocoMotionTest, AnOtherPersonsProxyIntegratesEveryFourthStepAndIsFollowedSmoothly) {
  Made m = Make("ball", false, {0, 10, 0});  // in the air, nothing to touch
  const V_t v = {3, 0, 0};
  V_t here = {0, 10, 0};
  m.loco->Beam(&here);  // the feet; the next step integrates
  EXPECT_EQ(m.loco->mpPostCollide->mCounter, 3);
  Frame(m, v);
  const float x1 = m.loco->mpProxy->getPosition().x;
  EXPECT_NEAR(x1, v.x * kStep, 1e-4f);
  for (int i = 0; i < 3; ++i) Frame(m, v);
  EXPECT_EQ(m.loco->mpProxy->getPosition().x, x1);  // waits
  // The fifth step moves it by the four velocities at once; the person follows over the
  // next four steps, closing a quarter, a third, a half and all of the gap.
  const float fractions[4] = {0.25f, 1.0f / 3.0f, 0.5f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    const float before = m.loco->mpPostCollide->mSmoothedPos.x;
    Frame(m, v);
    const float target = m.loco->mpProxy->getPosition().x;
    if (i == 0) {
      EXPECT_NEAR(target - x1, 4 * v.x * kStep, 1e-4f);
    }
    EXPECT_NEAR(m.loco->mpPostCollide->mSmoothedPos.x - before, (target - before) * fractions[i], 1e-5f) << i;
    EXPECT_NEAR(m.person->mVel.x, v.x, 1e-4f);
  }
  EXPECT_FLOAT_EQ(m.person->mPos.x, m.loco->mpProxy->getPosition().x);
  EXPECT_NEAR(m.person->mPos.y, 10.0f, 1e-4f);  // the feet, below the shape's origin
}

// Falling under the person's gravity with a launch on the way, the velocity a person reads
// back is the one it built frame by frame, whether its proxy moves every step or every
// fourth: gravity and the launch add up whole, and both proxies end where the velocities
// take them. Pushing into a wall, it reads the wall's hold steadily, every frame.
TEST_F(HavokLocoMotionTest, EveryPersonsVelocityAddsUpWholeWhateverItsPeriod) {
  const float g = 19.8f;
  hkVector4 ends[2];
  for (int player : {1, 0}) {
    Made m = Make("ball", player != 0, {10.0f * (float)player, 10, 0});
    V_t here = {10.0f * (float)player, 10.4f, 0};
    m.loco->Beam(&here);  // moves in the next step, then every (period + 1)th
    V_t expected = {0, 0, 0};
    for (int i = 1; i <= 25; ++i) {
      if (i == 5) {
        const V_t launch = {2, 6, 0};
        m.loco->IncrVelChange(&launch);
        expected.x += 2, expected.y += 6;
      }
      expected.y -= g * kStep;
      Frame(m, {m.person->mVel.x, m.person->mVel.y - g * kStep, 0});
      ASSERT_NEAR(m.person->mVel.x, expected.x, 1e-4f) << player << " " << i;
      ASSERT_NEAR(m.person->mVel.y, expected.y, 1e-4f) << player << " " << i;
    }
    ends[player] = m.loco->mpProxy->getPosition();
  }
  EXPECT_NEAR(ends[0].x - 0.0f, ends[1].x - 10.0f, 1e-4f);
  EXPECT_NEAR(ends[0].y, ends[1].y, 1e-4f);

  AddBox(0, 19.5f, 20, 50, 0.5f, 50);   // a floor at y 20
  AddBox(2.5f, 21, 20, 0.5f, 1, 5);     // a wall facing -x at x 2
  for (int player : {1, 0}) {
    Made m = Make("ball", player != 0, {1.5f, 20.01f, 20.0f + 2.0f * (float)player});
    for (int i = 0; i < 20; ++i) {
      Frame(m, {3, -0.5f, 0});
      if (i >= 8) {
        EXPECT_NEAR(m.person->mVel.x, 0.0f, 0.05f) << player << " " << i;  // held by the wall
        EXPECT_NEAR(m.person->mVel.y, 0.0f, 0.05f) << player << " " << i;  // and the floor
      }
    }
    EXPECT_NEAR(m.loco->mpProxy->getPosition().x, 2.0f - 0.41f, 0.01f);
  }
}

TEST_F(HavokLocoMotionTest, ThePlayersProxyIntegratesEveryStep) {
  Made m = Make("ball", true, {0, 10, 0});
  const V_t v = {0, 0, 2};
  for (int i = 1; i <= 3; ++i) {
    Frame(m, v);
    EXPECT_NEAR(m.person->mPos.z, i * v.z * kStep, 1e-4f);
  }
  m.loco->Freeze();
  HavokPhysics::Update(kStep);
  m.loco->UpdateMotion(kStep);
  EXPECT_NEAR(m.person->mPos.z, 3 * v.z * kStep, 1e-4f);
}

TEST_F(HavokLocoMotionTest, SwitchingPhysicsOffAndOn) {
  Made m = Make("ball", false, {0, 10, 0});
  m.loco->SetPhysicalInternal(0);
  EXPECT_FALSE(m.person->Is(PSF_PHYSICAL));
  EXPECT_EQ(m.loco->mpProxy, nullptr);
  EXPECT_NE(m.loco->GetPhantomShape(), nullptr);  // kept for the next switch
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 0);
  m.person->mPos = {2, 10, 0};
  m.loco->SetPhysicalInternal(1);
  EXPECT_TRUE(m.person->Is(PSF_PHYSICAL));
  ASSERT_NE(m.loco->mpProxy, nullptr);
  EXPECT_FLOAT_EQ(m.loco->mpProxy->getPosition().x, 2.0f);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 1);
  m.person->Set(PSF_WANTPHYSICAL, false);
  m.loco->ProcessPhysicalStateChange();
  EXPECT_FALSE(m.person->Is(PSF_PHYSICAL));
}

TEST_F(HavokLocoMotionTest, RigidBodyModeFloatsAndMovesOnlyByItsVelocity) {
  Made m = Make("body", false, {0, 5, 0});
  hkRigidBody* body = m.loco->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(m.loco->GetPhantomShape(), nullptr);
  EXPECT_EQ(m.loco->SetCrouch(1), 1);
  for (int i = 0; i < 30; ++i) Frame(m, {0, 0, 0});
  EXPECT_NEAR(m.person->mPos.y, 5.0f, 1e-3f);
  for (int i = 0; i < 30; ++i) Frame(m, {1, 0, 0});
  EXPECT_NEAR(m.person->mPos.x, 0.5f, 0.02f);
  EXPECT_NEAR(m.person->mPos.y, 5.0f, 1e-3f);
  EXPECT_NEAR(m.person->mVel.x, 1.0f, 0.01f);
  V_t to = {0, 2, 0};
  m.loco->Beam(&to);  // the feet: the body's centre goes the radius above them
  EXPECT_FLOAT_EQ(body->getPosition().y, 2.5f);
}

TEST_F(HavokLocoMotionTest, NonPhysicalPersonFollowsItsRagDoll) {
  Made m = Make("ball", false, {0, 0, 0}, false);
  CharacterDesc cd;
  CharacterDesc_Init(&cd, "nobody", "", "noskeleton", 0);
  Character c(&cd, 0, "skel", nullptr, nullptr, 0);
  m.person->mpCharacter = &c;
  m.person->mVel = {7, 8, 9};
  V_t v = {1, 1, 1};
  m.loco->SetVelocity(&v);
  m.loco->UpdateMotion(kStep);
  EXPECT_EQ(m.person->mVel.x, 1.0f);  // without a rag doll: the locomotion's velocity
  m.person->mVel = {7, 8, 9};
  Mtx_t world;
  Corvanth::Math::Identity(&world);
  world.m[12] = 5, world.m[13] = 6, world.m[14] = 7;
  c.ActivateRagDoll(&world, &v, 0, 0, nullptr);
  m.loco->UpdateMotion(kStep);
  EXPECT_EQ(m.person->mPos.x, 5.0f);
  EXPECT_EQ(m.person->mPos.y, 6.0f);
  EXPECT_EQ(m.person->mVel.x, 7.0f);
  m.person->mpCharacter = nullptr;
}

TEST_F(HavokLocoMotionTest, GroundAndAirTestsWithoutAProxy) {
  Made m = Make("ball", false, {0, 0, 0}, false);
  m.person->mGroundHeight = 1.0f;
  struct Case {
    float y;
    int inAir, hitGround;
  } cases[] = {{1.1f, 0, 1}, {2.4f, 0, 0}, {2.6f, 1, 0}};  // "maxgrounddist" 1.5
  for (const Case& c : cases) {
    m.person->mPos.y = c.y;
    EXPECT_EQ(m.loco->IsInAir(0.2f, 0.25f), c.inAir) << c.y;
    EXPECT_EQ(m.loco->IsHitGround(), c.hitGround) << c.y;
  }
  m.loco->CheckSupport(1.0f);
  EXPECT_EQ(m.loco->mUnsupportedTime, 0.0f);
}

TEST_F(HavokLocoMotionTest, SupportOfAProxy) {
  AddBox(0, -1, 0, 5, 1, 5);
  Made m = Make("ball", true, {0, 0, 0});
  for (int i = 0; i < 3; ++i) Frame(m, {0, 0, 0});  // the proxy finds its contacts in a step
  m.loco->CheckSupport(0.5f);
  EXPECT_EQ(m.loco->mUnsupportedTime, 0.0f);
  EXPECT_EQ(m.loco->IsHitGround(), 1);
  // On a 45-degree slope alone there is no walkable ground: not supported.
  hkBoxShape* box = new hkBoxShape(hkVector4{2, 1, 2, 0}, 0.0f);
  const V_t at = {20, -1, 0};
  const float half = 0.3926991f;  // 22.5 degrees
  const Q_t turn = {0, 0, std::sin(half), std::cos(half)};
  hkRigidBody* slope = HavokPhysics::CreateRigidBody(box, &at, &turn, HavokPhysics::GetCollisionFilter(1, 0),
                                                     hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  box->removeReference();
  HavokPhysics::GetWorld()->addEntity(slope);
  slope->removeReference();
  const V_t from = {20, 5, 0}, to = {20, -5, 0};
  float fraction = 0;
  V_t n = {0, 0, 0};
  ASSERT_EQ(HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(0, 0), &fraction, &n, nullptr), 1);
  EXPECT_NEAR(n.y, 0.7071f, 1e-3f);
  const float r = 0.4f + 0.005f;
  V_t centre = {20 + n.x * r, 5 - 10 * fraction + n.y * r, n.z * r};
  m.loco->Beam(&centre);
  for (int i = 0; i < 3; ++i) Frame(m, {0, 0, 0});
  m.loco->CheckSupport(0.5f);
  m.loco->CheckSupport(0.5f);
  EXPECT_EQ(m.loco->mpInteraction->mNoWalkableGround, 1);
  EXPECT_EQ(m.loco->mUnsupportedTime, 1.0f);
  EXPECT_EQ(m.loco->IsHitGround(), 0);
  m.person->mPos.y = 0.3f;  // the probe asks the support time and the height
  EXPECT_EQ(m.loco->IsInAir(0.2f, 0.25f), 1);
  EXPECT_EQ(m.loco->IsInAir(2.0f, 0.25f), 0);
}

TEST_F(HavokLocoMotionTest, VelocityRules) {
  Made m = Make("ball", false, {0, 0, 0}, false);
  PersonSim* p = m.person;
  LightState light;
  p->mpLightState = &light;
  p->mGroundHeight = 0.0f;
  p->mPos.y = 0.01f;  // where the pull is zero
  p->mGroundVel = {0, 0, 0.5f};
  struct Case {
    bool follow;
    V_t normal;
    V_t expect;
  } cases[] = {
      {true, {0.6f, 0.8f, 0}, {0.64f, -0.48f, 0.5f}},   // steep enough: projected onto the ground
      {true, {0.95f, 0.3122f, 0}, {1.0f, 0.0f, 0.5f}},  // too steep (normal y 0.4 or less): unchanged
      {false, {0.6f, 0.8f, 0}, {1.0f, 0.0f, 0.5f}},     // not following the ground
  };
  const V_t wanted = {1, 0, 0};
  for (const Case& c : cases) {
    p->Set(PSF_FOLLOWGROUND, c.follow);
    p->mGroundNormal = c.normal;
    m.loco->CalcMoveAcc(&wanted);
    const V_t* v = m.loco->GetVelocity();
    EXPECT_NEAR(v->x, c.expect.x, 1e-5f);
    EXPECT_NEAR(v->y, c.expect.y, 1e-5f);
    EXPECT_NEAR(v->z, c.expect.z, 1e-5f);
  }
  EXPECT_EQ(light.IsMoving(), 1);
  // Idle: the ground's velocity and a pull towards 0.01 above the ground.
  p->mPos.y = 0.51f;
  m.loco->CalcIdleAcc();
  EXPECT_NEAR(m.loco->GetVelocity()->y, 20.0f * -0.5f * p->mDt, 1e-5f);
  EXPECT_EQ(m.loco->GetVelocity()->z, 0.5f);
  EXPECT_EQ(light.IsMoving(), 0);
  // Air: gravity and the air's extra gravity (-10), with or without a wanted velocity.
  p->mVel = {0, 2, 0};
  m.loco->CalcAirAcc(nullptr);
  EXPECT_NEAR(m.loco->GetVelocity()->y, 2.0f - 19.8f * p->mDt, 1e-5f);
  EXPECT_EQ(m.loco->GetVelocity()->x, 0.0f);
  p->mDt = 0.5f;
  const V_t fwd = {0, 0, 3};
  m.loco->CalcAirAcc(&fwd);  // forward gain 2: 2 x 3 x 0.5 = 3
  EXPECT_NEAR(m.loco->GetVelocity()->z, 3.0f, 1e-5f);
  EXPECT_NEAR(m.loco->GetVelocity()->y, 2.0f - 19.8f * 0.5f, 1e-5f);
  p->mpLightState = nullptr;
}

}  // namespace
