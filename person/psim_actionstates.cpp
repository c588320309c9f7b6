// Four short whole-body actions, each one animation long: firing (for a computer-driven
// person), the shockwave attack (its effect started at the fist on the animation's note),
// the alert (in, loop and out, with the face and body effects switched off around it) and
// the jump attack.
#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMoveAlertIn = 54, kMoveAlert = 55, kMoveAlertOut = 56, kMoveFire = 57, kMoveShockwave = 58;
constexpr u32 kNoteShockwave = 0x2000;
constexpr int kMarkerFist = 0x29;
enum { kEffectBody, kEffectEyeCentre, kEffectEyeLeft, kEffectEyeRight };

float AnimLength(SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f; }

void Send(ComponentContainer* c, int msg) {
  if (c) c->SendMsg(msg, 0);
}

}  // namespace

// ---- Entering ------------------------------------------------------------------------------------

int PersonSim::DoFire(const V_t* target) {
  if (mState == kStateDead || !target) return 0;
  ChangeStateNow(kStateFire);
  return 1;
}

namespace {

// The states a standing action (the shockwave attack, the alert, the jump attack) is not
// taken from.
bool RefusesStandingAction(int state) {
  switch (state) {
    case PersonSim::kStateAir:
    case PersonSim::kStateJump:
    case PersonSim::kStateDead:
    case PersonSim::kStateSwing:
    case PersonSim::kStateWallJump:
    case PersonSim::kStateAirStomp:
      return true;
    default:
      return false;
  }
}

}  // namespace

int PersonSim::DoShockwaveAttack() {
  if (RefusesStandingAction(mState)) return 0;
  ChangeStateNow(kStateShockwaveAttack);
  return 1;
}

int PersonSim::DoAlert() {
  if (RefusesStandingAction(mState)) return 0;
  ChangeStateNow(kStateAlert);
  return 1;
}

int PersonSim::DoJumpAttack() {
  if (RefusesStandingAction(mState)) return 0;
  ChangeStateNow(kStateJumpAttack);
  return 1;
}

int PersonSim::EndAlert() {
  if (mState != kStateAlert) return 0;
  mAlertEnd = 1;
  return 1;
}

// ---- Fire and jump attack: one animation, then idle ----------------------------------------------

// One step of a state that plays one animation and then asks for idle: sub-state 0 asks for
// it (1 while it loads, the callback moves on to 2); a body that does not take it goes to 2
// at once, with the timer at 0.
void PersonSim::OneShotStep(int* subState, float* timer, int move, AnimCallback cb) {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  *timer -= mDt;
  if (*subState == 0) {
    *subState = 1;
    if (!PlayAnim(move, 0.0f, cb, this)) *subState = 2;
  } else if (*subState == 2 && *timer <= 0.0f) {
    mRequestedState = kStateIdle;
  }
}

void PersonSim::EnterFire() {
  mFireSubState = 0;
  mFireTimer = 0.0f;
}

void PersonSim::StateFire() { OneShotStep(&mFireSubState, &mFireTimer, kMoveFire, FireAnimCB); }

void PersonSim::ExitFire() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::FireAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mFireSubState;
  p->mFireTimer = AnimLength(anim);
}

void PersonSim::EnterJumpAttack() {
  mJumpAttackSubState = 0;
  mJumpAttackTimer = 0.0f;
}

void PersonSim::StateJumpAttack() {
  OneShotStep(&mJumpAttackSubState, &mJumpAttackTimer, kMoveShockwave, JumpAttackAnimCB);
}

void PersonSim::ExitJumpAttack() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::JumpAttackAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mJumpAttackSubState;
  p->mJumpAttackTimer = AnimLength(anim);
}

// ---- Shockwave attack ----------------------------------------------------------------------------

void PersonSim::EnterShockwaveAttack() {
  mShockwaveSubState = 100;
  mShockwaveTimer = 0.0f;
}

void PersonSim::StateShockwaveAttack() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mShockwaveTimer -= mDt;
  mMinFallSpeed = 0.0f;
  switch (mShockwaveSubState) {
    case 100:
      mShockwaveSubState = 101;
      if (!PlayAnim(kMoveShockwave, 0.0f, ShockwaveAttackAnimCB, this)) mShockwaveSubState = 102;
      break;
    case 102: {
      const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
      if ((notes & kNoteShockwave) && mpAttackEffect) {
        // At the fist when the body has one, keeping the effect's own turn; else at the
        // person's place and facing.
        if (const Mtx_t* marker = GetMarkerMtx(kMarkerFist)) {
          Mtx_t world;
          Anim_MtxMul(&world, marker, &mMtx);
          Mtx_t at = *mpAttackEffect->GetLocalMtx();
          at.m[12] = world.m[12];
          at.m[13] = world.m[13];
          at.m[14] = world.m[14];
          at.m[15] = 1.0f;
          mpAttackEffect->SetLocalMtx(&at);
        } else {
          mpAttackEffect->SetLocalMtx(&mMtx);
        }
        mpAttackEffect->SetFlags(ComponentContainer::kMovable);
        mpAttackEffect->SendMsg(kMsgStart, 1);
      }
      if (mShockwaveTimer <= 0.0f) mShockwaveSubState = 103;
      break;
    }
    case 103:
      mRequestedState = kStateIdle;
      break;
    default:
      break;  // waiting for the animation
  }
}

void PersonSim::ExitShockwaveAttack() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::ShockwaveAttackAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mShockwaveSubState;
  p->mShockwaveTimer = AnimLength(anim);
}

// ---- Alert ---------------------------------------------------------------------------------------

void PersonSim::EnterAlert() {
  mAlertSubState = 0;
  mAlertEnd = 0;
  mAlertTimer = 0.0f;
}

void PersonSim::StateAlert() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mAlertTimer -= mDt;
  auto play = [this](int move, int next) {
    mAlertSubState = next;
    if (!PlayAnim(move, 0.0f, AlertAnimCB, this)) mAlertSubState = next + 1;
  };
  switch (mAlertSubState) {
    case 0:
      play(kMoveAlertIn, 1);
      break;
    case 2:
      Send(maEffectContainers[kEffectBody], kMsgStop);
      Send(maEffectContainers[kEffectEyeCentre], kMsgStop);
      if (mAlertTimer <= 0.0f) {
        Send(maEffectContainers[kEffectEyeLeft], kMsgStop);
        Send(maEffectContainers[kEffectEyeRight], kMsgStop);
        mAlertSubState = 100;
      }
      break;
    case 100:
      play(kMoveAlert, 101);
      break;
    case 102:
      // The loop lasts until something asks for its end.
      if (mAlertEnd) mAlertSubState = 200;
      break;
    case 200:
      play(kMoveAlertOut, 201);
      break;
    case 202:
      Send(maEffectContainers[kEffectBody], kMsgStart);
      Send(maEffectContainers[kEffectEyeLeft], kMsgStart);
      Send(maEffectContainers[kEffectEyeRight], kMsgStart);
      if (mAlertTimer <= 0.0f) {
        Send(maEffectContainers[kEffectEyeCentre], kMsgStart);
        mRequestedState = kStateIdle;
      }
      break;
    default:
      break;  // 1, 101, 201: waiting for the animation
  }
}

void PersonSim::ExitAlert() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::AlertAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mAlertSubState;
  p->mAlertTimer = AnimLength(anim);
}
