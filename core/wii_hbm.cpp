// Placeholder of the HOME-button menu manager: the flags the run loop reads, and the
// reset choice handed back once.
#include "core/wii_hbm.h"

#include "platform/sc/sc.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

void HBMmgr::Create() {
  if (!mpMgr) mpMgr = new HBMmgr;
}

void HBMmgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->mMenuOpen : 0; }
int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->mStartUpReady : 0; }

void HBMmgr::SetHomeMenuEnable(int enable) {
  if (mpMgr) mpMgr->mMenuDisabled = !enable;
}

void HBMmgr::SetHomeMenuReady(int ready, u32 iconName) {
  if (!mpMgr) return;
  mpMgr->mStartUpReady = (u8)ready;
  mpMgr->mBannerIcon = iconName;
}

int HBMmgr::WiiHomeMenuUpdate() {
  if (!mpMgr) return 0;
  const s32 selected = mpMgr->mSelected;
  mpMgr->mSelected = 0;
  return selected == 2 ? 1 : 0;
}

void HBMmgr::WiiHomeMenuInit(int messages) {
  if (!mpMgr) return;
  mpMgr->mLanguage = SCGetLanguage();
  mpMgr->mMessages = messages ? 1 : 0;
}
