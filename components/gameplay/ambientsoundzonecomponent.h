// Ambient sound zones ("ambientsoundzone"): while switched on, a player's person inside
// plays the zone's ambient sound; leaving the last one silences it.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class AmbientSoundZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0xCDD06A6D;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;  // int
  static constexpr u32 kKeySound = 0xF88EC384, kAtSound = 4;  // int

  // params: a block of kParamBytes to copy, or null for zeros.
  AmbientSoundZoneComponent(int name, ComponentContainer* container, const void* params);
  ~AmbientSoundZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using AmbientSoundZoneComponentFactory = ParamComponentFactory<AmbientSoundZoneComponent>;
