// Pedestrian-set zones ("pedestriansetzone"): a player's person entering one hands the
// zone's set of up to 4 kinds of person to the person manager (person and character
// descriptors, animation tables, voice flags and whether the kind may be chosen for a
// vehicle or for the manager's group requests) and tells the crowd how many pedestrians
// and fares it wants and at what rate fares appear. The set's entries are those before the
// first entry without a person descriptor. Leaving the last one empties the set and the
// crowd's pedestrians and fares; the fare rate stays.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class PedestrianSetZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x038CEAF7;
  static constexpr u32 kParamBytes = 108;
  static constexpr int kNumParams = 27;
  static constexpr int kMaxEntries = 4;
  // The six columns of 4 words each, then the crowd's numbers.
  static constexpr u32 kAtPersonDesc = 0, kAtCharDesc = 16, kAtAnimTable = 32, kAtVehicleFlag = 48,
                       kAtGroupFlag = 64, kAtVoiceFlags = 80;
  static constexpr u32 kAtTargetPeds = 96, kAtTargetFares = 100, kAtFareRatio = 104;
  static constexpr u32 kKeyTargetPeds = 0x7E17E459, kKeyTargetFares = 0x6D36AEDF, kKeyFareRatio = 0xCCBD5C2C;

  // params: a block of kParamBytes to copy, or null for zeros.
  PedestrianSetZoneComponent(int name, ComponentContainer* container, const void* params);
  ~PedestrianSetZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone, then counts the set's entries.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // Word i (0 to 3) of the column at `at`.
  int Entry(u32 at, int i) const;

  u8 mParams[kParamBytes];
  int mnEntries = 0;  // from Init
};

using PedestrianSetZoneComponentFactory = ParamComponentFactory<PedestrianSetZoneComponent>;
