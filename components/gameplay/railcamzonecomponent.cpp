#include "components/gameplay/railcamzonecomponent.h"

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

u32* (*RailCamZoneComponent_pCameraZone)() = nullptr;

namespace {

ComponentStructDescEntry aRailCamZoneComponentStructDesc[RailCamZoneComponent::kNumParams] = {
    {RailCamZoneComponent::kKeyOn, kParamInt, RailCamZoneComponent::kAtOn, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyStartMsg, kParamInt, RailCamZoneComponent::kAtStartMsg, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyStopMsg, kParamInt, RailCamZoneComponent::kAtStopMsg, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyCamera, kParamInt, RailCamZoneComponent::kAtCamera, 0, nullptr, 0},
};

RailCamZoneComponentFactory gRailCamZoneCompFact;

}  // namespace

RailCamZoneComponent::RailCamZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RailCamZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aRailCamZoneComponentStructDesc);
}

void RailCamZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  if (!calls || !calls->isPlayer(person)) return;
  if (!be_load<u32>(mParams + kAtOn)) {
    SetPersonSimDefaults(person);
    return;
  }
  if (u32* zone = RailCamZoneComponent_pCameraZone ? RailCamZoneComponent_pCameraZone() : nullptr)
    *zone = be_load<u32>(mParams + kAtCamera);
}

RailCamZoneComponentFactory::RailCamZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RailCamZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RailCamZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RailCamZoneComponent::kType, (int)RailCamZoneComponent::kParamBytes,
                                  aRailCamZoneComponentStructDesc, RailCamZoneComponent::kNumParams);
}

Component* RailCamZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RailCamZoneComponent(name, container, params);
}
