/*
 * Passes a zone's parameter block on to the sound listener through one function pointer, which may
 * be null. The factory registers the type with its parameter table, LoadParams fills mParams from
 * component data, and the two person hooks decode the big-endian block afresh on each call. Both
 * hooks do nothing unless the person is the player and a listener is set.
 */
#include "components/gameplay/reverbzonecomponent.h"

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

void (*ReverbZoneComponent_pSetReverb)(Corvanth::Crc32 preset, float amount) = nullptr;

namespace {

ComponentStructDescEntry aReverbZoneComponentStructDesc[ReverbZoneComponent::kNumParams] = {
    {ReverbZoneComponent::kKeyOn, kParamInt, ReverbZoneComponent::kAtOn, 0, nullptr, 0},
    {ReverbZoneComponent::kKeyAmount, kParamFloat, ReverbZoneComponent::kAtAmount, 0, nullptr, 0},
    {ReverbZoneComponent::kKeyPreset, kParamInt, ReverbZoneComponent::kAtPreset, 0, nullptr, 0},
};

// The constructor pre-registers the factory during static initialisation; Create does the full
// registration later.
ReverbZoneComponentFactory gReverbZoneCompFact;

// Without the person call table nobody counts as the player, so both hooks below leave the reverb
// alone.
bool IsPlayer(const PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  return calls && calls->isPlayer(person);
}

}  // namespace

ReverbZoneComponent::ReverbZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void ReverbZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aReverbZoneComponentStructDesc);
}

void ReverbZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!IsPlayer(person) || !be_load<u32>(mParams + kAtOn) || !ReverbZoneComponent_pSetReverb) return;
  ReverbZoneComponent_pSetReverb(Corvanth::Crc32::FromValue(be_load<u32>(mParams + kAtPreset)),
                                 be_load<f32>(mParams + kAtAmount));
}

// The on flag is not consulted here, so a zone whose flag is 0 still puts the reverb back to
// "none".
void ReverbZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (!IsPlayer(person) || !ReverbZoneComponent_pSetReverb) return;
  ReverbZoneComponent_pSetReverb(Corvanth::Crc32("none"), 0.0f);
}

ReverbZoneComponentFactory::ReverbZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ReverbZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ReverbZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ReverbZoneComponent::kType, (int)ReverbZoneComponent::kParamBytes,
                                  aReverbZoneComponentStructDesc, ReverbZoneComponent::kNumParams);
}

Component* ReverbZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new ReverbZoneComponent(name, container, params);
}
