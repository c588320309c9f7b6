// Sound-bank zones ("soundbankzone"): the sound banks kept loaded while a player person
// is inside. Entering another bank zone unloads the banks of the person's current one
// before it loads its own; entering the current one again loads nothing; a person being
// destroyed loads nothing. Leaving the last bank zone unloads the current zone's banks.
//
// Main thread only.
#pragma once
#include "components/gameplay/zonecomponent.h"
#include "objects/components.h"

class SoundBankZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0xF1E46891;
  static constexpr u32 kParamBytes = 4;
  static constexpr int kNumParams = 1;
  static constexpr u32 kKeyBanks = 0x63BD308C, kAtBanks = 0;  // a list of bank name CRCs

  SoundBankZoneComponent(int name, ComponentContainer* container, const void* params);
  ~SoundBankZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override { ZonePropertiesComponent::Init(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // The bank list and its length (0 for none, or for a list that would leave console
  // memory).
  const be_u32* Banks(int* count) const;
  void LoadBanks() const;
  void UnloadBanks() const;

  u8 mParams[kParamBytes];
};

class SoundBankZoneComponentFactory : public ComponentFactory {
 public:
  SoundBankZoneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
