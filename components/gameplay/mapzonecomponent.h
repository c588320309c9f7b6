// Map zones ("mapzone"): a player's person inside sets how much of the world the HUD's
// mini-map shows. Leaving a map zone sets its range too, so the mini-map keeps the range
// of the map zone last left. Without a mini-map nothing happens.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

// Sets the mini-map's view range; nothing while there is no mini-map. Null while there
// is no HUD layer; the mini-map sets it.
extern void (*MapZoneComponent_pSetRange)(float range);

class MapZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0xCCD8D170;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyEnabled = 0xF983D1D8, kAtEnabled = 0;  // int
  static constexpr u32 kKeyRange = 0x93875A49, kAtRange = 4;  // float

  // params: a block of kParamBytes to copy, or null for zeros.
  MapZoneComponent(int name, ComponentContainer* container, const void* params);
  ~MapZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using MapZoneComponentFactory = ParamComponentFactory<MapZoneComponent>;
