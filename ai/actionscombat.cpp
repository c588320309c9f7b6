/*
 * Starts combat actions on the agent's person and follows them to their end. SwitchTo makes the
 * request and calls Accepted if the person agrees; Update then polls Performing each frame and,
 * once that turns false, runs the recover timer down. Plans read progress from mResult, while the
 * busy bit lives in the agent's shared variables, so the destructor clears it too, for an action
 * dropped midway. Firing, alert and grapple depart from this path: where the timer is set, what is
 * counted while performing, and whether there is a recover phase.
 */
#include "ai/actionscombat.h"

#include <cmath>

#include "ai/aiclassdesc.h"
#include "ai/aiworlddb.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

using Corvanth::Math::Cross;
using Corvanth::Math::Length;

// ---- The pattern ---------------------------------------------------------------------------------

ActPerson::~ActPerson() { SetBusy(false); }

PersonSim* ActPerson::Person() const { return mpVars ? mpVars->mpPerson : nullptr; }

// Touches only the busy bit; the other flags in the shared word are kept.
void ActPerson::SetBusy(bool on) {
  if (!mpVars) return;
  if (on)
    mpVars->mFlags |= kAiVarBusy;
  else
    mpVars->mFlags &= (u16)~kAiVarBusy;
}

// Leaves mPhase alone, so an action accepted again during recovery goes on counting its timer
// instead of waiting for the performance to end.
void ActPerson::Accepted(bool setTimer) {
  SetBusy(true);
  mResult = kActionRunning;
  if (setTimer) mTimer = mRecoverTime;
}

int ActPerson::Update() {
  if (mResult != kActionRunning) return mResult;
  const PersonSim* p = Person();
  if (mPhase == kPhasePerform) {
    // The frame that notices the end only changes phase; the timer starts to fall on the next
    // Update.
    if (!p || !Performing(p)) mPhase = kPhaseRecover;
  } else {
    mTimer -= mpVars ? mpVars->mFrameTime : 0.0f;
    // The test is strict: with a recover time of 0.5 and frames of 0.25 the timer goes 0.25, 0,
    // -0.25, so the third recovery frame finishes the action.
    if (mTimer < 0.0f) {
      mResult = kActionDone;
      SetBusy(false);
    }
  }
  return mResult;
}

// ---- Firing --------------------------------------------------------------------------------------

ActFireAt::ActFireAt(AiNpcVariables* vars, AiWorldDbEntry* entry, int sideways, float recoverTime,
                     float missDistance)
    : ActPerson(vars, recoverTime, kActionRunning), mpEntry(entry), mMissDistance(missDistance),
      mSideways((u8)(sideways ? 1 : 0)) {
  // Paired with the release in the destructor.
  if (mpEntry) mpEntry->Lock();
  mTimer = recoverTime;
}

ActFireAt::ActFireAt(AiNpcVariables* vars, const V_t* position, int sideways, float recoverTime, float missDistance)
    : ActPerson(vars, recoverTime), mPos(position ? *position : V_t{0, 0, 0}), mMissDistance(missDistance),
      mSideways((u8)(sideways ? 1 : 0)) {
  mTimer = recoverTime;
}

ActFireAt::~ActFireAt() { ActionUtilsReleaseEntry(&mpEntry); }

void ActFireAt::SwitchTo(const AiPlanSharedData*) {
  V_t aim = mPos;
  if (mpEntry) {
    const V_t* at = ActionUtilsEntryPos(mpEntry);
    // Nothing to aim at: no shot.
    if (!at) {
      // Overwrites the running result an entry-built action starts with; otherwise Update would
      // sit out the recover time.
      mResult = kActionFailedBar;
      return;
    }
    aim = *at;
  }
  PersonSim* p = Person();
  if (!p) return;
  if (mMissDistance > 0.0f) {
    // The direction is taken on the level, so the miss offset never changes the aim's height.
    V_t d = {aim.x - p->mPos.x, 0.0f, aim.z - p->mPos.z};
    const f32 length = Length(d);
    // With the person directly above or below the target, d stays zero: this avoids dividing by
    // zero, and a sideways miss then adds nothing.
    if (length > 0.0f) d = {d.x / length, 0.0f, d.z / length};
    if (mSideways) {
      const V_t up = {0, 1, 0};
      // Up x d gives (d.z, 0, -d.x). From the origin to a target at (0, 0, 10) with a miss
      // distance of 2, the side is (1, 0, 0) and the aim becomes (2, 0, 10).
      const V_t side = Cross(up, d);
      aim = {aim.x + side.x * mMissDistance, aim.y + side.y * mMissDistance, aim.z + side.z * mMissDistance};
    } else if (length > mMissDistance) {
      aim = {aim.x - d.x * mMissDistance, aim.y, aim.z - d.z * mMissDistance};
    }
  }
  aim.y += kAimHeight;
  mAimPoint = aim;
  // The timer was set in the constructor and must not be refilled here, or each restart would wait
  // the full recover time again.
  if (p->DoFire(&aim)) Accepted(false);
}

bool ActFireAt::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateFire; }

// ---- Attacks, conjuring, stun, spin ----------------------------------------------------------------

void ActAttackComponent::SwitchTo(const AiPlanSharedData*) {
  if (PersonSim* p = Person())
    if (p->DoShockwaveAttack()) Accepted();
}

bool ActAttackComponent::Performing(const PersonSim* p) const {
  return p->mState == PersonSim::kStateShockwaveAttack;
}

void ActAttackMelee::SwitchTo(const AiPlanSharedData*) {
  // Movement is stopped before asking, so it stops even if the person refuses.
  ActionUtilsZeroMove(mpVars);
  if (PersonSim* p = Person())
    if (p->DoMeleeAttack(mAttackKind)) Accepted();
}

bool ActAttackMelee::Performing(const PersonSim* p) const { return p->IsMeleeAttacking() != 0; }

void ActAlert::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  if (PersonSim* p = Person())
    if (p->DoAlert()) {
      Accepted();
      mAlertLeft = mAlertTime;
    }
}

int ActAlert::Update() {
  // The alert time runs only while the person is in the alert state, not during recovery.
  if (mResult == kActionRunning && mPhase == kPhasePerform && mpVars)
    if (PersonSim* p = Person(); p && p->mState == PersonSim::kStateAlert) {
      mAlertLeft -= mpVars->mFrameTime;
      if (mAlertLeft <= 0.0f) p->EndAlert();
    }
  // Runs after the countdown, so a state change made by EndAlert is seen in the same frame.
  return ActPerson::Update();
}

bool ActAlert::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateAlert; }

void ActJumpAttack::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  if (PersonSim* p = Person())
    if (p->DoJumpAttack()) Accepted();
}

bool ActJumpAttack::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateJumpAttack; }

void ActConjure::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  if (PersonSim* p = Person())
    if (p->DoConjure()) Accepted();
}

bool ActConjure::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateConjure; }

void ActionGetStunned::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  PersonSim* p = Person();
  if (!p) return;
  // A person without a descriptor is stunned with animation 0.
  const u32 anim = p->mpDesc ? (u32)p->mpDesc->airstompStunanim : 0u;
  if (p->DoStunned((int)anim, 0, kPlayTime)) Accepted();
}

// The stun asked for starts with the person's next update.
bool ActionGetStunned::Performing(const PersonSim* p) const {
  // Without the pending flag, an Update before the stun begins would take it for finished and
  // start the recovery.
  return p->mState == PersonSim::kStateStunned || p->Is(PSF_PENDINGSTUN);
}

void ActionSpinAttack::SwitchTo(const AiPlanSharedData*) {
  if (PersonSim* p = Person())
    if (p->DoSpinAttack()) Accepted();
}

// A refusal leaves the result as it was, so a finished spin stays done.
int ActionSpinAttack::Repeat() {
  if (PersonSim* p = Person())
    if (p->DoSpinAttack()) Accepted();
  return mResult;
}

bool ActionSpinAttack::Performing(const PersonSim* p) const { return p->mSubState == PSS_SPINATTACK; }

// ---- Throwing --------------------------------------------------------------------------------------

ActThrowAt::ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, float speed, float heightOffset,
                       float recoverTime)
    : ActPerson(vars, recoverTime), mpEntry(entry), mSpeed(speed), mHeightOffset(heightOffset) {
  if (mpEntry) mpEntry->Lock();
}

ActThrowAt::ActThrowAt(AiNpcVariables* vars, const V_t* position, float speed, float heightOffset, float recoverTime)
    : ActPerson(vars, recoverTime), mPos(position ? *position : V_t{0, 0, 0}), mSpeed(speed),
      mHeightOffset(heightOffset) {}

ActThrowAt::~ActThrowAt() { ActionUtilsReleaseEntry(&mpEntry); }

void ActThrowAt::SwitchTo(const AiPlanSharedData*) {
  V_t aim = mPos;
  if (mpEntry) {
    const V_t* at = ActionUtilsEntryPos(mpEntry);
    if (!at) {
      // Update returns at once on a done result, so this busy bit stays set until the destructor
      // clears it.
      SetBusy(true);
      mResult = kActionDone;
      return;
    }
    aim = *at;
  }
  aim.y += mHeightOffset;
  mAimPoint = aim;
  if (PersonSim* p = Person())
    if (p->DoThrow(&aim, mSpeed)) Accepted();
}

bool ActThrowAt::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateThrow; }

// ---- Grappling --------------------------------------------------------------------------------------

ActGrapple::ActGrapple(AiNpcVariables* vars, AiWorldDbEntry* entry) : ActPerson(vars, 0.0f), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

ActGrapple::~ActGrapple() { ActionUtilsReleaseEntry(&mpEntry); }

void ActGrapple::SwitchTo(const AiPlanSharedData*) {
  // The entry must still have a position before its person is asked for.
  PersonSim* victim = mpEntry && ActionUtilsEntryPos(mpEntry) ? mpEntry->Person() : nullptr;
  PersonSim* p = Person();
  if (!victim || !p) return;
  if (p->DoGrapple(victim))
    Accepted();
  else
    mResult = kActionFailedBar;
}

// Replaces the base version, so neither phase nor timer plays a part: the first Update that finds
// the person out of the grapple state finishes the action.
int ActGrapple::Update() {
  if (mResult != kActionRunning) return mResult;
  const PersonSim* p = Person();
  if (!p || !Performing(p)) {
    mResult = kActionDone;
    SetBusy(false);
  }
  return mResult;
}

bool ActGrapple::Performing(const PersonSim* p) const { return p->mState == PersonSim::kStateGrapple; }
