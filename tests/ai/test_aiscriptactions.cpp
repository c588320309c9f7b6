// The AI's script vocabulary: goal functions compiled from source build the plan of an agent
// standing on a flat floor. What each function appends (defaults, conversions, raw values),
// what misuse reports, and plans that run: facing, animations, a plan repeated for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "ai/actionscombat.h"
#include "ai/actionsgeneric.h"
#include "ai/actionsmove.h"
#include "ai/actionsroad.h"
#include "ai/aiscriptactions.h"
#include "ai/aiworlddb.h"
#include "core/guest.h"
#include "core/qornqueue.h"
#include "core/reversecrc32mgr.h"
#include "tests/ai/flooragent.h"
#include "tests/support/consolecapture.h"

namespace {

using ActionList = std::vector<ActionBase*>;
constexpr f32 kPi = std::numbers::pi_v<f32>;

// Tests use this fixture in two ways. Build calls a goal function directly and returns the actions
// it appended, without running them; Propose hands the function to the goal evaluation, so that
// Think then runs the plan frame by frame.
class ScriptActionsTest : public aitest::FloorAgent {
 protected:
  void SetUp() override {
    FloorAgent::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so this one has to stop by
    // itself before it uses the agent.
    if (HasFatalFailure()) return;
    // The name's text is registered so that error messages can turn the agent's name id back into
    // "floor_agent"; the misuse test depends on it.
    Corvanth::ReverseCrc32Mgr::Instance()->Add("floor_agent");
    const V_t at = {4, 0, 0};
    mpEntry = AiWorldDbEntry::Create(1, 1.0f, 0, &at);
    ASSERT_NE(mpEntry, nullptr);
    // Held for the whole test. This one lock is the baseline of 1 that the empty-pool test
    // compares mLockCount with.
    mpEntry->Lock();
    VM::VarType v;
    VM::SetUserdata(&v, toGuest(mpEntry));
    // The global e is how the script lines below name this entry: act_fireat(e), gen_face(e, 180,
    // 45) and so on.
    VM::SetVar(Str_Crc32("e"), &v);
  }
  void TearDown() override {
    // The plan is emptied first: actions such as GenFace and MovDriveTo point at the entry, so
    // they must go before its lock is given up.
    Plan().Init();
    // Null when SetUp stopped before the entry was made.
    if (mpEntry) mpEntry->UnLock();
    FloorAgent::TearDown();
  }
  // The actions a goal function of that body appends, called as the goal manager calls it
  // (the agent published); the plan is emptied first.
  ActionList Build(const std::string& body, bool published = true) {
    Plan().Init();
    static int n = 0;
    // The counter is static, so each call gets a new function and file name (goal_case_1,
    // goal_case_2, ...) and no build redefines the function of an earlier one.
    const std::string name = "goal_case_" + std::to_string(++n);
    const std::string src = "function " + name + "(self)\n" + body + "\nend\n";
    EXPECT_EQ(DScriptMgr::LoadScript(src.c_str(), (int)src.size(), (name + ".ds").c_str()), 1) << src;
    // Cleared after loading and before the call, so that what a test reads from the buffer
    // afterwards comes from this goal function alone.
    VM::macErrorBuffer[0] = 0;
    if (published) AiNpc::spAiNpc = mpAgent;
    DScriptMgr::CallWithArgs(Str_Crc32(name.c_str()), nullptr, 0);
    // Reset after each call, so that a later Build with published false really runs with no agent.
    AiNpc::spAiNpc = nullptr;
    return PlanActions();
  }
  // The goals: the evaluation proposes the function of that body.
  void Propose(const std::string& body) {
    // floor_result keeps the first result that isn't 0: for r of 0, 0, 2, 1 it stays 2. Unlike
    // Build, each call defines the same two names again, so a new proposal replaces the one
    // before.
    const std::string src = "function eval(self, r)\n"
                            "  if floor_result == nil or floor_result == 0 then floor_result = r end\n"
                            "  mov_creategoal(0, 1, chosen)\n"
                            "end\n"
                            "function chosen(self)\n" + body +
                            "\nend\n";
    ASSERT_TRUE(Goals(src.c_str(), "eval"));
  }
  // Null both for an index past the end and for an action of another type, so a single ASSERT_NE
  // in a check covers a missing action and a wrong one.
  template <class T>
  static T* As(const ActionList& a, size_t i = 0) {
    return i < a.size() ? dynamic_cast<T*>(a[i]) : nullptr;
  }

  // The entry at (4, 0, 0) that scripts see as e; null until SetUp has created it.
  AiWorldDbEntry* mpEntry = nullptr;
};

TEST_F(ScriptActionsTest, TheVocabularyIsRegisteredWithItsGlobals) {
  // An exact count: adding or removing a native means changing this number. The loop below then
  // proves that each name in the table is a global holding a function.
  EXPECT_EQ(AiScriptActions::sNumNatives, 48);
  for (int i = 0; i < AiScriptActions::sNumNatives; ++i) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(AiScriptActions::saNatives[i].name));
    EXPECT_TRUE(v && VM::GetFunction(v)) << AiScriptActions::saNatives[i].name;
  }
  const struct {
    const char* name;
    float value;
  } globals[] = {{"mood_default", 0}, {"mood_cautious", 1},  {"mood_afraid", 2},    {"mood_aggressive", 3},
                 {"mood_shocked", 4}, {"mood_alert", 5},     {"mood_raining", 6},   {"stand", 0},
                 {"crouch", 1},       {"ur_normal_kick", 0}, {"ur_plan_failed", 1}, {"ur_plan_finished", 2}};
  for (const auto& g : globals) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(g.name));
    // The type is asserted first, so that a global that is missing or isn't a number ends the test
    // here and is never read as one.
    ASSERT_TRUE(v && v->type == VM::TYPE_NUMBER) << g.name;
    EXPECT_EQ(VM::GetNumber(v), g.value) << g.name;
  }
}

TEST_F(ScriptActionsTest, NumbersMadeIntegerTruncateTowardZero) {
  // 2147483520 is the largest float below 2^31 and still converts exactly. From 2^31 up, below
  // -2^31, and for NaN or infinity the result is 0x80000000, so a huge positive number turns
  // negative. AiPopulous_Count behaves differently: it gives 0 for NaN and 2147483647 for 1e20.
  const struct {
    f32 in;
    s32 out;
  } cases[] = {{2.9f, 2},
               {-2.9f, -2},
               {0.0f, 0},
               {-2147483648.0f, (s32)0x80000000u},
               {2147483520.0f, 2147483520},
               {2147483648.0f, (s32)0x80000000u},
               {-3e9f, (s32)0x80000000u},
               {std::nanf(""), (s32)0x80000000u},
               {INFINITY, (s32)0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(ActionUtilsTruncate(c.in), c.out) << c.in;
}

TEST_F(ScriptActionsTest, EachFunctionAppendsItsActionWithItsDefaults) {
  ASSERT_NE(Stand(), nullptr);
  const u32 hit = Str_Crc32("body_hit"), walk = Str_Crc32("body_walk");
  struct Case {
    const char* body;
    size_t count;
    // Left null where there is no action to look at, as for mov_setpos(5).
    std::function<void(const ActionList&)> check;
  };
  const Case cases[] = {
      {"mov_moveto(0.8)", 1,
       [](const ActionList& a) {
         auto* m = As<MovMoveTo>(a);
         ASSERT_NE(m, nullptr);
         EXPECT_FLOAT_EQ(m->mMoveVars.mSpeed, 0.8f);
         EXPECT_FLOAT_EQ(m->mPortalTolerance, 0.5f);
         // Arrival distances are stored squared: the default of 2 gives 4 here, and the 3 passed
         // to mov_movetoflexible below gives 9.
         EXPECT_FLOAT_EQ(m->mArrivalDistSq, 4.0f);
       }},
      {"mov_movetoflexible(1, 3)", 1,
       [](const ActionList& a) {
         ASSERT_NE(As<MovMoveToFlexible>(a), nullptr);
         EXPECT_FLOAT_EQ(As<MovMoveToFlexible>(a)->mArrivalDistSq, 9.0f);
       }},
      {"mov_directmoveto(1)", 1,
       [](const ActionList& a) {
         auto* m = As<ActionDirectMoveTo>(a);
         ASSERT_NE(m, nullptr);
         EXPECT_FLOAT_EQ(m->mTolerance, 1.0f);
         EXPECT_FLOAT_EQ(m->mArrivalDistSq, 4.0f);
       }},
      {"mov_runawayto()", 1,
       [](const ActionList& a) {
         auto* m = As<MovRunAwayTo>(a);
         ASSERT_NE(m, nullptr);
         EXPECT_FLOAT_EQ(m->mSpeedMin, 0.3f);
         EXPECT_FLOAT_EQ(m->mNear, 5.0f);
         EXPECT_FLOAT_EQ(m->mFar, 20.0f);
         EXPECT_FLOAT_EQ(m->mPortalTolerance, 1.0f);
         EXPECT_FLOAT_EQ(m->mArrivalDistSq, 4.0f);
       }},
      {"mov_driveto({x = 1, y = 0, z = 2}, 50)", 1,
       [](const ActionList& a) {
         auto* d = As<MovDriveTo>(a);
         ASSERT_NE(d, nullptr);
         // Script speeds are divided by 3.6, the ratio of km/h to m/s: 50 becomes 13.888889, and
         // in the next case 36 and 18 become 10 and 5. The default approach speed of 3 is stored
         // as it is, without that division.
         EXPECT_FLOAT_EQ(d->mNormalSpeed, 13.888889f);
         EXPECT_EQ(d->mApproachSpeed, 3.0f) << "no second speed: defaulted";
         EXPECT_EQ(d->mFlags, MovDriveTo::kFlagApproachDefaulted);
         EXPECT_EQ(d->mGoal.z, 2.0f);
         EXPECT_EQ(d->Update(), kActionFailedBar) << "no car";
       }},
      {"mov_driveto(e, 36, 18, 1, true)", 1,
       [this](const ActionList& a) {
         auto* d = As<MovDriveTo>(a);
         ASSERT_NE(d, nullptr);
         EXPECT_FLOAT_EQ(d->mNormalSpeed, 10.0f);
         EXPECT_FLOAT_EQ(d->mApproachSpeed, 5.0f);
         EXPECT_EQ(d->mFlags, 0x18u);
         // A target given as an entry is kept as a pointer to it, while a table's coordinates are
         // copied into mGoal, as in the case above.
         EXPECT_EQ(d->mpTarget, mpEntry);
       }},
      {"mov_walksection(0.5)", 2,
       [](const ActionList& a) {
         // One script call appends two actions, the crossing before the road, and both get the
         // same speed.
         auto* cross = As<ActionWalkIntersection>(a, 0);
         auto* road = As<ActionWalkRoad>(a, 1);
         ASSERT_NE(cross, nullptr);
         ASSERT_NE(road, nullptr);
         EXPECT_EQ(cross->mMoveVars.mSpeed, 0.5f);
         EXPECT_EQ(road->mMoveVars.mSpeed, 0.5f);
       }},
      {"gen_face(90)", 1,
       [](const ActionList& a) {
         auto* f = As<GenFace>(a);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mKind, GenFace::kAngle);
         // Script angles are in degrees and stored in radians: 90 becomes pi/2. Rates and offsets
         // are converted too, so 180 and 45 give pi and pi/4 below, but the default rate of 5 is
         // already in radians.
         EXPECT_NEAR(f->mAngle, 1.5707964f, 1e-5f);
         EXPECT_FLOAT_EQ(f->mTurnRate, 5.0f);
         // Facing a plain angle finishes by default. Facing an entry doesn't (mFinish is 0 in the
         // case below) unless the fourth argument asks for it.
         EXPECT_EQ(f->mFinish, 1);
       }},
      {"mov_drivesection()", 1,
       [](const ActionList& a) {
         auto* d = As<ActionDriveSection>(a);
         ASSERT_NE(d, nullptr);
         ASSERT_NE(d->mpRoadQueue, nullptr);
         // The action comes with its road queue already allocated: room for 5, none filled yet.
         EXPECT_EQ(d->mpRoadQueue->capacity, 5);
         EXPECT_EQ(d->mpRoadQueue->count, 0);
       }},
      {"gen_face(e, 180, 45)", 1,
       [this](const ActionList& a) {
         auto* f = As<GenFace>(a);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mpEntry, mpEntry);
         EXPECT_NEAR(f->mTurnRate, kPi, 1e-4f);
         EXPECT_NEAR(f->mAngleOffset, kPi / 4.0f, 1e-4f);
         EXPECT_EQ(f->mFinish, 0);
       }},
      {"gen_face(e, nil, 0, 1)", 1,
       [](const ActionList& a) {
         ASSERT_NE(As<GenFace>(a), nullptr);
         // A nil in the middle of the list selects the default rate, which lets a script reach the
         // fourth argument without choosing a rate.
         EXPECT_FLOAT_EQ(As<GenFace>(a)->mTurnRate, 5.0f);
         EXPECT_EQ(As<GenFace>(a)->mFinish, 1);
       }},
      {"gen_restartplan()", 1,
       [](const ActionList& a) {
         ASSERT_NE(As<ActionRestartPlan>(a), nullptr);
         // With no count the action doesn't count at all and the plan repeats without end; a count
         // such as 2.7 is truncated to 2.
         EXPECT_EQ(As<ActionRestartPlan>(a)->mCount, 0);
         EXPECT_EQ(As<ActionRestartPlan>(a)->mCounting, 0);
       }},
      {"gen_restartplan(2.7)", 1, [](const ActionList& a) { EXPECT_EQ(As<ActionRestartPlan>(a)->mCount, 2); }},
      {"gen_setmood(mood_aggressive)", 1, [](const ActionList& a) { EXPECT_EQ(As<ActionSetMood>(a)->mMood, 3); }},
      {"mov_playanimation('body_hit', 'body_walk', 3, 2, true)", 1,
       [hit, walk](const ActionList& a) {
         auto* p = As<ActionPlayAnimation>(a);
         ASSERT_NE(p, nullptr);
         ASSERT_EQ(p->mNumEntries, 1);
         // Animations are held as the Str_Crc32 of their names, not as text.
         EXPECT_EQ(p->maEntries[0].animation, hit);
         EXPECT_EQ(p->maEntries[0].second, walk);
         EXPECT_EQ(p->maEntries[0].third, 0u);  // not a userdata
         EXPECT_EQ(p->maEntries[0].count, 2);
         EXPECT_EQ(p->mFlag, 1);
         EXPECT_EQ(p->mLoops, 1);
       }},
      {"mov_playanimation('body_hit', 0, 0, 'x', 1)", 1,
       [](const ActionList& a) {
         EXPECT_EQ(As<ActionPlayAnimation>(a)->maEntries[0].count, 1);  // only a number counts
         EXPECT_EQ(As<ActionPlayAnimation>(a)->mFlag, 0);                // only a Boolean
       }},
      {"act_fireat(e)", 1,
       [](const ActionList& a) {
         auto* f = As<ActFireAt>(a);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mResult, kActionRunning);
         EXPECT_EQ(f->mRecoverTime, 0.0f);
         EXPECT_EQ(f->mMissDistance, 0.0f);
       }},
      {"act_fireat({x = 1, y = 2, z = 3}, 1.5, 2, true)", 1,
       [](const ActionList& a) {
         auto* f = As<ActFireAt>(a);
         ASSERT_NE(f, nullptr);
         // Aimed at a position, the action already holds a failed result when it is made, though
         // the position and times are stored; aimed at an entry it starts as running.
         EXPECT_EQ(f->mResult, kActionFailedBar);
         EXPECT_EQ(f->mPos.y, 2.0f);
         EXPECT_EQ(f->mRecoverTime, 1.5f);
         EXPECT_EQ(f->mSideways, 1);
       }},
      {"act_attackmelee(0.5, 2.9)", 1, [](const ActionList& a) { EXPECT_EQ(As<ActAttackMelee>(a)->mAttackKind, 2); }},
      {"act_alert(2.5, 0.5)", 1,
       [](const ActionList& a) {
         auto* alert = As<ActAlert>(a);
         ASSERT_NE(alert, nullptr);
         EXPECT_EQ(alert->mAlertTime, 2.5f);
         EXPECT_EQ(alert->mRecoverTime, 0.5f);
       }},
      {"act_jumpattack(0.5)", 1, [](const ActionList& a) { EXPECT_NE(As<ActJumpAttack>(a), nullptr); }},
      {"macro_movetospin(1, 2)", 1, [](const ActionList& a) { EXPECT_NE(As<MacroMoveToSpin>(a), nullptr); }},
      {"macro_movetoface(1, 2, e)", 1,
       [](const ActionList& a) {
         auto* m = As<MacroMoveToFace>(a);
         ASSERT_NE(m, nullptr);
         // The macro counts as one action in the plan but carries two of its own: mpMove, with the
         // distance 2 squared to 4, and mpOther, which faces the entry.
         EXPECT_FLOAT_EQ(m->mpMove->mArrivalDistSq, 4.0f);
         EXPECT_EQ(static_cast<GenFace*>(m->mpOther)->mKind, GenFace::kEntry);
       }},
      {"mov_setpos(5)", 0, nullptr},
      {"mov_setpos(e) mov_moveto(1) gen_wait(2) mov_setpos({x = 1, y = 0, z = 1})", 4,
       [](const ActionList& a) {
         EXPECT_NE(As<MovSetPos>(a, 0), nullptr);
         EXPECT_FLOAT_EQ(As<ActionWait>(a, 2)->mSeconds, 2.0f);
         EXPECT_EQ(As<MovSetPos>(a, 3)->mPos.x, 1.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ActionList a = Build(c.body);
    EXPECT_EQ(a.size(), c.count);
    // No case here may report an error, not even mov_setpos(5), whose unusable argument is ignored
    // without a message.
    EXPECT_STREQ(VM::macErrorBuffer, "");
    if (c.check) c.check(a);
  }
  // The mood locked: nothing.
  mpAgent->mFlags |= AiNpc::kFlagMoodLocked;
  EXPECT_TRUE(Build("gen_setmood(mood_alert)").empty());
  mpAgent->mFlags &= ~AiNpc::kFlagMoodLocked;
  // Outside a goal function: nothing.
  EXPECT_TRUE(Build("mov_moveto(1) gen_wait(1)", false).empty());
}

TEST_F(ScriptActionsTest, MisuseIsReportedWithTheAgentsName) {
  ASSERT_NE(Stand(), nullptr);
  // The text is compared whole, so rewording a message means changing it here too. The prefix
  // isn't always the function called: mov_moveto, mov_movetoflexible and mov_directmoveto all
  // report as GetMoveToParameters.
  const std::string kCount = " Ai[floor_agent] -> ERROR: wrong number of arguments!\n";
  struct Case {
    const char* body;
    std::string text;
    size_t appended;
  };
  // A wrong count isn't only too few or too many: mov_driveto takes 2 or 5 arguments but refuses
  // 4. An unknown playing order is the one misuse that is reported and still appends its action.
  const Case cases[] = {
      {"macro_movetoface(1, 2)", "AiBackupMgr::DMacroMoveToFace" + kCount, 0},
      {"macro_movetospin(1)", "AiBackupMgr::DMacroMoveToSpin" + kCount, 0},
      {"mov_driveto(e, 50, 0, 1)", "AiBackupMgr::DriveTo" + kCount, 0},
      {"mov_moveto()", "AiBackupMgr::GetMoveToParameters" + kCount, 0},
      {"mov_movetoflexible(1, 2, 3)", "AiBackupMgr::GetMoveToParameters" + kCount, 0},
      {"mov_directmoveto()", "AiBackupMgr::GetMoveToParameters" + kCount, 0},
      {"mov_playanimation('body_hit', 1)", "AiBackupMgr::PlayAnimation" + kCount, 0},
      {"mov_playanimation(1, 2, 3, 4, 5, 6)", "AiBackupMgr::PlayAnimation" + kCount, 0},
      {"mov_playanimations({}, 'random', 1)", "AiBackupMgr::PlayAnimation" + kCount, 0},
      {"mov_playanimations({}, 'backwards', 1, false)",
       "AiScriptActions::PlayAnimation Ai[floor_agent] -> ERROR: 2nd argument isn't a recoginzed userdata put "
       "'sequential' or 'random' here!\n",
       1},
      {"mov_setposclosest(3)", "AiScriptActions::SetPosClosest Ai[floor_agent] -> ERROR: No entity or position set!\n", 0},
      {"mov_walksectionfrom(e)", "AiBackupMgr::WalkSectionFrom" + kCount, 0},
      {"act_grapple({x = 1, y = 0, z = 0})",
       "AiScriptActions::DGrapple Ai[floor_agent] -> ERROR: 1st argument isn't an object!\n", 0},
      {"act_throw(3, 1, 1, 1)",
       "AiScriptActions::DThrow Ai[floor_agent] -> ERROR: 1st argument isn't a table nor an object!\n", 0},
      {"act_fireat()", "AiBackupMgr::DFireAt" + kCount, 0},
      {"act_fireat(e, 1, 2, 0, 5)", "AiBackupMgr::DFireAt" + kCount, 0},
      {"gen_face(\"north\")",
       "AiScriptActions::Face Ai[floor_agent] -> ERROR: First argument isn't an object, position or a number!\n", 0},
      {"gen_face(1, 2, 3, 4, 5)", "AiBackupMgr::Face" + kCount, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ActionList a = Build(c.body);
    EXPECT_EQ(std::string(VM::macErrorBuffer), c.text);
    EXPECT_EQ(a.size(), c.appended);
  }
  // The order not recognised is sequential.
  const ActionList a = Build("mov_playanimations({}, 'backwards', 1, false)");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(As<ActionPlayAnimation>(a)->mOrder, ActionPlayAnimation::kSequential);
  // A name without its text: the hexadecimal form.
  mpAgent->mVars.mNameId = 0x12345678u;
  Build("mov_moveto()");
  EXPECT_EQ(std::string(VM::macErrorBuffer),
            "AiBackupMgr::GetMoveToParameters Ai[0x12345678(reverse lookup n/a)] -> ERROR: wrong number of "
            "arguments!\n");
}

// With the action pool empty nothing is appended, and a macro gives back what it took.
TEST_F(ScriptActionsTest, AnEmptyPoolAppendsNothing) {
  ASSERT_NE(Stand(), nullptr);
  // Holds the pages taken by hand, leaving two free, so that they can be given back at the end.
  std::vector<void*> taken;
  while (ActionMemPool::mActionMem.NumFree() > 2) taken.push_back(ActionMemPool::mActionMem.AllocDataPage());
  // The macro with its two inner actions needs more than the two pages left. It must fail as a
  // whole: the free count returns to 2, and the entry keeps only the fixture's lock.
  EXPECT_TRUE(Build("macro_movetoface(1, 2, e)").empty());
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), 2);
  EXPECT_EQ(mpEntry->mLockCount, 1);
  // Each wait takes one page, so the first two are appended and the third is dropped.
  EXPECT_EQ(Build("gen_wait(1) gen_wait(2) gen_wait(3)").size(), 2u);
  Plan().Init();
  // The pool is static. Emptying the plan frees only the pages of its actions, so those taken by
  // hand have to go back one by one.
  for (void* p : taken) ActionMemPool::mActionMem.DeletePage(p);
}

TEST_F(ScriptActionsTest, FacingNinetyDegreesCompletesWithinATenthOfARadian) {
  PersonSim* p = Stand({0, 0, 0}, 0.0f);
  ASSERT_NE(p, nullptr);
  Propose("gen_face(90)");
  int frames = 0;
  // The limit of 300 frames ends the loop if the turn never completes; the check on the result
  // then fails instead of the test hanging.
  while (frames < 300 && LastResult() != 2) {
    Think();
    ++frames;
  }
  EXPECT_EQ(LastResult(), 2);
  EXPECT_LT(std::fabs(p->mRequestedAngle - 1.5707964f), 0.1f);
  EXPECT_GT(std::fabs(p->mRequestedAngle - 1.5707964f), 0.0f);  // not snapped: turned smoothly
  // The action passes its default rate on to the agent's variables.
  EXPECT_FLOAT_EQ(Vars()->mTurnRate, 5.0f);
  EXPECT_GT(frames, 10);
}

TEST_F(ScriptActionsTest, AnEmptyRestartRepeatsThePlanForEver) {
  ASSERT_NE(Stand(), nullptr);
  Propose("gen_setmood(mood_alert) gen_wait(0) gen_restartplan()");
  // A few frames for the goal to be chosen and its plan built, so that the first action can be
  // remembered and compared at the end.
  for (int i = 0; i < 3; ++i) Think();
  ActionBase* first = Plan().mpFirst;
  ASSERT_NE(first, nullptr);
  int restarts = 0;
  for (int i = 0; i < 240; ++i) {
    const ActionBase* before = Plan().mpCurrent;
    Think();
    // A restart shows as the last action (no mpNext) being current before the frame and none after
    // it. A plan that simply ended would look the same once, which is why the count, the unchanged
    // first action and the running state are all checked. Reading before after Think relies on the
    // restart keeping the plan's actions.
    if (before && before->mpNext == nullptr && Plan().mpCurrent == nullptr) ++restarts;
  }
  // More than 40 rounds in 240 frames means fewer than 6 frames a round.
  EXPECT_GT(restarts, 40);
  EXPECT_EQ(Plan().mpFirst, first);  // the same plan
  EXPECT_EQ(mpAgent->mGoalMgr.mState, AiGoalMgr::kStateRun);
  EXPECT_EQ(Vars()->mpPerson->mMood, 5);
}

// Tables of animations played in order or at random, loops counted over the whole set;
// "mov_idle" stops the person and completes at once; further tables than 8 are left out.
TEST_F(ScriptActionsTest, AnimationTablesPlayInOrderOrAtRandomWithLoops) {
  PersonSim* p = Stand();
  ASSERT_NE(p, nullptr);
  // The entry c is a number, not a table, and is skipped, which leaves two animations.
  const std::string table = "{a = {animation = 'body_hit'}, b = {animation = 'body_walk', count = 1}, c = 5}";
  struct Case {
    const char* order;
    int loops;
    // Expected plays: two loops over two animations in order make 4, while at random each loop is
    // a single pick, so three loops make 3.
    size_t plays;
  } cases[] = {{"'sequential'", 2, 4}, {"'random'", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    Propose("mov_playanimations(" + table + ", " + c.order + ", " + std::to_string(c.loops) + ", false)");
    Think();
    auto* play = dynamic_cast<ActionPlayAnimation*>(Plan().mpFirst);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->mNumEntries, 2);
    std::vector<u32> plays;
    // A play is counted when the person enters the user animation state, not on each frame spent
    // in it. Starting from -1, which matches no state, also counts an animation already playing
    // after the first Think.
    int prevState = -1;
    for (int i = 0; i < 60 * 30 && LastResult() != 2; ++i) {
      if (p->mState == PersonSim::kStateUserAnim && prevState != PersonSim::kStateUserAnim)
        plays.push_back(p->mUserAnimLoop);
      prevState = p->mState;
      Think();
    }
    EXPECT_EQ(LastResult(), 2);
    ASSERT_EQ(plays.size(), c.plays);
    // The order is read from the action itself, so the test doesn't depend on the order in which
    // the script table's named keys are walked.
    const u32 e0 = play->maEntries[0].animation, e1 = play->maEntries[1].animation;
    if (c.plays == 4) {
      EXPECT_EQ(plays, (std::vector<u32>{e0, e1, e0, e1}));
    } else {
      // Random picks can't be predicted, so each only has to be one of the two.
      for (u32 a : plays) EXPECT_TRUE(a == e0 || a == e1);
    }
    // The finished goal is cleared and a few frames pass, so that the next order starts from a
    // fresh plan.
    mpAgent->mGoalMgr.Reset();
    Vars()->mFlags |= kAiVarHoldGoals;
    for (int i = 0; i < 5; ++i) Think();
  }

  Propose("mov_idle()");
  Think();
  EXPECT_EQ(LastResult(), 2);
  EXPECT_NE(p->mState, PersonSim::kStateUserAnim);

  std::string nine = "{";
  // The keys k0 to k8 differ because a repeated key would overwrite its entry and leave fewer than
  // nine tables.
  for (int i = 0; i < 9; ++i) nine += std::string(i ? ", " : "") + "k" + std::to_string(i) + " = {animation = 'body_hit'}";
  nine += "}";
  const ActionList a = Build("mov_playanimations(" + nine + ", 'sequential', 1, false)");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(As<ActionPlayAnimation>(a)->mNumEntries, 8);
}

}  // namespace
