// Wind zones ("windzone"): every person inside records the zone (the one of the smallest
// priority value), and forgets it on leaving the last wind zone. The zone blows along
// its object's forward axis; its two values are kept for whoever reads the wind.
//
// Main thread only.
#pragma once
#include "components/gameplay/zonecomponent.h"

class WindZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x027AEE6A;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyValueA = 0x97688328, kAtValueA = 0;
  static constexpr u32 kKeyValueB = 0x0383CDDA, kAtValueB = 4;

  WindZoneComponent(int name, ComponentContainer* container, const void* params);
  ~WindZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override { ZonePropertiesComponent::Init(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // The object's forward axis (the world matrix's third row), normalised.
  void GetDirection(V_t* out) const;
  float GetValueA() const;
  float GetValueB() const;

  u8 mParams[kParamBytes];
};

class WindZoneComponentFactory : public ComponentFactory {
 public:
  WindZoneComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
