// An agent's goals and plans. The goal functions are scripts compiled here; they propose
// goals through the native "propose" and build plans of test actions through "step", and
// every action records what its plan does with it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ai/actionbase.h"
#include "ai/aigoalmgr.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "tests/support/consolecapture.h"

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
// What each test action's update answers, by its name (running when not set).
std::map<std::string, int>& Codes() {
  static std::map<std::string, int> codes;
  return codes;
}

// A test action: every call on it goes to the log as "<name>.<call>".
class Step : public ActionBase {
 public:
  Step(AiNpcVariables* vars, const char* name) : ActionBase(vars) {
    std::strncpy(mName, name ? name : "?", sizeof mName - 1);
  }
  void SwitchTo(const AiPlanSharedData*) override { Note("to"); }
  void SwitchFrom(AiPlanSharedData*) override { Note("from"); }
  void Undo() override { Note("undo"); }
  int Update() override {
    Note("update");
    return Codes()[mName];
  }

 private:
  void Note(const char* call) { Log().push_back(std::string(mName) + "." + call); }
  char mName[16] = {};
};

using Lines = std::vector<std::string>;

constexpr const char* kGoals = R"(
function start(self) note("init") end
function eval(self, r)
  note("eval", r)
  if pa then propose(pa, goal_a) end
  if pb then propose(pb, goal_b) end
  if pn then propose(pn, goal_none) end
end
function goal_a(self) note("plan a") step("a1") step("a2") end
function goal_b(self, e) note("plan b") step("b1") step("b2") end
function goal_none(self) note("plan none") end
function evalone(self, r) note("eval", r) propose(1, goal_b, e1) end
function evaltwo(self, r) note("eval", r) propose(1, goal_b, e1, e2) end
function evalfour(self, r) note("eval", r) propose(1, goal_b, e1, e2, e3, e4) end
function evalbar(self, r) note("eval", r) if fn then propose(1, fn) end end
function evalover(self, r) note("eval", r) propose(1, goal_a) over() end
function evalthen(self, r) note("eval", r) propose(1, goal_over) end
function goal_over(self) note("plan over") step("o1") over() end
)";

class GoalTest : public testing::Test {
 protected:
  void SetUp() override {
    DScriptMgr::Create();
    ASSERT_NE(AiManager::Create(), nullptr);
    mAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mAgent, nullptr);
    mAgent->mVars.mFrameTime = 0.5f;
    // propose(priority, goal function, entries...): the agent's candidate, with each entry.
    DScriptMgr::AddFunction(
        "propose", -1,
        [](int nargs, int result) {
          AiNpc* a = AiNpc::spAiNpc;
          AiGoal* g = a && nargs >= 2 ? a->mGoalMgr.AddGoal(0, VM::GetNumber(&VM::mpStack[0]),
                                                            VM::GetFunction(&VM::mpStack[1]))
                                      : nullptr;
          for (int i = 2; g && i < nargs; ++i)
            if (AiWorldDbEntry* e = AiWorldDbEntry::FromUserData(VM::mpStack[i].payload)) g->AddEntry(e);
          VM::ReturnNil(result);
        },
        nullptr);
    // step(text): a test action of that name appended to the agent's plan (none when the
    // pool is empty); a quoted name instead of a text names it "named".
    DScriptMgr::AddFunction(
        "step", 1,
        [](int, int result) {
          const char* name = VM::GetString(&VM::mpStack[0]);
          if (AiNpc* a = AiNpc::spAiNpc)
            a->mGoalMgr.mPlan.AddAction(ActionMemPool::New<Step>(&a->mVars, name ? name : "named"));
          VM::ReturnNil(result);
        },
        nullptr);
    // note(text[, number]) into the log.
    DScriptMgr::AddFunction(
        "note", -1,
        [](int nargs, int result) {
          std::string line = nargs >= 1 && VM::GetString(&VM::mpStack[0]) ? VM::GetString(&VM::mpStack[0]) : "?";
          if (nargs >= 2) line += " " + std::to_string((int)VM::GetNumber(&VM::mpStack[1]));
          Log().push_back(line);
          VM::ReturnNil(result);
        },
        nullptr);
    // over(): the agent's goal manager starts over, as when its functions change.
    DScriptMgr::AddFunction(
        "over", 0,
        [](int, int result) {
          if (AiNpc* a = AiNpc::spAiNpc) a->mGoalMgr.Reset();
          VM::ReturnNil(result);
        },
        nullptr);
    ASSERT_EQ(DScriptMgr::LoadScript(kGoals, (int)std::strlen(kGoals), "goals.ds"), 1) << mConsole.Text();
    Log().clear();
    Codes().clear();
  }
  void TearDown() override {
    AiManager::Flush();
    AiManager::Destroy();
    DScriptMgr::Destroy();
  }

  AiGoalMgr& Mgr() { return mAgent->mGoalMgr; }
  // Frames of thinking, with the agent published as the agent does it.
  void Think(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      AiNpc::spAiNpc = mAgent;
      Mgr().Update();
      AiNpc::spAiNpc = nullptr;
    }
  }
  // The log so far, emptied.
  static Lines Take() {
    Lines out;
    out.swap(Log());
    return out;
  }
  static VM::VMObject* Fn(const char* name) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    return v ? VM::GetFunction(v) : nullptr;
  }
  static void Set(const char* name, float number) {
    VM::VarType v;
    VM::SetNumber(&v, number);
    VM::SetVar(Str_Crc32(name), &v);
  }
  static void Clear(const char* name) {
    VM::VarType v;
    VM::SetNil(&v);
    VM::SetVar(Str_Crc32(name), &v);
  }
  static void Set(const char* name, AiWorldDbEntry* e) {
    VM::VarType v;
    VM::SetUserdata(&v, toGuest(e));
    VM::SetVar(Str_Crc32(name), &v);
  }
  static void Set(const char* name, VM::VMObject* fn) {
    VM::VarType v;
    VM::SetObject(&v, fn);
    VM::SetVar(Str_Crc32(name), &v);
  }
  static AiWorldDbEntry* Entry() {
    const V_t at = {0, 0, 0};
    AiWorldDbEntry* e = AiWorldDbEntry::Create(1, 1.0f, 0, &at);
    EXPECT_NE(e, nullptr);
    if (e) e->Lock();  // the test's own hold
    return e;
  }
  void Start(const char* eval, const char* init = nullptr) {
    Mgr().Init(mAgent, (int)Str_Crc32(eval), init ? (int)Str_Crc32(init) : 0);
  }

  ConsoleCapture mConsole;
  AiNpc* mAgent = nullptr;
};

static_assert(sizeof(Step) <= ActionMemPool::kSlotSize);

// The rules of a proposal, then a goal whose plan fails badly: barred for 2.0 seconds of
// frame time, acceptable again in the first frame its time falls below 0, with its script
// lock held meanwhile; a plain failure bars nothing; with 8 barred a ninth is not barred.
TEST_F(GoalTest, AProposalWinsByPriorityAndABarredGoalWaitsItsTime) {
  VM::VMObject* a = Fn("goal_a");
  VM::VMObject* b = Fn("goal_b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct Proposal {
    float priority;
    VM::VMObject* fn;
    bool wins;
  };
  const struct {
    const char* what;
    std::vector<Proposal> proposals;
    VM::VMObject* kept;
    float priority;
  } kCases[] = {
      {"equal priorities: the first", {{2, a, true}, {2, b, false}}, a, 2},
      {"a higher one replaces", {{1, a, true}, {3, b, true}, {2, a, false}}, b, 3},
      {"0 never", {{0, a, false}}, nullptr, 0},
      {"below 0 never", {{-1, a, false}}, nullptr, 0},
  };
  const int locksA = a->locks;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Mgr().mCandidate.Reset();
    for (const Proposal& p : c.proposals) EXPECT_EQ(Mgr().AddGoal(0, p.priority, p.fn) != nullptr, p.wins);
    EXPECT_EQ(Mgr().mCandidate.mpFunction, c.kept);
    EXPECT_EQ(Mgr().mCandidate.mPriority, c.priority);
    EXPECT_EQ(a->locks, locksA + (c.kept == a));  // a replaced candidate lets go of its function
  }
  Mgr().mCandidate.Reset();

  // goal_a's first action fails with the bar; the evaluation proposes it again and again.
  Start("eval");
  Set("pa", 1.0f);
  Codes()["a1"] = kActionFailedBar;
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan a", "a1.to", "a1.update", "eval 1", "eval 1", "eval 1", "eval 1"}));
  EXPECT_TRUE(Mgr().IsBarred(a));
  EXPECT_EQ(Mgr().mCurrent.mpFunction, nullptr);
  // Frame time 0.5: 1.5, 1.0, 0.5 and 0.0 left are still barred; the next frame plans it.
  for (int frame = 0; frame < 4; ++frame) {
    Think();
    EXPECT_TRUE(Mgr().IsBarred(a)) << frame;
    EXPECT_EQ(Take(), Lines(5, "eval 1")) << frame;
  }
  Codes()["a1"] = kActionRunning;
  Think();
  EXPECT_FALSE(Mgr().IsBarred(a));
  // The failed plan is cleared only now, by the new one.
  EXPECT_EQ(Take(), (Lines{"eval 1", "a1.from", "plan a", "a1.to", "a1.update"}));

  // A failure without the bar: evaluated and planned again in the same frame.
  Codes()["a1"] = kActionFailed;
  Mgr().mState = AiGoalMgr::kStateEvaluate;
  Mgr().mCurrent.Reset();
  Take();
  Think();
  EXPECT_FALSE(Mgr().IsBarred(a));
  EXPECT_EQ(Mgr().mNumBarred, 0);
  // Five passes, each building the plan anew (its failed action switched from first).
  Lines five;
  for (int pass = 0; pass < 5; ++pass)
    for (const char* line : {pass ? "eval 1" : "eval 0", "a1.from", "plan a", "a1.to", "a1.update"})
      five.push_back(line);
  EXPECT_EQ(Take(), five);

  // Nine goal functions, each failing with the bar: the ninth is not barred. (Their code
  // holds no text, which would hold the function too: the action is named by a quoted
  // name.) A barred goal holds its function with a lock of its own.
  std::string nine;
  for (int i = 1; i <= 9; ++i) nine += "function g" + std::to_string(i) + "(self) step('x') end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(nine.c_str(), (int)nine.size(), "nine.ds"), 1);
  Start("evalbar");
  mAgent->mVars.mFrameTime = 0.0f;
  Codes()["named"] = kActionFailedBar;
  VM::VMObject* g1 = Fn("g1");
  ASSERT_NE(g1, nullptr);
  const int locksG1 = g1->locks;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "g" + std::to_string(i);
    Set("fn", Fn(name.c_str()));
    Think();
    EXPECT_EQ(Mgr().IsBarred(Fn(name.c_str())), i <= 8) << name;
    EXPECT_EQ(Mgr().mNumBarred, i <= 8 ? i : 8) << name;
  }
  // Init lets every barred goal go.
  EXPECT_EQ(g1->locks, locksG1 + 1);
  Start("evalbar");
  EXPECT_EQ(Mgr().mNumBarred, 0);
  EXPECT_EQ(g1->locks, locksG1);
}

// Init runs the init function, then the evaluation (told 0), the new goal's plan and its
// first action in one pass. A finished plan is evaluated again in the same frame (told 2),
// and the next plan is built and run at once. Nothing proposed: five evaluations a frame,
// told 1 from the second on.
TEST_F(GoalTest, EvaluatePlanAndRunAllHappenWithinTheFrame) {
  Start("eval", "start");
  Set("pa", 1.0f);
  Think();
  EXPECT_EQ(Take(), (Lines{"init", "eval 0", "plan a", "a1.to", "a1.update"}));
  EXPECT_EQ(Mgr().mState, AiGoalMgr::kStateRun);
  EXPECT_EQ(Mgr().mNewGoal, 1);
  EXPECT_EQ(Mgr().mCurrent.mpFunction, Fn("goal_a"));
  EXPECT_EQ(Mgr().mCurrent.mPriority, 1.0f);

  Codes()["a1"] = kActionDone;
  Think();
  EXPECT_EQ(Take(), (Lines{"a1.update", "a1.from", "a2.to"}));
  EXPECT_EQ(Mgr().mLastResult, AiGoalMgr::kResultNormalKick);

  // The last action done: the same frame chooses again (the completed plan's last action
  // is switched from once more as the plan is cleared) and runs the new first action.
  Codes()["a2"] = kActionDoneToo;
  Codes()["a1"] = kActionRunning;
  Think();
  EXPECT_EQ(Take(), (Lines{"a2.update", "a2.from", "eval 2", "a2.from", "plan a", "a1.to", "a1.update"}));
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots - 2);

  // Nothing proposed.
  Clear("pa");
  Start("eval");
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);
  Take();
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "eval 1", "eval 1", "eval 1", "eval 1"}));
  Think();
  EXPECT_EQ(Take(), Lines(5, "eval 1"));
  EXPECT_EQ(Mgr().mState, AiGoalMgr::kStateEvaluate);
  EXPECT_EQ(Mgr().mLastResult, AiGoalMgr::kResultPlanFailed);

  // No evaluation function: the manager still counts it as nothing proposed.
  Mgr().Init(mAgent, 0, 0);
  Think();
  EXPECT_EQ(Take(), Lines{});
  EXPECT_EQ(Mgr().mLastResult, AiGoalMgr::kResultPlanFailed);
}

// A script that starts the manager over from inside the evaluation or the goal function:
// the restart stands, so the manager is never left running an emptied plan, nor keeps a
// goal proposed before it.
TEST_F(GoalTest, StartingOverFromInsideAScriptStands) {
  Start("evalover");
  Think();
  EXPECT_EQ(Take(), Lines(5, "eval 0"));
  EXPECT_EQ(Mgr().mState, AiGoalMgr::kStateInit);
  EXPECT_EQ(Mgr().mCurrent.mpFunction, nullptr);
  EXPECT_EQ(Mgr().mLastResult, AiGoalMgr::kResultNormalKick);

  Start("evalthen");
  Think();
  Lines five;
  for (int pass = 0; pass < 5; ++pass)
    for (const char* line : {"eval 0", "plan over"}) five.push_back(line);
  EXPECT_EQ(Take(), five);
  EXPECT_EQ(Mgr().mState, AiGoalMgr::kStateInit);
  EXPECT_EQ(Mgr().mPlan.mpFirst, nullptr);
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);
}

// A goal function that appends nothing: the plan reports "running" for ever and the goal
// stays until the owner asks for an evaluation; the same goal proposed again keeps its
// plan, while a forced re-evaluation (the current goal emptied) builds it anew.
TEST_F(GoalTest, AGoalWithoutActionsStaysUntilTheOwnerAsks) {
  Start("eval");
  Set("pn", 1.0f);
  Think(4);
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan none"}));
  EXPECT_EQ(Mgr().mState, AiGoalMgr::kStateRun);
  EXPECT_EQ(Mgr().mLastResult, AiGoalMgr::kResultNormalKick);
  EXPECT_EQ(Mgr().mCurrent.mpFunction, Fn("goal_none"));

  Mgr().mState = AiGoalMgr::kStateEvaluate;  // periodic
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0"}));
  EXPECT_EQ(Mgr().mNewGoal, 0);
  Mgr().mCurrent.Reset();  // forced
  Mgr().mState = AiGoalMgr::kStateEvaluate;
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan none"}));
  EXPECT_EQ(Mgr().mNewGoal, 1);

  // A better goal replaces it at the next evaluation and only then.
  Set("pa", 2.0f);
  Think(2);
  EXPECT_EQ(Take(), Lines{});
  Mgr().mState = AiGoalMgr::kStateEvaluate;
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan a", "a1.to", "a1.update"}));
}

// The same function with the same single entry keeps the running plan and its current
// action; two different entries never count as the same goal; a fourth entry is not
// kept; every entry is locked once by each goal that holds it, and let go with it.
TEST_F(GoalTest, TheSameGoalKeepsItsPlanAndEachGoalLocksItsEntries) {
  AiWorldDbEntry* e[4];
  for (int i = 0; i < 4; ++i) {
    e[i] = Entry();
    ASSERT_NE(e[i], nullptr);
    Set(("e" + std::to_string(i + 1)).c_str(), e[i]);
  }
  Start("evalone");
  Codes()["b1"] = kActionDone;
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan b", "b1.to", "b1.update", "b1.from", "b2.to"}));
  ActionBase* current = Mgr().mPlan.mpCurrent;
  EXPECT_EQ(e[0]->mLockCount, 3);  // the test, the candidate and the current goal
  Mgr().mState = AiGoalMgr::kStateEvaluate;
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "b2.update"}));
  EXPECT_EQ(Mgr().mPlan.mpCurrent, current);
  EXPECT_EQ(e[0]->mLockCount, 3);

  const struct {
    const char* eval;
    int entries;
  } kCases[] = {{"evaltwo", 2}, {"evaltwo", 2}, {"evalfour", 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.eval);
    Mgr().mEvaluation = Str_Crc32(c.eval);
    Mgr().mState = AiGoalMgr::kStateEvaluate;
    Think();
    // Cut short at its last action: switched from, nothing undone.
    EXPECT_EQ(Take(), (Lines{"eval 0", "b2.from", "plan b", "b1.to", "b1.update", "b1.from", "b2.to"}));
    EXPECT_EQ(Mgr().mCurrent.mNumEntries, (u32)c.entries);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i]->mLockCount, i < c.entries ? 3 : 1) << i;
  }
  Mgr().Reset();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i]->mLockCount, 1) << i;
  for (AiWorldDbEntry* x : e) x->UnLock();
}

// Each action code against what the plan reports and where it stands afterwards; a
// restart switches to the first action again without switching from the current one.
TEST_F(GoalTest, ActionCodesAgainstPlanResults) {
  const struct {
    int code;
    int result;
    Lines log;        // of the first update
    const char* now;  // the current action afterwards ("" none)
  } kCases[] = {
      {kActionRunning, AiPlan::kRunning, {"s1.to", "s1.update"}, "s1"},
      {kActionDone, AiPlan::kRunning, {"s1.to", "s1.update", "s1.from", "s2.to"}, "s2"},
      {kActionFailedBar, AiPlan::kFailedBar, {"s1.to", "s1.update"}, "s1"},
      {kActionDoneToo, AiPlan::kRunning, {"s1.to", "s1.update", "s1.from", "s2.to"}, "s2"},
      {kActionFailed, AiPlan::kFailed, {"s1.to", "s1.update"}, "s1"},
      {kActionRestart, AiPlan::kRunning, {"s1.to", "s1.update"}, ""},
      {6, AiPlan::kRunning, {"s1.to", "s1.update"}, "s1"},
      {-1, AiPlan::kRunning, {"s1.to", "s1.update"}, "s1"},
  };
  AiPlan plan;
  EXPECT_EQ(plan.Update(), AiPlan::kRunning);  // empty
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    Codes()["s1"] = c.code;
    Codes()["s2"] = kActionRunning;
    ActionBase* s1 = ActionMemPool::New<Step>(&mAgent->mVars, "s1");
    ActionBase* s2 = ActionMemPool::New<Step>(&mAgent->mVars, "s2");
    plan.AddAction(s1);
    plan.AddAction(s2);
    EXPECT_EQ(plan.Update(), c.result);
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(plan.mpCurrent, !*c.now ? nullptr : c.now[1] == '1' ? s1 : s2);
    if (c.code == kActionRestart) {
      Codes()["s1"] = kActionRunning;
      EXPECT_EQ(plan.Update(), AiPlan::kRunning);
      EXPECT_EQ(Take(), (Lines{"s1.to", "s1.update"}));
    }
    plan.Init();
    Take();
  }
  // The last action done completes the plan, which stays at it.
  Codes()["s1"] = kActionDone;
  ActionBase* s1 = ActionMemPool::New<Step>(&mAgent->mVars, "s1");
  plan.AddAction(s1);
  EXPECT_EQ(plan.Update(), AiPlan::kCompleted);
  EXPECT_EQ(Take(), (Lines{"s1.to", "s1.update", "s1.from"}));
  EXPECT_EQ(plan.mpCurrent, s1);
  plan.Init();
  EXPECT_EQ(plan.mpFirst, nullptr);
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);
}

// A plan cut short: its current action is switched from, and the actions before it are
// undone (walking back to the first) only when the current one is not the last.
TEST_F(GoalTest, APlanCutShortUndoesOnlyBeforeItsLastAction) {
  const struct {
    int actions;
    int doneBefore;  // actions that reported done before the cut
    Lines log;
  } kCases[] = {
      {3, 0, {}},  // never started: nothing is current
      {3, 1, {"s2.from", "s1.undo"}},
      {4, 2, {"s3.from", "s2.undo", "s1.undo"}},
      {3, 2, {"s3.from"}},
      {1, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.actions << "/" << c.doneBefore);
    AiPlan plan;
    static const char* kNames[] = {"s1", "s2", "s3", "s4"};
    for (int i = 0; i < c.actions; ++i) {
      plan.AddAction(ActionMemPool::New<Step>(&mAgent->mVars, kNames[i]));
      Codes()[kNames[i]] = kActionRunning;
    }
    for (int i = 0; i < c.doneBefore; ++i) {
      Codes()[kNames[i]] = kActionDone;
      plan.Update();
    }
    if (c.doneBefore > 0) plan.Update();
    Take();
    plan.Init();
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(plan.mpFirst, nullptr);
    EXPECT_EQ(plan.mpCurrent, nullptr);
    EXPECT_EQ(plan.mpLast, nullptr);
    EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);
  }
}

// 120 actions for all plans together: the 121st allocation gives none and the script
// function appends nothing; cleared plans give every slot back. The shared data does not
// outlive its plan.
TEST_F(GoalTest, TheActionPoolHoldsOneHundredAndTwentyForAllPlans) {
  AiPlan held;
  for (int i = 0; i < ActionMemPool::kSlots - 1; ++i) {
    ActionBase* a = ActionMemPool::New<Step>(&mAgent->mVars, "h");
    ASSERT_NE(a, nullptr) << i;
    held.AddAction(a);
  }
  // goal_a gets its first action, not its second.
  Start("eval");
  Set("pa", 1.0f);
  Think();
  EXPECT_EQ(Take(), (Lines{"eval 0", "plan a", "a1.to", "a1.update"}));
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), 0);
  EXPECT_EQ(ActionMemPool::New<Step>(&mAgent->mVars, "late"), nullptr);
  ASSERT_NE(Mgr().mPlan.mpFirst, nullptr);
  EXPECT_EQ(Mgr().mPlan.mpFirst, Mgr().mPlan.mpLast);
  EXPECT_EQ(Mgr().mPlan.mpFirst->mpNext, nullptr);
  Codes()["a1"] = kActionDone;
  Clear("pa");
  Think();
  EXPECT_EQ(Take(), (Lines{"a1.update", "a1.from", "eval 2", "eval 1", "eval 1", "eval 1"}));

  ActionBase* last = held.mpLast;
  held.AddAction(nullptr);
  EXPECT_EQ(held.mpLast, last);
  held.mShared = {1, {1, 2, 3}, nullptr};
  held.Init();
  EXPECT_EQ(held.mShared.mSet, 0);
  Mgr().Reset();
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);

  // Without the pool (before the manager makes it, after it is gone) nothing is built.
  ActionMemPool::Destroy();
  EXPECT_EQ(ActionMemPool::New<Step>(&mAgent->mVars, "none"), nullptr);
  ActionMemPool::DeleteAction(nullptr);
  ActionMemPool::Initialize();
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), ActionMemPool::kSlots);
}

}  // namespace
