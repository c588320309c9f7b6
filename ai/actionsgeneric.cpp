/*
 * Carries out the plan steps that animate, turn or pause an agent, change its settings, call a
 * script function or play a voice line. Steps that need preparing do it in SwitchTo, and Update
 * then reports whether the step still runs. Turning goes through the rate and yaw in the shared
 * AiNpcVariables, which Turn leaves alone while an action owns the turning. The mood and avoidance
 * steps save the old value in SwitchTo, so Undo depends on SwitchTo having run.
 */
#include "ai/actionsgeneric.h"

#include <cmath>
#include <numbers>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aivomanager.h"
#include "ai/aiworlddb.h"
#include "core/qornrand.h"
#include "person/personsim.h"
#include "script/dscriptmgr.h"

namespace {

constexpr f32 kTwoPi = 2.0f * std::numbers::pi_v<f32>;

PersonSim* PersonOf(const AiNpcVariables* vars) { return vars ? vars->mpPerson : nullptr; }

// The agent turns toward the yaw at the rate, unless another action owns its turning.
void Turn(AiNpcVariables* vars, f32 rate, f32 yaw) {
  // While mpTurnOwner is set the request is dropped, not queued, so actions that need the turn ask
  // again at each update.
  if (!vars || vars->mpTurnOwner) return;
  vars->mTurnRate = rate;
  vars->mTargetYaw = yaw;
}

// A missing key or a value of another type gives 0, which SwitchTo takes as nothing to start.
u32 UserdataField(VM::VMObject* table, u32 key) {
  const VM::VarType* v = VM::GetTableVar(table, key);
  return v && v->type == VM::TYPE_USERDATA ? v->payload : 0u;
}

}  // namespace

// ---- ActionPlayAnimation ------------------------------------------------------------------------------

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, u32 animation, u32 second, u32 third, s32 count,
                                         u8 flag)
    : ActionBase(vars), mNumEntries(1), mLoops(1), mFlag(flag) {
  // With mLoops at 1, the first call to Advance brings it to 0 and ends the action.
  maEntries[0] = {animation, second, third, count};
}

// Loops of 0 are stored as -1, because Advance takes a count of 0 to mean finished.
ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, u8 order, s32 loops, u8 flag)
    : ActionBase(vars), mLoops(loops == 0 ? -1 : loops), mFlag(flag), mOrder(order) {
  // The callback captures nothing, so the action is passed as the last argument and comes back as
  // self.
  VM::TableCall(
      table,
      [](int, VM::VarType* value, void* self) {
        auto* a = static_cast<ActionPlayAnimation*>(self);
        VM::VMObject* element = value->type == VM::TYPE_TABLE ? VM::GetTable(value) : nullptr;
        // Further tables than the action holds are left out.
        if (!element || a->mNumEntries >= kMaxEntries) return;
        // A missing or non-numeric count becomes 1. mNumEntries grows only for accepted elements,
        // so skipped ones leave no gaps in maEntries.
        const VM::VarType* count = VM::GetTableVar(element, kKeyCount);
        a->maEntries[a->mNumEntries++] = {
            UserdataField(element, kKeyAnimation), UserdataField(element, kKeyAnim2),
            UserdataField(element, kKeyAnim3),
            count && count->type == VM::TYPE_NUMBER ? ActionUtilsTruncate(VM::GetNumber(count)) : 1};
      },
      this);
}

ActionPlayAnimation::~ActionPlayAnimation() {
  if (PersonSim* p = Person()) p->CancelUserAnim();
}

PersonSim* ActionPlayAnimation::Person() const { return PersonOf(mpVars); }

// Stops the agent and chooses the entry and phase that Update starts from. An entry is picked only
// while mIndex is -1, so switching in again goes on with the entry reached before.
void ActionPlayAnimation::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  PersonSim* p = Person();
  if (!p || mNumEntries <= 0) return;
  // The unsigned cast keeps the remainder between 0 and mNumEntries - 1 even if the random number
  // is negative.
  if (mIndex < 0) mIndex = mOrder == kRandom ? (s32)((u32)QornRand_Rand() % (u32)mNumEntries) : 0;
  const u32 anim = maEntries[mIndex].animation;
  // Nothing to start: the action waits for the running user animation.
  if (anim == 0 || (p->mState == PersonSim::kStateUserAnim && p->mUserAnimLoop == anim)) return;
  // The phase is read after the cancel, from the state the person is in by then. A bumped person
  // gets out of that state before the animation is asked for.
  if (p->mState == PersonSim::kStateUserAnim) p->CancelUserAnim();
  mPhase = p->mState == PersonSim::kStateBumped ? kPhaseBumped : kPhasePlay;
}

// Moves to the next entry and spends loops. In sequence a loop is spent only after the last entry;
// at random, or with one entry, after each animation. So 3 entries with 2 loops play six
// animations in sequence but two at random.
void ActionPlayAnimation::Advance() {
  const auto countLoop = [this] {
    // A stored -1 passes both tests unchanged, which makes the action endless.
    if (mLoops > 0) --mLoops;
    if (mLoops == 0) mResult = kActionDone;
  };
  if (mNumEntries <= 1) {
    countLoop();
  } else if (mOrder == kRandom) {
    mIndex = (s32)((u32)QornRand_Rand() % (u32)mNumEntries);
    countLoop();
  } else {
    if (mIndex == mNumEntries - 1) countLoop();
    mIndex = (mIndex + 1) % mNumEntries;
  }
}

// Handles one phase per call: wait out a bump, ask for the animation, or wait for its end. The
// result of that phase is returned in the same call.
int ActionPlayAnimation::Update() {
  PersonSim* p = Person();
  // An index of -1 means SwitchTo has not run, or found no person or no entries.
  if (!p || mIndex < 0) return kActionFailedBar;
  switch (mPhase) {
    case kPhaseBumped:
      if (p->mState != PersonSim::kStateBumped) mPhase = kPhasePlay;
      break;
    case kPhasePlay: {
      const Entry& e = maEntries[mIndex];
      if (!p->PlayUserAnim((int)e.animation, (int)e.second, (int)e.third, e.count, 1, mFlag, kBlendRate))
        mResult = kActionFailedBar;
      mPhase = kPhaseWait;
      break;
    }
    case kPhaseWait:
      // Any way out of the user animation state ends the entry. If SwitchTo found animation 0, the
      // phase is still the initial wait, and a person in no user animation moves straight on.
      if (p->mState != PersonSim::kStateUserAnim) {
        Advance();
        mPhase = kPhasePlay;
      }
      break;
    default:
      break;
  }
  return mResult;
}

// ---- GenFace --------------------------------------------------------------------------------------------

GenFace::GenFace(AiNpcVariables* vars, float angle, float turnRate, float angleOffset, int finish)
    : ActionBase(vars), mKind(kAngle), mFinish((u8)(finish ? 1 : 0)), mAngle(ActionUtilsWrapAngle(angle)),
      mTurnRate(turnRate), mAngleOffset(angleOffset) {
  // Smooth turning starts at construction, before the plan reaches this action, and the destructor
  // ends it.
  if (mpVars) mpVars->mFlags |= kAiVarSmoothTurn;
}

GenFace::GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float angleOffset, int finish)
    : ActionBase(vars), mKind(kEntry), mFinish((u8)(finish ? 1 : 0)), mpEntry(entry), mTurnRate(turnRate),
      mAngleOffset(angleOffset) {
  // Held until the destructor, because each update reads the entry's position again.
  if (mpEntry) mpEntry->Lock();
  if (mpVars) mpVars->mFlags |= kAiVarSmoothTurn;
}

GenFace::GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float angleOffset, int finish)
    : ActionBase(vars), mKind(kPosition), mFinish((u8)(finish ? 1 : 0)), mPos(position ? *position : V_t{0, 0, 0}),
      mTurnRate(turnRate), mAngleOffset(angleOffset) {
  if (mpVars) mpVars->mFlags |= kAiVarSmoothTurn;
}

GenFace::~GenFace() {
  if (mpVars) mpVars->mFlags &= (u16)~kAiVarSmoothTurn;
  ActionUtilsReleaseEntry(&mpEntry);
}

// The aim is worked out afresh at each update, so a moving entry is followed. A person in the air
// or jumping is left alone while the action keeps running.
int GenFace::Update() {
  PersonSim* p = PersonOf(mpVars);
  if (!p) return kActionFailedBar;
  if (p->mState == PersonSim::kStateAir || p->mState == PersonSim::kStateJump) return kActionRunning;
  f32 yaw = mAngle;
  if (mKind == kEntry) {
    const V_t* at = ActionUtilsEntryPos(mpEntry);
    // An entry that gives no position ends the action with kActionDoneToo, not with the failure
    // used for a missing person.
    if (!at) return kActionDoneToo;
    const f32 dx = at->x - p->mPos.x, dz = at->z - p->mPos.z;
    // Height is left out: 0.3 away on both x and z gives 0.18, which is near. Returning here also
    // skips the finish test.
    if (dx * dx + dz * dz <= kNearSq) return kActionRunning;
    yaw = ActionUtilsLookAt(&p->mPos, at);
  } else if (mKind == kPosition) {
    yaw = ActionUtilsLookAt(&p->mPos, &mPos);
  }
  const f32 target = yaw + mAngleOffset;
  Turn(mpVars, mTurnRate, target);
  // The difference is wrapped again to get the short way round: 3.1 against -3.1 is 6.2 apart,
  // about -0.08 once wrapped, and so within the limit. The requested angle is compared here, not
  // the person's actual one.
  const f32 d = ActionUtilsWrapAngle(ActionUtilsWrapAngle(target) - ActionUtilsWrapAngle(p->mRequestedAngle));
  if (mFinish && std::fabs(d) < kDoneWithin) return kActionDone;
  // A stunned person does not get the flag; the action keeps running and sets it at a later
  // update.
  if (p->mState != PersonSim::kStateStunned) p->SetFlag(PSF_TURNTOREQUESTED);
  return kActionRunning;
}

// ---- ActionLookAround -------------------------------------------------------------------------------

const ActionLookAround::StepFn ActionLookAround::saFuncTable[4] = {
    &ActionLookAround::TurnToFirst, &ActionLookAround::ReturnToBase, &ActionLookAround::TurnToSecond,
    &ActionLookAround::ReturnToBase2};

// The base and both goals are fixed once, so the turns that follow do not shift them. From a base
// of 0, 90 and -90 degrees give about 1.57 and -1.57.
void ActionLookAround::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  const PersonSim* p = PersonOf(mpVars);
  mBase = p ? p->mAngle : 0.0f;
  mFirst = ActionUtilsWrapAngle(mBase + mFirstDegrees * kRadPerDegree);
  mSecond = ActionUtilsWrapAngle(mBase + mSecondDegrees * kRadPerDegree);
  mStep = 0;
  mResult = kActionRunning;
}

// A plan that leaves in the middle of a look still asks for the yaw the agent began with.
void ActionLookAround::SwitchFrom(AiPlanSharedData*) { Turn(mpVars, kTwoPi, mBase); }

// The turn is requested and measured in the same call, so a goal that is already met passes at
// once.
bool ActionLookAround::TurnTo(f32 goal) {
  Turn(mpVars, mTurnRate, goal);
  const PersonSim* p = PersonOf(mpVars);
  return p && std::fabs(ActionUtilsWrapAngle(goal - ActionUtilsWrapAngle(p->mAngle))) < kWithin;
}

// Each step repeats its request until the goal is met and then names the next step.
void ActionLookAround::TurnToFirst() {
  if (TurnTo(mFirst)) mStep = 1;
}
void ActionLookAround::ReturnToBase() {
  if (TurnTo(mBase)) mStep = 2;
}
void ActionLookAround::TurnToSecond() {
  if (TurnTo(mSecond)) mStep = 3;
}
void ActionLookAround::ReturnToBase2() {
  // mStep stays at 3 here; the end is told by mResult alone.
  if (TurnTo(mBase)) mResult = kActionDone;
}

int ActionLookAround::Update() {
  if (!PersonOf(mpVars)) return kActionFailedBar;
  // The step's handler taken into a local first: GCC warns of the index otherwise.
  if (mStep < 4) {
    const StepFn step = saFuncTable[mStep];
    (this->*step)();
  }
  return mResult;
}

// ---- ActionFaceFront, ActionWait ----------------------------------------------------------------------

int ActionFaceFront::Update() {
  const PersonSim* p = PersonOf(mpVars);
  if (!p) return kActionRunning;
  const f32 flatSq = p->mVel.x * p->mVel.x + p->mVel.z * p->mVel.z;
  // At a flat speed of 0.1 or less (0.01 squared) no turn is asked for, since such small movement
  // gives no steady direction. The last requested yaw stands.
  if (flatSq > 0.01f && p->mState != PersonSim::kStateAir && p->mState != PersonSim::kStateJump) {
    const V_t ahead = {p->mPos.x + p->mVel.x, p->mPos.y + p->mVel.y, p->mPos.z + p->mVel.z};
    Turn(mpVars, kTwoPi, ActionUtilsLookAt(&p->mPos, &ahead));
  }
  return kActionRunning;
}

// The time is tested before it is reduced, so the end comes one update after it runs out. With
// 0.05 s and frames of 0.02 s, three updates run and the fourth is done.
int ActionWait::Update() {
  if (mRemaining > 0.0f) {
    mRemaining -= mpVars ? mpVars->mFrameTime : 0.0f;
    return kActionRunning;
  }
  return kActionDone;
}

// ---- Mood, avoidance, goals, restart ------------------------------------------------------------------

void ActionSetMood::SwitchTo(const AiPlanSharedData*) {
  if (PersonSim* p = PersonOf(mpVars)) {
    mOldMood = p->mMood;
    p->mMood = mMood;
  }
}

void ActionSetMood::Undo() {
  if (PersonSim* p = PersonOf(mpVars)) p->mMood = mOldMood;
}

void GenIgnoreAvoidance::SwitchTo(const AiPlanSharedData*) {
  if (!mpVars) return;
  // Kept so that Undo restores a flag that was already on instead of just clearing it.
  mWasOn = (mpVars->mFlags & kAiVarIgnoreAvoidance) ? 1 : 0;
  if (mOn)
    mpVars->mFlags |= kAiVarIgnoreAvoidance;
  else
    mpVars->mFlags &= (u16)~kAiVarIgnoreAvoidance;
}

void GenIgnoreAvoidance::Undo() {
  if (!mpVars) return;
  if (mWasOn)
    mpVars->mFlags |= kAiVarIgnoreAvoidance;
  else
    mpVars->mFlags &= (u16)~kAiVarIgnoreAvoidance;
}

void GenReevaluateGoals::SwitchTo(const AiPlanSharedData*) {
  if (mpAgent) mpAgent->mFlags |= AiNpc::kFlagReevaluate;
}

void ActionRestartPlan::SwitchTo(const AiPlanSharedData*) {
  // Update restarts while the count is 0 or more. A count of 2 becomes 1, 0 and then -1, which
  // gives two restarts before the plan goes on. A count of 0 is not reduced, so it restarts for
  // ever.
  if (mCounting) --mCount;
}

// ---- Script calls and voice lines ---------------------------------------------------------------------

GenScriptCall::GenScriptCall(AiNpcVariables* vars, VM::VMObject* function) : ActionBase(vars), mpFunction(function) {
  if (mpFunction) VM::LockObject(mpFunction);
}

GenScriptCall::~GenScriptCall() {
  // The virtual machine may already be gone when the action is destroyed, and then there is
  // nothing to unlock.
  if (mpFunction && VM::IsCreated()) VM::UnlockObject(mpFunction);
}

void GenScriptCall::SwitchTo(const AiPlanSharedData*) {
  if (mpFunction) DScriptMgr::DelayedCall(mpFunction, 0, 0);
}

void GenPlayVO::SwitchTo(const AiPlanSharedData*) {
  // A person can only be found through mpVars, so mpVars needs no test of its own below.
  if (PersonSim* p = PersonOf(mpVars))
    AiVoManager::Play(&p->mPos, p, mpVars->mpVoLookup, Corvanth::Crc32::FromValue(mLine), nullptr, true);
}

int GenPlayVO::Update() {
  // Without wait the action ends at once and leaves the line playing.
  if (mWait == 0) return kActionDone;
  const PersonSim* p = PersonOf(mpVars);
  return p && AiVoManager::IsVoPlaying(&p->mPos) ? kActionRunning : kActionDone;
}
