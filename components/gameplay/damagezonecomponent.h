// Damage zones ("damagezone"): every person inside (the player's and any other) is hurt by
// the zone's damage once every delay; leaving the last one stops it.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class DamageZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0xD33D7364;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kKeyDamage = 0x11C8546C, kAtDamage = 0;  // float
  static constexpr u32 kKeyDelay = 0xB29A809B, kAtDelay = 4;  // float
  static constexpr u32 kKeyUnused = 0x59D1B3FD, kAtUnused = 8;  // int

  // params: a block of kParamBytes to copy, or null for zeros.
  DamageZoneComponent(int name, ComponentContainer* container, const void* params);
  ~DamageZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using DamageZoneComponentFactory = ParamComponentFactory<DamageZoneComponent>;
