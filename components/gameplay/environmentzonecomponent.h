// Environment zones ("environmentzone"): every person inside shows the zone's breath effect
// (an archetype); for a player's person the zone also lets the rain fall or stops it.
// Leaving the last one takes the breath away and stops the rain. The pose and the value
// are kept with the zone and read by nothing.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class EnvironmentZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x71A6D809;
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyBreath = 0x30D68176, kAtBreath = 0;  // int
  static constexpr u32 kKeyPose = 0x7FE5B6EE, kAtPose = 4;  // pose
  static constexpr u32 kKeyValue = 0x3C87723D, kAtValue = 32;  // float
  static constexpr u32 kKeyRain = 0xB599A0C0, kAtRain = 36;  // int

  // params: a block of kParamBytes to copy, or null for zeros.
  EnvironmentZoneComponent(int name, ComponentContainer* container, const void* params);
  ~EnvironmentZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using EnvironmentZoneComponentFactory = ParamComponentFactory<EnvironmentZoneComponent>;
