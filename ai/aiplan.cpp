/*
 * Runs a doubly linked chain of actions one at a time: Update() enters an action with SwitchTo(),
 * steps it, and on a done code leaves it with SwitchFrom() before entering the next.
 */
#include "ai/aiplan.h"

void AiPlan::AddAction(ActionBase* action) {
  if (!action) return;
  action->mpNext = nullptr;
  action->mpPrev = mpLast;
  if (mpLast)
    mpLast->mpNext = action;
  else
    mpFirst = action;
  mpLast = action;
}

int AiPlan::Update() {
  if (!mpFirst) return kRunning;
  if (!mpCurrent) {
    mpCurrent = mpFirst;
    mpCurrent->SwitchTo(&mShared);
  }
  switch (mpCurrent->Update()) {
    case kActionDone:
    case kActionDoneToo:
      mpCurrent->SwitchFrom(&mShared);
      // mpCurrent stays on the finished last action, which has no successor, so Init() undoes
      // nothing.
      if (!mpCurrent->mpNext) return kCompleted;
      mpCurrent = mpCurrent->mpNext;
      mpCurrent->SwitchTo(&mShared);
      return kRunning;
    case kActionFailedBar:
      return kFailedBar;
    case kActionFailed:
      return kFailed;
    case kActionRestart:
      mpCurrent = nullptr;
      return kRunning;
    default:
      return kRunning;
  }
}

void AiPlan::Init() {
  if (ActionBase* current = mpCurrent) {
    current->SwitchFrom(&mShared);
    if (current->mpNext)
      for (ActionBase* a = current->mpPrev; a; a = a->mpPrev) a->Undo();
  }
  for (ActionBase* a = mpFirst; a;) {
    // Read before the action is deleted, since its link goes with it.
    ActionBase* next = a->mpNext;
    ActionMemPool::DeleteAction(a);
    a = next;
  }
  mpFirst = mpCurrent = mpLast = nullptr;
  mShared = AiPlanSharedData{};
}
