// The throw on a floor: the angle limit, the object made in the hand on the release note
// and launched the next frame on its arc, let go at the end; the throws that launch nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/animmtx.h"
#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Rom;

constexpr u32 kRightHandMarker = 0x00F362A5;  // marker 0x62
constexpr u32 kReleaseNote = 0xC48F3A34;      // note flag 0x100
constexpr u32 kThrownProperty = 0x007269B7;

const char kThrowTable[] = R"(<descriptors>
  <animtable name="animtable_throw">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="throw" anim="body_hit"/>
  </animtable>
</descriptors>)";

const char kBallArchetype[] = R"(<archetypes>
  <archetype name="ball" persistent="false">
    <component name="body" type="physicaldynamic"/>
  </archetype>
</archetypes>)";


class PersonThrowTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    ArchetypeMgr::ParseFile(kBallArchetype, (int)sizeof kBallArchetype - 1);
    DescMgr::AddXML(kThrowTable, (int)sizeof kThrowTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");
    mDesc.throwMarker = kRightHandMarker;
    mDesc.throwNote = kReleaseNote;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    ASSERT_NE(mBall.Make(), nullptr);
  }
  void TearDown() override {
    // The objects (and the bodies their components hold) before the physics world.
    for (int i = 0; mPersons && i < kPersons; ++i)
      if (mPersons[i].mActive) mPersons[i].Destroy();
    ComponentContainerMgr::Destroy();
    PersonFixture::TearDown();
  }
  PersonSim* Person() {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    const V_t at = {0, 0, 0};
    p->Create(&at, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_throw"), 0, 0, nullptr, -1, 1, 0, 1, nullptr,
              nullptr, 0);
    p->Loaded();
    p->mThrowObjectId = (int)containertest::Name("ballthrown");
    return p;
  }
  static void UntilReleaseWait(PersonSim* p) {
    for (int i = 0; i < 30 && p->mThrowSubState != 2; ++i) Frames(p, 1);
    ASSERT_EQ(p->mState, PersonSim::kStateThrow);
    ASSERT_EQ(p->mThrowSubState, 2);
  }
  static void Step(PersonSim* p, int notes) {
    p->mpCharacter->GetMasker()->mNotesA = notes;
    StateStep(p);
  }
  // A dynamic body of mass 2 at the object, handed to its dynamic component.
  static hkRigidBody* GiveBody(ComponentContainer* c) {
    auto* dyn = static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(PhysicalDynamicComponent::kType));
    EXPECT_NE(dyn, nullptr);
    if (!dyn) return nullptr;
    const Mtx_t* m = c->GetLocalMtx();
    const V_t at = {m->m[12], m->m[13], m->m[14]};
    auto* shape = new hkBoxShape(hkVector4{0.1f, 0.1f, 0.1f, 0}, 0.0f);
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                                      hkMotion::MOTION_BOX_INERTIA, 2.0f, 0.5f, 0, 0, 0, nullptr,
                                                      nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    dyn->mpBody = body;  // the component holds the body's first reference
    return body;
  }
  static V_t Hand(const ComponentContainer* c) {
    const Mtx_t* m = c->GetLocalMtx();
    return {m->m[12], m->m[13], m->m[14]};
  }

  Rom mBall{"ballthrown", "ball", {0, 0, 0}};
  PersonSimDesc mDesc;
  int mNext = 0;
};

TEST_F(PersonThrowTest, TheObjectAppearsInTheHandOnTheNoteAndFliesTheNextFrame) {
  PersonSim* p = Person();
  const V_t target = {6, 1, 8};
  ASSERT_EQ(p->DoThrow(&target, 5.0f), 1);
  UntilReleaseWait(p);
  Step(p, 0);
  EXPECT_EQ(p->mpThrownObject, nullptr);
  Step(p, 0x100);
  ComponentContainer* ball = p->mpThrownObject;
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(p->mThrowSubState, 3);
  // At the right hand.
  Mtx_t hand;
  Anim_MtxMul(&hand, p->GetMarkerMtx(0x62), &p->mDrawMtx);
  EXPECT_NEAR(Hand(ball).x, hand.m[12], 1e-5f);
  EXPECT_NEAR(Hand(ball).y, hand.m[13], 1e-5f);
  EXPECT_NEAR(Hand(ball).z, hand.m[14], 1e-5f);
  hkRigidBody* body = GiveBody(ball);
  ASSERT_NE(body, nullptr);
  // 10 away and 2 above the hand at 5 a second: 2 s of flight, 10.8 upwards.
  p->mThrowTarget = {Hand(ball).x + 6, Hand(ball).y + 2, Hand(ball).z + 8};
  EXPECT_NEAR(body->getLinearVelocity().y, 0.0f, 1e-6f);  // not before the next frame
  Step(p, 0);
  EXPECT_EQ(p->mThrowSubState, 4);
  const hkVector4 v = body->getLinearVelocity();
  EXPECT_NEAR(v.x, 3.0f, 1e-4f);
  EXPECT_NEAR(v.y, 10.8f, 1e-4f);
  EXPECT_NEAR(v.z, 4.0f, 1e-4f);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, kThrownProperty), ball);
  // The animation over: let go, and it lives on.
  const int locks = ball->GetLockCount();
  p->mThrowTime = 0.0f;
  Step(p, 0);
  EXPECT_EQ(p->mpThrownObject, nullptr);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
  EXPECT_EQ(ball->GetLockCount(), locks - 1);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonThrowTest, TargetsTooSteepAboveAreRefused) {
  struct Case {
    float degrees;  // above the horizontal
    int state;
    int taken;
  };
  const Case cases[] = {
      {0.0f, PersonSim::kStateIdle, 1},      {31.0f, PersonSim::kStateIdle, 1},
      {32.0f, PersonSim::kStateIdle, 0},     {90.0f, PersonSim::kStateIdle, 0},
      {-89.0f, PersonSim::kStateIdle, 1},    {10.0f, PersonSim::kStateRun, 1},
      {10.0f, PersonSim::kStateUserAnim, 1}, {10.0f, PersonSim::kStateAir, 0},
      {10.0f, PersonSim::kStateMelee, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees in state " << c.state);
    PersonSim* p = Person();
    p->mState = c.state;
    const float a = c.degrees * 3.1415927f / 180.0f;
    const V_t target = {p->mPos.x + 10 * std::cos(a), p->mPos.y + 10 * std::sin(a), p->mPos.z};
    EXPECT_EQ(p->DoThrow(&target, 4.0f), c.taken);
    EXPECT_EQ(p->mState, c.taken ? PersonSim::kStateThrow : c.state);
    if (c.state != PersonSim::kStateAir && c.state != PersonSim::kStateMelee) {
      EXPECT_EQ(p->mThrowSpeed, 4.0f);  // written even when the angle refuses
    }
    p->mState = PersonSim::kStateIdle;
  }
}

TEST_F(PersonThrowTest, ThrowsThatLaunchNothing) {
  // Without a throw object the state ends in idle, nothing made.
  PersonSim* p = Person();
  p->mThrowObjectId = 0;
  const V_t ahead = {0, 0, 5};
  ASSERT_EQ(p->DoThrow(&ahead, 5.0f), 1);
  UntilReleaseWait(p);
  Step(p, 0x100);
  EXPECT_EQ(p->mpThrownObject, nullptr);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);

  // A target straight above the hand: the object is let go where it is.
  p = Person();
  ASSERT_EQ(p->DoThrow(&ahead, 5.0f), 1);
  UntilReleaseWait(p);
  Step(p, 0x100);
  ASSERT_NE(p->mpThrownObject, nullptr);
  hkRigidBody* body = GiveBody(p->mpThrownObject);
  ASSERT_NE(body, nullptr);
  const V_t at = Hand(p->mpThrownObject);
  p->mThrowTarget = {at.x, at.y - 3, at.z};
  Step(p, 0);
  const hkVector4 v = body->getLinearVelocity();
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_EQ(p->mThrowSubState, 4);

  // Leaving early lets the held object go.
  p = Person();
  ASSERT_EQ(p->DoThrow(&ahead, 5.0f), 1);
  UntilReleaseWait(p);
  Step(p, 0x100);
  ComponentContainer* ball = p->mpThrownObject;
  ASSERT_NE(ball, nullptr);
  const int locks = ball->GetLockCount();
  p->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_EQ(p->mpThrownObject, nullptr);
  EXPECT_EQ(ball->GetLockCount(), locks - 1);
}

}  // namespace
