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

void MusicMgr::PlayMusic(unsigned int crc, int loop, float fade) {
  if (!mpMgr) return;
  mpMgr->mMusic = crc;
  mpMgr->mLoop = loop;
  mpMgr->mFade = fade;
}

void MusicMgr::Flush() {
  if (mpMgr) mpMgr->mMusic = 0;
}
