// An agent's goals and plans. The goal manager asks the class's evaluation function for
// proposals, keeps the best as the current goal, has that goal's own function fill a plan
// of actions and steps the plan each time the agent thinks; what the plan reports (going,
// finished, failed, failed badly enough to bar the goal a while) is handed to the next
// evaluation as "ur_normal_kick" (0), "ur_plan_failed" (1) or "ur_plan_finished" (2).
#pragma once
#include "ai/aiplan.h"
#include "core/types.h"
#include "script/vm.h"

class AiNpc;
class AiWorldDbEntry;

// A proposed or current goal: its priority, its function (script-locked) and up to three
// perception entries (one lock each).
struct AiGoal {
  static constexpr u32 kMaxEntries = 3;
  AiGoal() = default;
  ~AiGoal() { Reset(); }
  AiGoal(const AiGoal&) = delete;
  AiGoal& operator=(const AiGoal&) = delete;

  // Lets go of the function and the entries (last first); priority 0.
  void Reset();
  // Empties this goal, then takes the other's priority, function and entries with locks
  // of its own.
  void Store(const AiGoal& from);
  // Appends the entry with a lock; false (nothing kept) when three are held.
  bool AddEntry(AiWorldDbEntry* entry);
  // The same function and, entry by entry, the same entries (each of this goal's entries
  // equal to each of the other's).
  bool Same(const AiGoal& other) const;

  f32 mPriority = 0.0f;
  VM::VMObject* mpFunction = nullptr;
  u32 mNumEntries = 0;
  AiWorldDbEntry* mapEntries[kMaxEntries] = {};
};

class AiGoalMgr {
 public:
  enum State : s8 { kStateInit = 0, kStateEvaluate = 1, kStatePlan = 2, kStateRun = 3 };
  // What the evaluation is told.
  enum Result : s8 { kResultNormalKick = 0, kResultPlanFailed = 1, kResultPlanFinished = 2 };
  static constexpr int kMaxBarred = 8;
  static constexpr f32 kBarTime = 2.0f;  // seconds a badly failed goal is refused
  static constexpr int kMaxPasses = 5;   // evaluations, plans and runs a frame at the most

  AiGoalMgr() = default;
  ~AiGoalMgr();
  AiGoalMgr(const AiGoalMgr&) = delete;
  AiGoalMgr& operator=(const AiGoalMgr&) = delete;

  // Empties both goals and the plan, takes the owner and the two functions (CRCs of their
  // names; init 0: none) and starts over from Init.
  void Init(AiNpc* owner, int evaluationCrc, int initCrc);
  // As Init, keeping owner and functions.
  void Reset();
  // The candidate for a proposal of a higher priority than the best so far whose function
  // is not barred (its entries are added to it); else null.
  AiGoal* AddGoal(int unused, float priority, VM::VMObject* goalFunction);
  // Ages the barred goals, then runs up to five passes of Init, Evaluate, Plan and Run.
  void Update();
  // Whether the function is barred now.
  bool IsBarred(const VM::VMObject* goalFunction) const;

  AiNpc* mpOwner = nullptr;
  AiGoal mCandidate;
  AiGoal mCurrent;
  AiPlan mPlan;
  struct Barred {
    VM::VMObject* function;
    f32 time;
  } maBarred[kMaxBarred] = {};
  s8 mNumBarred = 0;
  s8 mState = kStateInit;
  s8 mLastResult = kResultNormalKick;
  s8 mNewGoal = 0;
  u32 mEvaluation = 0;
  u32 mInit = 0;

 private:
  void ReleaseBarred();
  void Evaluate();
  void BuildPlan();
  void Run();
};
