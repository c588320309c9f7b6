/*
 * Hands a zone's range to the HUD's mini-map through a function pointer, both while a person is
 * updated in the zone and when its defaults are set again. The range is read from the big-endian
 * parameter block at each call.
 */
#include "components/gameplay/mapzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

void (*MapZoneComponent_pSetRange)(float range) = nullptr;

namespace {

ComponentStructDescEntry aMapZoneComponentStructDesc[MapZoneComponent::kNumParams] = {
    {MapZoneComponent::kKeyEnabled, kParamInt, MapZoneComponent::kAtEnabled, 0, nullptr, 0},
    {MapZoneComponent::kKeyRange, kParamFloat, MapZoneComponent::kAtRange, 0, nullptr, 0},
};

MapZoneComponentFactory gMapZoneCompFact(aMapZoneComponentStructDesc);

}  // namespace

MapZoneComponent::MapZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MapZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  // The base class reads the header first, then the own table fills mParams.
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMapZoneComponentStructDesc);
}

void MapZoneComponent::UpdatePersonSim(PersonSim* person) {
  // The pointer is tested at each call, since it can be null.
  if (PlayerCalls(person) && MapZoneComponent_pSetRange) MapZoneComponent_pSetRange(be_load<f32>(mParams + kAtRange));
}

// The mini-map keeps the range of the map zone last left.
void MapZoneComponent::SetPersonSimDefaults(PersonSim* person) { UpdatePersonSim(person); }
