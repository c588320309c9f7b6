/*
 * Keeps the banks of at most one zone loaded for a player person, with the person's own record of
 * its current zone as the shared state. UpdatePersonSim swaps zones through that record, and
 * SetPersonSimDefaults empties it. Both go through ZoneComponent_pPersonCalls and do nothing while
 * it is null.
 */
#include "components/gameplay/soundbankzonecomponent.h"

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "sound/soundmgr.h"

namespace {

ComponentStructDescEntry aSoundBankZoneComponentStructDesc[SoundBankZoneComponent::kNumParams] = {
    {SoundBankZoneComponent::kKeyBanks, kParamList, SoundBankZoneComponent::kAtBanks, 0, nullptr, 4},
};

SoundBankZoneComponentFactory gSoundBankZoneCompFact;

Corvanth::Sound::SoundMgr* Sound() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }

}  // namespace

SoundBankZoneComponent::SoundBankZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void SoundBankZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aSoundBankZoneComponentStructDesc);
}

// The parameter word is the list's address; count receives the length. Callers loop by that count,
// so the null returned for no list is not read.
const be_u32* SoundBankZoneComponent::Banks(int* count) const {
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtBanks), count);
  return list ? list->Items() : nullptr;
}

void SoundBankZoneComponent::LoadBanks() const {
  int n;
  const be_u32* banks = Banks(&n);
  for (int i = 0; i < n; ++i) Sound()->LoadBank(Corvanth::Crc32::FromValue(banks[i]));
}

void SoundBankZoneComponent::UnloadBanks() const {
  int n;
  const be_u32* banks = Banks(&n);
  for (int i = 0; i < n; ++i) Sound()->UnloadBank(Corvanth::Crc32::FromValue(banks[i]));
}

void SoundBankZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  if (!calls || !calls->isPlayer(person)) return;
  SoundBankZoneComponent* current = calls->getSoundBankZone(person);
  // Without this return, a repeated call for the same zone would unload its banks and load them
  // again.
  if (current == this) return;
  if (current) {
    current->UnloadBanks();
    // Cleared before the check below, so a person being destroyed is left with no zone and its old
    // banks are not unloaded twice.
    calls->setSoundBankZone(person, nullptr);
  }
  if (calls->isDestroying(person)) return;
  LoadBanks();
  calls->setSoundBankZone(person, this);
}

// Unloads the banks of the zone recorded for the person, which need not be this one.
void SoundBankZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  if (!calls || !calls->isPlayer(person)) return;
  SoundBankZoneComponent* current = calls->getSoundBankZone(person);
  if (!current) return;
  current->UnloadBanks();
  calls->setSoundBankZone(person, nullptr);
}

SoundBankZoneComponentFactory::SoundBankZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SoundBankZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SoundBankZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SoundBankZoneComponent::kType, (int)SoundBankZoneComponent::kParamBytes,
                                  aSoundBankZoneComponentStructDesc, SoundBankZoneComponent::kNumParams);
}

Component* SoundBankZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new SoundBankZoneComponent(name, container, params);
}
