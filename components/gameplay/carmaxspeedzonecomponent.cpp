/*
 * Limits a car's speed by zone: LoadParams fills a big-endian block through the keyed table, Init
 * corrects that block in place, and the two PersonSim methods pass on its value or the no-limit
 * value, doing nothing where PlayerCalls yields no calls.
 */
#include "components/gameplay/carmaxspeedzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aCarMaxSpeedZoneComponentStructDesc[CarMaxSpeedZoneComponent::kNumParams] = {
    {CarMaxSpeedZoneComponent::kKeySpeed, kParamFloat, CarMaxSpeedZoneComponent::kAtSpeed, 0, nullptr, 0},
};

CarMaxSpeedZoneComponentFactory gCarMaxSpeedZoneCompFact(aCarMaxSpeedZoneComponentStructDesc);

}  // namespace

CarMaxSpeedZoneComponent::CarMaxSpeedZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void CarMaxSpeedZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aCarMaxSpeedZoneComponentStructDesc);
}

void CarMaxSpeedZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // Works on the loaded value, so it has to come after LoadParams. A value that is too low is not
  // raised to the minimum: 0.05 becomes 1000, as 2000 does.
  KeepWithin(mParams, kAtSpeed, "speed", kMinSpeed, kNoLimit, kNoLimit);
}

void CarMaxSpeedZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (const ZonePersonCalls* calls = PlayerCalls(person)) calls->setCarMaxSpeed(person, be_load<f32>(mParams + kAtSpeed));
}

void CarMaxSpeedZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (const ZonePersonCalls* calls = PlayerCalls(person)) calls->setCarMaxSpeed(person, kNoLimit);
}
