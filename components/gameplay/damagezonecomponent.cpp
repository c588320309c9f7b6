/*
 * Hands a zone's damage and delay to each person the zone base class passes in, and sets both to
 * zero when the defaults are restored. The values stay big-endian in mParams and are decoded at
 * each call.
 */
#include "components/gameplay/damagezonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aDamageZoneComponentStructDesc[DamageZoneComponent::kNumParams] = {
    {DamageZoneComponent::kKeyDamage, kParamFloat, DamageZoneComponent::kAtDamage, 0, nullptr, 0},
    {DamageZoneComponent::kKeyDelay, kParamFloat, DamageZoneComponent::kAtDelay, 0, nullptr, 0},
    {DamageZoneComponent::kKeyUnused, kParamInt, DamageZoneComponent::kAtUnused, 0, nullptr, 0},
};

// The factory template receives the parameter table here, so this file needs no Create code of its
// own.
DamageZoneComponentFactory gDamageZoneCompFact(aDamageZoneComponentStructDesc);

}  // namespace

DamageZoneComponent::DamageZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void DamageZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aDamageZoneComponentStructDesc);
}

void DamageZoneComponent::UpdatePersonSim(PersonSim* person) {
  // Without the person call table nothing is set.
  if (const ZonePersonCalls* calls = PersonCalls())
    calls->setDamageZone(person, be_load<f32>(mParams + kAtDamage), be_load<f32>(mParams + kAtDelay));
}

void DamageZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  // Zero damage and zero delay stand for being outside any damage zone.
  if (const ZonePersonCalls* calls = PersonCalls()) calls->setDamageZone(person, 0.0f, 0.0f);
}
