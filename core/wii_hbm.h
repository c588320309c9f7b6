// The HOME-button menu manager (what the run loop needs of it, so far).
#pragma once
#include "core/types.h"

class HBMmgr {
 public:
  static void Create();
  static void Destroy();
  // The menu is open (the game is frozen behind it).
  static int IsHomeMenuStart();
  // The game flow has finished its start-up; until then the menu is never updated.
  static int IsStartUpReady();
  static void SetHomeMenuEnable(int enable);
  static void SetHomeMenuReady(int ready, u32 iconName);
  // Once a frame once start-up is ready: 1 when the menu closed with the reset choice.
  static int WiiHomeMenuUpdate();
  // Start-up: records the console language and whether the menu shows its messages (the
  // menu's own files are not read yet).
  static void WiiHomeMenuInit(int messages);

  static HBMmgr* mpMgr;

  u8 mMenuOpen = 0;
  u8 mMenuDisabled = 1;
  u8 mStartUpReady = 0;
  u8 mLibCreated = 0;
  u32 mBannerIcon = 0;
  // The choice the menu closed with in this frame (2: reset); the menu library sets it.
  s32 mSelected = 0;
  u8 mLanguage = 0;
  u8 mMessages = 0;
};
