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
  static constexpr float kMinSpeed = 0.1f;  // the slowest limit a zone sets

  // params: a block of kParamBytes to copy, or null for zeros.
  CarMaxSpeedZoneComponent(int name, ComponentContainer* container, const void* params);
  ~CarMaxSpeedZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone; a speed of 0.1 to 1000 is kept, a higher one is 1000, a lower one or
  // no number sets no limit (1000), with a line.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using CarMaxSpeedZoneComponentFactory = ParamComponentFactory<CarMaxSpeedZoneComponent>;
