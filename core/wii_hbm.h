// The HOME-button menu manager: loads the menu's resources for the console language
// through the file data base, opens the menu on a HOME press (the game frozen, silenced
// and unrumbled behind it), draws it over a still copy of the last game frame, closes it
// and hands a reset choice to the run loop. While the game flow has the menu disabled, a
// HOME press instead fades the overlay's "menu unavailable" icon in and out.
#pragma once
#include "core/types.h"
#include "platform/hbm/hbm.h"

struct Database;

class HBMmgr {
 public:
  static constexpr int kFileGroup = 10000;
  static constexpr int kFiles = 6;
  static constexpr u32 kWorkSize = 524288;
  static constexpr u32 kSoundWorkSize = 102400;
  // Banner times in milliseconds: fade in, hold, fade out.
  static constexpr s64 kBannerFadeMs = 250;
  static constexpr s64 kBannerHoldMs = 1000;
  // An icon that has not loaded by then is given up.
  static constexpr s64 kBannerLoadLimitMs = 1500;

  // Makes the instance once.
  static void Create();
  static void Destroy();
  // Records the console language and the message flag and queues the six resource files.
  static void WiiHomeMenuInit(int messages);
  // Keeps one resource file (user: its id, 1 to 6); the sixth creates the menu library.
  static void HBMLoadFileCB(Database* db, void* data, unsigned int size, void* fileId);
  // The menu is open (the game is frozen behind it).
  static int IsHomeMenuStart();
  // The game flow has finished its start-up; until then the menu is never updated.
  static int IsStartUpReady();
  static void SetHomeMenuEnable(int enable);
  static void SetHomeMenuReady(int ready, u32 iconName);
  // Once a frame once start-up is ready: 1 when the menu closed with the reset choice.
  static int WiiHomeMenuUpdate();

  static HBMmgr* mpMgr;

  u8 mMenuOpen = 0;
  u8 mMenuDisabled = 1;
  u8 mStartUpReady = 0;
  u8 mLibCreated = 0;
  u32 mBannerIcon = 0;
  u32 mFilesLoaded = 0;
  u32 mBannerActive = 0;
  u8 mBannerPhase = 0;
  u32 mBannerStart = 0;  // tick of the phase's start
  HBMDataInfo mData = {};
  HBMControllerData mControllers = {};
  void* mIconData = nullptr;
  void* mSoundWork = nullptr;
  void* mSoundArchive = nullptr;

  // Which files have arrived (bit id - 1), which missing ones were named on the console,
  // and the layout archive's name for the language.
  u32 mFilesHeld = 0;
  u32 mFilesReported = 0;
  const char* mLayoutName = nullptr;
  // The still was copied this frame, from the frame buffer as it stands.
  u8 mStillInFrame = 0;

 private:
  void Open();
  void DrawFrozenFrame();
  int Close();
  void UpdateBanner();
  void ReportMissingFiles();
};
