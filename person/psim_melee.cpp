// The melee attack: a combo of up to three blows, each with its recovery, either as the
// whole-body melee state with a lunge or as upper-body animations over whatever the legs
// do. The attack animation's notes switch the three hit boxes (head or weapon, the two
// hands) and the melee effects at their markers.
#include <algorithm>
#include <cmath>

#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/presentation/trailcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "resources/descmgr.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMoveBlow = 88;  // blow i is 88 + 2i, its recovery the move after it
constexpr u32 kMeleeMask = 0xA9D253A6;
constexpr int kLayerDynamic = 5;
constexpr int kSlots = 3;
constexpr int kSlotNotes[kSlots] = {0x2000, 0x8000, 0x4000};
constexpr int kSlotMarkers[kSlots] = {0x29, 0x27, 0x28};  // head, first hand, second hand
constexpr float kWeaponBox = 0.01f;

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

void PlaySound(const char* name) { Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32(name)); }

int BlowMove(int combo) { return kMoveBlow + 2 * combo; }

}  // namespace

// ---- Starting and continuing ------------------------------------------------------------------

int PersonSim::IsMeleeAttacking() const {
  return mpDesc->meleeIsmeleesubstate ? (mSubState == PSS_MELEE ? 1 : 0) : (mState == kStateMelee ? 1 : 0);
}

int PersonSim::DoMeleeAttack(int firstBlow) {
  // The blows are 0 to 2: anything else would play other moves.
  firstBlow = std::clamp(firstBlow, 0, 2);
  auto requestNext = [this] {
    if (mMeleeCombo < 2 && mSubStateTimer < (float)mpDesc->meleeCombointerval && !mMeleeComboRequested)
      mMeleeComboRequested = 1;
    return 1;
  };
  auto airAttack = [this] {
    if (mSubState != PSS_NONE) return 0;
    mSubState = PSS_AIRATTACK;
    mAirAttackStage = 0;
    mAirAttackHitOpen = 0;
    return 1;
  };
  auto trail = [this](float multiplier) {
    if (mpWeaponTrail) mpWeaponTrail->mMultiplier = multiplier;
  };

  if (mpDesc->meleeIsmeleesubstate) {
    switch (mState) {
      case kStateUserAnim:
        ChangeStateNow(kStateIdle);
        [[fallthrough]];
      case kStateIdle:
      case kStateRun:
      case kStateLand:
        if (mSubState == PSS_MELEE) return requestNext();
        if (mSubState != PSS_NONE) return 0;
        ReleaseMeleePhantoms();
        mSubState = PSS_MELEE;
        mMeleeMoveVel = Vec(0, 0, 0);
        mMeleeCombo = firstBlow;
        mMeleeComboRequested = 0;
        mMeleeAnimTime = 0.0f;
        mMeleePhase = 100;
        mMeleeEffectBits = mMeleePhantomBits = 0;
        trail(1.0f);
        return 1;
      case kStateAir:
      case kStateJump:
        return airAttack();
      default:
        return 0;
    }
  }
  switch (mState) {
    case kStateUserAnim:
      ChangeStateNow(kStateIdle);
      [[fallthrough]];
    case kStateIdle:
    case kStateRun:
      mMeleeCombo = firstBlow;
      ChangeStateNow(kStateMelee);
      return 1;
    case kStateAir:
    case kStateJump:
      return airAttack();
    case kStateMelee:
      return requestNext();
    default:
      return 0;
  }
}

// ---- The melee state --------------------------------------------------------------------------

void PersonSim::EnterMelee() {
  mSubState = PSS_NONE;
  ReleaseAttackPhantom();
  mMeleeComboRequested = 0;
  mMeleeMoveVel = Vec(0, 0, 0);
  mMeleeAnimTime = 0.0f;
  mMeleePhase = 100;
  mMeleeEffectBits = mMeleePhantomBits = 0;
  if (mpWeaponTrail) mpWeaponTrail->mMultiplier = 1.0f;
}

void PersonSim::StateMelee() {
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mMeleeMoveVel);
  mMeleeAnimTime -= mDt;
  const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
  switch (mMeleePhase) {
    case 101:
    case 201:
      break;  // waiting for the animation
    case 102:
      MeleeBlowFrame(mMeleeAnimTime, notes);
      break;
    case 200:
      mMeleePhase = PlayAnim(BlowMove(mMeleeCombo) + 1, 0.0f, MeleeAnimCB, this) ? 201 : mMeleePhase;
      if (mMeleePhase == 200) mRequestedState = kStateIdle;
      break;
    case 202:
      UpdateMeleePhantoms();
      if (mMeleeAnimTime <= 0.0f) mRequestedState = kStateIdle;
      break;
    default:  // 100
      mMeleePhase = PlayAnim(BlowMove(mMeleeCombo), 0.0f, MeleeAnimCB, this) ? 101 : 200;
      break;
  }
  if (IsInAir()) mRequestedState = kStateAir;
}

// A frame of a playing blow: its boxes and effects; once its time is up, the next blow of the
// combo when one was asked for, else the recovery (200).
void PersonSim::MeleeBlowFrame(float timeLeft, u32 notes) {
  UpdateMeleePhantoms();
  UpdateMeleeEffects(notes);
  if (timeLeft > 0.0f) return;
  if (mMeleeComboRequested) {
    mMeleeComboRequested = 0;
    ++mMeleeCombo;
    mMeleePhase = 100;
  } else {
    mMeleePhase = 200;
  }
}

void PersonSim::ExitMelee() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  EndMelee();
}

void PersonSim::MeleeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mMeleeAnimTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  if (p->mMeleePhase == 101) {
    // The lunge: along the wanted movement, or ahead when standing; the person turns to it.
    V_t d = p->mMoveVel;
    const float l = Length(d);
    d = l > 0.0f ? Scale(d, 1.0f / l) : Row(p->mMtx, 2);
    p->mAngle = std::atan2(d.z, d.x);
    const PersonSimDesc& desc = *p->mpDesc;
    const float distances[3] = {desc.meleeMove1, desc.meleeMove2, desc.meleeMove3};
    if (p->mMeleeCombo >= 0 && p->mMeleeCombo < 3)
      p->mMeleeMoveVel = p->mMeleeAnimTime > 0.0f ? Scale(d, distances[p->mMeleeCombo] / p->mMeleeAnimTime)
                                                  : Vec(0, 0, 0);
  } else {
    p->mMeleeMoveVel = Vec(0, 0, 0);
  }
  ++p->mMeleePhase;
}

// ---- The upper-body form ----------------------------------------------------------------------

void PersonSim::UpdateMelee(float) {
  mSubStateTimer -= mDt;
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mMeleeMoveVel);
  const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMaskAnim() : 0u;
  auto play = [this](int move) {
    const auto* mask =
        static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(kMeleeMask, (int)kCharacterBlendMaskType));
    mSubStateAnimPending = 1;
    if (mpCharacter) mpCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, SubStateAnimCB, this);
    if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, nullptr, nullptr);
  };
  switch (mMeleePhase) {
    case 101:
      MeleeBlowFrame(mSubStateTimer, notes);
      break;
    case 200:
      play(BlowMove(mMeleeCombo) + 1);
      mMeleePhase = 201;
      break;
    case 201:
      UpdateMeleePhantoms();
      if (mSubStateTimer <= 0.0f) {
        mSubState = PSS_NONE;
        if (mpCharacter) mpCharacter->CancelLoadingAnim();
        EndMelee();
      }
      break;
    default:  // 100
      play(BlowMove(mMeleeCombo));
      mMeleePhase = 101;
      break;
  }
}

// The end of an attack: the effects stopped, the boxes gone, the trail back to its rest.
void PersonSim::EndMelee() {
  for (ComponentContainer* c : mapMeleeEffects)
    if (c) c->SendMsg(kMsgStop, 1);
  ReleaseMeleePhantoms();
  if (mpWeaponTrail) mpWeaponTrail->mMultiplier = mpDesc->trailNonattackmultiplier;
}

// ---- Boxes and effects -------------------------------------------------------------------------

// The world position of the body's marker; false without it.
bool PersonSim::MarkerPosition(int markerId, V_t* out) const {
  const Mtx_t* marker = GetMarkerMtx(markerId);
  if (!marker) return false;
  Mtx_t world;
  Anim_MtxMul(&world, marker, &mDrawMtx);
  *out = Translation(world);
  return true;
}

void PersonSim::UpdateMeleePhantoms() {
  if (!mpCharacter) return;
  const u32 notes =
      (u32)(mpDesc->meleeIsmeleesubstate ? mpCharacter->GetNotesMaskAnim() : mpCharacter->GetNotesMainAnim());
  const float size = mpDesc->meleeSize;
  const V_t half = Vec(size, size, size);
  const Mtx_t* weapon = mpWeaponContainer ? mpWeaponContainer->GetWorldMtx() : nullptr;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!(notes & (u32)kSlotNotes[slot])) continue;
    mMeleePhantomBits ^= (u16)(1u << slot);
    MeleePhantomDestroy(slot);
    if (!(mMeleePhantomBits & (1u << slot))) continue;
    V_t at;
    if (slot == 0 && weapon) {
      // The weapon's box starts as a point and takes its size with the limb update below.
      const V_t w = Translation(*weapon), tiny = Vec(kWeaponBox, kWeaponBox, kWeaponBox);
      const V_t min = Sub(w, tiny), max = Add(w, tiny);
      MeleePhantomCreate(&min, &max, ATTACK_MELEE, kLayerDynamic, 0);
      continue;
    }
    if (!MarkerPosition(kSlotMarkers[slot], &at)) continue;  // no limb, no box and no sound
    if (slot == 0) {
      SetFlag(PSF_HEADATTACK);
      PlaySound("brumok_head_attack");
    } else {
      PlaySound("brumok_punch");
      if (slot == 2) ClrFlag(PSF_HEADATTACK);
    }
    const V_t min = Sub(at, half), max = Add(at, half);
    MeleePhantomCreate(&min, &max, ATTACK_MELEE, kLayerDynamic, slot);
  }
  // Each live box follows its limb; one whose marker is gone keeps its last place.
  for (int slot = 0; slot < kSlots; ++slot) {
    hkAabbPhantom* box = mapMeleePhantoms[slot];
    if (!box) continue;
    V_t at;
    if (slot == 0 && weapon)
      at = Add(Translation(*weapon), Scale(Row(*weapon, 1), mWeaponOffset));
    else if (!MarkerPosition(kSlotMarkers[slot], &at))
      continue;
    box->setAabb(hkAabb{ToHk(Sub(at, half)), ToHk(Add(at, half))});
  }
}

void PersonSim::UpdateMeleeEffects(u32 notes) {
  u32 bits = mMeleeEffectBits;
  SwitchEffectsByNotes(mapMeleeEffects, maMeleeEffectInfo, mpDesc->meleeEffectsCount, notes, &bits);
  mMeleeEffectBits = (u16)bits;
}

// Effects that follow their markers and are switched on and off by their notes: bit i of
// bits is set while effect i is on.
void PersonSim::SwitchEffectsByNotes(ComponentContainer* const* effects, const EffectInfo* infos, int count,
                                     u32 notes, u32* bits) {
  count = std::min(count, kMaxEffects);
  for (int i = 0; i < count; ++i) {
    ComponentContainer* c = effects[i];
    if (!c) continue;
    // At its marker; an effect whose marker the body lacks stays where it is.
    if (const Mtx_t* marker = GetMarkerMtx(infos[i].markerId)) {
      Mtx_t at;
      Anim_MtxMul(&at, marker, &mMtx);
      c->SetLocalMtx(&at);
      c->SetFlags(ComponentContainer::kMovable);
    }
    const u32 flag = (u32)infos[i].noteFlag;
    if (!flag || !(notes & flag)) continue;
    *bits ^= 1u << i;
    c->SendMsg(*bits & (1u << i) ? kMsgStart : kMsgStop, 1);
  }
}
