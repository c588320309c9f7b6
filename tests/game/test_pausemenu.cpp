// The debug option menu and the pause menu: navigation and answers, the pages, the screen
// adjustment, each setting reaching its game-state setter, and the debug pause state acting on
// the menu's answers.
#include <cmath>
#include <functional>
#include <string>

#include "core/input.h"
#include "game/optionmenu.h"
#include "game/pausemenu.h"
#include "render/gltextmgr.h"
#include "resources/db.h"
#include "save/gameoptions.h"
#include "tests/game/gametestutil.h"
#include "ui/textentry.h"

namespace {

class PauseMenuTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    static const char kDescriptors[] = "<descriptors></descriptors>";
    MissionWorld_Create(kDescriptors, (int)sizeof kDescriptors - 1);
    mIn.connected = 1;
  }
  void TearDown() override {
    delete mGame.mpPauseMenu;
    mGame.mpPauseMenu = nullptr;
    MissionWorld_Destroy();
    FlowTest::TearDown();
  }
  // One update with these buttons newly pressed (and held, and so in the repeat word).
  int Press(OptionMenu* menu, u32 buttons, float dt = 0.05f) {
    mIn.pressed = buttons;
    mIn.held = buttons;
    mIn.repeat = buttons;
    const int answer = OptionMenu_Update(menu, dt);
    mIn.pressed = mIn.held = mIn.repeat = 0;
    return answer;
  }
  int Press(PauseMenu& menu, u32 buttons, float dt = 0.05f) {
    mIn.pressed = buttons;
    mIn.held = buttons;
    const int answer = menu.Update(dt);
    mIn.pressed = mIn.held = 0;
    return answer;
  }
  // A top list over the settings, owned by a pause menu.
  OptionMenu* Settings(PauseMenu& owner) {
    return OptionMenu_New(nullptr, kPauseMenuSettingsRows, PauseMenu_Settings, PauseMenu_Init, PauseMenu_EntryChanged,
                          PauseMenu_EntryOk, PauseMenu_EntryCancel, &owner, &mIn);
  }
  // Moves a list's selection to a row with RIGHT.
  void Select(OptionMenu* menu, int row) {
    while (menu->selected != row) Press(menu, kInputRight);
  }
  Input mIn = {};
};

TEST_F(PauseMenuTest, TheTopListAnswersContinueOrClosedAndItsDebugPagesOpenAndClose) {
  PauseMenu menu(&mIn, 0);
  ASSERT_NE(menu.mpMenu, nullptr);
  EXPECT_EQ(menu.mpMenu->count, 2);
  EXPECT_EQ(Press(menu, 0, 0.0f), 0);  // a frame time of 0 runs a fixed step
  EXPECT_NEAR(menu.mpMenu->anim[1], 0.05f + PauseMenu::kFixedStep - 0.05f, 1e-6f);
  // Back on the top list closes it.
  EXPECT_EQ(Press(menu, kInputB), -1);

  PauseMenu menu2(&mIn, 0);
  EXPECT_EQ(Press(menu2, kInputRight), 0);
  EXPECT_EQ(Press(menu2, kInputA), (int)kPauseMenuContinue);
  // LEFT wraps back to the debug list, which A opens.
  EXPECT_EQ(Press(menu2, kInputLeft), 0);
  EXPECT_EQ(Press(menu2, kInputA), 0);
  OptionMenu* debug = menu2.mpMenu->child;
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->count, 3);
  // The profiler page stays until B; the script manager's page closes at once.
  EXPECT_EQ(Press(menu2, kInputA), 0);
  ASSERT_NE(debug->child, nullptr);
  EXPECT_NE(debug->child->pageUpdate, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Press(menu2, 0), 0);
  EXPECT_NE(debug->child, nullptr);
  EXPECT_EQ(Press(menu2, kInputB), 0);
  EXPECT_EQ(debug->child, nullptr);
  Press(menu2, kInputRight);
  EXPECT_EQ(Press(menu2, kInputA), 0);
  EXPECT_NE(debug->child, nullptr);
  EXPECT_EQ(Press(menu2, 0), 0);
  EXPECT_EQ(debug->child, nullptr);
  // The event page without a level: A still held from opening it does not close it; once up,
  // a new A does.
  Press(menu2, kInputRight);
  EXPECT_EQ(Press(menu2, kInputA), 0);
  ASSERT_NE(debug->child, nullptr);
  mIn.held = kInputA;
  EXPECT_EQ(menu2.Update(0.05f), 0);
  EXPECT_NE(debug->child, nullptr);
  mIn.held = 0;
  EXPECT_EQ(menu2.Update(0.05f), 0);
  EXPECT_EQ(Press(menu2, kInputA), 0);
  EXPECT_EQ(debug->child, nullptr);
  // Back twice: the debug list closes, then the top list.
  EXPECT_EQ(Press(menu2, kInputB), 0);
  EXPECT_EQ(menu2.mpMenu->child, nullptr);
  EXPECT_EQ(Press(menu2, kInputB), -1);
}

// The labels of the lists the menu opens come from the test disc's strings in every
// language; without a text for a label, its identifier is shown.
TEST_F(PauseMenuTest, TheListsShowTheirLabelsFromTheDiscsStringsOrTheIdentifier) {
  glTextMgr::Destroy();  // the texts an earlier test left up are not this menu's
  glTextMgr::Create();
  DB_New(nullptr, nullptr);
  // The texts the top list and the debug list show.
  const auto shown = [&](const OptionEntry* table, int rows) {
    std::string texts;
    OptionMenu* menu = OptionMenu_New(nullptr, rows, table, nullptr, nullptr, nullptr, nullptr, nullptr, &mIn);
    OptionMenu_Render(menu);
    OptionMenu_Delete(menu);
    for (int i = 0; i < rows; ++i)
      if (const glTextBase* t = glTextMgr::ActiveItem(i)) texts += std::string(t->mText) + "|";
    glTextMgr::Destroy();
    glTextMgr::Create();
    return texts;
  };
  char hashes[64];
  std::snprintf(hashes, sizeof hashes, "0x%08x|0x%08x|", kPauseMenuDebug, kPauseMenuContinue);
  EXPECT_EQ(shown(PauseMenu_Main, 2), hashes);
  for (const char* language : {"us", "de", "fr", "sp", "it", "du"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(DiscStrings_Load(language));
    for (const OptionEntry& e : PauseMenu_Main) EXPECT_STRNE(DB_GetString(e.id), "") << std::hex << e.id;
    for (const OptionEntry& e : PauseMenu_Debug_Main) EXPECT_STRNE(DB_GetString(e.id), "") << std::hex << e.id;
    if (std::string(language) == "us") {
      EXPECT_EQ(shown(PauseMenu_Main, 2), "Debug|Continue|");
      EXPECT_EQ(shown(PauseMenu_Debug_Main, 3), "Profiler and memory|Script manager|Events|");
    }
  }
  DB_Delete();
  glTextMgr::Destroy();
}

TEST_F(PauseMenuTest, TheScreenAdjustMovesByEightAndFourWithinItsLimitsAndAKeepsWhatBDrops) {
  PauseMenu owner(&mIn, 0);
  OptionMenu* top = Settings(owner);
  ASSERT_NE(top, nullptr);
  GameState::ScreenAdjustSet(0, 0);
  GameState::CommitOptions();
  Select(top, kPauseMenuSettingsRows - 1);
  ASSERT_EQ(OptionMenu_Selected(top)->id, kPauseMenuScreenAdjust);
  EXPECT_EQ(Press(top, kInputA), 0);
  ASSERT_NE(top->child, nullptr);
  const struct {
    u32 button;
    int times;
    s32 x, y;
  } steps[] = {{kInputRight, 1, 8, 0},   {kInputUp, 1, 8, 4},     {kInputRight, 12, 80, 4}, {kInputUp, 12, 80, 40},
               {kInputLeft, 3, 56, 40},  {kInputDown, 25, 56, -40}, {kInputLeft, 30, -80, -40}};
  for (const auto& s : steps) {
    for (int i = 0; i < s.times; ++i) EXPECT_EQ(Press(top, s.button), 0);
    EXPECT_EQ(GameState::ScreenAdjustX(), s.x);
    EXPECT_EQ(GameState::ScreenAdjustY(), s.y);
  }
  // A ends the page and keeps the adjustment.
  EXPECT_EQ(Press(top, kInputA), 0);
  EXPECT_EQ(top->child, nullptr);
  GameState::CancelOptions();
  EXPECT_EQ(GameState::ScreenAdjustX(), -80);
  // B ends it and drops what changed since.
  EXPECT_EQ(Press(top, kInputA), 0);
  Press(top, kInputRight);
  EXPECT_EQ(GameState::ScreenAdjustX(), -72);
  EXPECT_EQ(Press(top, kInputB), 0);
  EXPECT_EQ(top->child, nullptr);
  EXPECT_EQ(GameState::ScreenAdjustX(), -80);
  EXPECT_EQ(GameState::ScreenAdjustY(), -40);

  // The name entry starts with "Roar"; B deletes its letters, and leaves once it is empty.
  Select(top, kPauseMenuSettingsRows - 2);
  EXPECT_EQ(Press(top, kInputA), 0);
  EXPECT_EQ(Press(top, 0), 0);
  ASSERT_NE(owner.mpTextEntry, nullptr);
  EXPECT_STREQ(owner.mpTextEntry->macName, "Roar");
  for (const char* left : {"Roa", "Ro", "R", ""}) {
    EXPECT_EQ(Press(top, kInputB), 0);
    ASSERT_NE(owner.mpTextEntry, nullptr);
    EXPECT_STREQ(owner.mpTextEntry->macName, left);
  }
  EXPECT_EQ(Press(top, kInputB), 0);
  EXPECT_EQ(owner.mpTextEntry, nullptr);
  EXPECT_EQ(top->child, nullptr);
  // Confirming a name ends the page: the confirm glyph is LEFT of the first character.
  EXPECT_EQ(Press(top, kInputA), 0);
  EXPECT_EQ(Press(top, 0), 0);
  ASSERT_NE(owner.mpTextEntry, nullptr);
  EXPECT_EQ(Press(top, kInputUp), 0);
  EXPECT_EQ(Press(top, kInputLeft), 0);
  EXPECT_EQ(Press(top, kInputA), 0);
  EXPECT_EQ(owner.mpTextEntry, nullptr);
  EXPECT_EQ(top->child, nullptr);
  OptionMenu_Delete(top);
}

TEST_F(PauseMenuTest, EachSettingStartsAtItsValueAndReachesItsSetter) {
  const struct {
    u32 id;
    std::function<float()> get;
    bool volume;
  } cases[] = {
      {kPauseMenuVolumeSfx, [] { return GameState::VolumeSfx(); }, true},
      {kPauseMenuVolumeBgm, [] { return GameState::VolumeBgm(); }, true},
      {kPauseMenuVolumeVo, [] { return GameState::VolumeVo(); }, true},
      {kPauseMenuAimSpeed, [] { return GameState::AimSpeed(); }, false},
      {kPauseMenuAimAcc, [] { return GameState::AimAcc(); }, false},
      {kPauseMenuAimDeadZone, [] { return GameState::AimDeadZone(); }, false},
      {kPauseMenuYawInverted, [] { return (float)(GameState::isYawInverted() != 0); }, false},
      {kPauseMenuPitchInverted, [] { return (float)(GameState::isPitchInverted() != 0); }, false},
      {kPauseMenuSprayToggle, [] { return (float)(GameState::isSprayToggle() != 0); }, false},
      {kPauseMenuSubtitles, [] { return (float)(GameState::isSubtitlesDisplayed() != 0); }, false},
      {kPauseMenuVibration, [] { return (float)(GameState::isVibrationOn() != 0); }, false},
      {kPauseMenuLanguage, [] { return (float)GameOptions_Language(GameState::pGS->mpWorkingOptions); }, false},
      {kPauseMenuAudioOutput, [] { return (float)GameState::AudioOutput(); }, false},
      {kPauseMenuControllerLayout, [] { return (float)GameState::ControllerLayout(); }, false},
  };
  PauseMenu owner(&mIn, 0);
  OptionMenu* top = Settings(owner);
  ASSERT_NE(top, nullptr);
  for (int row = 0; row < (int)(sizeof cases / sizeof cases[0]); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(row);
    Select(top, row);
    const OptionEntry& e = PauseMenu_Settings[row];
    ASSERT_EQ(e.id, c.id);
    const float before = c.get();
    EXPECT_EQ(Press(top, kInputA), 0);
    OptionMenu* values = top->child;
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->count, e.count);
    // The list opens on the current value.
    const float shown = (float)values->selected * e.step / (c.volume ? e.scale : 1.0f);
    EXPECT_NEAR(shown, before, e.step / (c.volume ? e.scale : 1.0f) / 2 + 1e-4f);
    // RIGHT writes the next value (round to the first).
    const int next = (values->selected + 1) % e.count;
    EXPECT_EQ(Press(top, kInputRight), 0);
    EXPECT_NEAR(c.get(), (float)next * e.step / (c.volume ? e.scale : 1.0f), 1e-4f);
    // A keeps it and closes the list.
    EXPECT_EQ(Press(top, kInputA), 0);
    EXPECT_EQ(top->child, nullptr);
    GameState::CancelOptions();
    EXPECT_NEAR(c.get(), (float)next * e.step / (c.volume ? e.scale : 1.0f), 1e-4f);
  }
  OptionMenu_Delete(top);
}

TEST_F(PauseMenuTest, TheDebugPauseStateActsOnTheMenusAnswers) {
  const OptionEntry quitTable[1] = {{kPauseMenuQuit, kOptionAction, nullptr, 0, 0.0f, 0.0f}};
  const struct {
    const char* name;
    bool quit;
    u32 buttons[2];
    unsigned next;
  } cases[] = {
      {"continue", false, {kInputRight, kInputA}, UTGame::kRun},
      {"back", false, {kInputB, 0}, UTGame::kRun},
      {"quit", true, {kInputA, 0}, UTGame::kDestroy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mGame.mpActiveController = &mIn;
    mGame.SwitchState(UTGame::kDebugPause, 0);
    mGame.UpdateStateDebugPause(0.05f);
    ASSERT_NE(mGame.mpPauseMenu, nullptr);
    if (c.quit) {
      OptionMenu_Delete(mGame.mpPauseMenu->mpMenu);
      mGame.mpPauseMenu->mpMenu = OptionMenu_New(nullptr, 1, quitTable, nullptr, nullptr, nullptr, nullptr, nullptr, &mIn);
    }
    for (u32 b : c.buttons) {
      if (!b) continue;
      mIn.pressed = mIn.held = b;
      mGame.UpdateStateDebugPause(0.05f);
    }
    mIn.pressed = mIn.held = 0;
    EXPECT_EQ(mGame.mState, c.next);
    EXPECT_EQ(mGame.mpPauseMenu, nullptr);
  }
}

}  // namespace
