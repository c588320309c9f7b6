// The struck person's side of combat: melee, charge-run and air-stomp hits with their
// damage, stuns and flinches, the requests of a hit reaction and of a stun, and the
// being-hit state that plays the reaction.
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

namespace {

constexpr u32 kCauseMelee = 0xCAD99652, kCauseChargeRun = 0x794F22DA, kCauseAirStomp = 0xCB426EF9;
constexpr float kStunPlayTime = 5.0f;
enum { kStunAirStomp = 1, kStunDodgeRoll = 2, kStunChargeRun = 3 };

}  // namespace

// ---- Hits --------------------------------------------------------------------------------------

void PersonSim::DirectionalHit(int fromBehind, bool upperBody) {
  Set(PSF_HITFROMBEHIND, fromBehind != 0);
  const int move = fromBehind ? kMoveHitMeleeBack : kMoveHitMelee;
  if (upperBody)
    HitReaction(move);
  else
    DoHit(move, 0);
}

void PersonSim::MeleeHit(float amount, int fromBehind) {
  if (Is(PSF_INVULNERABLE | PSF_NODAMAGE) || mState == kStateDead) return;
  // Persons only a charge run stuns take no melee damage; they still flinch.
  if (!mpDesc->chargerunChargerunstunable) Damage(amount, (int)kCauseMelee);
  DirectionalHit(fromBehind, true);
  CallLater(mpMeleeHitCB, 0.0f, true);
}

void PersonSim::ChargeRunHit(float amount, int fromBehind) {
  if (mState == kStateDead) return;
  if (mpDesc->chargerunChargerunstunable) {
    DoStunned((int)(u32)mpDesc->chargerunStunanim, kStunChargeRun, kStunPlayTime);
  } else {
    Damage(amount, (int)kCauseChargeRun);
    DirectionalHit(fromBehind, true);  // an invulnerable person still flinches
  }
  CallLater(mpChargeRunHitCB, 0.0f, true);
}

void PersonSim::AirStompHit(float amount, int fromBehind) {
  const PersonSimDesc& d = *mpDesc;
  if (d.chargerunChargerunstunable) {
    // Only a stunned one is hurt by it.
    if (mState == kStateStunned) {
      Damage(amount, (int)kCauseAirStomp);
      DirectionalHit(fromBehind, false);
    }
  } else if (d.airstompAirstompstunable) {
    DoStunned((int)(u32)d.airstompStunanim, kStunAirStomp, kStunPlayTime);
  } else {
    Damage(amount, (int)kCauseAirStomp);
    DirectionalHit(fromBehind, false);
  }
  CallLater(mpAirStompHitCB, 0.0f, true);
}

int PersonSim::DoHit(int move, int playVoice) {
  if (mState == kStateGrapple || mState == kStateDead) return 0;
  if (mpDesc->healthVotaghit && playVoice) PlayVO((int)(u32)mpDesc->healthVotaghit);
  mHitMove = move;
  SetFlag(PSF_PENDINGHIT);
  return 1;
}

int PersonSim::DoStunned(int anim, int kind, float playTime) {
  if (mState == kStateAir || mState == kStateJump) return 0;
  SetFlag(PSF_PENDINGSTUN);
  const PersonSimDesc& d = *mpDesc;
  mStunTime = kind == kStunAirStomp    ? (float)d.airstompStuntime
              : kind == kStunChargeRun ? (float)d.chargerunStuntime
                                       : (float)d.dodgerollStuntime;
  mStunAnim = (u32)anim;
  mStunKind = kind & 0xFF;
  mStunPlayTime = playTime;
  return 1;
}

// ---- Being hit ---------------------------------------------------------------------------------

void PersonSim::EnterHit() {
  mHitSubState = 100;
  mHitTimer = 0.0f;
}

void PersonSim::StateHit() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  if (IsInAir()) mRequestedState = kStateAir;
  mHitTimer -= mDt;
  switch (mHitSubState) {
    case 100:
      mMove = mHitMove;
      // A move the body does not take (or no body) ends the reaction at once.
      if (!mpCharacter || !PlayAnim(mHitMove, 0.0f, HitAnimCB, this))
        mRequestedState = kStateIdle;
      else
        mHitSubState = 101;
      break;
    case 102:
      if (mHitTimer <= 0.0f) mRequestedState = kStateIdle;
      break;
    default:
      break;
  }
}

void PersonSim::ExitHit() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::HitAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mHitTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  ++p->mHitSubState;
}
