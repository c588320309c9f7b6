// The person actions on a flat floor: where a shot aims, how long the agent stays busy, and
// what a person that refuses, or a target gone, does to the plan.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actionscombat.h"
#include "ai/aiworlddb.h"
#include "person/personsimdesc.h"
#include "tests/ai/flooragent.h"

namespace {

using persontest::kStep;

class CombatTest : public aitest::FloorAgent {};

TEST_F(CombatTest, AShotAimsAboveShortOfOrBesideItsTarget) {
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  const V_t target = {10, 0, 0};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &target);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  struct Case {
    const char* what;
    int sideways;
    float miss;
    V_t aim;
  } cases[] = {
      {"no miss: the target raised by 1.0", 0, 0.0f, {10, 1, 0}},
      {"short by 2", 0, 2.0f, {8, 1, 0}},
      {"a miss longer than the way: at the target", 0, 20.0f, {10, 1, 0}},
      {"2 aside, across the line of fire", 1, 2.0f, {10, 1, -2}},
  };
  for (const Case& c : cases) {
    for (int byEntry = 0; byEntry < 2; ++byEntry) {
      SCOPED_TRACE(std::string(c.what) + (byEntry ? " (entry)" : " (position)"));
      ActFireAt* shot = byEntry ? ActionMemPool::New<ActFireAt>(Vars(), entry, c.sideways, 0.0f, c.miss)
                                : ActionMemPool::New<ActFireAt>(Vars(), &target, c.sideways, 0.0f, c.miss);
      ASSERT_NE(shot, nullptr);
      shot->SwitchTo(nullptr);
      EXPECT_NEAR(shot->mAimPoint.x, c.aim.x, 1e-4f);
      EXPECT_NEAR(shot->mAimPoint.y, c.aim.y, 1e-4f);
      EXPECT_NEAR(shot->mAimPoint.z, c.aim.z, 1e-4f);
      EXPECT_EQ(p->mState, PersonSim::kStateFire);
      EXPECT_TRUE(Vars()->mFlags & kAiVarBusy);
      ActionMemPool::DeleteAction(shot);
      EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);  // the shot let go of the agent when it went
      p->DoIdle();
    }
  }
  EXPECT_EQ(entry->mLockCount, 1);
  entry->UnLock();
}

TEST_F(CombatTest, AFiredShotKeepsTheAgentBusyThroughItsRecoverTime) {
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  const V_t target = {0, 0, 6};
  auto* shot = ActionMemPool::New<ActFireAt>(Vars(), &target, 0, 0.5f, 0.0f);
  Give({shot});
  // Busy while the person fires and 0.5 s after, every frame but the last; free once the plan
  // ended.
  int frames = 0, busy = 0, firing = 0;
  while (frames < 600 && LastResult() < 1) {
    Think();
    ++frames;
    if (p->mState == PersonSim::kStateFire) ++firing;
    if (Vars()->mFlags & kAiVarBusy) ++busy;
  }
  EXPECT_EQ(LastResult(), 2);
  EXPECT_GT(firing, 0);
  EXPECT_EQ(busy, frames - 1);
  EXPECT_GE(frames, firing + 30);
  EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
}

// A person that refuses: a shot at an entry still ends after the recover time, one at a
// position fails (the goal barred); a shot at an entry no longer located fails too.
TEST_F(CombatTest, RefusedShotsAndLostTargets) {
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  const V_t at = {5, 0, 0};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &at);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  Vars()->mFrameTime = 0.1f;
  p->mState = PersonSim::kStateDead;  // refuses every shot
  {
    ActFireAt shot(Vars(), entry, 0, 0.25f, 0.0f);
    shot.SwitchTo(nullptr);
    EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
    int updates = 0, r = kActionRunning;
    while (r == kActionRunning && updates < 20) {
      r = shot.Update();
      ++updates;
    }
    EXPECT_EQ(r, kActionDone);
    EXPECT_EQ(updates, 4);  // the person's step, then 0.25 s in steps of 0.1
  }
  {
    ActFireAt shot(Vars(), &at, 0, 0.25f, 0.0f);
    shot.SwitchTo(nullptr);
    EXPECT_EQ(shot.Update(), kActionFailedBar);
  }
  p->mState = PersonSim::kStateIdle;
  entry->mFlags &= (u8)~AiWorldDbEntry::kFlagOwnPosition;  // can no longer be located
  {
    ActFireAt shot(Vars(), entry, 0, 0.25f, 0.0f);
    shot.SwitchTo(nullptr);
    EXPECT_EQ(shot.Update(), kActionFailedBar);
  }
  // A throw at it ends at once, nothing thrown.
  {
    ActThrowAt toss(Vars(), entry, 5.0f, 1.0f, 0.5f);
    toss.SwitchTo(nullptr);
    EXPECT_EQ(toss.Update(), kActionDone);
    EXPECT_NE(p->mState, PersonSim::kStateThrow);
  }
  // A grapple at an entry that carries no person never starts.
  {
    entry->mFlags |= AiWorldDbEntry::kFlagOwnPosition;
    ActGrapple grab(Vars(), entry);
    grab.SwitchTo(nullptr);
    EXPECT_EQ(grab.Update(), kActionFailedBar);
    EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  }
  EXPECT_EQ(entry->mLockCount, 1);
  entry->UnLock();
}

// The alert holds for the time the action gives it and then plays its way out; the jump attack
// plays once. The agent is busy through each and the recover time after it.
TEST_F(CombatTest, TheAlertHoldsItsTimeAndTheJumpAttackPlaysOnceEachKeepingTheAgentBusy) {
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* what;
    ActPerson* action;
    int state;
    int minHeld, maxHeld;  // frames in the state's hold (the alert's loop) or in the state
  } cases[] = {
      {"alert", ActionMemPool::New<ActAlert>(Vars(), 1.0f, 0.2f), PersonSim::kStateAlert, 59, 62},
      // The test body's jump attack (its shockwave move) lasts a second.
      {"jump attack", ActionMemPool::New<ActJumpAttack>(Vars(), 0.2f), PersonSim::kStateJumpAttack, 58, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.action, nullptr);
    Give({c.action});
    int frames = 0, in = 0, held = 0;
    for (; frames < 60 * 10 && LastResult() < 1; ++frames) {
      Think();
      if (p->mState != c.state) continue;
      ++in;
      EXPECT_TRUE(Vars()->mFlags & kAiVarBusy);
      if (c.state != PersonSim::kStateAlert || (p->mAlertSubState >= 100 && p->mAlertSubState < 200)) ++held;
    }
    EXPECT_EQ(LastResult(), 2);
    EXPECT_GE(held, c.minHeld);
    EXPECT_LE(held, c.maxHeld);
    EXPECT_GE(frames, in + 12);  // 0.2 s after it
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  }
}

// The stun the action asks for starts with the person's next step: the agent stays busy
// through the stun and the recover time after it, not the recover time alone.
TEST_F(CombatTest, AStunnedAgentIsBusyThroughTheStunAndItsRecoverTime) {
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  // The test body's descriptor names no stun animation (the stun would never start): one
  // of its animations for the length of this test.
  auto* desc = const_cast<PersonSimDesc*>(p->mpDesc);
  const u32 kept = desc->airstompStunanim;
  desc->airstompStunanim = Str_Crc32("body_hit");
  Give({ActionMemPool::New<ActionGetStunned>(Vars(), 0.2f)});
  bool stunned = false;
  int stunFrames = 0;
  int frames = 0;
  for (; frames < 60 * 20 && LastResult() < 1; ++frames) {
    Think();
    if (p->mState == PersonSim::kStateStunned) {
      stunned = true;
      ++stunFrames;
      EXPECT_TRUE(Vars()->mFlags & kAiVarBusy);
    }
  }
  EXPECT_TRUE(stunned);
  EXPECT_EQ(LastResult(), 2);
  EXPECT_GE(frames, stunFrames + 12);  // 0.2 s after the stun
  EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  desc->airstompStunanim = kept;
}

}  // namespace
