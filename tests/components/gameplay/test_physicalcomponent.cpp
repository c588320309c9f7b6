// Physical bodies: fixed and key-framed bodies of level objects, their factory's lists,
// messages, persistence, and the object's matrix taken back from its body.
#include <gtest/gtest.h>

#include <cmath>

#include "components/gameplay/physicalcomponent.h"
#include "core/bigendian.h"
#include "tests/components/gameplay/gameplayfixture.h"

using namespace gameplaytest;
using containertest::Name;

namespace {

const char* kPhysicalArchetypes = R"(<archetypes>
  <archetype name="rock" persistent="false">
    <component name="body" type="physical">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <crc32 name="createmessage" value="make"/>
      <crc32 name="destroymessage" value="unmake"/>
      <crc32 name="collisionlayer" value="layer_dynamic"/>
    </component>
  </archetype>
  <archetype name="pebble" persistent="false">
    <component name="body" type="physical">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
    </component>
  </archetype>
</archetypes>)";

class PhysicalTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kPhysicalArchetypes);
    for (const char* n : {"make", "unmake"}) Name(n);
  }
  static PhysicalComponent* Body(ComponentContainer* c) {
    return static_cast<PhysicalComponent*>(c->GetComponentByType(PhysicalComponent::kType));
  }
  static PhysicalComponentFactory* Factory() { return PhysicalComponentFactory::mpFactory; }
  // The object's rotation about y by a, rows scaled by s, at p.
  static Mtx_t Turned(float a, float s, V_t p) {
    Mtx_t m;
    Mtx_EulerY(&m, a);
    for (int i = 0; i < 12; ++i) m.m[i] *= (i % 4 == 3) ? 1.0f : s;
    m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z;
    return m;
  }
  static void MoveTo(ComponentContainer* c, const Mtx_t& m) {
    c->SetLocalMtx(&m);
    c->ClearFlags(ComponentContainer::kMtxUpToDate);
  }
};

TEST_F(PhysicalTest, AStaticBodyIsFixedAndRestsUntilAMessage) {
  ComponentContainer* c = Object("rock", "rock1", Turned(0.5f, 1.0f, {1, 2, 3}));
  PhysicalComponent* p = Body(c);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Factory()->First(0), p);  // the fresh start put it in the pending list
  EXPECT_EQ(p->GetRigidBody(), nullptr);
  Frame();
  hkRigidBody* body = p->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_FIXED);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), 5u);  // "layer_dynamic"
  EXPECT_EQ(HavokPhysics::GetObjectName(body), (int)Name("rock1"));
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), p);
  // The kit's rotation is the conjugate of the object's.
  Q_t q;
  const Mtx_t m = Turned(0.5f, 1.0f, {1, 2, 3});
  Q_Mtx(&q, &m);
  const hkQuaternion r = body->getRotation();
  EXPECT_NEAR(r.x, -q.x, 1e-6f);
  EXPECT_NEAR(r.y, -q.y, 1e-6f);
  EXPECT_NEAR(r.z, -q.z, 1e-6f);
  EXPECT_NEAR(r.w, q.w, 1e-6f);
  EXPECT_EQ(ToV(body->getPosition()).z, 3.0f);
  // At rest in the static list: not updated any more.
  EXPECT_EQ(Factory()->FirstStatic(0), p);
  EXPECT_EQ(Factory()->First(0), nullptr);
  EXPECT_EQ(Factory()->FirstMoving(0), nullptr);

  // Its messages take it out of the world and put it back, each at the next update.
  c->SendMsg((int)Name("unmake"), 0);
  EXPECT_EQ(Factory()->First(0), p);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  Frame();
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_EQ(Factory()->First(0), p);  // pending while out of the world
  u8 saved[4];
  ASSERT_EQ(p->PersistenceSize(), 4);
  EXPECT_EQ(p->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  c->SendMsg((int)Name("make"), 0);
  Frame();
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(p->GetRigidBody(), body);  // the same body
  EXPECT_EQ(Factory()->FirstStatic(0), p);
  p->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 4u);
  // A loaded zero takes it out again.
  be_store<u32>(saved, 0u);
  EXPECT_EQ(p->PersistenceLoad(saved), saved + 4);
  Frame();
  EXPECT_EQ(body->getWorld(), nullptr);
  c->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(PhysicalTest, WithoutMessagesNothingIsSavedAndALoadIsAFreshStart) {
  ComponentContainer* c = Object("pebble", "p1", At(0, 0, 0));
  PhysicalComponent* p = Body(c);
  Frame();
  ASSERT_NE(p->GetRigidBody(), nullptr);
  EXPECT_EQ(p->PersistenceSize(), 0);
  u8 block[4] = {1, 2, 3, 4};
  EXPECT_EQ(p->PersistenceSave(block), block);
  p->mFlags &= ~PhysicalComponent::kWanted;
  EXPECT_EQ(p->PersistenceLoad(block), block);  // nothing read
  EXPECT_TRUE(p->Is(PhysicalComponent::kWanted));
  EXPECT_TRUE(p->Is(PhysicalComponent::kPlacePending));
  EXPECT_EQ(Factory()->First(0), p);
  c->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(PhysicalTest, AMovingObjectDrivesItsKeyFramedBodyAndReadsItBack) {
  const Mtx_t start = Turned(0.7f, 2.0f, {1, 2, 3});
  ComponentContainer* c = Object("pebble", "mover", start);
  c->SetFlags(ComponentContainer::kMovable);
  PhysicalComponent* p = Body(c);
  Frame();
  hkRigidBody* body = p->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  EXPECT_EQ(Factory()->FirstMoving(0), p);
  // Placed, then read back: the turned object at its own scale of 2.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(c->GetWorldMtx()->m[i], start.m[i], 1e-4f) << i;
  EXPECT_FALSE(p->Is(PhysicalComponent::kMoving));

  // Moves of 0.005 an axis are none: no key-framing, the object stays with its body.
  Mtx_t nudged = start;
  nudged.m[12] += 0.005f, nudged.m[13] += 0.005f, nudged.m[14] += 0.005f;
  MoveTo(c, nudged);
  Frame();
  EXPECT_FALSE(p->Is(PhysicalComponent::kMoving));
  EXPECT_EQ(ToV(body->getLinearVelocity()).x, 0.0f);
  EXPECT_NEAR(c->GetWorldMtx()->m[12], 1.0f, 1e-5f);

  // A real move is key-framed: the velocity that reaches it in one step, a step being at
  // least 0.02 s.
  struct Case {
    float dt, move, velocity;
  };
  float x = 1.0f;
  for (const Case& k : {Case{0.01f, 0.1f, 5.0f}, Case{kStep, 0.1f, 5.0f}, Case{0.05f, 0.1f, 2.0f}}) {
    body->setLinearVelocity(hkVector4{0, 0, 0, 0});  // the step before the update leaves it where it is
    x = ToV(body->getPosition()).x + k.move;
    Mtx_t m = start;
    m.m[12] = x;
    MoveTo(c, m);
    Frame(k.dt);
    EXPECT_TRUE(p->Is(PhysicalComponent::kMoving)) << k.dt;
    EXPECT_NEAR(ToV(body->getLinearVelocity()).x, k.velocity, 1e-3f) << k.dt;
    EXPECT_EQ(p->mStillTimer, PhysicalComponent::kStillTime);
  }
  // A jump of 20 units is not swept: the body is there at once.
  Mtx_t far = start;
  far.m[12] = x + 20.0f;
  MoveTo(c, far);
  Frame();
  EXPECT_NEAR(ToV(body->getPosition()).x, x + 20.0f, 1e-5f);
  EXPECT_NEAR(c->GetWorldMtx()->m[12], x + 20.0f, 1e-5f);

  // A second of stillness brings the body to rest.
  for (int i = 0; i < 120 && p->Is(PhysicalComponent::kMoving); ++i) Frame();
  EXPECT_FALSE(p->Is(PhysicalComponent::kMoving));
  EXPECT_EQ(ToV(body->getLinearVelocity()).x, 0.0f);
  EXPECT_NEAR(ToV(body->getPosition()).x, x + 20.0f, 1e-3f);
  c->Release();
  ComponentContainerMgr::Update(kStep);
}

}  // namespace
