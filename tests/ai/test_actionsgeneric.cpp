// The animation, facing, waiting and generic actions on a flat floor, in plans the agent runs
// as it thinks each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ai/actionsgeneric.h"
#include "ai/aiworlddb.h"
#include "tests/ai/flooragent.h"

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;

// Counts how often it becomes the plan's current action; done at once.
class Count : public ActionBase {
 public:
  Count(AiNpcVariables* vars, int* counter) : ActionBase(vars), mpCounter(counter) {}
  void SwitchTo(const AiPlanSharedData*) override { ++*mpCounter; }
  int Update() override { return kActionDone; }
  int* mpCounter;
};

class GenericTest : public aitest::FloorAgent {};

TEST_F(GenericTest, WaitingAndStartingThePlanAgain) {
  ASSERT_NE(Stand(), nullptr);
  // Waiting 0 is done at its first update; 0.5 s takes 30 frames.
  ActionWait none(Vars(), 0.0f);
  none.SwitchTo(nullptr);
  EXPECT_EQ(none.Update(), kActionDone);
  Give({ActionMemPool::New<ActionWait>(Vars(), 0.5f)});
  EXPECT_NEAR(RunPlan(600), 31, 1);

  struct Case {
    int count;
    int runs;  // of the plan, -1: still running after 40 runs
  } cases[] = {{2, 3}, {1, 2}, {-1, 1}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    int runs = 0;
    Give({ActionMemPool::New<Count>(Vars(), &runs), ActionMemPool::New<ActionRestartPlan>(Vars(), c.count)});
    RunPlan(200);
    if (c.runs < 0) {
      EXPECT_EQ(mpAgent->mGoalMgr.mState, AiGoalMgr::kStateRun);
      EXPECT_GT(runs, 40);
    } else {
      EXPECT_EQ(runs, c.runs);
      EXPECT_EQ(LastResult(), 2);
    }
  }
}

// The mood set stays when the plan completes and comes back when a new goal cuts it short;
// so does the avoidance switch.
TEST_F(GenericTest, MoodAndAvoidanceComeBackWhenThePlanIsCutShort) {
  PersonSim* p = Stand();
  ASSERT_NE(p, nullptr);
  p->mMood = 1;
  Give({ActionMemPool::New<ActionSetMood>(Vars(), 3), ActionMemPool::New<GenIgnoreAvoidance>(Vars(), 1)});
  RunPlan(10);
  EXPECT_EQ(LastResult(), 2);
  mpAgent->mGoalMgr.Reset();
  EXPECT_EQ(p->mMood, 3);
  EXPECT_TRUE(Vars()->mFlags & kAiVarIgnoreAvoidance);

  Vars()->mFlags &= (u16)~kAiVarIgnoreAvoidance;
  Give({ActionMemPool::New<ActionSetMood>(Vars(), 5), ActionMemPool::New<GenIgnoreAvoidance>(Vars(), 1),
        ActionMemPool::New<ActionWait>(Vars(), 10.0f), ActionMemPool::New<ActionWait>(Vars(), 0.0f)});
  for (int i = 0; i < 5; ++i) Think();
  EXPECT_EQ(p->mMood, 5);
  EXPECT_TRUE(Vars()->mFlags & kAiVarIgnoreAvoidance);
  mpAgent->mGoalMgr.Reset();  // a new goal: the plan goes
  EXPECT_EQ(p->mMood, 3);
  EXPECT_FALSE(Vars()->mFlags & kAiVarIgnoreAvoidance);
}

TEST_F(GenericTest, FacingAnAngleAnEntryOrAPosition) {
  PersonSim* p = Stand({0, 0, 0}, 0.0f);
  ASSERT_NE(p, nullptr);
  // An angle: turned to at the rate, done within 0.1 rad; smooth turning while it lives.
  auto* face = ActionMemPool::New<GenFace>(Vars(), kPi / 2.0f, 5.0f, 0.0f);
  EXPECT_TRUE(Vars()->mFlags & kAiVarSmoothTurn);
  Give({face});
  const int frames = RunPlan(120);
  EXPECT_EQ(LastResult(), 2);
  EXPECT_NEAR(Vars()->mTargetYaw, kPi / 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(Vars()->mTurnRate, 5.0f);
  EXPECT_LT(std::fabs(p->mRequestedAngle - kPi / 2.0f), 0.1f);
  EXPECT_GE(frames, 19);  // 1.57 rad at 5 rad/s at the least, smoothly
  mpAgent->mGoalMgr.Reset();
  EXPECT_FALSE(Vars()->mFlags & kAiVarSmoothTurn);

  // An entry 0.4 away: no turning, never done.
  const V_t near = {0.0f, 0.0f, 0.4f + p->mPos.z};
  const V_t nearAt = {p->mPos.x, 0.0f, near.z};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &nearAt);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  Vars()->mTargetYaw = 1.0f;
  Vars()->mTurnRate = 2.0f;
  GenFace atEntry(Vars(), entry, 3.0f, 0.0f, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(atEntry.Update(), kActionRunning);
  EXPECT_EQ(Vars()->mTargetYaw, 1.0f);
  EXPECT_EQ(Vars()->mTurnRate, 2.0f);
  // Farther: turned to; gone: done.
  entry->mPosition = {p->mPos.x - 5.0f, 0.0f, p->mPos.z};
  EXPECT_EQ(atEntry.Update(), kActionRunning);
  EXPECT_NEAR(std::fabs(Vars()->mTargetYaw), kPi, 1e-4f);
  EXPECT_TRUE(p->Is(PSF_TURNTOREQUESTED));
  entry->mFlags &= (u8)~AiWorldDbEntry::kFlagOwnPosition;
  EXPECT_EQ(atEntry.Update(), kActionDoneToo);
  entry->mFlags |= AiWorldDbEntry::kFlagOwnPosition;

  // A position with an offset; another action owning the turn keeps it.
  const V_t north = {p->mPos.x, 0.0f, p->mPos.z + 5.0f};
  GenFace atPos(Vars(), &north, 3.0f, 0.5f);
  int owner = 0;
  Vars()->mpTurnOwner = reinterpret_cast<ActionBase*>(&owner);
  Vars()->mTargetYaw = -1.0f;
  atPos.Update();
  EXPECT_EQ(Vars()->mTargetYaw, -1.0f);
  Vars()->mpTurnOwner = nullptr;
  atPos.Update();
  EXPECT_NEAR(Vars()->mTargetYaw, kPi / 2.0f + 0.5f, 1e-4f);
  entry->UnLock();
}

TEST_F(GenericTest, LookingAroundTurnsFirstBackSecondBack) {
  PersonSim* p = Stand({0, 0, 0}, 0.3f);
  ASSERT_NE(p, nullptr);
  const f32 base = p->mAngle;
  auto* look = ActionMemPool::New<ActionLookAround>(Vars(), 60.0f, -45.0f, 4.0f);
  Give({look});
  Vars()->mFlags |= kAiVarSmoothTurn;  // turning at the rate the action asks
  std::vector<int> steps;
  std::vector<f32> yawAtStep;
  int frames = 0;
  for (; frames < 600 && LastResult() < 1; ++frames) {
    Think();
    if (Plan().mpCurrent == look && (steps.empty() || steps.back() != look->mStep)) {
      steps.push_back(look->mStep);
      yawAtStep.push_back(p->mAngle);
    }
  }
  EXPECT_EQ(LastResult(), 2);
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3}));
  const f32 first = base + 60.0f * 0.0174533f, second = base - 45.0f * 0.0174533f;
  ASSERT_EQ(yawAtStep.size(), 4u);
  EXPECT_NEAR(yawAtStep[1], first, 0.1f);
  EXPECT_NEAR(yawAtStep[2], base, 0.1f);
  EXPECT_NEAR(yawAtStep[3], second, 0.1f);
  EXPECT_NEAR(p->mAngle, base, 0.1f);
  // Switched from: back to the base at full rate.
  EXPECT_NEAR(Vars()->mTargetYaw, base, 1e-5f);
  EXPECT_NEAR(Vars()->mTurnRate, 2.0f * kPi, 1e-5f);
}

// A moving person is faced the way it goes; a still one keeps its yaw.
TEST_F(GenericTest, FacingFrontFollowsTheMove) {
  PersonSim* p = Stand();
  ASSERT_NE(p, nullptr);
  ActionFaceFront front(Vars());
  Vars()->mTargetYaw = 0.7f;
  p->mVel = {0.05f, 0, 0.05f};
  EXPECT_EQ(front.Update(), kActionRunning);
  EXPECT_EQ(Vars()->mTargetYaw, 0.7f);
  p->mVel = {0, 0, -3};
  EXPECT_EQ(front.Update(), kActionRunning);
  EXPECT_NEAR(Vars()->mTargetYaw, -kPi / 2.0f, 1e-5f);
  EXPECT_NEAR(Vars()->mTurnRate, 2.0f * kPi, 1e-5f);
}

}  // namespace
