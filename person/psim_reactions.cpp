// Three short reactions that move a person bodily: bumped (a side-step when the hero walks
// into a passer-by, out and back), pushed (a shove with damage from an object or an enemy)
// and knocked back (thrown back along a direction by a blow).
#include <cmath>

#include "ai/aivomanager.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMoveBumpedLeft = 34, kMoveBumpedRight = 35, kMoveHitRoll = 83, kMoveKnockBack = 193;
constexpr u32 kVoiceBumpedAfraid = 0xF4233019, kVoiceBumped = 0x62072EF9;
constexpr int kMoodAfraid = 2;
constexpr float kSteepPush = 0.75f;
constexpr float kTurnDeadZone = 0.1f, kTurnRate = 5.0f;

V_t Normalised(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec(0, 0, 0);
}

// The angle brought into [-pi, pi] from within one turn of it.
float Wrap(float a) {
  if (std::fabs(a) > kPi) a = (a > 0.0f ? 1.0f : -1.0f) * (std::fabs(a) - 2.0f * kPi);
  return a;
}

}  // namespace

// ---- Requests --------------------------------------------------------------------------------

int PersonSim::DoPushed(const V_t* dir, float damage) {
  if (mSubState == PSS_SPINATTACK || mState == kStateDead || mState == kStatePushed) return 0;
  Damage(damage, 0);
  Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);  // only a player's person has a controller
  mPushDir = dir ? Normalised(*dir) : Vec(0, 0, 0);
  // A push steeper than that becomes one of 45 degrees along its horizontal part.
  if (mPushDir.y > kSteepPush) {
    mPushDir = Normalised(Vec(mPushDir.x, 0.0f, mPushDir.z));
    mPushDir.y = 1.0f;
    mPushDir = Normalised(mPushDir);
  }
  ChangeStateNow(kStatePushed);
  return 1;
}

int PersonSim::DoKnockBack(const V_t* dir, const V_t* /*extra*/) {
  switch (mState) {
    case kStateIdle:
    case kStateRun:
    case kStateJump:
    case kStateCrouch:
    case kStateDodgeRoll:
    case kStateAirStomp:
      break;
    default:
      return 0;
  }
  mKnockBackDir = dir ? *dir : Scale(Vec(mMtx.m[8], mMtx.m[9], mMtx.m[10]), -1.0f);
  SetFlag(PSF_PENDINGKNOCKBACK);
  return 1;
}

// ---- Bumped ----------------------------------------------------------------------------------

void PersonSim::EnterBumped() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mBumpedSubState = 0;
  AiVoManager::Play(&mPos, mpVoOwner, mpVoTable,
                    Corvanth::Crc32::FromValue(mMood == kMoodAfraid ? kVoiceBumpedAfraid : kVoiceBumped), nullptr,
                    true);
  if (!PlayAnim(mBumpedSide == 3 ? kMoveBumpedRight : kMoveBumpedLeft, 0.0f, BumpedAnimCB, this)) {
    mBumpedSubState = 1;
    mBumpedDuration = 1.0f;
  }
  // (A step out of a car's way is at its own speed already.)
  if (!mBumpedAside) mBumpedVel = Scale(mBumpedVel, 30.0f * (mBumpedSpeed / 1.41421f) / 40.0f);
  mBumpedAngle = mAngle;
  mBumpedTime = 0.0f;
}

void PersonSim::StateBumped() {
  if (mBumpedAside) {
    // Out of a car's way at once, whatever the animation, and no way back.
    if (mBumpedAsideLeft > 0.0f) {
      if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mBumpedVel);
      mBumpedAsideLeft -= mBumpedSpeed * mDt;
    } else if (mpLocoMotion) {
      mpLocoMotion->CalcIdleAcc();
    }
    mAngle = mBumpedAngle;
    if (mBumpedSubState != 1) return;
    mBumpedTime += mDt;
    if (mBumpedTime >= mBumpedDuration && mBumpedAsideLeft <= 0.0f) mRequestedState = kStateIdle;
    return;
  }
  if (mBumpedSubState != 1) {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    return;
  }
  // Out for the first half, back for the second.
  const V_t back = Scale(mBumpedVel, -1.0f);
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(mBumpedTime < 0.5f * mBumpedDuration ? &mBumpedVel : &back);
  mBumpedTime += mDt;
  mAngle = mBumpedAngle;
  if (mBumpedTime >= mBumpedDuration) mRequestedState = kStateIdle;
}

void PersonSim::ExitBumped() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  mBumpedAside = false;
  mBumpedAsideLeft = 0.0f;
}

void PersonSim::BumpedAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mBumpedSubState;
  p->mBumpedDuration = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

// ---- Pushed ----------------------------------------------------------------------------------

void PersonSim::EnterPushed() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mPushedSubState = 0;
  if (Is(PSF_CROUCHED) && mpLocoMotion && mpLocoMotion->SetCrouch(0)) ClrFlag(PSF_CROUCHED);
  mPushVel = mPushDir;
  mPushedTimeLeft = 0.0f;
  // Still crouched (no room to stand): the rolling hit.
  if (!PlayAnim(Is(PSF_CROUCHED) ? kMoveHitRoll : kMoveHitMelee, 0.0f, PushedAnimCB, this)) {
    mPushedSubState = 1;
    mPushedTimeLeft = 1.0f;
  }
  if (const u32 tag = mpDesc->healthVotaghit) PlayVO((int)tag);
}

void PersonSim::StatePushed() {
  if (mPushedSubState != 1) {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
    return;
  }
  // Turned toward where the push came from, either way, outside a small dead zone.
  const float target = std::atan2(-mPushDir.z, -mPushDir.x);
  const float d = Wrap(target - mAngle);
  if (std::fabs(d) > kTurnDeadZone) mAngle += kTurnRate * d * mDt;
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mPushVel);
  mPushedTimeLeft -= mDt;
  if (mPushedTimeLeft > 0.0f) return;
  if (Is(PSF_CROUCHED) && mpLocoMotion && mpLocoMotion->SetCrouch(0)) ClrFlag(PSF_CROUCHED);
  mRequestedState = Is(PSF_CROUCHED) ? kStateCrouch : kStateIdle;
}

void PersonSim::ExitPushed() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::PushedAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mPushedSubState;
  const float length = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mPushedTimeLeft = length;
  // The push covers "pusheddistance" over the animation.
  p->mPushVel = length > 0.0f ? Scale(p->mPushVel, (float)p->mpDesc->healthPusheddistance / length) : Vec(0, 0, 0);
}

// ---- Knock-back --------------------------------------------------------------------------------

void PersonSim::EnterKnockBack() {
  SetFlag(PSF_ANGLELOCKED);
  mKnockBackSubState = 100;
  mKnockBackDuration = 0.0f;
  mKnockBackTime = 0.0f;
}

void PersonSim::StateKnockBack() {
  switch (mKnockBackSubState) {
    case 100:
      // Taken: wait for its start (101); not taken: no push, the end at once.
      mKnockBackSubState = PlayAnim(kMoveKnockBack, 0.0f, KnockBackCB, this) ? 101 : 201;
      break;
    case 200: {
      if (mpLocoMotion) mpLocoMotion->ClearVelocity();
      const float speed = mKnockBackDuration > 0.0f ? (float)mpDesc->healthPusheddistance / mKnockBackDuration : 0.0f;
      const float l = Length(mKnockBackDir);
      mKnockBackDir = l > 0.0f ? Scale(mKnockBackDir, speed / l) : Vec(speed, 0, 0);
      if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mKnockBackDir);
      mKnockBackSubState = 201;
      break;
    }
    case 201:
      mKnockBackTime += mDt;
      if (mKnockBackTime < mKnockBackDuration) {
        if (mpLocoMotion) mpLocoMotion->UpdateMotion(mDt);  // it slides on by itself
      } else {
        mKnockBackSubState = 202;
      }
      break;
    case 202:
      ChangeStateNow(IsInAir() ? kStateAir : kStateIdle);
      break;
    default:
      break;  // 101: waiting for the animation
  }
}

void PersonSim::ExitKnockBack() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  ClrFlag(PSF_ANGLELOCKED);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::KnockBackCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mKnockBackDuration = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mKnockBackSubState = 200;
}
