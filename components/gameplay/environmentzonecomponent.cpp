/*
 * Applies a zone's breath effect to a person and, for a player's person, switches the rain.
 * UpdatePersonSim sets the state from the parameter block and SetPersonSimDefaults undoes it, both
 * through the table from PersonCalls.
 */
#include "components/gameplay/environmentzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"
#include "render/rainmgr.h"

namespace {

// The pose fills bytes 4 to 31, which is why the next value lies at 32; the rain word at 36 ends
// the 40-byte block.
ComponentStructDescEntry aEnvironmentZoneComponentStructDesc[EnvironmentZoneComponent::kNumParams] = {
    {EnvironmentZoneComponent::kKeyBreath, kParamInt, EnvironmentZoneComponent::kAtBreath, 0, nullptr, 0},
    {EnvironmentZoneComponent::kKeyPose, kParamMarker, EnvironmentZoneComponent::kAtPose, 0, nullptr, 0},
    {EnvironmentZoneComponent::kKeyValue, kParamFloat, EnvironmentZoneComponent::kAtValue, 0, nullptr, 0},
    {EnvironmentZoneComponent::kKeyRain, kParamInt, EnvironmentZoneComponent::kAtRain, 0, nullptr, 0},
};

EnvironmentZoneComponentFactory gEnvironmentZoneCompFact(aEnvironmentZoneComponentStructDesc);

}  // namespace

EnvironmentZoneComponent::EnvironmentZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void EnvironmentZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aEnvironmentZoneComponentStructDesc);
}

void EnvironmentZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = PersonCalls();
  if (!calls) return;
  calls->setBreathParticles(person, (int)be_load<u32>(mParams + kAtBreath));
  // Rain is switched through RainMgr and not per person, so other persons must not reach it.
  if (!calls->isPlayer(person)) return;
  if (be_load<u32>(mParams + kAtRain))
    RainMgr::Enable();
  else
    RainMgr::TurnOffAndDisable();
}

void EnvironmentZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  const ZonePersonCalls* calls = PersonCalls();
  if (!calls) return;
  // Breath 0 clears the effect for any person, while the rain is touched only for a player's.
  calls->setBreathParticles(person, 0);
  if (calls->isPlayer(person)) RainMgr::TurnOffAndDisable();
}
