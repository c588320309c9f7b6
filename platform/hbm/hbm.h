// HOME-button menu stand-in: a small menu of our own drawn through GX over whatever the
// caller has put in the frame. A dimmed panel holds three buttons (back to the game,
// reset, system menu) labelled from the message table in the console language with the
// console's built-in font. The D-pad or the pointer chooses, A confirms, HOME or B goes
// back to the game.
//
// Its resource files are text in formats of ours (see hbm.cpp for each). A file that is
// missing or cannot be read gets a console line, and the built-in default takes its
// place, so the menu can always be left. Every call is safe to repeat and does nothing
// before HBMCreate.
#pragma once
#include "core/types.h"
#include "platform/pad/kpad.h"

// What the caller hands to HBMCreate, words in order, then the byte sizes of the text
// files (the menu reads no further than those).
struct HBMDataInfo {
  void* layoutBuf;       // layout archive: the panel and button rectangles and their labels
  void* spkSeBuf;        // speaker sound list
  void* msgBuf;          // message table
  void* configBuf;       // configuration text
  void* mem;             // work buffer (the built-in font is unpacked into it)
  void* soundCallback;   // not used
  s32 backFlag;          // not used
  s32 region;            // console language: the message table's column
  s32 cursor;            // not used
  s32 messageFlag;       // 3: the menu shows its messages
  u32 iconSize;          // the icon texture file's size (kept, not used)
  u32 memSize;           // bytes of the work buffer
  f32 frameDelta;        // not used
  f32 adjustX, adjustY;  // scale of the menu within the screen
  s32 reserved;
  u32 layoutSize, spkSeSize, msgSize, configSize;  // bytes of the text files
  // The text files' names for the menu's console lines (null: not named).
  const char* layoutName;
  const char* spkSeName;
  const char* msgName;
  const char* configName;
};

// Per-channel controller data: the channel's newest status sample first, null while the
// channel's remote is not there.
struct HBMKPadData {
  const KPADStatus* kpad;
  KPADVec2 pos;
  u32 useDevType;
};
struct HBMControllerData {
  HBMKPadData wiiCon[4];
};

// The button choices of HBMGetSelectBtnNum.
enum : s32 {
  HBM_SELECT_NULL = -1,    // nothing chosen yet
  HBM_SELECT_BACK = 0,     // back to the game
  HBM_SELECT_HOMEBTN = 1,  // leave to the system menu
  HBM_SELECT_BTN2 = 2,     // reset
};

// Takes the resources (read in place; they must outlive the menu) and the work buffer.
void HBMCreate(const HBMDataInfo* info);
void HBMDelete();
// Opens the menu afresh: nothing chosen, the first button highlighted.
void HBMInit();
void HBMSetAdjustFlag(int flag);
// One step of the open menu: -1 while it stays open, the choice (0 or more) once closed.
s32 HBMCalc(const HBMControllerData* controllers);
// Draws the panel and its buttons (projection, matrices and blending are set here).
void HBMDraw();
s32 HBMGetSelectBtnNum();
// The menu's own sound: silent until the audio stand-in plays sound lists.
void HBMCreateMemorySound(void* soundArchive, void* buffer, u32 size);
void HBMUpdateSound();
void HBMDeleteSound();

// Host side, for tests: the highlighted button (0 back, 1 reset, 2 system menu), -1 before
// HBMCreate, and the menu's rectangles in the 608 x 456 menu area (origin in its middle,
// y upwards): element 0 the panel, 1 to 3 the buttons in the order above.
s32 HBMHost_Highlighted();
struct HBMRect {
  f32 left, top, right, bottom;
};
HBMRect HBMHost_Rect(int element);
// The label the menu shows for a button (0 to 2), empty before HBMCreate.
const char* HBMHost_Label(int button);
bool HBMHost_SoundActive();
