// Dynamic physical bodies: the key-framed body that follows its object and comes to rest,
// the switch between key-framed and dynamic (leaving and re-entering the world), messages,
// actions, the saved pose and the fresh start, and bad data.
#include <gtest/gtest.h>

#include <cmath>

#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "resources/rominstance.h"
#include "tests/components/gameplay/gameplayfixture.h"

using namespace gameplaytest;
using containertest::Name;

namespace {

const char* kDynamicArchetypes = R"(<archetypes>
  <archetype name="door" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <crc32 name="collisionlayer" value="layer_dynamic"/>
      <crc32 name="createmessage" value="make"/>
      <crc32 name="destroymessage" value="unmake"/>
      <crc32 name="dynamicmessage" value="fall"/>
      <crc32 name="0xBA8D99D8" value="hold"/>
      <float name="mass" value="2"/>
      <float name="friction" value="0.5"/>
    </component>
  </archetype>
  <archetype name="loose" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <bool name="isdynamic" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <crc32 name="collisionlayer" value="layer_dynamic"/>
      <crc32 name="0xBA8D99D8" value="hold"/>
      <float name="mass" value="2"/>
    </component>
  </archetype>
  <archetype name="sleeper" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <bool name="isdynamic" value="true"/>
      <bool name="0xD400088D" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <float name="mass" value="1"/>
    </component>
  </archetype>
  <archetype name="romshaped" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <bool name="isdynamic" value="true"/>
      <float name="mass" value="1"/>
    </component>
  </archetype>
  <archetype name="lost" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <bool name="isdynamic" value="true"/>
      <crc32 name="0x40BA79C2" value="nosuchhull"/>
    </component>
  </archetype>
</archetypes>)";

using PD = PhysicalDynamicComponent;

// Counts the steps it ran in (what the test reads of it).
struct StepAction : hkUnaryAction {
  explicit StepAction(hkEntity* e) : hkUnaryAction(e) {}
  void applyAction(const hkStepInfo&) override { ++steps; }
  int steps = 0;
};

class PhysicalDynamicTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kDynamicArchetypes);
    for (const char* n : {"make", "unmake", "fall", "hold", "nosuchhull"}) Name(n);
  }
  static PD* Body(ComponentContainer* c) { return static_cast<PD*>(c->GetComponentByType(PD::kType)); }
  static void MoveTo(ComponentContainer* c, const Mtx_t& m) {
    c->SetLocalMtx(&m);
    c->ClearFlags(ComponentContainer::kMtxUpToDate);
  }
  static V_t Pos(const ComponentContainer* c) { return Corvanth::Math::MtxRow(*c->GetWorldMtx(), 3); }
  static void Remove(ComponentContainer* c) {
    c->Release();
    ComponentContainerMgr::Update(kStep);
  }
};

TEST_F(PhysicalDynamicTest, AKeyFramedBodyFollowsItsObjectAndStopsDeadOnce) {
  ComponentContainer* c = Object("door", "door1", At(1, 2, 3));
  PD* d = Body(c);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetRigidBody(), nullptr);  // made at the first update
  Frame();
  hkRigidBody* body = d->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  EXPECT_TRUE(d->Is(PD::kInWorld));
  EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), 5u);  // "layer_dynamic"
  EXPECT_EQ(HavokPhysics::GetObjectName(body), (int)Name("door1"));
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), d);
  EXPECT_TRUE(c->IsMovable());
  EXPECT_FALSE(d->Is(PD::kMoved));

  // Moves of the object: below 0.01 on every axis the body is at rest; from there on it
  // is driven to the object in one step of max(dt, 0.02).
  struct Case {
    const char* what;
    float move, dt;
    bool driven;
    float velocity;
  } cases[] = {
      {"half a hundredth", 0.005f, kStep, false, 0.0f},
      {"over a hundredth", 0.0125f, kStep, true, 0.0125f * 50.0f},
      {"dt 0.01: inverse step 50", 0.1f, 0.01f, true, 0.1f * 50.0f},
      {"dt 0.05: inverse step 20", 0.1f, 0.05f, true, 0.1f * 20.0f},
  };
  for (const Case& k : cases) {
    // The body first at rest where the object is.
    body->setLinearVelocity(hkVector4{0, 0, 0, 0});
    MoveTo(c, At(ToV(body->getPosition()).x, 2, 3));
    Frame();
    d->mFlags &= ~PD::kMoved;
    const float x = ToV(body->getPosition()).x + k.move;
    MoveTo(c, At(x, 2, 3));
    Frame(k.dt);
    EXPECT_EQ(d->Is(PD::kMoved), k.driven) << k.what;
    EXPECT_NEAR(ToV(body->getLinearVelocity()).x, k.velocity, 1e-3f) << k.what;
  }

  // Driven at 5 a second for 0.02 s, the body arrives: its velocities are zeroed once.
  body->setLinearVelocity(hkVector4{0, 0, 0, 0});
  MoveTo(c, At(ToV(body->getPosition()).x + 0.1f, 2, 3));
  Frame(0.01f);
  ASSERT_NEAR(ToV(body->getLinearVelocity()).x, 5.0f, 1e-3f);
  body->setAngularVelocity(hkVector4{0, 0.1f, 0, 0});
  Frame(0.02f);
  EXPECT_FALSE(d->Is(PD::kMoved));
  EXPECT_EQ(ToV(body->getLinearVelocity()).x, 0.0f);
  EXPECT_EQ(ToV(body->getAngularVelocity()).y, 0.0f);
  // Once: a slow drift within the limit is left alone.
  body->setLinearVelocity(hkVector4{0, 0, 0.1f, 0});
  Frame(0.01f);
  EXPECT_NEAR(ToV(body->getLinearVelocity()).z, 0.1f, 1e-6f);
  // The object is not moved by its key-framed body.
  EXPECT_NEAR(Pos(c).z, 3.0f, 1e-6f);
  Remove(c);
}

TEST_F(PhysicalDynamicTest, SwitchingToKeyFramedLeavesTheWorldAndComesBackAtTheObject) {
  ComponentContainer* c = Object("loose", "crate1", At(0, 5, 0));
  PD* d = Body(c);
  Frame();
  hkRigidBody* body = d->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(d->IsDynamic());
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_BOX_INERTIA);
  EXPECT_NEAR(body->getMass(), 2.0f, 1e-6f);
  EXPECT_TRUE(body->isActive());
  // Dynamic: the body falls and the object (world matrix and own placement) follows.
  for (int i = 0; i < 20; ++i) Frame();
  const float y = ToV(body->getPosition()).y;
  EXPECT_LT(y, 4.8f);
  EXPECT_NEAR(Pos(c).y, y, 1e-5f);
  EXPECT_NEAR(c->GetLocalMtx()->m[13], y, 1e-5f);

  // The key-framed message: out of the world at once, key-framed.
  c->SendMsg((int)Name("hold"), 0);
  EXPECT_FALSE(d->IsDynamic());
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  EXPECT_TRUE(d->Is(PD::kReplace));
  d->SetDynamic(0);  // the same mode: nothing
  // Back at the next update, where the object is now.
  MoveTo(c, At(3, 1, -2));
  Frame();
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  EXPECT_FALSE(d->Is(PD::kReplace));
  const V_t at = ToV(body->getPosition());
  EXPECT_NEAR(at.x, 3.0f, 1e-5f);
  EXPECT_NEAR(at.y, 1.0f, 1e-5f);
  EXPECT_NEAR(at.z, -2.0f, 1e-5f);

  // Wanted or not: out at the next update, back at the one after.
  d->DestroyPhysical();
  Frame();
  EXPECT_EQ(body->getWorld(), nullptr);
  d->CreatePhysical();
  Frame();
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());

  // Dynamic again by the other component's call: the body's motion and the mode follow.
  d->SetDynamic(1);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_DYNAMIC);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  Remove(c);
}

TEST_F(PhysicalDynamicTest, MessagesActionsAndABodyInsertedAsleep) {
  ComponentContainer* door = Object("door", "door2", At(0, 0, 0));
  PD* d = Body(door);
  Frame();
  hkRigidBody* body = d->GetRigidBody();
  ASSERT_NE(body, nullptr);
  struct Case {
    const char* msg;
    bool inWorld, dynamic;
  } cases[] = {
      {"unmake", false, false}, {"make", true, false}, {"fall", true, true}, {"hold", true, false},
  };
  for (const Case& k : cases) {
    door->SendMsg((int)Name(k.msg), 0);
    Frame();
    EXPECT_EQ(body->getWorld() != nullptr, k.inWorld) << k.msg;
    EXPECT_EQ(d->IsDynamic(), k.dynamic) << k.msg;
  }

  // An action goes into the world with the component and leaves before the body.
  auto* action = new StepAction(body);
  d->AddAction(action);
  auto* second = new StepAction(body);
  d->AddAction(second);  // one is held already: refused
  EXPECT_EQ(d->mpAction, action);
  second->removeReference();
  EXPECT_EQ(action->getWorld(), HavokPhysics::GetWorld());
  Frame();
  EXPECT_EQ(action->steps, 1);
  d->SetDynamic(1);
  d->SetDynamic(0);  // key-framed in the world: both leave
  EXPECT_EQ(action->getWorld(), nullptr);
  EXPECT_EQ(body->getWorld(), nullptr);
  Frame();
  EXPECT_EQ(action->getWorld(), HavokPhysics::GetWorld());
  d->RemoveAction();
  EXPECT_EQ(d->mpAction, nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 0);

  // "Insert asleep": the dynamic body enters the world without waking.
  ComponentContainer* s = Object("sleeper", "sleeper1", At(5, 3, 0));
  Frame();
  hkRigidBody* sleeping = Body(s)->GetRigidBody();
  ASSERT_NE(sleeping, nullptr);
  EXPECT_FALSE(sleeping->isActive());
  Frame();
  EXPECT_NEAR(ToV(sleeping->getPosition()).y, 3.0f, 1e-6f);  // it does not fall
  Remove(s);
  Remove(door);
}

TEST_F(PhysicalDynamicTest, TheSavedPoseIsWhereTheBodyStarts) {
  ComponentContainer* c = Object("loose", "crate2", At(0, 5, 0));
  PD* d = Body(c);
  Frame();
  for (int i = 0; i < 10; ++i) Frame();
  hkRigidBody* body = d->GetRigidBody();
  ASSERT_NE(body, nullptr);
  body->setRotation(ToHkRotation(Q_t{0, 0.6f, 0, 0.8f}));

  // A dynamic body's pose in the engine's convention, flags, the padding.
  u8 saved[PD::kSaveBytes];
  ASSERT_EQ(d->PersistenceSize(), 32);
  EXPECT_EQ(d->PersistenceSave(saved), saved + 32);
  EXPECT_NEAR(be_load<f32>(saved + 4), 0.6f, 1e-5f);
  EXPECT_NEAR(be_load<f32>(saved + 12), 0.8f, 1e-5f);
  EXPECT_NEAR(be_load<f32>(saved + 20), ToV(body->getPosition()).y, 1e-6f);
  EXPECT_EQ(saved[28], 1);
  EXPECT_EQ(saved[29], 1);
  EXPECT_EQ(saved[30], 1);
  EXPECT_EQ(saved[31], 0);
  // Key-framed: no valid pose, its bytes zero.
  d->SetDynamic(0);
  u8 held[PD::kSaveBytes];
  d->PersistenceSave(held);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(held[i], 0) << i;
  EXPECT_EQ(held[29], 0);
  EXPECT_EQ(held[30], 0);
  Remove(c);

  // Loaded into an object whose body is not made yet: the object takes the saved pose,
  // holds it, and the body starts there.
  be_store<f32>(saved + 16, 7.0f);
  be_store<f32>(saved + 20, 1.5f);
  be_store<f32>(saved + 24, -1.0f);
  ComponentContainer* fresh = Object("loose", "crate3", At(0, 5, 0));
  PD* f = Body(fresh);
  ASSERT_EQ(f->GetRigidBody(), nullptr);
  EXPECT_EQ(f->PersistenceLoad(saved), saved + 32);
  EXPECT_TRUE(f->Is(PD::kSavedPose));
  EXPECT_NEAR(Pos(fresh).x, 7.0f, 1e-6f);
  ComponentContainerMgr::Update(kStep);  // the object's own update keeps it there
  Frame();
  hkRigidBody* restored = f->GetRigidBody();
  ASSERT_NE(restored, nullptr);
  EXPECT_FALSE(f->Is(PD::kSavedPose));
  EXPECT_NEAR(ToV(restored->getPosition()).x, 7.0f, 1e-4f);
  EXPECT_NEAR(ToV(restored->getPosition()).z, -1.0f, 1e-4f);
  const Q_t q = FromHkRotation(restored->getRotation());
  EXPECT_NEAR(std::fabs(q.y), 0.6f, 1e-4f);

  // A shape that never becomes resident: the object holds the saved pose for good.
  ComponentContainer* lost = Object("lost", "lost1", At(0, 0, 0));
  Body(lost)->PersistenceLoad(saved);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Body(lost)->GetRigidBody(), nullptr);
  EXPECT_NEAR(Pos(lost).x, 7.0f, 1e-6f);
  EXPECT_NEAR(Pos(lost).y, 1.5f, 1e-6f);

  // A load over an existing dynamic body moves the body itself; a fresh start re-reads the
  // parameters and puts the body back at the object at the next insertion.
  be_store<f32>(saved + 16, 2.0f);
  f->PersistenceLoad(saved);
  EXPECT_NEAR(ToV(restored->getPosition()).x, 2.0f, 1e-5f);
  EXPECT_EQ(restored->getWorld(), nullptr);
  EXPECT_FALSE(f->Is(PD::kReplace));
  Frame();
  EXPECT_EQ(restored->getWorld(), HavokPhysics::GetWorld());
  restored->setLinearVelocity(hkVector4{1, 0, 0, 0});
  f->PersistenceReset();
  EXPECT_EQ(restored->getWorld(), nullptr);
  EXPECT_TRUE(f->Is(PD::kReplace));
  EXPECT_EQ(ToV(restored->getLinearVelocity()).x, 0.0f);
  EXPECT_TRUE(f->IsDynamic());
  Remove(lost);
  Remove(fresh);
}

TEST_F(PhysicalDynamicTest, ShapeNameZeroTakesTheRomInstancesAndBadDataIsTold) {
  // The rom instance names its collision shape; the archetype names none.
  containertest::Rom rom("shaped1", "romshaped", {0, 2, 0});
  std::vector<u8> payload(8);  // a word, then the shape's name
  be_store<u32>(payload.data() + 4, Name("cratehull"));
  rom.Entry(kRomEntryCollision, payload);
  ASSERT_NE(rom.Make(), nullptr);
  ComponentContainer* c = Place("shaped1");
  ASSERT_NE(c, nullptr);
  Frame();
  ASSERT_NE(Body(c)->GetRigidBody(), nullptr);
  EXPECT_TRUE(Body(c)->GetRigidBody()->getShape() != nullptr);

  // No shape anywhere, a shape found nowhere, no mass: a console line each; the first two
  // never get a body, the last takes mass 1.
  mConsole->Clear();
  ComponentContainer* bare = Object("romshaped", "bare1", At(0, 0, 0));
  EXPECT_TRUE(mConsole->Contains("names no collision shape"));
  ComponentContainer* lost = Object("lost", "lost2", At(0, 0, 0));
  Frame();
  EXPECT_TRUE(mConsole->Contains("is found nowhere"));
  EXPECT_EQ(Body(bare)->GetRigidBody(), nullptr);
  EXPECT_EQ(Body(lost)->GetRigidBody(), nullptr);
  mConsole->Clear();
  ComponentContainer* light = Object("loose", "light1", At(0, 0, 0));
  be_store<f32>(Body(light)->mParams + PD::kAtMass, -1.0f);
  Frame();
  EXPECT_TRUE(mConsole->Contains("has mass -1, its body takes mass 1"));
  ASSERT_NE(Body(light)->GetRigidBody(), nullptr);
  EXPECT_NEAR(Body(light)->GetRigidBody()->getMass(), 1.0f, 1e-6f);
  Remove(light);
  Remove(lost);
  Remove(bare);
  Destroy(c);  // before its rom instance goes
}

}  // namespace
