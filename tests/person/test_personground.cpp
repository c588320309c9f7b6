// The person's ground probe over bodies in a physics world, the containers riding on it,
// its blob shadow and its mirror image.
#include <gtest/gtest.h>

#include "components/gameplay/mirrorzonecomponent.h"
#include "person/drawnground.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkshape.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

class PersonGroundTest : public PersonFixture {
 protected:
  // A box whose top is at y = 0, centred at (x, -0.5, z).
  static hkRigidBody* Floor(float x, float z, hkMotion::MotionType motion = hkMotion::MOTION_FIXED) {
    hkBoxShape* shape = new hkBoxShape(hkVector4{5, 0.5f, 5, 0}, 0.0f);
    const V_t at = {x, -0.5f, z};
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      motion, 1, 0.5f, 0, 0, 0, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  PersonSim* Standing(const char* desc, V_t at) {
    Args a;
    a.pos = at;
    a.zoneBody = 0;
    return Make(0, desc, a);
  }
};

TEST_F(PersonGroundTest, ARotatingPlatformsSpinIsInTheGroundVelocity) {
  hkRigidBody* platform = Floor(0, 0, hkMotion::MOTION_KEYFRAMED);
  platform->setAngularVelocity(hkVector4{0, 1, 0, 0});
  platform->setLinearVelocity(hkVector4{0.5f, 0, 0, 0});
  PersonSim* p = Standing("walker", {2, 0.2f, 0});
  EXPECT_EQ(p->DoRayCast(1), platform);
  EXPECT_NEAR(p->mGroundHeight, 0.0f, 1e-4f);
  EXPECT_NEAR(p->mGroundNormal.y, 1.0f, 1e-4f);
  // (0.5, 0, 0) + (0, 1, 0) x ((2, 0.2, 0) - (0, -0.5, 0))
  EXPECT_NEAR(p->mGroundVel.x, 0.5f, 1e-4f);
  EXPECT_NEAR(p->mGroundVel.y, 0.0f, 1e-4f);
  EXPECT_NEAR(p->mGroundVel.z, -2.0f, 1e-4f);
  EXPECT_EQ(p->IsInWorld_RayCast(), 1);
}

// A person standing on a stack of two crates at rest (the crates asleep) comes down within
// a second when a crate of the stack is taken out of the world: the one it stands on, or the
// one under that (the crate above then falls, with the person on it).
TEST_F(PersonGroundTest, APersonOnCratesFallsWhenACrateGoes) {
  struct Stack {
    int removed;  // crate 0 lies on the floor, crate 1 on it
    float x;
    hkRigidBody* crates[2];
    PersonSim* person;
  };
  Stack stacks[] = {{1, 0.0f, {}, nullptr}, {0, 12.0f, {}, nullptr}};
  for (Stack& s : stacks) {
    Floor(s.x, 0);
    for (int k = 0; k < 2; ++k) {
      hkBoxShape* shape = new hkBoxShape(hkVector4{0.5f, 0.5f, 0.5f, 0}, 0.0f);
      const V_t at = {s.x, 0.5f + (float)k, 0};
      s.crates[k] = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                                  hkMotion::MOTION_DYNAMIC, 20, 0.5f, 0, 0, 0, nullptr, nullptr);
      shape->removeReference();
      HavokPhysics::GetWorld()->addEntity(s.crates[k]);
      s.crates[k]->removeReference();
    }
    Args a;
    a.pos = {s.x, 2.05f, 0};
    a.zoneBody = 0;
    s.person = Make(&s - stacks, "walker", a);
  }
  auto frames = [&stacks](int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      for (Stack& s : stacks) s.person->Update(kStep);
    }
  };
  frames(240);
  for (Stack& s : stacks) {
    ASSERT_FALSE(s.crates[0]->isActive() || s.crates[1]->isActive()) << s.removed;
    ASSERT_NEAR(s.person->mPos.y, 2.0f, 0.05f) << s.removed;
    HavokPhysics::GetWorld()->removeEntity(s.crates[s.removed]);
  }
  frames(60);
  for (const Stack& s : stacks) EXPECT_NEAR(s.person->mPos.y, 1.0f, 0.05f) << s.removed;
}

TEST_F(PersonGroundTest, AMissWithoutUpdateClearsOnlyTheSurfaceAndTheGroundVelocity) {
  PersonSim* p = Standing("walker", {50, 10, 50});
  p->mGroundHeight = 7.0f;
  p->mGroundNormal = {0, 0.8f, 0.6f};
  p->mGroundVel = {1, 2, 3};
  p->mStepSound = 5;
  p->maSurfaceSounds[1] = 6;
  p->maSurfaceEffects[2] = 7;
  p->mFootprintTexture = 8;
  p->mFootprintEffect = 9;
  p->SetFlag(PSF_SPECIALSURFACE);
  EXPECT_EQ(p->DoRayCast(0), nullptr);
  EXPECT_EQ(p->mGroundHeight, 7.0f);
  EXPECT_EQ(p->mGroundNormal.z, 0.6f);
  EXPECT_EQ(p->mGroundVel.x, 0.0f);
  EXPECT_EQ(p->mGroundVel.z, 0.0f);
  EXPECT_EQ(p->mStepSound, 0u);
  EXPECT_EQ(p->maSurfaceSounds[1], 0u);
  EXPECT_EQ(p->maSurfaceEffects[2], 0u);
  EXPECT_EQ(p->mFootprintEffect, 0u);
  EXPECT_EQ(p->mFootprintTexture, 8u);
  EXPECT_FALSE(p->Is(PSF_SPECIALSURFACE));
  EXPECT_EQ(p->IsInWorld_RayCast(), 0);
  // With update: the lower of the old height and the end of the ray.
  EXPECT_EQ(p->DoRayCast(1), nullptr);
  EXPECT_EQ(p->mGroundHeight, 7.0f);
  p->mGroundHeight = 9.0f;
  EXPECT_EQ(p->DoRayCast(1), nullptr);
  EXPECT_NEAR(p->mGroundHeight, 10.0f + 0.4f - (1.0f + 1.5f + 0.4f), 1e-5f);
  EXPECT_EQ(p->mGroundNormal.y, 1.0f);
}

TEST_F(PersonGroundTest, BlobShadowAboveAndBelowTheGround) {
  PersonSim* p = Standing("walker", {0, 3, 0});  // "maxgrounddist" 1.5
  p->mGroundHeight = 0.0f;
  PersonSim::BlobShadow b = p->CalcBlobShadow();
  EXPECT_NEAR(b.scale, 0.175f, 1e-6f);
  EXPECT_NEAR(b.alpha, 0.0f, 1e-6f);
  EXPECT_NEAR(b.height, -3.0f, 1e-6f);

  p->mPos.y = -1.0f;
  b = p->CalcBlobShadow();
  EXPECT_NEAR(b.scale, 0.7f, 1e-6f);
  EXPECT_NEAR(b.alpha, 1.0f, 1e-6f);
  EXPECT_EQ(b.height, 0.0f);
  EXPECT_EQ(b.centreX, 0.0f);
  EXPECT_EQ(b.centreZ, 0.0f);
  EXPECT_NEAR(b.halfX, 0.7f, 1e-6f);

  PersonSim::RenderCB(p);
  EXPECT_EQ(p->mShadowsDrawn, 1);
  p->mState = PersonSim::kStateDead;
  PersonSim::RenderCB(p);
  EXPECT_EQ(p->mShadowsDrawn, 1);
  p->mState = 0;
}

TEST_F(PersonGroundTest, TheOwnContainerSitsAtTheCapsulesCentre) {
  struct Case {
    const char* desc;
    float above;  // over the draw matrix, which lies 0.01 below the feet
  };
  for (const Case& c : {Case{"walker", 0.9f}, Case{"lying", 0.4f}}) {
    PersonSim* p = Standing(c.desc, {1, 2, 3});
    p->UpdateContainers(&p->mDrawMtx);
    const Mtx_t* m = p->mpContainer->GetWorldMtx();
    EXPECT_NEAR(m->m[13], 2.0f - 0.01f + c.above, 1e-5f) << c.desc;
    EXPECT_NEAR(m->m[12], 1.0f, 1e-5f);
    // The grab trigger: "TriggerOffset" (-2) along the forward axis from the feet.
    const Mtx_t* grab = p->mpThrowTriggerContainer->GetWorldMtx();
    EXPECT_NEAR(grab->m[12], 1.0f - 2.0f, 1e-5f);
    EXPECT_NEAR(grab->m[13], 2.0f, 1e-5f);
    p->Destroy();
  }
}

TEST_F(PersonGroundTest, TheMirrorImageNeedsTheDescriptorAndAZone) {
  MirrorZoneComponent mirror(0, nullptr, nullptr);
  mirror.mNormal = {1, 0, 0};
  mirror.SetPoint({3, 0, 0});
  Args a;
  a.body = Body();
  a.pos = {1, 0, 0};
  a.zoneBody = 0;
  PersonSim* lying = Make(0, "lying", a);
  a.pos = {1, 0, 5};
  PersonSim* walker = Make(1, "walker", a);
  EXPECT_FALSE(lying->WantsMirror());
  lying->mpMirror = &mirror;
  walker->mpMirror = &mirror;
  EXPECT_TRUE(lying->WantsMirror());
  EXPECT_FALSE(walker->WantsMirror());
  Mtx_t m;
  lying->MirrorMtx(&m);
  EXPECT_NEAR(m.m[12], 5.0f, 1e-5f);  // 1 mirrored in the plane x = 3
  EXPECT_NEAR(m.m[0], -lying->mDrawMtx.m[0], 1e-6f);
  PersonSim::RenderMirrorCB(lying);
  EXPECT_EQ(lying->mMirrorsDrawn, 1);
  lying->mpMirror = nullptr;
  PersonSim::RenderMirrorCB(lying);
  EXPECT_EQ(lying->mMirrorsDrawn, 1);
}

}  // namespace

// The ground drawn under a point: a long street's paving turned a quarter round (its length
// along z), and a walking ground whose wall stands far over the flags a person walks on. A
// point over a piece, within its reach across the ground, has drawn ground under it; beside
// it, or far under its bottom, none.
TEST(DrawnGround, APieceIsUnderWhatItReachesAcrossTheGroundFromItsBottomUp) {
  // Mesh boxes: three unit axes each with its half extent, then the centre.
  const float street[15] = {1, 0, 0, 30, 0, 1, 0, 0.05f, 0, 0, 1, 1.5f, 0, -0.05f, 0};  // 60 long, 3 wide
  const float walk[15] = {1, 0, 0, 5, 0, 1, 0, 2.05f, 0, 0, 1, 5, 5, 2.0f, 5};         // flags at 0, a wall to 4.1
  Mtx_t turned, placed;
  Corvanth::Math::Identity(&turned);
  turned.m[0] = 0, turned.m[2] = -1, turned.m[8] = 1, turned.m[10] = 0;  // x along -z, z along x
  turned.m[12] = 18, turned.m[14] = 24;
  Corvanth::Math::Identity(&placed);
  placed.m[12] = 10, placed.m[14] = 10;
  DrawnGround ground;
  ground.Add(DrawnGround::Of(turned, street));
  ground.Add(DrawnGround::Of(placed, walk));
  struct Case {
    V_t at;
    bool under;
  } cases[] = {
      {{18, 0, 24}, true},     {{18, 0, 50}, true},     {{19.4f, 0, -5}, true},  // along the turned street
      {{21, 0, 24}, false},    {{18, 0, 55}, false},                           // beside it, past its end
      {{18, 0.4f, 30}, true},  {{18, 3, 30}, true},     {{18, -0.7f, 30}, false},  // over it, far under it
      {{13, 0.02f, 16}, true}, {{21, 0.02f, 16}, false},                         // on the walking ground's flags
  };
  for (const Case& c : cases) EXPECT_EQ(ground.Under(c.at), c.under) << c.at.x << " " << c.at.y << " " << c.at.z;
}
