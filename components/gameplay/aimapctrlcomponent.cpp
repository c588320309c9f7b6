/*
 * Opens and closes a list of portals through two function pointers, on a message, a loaded save or
 * a reset. The constructor's copy or LoadParams fills mParams, whose big-endian values are decoded
 * at each use. Messages, saves and resets all end in SwitchOn or SwitchOff, which do nothing
 * unless mActive changes, so repeating a message calls no portal twice.
 */
#include "components/gameplay/aimapctrlcomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

void (*AiMapCtrlComponent_pActivatePortal)(s32 id) = nullptr;
void (*AiMapCtrlComponent_pDeactivatePortal)(s32 id) = nullptr;

namespace {

ComponentStructDescEntry aAiMapCtrlComponentStructDesc[AiMapCtrlComponent::kNumParams] = {
    {AiMapCtrlComponent::kKeyIsActive, kParamInt, AiMapCtrlComponent::kAtIsActive, 0, nullptr, 0},
    {AiMapCtrlComponent::kKeyActivateMsg, kParamInt, AiMapCtrlComponent::kAtActivateMsg, 0, nullptr, 0},
    {AiMapCtrlComponent::kKeyDeactivateMsg, kParamInt, AiMapCtrlComponent::kAtDeactivateMsg, 0, nullptr, 0},
    {AiMapCtrlComponent::kKeyPortalIds, kParamList, AiMapCtrlComponent::kAtPortalIds, 0, nullptr, 4},
};

AiMapCtrlComponentFactory gAiMapCtrlCompFact(aAiMapCtrlComponentStructDesc);

}  // namespace

AiMapCtrlComponent::AiMapCtrlComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void AiMapCtrlComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAiMapCtrlComponentStructDesc);
}

void AiMapCtrlComponent::SwitchAll(void (*fn)(s32 id)) {
  s32 count = 0;
  // No list (or one that does not fit console memory) is an empty list.
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtPortalIds), &count);
  // The callers have set mActive before this point, so with no hook set the object still keeps and
  // saves its state.
  if (!list || !fn) return;
  for (s32 i = 0; i < count; ++i) fn((s32)(u32)list->Items()[i]);
}

void AiMapCtrlComponent::SwitchOn() {
  if (mActive != 0) return;
  mActive = 1;
  SwitchAll(AiMapCtrlComponent_pActivatePortal);
}

void AiMapCtrlComponent::SwitchOff() {
  if (mActive != 1) return;
  mActive = 0;
  SwitchAll(AiMapCtrlComponent_pDeactivatePortal);
}

void AiMapCtrlComponent::Message(int msg) {
  if ((u32)msg == be_load<u32>(mParams + kAtActivateMsg))
    SwitchOn();
  else if ((u32)msg == be_load<u32>(mParams + kAtDeactivateMsg))
    SwitchOff();
}

// Any nonzero saved word means on. The portals are called only if that differs from the present
// state.
void* AiMapCtrlComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p) != 0)
    SwitchOn();
  else
    SwitchOff();
  return static_cast<u8*>(p) + 4;
}

void* AiMapCtrlComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  return static_cast<u8*>(p) + 4;
}

// mActive is 1 from construction, so on a fresh object a nonzero `isactive` calls no portal, while
// 0 closes the whole list.
void AiMapCtrlComponent::PersistenceReset() {
  if (be_load<u32>(mParams + kAtIsActive) != 0)
    SwitchOn();
  else
    SwitchOff();
}
