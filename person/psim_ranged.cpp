// The two attacks of the upper body that need no state of their own: the ranged attack (a
// shot that fires a homing fume at its note; held, a charge in three steps that, released
// on the ground at full charge, becomes the shockwave attack) and the air attack (one swing
// in the air with a box around the weapon or the fist).
#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "components/presentation/trailcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "player/seekerfume.h"
#include "resources/descmgr.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMsgChargeStep2 = 0x03557B00;
constexpr int kMsgChargeStep3 = 0x74524B96;
constexpr int kMoveShot = 88;    // "meleeattack1"
constexpr int kMoveAirAttack = 94;
constexpr int kMoveCharge = 95;  // "rangedattack_charge"
constexpr u32 kRangedMask = 0xA5CFFBD5;
constexpr u32 kAirAttackMask = 0xCE867063;
constexpr u32 kNoteShot = 0x2000;
constexpr u32 kNoteWeaponSwing = 0x2000, kNoteFistSwing = 0x4000;
constexpr int kMarkerFist = 0x28;
constexpr int kLayerDynamic = 5;
constexpr float kMuzzle = 0.35f;  // along the weapon's second axis
constexpr float kWeaponBox = 0.01f;

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

void Box(const V_t& at, float half, V_t* min, V_t* max) {
  *min = Sub(at, Vec(half, half, half));
  *max = Add(at, Vec(half, half, half));
}

}  // namespace

// ---- The ranged attack -------------------------------------------------------------------------

int PersonSim::DoRangedAttack() {
  switch (mState) {
    case kStateIdle:
    case kStateRun:
    case kStateAir:
    case kStateJump:
    case kStateLand:
    case kStateUserAnim:
      break;
    default:
      return 0;
  }
  // Every refusal comes before anything changes.
  if (mSubState == PSS_RANGEDATTACK) {
    if (!(mRangedRefireTime >= (float)mpDesc->rangedattackRefirerate) || !mRangedReleased) return 0;
  } else if (mSubState != PSS_NONE) {
    return 0;
  }
  if (!mpRangedContainer) return 0;
  if (mState == kStateUserAnim) ChangeStateNow(kStateIdle);
  if (mSubState == PSS_RANGEDATTACK) EndRangedAttack();
  mRangedCharging = 1;
  mSubState = PSS_RANGEDATTACK;
  mRangedStage = 0;
  mSubStateTimer = 0.0f;
  mRangedReleased = 0;
  mRangedMove = kMoveShot;
  mRangedRefireTime = 0.0f;
  if (mpWeaponTrail) mpWeaponTrail->mMultiplier = 1.0f;
  return 1;
}

void PersonSim::CancelRangedAttack() {
  if (mSubState == PSS_RANGEDATTACK) EndRangedAttack();
}

void PersonSim::EndRangedAttack() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  if (mpRangedContainer) mpRangedContainer->SendMsg(kMsgStop, 1);
  mRangedCharging = 0;
  mRangedReleased = 0;
  mSubState = PSS_NONE;
  mSubStateAnimPending = 0;
  mRangedRefireTime = mpDesc->rangedattackRefirerate;
  if (mpWeaponTrail) mpWeaponTrail->mMultiplier = mpDesc->trailNonattackmultiplier;
}

void PersonSim::PlayUpperBody(int move, u32 maskName) {
  // A body that cannot play the move would never call back and the attack would wait for
  // ever: such a request counts as played at once.
  if (!mpCharacter || !mpCharacter->GetAnimFromTable(move, 0, 0, mMood)) {
    mSubStateAnimPending = 0;
    mSubStateTimer = 0.0f;
    return;
  }
  const auto* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(maskName, (int)kCharacterBlendMaskType));
  mSubStateAnimPending = 1;
  mpCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, SubStateAnimCB, this);
  if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, nullptr, nullptr);
}

void PersonSim::UpdateRangedAttack(float dt) {
  mSubStateTimer -= dt;
  mRangedChargeTime += dt;
  mRangedRefireTime += dt;
  // The shot leaves from the muzzle, along the person's facing; without a weapon from the
  // person's own place.
  Mtx_t shot = mMtx;
  if (mpWeaponContainer) {
    const Mtx_t& w = *mpWeaponContainer->GetWorldMtx();
    const V_t muzzle = Add(Translation(w), Scale(Row(w, 1), kMuzzle));
    shot.m[12] = muzzle.x;
    shot.m[13] = muzzle.y;
    shot.m[14] = muzzle.z;
  }
  auto follow = [this, &shot] {
    if (!mpRangedContainer) return;
    mpRangedContainer->SetLocalMtx(&shot);
    mpRangedContainer->SetFlags(ComponentContainer::kMovable);
  };
  const bool released = mRangedReleased != 0;
  int m = mRangedMove;
  switch (mRangedStage) {
    case 0:
      // The shot's own checks wait for its animation: the notes and the time left of this
      // frame still belong to whatever played before it.
      mRangedChargeTime = 0.0f;
      PlayUpperBody(kMoveShot, kRangedMask);
      mRangedMove = kMoveShot;
      mRangedStage = 4;
      return;
    case 4: {
      const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMaskAnim() : 0u;
      if (notes & kNoteShot) {
        mpRangedFumeDesc =
            static_cast<const SeekerFumeDesc*>(DescMgr::FindID((u32)mpDesc->rangedattackSmallray, -1));
        if (mpRangedFumeDesc) {
          const V_t forward = Row(mMtx, 2);
          new SeekerFume(&shot, &forward, mpRangedFumeDesc, this);
        }
      }
      if (released) {
        if (mSubStateTimer < 0.0f) {
          EndRangedAttack();
          return;
        }
      } else if (mRangedChargeTime > (float)mpDesc->rangedattackChargetime1) {
        mRangedStage = 1;
        m = kMoveCharge;
        follow();
        if (mpRangedContainer) mpRangedContainer->SendMsg(kMsgStart, 1);
      }
      break;
    }
    case 1:
    case 2:
      if (released) {
        EndRangedAttack();
        return;
      }
      if (mRangedStage == 1 && mRangedChargeTime > (float)mpDesc->rangedattackChargetime2) {
        if (mpRangedContainer) mpRangedContainer->SendMsg(kMsgChargeStep2, 1);
        mRangedStage = 2;
      } else if (mRangedStage == 2 && mRangedChargeTime > (float)mpDesc->rangedattackChargetime3) {
        if (mpRangedContainer) mpRangedContainer->SendMsg(kMsgChargeStep3, 1);
        mRangedStage = 3;
      }
      follow();
      break;
    case 3:
      if (released && !(mpLocoMotion && mpLocoMotion->IsInAir(0.0f, 0.25f))) {
        // Fully charged and on the ground: the shockwave attack with the final ray as its
        // effect, started by the shockwave's note.
        if (const u32 ray = mpDesc->rangedattackFinalray) {
          ReleaseContainer(mpAttackEffect);
          mpAttackEffect = FromRomInstance(ray, &mMtx, 0);
        }
        EndRangedAttack();
        ChangeStateNow(kStateShockwaveAttack);
        return;
      }
      follow();  // held, or released in the air: the charge waits for the ground
      break;
    default:
      break;
  }
  // The upper body plays m, again whenever it has played: the charge loops while held.
  if (m != mRangedMove || mSubStateTimer <= 0.0f) {
    PlayUpperBody(m, kRangedMask);
    mRangedMove = m;
  }
}

// ---- The air attack ----------------------------------------------------------------------------

void PersonSim::UpdateAirAttack(float dt) {
  mSubStateTimer -= dt;
  if (mAirAttackStage == 0) {
    PlayUpperBody(kMoveAirAttack, kAirAttackMask);
    mAirAttackStage = 100;
    return;
  }
  if (mAirAttackStage != 100) return;
  const float size = mpDesc->meleeSize;
  const Mtx_t* weapon = mpWeaponContainer ? mpWeaponContainer->GetWorldMtx() : nullptr;
  // The hit window: the weapon's swing note of the body's animation, or the fist's of the
  // upper body's.
  u32 notes = 0;
  if (mpCharacter) notes = weapon ? (u32)mpCharacter->GetNotesMainAnim() & kNoteWeaponSwing
                                  : (u32)mpCharacter->GetNotesMaskAnim() & kNoteFistSwing;
  V_t min, max, at;
  if (notes) {
    mAirAttackHitOpen = !mAirAttackHitOpen;
    ReleaseAttackPhantom();
    if (mAirAttackHitOpen) {
      if (weapon) {
        Box(Translation(*weapon), kWeaponBox, &min, &max);
        CreateAttackPhantom(&min, &max, ATTACK_MELEE, kLayerDynamic);
      } else if (MarkerPosition(kMarkerFist, &at)) {
        Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32("brumok_punch"));
        ClrFlag(PSF_HEADATTACK);
        Box(at, size, &min, &max);
        CreateAttackPhantom(&min, &max, ATTACK_MELEE, kLayerDynamic);
      }
    }
  }
  if (mSubStateTimer > 0.0f) {
    if (!mpAttackPhantom) return;
    if (weapon)
      at = Add(Translation(*weapon), Scale(Row(*weapon, 1), mWeaponOffset));
    else if (!MarkerPosition(kMarkerFist, &at))
      return;
    Box(at, size, &min, &max);
    mpAttackPhantom->setAabb(hkAabb{ToHk(min), ToHk(max)});
    return;
  }
  mSubState = PSS_NONE;
  ReleaseAttackPhantom();
}
