// Rail-camera zones ("railcamzone"): while a player person is inside, the current
// mission's rail-camera zone argument (the name its camera-update script function is
// given every frame) becomes the zone's camera name. Leaving changes nothing.
//
// Main thread only.
#pragma once
#include "components/gameplay/zonecomponent.h"

// The current mission's rail-camera zone argument, or null without a mission; the game
// flow sets it.
extern u32* (*RailCamZoneComponent_pCameraZone)();

class RailCamZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x1D9391FB;
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;            // 0: the zone does nothing
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;  // kept, not used
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;    // kept, not used
  static constexpr u32 kKeyCamera = 0x5E237E06, kAtCamera = 12;

  RailCamZoneComponent(int name, ComponentContainer* container, const void* params);
  ~RailCamZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone. A camera name that is none, or that neither the level nor a script
  // names, is said once for its archetype (the zone passes it on all the same).
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim*) override {}

  u8 mParams[kParamBytes];
};

class RailCamZoneComponentFactory : public ComponentFactory {
 public:
  RailCamZoneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
