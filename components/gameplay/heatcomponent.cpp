#include "components/gameplay/heatcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aHeatComponentStructDesc[1] = {
    {HeatComponent::kKeyHeatFactor, kParamFloat, 0, 0, nullptr, 0},
};

HeatComponentFactory gHeatCompFact;

}  // namespace

HeatComponent::HeatComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  if (params) mHeatFactor = be_load<f32>(params);
}

void HeatComponent::LoadParams(const ComponentHeader* first, int) {
  u8 block[kParamBytes];
  be_store<f32>(block, mHeatFactor);
  Component_InitStruct(block, first, 1, aHeatComponentStructDesc);
  mHeatFactor = be_load<f32>(block);
}

HeatComponentFactory::HeatComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void HeatComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(HeatComponent::kType, this);
  ArchetypeMgr::RegisterComponent(HeatComponent::kType, (int)HeatComponent::kParamBytes, aHeatComponentStructDesc, 1);
}

Component* HeatComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) HeatComponent(name, container, params);
}
