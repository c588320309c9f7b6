// The two spells: the magic cast, an upper-body animation that lights the magic effect and
// opens a box around the caster on the magic layer at its cast note, and the conjure state,
// whose animation notes switch the conjure effects at their markers.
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

using namespace Corvanth::Math;

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMoveMagic = 106;
constexpr int kMoveConjure = 180;
constexpr u32 kMagicMask = 0xF114E180;
constexpr int kLayerMagic = 12;
constexpr u32 kNoteBox = 0x2000;
constexpr u32 kNoteEffect = 0x80000;

// The effect moved to the person's place, keeping its own rotation.
void MoveTo(ComponentContainer* c, const Mtx_t& drawMtx) {
  if (!c) return;
  Mtx_t m = *c->GetLocalMtx();
  m.m[12] = drawMtx.m[12];
  m.m[13] = drawMtx.m[13];
  m.m[14] = drawMtx.m[14];
  c->SetLocalMtx(&m);
  c->SetFlags(ComponentContainer::kMovable);
}

// Whether an effect and everything it spawned under it has died out.
bool AllDead(ComponentContainer* c) {
  if (!c->IsDead()) return false;
  for (ComponentContainer* child = c->GetFirstChild(); child; child = child->GetNextSibling())
    if (!AllDead(child)) return false;
  return true;
}

// The magic box: from the feet to the radius above, the radius to each side.
void MagicBox(const V_t& pos, float r, V_t* min, V_t* max) {
  *min = Vec(pos.x - r, pos.y, pos.z - r);
  *max = Vec(pos.x + r, pos.y + r, pos.z + r);
}

}  // namespace

// ---- The magic cast ----------------------------------------------------------------------------

int PersonSim::DoMagic() {
  switch (mState) {
    case kStateUserAnim:
      ChangeStateNow(kStateIdle);
      break;
    case kStateIdle:
    case kStateRun:
    case kStateAir:
    case kStateJump:
    case kStateLand:
      break;
    default:
      return 0;
  }
  if (mSubState == PSS_MAGIC) {
    mMagicRepeat = 1;  // one repeat is remembered, not a count
    return 1;
  }
  if (mSubState != PSS_NONE) return 0;
  mSubState = PSS_MAGIC;
  mMagicPhase = 0;
  mMagicRepeat = 0;
  mMagicEffectReady = 1;
  MoveTo(mpMagicContainer, mDrawMtx);
  if (mpWeaponTrail) mpWeaponTrail->mMultiplier = 1.0f;
  return 1;
}

void PersonSim::UpdateMagic(float) {
  mSubStateTimer -= mDt;
  MoveTo(mpMagicContainer, mDrawMtx);
  const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMaskAnim() : 0u;
  const float r = mpDesc->magicMagicradius;
  V_t min, max;
  switch (mMagicPhase) {
    case 0: {
      const auto* mask =
          static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(kMagicMask, (int)kCharacterBlendMaskType));
      mSubStateAnimPending = 1;
      mSubStateTimer = 0.0f;
      if (mpCharacter) mpCharacter->PlayMaskOverrideAnim(kMoveMagic, 0, 0, mMood, mask, SubStateAnimCB, this);
      if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(kMoveMagic, 0, 0, mMood, mask, nullptr, nullptr);
      mMagicPhase = 2;
      break;
    }
    case 2:
      if (notes & kNoteBox) {
        ReleaseAttackPhantom();
        MagicBox(mPos, r, &min, &max);
        CreateAttackPhantom(&min, &max, ATTACK_MAGIC, kLayerMagic);
        mMagicPhase = 3;
      }
      if ((notes & kNoteEffect) && mMagicEffectReady) {
        // A person whose effect has not come (or has none) casts without it.
        if (mpMagicContainer) mpMagicContainer->SendMsg(kMsgStart, 1);
        mMagicEffectReady = 0;
      }
      break;
    case 3:
      if (notes & kNoteEffect) {
        mMagicPhase = 4;
        if (!mMagicRepeat) {
          if (mpMagicContainer) mpMagicContainer->SendMsg(kMsgStop, 1);
          mMagicEffectReady = 1;
        }
      }
      MagicBox(mPos, r, &min, &max);
      if (mpAttackPhantom) mpAttackPhantom->setAabb(hkAabb{ToHk(min), ToHk(max)});
      break;
    case 4:
      if (mSubStateTimer > 0.0f) break;
      if (mMagicRepeat) {
        // Cast again: the effect runs on and the old box stays until the next cast note.
        mMagicRepeat = 0;
        mMagicPhase = 0;
        break;
      }
      if (mpMagicContainer && !AllDead(mpMagicContainer)) break;
      mSubState = PSS_NONE;
      if (mpCharacter) mpCharacter->CancelLoadingAnim();
      if (mpMagicContainer) mpMagicContainer->SendMsg(kMsgStop, 1);
      ReleaseAttackPhantom();
      if (mpWeaponTrail) mpWeaponTrail->mMultiplier = mpDesc->trailNonattackmultiplier;
      break;
    default:
      break;
  }
}

// ---- Conjure -----------------------------------------------------------------------------------

int PersonSim::DoConjure() {
  switch (mState) {
    case kStateUserAnim:
      ChangeStateNow(kStateIdle);
      [[fallthrough]];
    case kStateIdle:
    case kStateRun:
      ChangeStateNow(kStateConjure);
      return 1;
    default:
      return 0;
  }
}

void PersonSim::EnterConjure() {
  mConjurePhase = 0;
  mConjureTime = 0.0f;
  mConjureEffectBits = 0;
}

void PersonSim::StateConjure() {
  mConjureTime -= mDt;
  switch (mConjurePhase) {
    case 1:
      break;  // waiting for the animation
    case 2: {
      const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
      SwitchEffectsByNotes(mapConjureEffects, maConjureEffectInfo, mpDesc->conjureEffectsCount, notes,
                           &mConjureEffectBits);
      if (mConjureTime <= 0.0f) mRequestedState = kStateIdle;
      break;
    }
    default:
      if (PlayAnim(kMoveConjure, 0.0f, ConjureAnimCB, this))
        mConjurePhase = 1;
      else
        mRequestedState = kStateIdle;
      break;
  }
}

void PersonSim::ExitConjure() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  for (ComponentContainer* c : mapConjureEffects)
    if (c) c->SendMsg(kMsgStop, 1);
}

void PersonSim::ConjureAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mConjurePhase;
  p->mConjureTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
