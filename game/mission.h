// Missions (so far what the engine and the game flow ask of them): the filter of objects by
// mission, the life of the mission manager with a level's world managers, its frame, the
// next mission of a new game, the checkpoint markers and the registration of the mission
// descriptor types.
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

  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render() {}
  // Starts the current mission.
  static void StartMission();
  // The mission a new game starts with, kept in the game's state until the manager reads it.
  static void NewMissionGameState(u32 missionId);
  // The current checkpoint's start, car and airplane markers and spline (0 for none).
  static void GetMissionCheckpointMarker(u32* marker, u32* carMarker, u32* airplaneMarker, u32* spline);
  // The player descriptor of the current mission (0 without one).
  static u32 CurrentPlayerDesc();

  static MissionMgr* mpMgr;     // null: no mission manager
  static u32 svNewGameMission;  // set by NewMissionGameState

  u32 mCurrentMissionId = kNoMissionId;
  u32 mPlayerDesc = 0;
  u32 mMarker = 0;
  u32 mCarMarker = 0;
  u32 mSpline = 0;
  int mnStarts = 0;
};

// Registers the mission descriptor types (none yet).
void MissionDesc_Register();
