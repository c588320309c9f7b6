// Car stabiliser zones ("carstabilizerzone"): the car a player's person drives inside is
// turned back upright at the zone's pitch and roll speeds; outside, at 0.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class CarStabilizerZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0xCDF25EAC;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyPitchSpeed = 0x5AE497DF, kAtPitchSpeed = 0;  // float
  static constexpr u32 kKeyRollSpeed = 0xCBB3ADB1, kAtRollSpeed = 4;  // float
  static constexpr float kMaxSpeed = 100.0f;

  // params: a block of kParamBytes to copy, or null for zeros.
  CarStabilizerZoneComponent(int name, ComponentContainer* container, const void* params);
  ~CarStabilizerZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone; pitch and roll speeds of 0 to kMaxSpeed are kept, higher ones are
  // kMaxSpeed, lower ones or no number 0, with a line.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using CarStabilizerZoneComponentFactory = ParamComponentFactory<CarStabilizerZoneComponent>;
