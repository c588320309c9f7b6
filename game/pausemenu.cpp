/*
 * Builds the pause menu on OptionMenu, supplying the entry tables, the pages and the callbacks
 * that tie rows to the game state's options. PauseMenu_Init is handed down to each nested list and
 * looks at the parent's selected entry to install a page or to find the row of the current value.
 * Moving through a value list writes the option at once through PauseMenu_EntryChanged; leaving
 * with accept then commits the options and leaving with back cancels them. The PauseMenu object
 * travels as the lists' user pointer and holds the state pages need between frames, namely the
 * text entry and the armed flag.
 */
#include "game/pausemenu.h"

#include <cmath>
#include <new>

#include "core/input.h"
#include "physics/eventmgr.h"
#include "platform/os/os.h"
#include "render/gltextmgr.h"
#include "save/gameoptions.h"
#include "save/gamestate.h"
#include "ui/textentry.h"

namespace {

constexpr const char* kDefaultName = "Roar";

OptionEntry Open(u32 id, const OptionEntry* table, int count) { return {id, kOptionOpen, table, count, 0.0f, 0.0f}; }
OptionEntry Action(u32 id) { return {id, kOptionAction, nullptr, 0, 0.0f, 0.0f}; }
// A value entry of rows values: row x step, in a range of scale.
OptionEntry Value(u32 id, int rows, float scale, float step) { return {id, kOptionOpen, nullptr, rows, scale, step}; }

// The user pointer must be the PauseMenu given to OptionMenu_New in the constructor; nested lists
// inherit it, so this works at any depth.
PauseMenu* Owner(OptionMenu* menu) { return menu ? static_cast<PauseMenu*>(menu->user) : nullptr; }
u32 Pressed(const OptionMenu* menu) { return menu && menu->input ? menu->input->pressed : 0; }
u32 Held(const OptionMenu* menu) { return menu && menu->input ? menu->input->held : 0; }

// The entry whose nested list (or page) this is: the parent's selected row.
const OptionEntry* Opener(const OptionMenu* menu) { return menu ? OptionMenu_Selected(menu->parent) : nullptr; }

// Turns a stored value into the row that shows it, the reverse of row x step. Rounding matters
// because 0.7 / 0.1 can land just under 7 in floating point, and truncation would then pick row 6.
// The range test comes before the conversion to int, so a huge value gives the last row, and a NaN
// or infinite one gives row 0.
int RowOf(float value, const OptionEntry& e) {
  if (!(e.step > 0.0f) || !std::isfinite(value)) return 0;
  const float row = std::round(value / e.step);
  return row < 0.0f ? 0 : row > (float)(e.count - 1) ? e.count - 1 : (int)row;
}

// ---- Pages ------------------------------------------------------------------------------------

// The profiler page shows nothing here; B leaves it.
int ProfMemUpdate(OptionMenu* menu, float) { return (int)(Pressed(menu) & menu->backMask); }
void ProfMemRender(OptionMenu*) {}

// The script manager's page has nothing to show: it closes at once.
int ScriptMgrUpdate(OptionMenu* menu, float) { return (int)menu->backMask; }

// The event dispatcher's page. A or B held closes it, once both were up since it opened (the A
// that opened it is still down).
int EventMgrUpdate(OptionMenu* menu, float) {
  PauseMenu* pm = Owner(menu);
  const u32 closeMask = menu->acceptMask | menu->backMask;
  // PauseMenu_Init clears the flag at each opening. The test uses held rather than pressed
  // buttons, and the frame that arms the page still returns 0, so closing takes a later frame.
  if (pm && !pm->mPageArmed) {
    if (!(Held(menu) & closeMask)) pm->mPageArmed = true;
    return 0;
  }
  if (!EventMgr::mpMgr) return (int)(Pressed(menu) & closeMask);  // no level: nothing to list
  // Reported as back whichever button was used, so the cancel callback runs.
  return EventMgr::UpdateDebugInfo() ? (int)menu->backMask : 0;
}
void EventMgrRender(OptionMenu*) { EventMgr::RenderDebugInfo(); }

// The name entry: a text entry starting with "Roar", until it is confirmed (or B leaves it
// with the name emptied).
int NameEntryUpdate(OptionMenu* menu, float dt) {
  PauseMenu* pm = Owner(menu);
  if (!pm) return (int)menu->backMask;
  // The entry is made on the page's first update, which does nothing else, so the text entry sees
  // its first input one frame later.
  if (!pm->mpTextEntry) {
    pm->mpTextEntry = new (std::nothrow) TextEntry(kDefaultName, menu->input);
    if (!pm->mpTextEntry) return (int)menu->backMask;
    return 0;
  }
  // B deletes letters; pressed on an empty name, it leaves the page unconfirmed.
  const bool empty = pm->mpTextEntry->macName[0] == '\0';
  // The empty test above is taken before this call because Update may delete the last letter on
  // the same press. With one letter left, the first B empties the name and the page stays; the
  // second B leaves.
  int done = pm->mpTextEntry->Update(dt) ? (int)menu->acceptMask : 0;
  if (!done && empty && (Pressed(menu) & menu->backMask)) done = (int)menu->backMask;
  // Freed on both ways out, so the next opening starts from the default name again. If the menu is
  // destroyed while the page is open, the destructor frees it.
  if (done) {
    delete pm->mpTextEntry;
    pm->mpTextEntry = nullptr;
  }
  return done;
}
void NameEntryRender(OptionMenu* menu) {
  // There is no text entry to draw between the opening of the page and its first update.
  if (PauseMenu* pm = Owner(menu); pm && pm->mpTextEntry) pm->mpTextEntry->Render(320.0f, 264.0f);
}

// The limit must not be negative; the result lies within -limit to +limit.
s32 Clamp(s32 v, s32 limit) { return v < -limit ? -limit : v > limit ? limit : v; }

// The screen adjustment: 8 units per LEFT or RIGHT, 4 per UP or DOWN, within +-80 and +-40.
int ScreenAdjustUpdate(OptionMenu* menu, float) {
  const u32 pressed = Pressed(menu);
  if (GameState::pGS) {
    s32 x = GameState::ScreenAdjustX(), y = GameState::ScreenAdjustY();
    if (pressed & kInputLeft) x -= PauseMenu::kAdjustX;
    if (pressed & kInputRight) x += PauseMenu::kAdjustX;
    if (pressed & kInputUp) y += PauseMenu::kAdjustY;
    if (pressed & kInputDown) y -= PauseMenu::kAdjustY;
    x = Clamp(x, PauseMenu::kAdjustMaxX);
    y = Clamp(y, PauseMenu::kAdjustMaxY);
    // The setter runs only on a change: at x = 80, RIGHT gives 88, which is clamped back to 80 and
    // not stored. A stored value outside the limits is pulled in on the first update, without a
    // press.
    if (x != GameState::ScreenAdjustX() || y != GameState::ScreenAdjustY()) GameState::ScreenAdjustSet(x, y);
  }
  return (int)(pressed & (menu->acceptMask | menu->backMask));
}
void ScreenAdjustRender(OptionMenu*) {
  glTextMgr::print(320.0f, 264.0f, 1, 1, 1, 1, 0, "use \x10\x14\x12\x16 to adjust screen");
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

const OptionEntry PauseMenu_ProfMem_Main[1] = {Action(CrcLower("pausemenu_profmem_back"))};
const OptionEntry PauseMenu_ScriptMgr_Main[1] = {Action(CrcLower("pausemenu_scriptmgr_back"))};
const OptionEntry PauseMenu_EventMgr_Main[1] = {Action(CrcLower("pausemenu_eventmgr_back"))};
// The one-row tables behind these entries are not shown: PauseMenu_Init installs a page for each
// of the three, and a list with a page runs and draws that instead of its rows.
const OptionEntry PauseMenu_Debug_Main[3] = {
    Open(kPauseMenuProfMem, PauseMenu_ProfMem_Main, 1),
    Open(kPauseMenuScriptMgr, PauseMenu_ScriptMgr_Main, 1),
    Open(kPauseMenuEventMgr, PauseMenu_EventMgr_Main, 1),
};
const OptionEntry PauseMenu_Main[2] = {Open(kPauseMenuDebug, PauseMenu_Debug_Main, 3), Action(kPauseMenuContinue)};

// A value entry needs scale / step + 1 rows for its last row to reach the full range: 2.0 / 0.1 +
// 1 = 21 for the aim speed, 5 + 1 = 6 for the language. The last two entries have no rows, so they
// open only because PauseMenu_Init gives them a page; OptionMenu_New would otherwise refuse them.
// Adding a value entry also takes a case in both PauseMenu_Init and PauseMenu_EntryChanged.
const OptionEntry PauseMenu_Settings[kPauseMenuSettingsRows] = {
    Value(kPauseMenuVolumeSfx, 11, 10.0f, 1.0f),
    Value(kPauseMenuVolumeBgm, 11, 10.0f, 1.0f),
    Value(kPauseMenuVolumeVo, 11, 10.0f, 1.0f),
    Value(kPauseMenuAimSpeed, 21, 2.0f, 0.1f),
    Value(kPauseMenuAimAcc, 21, 2.0f, 0.1f),
    Value(kPauseMenuAimDeadZone, 11, 1.0f, 0.1f),
    Value(kPauseMenuYawInverted, 2, 1.0f, 1.0f),
    Value(kPauseMenuPitchInverted, 2, 1.0f, 1.0f),
    Value(kPauseMenuSprayToggle, 2, 1.0f, 1.0f),
    Value(kPauseMenuSubtitles, 2, 1.0f, 1.0f),
    Value(kPauseMenuVibration, 2, 1.0f, 1.0f),
    Value(kPauseMenuLanguage, 6, 5.0f, 1.0f),
    Value(kPauseMenuAudioOutput, 3, 2.0f, 1.0f),
    Value(kPauseMenuControllerLayout, 2, 1.0f, 1.0f),
    Open(kPauseMenuNameEntry, nullptr, 0),
    Open(kPauseMenuScreenAdjust, nullptr, 0),
};

// ---- Callbacks --------------------------------------------------------------------------------

int PauseMenu_Init(OptionMenu* menu, OptionMenu* parent, void* user, OptionPageUpdateFn* update,
                   OptionPageRenderFn* render) {
  (void)user;
  const OptionEntry* e = parent ? OptionMenu_Selected(parent) : nullptr;
  // The top list has no parent and starts on row 0. This return also keeps the constructor's own
  // call from touching the PauseMenu before it is fully built.
  if (!e) return 0;
  switch (e->id) {
    case kPauseMenuProfMem:
      *update = ProfMemUpdate;
      *render = ProfMemRender;
      return 0;
    // No render function is set, so only the prompt is drawn until the next update closes the
    // page.
    case kPauseMenuScriptMgr:
      *update = ScriptMgrUpdate;
      return 0;
    case kPauseMenuEventMgr:
      if (PauseMenu* pm = Owner(menu)) pm->mPageArmed = false;
      *update = EventMgrUpdate;
      *render = EventMgrRender;
      return 0;
    case kPauseMenuNameEntry:
      *update = NameEntryUpdate;
      *render = NameEntryRender;
      return 0;
    case kPauseMenuScreenAdjust:
      *update = ScreenAdjustUpdate;
      *render = ScreenAdjustRender;
      return 0;
    default:
      break;
  }
  // The pages above are installed even without a game state; only the value rows below need one.
  if (!GameState::pGS) return 0;
  switch (e->id) {
    case kPauseMenuVolumeSfx:
      // Volumes are stored as a fraction of the range, so they are scaled first: 0.7 * 10 gives
      // row 7. The aim values further down are stored in the entry's own units and go in directly.
      return RowOf(GameState::VolumeSfx() * e->scale, *e);
    case kPauseMenuVolumeBgm:
      return RowOf(GameState::VolumeBgm() * e->scale, *e);
    case kPauseMenuVolumeVo:
      return RowOf(GameState::VolumeVo() * e->scale, *e);
    case kPauseMenuAimSpeed:
      return RowOf(GameState::AimSpeed(), *e);
    case kPauseMenuAimAcc:
      return RowOf(GameState::AimAcc(), *e);
    case kPauseMenuAimDeadZone:
      return RowOf(GameState::AimDeadZone(), *e);
    case kPauseMenuYawInverted:
      return GameState::isYawInverted() ? 1 : 0;
    case kPauseMenuPitchInverted:
      return GameState::isPitchInverted() ? 1 : 0;
    case kPauseMenuSprayToggle:
      return GameState::isSprayToggle() ? 1 : 0;
    case kPauseMenuSubtitles:
      return GameState::isSubtitlesDisplayed() ? 1 : 0;
    case kPauseMenuVibration:
      return GameState::isVibrationOn() ? 1 : 0;
    case kPauseMenuLanguage:
      // This and the two answers below are returned unchecked; OptionMenu_New clamps them to the
      // list's rows.
      return GameOptions_Language(GameState::pGS->mpWorkingOptions);
    case kPauseMenuAudioOutput:
      return GameState::AudioOutput();
    case kPauseMenuControllerLayout:
      return GameState::ControllerLayout();
    default:
      return 0;
  }
}

void PauseMenu_EntryChanged(OptionMenu* menu, int row) {
  const OptionEntry* e = Opener(menu);
  // A positive scale marks a value list. Without this test, moving through a plain list such as
  // the debug one would go on to the switch, and the volume cases would have no range to divide
  // by.
  if (!e || !(e->scale > 0.0f) || !GameState::pGS) return;
  const float value = (float)row * e->step;
  const s32 on = row != 0;
  switch (e->id) {
    case kPauseMenuVolumeSfx:
      // Undoes the scaling of PauseMenu_Init: row 7 gives 7 * 1 / 10 = 0.7.
      GameState::VolumeSfxSet(value / e->scale);
      break;
    case kPauseMenuVolumeBgm:
      GameState::VolumeBgmSet(value / e->scale);
      break;
    case kPauseMenuVolumeVo:
      GameState::VolumeVoSet(value / e->scale);
      break;
    case kPauseMenuAimSpeed:
      GameState::AimSpeedSet(value);
      break;
    case kPauseMenuAimAcc:
      GameState::AimAccSet(value);
      break;
    case kPauseMenuAimDeadZone:
      GameState::AimDeadZoneSet(value);
      break;
    case kPauseMenuYawInverted:
      GameState::YawInvertedSet(on);
      break;
    case kPauseMenuPitchInverted:
      GameState::PitchInvertedSet(on);
      break;
    case kPauseMenuSprayToggle:
      GameState::SprayToggleSet(on);
      break;
    case kPauseMenuSubtitles:
      GameState::DisplaySubtitlesSet(on);
      break;
    case kPauseMenuVibration:
      GameState::VibrationSet(on, on);
      break;
    case kPauseMenuLanguage:
      GameState::LanguageSet(row);
      break;
    case kPauseMenuAudioOutput:
      GameState::AudioOutputSet(row);
      break;
    case kPauseMenuControllerLayout:
      GameState::ControllerLayoutSet(row);
      break;
    default:
      break;
  }
}

// Also runs when a page ends with accept, so leaving the screen adjustment with A commits the
// options.
void PauseMenu_EntryOk(OptionMenu*) {
  if (GameState::pGS) GameState::CommitOptions();
}

// Runs for each nested list or page left with back, including the debug ones, but not for the top
// list.
void PauseMenu_EntryCancel(OptionMenu*) {
  if (GameState::pGS) GameState::CancelOptions();
}

// ---- The menu ---------------------------------------------------------------------------------

PauseMenu::PauseMenu(Input* input, int mode) : mpInput(input), mMode(mode) {
  // The menu stays null when memory runs out; Update then answers -1 and Render draws nothing.
  mpMenu = OptionMenu_New(nullptr, 2, PauseMenu_Main, PauseMenu_Init, PauseMenu_EntryChanged, PauseMenu_EntryOk,
                          PauseMenu_EntryCancel, this, input);
}

PauseMenu::~PauseMenu() {
  // Frees the open nested lists as well, without calling their callbacks. The text entry belongs
  // to this object, not to its page, so it is deleted separately.
  OptionMenu_Delete(mpMenu);
  delete mpTextEntry;
}

int PauseMenu::Update(float dt) {
  if (!mpMenu) return -1;
  // A dt of zero is replaced by the fixed step, so the selection keeps sliding and the pages keep
  // getting time while the caller's clock stands still. The answer is 0 while open, the id of a
  // chosen action such as continue, or -1 after back on the top list.
  return OptionMenu_Update(mpMenu, dt == 0.0f ? kFixedStep : dt);
}

void PauseMenu::Render() { OptionMenu_Render(mpMenu); }
