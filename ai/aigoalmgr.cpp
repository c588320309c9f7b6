#include "ai/aigoalmgr.h"

void AiGoalMgr::Init(AiNpc* owner, u32 function, u32 init) {
  mpOwner = owner;
  mFunction = function;
  mInit = init;
  mState = kStateEvaluate;
}

void AiGoalMgr::Reset() {
  mState = kStateInit;
  mFunction = mInit = 0;
}

void AiGoalMgr::Update() { ++mUpdates; }
void AiGoalMgr::ResetCurrentGoal() { ++mGoalResets; }
