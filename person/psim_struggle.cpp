// Struggles and grapples: a tug of war won or lost by the player's input. The struggling
// person (state 36) is held by a gameplay object or grappled by an enemy (state 37, which
// shows the struggle's progress in its own animation). Progress runs from 0 to 0.99:
// reaching 0.99 wins, falling to 0 loses (unless the object does not let the person lose).
#include <algorithm>
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimangles.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveGrappleIn = 195, kMoveGrapple = 196, kMoveGrappleWon = 197, kMoveGrappleLost = 198;
constexpr u32 kCauseStruggleLost = 0x3BAC798C;
constexpr float kWinProgress = 0.99f;
constexpr float kRateBeforeStart = -0.1f;
constexpr float kPullStrength = 10.0f;
constexpr float kStruggleBlend = 5.0f;
// The time left of an animation asked for and not started yet: nothing counts it out.
constexpr float kNotStarted = 1.0e30f;
enum { kIntro, kLoop, kWon, kLost };

float Seconds(SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f; }

void SetStatus(StruggleComponent* c, StruggleStatus s) {
  if (c) c->SetStatus(s);
}

}  // namespace

int PersonSim::IsStruggleCapable() const {
  return mState == kStateIdle || mState == kStateRun || mState == kStateCrouch ? 1 : 0;
}

int PersonSim::DoStruggle(StruggleComponent* component) {
  if (!component || !IsStruggleCapable()) return 0;
  if (!component->StartStruggleEvent((int)(mPowerUps & 1u))) return 0;
  ExitState();
  mStruggleProgress = component->GetStruggleStartPos();
  mpStruggleGrappler = nullptr;
  mpStruggleComponent = component;
  mStruggleDamage = component->GetDamage();
  mStruggleDamagePerSec = component->GetDamagePerSec();
  for (int i = 0; i < 4; ++i) maStruggleAnims[i] = component->GetAnim(i);
  mpStruggleTargetPos = &component->mStandPoint;
  EnterState(kStateStruggle);
  mAngle = psim::FoldAngle(std::atan2(component->mFacing.z, component->mFacing.x));
  return 1;
}

int PersonSim::DoStruggle(PersonSim* grappler) {
  if (!grappler || !IsStruggleCapable()) return 0;
  ExitState();
  mpStruggleComponent = nullptr;
  mStruggleProgress = 0.5f;
  mpStruggleGrappler = grappler;
  const PersonSimDesc& d = *grappler->mpDesc;
  mStruggleDamage = d.meleegrappleDamage;
  mStruggleDamagePerSec = d.meleegrappleDamagepersec;
  maStruggleAnims[kIntro] = d.meleegrappleStruggleanimin;
  maStruggleAnims[kLoop] = d.meleegrappleStruggleanim;
  maStruggleAnims[kWon] = d.meleegrappleStruggleanimwon;
  maStruggleAnims[kLost] = d.meleegrappleStruggleanimlost;
  mpStruggleTargetPos = &grappler->mPos;
  EnterState(kStateStruggle);
  return 1;
}

int PersonSim::DoGrapple(PersonSim* victim) {
  if (!victim || victim == this) return 0;
  if (mState != kStateIdle && mState != kStateRun && mState != kStateCrouch) return 0;
  if (!victim->IsStruggleCapable() || victim->IsInAir()) return 0;
  if (!victim->DoStruggle(this)) return 0;
  ExitState();
  EnterState(kStateGrapple);
  return 1;
}

// ---- Struggle state ------------------------------------------------------------------------------

void PersonSim::EnterStruggle() {
  mStrugglePhase = mStruggleResult = mStruggleStarted = 0;
  mStruggleActive = 0;
}

namespace {

// Asks the body for a struggle animation; its start moves the state on to next, and its
// time left stays out of reach until then. Without a body or an animation the state moves
// on at once, as after an animation of no length.
void RequestStruggleAnim(PersonSim* p, u32 anim, int next) {
  p->mStruggleNextPhase = (s8)next;
  if (!p->mpCharacter || !anim) {
    p->mStruggleAnimTime = 0.0f;
    p->mStrugglePhase = 1;
    return;
  }
  p->mStruggleAnimTime = kNotStarted;
  p->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::StruggleAnimCB, p, kStruggleBlend, 0, nullptr,
                           nullptr);
}

}  // namespace

void PersonSim::StateStruggle() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mStrugglePhase) {
    default:
      if (maStruggleAnims[kIntro]) SetStatus(mpStruggleComponent, kStruggleIntro);
      RequestStruggleAnim(this, maStruggleAnims[kIntro], 2);
      break;
    case 1:
      mStrugglePhase = mStruggleNextPhase;
      break;
    case 2: {
      if (mpLocoMotion && mpStruggleTargetPos) {
        V_t pull = Scale(Sub(*mpStruggleTargetPos, mPos), kPullStrength);
        mpLocoMotion->SetVelocity(&pull);
      }
      mStruggleAnimTime -= mDt;
      // Asked for once: the loop's start (or its absence) moves the phase on.
      if (mStruggleAnimTime < 0.0f && mStruggleNextPhase != 3) {
        mStruggleActive = 1;
        if (mpCharacter) mpCharacter->mbHoldPose = 1;
        SetStatus(mpStruggleComponent, kStruggling);
        RequestStruggleAnim(this, maStruggleAnims[kLoop], 3);
      }
      break;
    }
    case 3:
      switch (mStruggleResult) {
        case 0:
          if (mStruggleDamagePerSec != 0.0f) Damage(mStruggleDamagePerSec * mDt, 0);
          if (mpCharacter) mpCharacter->mfHoldTime = std::clamp(mStruggleProgress, 0.0f, kWinProgress);
          break;
        case 1:
          SetStatus(mpStruggleComponent, kStruggleEnded);
          mRequestedState = kStateIdle;
          break;
        case 2:
        case 3: {
          const bool won = mStruggleResult == 2;
          SetStatus(mpStruggleComponent, won ? kStruggleWon : kStruggleLost);
          const u32 anim = maStruggleAnims[won ? kWon : kLost];
          const int next = won ? 4 : 5;
          if (!anim) {
            mRequestedState = kStateIdle;
          } else if (mStruggleNextPhase != next) {
            if (mpCharacter) mpCharacter->mbHoldPose = 0;
            RequestStruggleAnim(this, anim, next);
          }
          break;
        }
        default:
          break;
      }
      break;
    case 4:
      mStruggleAnimTime -= mDt;
      if (mStruggleAnimTime < 0.0f) mRequestedState = kStateIdle;
      break;
    case 5:
      mStruggleAnimTime -= mDt;
      if (mStruggleAnimTime < 0.0f) {
        if (mStruggleDamage != 0.0f) Damage(mStruggleDamage, (int)kCauseStruggleLost);
        if (!CheckForDeath()) mRequestedState = kStateIdle;
      }
      break;
  }
}

void PersonSim::ExitStruggle() {
  // Leaving before the outcome (a death, another action) lets the grappler go too.
  if (mpStruggleGrappler && mStruggleResult == 0) mpStruggleGrappler->SetGrappleStatus(1);
  if (mpCharacter) {
    mpCharacter->mbHoldPose = 0;
    mpCharacter->CancelLoadingAnim();
  }
  mpStruggleComponent = nullptr;
  mpStruggleGrappler = nullptr;
  for (u32& a : maStruggleAnims) a = 0;
  mStruggleActive = 0;
}

void PersonSim::StruggleAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mStruggleAnimTime = Seconds(anim);
  p->mStrugglePhase = 1;
}

void PersonSim::SetStruggleProgress(int input, float dt) {
  if (mState != kStateStruggle || !(mStruggleAnimTime > 0.0f)) return;
  if (input == 1) mStruggleStarted = 1;
  float rate = kRateBeforeStart;
  if (mStruggleStarted) {
    rate = input == 1 ? (float)mpDesc->meleegrappleStrugglegrowth
                      : input == 0 ? -(float)mpDesc->meleegrappleStruggledecay : 0.0f;
  }
  mStruggleProgress += rate * dt / mStruggleAnimTime;
  if (mpStruggleGrappler)
    mpStruggleGrappler->SetGrappleAnimPos(mStruggleProgress);
  else if (mpStruggleComponent)
    mpStruggleComponent->SetAnimPos(mStruggleProgress);
  if (mStruggleProgress >= kWinProgress) {
    mStruggleResult = 2;
    if (mpStruggleGrappler) mpStruggleGrappler->SetGrappleStatus(2);
    mStruggleActive = 0;
  } else if (mStruggleProgress <= 0.0f) {
    if (mpStruggleComponent && !mpStruggleComponent->mCanLose) {
      mStruggleProgress = 0.0f;
    } else {
      mStruggleResult = 3;
      if (mpStruggleGrappler) mpStruggleGrappler->SetGrappleStatus(3);
      mStruggleActive = 0;
    }
  }
}

void PersonSim::CancelStruggle() {
  if (mState != kStateStruggle || !mpStruggleComponent || mpStruggleComponent->mNoCancel) return;
  mStruggleResult = 1;
  mStruggleActive = 0;
}

// ---- Grapple state -------------------------------------------------------------------------------

void PersonSim::EnterGrapple() {
  mGrapplePhase = 0;
  mGrappleStatus = 0;
  mGrappleAnimPos = 0.0f;
}

namespace {

// Plays a grapple move; until it starts its time does not run out (a move the body
// cannot show counts as one of no length).
void PlayGrappleMove(PersonSim* p, int move, int phase) {
  p->mGrappleAnimTime = p->PlayAnim(move, 0.0f, PersonSim::GrappleAnimCB, p) ? kNotStarted : 0.0f;
  p->mGrapplePhase = (s8)phase;
}

}  // namespace

void PersonSim::StateGrapple() {
  mGrappleAnimTime -= mDt;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mGrapplePhase) {
    default:
      PlayGrappleMove(this, kMoveGrappleIn, 1);
      break;
    case 1:
      if (mGrappleAnimTime < 0.0f) PlayGrappleMove(this, kMoveGrapple, 2);
      break;
    case 2:
      switch (mGrappleStatus) {
        case 0:
          if (mpCharacter) mpCharacter->mfHoldTime = std::clamp(mGrappleAnimPos, 0.0f, kWinProgress);
          break;
        case 1:
          mRequestedState = kStateIdle;
          break;
        case 2:
          PlayGrappleMove(this, kMoveGrappleLost, 3);
          break;
        case 3:
          PlayGrappleMove(this, kMoveGrappleWon, 3);
          break;
        default:
          break;
      }
      break;
    case 3:
      if (mGrappleAnimTime < 0.0f) mRequestedState = kStateIdle;
      break;
  }
}

void PersonSim::ExitGrapple() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::GrappleAnimCB(Character*, void* person, SkelAnim* anim) {
  static_cast<PersonSim*>(person)->mGrappleAnimTime = Seconds(anim);
}
