// What a new player meets in the first minutes, the whole program headless at 20 frames a
// second with the pictures drawn where they are looked at: the first boot's save question
// (no save files on the flash yet) drawn over the black boot and answered with A, the legal
// pages inside the picture, the Nunchuk pulled out in the test mission, whose screen shows
// until it is back and A is pressed, and the view as the player first pulls the stick back
// (at 60 frames a second, as in a window).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/cutsceneingame.h"
#include "platform/vi/vihost.h"
#include "render/varnis.h"
#include "tests/game/threads/bootfixture.h"
#include "ui/textelement.h"

namespace {

constexpr int Secs(float s) { return (int)(s * BootFixture::kFps + 0.5f); }

// The texts of the shown overlay elements of the layers, joined by "|".
std::string ShownTexts(int firstLayer, int lastLayer) {
  std::string texts;
  const Overlay* o = Overlay::mpOverlay;
  if (!o) return texts;
  for (int layer = firstLayer; layer <= lastLayer; ++layer)
    for (int i = 0; i < o->manLayerCount[layer]; ++i)
      if (OverlayElement* e = o->mapLayer[layer][i]; e && e->IsVisisble() && e->IsNomvexType(TextElement::kTypeCrc))
        texts += std::string(static_cast<TextElement*>(e)->mText) + "|";
  return texts;
}

// Runs one frame with the pictures drawn (and the one before it, so the shown picture is
// this frame's).
void DrawnFrame(BootFixture* f, u32 buttons = 0) {
  GXStandIn_SetRasterEnabled(true);
  f->Frame(buttons);
  GXStandIn_SetRasterEnabled(false);
}

using Boot = BootFixture;

class FirstBoot : public BootFixture {
 protected:
  bool SavedBefore() const override { return false; }
};

TEST_F(FirstBoot, TheSaveQuestionIsDrawnAndAnsweringItGoesOnToTheTitle) {
  const UTGame& g = gtheUTGame;
  for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
    ASSERT_TRUE(RunUntil([&] { return g.mState == warning; }, Secs(20))) << Road();
    for (int i = 0; i < Secs(2.0f); ++i) Frame();
    Frame(KPAD_BUTTON_A);
    Frame();
  }
  // Two seconds after the Nunchuk page: the question, over the black boot.
  for (int i = 0; i < Secs(2.0f) - 2; ++i) Frame();
  DrawnFrame(this);
  ASSERT_EQ(GameState::pGS->mpSaveGame->mMenuShown, kSaveMenuBootNoData) << Road();
  EXPECT_GT(NonBlack(), 0.1) << Road() << ScriptNumber("opens") << " " << ScriptNumber("savemenu_count");
  const std::string texts = ShownTexts(0, Overlay::kNumLayers - 1);
  EXPECT_NE(texts.find("There is no save data for this game"), std::string::npos) << texts;
  EXPECT_NE(texts.find("A: confirm"), std::string::npos) << texts;
  // A makes the save files; the boot goes on to the title, the page gone.
  Frame(KPAD_BUTTON_A);
  Frame();
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, Secs(60))) << Road();
  EXPECT_FALSE(mFlash->Names("home").empty());  // the save files made
  EXPECT_EQ(GameState::pGS->mpSaveGame->mMenuShown, 0u);
  EXPECT_EQ(ShownTexts(0, Overlay::kNumLayers - 1), "");
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

// Every page the save flow can ask for, over the title: its own text, and for a question the
// answers (in the order the flow reads them) and the line saying which buttons answer; a
// notice shows its line alone. Closing the page takes it down.
TEST_F(Boot, EveryMenuOfTheSaveFlowShowsItsTextAndAnswers) {
  ASSERT_TRUE(BootToTitle()) << Road();
  SaveGame* flow = GameState::pGS->mpSaveGame;
  const struct {
    u32 menu, type;
    const char* text;     // the start of the menu's text
    const char* answers;  // "" for a notice
  } cases[] = {
      {kSaveMenuBootChecking, 8, "Checking the save data", ""},
      {kSaveMenuBootNoData, 9, "There is no save data for this game. It needs %d free blocks", "OK"},
      {kSaveMenuCreating, 8, "Creating the save data.", ""},
      {kSaveMenuProgress, 8, "Creating the save data.", ""},
      {kSaveMenuDone, 8, "Done.", ""},
      {kSaveMenuConfirmLoad, 0, "Load the saved game?", "No|Yes"},
      {kSaveMenuLoading, 8, "Loading...", ""},
      {kSaveMenuLoaded, 8, "The game has been loaded.", ""},
      {kSaveMenuConfirmOverwrite, 0, "Save over the saved game?", "No|Yes"},
      {kSaveMenuSavingOver, 8, "Saving...", ""},
      {kSaveMenuAutoSaving, 8, "Saving...", ""},
      {kSaveMenuSaving, 8, "Saving...", ""},
      {kSaveMenuConfirmDelete, 0, "Delete this saved game?", "No|Yes"},
      {kSaveMenuDeleting, 8, "Deleting...", ""},
      {kSaveMenuDeleted, 8, "The file has been deleted.", ""},
      {kSaveMenuDeletingAll, 8, "Deleting all save data", ""},
      {kSaveMenuRecreated, 8, "New save data has been created.", ""},
      {kSaveMenuDamaged, 4, "The save data is damaged or missing", "Keep the file|Delete the file"},
      {kSaveMenuDamaged, 5, "The save data is damaged or missing", "Continue without saving|Back to the Wii Menu"},
      {kSaveMenuDamaged, 6, "The save data is damaged or missing", "Continue without saving|Delete the file"},
      {kSaveMenuDamaged, 10, "The save data is damaged or missing", "Continue without saving|Create save data"},
      {kSaveMenuDamaged, 11, "The save data is damaged or missing", "Continue without saving|Create save data"},
      {kSaveMenuCorrupt, 7, "The Wii System Memory cannot be read.", "Continue|Back to the Wii Menu"},
      {kSaveMenuBusy, 9, "The Wii System Memory is busy.", "OK"},
      {kSaveMenuBusy, 12, "The Wii System Memory is busy.", "Try again|Continue without saving"},
      {kSaveMenuBusy, 13, "The Wii System Memory is busy.", "Cancel|Try again"},
      {kSaveMenuNoBlocks, 5, "There is not enough room in the Wii System Memory: the save data needs %d",
       "Continue without saving|Back to the Wii Menu"},
      {kSaveMenuNoFiles, 5, "There are too many files", "Continue without saving|Back to the Wii Menu"},
      {kSaveMenuNoSaveData, 14, "No save data was found.", "Create save data|Do not create"},
      {kSaveMenuNotSaved, 5, "The game could not be saved. The saved game is as it was.",
       "Continue without saving|Back to the Wii Menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.type);
    flow->ChangeMenuNow(c.menu, c.type, -1, 0);
    const std::string shown = ShownTexts(4, 4);
    std::string want = c.answers[0] ? "SAVE DATA|" + std::string(c.text) : std::string(c.text);
    EXPECT_EQ(shown.substr(0, want.size()), want) << shown;
    if (c.answers[0]) {
      const std::string tail =
          "|" + std::string(c.answers) + "|" +
          (std::string(c.answers).find('|') != std::string::npos ? "UP DOWN: choose   A: confirm" : "A: confirm") + "|";
      EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), tail.size())), tail) << shown;
    } else {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), '|'), 1) << shown;
    }
    flow->ChangeMenuNow(0, 8, -1, 0);
    EXPECT_EQ(ShownTexts(0, Overlay::kNumLayers - 1), "");
  }
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
  // Every language's strings have the save pages' and the status screens' texts.
  const auto keys = [](const char* language) {
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/wiistr" + language + ".txt");
    std::string found;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SG_", 0) == 0 || line.rfind("ST_", 0) == 0) found += line + " ";
    return found;
  };
  EXPECT_GT(keys("us").size(), 40 * 6u);
  for (const char* language : {"de", "fr", "sp", "it", "du"}) EXPECT_EQ(keys(language), keys("us")) << language;
}

// The bands of a page's texture source (sources/boot/<name>.txt): the runs of its rows that
// hold something but the background (the most common key).
int SourceBands(const std::string& name) {
  std::ifstream in(std::string(Z_DISC_SOURCES) + "/boot/" + name + ".txt");
  std::vector<std::string> rows;
  std::map<char, int> keys;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("row ", 0) == 0) {
      rows.push_back(line.substr(4));
      for (char c : rows.back()) ++keys[c];
    }
  char background = 0;
  for (const auto& [key, count] : keys)
    if (!background || count > keys[background]) background = key;
  int bands = 0;
  bool inBand = false;
  for (const std::string& row : rows) {
    const bool lit = row.find_first_not_of(background) != std::string::npos;
    bands += lit && !inBand;
    inBand = lit;
  }
  return bands;
}

// The bands of picture rows [from, to) that hold something but the background (the most
// common colour there, a channel 40 apart); `edge`: a row whose pixels must all be background.
int PictureBands(const std::vector<u8>& rgb, int width, int from, int to, int edge, bool* edgeClear) {
  std::map<std::array<u8, 3>, int> colours;
  const auto at = [&](int x, int y) {
    const u8* p = &rgb[3 * ((size_t)y * width + x)];
    return std::array<u8, 3>{p[0], p[1], p[2]};
  };
  for (int y = from; y < to; ++y)
    for (int x = 0; x < width; ++x) ++colours[at(x, y)];
  std::array<u8, 3> background = colours.begin()->first;
  for (const auto& [colour, count] : colours)
    if (count > colours[background]) background = colour;
  const auto lit = [&](int y) {
    for (int x = 0; x < width; ++x) {
      const std::array<u8, 3> c = at(x, y);
      for (int k = 0; k < 3; ++k)
        if (std::abs(c[k] - background[k]) > 40) return true;
    }
    return false;
  };
  int bands = 0;
  bool inBand = false;
  for (int y = from; y < to; ++y) {
    bands += lit(y) && !inBand;
    inBand = lit(y);
  }
  *edgeClear = !lit(edge);
  return bands;
}

TEST_F(Boot, EveryBandOfTheLegalPagesFallsInsideThePicture) {
  const UTGame& g = gtheUTGame;
  for (unsigned warning : {UTGame::kStrapWarning, UTGame::kNunchukWarning}) {
    ASSERT_TRUE(RunUntil([&] { return g.mState == warning; }, Secs(20))) << Road();
    Frame();
    for (int i = 0; i < Secs(1.5f); ++i) Frame();
    Frame(KPAD_BUTTON_A);
  }
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kBootLogos && g.mStep == 4; }, Secs(40))) << Road();
  Frame();
  DrawnFrame(this);
  std::vector<u8> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(VIHost_GetShownFrame(&rgb, &w, &h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // The upper page fills the picture's upper half, the lower page its lower half: each shows
  // every band its texture has, and none runs off the picture's top or bottom row.
  bool topClear = false, bottomClear = false;
  EXPECT_EQ(PictureBands(rgb, w, 0, 240, 0, &topClear), SourceBands("legal_1"));
  EXPECT_EQ(PictureBands(rgb, w, 240, 480, 479, &bottomClear), SourceBands("legal_2"));
  EXPECT_TRUE(topClear);
  EXPECT_TRUE(bottomClear);
}

// Every status screen, raised over the title as the flow switches to its state: on the
// overlay's system layers its header and what to do (the disc's by the drive's status);
// streaming that cannot keep up only says it is loading. Leaving the state takes it down.
TEST_F(Boot, EveryStatusScreenShowsItsText) {
  ASSERT_TRUE(BootToTitle()) << Road();
  UTGame& g = gtheUTGame;
  const struct {
    unsigned state;
    s32 disc;
    const char* shown;
  } cases[] = {
      {UTGame::kControllerLost, 0, "PAUSED|The Wii Remote is not connected. Connect it, then press A.|"},
      {UTGame::kController2Lost, 0, "PAUSED|Player 2's Wii Remote is not connected."},
      {UTGame::kNunchukLost, 0, "PAUSED|The Nunchuk is not connected. Connect it to the Wii Remote, then press A.|"},
      {UTGame::kNunchuk2Lost, 0, "PAUSED|Player 2's Nunchuk is not connected."},
      {UTGame::kControllerUnsupported, 0, "PAUSED|An accessory this game does not use is connected to the Wii Remote."},
      {UTGame::kController2Unsupported, 0, "PAUSED|An accessory this game does not use is connected to player 2's"},
      {UTGame::kDVDError, 4, "PAUSED|Please insert the game disc.|"},
      {UTGame::kDVDError, 5, "PAUSED|Please insert the game disc.|"},
      {UTGame::kDVDError, 6, "PAUSED|This is not the game disc."},
      {UTGame::kDVDError, 11, "PAUSED|The disc could not be read."},
      {UTGame::kDVDError, -1, "PAUSED|The disc could not be read."},
      {UTGame::kBadStreaming, 0, "Loading...|"},
  };
  const unsigned state = g.mState, step = g.mStep;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    g.mDiscError = c.disc;
    g.SwitchState(c.state, 0);
    const std::string shown = ShownTexts(5, Overlay::kNumLayers - 1);
    EXPECT_EQ(shown.substr(0, std::strlen(c.shown)), c.shown) << shown;
    g.SwitchState(state, step);
    EXPECT_EQ(ShownTexts(0, Overlay::kNumLayers - 1), "");
  }
  g.mDiscError = 0;
  Frame();
  EXPECT_EQ(g.mState, state);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

TEST_F(Boot, TheNunchukOutInTheMissionShowsItsScreenUntilItIsBackAndAIsPressed) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(BootToTitle()) << Road();
  Frame(KPAD_BUTTON_PLUS);
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  Frame(KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, Secs(60))) << Road();
  for (int i = 0; i < Secs(1.0f); ++i) Frame();
  const unsigned step = g.mStep;
  PadHostState pad = PadHost_GetState(0);
  pad.nunchuk = false;
  PadHost_SetState(0, pad);
  // A second without it: from the frame the game sees it gone, the screen.
  int screens = 0;
  double darkest = 1.0;
  std::string texts;
  for (int i = 0; i < Secs(1.0f); ++i) {
    DrawnFrame(this);
    if (g.mState != UTGame::kNunchukLost) continue;
    ++screens;
    darkest = std::min(darkest, NonBlack());
    texts = ShownTexts(5, Overlay::kNumLayers - 1);
  }
  EXPECT_GE(screens, Secs(1.0f) - 2) << Road();
  EXPECT_GT(darkest, 0.1);
  EXPECT_NE(texts.find("The Nunchuk is not connected"), std::string::npos) << texts;
  // Back in, the screen stays until A; then the mission goes on where it was.
  pad.nunchuk = true;
  PadHost_SetState(0, pad);
  for (int i = 0; i < Secs(0.5f); ++i) Frame();
  EXPECT_EQ(g.mState, (unsigned)UTGame::kNunchukLost);
  Frame(KPAD_BUTTON_A);
  Frame();
  EXPECT_EQ(g.mState, (unsigned)UTGame::kRun) << Road();
  EXPECT_EQ(g.mStep, step);
  EXPECT_EQ(ShownTexts(5, Overlay::kNumLayers - 1), "");
  DrawnFrame(this);
  EXPECT_GT(NonBlack(), 0.4);  // the level again
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
}

// A boot at 60 frames a second, as the game runs in a window.
class BootAt60 : public BootFixture {
 protected:
  BootAt60() { mFps = 60.0f; }
  int Secs60(float s) const { return (int)(s * mFps + 0.5f); }
};

// Where the picture was drawn from.
V_t DrawnEye() { return Varnis_CamEye; }

// At the mission's start the player holds the stick back, towards the camera, for 2 s: the
// hero crouches and turns round to face it, once, and the camera behind the hero comes round
// after it. Then the hero walks on a little and the stick is held back again. The view
// follows without its eye jumping (at most 3 between two frames).
TEST_F(BootAt60, HoldingTheStickBackTurnsTheHeroRoundOnceAndTheViewWithoutAJump) {
  const UTGame& g = gtheUTGame;
  ASSERT_TRUE(BootToTitle()) << Road();
  for (int i = 0; i < Secs60(1.0f); ++i) Frame();
  Frame(KPAD_BUTTON_PLUS);
  for (int i = 0; i < Secs60(1.0f); ++i) Frame();
  Frame(KPAD_BUTTON_A);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kRun; }, Secs60(60))) << Road();
  // The intro has run (its cut-scene and rail camera) and the fixed camera follows the hero.
  ASSERT_TRUE(RunUntil(
      [&] {
        return PlayerMgr::GetBaseCamera() && PlayerMgr::GetBaseCamera() == PlayerMgr::GetFixedCamera() &&
               !CutSceneInGameMgr::IsPlaying();
      },
      Secs60(30)))
      << Road();
  for (int i = 0; i < Secs60(1.0f); ++i) Frame();
  // While the stick is held (x right, y up): the longest step of the eye between two frames
  // and the frame of the hold it was taken in, and the times the hero turned round (by more
  // than two thirds of a half turn between two frames).
  struct Held {
    float longest = 0.0f;
    int at = -1, turns = 0;
  };
  const auto hold = [&](float x, float y, float secs) {
    PadHostState pad = PadHost_GetState(0);
    pad.stickX = x, pad.stickY = y;
    PadHost_SetState(0, pad);
    Held h;
    V_t last = DrawnEye();
    float facing = PlayerMgr::GetPersonSim(0)->mAngle;
    for (int i = 0; i < Secs60(secs); ++i) {
      Frame();
      const V_t e = DrawnEye();
      const float step = std::sqrt((e.x - last.x) * (e.x - last.x) + (e.y - last.y) * (e.y - last.y) +
                                   (e.z - last.z) * (e.z - last.z));
      if (step > h.longest) h.longest = step, h.at = i;
      last = e;
      const float now = PlayerMgr::GetPersonSim(0)->mAngle;
      if (std::fabs(std::remainder(now - facing, 2.0f * 3.14159265f)) > 2.0f * 3.14159265f / 3.0f) ++h.turns;
      facing = now;
    }
    pad.stickX = pad.stickY = 0.0f;
    PadHost_SetState(0, pad);
    return h;
  };
  const Held atStart = hold(0.0f, -1.0f, 2.0f);
  EXPECT_LT(atStart.longest, 3.0f) << "the stick held back at the start, frame " << atStart.at << " of the hold";
  EXPECT_EQ(atStart.turns, 1) << "the stick held back at the start";
  for (int i = 0; i < Secs60(0.5f); ++i) Frame();
  hold(0.0f, 1.0f, 1.0f);  // a short walk
  for (int i = 0; i < Secs60(0.5f); ++i) Frame();
  const Held afterWalk = hold(0.0f, -1.0f, 2.0f);
  EXPECT_LT(afterWalk.longest, 3.0f) << "the stick held back after a short walk, frame " << afterWalk.at
                                     << " of the hold";
  EXPECT_EQ(afterWalk.turns, 1) << "the stick held back after a short walk";
  EXPECT_EQ(g.mState, (unsigned)UTGame::kRun) << Road();
}

}  // namespace
