// Reverb zones ("reverbzone"): while a player person is inside, the listener's reverb is
// the zone's preset and amount; leaving the last reverb zone sets the preset "none" with
// amount 0. Other persons never change the reverb.
//
// Main thread only.
#pragma once
#include "components/gameplay/zonecomponent.h"
#include "core/crc32.h"

// The player manager's sound listener's SetReverb; null while there is no listener (the
// reverb then stays as it is). The player manager sets it.
extern void (*ReverbZoneComponent_pSetReverb)(Corvanth::Crc32 preset, float amount);

class ReverbZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x90C49591;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;  // 0: nothing on entry
  static constexpr u32 kKeyAmount = 0xFAA31C69, kAtAmount = 4;
  static constexpr u32 kKeyPreset = 0x8CDE5729, kAtPreset = 8;

  ReverbZoneComponent(int name, ComponentContainer* container, const void* params);
  ~ReverbZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override { ZonePropertiesComponent::Init(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

class ReverbZoneComponentFactory : public ComponentFactory {
 public:
  ReverbZoneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
