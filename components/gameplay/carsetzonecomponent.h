// Car-set zones ("carsetzone"): a player's person entering one makes the zone's car
// descriptors the vehicle manager's current set and sets how many cars the crowd wants;
// leaving the last one empties the set and the crowd's cars. A zone without a list hands
// an empty set.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

// The vehicle manager's SetCurrentCarData (count ids; an empty array: no current set);
// null while there is no vehicle layer. The vehicle manager sets it.
extern void (*CarSetZoneComponent_pSetCurrentCarData)(int count, int* ids);

class CarSetZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x7473D944;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyCarDescs = 0xE14C8BFD, kAtCarDescs = 0;  // list
  static constexpr u32 kKeyTargetCars = 0x272A0123, kAtTargetCars = 4;  // int

  // params: a block of kParamBytes to copy, or null for zeros.
  CarSetZoneComponent(int name, ComponentContainer* container, const void* params);
  ~CarSetZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone and checks the parameters (CheckParams).
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // The car set: at most this many descriptors are handed over.
  static constexpr int kMaxCars = 64;
  // The crowd keeps at most this many cars; a zone's number is taken into 0 to it.
  static constexpr s32 kMaxTargetCars = 30;
  // The vehicle layer's car descriptors ("car").
  static constexpr int kCarDescType = 0x773DE69D;

  u8 mParams[kParamBytes];

 private:
  void CheckParams();
};

using CarSetZoneComponentFactory = ParamComponentFactory<CarSetZoneComponent>;
