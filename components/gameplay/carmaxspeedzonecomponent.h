// Car top-speed zones ("carmaxspeedzone"): the car a player's person drives inside goes no
// faster than the zone's speed; outside every such zone the limit is 1000.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class CarMaxSpeedZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x84073722;
  static constexpr u32 kParamBytes = 4;
  static constexpr int kNumParams = 1;
  static constexpr u32 kKeySpeed = 0x0F26FEF6, kAtSpeed = 0;  // float

  static constexpr float kNoLimit = 1000.0f;

  // params: a block of kParamBytes to copy, or null for zeros.
  CarMaxSpeedZoneComponent(int name, ComponentContainer* container, const void* params);
  ~CarMaxSpeedZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using CarMaxSpeedZoneComponentFactory = ParamComponentFactory<CarMaxSpeedZoneComponent>;
