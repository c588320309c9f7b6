// Fog zones ("fogzone"): a player's person inside a switched-on fog zone fades the fog to
// the zone's start, end and colour (a packed word: red in the low byte, then green and
// blue; the top byte is ignored) at the zone's fade speed (0.01 when it is not above 0).
// A switched-off zone and leaving the last one give the level's default fog: start 10,
// end 400, colour 24, 20, 22 of 255; the fade speed stays.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class FogZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x2615AF68;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;  // int
  static constexpr u32 kKeyColor = 0x665648E9, kAtColor = 4;  // int
  static constexpr u32 kKeyStart = 0x9F79558F, kAtStart = 8;  // float
  static constexpr u32 kKeyEnd = 0x00FC33B1, kAtEnd = 12;  // float
  static constexpr u32 kKeyFadeTime = 0xD200C32C, kAtFadeTime = 16;  // float

  // The fog outside every fog zone, and the fade speed of a zone without one.
  static constexpr float kDefaultStart = 10.0f, kDefaultEnd = 400.0f;
  static constexpr float kDefaultRed = 24.0f, kDefaultGreen = 20.0f, kDefaultBlue = 22.0f;  // of 255
  static constexpr float kDefaultFadeSpeed = 0.01f;

  // params: a block of kParamBytes to copy, or null for zeros.
  FogZoneComponent(int name, ComponentContainer* container, const void* params);
  ~FogZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using FogZoneComponentFactory = ParamComponentFactory<FogZoneComponent>;
