#include "game/mission.h"

MissionMgr* MissionMgr::mpMgr = nullptr;

u32 MissionMgr::CurrentMissionId() { return mpMgr ? mpMgr->mCurrentMissionId : kNoMissionId; }

int MissionMgr::IsObjectActive(u32 missionId) { return missionId == 0 || missionId == CurrentMissionId() ? 1 : 0; }

void MissionDesc_Register() {}
