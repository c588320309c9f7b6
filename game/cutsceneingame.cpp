#include "game/cutsceneingame.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;
