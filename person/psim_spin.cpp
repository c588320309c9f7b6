// The spin attack. So far only its end: what the actions that interrupt a spin need.
#include "anim/character.h"
#include "core/dynarray.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"

namespace {
constexpr int kMsgStop = (int)0xB95616B6;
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
  mSubState = PSS_NONE;
}
