/*
 * Sets a person's ambient sound from the zone's parameters on entry and sets it to 0 when the
 * defaults come back. Both go through the call table from PlayerCalls, and a null table means the
 * person is left alone.
 */
#include "components/gameplay/ambientsoundzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aAmbientSoundZoneComponentStructDesc[AmbientSoundZoneComponent::kNumParams] = {
    {AmbientSoundZoneComponent::kKeyOn, kParamInt, AmbientSoundZoneComponent::kAtOn, 0, nullptr, 0},
    {AmbientSoundZoneComponent::kKeySound, kParamInt, AmbientSoundZoneComponent::kAtSound, 0, nullptr, 0},
};

AmbientSoundZoneComponentFactory gAmbientSoundZoneCompFact(aAmbientSoundZoneComponentStructDesc);

}  // namespace

AmbientSoundZoneComponent::AmbientSoundZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void AmbientSoundZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aAmbientSoundZoneComponentStructDesc);
}

void AmbientSoundZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = PlayerCalls(person);
  // A switched-off zone makes no call at all, so a sound set earlier stays as it was.
  if (calls && be_load<u32>(mParams + kAtOn)) calls->setAmbientSound(person, be_load<u32>(mParams + kAtSound));
}

void AmbientSoundZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  // The on switch is not consulted here: the sound goes to 0 even if the zone was off.
  if (const ZonePersonCalls* calls = PlayerCalls(person)) calls->setAmbientSound(person, 0);
}
