/*
 * Keeps an on/off switch for an object marked for the agents' perception, flipped by two messages
 * and saved with the object's state. The factory pre-registers itself when its global is
 * constructed; its Create step then hands the type, block size and key table to the managers.
 * LoadParams uses that same table to place keyed values into the block that Param reads. The
 * switch starts at 0 and takes the is-active parameter only in PersistenceReset.
 */
#include "ai/aiworlddbentrycomponent.h"

#include <new>

#include "objects/archetypes.h"

ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[AiWorldDbEntryComponent::kNumParams] = {
    {AiWorldDbEntryComponent::kKeyIsActive, kParamInt, AiWorldDbEntryComponent::kAtIsActive, 0, nullptr, 0},
    {AiWorldDbEntryComponent::kKeyStartMsg, kParamInt, AiWorldDbEntryComponent::kAtStartMsg, 0, nullptr, 0},
    {AiWorldDbEntryComponent::kKeyStopMsg, kParamInt, AiWorldDbEntryComponent::kAtStopMsg, 0, nullptr, 0},
    {AiWorldDbEntryComponent::kKeyRange, kParamFloat, AiWorldDbEntryComponent::kAtRange, 0, nullptr, 0},
};

AiWorldDbEntryComponentFactory gAiWorldDbEntryCompFact;

void AiWorldDbEntryComponentFactoryForceLink() {}

AiWorldDbEntryComponent::AiWorldDbEntryComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void AiWorldDbEntryComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAiWorldDbEntryComponentStructDesc);
}

void AiWorldDbEntryComponent::Message(int msg) {
  // The current state is tested with the message, so one value given for both start and stop acts
  // as a toggle: off takes the first branch, on takes the second, and a call never does both.
  if ((u32)msg == Param(kAtStartMsg) && !mOn)
    mOn = 1;
  else if ((u32)msg == Param(kAtStopMsg) && mOn)
    mOn = 0;
}

void* AiWorldDbEntryComponent::PersistenceLoad(void* p) {
  // Any non-zero word loads as 1. The step of 4 bytes has to agree with PersistenceSize and
  // PersistenceSave, or whatever is read after it is misaligned.
  mOn = be_load<u32>(p) != 0 ? 1u : 0u;
  return static_cast<u8*>(p) + 4;
}

void* AiWorldDbEntryComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn);
  return static_cast<u8*>(p) + 4;
}

void AiWorldDbEntryComponent::PersistenceReset() { mOn = Param(kAtIsActive) != 0 ? 1u : 0u; }

AiWorldDbEntryComponentFactory::AiWorldDbEntryComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AiWorldDbEntryComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AiWorldDbEntryComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AiWorldDbEntryComponent::kType, (int)AiWorldDbEntryComponent::kParamBytes,
                                  aAiWorldDbEntryComponentStructDesc, AiWorldDbEntryComponent::kNumParams);
}

Component* AiWorldDbEntryComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) AiWorldDbEntryComponent(name, container, params);
}
