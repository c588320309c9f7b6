// The spin attack: the upper body whirls through the entries of "spinattack" (one chained
// into the next), a note of the spin switches a box round the person that hits every
// spin-attackable person it touches, the spin effect follows its marker; a descriptor may
// leave the spinner dizzy.
#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "anim/notetrack.h"
#include "core/dynarray.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "resources/descmgr.h"
#include "resources/rominstancestr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMoveSpin = 99;  // "spinattack1", plus the entry's "animation"
constexpr u32 kSpinMask = 0xF114E180;
constexpr int kLayerDynamic = 5;
constexpr float kChainWindow = 0.4f;

}  // namespace

int PersonSim::DoSpinAttack() {
  if (mSubState != PSS_NONE) return 0;
  // What the last sub-state left of its timer decides the chain (a resident animation may
  // start, and set the timer, while it is asked for).
  const float leftOver = mSubStateTimer;
  switch (mState) {
    case kStateUserAnim:
      ChangeStateNow(kStateIdle);
      break;
    case kStateIdle:
    case kStateRun:
    case kStateAir:
    case kStateJump:
      break;
    default:
      return 0;
  }
  mSubState = PSS_SPINATTACK;
  mSubStateAnimPending = 1;
  mSpinAttackIndex = 0;
  mSpinPhantomOn = 0;
  PlaySpin();
  if (mpSpinContainer) mpSpinContainer->SendMsg(kMsgStart, 1);
  // The chain is asked for at the start.
  const PersonSimDesc& d = *mpDesc;
  if (d.spinAttacksCount >= 1 && leftOver < kChainWindow && !mSpinNextRequested) {
    mSpinNextRequested = 1;
    if (RomInstanceStr* rom = RomInstanceStr::Create((u32)d.spinAttacks[mSpinAttackIndex].effect, 0, 0)) {
      if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mMtx, rom, 1, 0, nullptr)) {
        c->SetLocalMtx(&mMtx);
        c->SetFlags(ComponentContainer::kMovable);
        if (!mSpinHitList || !DynArray_Add(mSpinHitList, &c)) c->Release();
      }
      rom->Delete(0);
    }
  }
  return 1;
}

void PersonSim::PlaySpin() {
  const int index = mSpinAttackIndex >= 0 && mSpinAttackIndex < 3 ? mSpinAttackIndex : 0;
  const PersonSimSpinAttackDesc& e = mpDesc->spinAttacks[index];
  const auto* mask = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(kSpinMask, (int)kCharacterBlendMaskType));
  const int move = kMoveSpin + (int)e.animation;
  if (mpCharacter) mpCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, SubStateAnimCB, this);
  if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, nullptr, nullptr);
  if (const u32 tag = e.votag) PlayVO((int)tag);
}

void PersonSim::UpdateSpinAttack(float dt) {
  const PersonSimDesc& d = *mpDesc;
  mSubStateTimer -= dt;
  const float r = d.spinRadius, h = d.spinHeight;
  const V_t min = Vec(mPos.x - r, mPos.y, mPos.z - r), max = Vec(mPos.x + r, mPos.y + h, mPos.z + r);
  if (mpCharacter) {
    const int flag = Notetrack_GetNoteFlag((int)(u32)d.spinNote);
    if (flag && (mpCharacter->GetNotesMaskAnim() & flag)) {
      mSpinPhantomOn ^= 1;
      ReleaseAttackPhantom();
      if (mSpinPhantomOn) CreateAttackPhantom(&min, &max, ATTACK_SPIN, kLayerDynamic);
    }
  }
  // The box goes with the spinner.
  if (mSpinPhantomOn && mpAttackPhantom) mpAttackPhantom->setAabb(hkAabb{ToHk(min), ToHk(max)});
  if (mSubStateTimer <= 0.0f) {
    const int count = d.spinAttacksCount;
    if (count > 0 && mSpinAttackIndex < count - 1 && mSpinNextRequested) {
      mSpinNextRequested = 0;
      ++mSpinAttackIndex;
      mSubStateAnimPending = 1;
      PlaySpin();
    } else {
      CancelSpinAttack();
      // Only a descriptor without entries is left dizzy.
      if (d.spinDizzyon && mSpinAttackIndex >= count) ChangeStateNow(kStateDizzy);
    }
  }
  // The spin effect at its marker (not placed without one); the spin's objects at the feet.
  if (mpSpinContainer) {
    if (const Mtx_t* marker = GetMarkerMtx(SkelMarker_GetSkelMarker((int)(u32)d.spinMarker))) {
      Mtx_t at;
      Anim_MtxMul(&at, marker, &mDrawMtx);
      mpSpinContainer->SetLocalMtx(&at);
      mpSpinContainer->SetFlags(ComponentContainer::kMovable);
    }
  }
  if (mSpinHitList) {
    for (int i = 0; i < DynArray_NumElements(mSpinHitList); ++i) {
      ComponentContainer* c = *static_cast<ComponentContainer**>(DynArray_Element(mSpinHitList, i));
      if (!c) continue;
      Mtx_t m = *c->GetWorldMtx();
      m.m[12] = mPos.x, m.m[13] = mPos.y, m.m[14] = mPos.z, m.m[15] = 1.0f;
      c->SetWorldMtx(&m);
    }
  }
}

void PersonSim::CancelSpinAttack() {
  if (mpSpinContainer) mpSpinContainer->SendMsg(kMsgStop, 1);
  if (mSpinHitList) {
    for (int i = 0; i < DynArray_NumElements(mSpinHitList); ++i)
      if (auto** c = static_cast<ComponentContainer**>(DynArray_Element(mSpinHitList, i)); *c) (*c)->Release();
    DynArray_Empty(mSpinHitList);
  }
  if (mSubState != PSS_SPINATTACK) return;
  if (mpCharacter) mpCharacter->StopMaskOverrideAnim();
  ReleaseAttackPhantom();
  mSubState = PSS_NONE;
}

void PersonSim::SpinSpecialCB(void* person, ComponentContainer* c) {
  static_cast<PersonSim*>(person)->mpSpinContainer = c;
}
