// Missions (so far what the engine asks of them): the filter of objects by mission and
// the registration of the mission descriptor types.
#pragma once
#include "core/types.h"

class MissionMgr {
 public:
  // The id the filter compares with while no mission is current.
  static constexpr u32 kNoMissionId = 0x56D2ACC0;

  // The object filter of level data: 1 when the id is 0 or the current mission's id.
  static int IsObjectActive(u32 missionId);
  // The current mission's id (kNoMissionId while there is none).
  static u32 CurrentMissionId();

  static MissionMgr* mpMgr;  // null: no mission manager

  u32 mCurrentMissionId = kNoMissionId;
};

// Registers the mission descriptor types (none yet).
void MissionDesc_Register();
