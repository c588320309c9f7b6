#include "game/cutsceneingame.h"

#include <new>

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

void CutSceneInGameMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) CutSceneInGameMgr;
}

void CutSceneInGameMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void CutSceneInGameMgr::Update(Input*, Input*, float) {}

void CutSceneInGameMgr::Render() {}

void CutSceneInGameMgr::Stop(int, void*) {}

int CutSceneInGameMgr::IsPlaying() { return 0; }

Cam* CutSceneInGameMgr::GetCamera() { return mpMgr ? mpMgr->mpCamera : nullptr; }
