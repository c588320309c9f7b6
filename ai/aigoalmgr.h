// An agent's goal manager. Until goals and plans are built it only keeps its state and
// counts what the agent asks of it.
#pragma once
#include "core/types.h"

class AiNpc;

class AiGoalMgr {
 public:
  enum State : s32 {
    kStateInit = 0,      // not started: no class gave it its functions yet
    kStateEvaluate = 1,  // proposals are asked for at the next update
    kStateRun = 2,
  };
  // Takes the class's two goal functions; the first update evaluates.
  void Init(AiNpc* owner, u32 function, u32 init);
  // Back to Init, no goal.
  void Reset();
  void Update();
  // Empties the current goal so that the next proposal counts as new.
  void ResetCurrentGoal();

  s32 mState = kStateInit;
  AiNpc* mpOwner = nullptr;
  u32 mFunction = 0;
  u32 mInit = 0;
  int mUpdates = 0;
  int mGoalResets = 0;
};
