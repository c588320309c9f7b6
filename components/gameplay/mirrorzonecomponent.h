// Mirror zones ("mirrorzone"): every person inside a switched-on mirror zone is drawn a
// second time, mirrored in the zone's plane; leaving the last one (or a switched-off zone)
// ends it. The plane is the zone's "plane" pose: Init moves its position by the object's
// local matrix (the mirror point, kept in the block over the pose's position) and takes
// its normal from the pose's rotation alone (its z axis). The start and stop messages are
// kept with the zone and read by nothing.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"
#include "core/qornmath.h"

class MirrorZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x59CE969D;
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;                  // int
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;      // int
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;        // int
  static constexpr u32 kKeyPlane = 0xD190728C, kAtPlane = 12;           // pose: position, quaternion
  static constexpr u32 kAtPlaneRotation = kAtPlane + 12;

  // params: a block of kParamBytes to copy, or null for zeros.
  MirrorZoneComponent(int name, ComponentContainer* container, const void* params);
  ~MirrorZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Joins the zone, then works out the mirror point and normal.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // The mirror point (after Init: the plane's position moved by the object's matrix).
  V_t GetPoint() const;
  void SetPoint(const V_t& point);

  u8 mParams[kParamBytes];
  V_t mNormal = {0, 0, 1};  // the mirror normal, from Init
};

using MirrorZoneComponentFactory = ParamComponentFactory<MirrorZoneComponent>;
