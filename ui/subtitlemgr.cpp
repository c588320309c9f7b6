#include "ui/subtitlemgr.h"

#include <new>

SubtitleMgr* SubtitleMgr::mpMgr = nullptr;

void SubtitleMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) SubtitleMgr;
}

void SubtitleMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void SubtitleMgr::DestroyNomvexClass() {}

void SubtitleMgr::Start(int textId) {
  if (!mpMgr) return;
  mpMgr->mTextId = textId;
  mpMgr->mCurrentLine = 0;
  mpMgr->mLineTimer = 0.0f;
}

void SubtitleMgr::Stop() {
  if (mpMgr) mpMgr->mCurrentLine = -1;
}

void SubtitleMgr::Update(float dt) {
  if (!mpMgr) return;
  ++mpMgr->mnUpdates;
  if (mpMgr->mCurrentLine >= 0) mpMgr->mLineTimer += dt;
}

void SubtitleMgr::Render(int enabled) {
  if (mpMgr && enabled && mpMgr->mCurrentLine >= 0) ++mpMgr->mnRenders;
}
