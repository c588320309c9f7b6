// The grapple-target state at 60 Hz on a floor: the second plunger's flight to the point,
// the hit and reached callbacks, the pull and its two ends, a target that holds on (grab,
// retract, idle), the facing, and the exit pulling back a plunger still out.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "player/plunger.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

constexpr int kMovePulledLoop = 73;

const char kGrappleTable[] = R"(<descriptors>
  <animtable name="animtable_grapple">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="grapplepulledloop" anim="body_run"/>
    <set move="grappleretract" anim="body_hit"/>
  </animtable>
</descriptors>)";

// The calls of the two callbacks: how many, with how many arguments, and the second one.
struct CallLog {
  int hits = 0, reached = 0, hitArgs = 0;
  NomvexObject* hitTarget = nullptr;
  PersonSim* person = nullptr;
};
CallLog& Calls() {
  static CallLog log;
  return log;
}

// A container that holds one component: the grapple target's object.
class TargetObject : public ComponentContainer {
 public:
  explicit TargetObject(const Mtx_t* at)
      : ComponentContainer(at, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0), target(0, this, nullptr) {}
  int GetNumComponents() override { return 1; }
  Component* GetComponent(unsigned int i) override { return i == 0 ? &target : nullptr; }
  GrappleTargetComponent target;
};

class PersonGrappleTargetTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kGrappleTable, (int)sizeof kGrappleTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    Calls() = CallLog{};
    mHit = DScriptMgr::AddFunction("grapplehit", 2, [](int nargs, int result) {
      ++Calls().hits;
      Calls().hitArgs = nargs;
      Calls().person = static_cast<PersonSim*>(NomvexObject::GetThis(&VM::mpStack[0], PersonSim::kTypeCrc));
      Calls().hitTarget = nargs > 1 ? NomvexObject::GetThis(&VM::mpStack[1], ComponentContainer::kTypeCrc) : nullptr;
      VM::ReturnNil(result);
    }, nullptr);
    mReached = DScriptMgr::AddFunction("grapplereached", 1, [](int, int result) {
      ++Calls().reached;
      VM::ReturnNil(result);
    }, nullptr);
    VM::LockObject(mHit);
    VM::LockObject(mReached);
  }
  void TearDown() override {
    // The plungers and the target objects were the tests' own.
    for (int i = 0; mPersons && i < kPersons; ++i) {
      mPersons[i].mpGrappleTargetHitCB = mPersons[i].mpGrappleTargetReachedCB = nullptr;
      mPersons[i].SetPlungers(nullptr, nullptr);
      mPersons[i].mpGrappleTargetContainer = nullptr;
    }
    if (mHit) VM::UnlockObject(mHit);
    if (mReached) VM::UnlockObject(mReached);
    PersonFixture::TearDown();
  }
  // A person at the origin facing +x, aimed at the point, with its callbacks.
  PersonSim* Person(V_t point, Plunger* second, ComponentContainer* target = nullptr, V_t at = {0, 0, 0}) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_grapple"), 0, 0, nullptr, -1, 1, 0, 1, nullptr,
              nullptr, 0);
    p->Loaded();
    p->SetPlungers(nullptr, second);
    p->mpGrappleTargetHitCB = mHit;
    p->mpGrappleTargetReachedCB = mReached;
    Frames(p, 2);
    Corvanth::Math::Identity(&p->mGrappleAimMtx);
    p->mGrappleAimMtx.m[12] = point.x;
    p->mGrappleAimMtx.m[13] = point.y;
    p->mGrappleAimMtx.m[14] = point.z;
    p->mpGrappleTargetContainer = target;
    return p;
  }
  // Frames (with the script calls) while the person stays in the state; how many.
  static int FramesInState(PersonSim* p, int max) {
    int n = 0;
    while (n < max && p->mState == PersonSim::kStateGrappleTarget) {
      Frames(p, 1);
      DScriptMgr::ExecuteDelayedCalls();
      ++n;
    }
    return n;
  }

  PersonSimDesc mDesc;
  VM::VMObject* mHit = nullptr;
  VM::VMObject* mReached = nullptr;
  int mNext = 0;
};

TEST_F(PersonGrappleTargetTest, WithoutASecondPlungerThePullEndsNearThePointOrOnTime) {
  struct Case {
    bool wall;  // a wall halfway keeps the person from the point
    int minFrames, maxFrames;
  };
  // The point lowered by 2 is 4.03 away: 0.403 s expected; within 0.5 of it after 3.53 m
  // at 10 m/s, else 0.5 s after the expected time.
  for (const Case& c : {Case{false, 18, 25}, Case{true, 53, 56}}) {
    SCOPED_TRACE(c.wall ? "blocked" : "free");
    if (c.wall) AddFixedBox({0, 1, 2.5f}, {5, 3, 0.25f});
    PersonSim* p = Person({0, 2.5f, 4}, nullptr);
    p->ChangeStateNow(PersonSim::kStateGrappleTarget);
    EXPECT_NEAR(p->mGrappleTargetPos.y, 0.5f, 1e-6f);
    StateStep(p);
    EXPECT_EQ(p->mGrappleTargetSubState, 100);  // pulled at once
    EXPECT_NEAR(p->mGrapplePullTime, Corvanth::Math::Length(Corvanth::Math::Sub(p->mGrappleTargetPos, p->mPos)) / 10.0f,
                1e-5f);
    EXPECT_NEAR(p->mGrapplePullTime, 0.403f, 1e-3f);
    p->mGrappleTargetSubState = 0;
    const int frames = FramesInState(p, 200);
    EXPECT_GE(frames, c.minFrames);
    EXPECT_LE(frames, c.maxFrames);
    EXPECT_EQ(p->mState, PersonSim::kStateAir);
    EXPECT_EQ(Calls().hits, 0);
    EXPECT_EQ(Calls().reached, 1);
    if (!c.wall) {
      EXPECT_LT(Corvanth::Math::Length(Corvanth::Math::Sub(p->mPos, p->mGrappleTargetPos)), 0.75f);
    }
    Calls() = CallLog{};
  }
}

TEST_F(PersonGrappleTargetTest, TheSecondPlungerFliesToThePointAndThePersonFacesIt) {
  Plunger second(0, 0);
  Mtx_t at;
  Corvanth::Math::Identity(&at);
  std::unique_ptr<TargetObject> object(new TargetObject(&at));  // in console memory: scripts see it
  PersonSim* p = Person({3, 2.5f, 4}, &second, object.get());
  p->ChangeStateNow(PersonSim::kStateGrappleTarget);
  Frames(p, 1);
  // Facing the point along the ground: the z row of the matrix points at it.
  EXPECT_NEAR(p->mMtx.m[8], 0.6f, 1e-4f);
  EXPECT_NEAR(p->mMtx.m[9], 0.0f, 1e-4f);
  EXPECT_NEAR(p->mMtx.m[10], 0.8f, 1e-4f);
  // Fired 0.26 below the point at 30 m/s.
  EXPECT_EQ(p->mGrappleTargetSubState, 1);
  EXPECT_NEAR(second.mTargetMtx.m[13], 2.5f - 0.26f, 1e-5f);
  EXPECT_NEAR(second.mTargetMtx.m[12], 3.0f, 1e-5f);
  ASSERT_GT(second.mTotal, 0.0f);
  const float flight = second.mTotal;
  int frames = 0;
  while (frames < 100 && p->mGrappleTargetSubState == 1) {
    Frames(p, 1);
    ++frames;
  }
  EXPECT_NEAR(frames * kStep, flight, 2 * kStep);
  EXPECT_EQ(p->mGrappleTargetSubState, 100);  // the object does not hold on
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Calls().hits, 1);
  EXPECT_EQ(Calls().hitArgs, 2);
  EXPECT_EQ(Calls().person, p);
  EXPECT_EQ(Calls().hitTarget, object.get());
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMovePulledLoop);
  FramesInState(p, 200);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpGrapplePullSound, nullptr);
  EXPECT_EQ(second.mRetracting, 1);
  EXPECT_EQ(Calls().reached, 1);
}

TEST_F(PersonGrappleTargetTest, ATargetThatHoldsOnLeadsThroughTheRetractToIdle) {
  for (const bool retractAnim : {true, false}) {
    SCOPED_TRACE(retractAnim ? "retract animation" : "no retract animation");
    Plunger second(0, 0);
    Mtx_t at;
    Corvanth::Math::Identity(&at);
    std::unique_ptr<TargetObject> object(new TargetObject(&at));
    be_store<u32>(object->target.mParams + GrappleTargetComponent::kAtHang, 1u);
    be_store<f32>(object->target.mParams + GrappleTargetComponent::kAtHangTime, 0.3f);
    PersonSim* p = Person({0, 2.5f, 3}, &second, object.get());
    if (!retractAnim) p->ChangeAnimTable((int)Str_Crc32("animtable_body"));
    const V_t start = p->mPos;
    p->ChangeStateNow(PersonSim::kStateGrappleTarget);
    for (int i = 0; i < 100 && p->mGrappleTargetSubState < 200; ++i) Frames(p, 1);
    ASSERT_EQ(p->mGrappleTargetSubState, 200);
    EXPECT_EQ(p->mpGrapplePullSound, nullptr);  // held: no pull
    int held = 0;
    while (held < 100 && p->mGrappleTargetSubState == 200) {
      Frames(p, 1);
      ++held;
    }
    EXPECT_NEAR(held * kStep, 0.3f, 2 * kStep);
    EXPECT_EQ(second.mRetracting, 0);
    int frames = 0;
    while (frames < 200 && p->mGrappleTargetSubState < 203) {
      Frames(p, 1);
      ++frames;
    }
    ASSERT_EQ(p->mGrappleTargetSubState, 203);
    if (retractAnim) {
      EXPECT_GT(frames, 20);  // the retract animation played
    } else {
      EXPECT_LE(frames, 2);
    }
    EXPECT_EQ(second.mRetracting, 1);
    EXPECT_EQ(Calls().reached, 0);
    FramesInState(p, 200);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    EXPECT_EQ(second.IsOut(), 0);
    EXPECT_EQ(Calls().hits, 1);
    EXPECT_EQ(Calls().reached, 1);
    EXPECT_LT(Corvanth::Math::Length(Corvanth::Math::Sub(p->mPos, start)), 0.05f);
    Calls() = CallLog{};
    p->Destroy();
  }
}

TEST_F(PersonGrappleTargetTest, LeavingWithThePlungerOutPullsItBack) {
  Plunger second(0, 0);
  PersonSim* p = Person({0, 2.5f, 20}, &second);
  p->ChangeStateNow(PersonSim::kStateGrappleTarget);
  Frames(p, 3);
  ASSERT_EQ(p->mGrappleTargetSubState, 1);
  ASSERT_EQ(second.IsOut(), 1);
  p->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_EQ(second.mRetracting, 1);
  Frames(p, 1);
  EXPECT_EQ(Calls().hits, 0);
  // With the plunger home the exit leaves it alone.
  Plunger home(0, 0);
  PersonSim* q = Person({0, 2.5f, 4}, &home);
  q->ChangeStateNow(PersonSim::kStateGrappleTarget);
  q->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_EQ(home.mRetracting, 0);
  EXPECT_EQ(home.IsOut(), 0);
}

}  // namespace
