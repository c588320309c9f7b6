#include "game/mission.h"

#include <new>

MissionMgr* MissionMgr::mpMgr = nullptr;
u32 MissionMgr::svNewGameMission = 0;

u32 MissionMgr::CurrentMissionId() { return mpMgr ? mpMgr->mCurrentMissionId : kNoMissionId; }

int MissionMgr::IsObjectActive(u32 missionId) { return missionId == 0 || missionId == CurrentMissionId() ? 1 : 0; }

void MissionMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) MissionMgr;
}

void MissionMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void MissionMgr::Update(float) {}

void MissionMgr::StartMission() {
  if (mpMgr) ++mpMgr->mnStarts;
}

void MissionMgr::NewMissionGameState(u32 missionId) { svNewGameMission = missionId; }

void MissionMgr::GetMissionCheckpointMarker(u32* marker, u32* carMarker, u32* airplaneMarker, u32* spline) {
  *marker = mpMgr ? mpMgr->mMarker : 0;
  *carMarker = mpMgr ? mpMgr->mCarMarker : 0;
  *airplaneMarker = 0;
  *spline = mpMgr ? mpMgr->mSpline : 0;
}

u32 MissionMgr::CurrentPlayerDesc() { return mpMgr ? mpMgr->mPlayerDesc : 0; }

void MissionDesc_Register() {}
