/*
 * Chooses an agent's goal and steps its plan through the states Init, Evaluate, Plan and Run.
 * Evaluation calls a script whose proposals arrive through AddGoal; the best is copied into the
 * current goal, whose own function is then called to fill the plan. Run turns the plan's report
 * into the result handed to the next evaluation. The candidate, the current goal and the barred
 * list each take their own lock on a function, so each must release its own.
 */
#include "ai/aigoalmgr.h"

#include "ai/ainpc.h"
#include "ai/aiworlddb.h"
#include "core/guest.h"
#include "script/dscriptmgr.h"

// ---- AiGoal

void AiGoal::Reset() {
  if (mpFunction && VM::IsCreated()) VM::UnlockObject(mpFunction);
  mpFunction = nullptr;
  while (mNumEntries > 0) {
    --mNumEntries;
    if (AiWorldDbEntry* e = mapEntries[mNumEntries]) e->UnLock();
    mapEntries[mNumEntries] = nullptr;
  }
  mPriority = 0.0f;
}

void AiGoal::Store(const AiGoal& from) {
  // Storing a goal into itself must stop here, since Reset would empty the source before it is
  // copied.
  if (&from == this) return;
  Reset();
  mPriority = from.mPriority;
  mpFunction = from.mpFunction;
  if (mpFunction) VM::LockObject(mpFunction);
  for (u32 i = 0; i < from.mNumEntries; ++i) AddEntry(from.mapEntries[i]);
}

bool AiGoal::AddEntry(AiWorldDbEntry* entry) {
  if (mNumEntries >= kMaxEntries) return false;
  if (entry) entry->Lock();
  // A null entry uses up a slot too, which is why Reset tests each one before unlocking it.
  mapEntries[mNumEntries++] = entry;
  return true;
}

bool AiGoal::Same(const AiGoal& other) const {
  if (mpFunction != other.mpFunction) return false;
  for (u32 i = 0; i < mNumEntries; ++i)
    for (u32 j = 0; j < other.mNumEntries; ++j)
      if (mapEntries[i] != other.mapEntries[j]) return false;
  return true;
}

// ---- AiGoalMgr

AiGoalMgr::~AiGoalMgr() {
  mPlan.Init();
  mCandidate.Reset();
  mCurrent.Reset();
  ReleaseBarred();
}

void AiGoalMgr::ReleaseBarred() {
  for (int i = 0; i < mNumBarred; ++i)
    if (maBarred[i].function && VM::IsCreated()) VM::UnlockObject(maBarred[i].function);
  mNumBarred = 0;
}

void AiGoalMgr::Init(AiNpc* owner, int evaluationCrc, int initCrc) {
  Reset();
  mpOwner = owner;
  mEvaluation = (u32)evaluationCrc;
  mInit = (u32)initCrc;
}

void AiGoalMgr::Reset() {
  mCandidate.Reset();
  mCurrent.Reset();
  mPlan.Init();
  ReleaseBarred();
  // A script that restarts the manager leaves Init here; Evaluate and BuildPlan check the state
  // after their calls and stop when it has changed.
  mState = kStateInit;
  mLastResult = kResultNormalKick;
  mNewGoal = 0;
}

bool AiGoalMgr::IsBarred(const VM::VMObject* goalFunction) const {
  for (int i = 0; i < mNumBarred; ++i)
    if (maBarred[i].function == goalFunction) return true;
  return false;
}

AiGoal* AiGoalMgr::AddGoal(int, float priority, VM::VMObject* goalFunction) {
  // The comparison is strict and an empty candidate has priority 0, so proposals of 0.4, 0.7 and
  // 0.7 keep the second, and one of 0 or less is refused.
  if (!(priority > mCandidate.mPriority)) return nullptr;
  if (IsBarred(goalFunction)) return nullptr;
  mCandidate.Reset();
  mCandidate.mPriority = priority;
  mCandidate.mpFunction = goalFunction;
  if (goalFunction) VM::LockObject(goalFunction);
  return &mCandidate;
}

namespace {
VM::VarType TableOf(AiNpc* owner) {
  VM::VarType v;
  VM::VMObject* table = owner ? owner->GetNomvexTable() : nullptr;
  if (table)
    VM::SetObject(&v, table);
  else
    VM::SetNil(&v);
  return v;
}
}  // namespace

void AiGoalMgr::Evaluate() {
  mCandidate.Reset();
  if (mEvaluation && VM::IsCreated()) {
    VM::VarType args[2] = {TableOf(mpOwner)};
    VM::SetNumber(&args[1], (float)mLastResult);
    DScriptMgr::CallWithArgs(mEvaluation, args, 2);
    // The script started the manager over (new functions, the agent gone): that stands.
    if (mState != kStateEvaluate) return;
  }
  // With no usable proposal the state stays Evaluate, so Update asks again on its next pass, this
  // time reporting a failed plan.
  if (!mCandidate.mpFunction) {
    mLastResult = kResultPlanFailed;
    return;
  }
  // An unchanged goal keeps its half-done plan, because BuildPlan refills only for a new one. Run
  // empties the current goal when a plan ends, so the same goal chosen again then counts as new.
  if (mCandidate.Same(mCurrent) && mCurrent.mpFunction) {
    mNewGoal = 0;
  } else {
    mNewGoal = 1;
    mCurrent.Store(mCandidate);
  }
  mState = kStatePlan;
}

void AiGoalMgr::BuildPlan() {
  if (mNewGoal) {
    mPlan.Init();
    if (mCurrent.mpFunction && VM::IsCreated()) {
      VM::VarType args[1 + AiGoal::kMaxEntries] = {TableOf(mpOwner)};
      for (u32 i = 0; i < mCurrent.mNumEntries; ++i) VM::SetUserdata(&args[1 + i], toGuest(mCurrent.mapEntries[i]));
      DScriptMgr::CallWithArgs(mCurrent.mpFunction, args, 1 + (int)mCurrent.mNumEntries);
      if (mState != kStatePlan) return;  // started over from inside the goal function
    }
  }
  mState = kStateRun;
}

void AiGoalMgr::Run() {
  switch (mPlan.Update()) {
    case AiPlan::kRunning:
      mLastResult = kResultNormalKick;
      return;
    case AiPlan::kCompleted:
      mLastResult = kResultPlanFinished;
      mState = kStateEvaluate;
      mCurrent.Reset();
      return;
    case AiPlan::kFailedBar:
      // The bar needs its own lock because the current goal drops its lock just below. With eight
      // goals barred already, this one simply fails.
      if (mNumBarred < kMaxBarred && mCurrent.mpFunction) {
        VM::LockObject(mCurrent.mpFunction);
        maBarred[mNumBarred++] = {mCurrent.mpFunction, kBarTime};
      }
      [[fallthrough]];
    case AiPlan::kFailed:
      mLastResult = kResultPlanFailed;
      mState = kStateEvaluate;
      mCurrent.Reset();
      return;
    default:
      return;
  }
}

void AiGoalMgr::Update() {
  const f32 dt = mpOwner ? mpOwner->mVars.mFrameTime : 0.0f;
  for (int i = 0; i < mNumBarred;) {
    maBarred[i].time -= dt;
    if (maBarred[i].time < 0.0f) {
      if (maBarred[i].function && VM::IsCreated()) VM::UnlockObject(maBarred[i].function);
      // The last bar fills the gap and i stays put, so the moved one is aged this frame as well.
      maBarred[i] = maBarred[--mNumBarred];
      maBarred[mNumBarred] = {};
    } else {
      ++i;
    }
  }
  // A plan that ends sends the state back to Evaluate, and the next pass can pick and start
  // another goal in the same frame. The limit stops goals that fail at once from looping forever.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    switch (mState) {
      case kStateInit:
        if (mInit && VM::IsCreated()) {
          VM::VarType self = TableOf(mpOwner);
          DScriptMgr::CallWithArgs(mInit, &self, 1);
        }
        mState = kStateEvaluate;
        [[fallthrough]];
      case kStateEvaluate:
        Evaluate();
        if (mState != kStatePlan) break;
        [[fallthrough]];
      case kStatePlan:
        BuildPlan();
        if (mState != kStateRun) break;
        [[fallthrough]];
      case kStateRun:
        Run();
        break;
      default:
        break;
    }
    if (mState == kStateRun) break;
  }
}
