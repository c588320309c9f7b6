/*
 * Sets up a component whose parameter is loaded but steers nothing; the factory pre-registers
 * itself when constructed, and its Create then registers the type and its parameter table.
 */
#include "components/gameplay/slingshotcomponent.h"

#include <new>

#include "components/gameplay/interactcomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

// Used twice: LoadParams fills mParams by it, and Create hands it to the archetypes, so both agree
// on key and offset.
ComponentStructDescEntry aSlingshotComponentStructDesc[SlingshotComponent::kNumParams] = {
    {SlingshotComponent::kKeyOnAtReset, kParamInt, SlingshotComponent::kAtOnAtReset, 0, nullptr, 0},
};

SlingshotComponentFactory gSlingshotCompFact;

SlingshotComponent::SlingshotComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void SlingshotComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aSlingshotComponentStructDesc);
}

// The lookup's result is discarded, so a container without an interact component changes nothing
// here.
void SlingshotComponent::Init() {
  // Looked for, and kept nowhere.
  if (mpContainer) (void)mpContainer->GetComponentByType(InteractComponent::kType);
}

SlingshotComponentFactory::SlingshotComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SlingshotComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SlingshotComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SlingshotComponent::kType, (int)SlingshotComponent::kParamBytes,
                                  aSlingshotComponentStructDesc, SlingshotComponent::kNumParams);
}

// The non-throwing new gives null when memory runs out.
Component* SlingshotComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) SlingshotComponent(name, container, params);
}
