/*
 * Sets how fast a player's car is turned upright by zone. LoadParams fills two big-endian floats,
 * Init brings them into range in place, UpdatePersonSim hands both over in one call, and
 * SetPersonSimDefaults hands over zeros.
 */
#include "components/gameplay/carstabilizerzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aCarStabilizerZoneComponentStructDesc[CarStabilizerZoneComponent::kNumParams] = {
    {CarStabilizerZoneComponent::kKeyPitchSpeed, kParamFloat, CarStabilizerZoneComponent::kAtPitchSpeed, 0, nullptr,
     0},
    {CarStabilizerZoneComponent::kKeyRollSpeed, kParamFloat, CarStabilizerZoneComponent::kAtRollSpeed, 0, nullptr, 0},
};

CarStabilizerZoneComponentFactory gCarStabilizerZoneCompFact(aCarStabilizerZoneComponentStructDesc);

}  // namespace

CarStabilizerZoneComponent::CarStabilizerZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void CarStabilizerZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aCarStabilizerZoneComponentStructDesc);
}

void CarStabilizerZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // Corrects the loaded values, so LoadParams must have run. Unlike a speed that is too high,
  // which becomes the maximum (250 gives 100), a negative one or no number falls back to 0, the
  // same as outside a zone.
  KeepWithin(mParams, kAtPitchSpeed, "pitchspeed", 0.0f, kMaxSpeed, 0.0f);
  KeepWithin(mParams, kAtRollSpeed, "rollspeed", 0.0f, kMaxSpeed, 0.0f);
}

void CarStabilizerZoneComponent::UpdatePersonSim(PersonSim* person) {
  // Without calls for this person nothing is set, so the block is not read either.
  if (const ZonePersonCalls* calls = PlayerCalls(person))
    calls->setCarStabilizer(person, be_load<f32>(mParams + kAtPitchSpeed), be_load<f32>(mParams + kAtRollSpeed));
}

void CarStabilizerZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (const ZonePersonCalls* calls = PlayerCalls(person)) calls->setCarStabilizer(person, 0.0f, 0.0f);
}
