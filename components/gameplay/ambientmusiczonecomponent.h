// Ambient music zones ("ambientmusiczone"): a player's person entering one gets the zone's
// music play list (at most its first 8 tracks) with its shortest and longest pause between
// tracks; the music that is playing goes on when it is in the new list. Leaving the last
// one stops the music. A zone without a list changes nothing.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "components/gameplay/zonecomponent.h"

class AmbientMusicZoneComponent : public ZonePropertiesComponent {
 public:
  static constexpr int kType = (int)0x885C07FF;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kKeyMinTime = 0xF68F125C, kAtMinTime = 0;  // float
  static constexpr u32 kKeyMaxTime = 0x10EFBDBD, kAtMaxTime = 4;  // float
  static constexpr u32 kKeyMusicList = 0x10F9FC83, kAtMusicList = 8;  // list

  // params: a block of kParamBytes to copy, or null for zeros.
  AmbientMusicZoneComponent(int name, ComponentContainer* container, const void* params);
  ~AmbientMusicZoneComponent() override { LeaveZone(); }
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  u8 mParams[kParamBytes];
};

using AmbientMusicZoneComponentFactory = ParamComponentFactory<AmbientMusicZoneComponent>;
