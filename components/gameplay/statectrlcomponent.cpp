/*
 * Sends the messages of a parameter list one at a time, the next one on each matching incoming
 * message, to the owning container. Parameters arrive as a block copied by the constructor or
 * through LoadParams and the descriptor table, and Message reads them big-endian at every call.
 * The one piece of changing state is the index of the entry last sent, which is also all that is
 * saved and loaded.
 */
#include "components/gameplay/statectrlcomponent.h"

#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

ComponentStructDescEntry aStateCtrlComponentStructDesc[StateCtrlComponent::kNumParams] = {
    {StateCtrlComponent::kKeyTrigger, kParamInt, StateCtrlComponent::kAtTrigger, 0, nullptr, 0},
    {StateCtrlComponent::kKeyMessages, kParamList, StateCtrlComponent::kAtMessages, 0, nullptr, 4},
};

StateCtrlComponentFactory gStateCtrlCompFact;

}  // namespace

StateCtrlComponent::StateCtrlComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void StateCtrlComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aStateCtrlComponentStructDesc);
}

void StateCtrlComponent::Init() { Component_CheckSends(this, "StateCtrlComponent", mParams); }

void StateCtrlComponent::Message(int msg) {
  const u32 trigger = be_load<u32>(mParams + kAtTrigger);
  // Zero is refused before the comparison, since an unset trigger parameter is also 0 and would
  // otherwise match it.
  if (msg == 0 || (u32)msg != trigger) return;
  const u32 address = be_load<u32>(mParams + kAtMessages);
  const auto* list = address ? fromGuest<const ComponentListHeader>(address) : nullptr;
  const u32 count = list ? (u32)list->count : 0;
  // An empty list has nothing to step to.
  if (!count) return;
  // The index starts at all ones, so adding 1 overflows to 0 and the first trigger sends entry 0;
  // three entries then go 0, 1, 2, 0. The remainder also brings a loaded index that is too large
  // for the list back into range.
  mIndex = (mIndex + 1) % count;
  if (mpContainer) mpContainer->SendMsg((int)(u32)list->Items()[mIndex], 0);
}

void* StateCtrlComponent::PersistenceLoad(void* p) {
  mIndex = be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* StateCtrlComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mIndex);
  return static_cast<u8*>(p) + 4;
}

StateCtrlComponentFactory::StateCtrlComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void StateCtrlComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(StateCtrlComponent::kType, this);
  ArchetypeMgr::RegisterComponent(StateCtrlComponent::kType, (int)StateCtrlComponent::kParamBytes,
                                  aStateCtrlComponentStructDesc, StateCtrlComponent::kNumParams);
}

Component* StateCtrlComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new StateCtrlComponent(name, container, params);
}
