// The debug pause menu of the game flow's debug pause and debug save states: a list over the
// option-menu widget whose pages show the event dispatcher's subscriptions, adjust the screen
// position, try the name entry and change the option settings of the game state.
//
// The top list offers the debug pages and "continue" (0x796CBFE3). The settings and the
// name-entry and screen-adjust pages are handled by the callbacks for the identifiers below;
// they sit in PauseMenu_Settings, which no list of the menu opens.
#pragma once
#include "core/qorncrc32.h"
#include "core/types.h"
#include "game/optionmenu.h"
#include "save/gameoptions.h"

struct Input;
class TextEntry;

// Identifiers of the menu's entries.
constexpr u32 kPauseMenuDebug = 0xADFC7531;
constexpr u32 kPauseMenuContinue = 0x796CBFE3;
constexpr u32 kPauseMenuQuit = 0x7B85EAAB;
constexpr u32 kPauseMenuNewGame = 0xB88D1925;
constexpr u32 kPauseMenuProfMem = 0xB68B8CED;
constexpr u32 kPauseMenuScriptMgr = 0xD4A62ACC;
constexpr u32 kPauseMenuEventMgr = 0x3A163808;
constexpr u32 kPauseMenuNameEntry = 0x189734CF;
constexpr u32 kPauseMenuScreenAdjust = 0x481ACB14;
// The settings (value entries: the value is row x step; volumes are divided by the scale).
constexpr u32 kPauseMenuVolumeSfx = CrcLower("pausemenu_volume_sfx");
constexpr u32 kPauseMenuVolumeBgm = CrcLower("pausemenu_volume_bgm");
constexpr u32 kPauseMenuVolumeVo = CrcLower("pausemenu_volume_vo");
constexpr u32 kPauseMenuAimSpeed = CrcLower("pausemenu_aim_speed");
constexpr u32 kPauseMenuAimAcc = CrcLower("pausemenu_aim_acc");
constexpr u32 kPauseMenuAimDeadZone = CrcLower("pausemenu_aim_deadzone");
constexpr u32 kPauseMenuYawInverted = CrcLower("pausemenu_yaw_inverted");
constexpr u32 kPauseMenuPitchInverted = CrcLower("pausemenu_pitch_inverted");
constexpr u32 kPauseMenuSprayToggle = CrcLower("pausemenu_spray_toggle");
constexpr u32 kPauseMenuSubtitles = CrcLower("pausemenu_subtitles");
constexpr u32 kPauseMenuVibration = CrcLower("pausemenu_vibration");
constexpr u32 kPauseMenuLanguage = CrcLower("pausemenu_language");
constexpr u32 kPauseMenuAudioOutput = CrcLower("pausemenu_audio_output");
constexpr u32 kPauseMenuControllerLayout = CrcLower("pausemenu_controller_layout");

extern const OptionEntry PauseMenu_Main[2];
extern const OptionEntry PauseMenu_Debug_Main[3];
extern const OptionEntry PauseMenu_ProfMem_Main[1];
extern const OptionEntry PauseMenu_ScriptMgr_Main[1];
extern const OptionEntry PauseMenu_EventMgr_Main[1];
constexpr int kPauseMenuSettingsRows = 16;
extern const OptionEntry PauseMenu_Settings[kPauseMenuSettingsRows];

class PauseMenu {
 public:
  static constexpr float kFixedStep = 1.0f / 60.0f;  // stands in for a frame time of 0
  static constexpr s32 kAdjustX = 8, kAdjustY = 4;
  static constexpr s32 kAdjustMaxX = kGameOptionsScreenAdjustMaxX, kAdjustMaxY = kGameOptionsScreenAdjustMaxY;

  // mode 0: the debug pause, 1: the debug save.
  PauseMenu(Input* input, int mode);
  ~PauseMenu();
  PauseMenu(const PauseMenu&) = delete;
  PauseMenu& operator=(const PauseMenu&) = delete;
  // 0 while the menu is open, the identifier of the entry chosen, or -1 when it was closed
  // (also when it could not be made).
  int Update(float dt);
  // Draws the menu (screen space).
  void Render();

  Input* mpInput;
  int mMode;
  OptionMenu* mpMenu = nullptr;
  TextEntry* mpTextEntry = nullptr;  // the name-entry page's field while it shows
  bool mPageArmed = false;           // the event page has seen A and B up since it opened
};

// The menu's callbacks (user: the PauseMenu).
int PauseMenu_Init(OptionMenu* menu, OptionMenu* parent, void* user, OptionPageUpdateFn* update,
                   OptionPageRenderFn* render);
void PauseMenu_EntryChanged(OptionMenu* menu, int row);
void PauseMenu_EntryOk(OptionMenu* menu);
void PauseMenu_EntryCancel(OptionMenu* menu);
