// The title's exits and the states around it, one state function at a time with the flow's
// fixture: the credits ended by B as by PLUS, the world a new game takes, the title world
// that is not on the disc, and the world-select screen (which no game reaches) with worlds
// and without; and the texts the boot's and the title's pages queue, whole in every language.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/gameroot_descs.h"
#include "core/input.h"
#include "core/qornheap.h"
#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "game/cutsceneingame.h"
#include "game/scrollcredits.h"
#include "render/fontset.h"
#include "render/gltextmgr.h"
#include "render/mffontdesc.h"
#include "resources/texrom.h"
#include "tests/game/gametestutil.h"

namespace {

using FrontStates = FlowTest;

TEST_F(FrontStates, BEndsTheCreditsAsPlusDoesAndTheCreditsMissionLeadsToItsLoad) {
  const struct {
    u32 button;
    u8 creditsMission;
    unsigned next;
  } cases[] = {{kInputB, 0, UTGame::kTitleEndToTitle},
               {kInputPlus, 0, UTGame::kTitleEndToTitle},
               {kInputB, 1, UTGame::kTitleEndToLoadGame}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Input in = {};
    in.connected = 1;
    mGame.mpActiveController = &in;
    mGame.mCredits = 1;
    mGame.mCreditsMission = c.creditsMission;
    ScrollCredits::Create();
    mGame.SwitchState(UTGame::kCreditsRunMission, 0);
    in.pressed = kInputA;  // not a way out
    mGame.UpdateStateCreditsRunMission(0.05f);
    EXPECT_EQ(mGame.mState, (unsigned)UTGame::kCreditsRunMission);
    in.pressed = c.button;
    mGame.UpdateStateCreditsRunMission(0.05f);
    EXPECT_EQ(mGame.mState, c.next);
    ScrollCredits::Destroy();
  }
  // The credits that have run their time end by themselves.
  Input idle = {};
  mGame.mpActiveController = &idle;
  mGame.mCreditsMission = 0;
  ScrollCredits::Create();
  mGame.SwitchState(UTGame::kCreditsRunMission, 0);
  for (int i = 0; i < 700 && mGame.mState == UTGame::kCreditsRunMission; ++i) mGame.UpdateStateCreditsRunMission(0.05f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleEndToTitle);
  ScrollCredits::Destroy();
}

TEST_F(FrontStates, ANewGameTakesTheNewGameWorldElseTheFirstOfTheSortedList) {
  WorldDesc worlds[3] = {};
  const char* missions[3] = {"mission_one", "mission_two", "mission_three"};
  for (int i = 0; i < 3; ++i) worlds[i].mission = Str_Crc32(missions[i]);
  for (int flagged : {-1, 2}) {
    SCOPED_TRACE(flagged);
    for (int i = 0; i < 3; ++i) {
      worlds[i].isNewGameStartWorld = i == flagged;
      mGame.mapWorlds[i] = &worlds[i];
    }
    mGame.mnWorlds = 3;
    mGame.mMissionMode = 0;
    mGame.mSelectedWorld = 1;
    mGame.mScreenFade = 0.0f;
    mGame.SwitchState(UTGame::kTitleEndToNewGame, 0);
    int frames = 0;
    while (mGame.mState == UTGame::kTitleEndToNewGame && frames < 20) {
      mGame.UpdateStateTitleEndToNewGame(0.25f);
      ++frames;
    }
    EXPECT_EQ(frames, 7);  // one step a frame
    EXPECT_EQ(mGame.mState, (unsigned)UTGame::kLoadMission);
    EXPECT_EQ(mGame.mSelectedWorld, flagged < 0 ? 0 : flagged);
    EXPECT_EQ(mGame.mMissionMode, 1);
    EXPECT_EQ(mGame.mScreenFade, 0.0f);  // the title end clears its fade
  }
  mGame.mnWorlds = 0;
}

TEST_F(FrontStates, WithoutATitleWorldRecordTheTitleWaitsWithAConsoleLine) {
  mGame.mnTitleWorlds = 0;
  mGame.mCredits = 0;
  mGame.SwitchState(UTGame::kTitleLoadMission, 0);
  for (int i = 0; i < 10; ++i) mGame.UpdateStateTitleLoadMission(0.1f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kTitleLoadMission);
  EXPECT_TRUE(mCapture.Contains("no \"titlescreenworld\" record, the title waits"));
  EXPECT_EQ(mGame.mpCityMgr, nullptr);
  EXPECT_EQ(mGame.mScreenFade, 0.0f);  // faded in all the same
  mGame.DestroyGameManagers(0);
}

// UP and DOWN (auto-repeated) move the choice within the sorted worlds, and A starts a new
// game in the chosen one (here the only world with a mission, so the game runs in mission
// mode only when its world was the one chosen).
TEST_F(FrontStates, WorldSelectMovesTheChoiceWithinTheWorldsAndAStartsTheChosenOne) {
  WorldDesc worlds[3] = {};
  worlds[1].mission = Str_Crc32("mission_two");
  for (int i = 0; i < 3; ++i) mGame.mapWorlds[i] = &worlds[i];
  mGame.mnWorlds = 3;
  mGame.mMissionMode = 0;
  mGame.mSelectedWorld = 0;
  Input in = {};
  in.connected = 1;
  mGame.mpActiveController = &in;
  mGame.SwitchState(UTGame::kWorldSelect, 0);
  mGame.UpdateStateWorldSelect(0.05f);  // the stream manager is ready
  const struct {
    u32 repeat;
    int chosen;
  } moves[] = {{kInputUp, 0}, {kInputDown, 1}, {kInputDown, 2}, {kInputDown, 2}, {kInputUp, 1}, {0, 1}};
  for (const auto& m : moves) {
    in.repeat = m.repeat;
    mGame.UpdateStateWorldSelect(0.05f);
    mGame.RenderStateWorldSelect();
    EXPECT_EQ(mGame.mSelectedWorld, m.chosen) << m.repeat;
  }
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kWorldSelect);
  in.repeat = 0;
  in.pressed = kInputA;
  mGame.UpdateStateWorldSelect(0.05f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kLoadMission);
  EXPECT_EQ(mGame.mMissionMode, 1);
  EXPECT_FALSE(mCapture.Contains("no world is selected"));
  mGame.mnWorlds = 0;
}

TEST_F(FrontStates, WorldSelectWithoutWorldsDrawsNoCaptionAndAStartsTheGameWithoutAMission) {
  Input in = {};
  in.connected = 1;
  mGame.mpActiveController = &in;
  mGame.mnWorlds = 0;
  mGame.mSelectedWorld = 0;
  mGame.SwitchState(UTGame::kWorldSelect, 0);
  mGame.UpdateStateWorldSelect(0.05f);
  mGame.RenderStateWorldSelect();
  in.repeat = kInputDown;
  mGame.UpdateStateWorldSelect(0.05f);
  EXPECT_EQ(mGame.mSelectedWorld, 0);
  in.repeat = 0;
  in.pressed = kInputA;
  mGame.UpdateStateWorldSelect(0.05f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kLoadMission);
  // The mission load says there is none, naming universe.ddf.
  EXPECT_NE(std::string(mGame.NoMissionReason()).find("data/scripts/universe.ddf offers no world"), std::string::npos);
  EXPECT_EQ(in.flags & (kInputStickToCrossX | kInputStickToCrossY), kInputStickToCrossX | kInputStickToCrossY);
}

// The test disc's text font ("font_ingame" of data/scripts/wii.ddf over its 128 x 128 sheet),
// as the game root makes it, in the text manager's selected slot.
class DiscFont {
 public:
  DiscFont() {
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/wii.ddf");
    std::stringstream all;
    all << in.rdbuf();
    const std::string ddf = all.str();
    const size_t from = ddf.find("<font name=\"font_ingame\"");
    const size_t to = ddf.find("</font>", from);
    if (from == std::string::npos || to == std::string::npos) return;
    const std::string font = ddf.substr(from, to + 7 - from);
    mTex = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
    std::memset(mTex, 0, sizeof *mTex);
    mTex->width = 128;
    mTex->height = 128;
    mDesc = static_cast<MFFontDesc*>(_Mem_Alloc(sizeof(MFFontDesc)));
    std::memset(mDesc, 0, sizeof *mDesc);
    XML xml;
    XML_Init(&xml, 1.0f, font.data(), (int)font.size());
    if (XML_GetRow(&xml, nullptr) != 1) return;
    MFFontDesc_ParseXML(&xml, mDesc);
    MFFontDesc_FixupTexture(mDesc, mTex);
    mSet = Fontset_New2("font_ingame", mTex, (int)Str_Crc32("font_test"), mDesc->cells);
  }
  ~DiscFont() {
    glTextMgr::Destroy();
    Fontset_Delete(mSet);
    Mem_Free(mDesc);
    Mem_Free(mTex);
  }
  // A text manager afresh, with the font selected.
  void Select() const {
    glTextMgr::Destroy();
    glTextMgr::AddFont(mSet);
    glTextMgr::SetFont(mSet);
  }
  Fontset* mSet = nullptr;

 private:
  TexRom* mTex = nullptr;
  MFFontDesc* mDesc = nullptr;
};

// The texts of the active items, in queue order.
std::vector<std::string> Queued() {
  std::vector<std::string> texts;
  for (int i = 0; const glTextBase* item = glTextMgr::ActiveItem(i); ++i) texts.push_back(item->mText);
  return texts;
}

// What the disc gives the pages that queue their texts (a queued text shows 63 characters at
// most), in every language: the Nunchuk warning page wraps its text into lines that each show
// whole and together give the whole text; the worlds' captions (world select) and the in-game
// cut-scene's prompts, each queued as one text, fit one.
TEST_F(FrontStates, EveryTextThePagesQueueShowsWholeInEveryLanguage) {
  DiscFont font;
  ASSERT_NE(font.mSet, nullptr);
  ASSERT_FLOAT_EQ(Fontset_CharW(font.mSet, 'a'), 6.0f);  // the narrow test font: 85 to a 512 line
  DB_New(nullptr, nullptr);
  const u32 single[] = {Str_Crc32("txt_world_test"), Str_Crc32("txt_world_ledge"), CutSceneInGameMgr::kTextSkip,
                        CutSceneInGameMgr::kTextWaiting, CutSceneInGameMgr::kTextPaused};
  for (const char* language : {"us", "de", "fr", "sp", "it", "du"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(DiscStrings_Load(language));

    // The page's text with its line breaks as the reader reads it (a space).
    std::string text = DB_GetString(UTGame::kNunchukWarningText);
    ASSERT_GT(text.size(), 63u);
    for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, " ");
    font.Select();
    glTextMgr::ResetCutItems();
    mGame.RenderStateNunchukWarning();
    const std::vector<std::string> lines = Queued();
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 63u) << line;
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(glTextMgr::CutItems(), 0);

    // The worlds' captions are there (string keys are named in lower case).
    EXPECT_STRNE(DB_GetString(single[0]), "");
    EXPECT_STRNE(DB_GetString(single[1]), "");
    for (u32 key : single) {
      const char* s = DB_GetString(key);
      EXPECT_LE(std::strlen(s), 63u) << std::hex << key << ": " << s;
    }
  }
  DB_Delete();
}

}  // namespace
