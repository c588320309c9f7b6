// The credits, the pause menu and the character viewer in the whole program, headless at 20
// frames a second over the test disc: the main menu's second key rolls the credits world's
// text until it is done and the title comes back; PLUS in the test mission opens the disc's
// pause menu (not the debug one), whose Continue resumes the run and takes its page down; and
// the viewer, chosen in the debug chooser, loads its level, shows the first character and
// answers typed console lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/character.h"
#include "core/dynarray.h"
#include "game/pausemenu.h"
#include "game/scrollcredits.h"
#include "game/unittestchar.h"
#include "platform/pad/padhost.h"
#include "script/nomvexconsole.h"
#include "tests/game/threads/bootfixture.h"

namespace {

using Flow = BootFixture;

constexpr int Secs(float s) { return (int)(s * BootFixture::kFps + 0.5f); }

// A button pressed for one frame, then let go for another.
void Press(BootFixture* f, u32 button) {
  f->Frame(button);
  f->Frame();
}

// The states from the first visit of `from` on.
std::vector<unsigned> From(const std::vector<unsigned>& states, unsigned from) {
  auto it = std::find(states.begin(), states.end(), from);
  return std::vector<unsigned>(it, states.end());
}

TEST_F(Flow, TheMainMenusSecondKeyRollsTheCreditsTextUntilItIsDoneAndTheTitleComesBack) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(BootToTitle()) << Road();
  Press(this, KPAD_BUTTON_PLUS);
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  Press(this, KPAD_BUTTON_MINUS);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kCreditsRunMission; }, Secs(60))) << Road();
  ASSERT_NE(ScrollCredits::mpSC, nullptr);
  EXPECT_NE(ScrollCredits::mpText, nullptr);
  // The record's pace, and the first line on the screen a second later as a header.
  EXPECT_NEAR(ScrollCredits::mpSC->mStepTime, 1.0f / 96.0f, 1e-6f);
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  const ScrollCredits::Line* header = nullptr;
  for (const ScrollCredits::Line& l : ScrollCredits::mpSC->maLines)
    if (std::strcmp(l.text, "Zendrabo") == 0) header = &l;
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->flags, ScrollCredits::kHeader);
  // Done by itself: into the title's end and back to the title world.
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleEndToTitle; }, Secs(30))) << Road();
  const std::vector<unsigned> road = {UTGame::kTitleEndToCredits, UTGame::kTitleLoadTitle, UTGame::kTitleLoadMission,
                                      UTGame::kTitleStartMission, UTGame::kTitlePreRunMission,
                                      UTGame::kCreditsRunMission, UTGame::kTitleEndToTitle};
  EXPECT_EQ(From(mStates, UTGame::kTitleEndToCredits), road) << Road();
  // 15 lines and 28 blank ones, one every 0.2 s.
  EXPECT_GE(FramesIn(UTGame::kCreditsRunMission), Secs(42 * 0.2f));
  EXPECT_LT(FramesIn(UTGame::kCreditsRunMission), Secs(44 * 0.2f));
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, Secs(60))) << Road();
  EXPECT_EQ(ScrollCredits::mpSC, nullptr);
  // The title stays, its menu closed.
  for (int i = 0; i < Secs(2.0f); ++i) Frame();
  EXPECT_EQ(g.mState, (unsigned)UTGame::kTitleRunMission) << Road();
  EXPECT_FALSE(Overlay::IsMainMenu());
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();
}

TEST_F(Flow, PlusInTheTestMissionOpensThePauseMenuWhoseContinueResumesTheRun) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(BootToTitle()) << Road();
  Press(this, KPAD_BUTTON_PLUS);
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  Press(this, KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, Secs(60))) << Road();
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  const auto shown = [] {
    int n = 0;
    const Overlay* o = Overlay::mpOverlay;
    for (int layer = 2; layer <= 4; ++layer)
      for (int i = 0; i < o->manLayerCount[layer]; ++i) n += o->mapLayer[layer][i]->IsVisisble();
    return n;
  };
  ASSERT_NE(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(shown(), 0);
  Press(this, KPAD_BUTTON_PLUS);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kPause && Overlay::IsPauseMenu(); }, Secs(1))) << Road();
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  EXPECT_EQ(g.mState, (unsigned)UTGame::kPause);
  EXPECT_EQ(g.mpPauseMenu, nullptr);  // the debug pause menu stays the debug states'
  // Its page: the backdrop, the panel, the highlight, the header and six items.
  EXPECT_EQ(shown(), 10);
  Press(this, KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, Secs(1))) << Road();
  EXPECT_EQ(shown(), 0);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

TEST_F(Flow, TheChooserStartsTheViewerWhichLoadsItsLevelShowsTheFirstCharacterAndRunsTypedLines) {
  ASSERT_TRUE(RunUntil([&] { return Root() && Root()->running == &gtheUTGame; }, Secs(10)));
  // The game flow ends; the chooser lists the roots sorted, the viewer first.
  Root()->running->Destroy();
  Root()->running = nullptr;
  Root()->state = kGameChooser;
  Frame();
  ASSERT_EQ(UnittestMgr_Entry(0), &gtheUTChar);
  Press(this, KPAD_BUTTON_A);
  ASSERT_EQ(Root()->running, &gtheUTChar);
  UTChar& v = gtheUTChar;
  ASSERT_TRUE(RunUntil([&] { return v.mStep == UTChar::kRunning; }, Secs(30))) << mCapture->Text();
  ASSERT_NE(v.mpChars, nullptr);
  EXPECT_GE(DynArray_NumElements(v.mpChars), 5);
  EXPECT_EQ(v.mCurChar, 0);
  ASSERT_NE(v.mpCharacter, nullptr);
  EXPECT_STRNE(v.CharacterName(), "");
  EXPECT_GT(v.mNumAnims, 0);
  ASSERT_TRUE(RunUntil([&] { return v.mpCharacter->IsLoaded(); }, Secs(5))) << mCapture->Text();
  EXPECT_FALSE(mCapture->Contains("Character creation failed"));

  // The console: shown by the key left of 1, it runs typed lines.
  PadHost_TypeText("`");
  ASSERT_TRUE(RunUntil([] { return NomvexConsole::IsOn(); }, 3));
  EXPECT_TRUE(PadHost_KeyboardTyping());
  mCapture->Clear();
  PadHost_TypeText("bgcolor(255, 0, 0)\nprintbones(\"body\", 0)\n");
  for (int i = 0; i < 100; ++i) Frame(KPAD_BUTTON_A);
  EXPECT_EQ(Sys_Input1->held, 0u);  // the remote stands still while the console shows
  EXPECT_FLOAT_EQ(gClearColor[0], 1.0f);
  EXPECT_FLOAT_EQ(gClearColor[1], 0.0f);
  EXPECT_GE(mCapture->Count("Bone "), 4) << mCapture->Text();
  EXPECT_TRUE(mCapture->Contains("Bone 0 - '"));
  PadHost_TypeText("`");
  EXPECT_TRUE(RunUntil([] { return !NomvexConsole::IsOn(); }, 3));
  EXPECT_FALSE(PadHost_KeyboardTyping());
  gClearColor[0] = gClearColor[1] = gClearColor[2] = 0.5f;
}

}  // namespace
