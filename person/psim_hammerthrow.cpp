// The hammer throw: the thrower (state 38) grabs a person stunned by an air stomp, spins it
// round by the arm as the stick circles and lets it go towards a chosen yaw; the thrown
// person (state 39) hangs on the thrower's hand during the swing, then flies off.
#include <algorithm>
#include <cmath>

#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimangles.h"
#include "physics/havoksplinelocomotion.h"
#include "physics/locomotion.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHammerBlend = 5.0f;
constexpr int kMarkerRightHand = 0x62;
constexpr int kStunAirStomp = 1;

// Angles leave [-pi, pi] by at most one turn here.
float Fold(float a) {
  // Takes off a single turn: 3.5 becomes about -2.78, while 10 becomes about 3.72 and is still out
  // of range. Callers must pass values within one turn of the range.
  if (a > kPi) a -= kTwoPi;
  if (a < -kPi) a += kTwoPi;
  return a;
}

// Without a body nothing is played and cb is not called from here, so a phase that waits for its
// animation callback does not advance.
void Play(Character* body, u32 anim, void (*cb)(Character*, void*, SkelAnim*), void* person) {
  if (body) body->PlayAnim(anim, 0, nullptr, 0.0f, cb, person, kHammerBlend, 0, nullptr, nullptr);
}

// The order is shared with mHammerSavedTurnFlags: EnterHammerThrow saves by this index and
// ExitHammerThrow restores by it.
constexpr u64 kTurnFlags[2] = {PSF_TURNTOREQUESTED, PSF_SMOOTHTURN};

}  // namespace

// ---- The thrower --------------------------------------------------------------------------------

// Where the victim hangs: the matrix with the right hand's place; false without the hand.
bool PersonSim::UpdateHammerCarryMtx(const Mtx_t* mtx) {
  // Without the marker the method returns before writing, so mHammerCarryMtx keeps its last value.
  const Mtx_t* hand = GetMarkerMtx(kMarkerRightHand);
  if (!hand) return false;
  Mtx_t at;
  Anim_MtxMul(&at, hand, mtx);
  // Rotation comes from the given matrix and only the position from the hand, so the victim does
  // not take on the hand's own rotation.
  mHammerCarryMtx = *mtx;
  mHammerCarryMtx.m[12] = at.m[12];
  mHammerCarryMtx.m[13] = at.m[13];
  mHammerCarryMtx.m[14] = at.m[14];
  return true;
}

// Returns 1 when the throw starts. Both checks come before ExitState, so a refusal leaves the
// thrower in its current state.
int PersonSim::DoHammerThrow(PersonSim* victim, const V_t* grabPos) {
  // The victim hangs at the right hand: a body without it cannot throw.
  if (!victim || !UpdateHammerCarryMtx(&mDrawMtx)) return 0;
  // The victim keeps this pointer and later attaches to it, so the matrix has to be a member that
  // outlives the call.
  if (!victim->DoHammerThrown(&mHammerCarryMtx)) return 0;
  // The old state is left before the throw's fields are filled, because ExitHammerThrow clears the
  // victim and the animation list.
  ExitState();
  mpHammerGrabPos = grabPos;
  mHammerSpinRatio = 0.0f;
  mpHammerVictim = victim;
  // The thrower's three animations come from the victim's description, so they suit the body being
  // swung.
  const PersonSimDesc& d = *victim->mpDesc;
  maHammerThrowAnims[0] = d.hammerThrowThrowAnimIn;
  maHammerThrowAnims[1] = d.hammerThrowThrowAnimSwing;
  maHammerThrowAnims[2] = d.hammerThrowThrowAnimOut;
  EnterState(kStateHammerThrow);
  return 1;
}

void PersonSim::EnterHammerThrow() {
  // -1 means no earlier stick angle, so the first sample gives no direction of turning.
  mHammerLastStickAngle = -1.0f;
  const Mtx_t& v = mpHammerVictim ? mpHammerVictim->mDrawMtx : mDrawMtx;
  // The starting yaw is taken from the victim's matrix, or from the thrower's own if there is no
  // victim.
  mHammerAngle = std::atan2(v.m[10], v.m[8]);
  mHammerSpinVel = 0.0f;
  mHammerSpinAccel = 0.0f;
  for (int i = 0; i < 2; ++i) mHammerSavedTurnFlags[i] = Is(kTurnFlags[i]) ? 1 : 0;
  // The description counts whole turns: a value of 2 gives a limit of about 12.57 radians.
  mHammerMaxSpinVel = kTwoPi * (float)mpDesc->hammerThrowMaxSpinVelocity;
  mHammerPhase = 0;
  SetAngle(mHammerAngle, 1);
}

// The spin yaw moved on by the velocity, and the person turned to it.
void PersonSim::HammerTurn(float vel) {
  // Fold removes one turn at most, so a single step must not exceed a full turn.
  mHammerAngle = Fold(mHammerAngle + vel * mDt);
  SetAngle(mHammerAngle, 1);
}

// Phases run 0 grab, 2 pull in, 3 swing, 4 wait for the release yaw, 5 let go, 6 follow through.
// Phases 0, 2 and 5 request an animation and name the next phase; the callback sets phase 1, which
// moves on to it a frame later. Until the callback comes, the request is repeated each frame.
void PersonSim::StateHammerThrow() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  const float step = mpDesc->hammerThrowSpinAcceleration;
  switch (mHammerPhase) {
    case 1:
      mHammerPhase = mHammerNextPhase;
      break;
    case 2:
      if (mpLocoMotion && mpHammerGrabPos) {
        // The speed is ten times the remaining distance: 0.5 away gives 5, and it fades out as the
        // thrower reaches the grab position.
        V_t v = Scale(Sub(*mpHammerGrabPos, mPos), 10.0f);
        mpLocoMotion->SetVelocity(&v);
      }
      mHammerAnimTime -= mDt;
      if (mHammerAnimTime < 0.0f) {
        // The spin sets the yaw itself each frame, so smoothing is off during the swing.
        // ExitHammerThrow puts both flags back.
        SetFlag(PSF_TURNTOREQUESTED);
        ClrFlag(PSF_SMOOTHTURN);
        Play(mpCharacter, maHammerThrowAnims[1], HammerThrowAnimCB, this);
        if (mpHammerVictim) mpHammerVictim->SetThrownStatus(1);
        if (mpCharacter) mpCharacter->mbHoldPose = 1;
        mHammerNextPhase = 3;
      }
      break;
    case 3: {
      // The acceleration is added once per frame and is not scaled by mDt.
      const float v = mHammerSpinVel + mHammerSpinAccel;
      // Ends the braking cleanly. With a step of 0.5, a velocity of 1.2 goes to 0.7, then 0.2;
      // there the stick code gives no acceleration and the rest is cut to 0.
      if (mHammerSpinAccel == 0.0f && std::fabs(mHammerSpinVel) <= step)
        mHammerSpinVel = 0.0f;
      else
        mHammerSpinVel = std::clamp(v, -mHammerMaxSpinVel, mHammerMaxSpinVel);
      HammerTurn(mHammerSpinVel);
      // The held pose follows the spin ratio, capped at 0.99 so that it stays short of 1.
      if (mpCharacter) mpCharacter->mfHoldTime = std::clamp(mHammerSpinRatio, 0.0f, 0.99f);
      break;
    }
    case 4: {
      // The gap to the target is measured before and after the turn. Spinning positively, 0.1 then
      // -0.05 means the target was passed. On the far side the fold jumps from about -pi to pi,
      // which has the opposite signs and does not count. A person who is not spinning lets go at
      // once.
      const float d1 = Fold(mHammerTargetAngle - mHammerAngle);
      HammerTurn(mHammerSpinVel);
      if (mpCharacter) mpCharacter->mfHoldTime = std::clamp(mHammerSpinRatio, 0.0f, 0.99f);
      const float d2 = Fold(mHammerTargetAngle - mHammerAngle);
      const bool crossed = mHammerSpinVel == 0.0f || (mHammerSpinVel > 0.0f && d1 >= 0.0f && d2 <= 0.0f) ||
                           (mHammerSpinVel < 0.0f && d1 <= 0.0f && d2 >= 0.0f);
      if (crossed) {
        mHammerPhase = 5;
        // The follow-through grows with speed: a quarter turn at the limit, an eighth at half of
        // it, in the direction of the spin.
        mHammerReleaseEndAngle =
            mHammerAngle + kPi / 2.0f * (mHammerMaxSpinVel > 0.0f ? mHammerSpinVel / mHammerMaxSpinVel : 0.0f);
      }
      break;
    }
    case 5:
      HammerTurn(mHammerSpinVel * std::fabs((mHammerReleaseEndAngle - mHammerAngle) / (kPi / 2.0f)));
      if (mpCharacter) mpCharacter->mbHoldPose = 0;
      Play(mpCharacter, maHammerThrowAnims[2], HammerThrowAnimCB, this);
      mHammerNextPhase = 6;
      if (mpHammerVictim) {
        // The angle has to be set first, because status 2 pushes the victim with the velocity
        // worked out here.
        mpHammerVictim->SetHammerThrownTargetAngle(mHammerTargetAngle);
        mpHammerVictim->SetThrownStatus(2);
      }
      break;
    case 6:
      HammerTurn(mHammerSpinVel * std::fabs((mHammerReleaseEndAngle - mHammerAngle) / (kPi / 2.0f)));
      mHammerAnimTime -= mDt;
      if (mHammerAnimTime < 0.0f) mRequestedState = kStateIdle;
      break;
    default:
      Play(mpCharacter, maHammerThrowAnims[0], HammerThrowAnimCB, this);
      if (mpHammerVictim) mpHammerVictim->SetThrownStatus(0);
      mHammerNextPhase = 2;
      break;
  }
}

// Only sets the acceleration and the ratio; StateHammerThrow applies them. Phase 4 uses neither
// new value, so the spin keeps its velocity until the release.
void PersonSim::SetHammerThrowAngle(float stickMagnitude, float stickAngle) {
  if (mHammerPhase != 3 && mHammerPhase != 4) return;
  const float step = mpDesc->hammerThrowSpinAcceleration;
  if (stickMagnitude > 0.01f) {
    if (mHammerLastStickAngle > 0.0f) {
      const float last = mHammerLastStickAngle;
      if (stickAngle > last)
        mHammerSpinAccel = -step;
      else if (stickAngle < last)
        mHammerSpinAccel = (Fold(stickAngle) < 0.0f) != (Fold(last) < 0.0f) ? -step : step;
      else
        mHammerSpinAccel = 0.0f;
    }
    mHammerLastStickAngle = stickAngle;
  } else {
    mHammerLastStickAngle = -1.0f;
    // With the stick at rest the spin brakes by one step per frame, but never past zero: within
    // one step of it the acceleration is 0.
    mHammerSpinAccel = mHammerSpinVel - step > 0.0f ? -step : mHammerSpinVel + step < 0.0f ? step : 0.0f;
  }
  if (mHammerPhase == 3) {
    // The ratio runs from 0 to 1, and a limit of zero gives 0 instead of a division by zero.
    mHammerSpinRatio = mHammerMaxSpinVel > 0.0f ? std::fabs(mHammerSpinVel) / mHammerMaxSpinVel : 0.0f;
    if (mpHammerVictim) mpHammerVictim->SetHammerThrownAnimPos(mHammerSpinRatio);
  }
}

void PersonSim::ExecuteHammerThrow(float targetAngle) {
  mHammerTargetAngle = targetAngle;
  mHammerPhase = 4;
}

void PersonSim::HammerThrowAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  // A missing animation counts as having no length, so the phase timing it ends on its first step.
  p->mHammerAnimTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mHammerPhase = 1;
}

void PersonSim::ExitHammerThrow() {
  PersonSim* v = mpHammerVictim;
  // If the throw is cut short while the victim still hangs, it is let go towards the current yaw
  // so that it is not left attached to the hand.
  if (v && !v->IsDead() && v->IsHammerThrown() && !v->IsHammerThrownFlying()) {
    v->SetHammerThrownTargetAngle(mHammerAngle);
    v->SetThrownStatus(2);
  }
  for (int i = 0; i < 2; ++i) {
    if (mHammerSavedTurnFlags[i])
      SetFlag(kTurnFlags[i]);
    else
      ClrFlag(kTurnFlags[i]);
  }
  if (mpCharacter) {
    mpCharacter->mbHoldPose = 0;
    mpCharacter->CancelLoadingAnim();
  }
  mpHammerVictim = nullptr;
  for (u32& a : maHammerThrowAnims) a = 0;
}

void PersonSim::AbortHammerThrow() {
  mpHammerVictim = nullptr;  // the exit leaves it alone
  if (mState == kStateHammerThrow) ChangeStateNow(kStateIdle);
}

// ---- The thrown person -------------------------------------------------------------------------

int PersonSim::DoHammerThrown(const Mtx_t* carryMtx) {
  // Only a person stunned by an air stomp can be grabbed; otherwise 0 is returned and nothing
  // changes.
  if (mState != kStateStunned || mStunKind != kStunAirStomp) return 0;
  mpThrownCarryMtx = carryMtx;
  ExitState();
  mThrownAnimPos = 0.0f;
  EnterState(kStateHammerThrown);
  return 1;
}

void PersonSim::EnterHammerThrown() {
  SetFlag(PSF_ANGLELOCKED);
  // The cast gives null for another kind of locomotion or none. ExitHammerThrown undoes this, the
  // angle lock and the physical setting.
  if (auto* spline = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion)) spline->mFollowSpline = 0;
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
  mThrownPhase = 0;
}

void PersonSim::SetThrownStatus(int status) {
  const PersonSimDesc& d = *mpDesc;
  switch (status) {
    case 0:
      Play(mpCharacter, d.hammerThrowThrownAnimIn, HammerThrownAnimCB, this);
      mThrownNextPhase = 1;
      break;
    case 1:
      Play(mpCharacter, d.hammerThrowThrownAnimSwing, HammerThrownAnimCB, this);
      if (mpCharacter) mpCharacter->mbHoldPose = 1;
      mThrownNextPhase = 2;
      break;
    case 2:
      // Once: the thrower asks again each frame until its own animation starts, and a
      // second push would double the flight's speed.
      if (mThrownPhase == 4) break;
      Play(mpCharacter, d.hammerThrowThrownAnimOut, HammerThrownAnimCB, this);
      if (mpCharacter) mpCharacter->mbHoldPose = 0;
      // With both phases at 4, a callback that arrives late leaves the person flying and cannot
      // attach it again.
      mThrownNextPhase = mThrownPhase = 4;  // flying at once
      DoDetach();
      if (mpLocoMotion) {
        mpLocoMotion->SetPhysicalInternal(1);
        mpLocoMotion->IncrVelChange(&mThrownVel);
      }
      mAngle = mRequestedAngle = mThrownAngle;
      break;
    default:
      break;
  }
}

void PersonSim::SetHammerThrownTargetAngle(float angle) {
  mThrownAngle = angle;
  const float p = mThrownAnimPos;
  // Both speeds scale with the swing position. At 0.5, speeds of 10 across and 4 up give 5 and 2;
  // at 0 there is no push. Yaw 0 points along x, matching the atan2 in EnterHammerThrow.
  const float h = (float)mpDesc->hammerThrowHorizSpeed * p;
  mThrownVel = Vec(std::cos(angle) * h, (float)mpDesc->hammerThrowVertSpeed * p, std::sin(angle) * h);
}

void PersonSim::HammerThrownAnimCB(Character*, void* person, SkelAnim*) {
  PersonSim* p = static_cast<PersonSim*>(person);
  // The person is attached when the swing animation starts, not at the grab, so it stays where it
  // is during the first animation.
  if (p->mThrownNextPhase == 2 && p->mpThrownCarryMtx) {
    const PersonSimDesc& d = *p->mpDesc;
    const V_t offset = Vec(d.hammerThrowGrabOffsetX, d.hammerThrowGrabOffsetY, d.hammerThrowGrabOffsetZ);
    p->DoAttach(p->mpThrownCarryMtx, 1, 0, &offset);
  }
  p->mThrownPhase = p->mThrownNextPhase;
}

void PersonSim::StateHammerThrown() {
  // Phases 0 and 1 need no work here: the person waits for the thrower's next SetThrownStatus.
  if (mThrownPhase == 2) {
    if (mpCharacter) mpCharacter->mfHoldTime = std::clamp(mThrownAnimPos, 0.0f, 0.99f);
  } else if (mThrownPhase == 4) {
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(nullptr);
  }
}

void PersonSim::ExitHammerThrown() {
  if (auto* spline = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion)) spline->mFollowSpline = 1;
  ClrFlag(PSF_ANGLELOCKED);
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  if (mpCharacter) {
    // Status 1 may have left the pose held, and the next state's animations must not start frozen.
    mpCharacter->mbHoldPose = 0;
    mpCharacter->CancelLoadingAnim();
  }
}
