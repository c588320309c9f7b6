#include "sound/musicmgr.h"

MusicMgr* MusicMgr::mpMgr = nullptr;

void MusicMgr::Create() {
  if (!mpMgr) mpMgr = new MusicMgr;
}

void MusicMgr::Update(float dt) {
  if (mpMgr) mpMgr->mTime += dt;
}

void MusicMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}
