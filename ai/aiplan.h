// A plan: the ordered list of actions that carries out an agent's current goal. The plan
// owns its actions (they live in the action pool) and steps the current one each time the
// agent thinks, mapping the action's result code to the plan's.
#pragma once
#include "ai/actionbase.h"

// An ordered list of actions from the action pool, owned by the plan.
class AiPlan {
 public:
  // Plan results.
  enum : int { kRunning = 0, kCompleted = 1, kFailed = 2, kFailedBar = 3 };
  AiPlan() = default;
  ~AiPlan() { Init(); }
  AiPlan(const AiPlan&) = delete;
  AiPlan& operator=(const AiPlan&) = delete;

  // Appends the action (none: nothing).
  void AddAction(ActionBase* action);
  // Steps the current action (the first one switched to when none is current).
  int Update();
  // Clears the plan: the current action is switched from, the actions before it undone
  // (last first) when the plan was cut short before its last action, then every action
  // goes back to the pool.
  void Init();

  ActionBase* mpFirst = nullptr;
  ActionBase* mpCurrent = nullptr;
  ActionBase* mpLast = nullptr;
  AiPlanSharedData mShared;
};
