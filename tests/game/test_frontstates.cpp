// The title's exits and the states around it, one state function at a time with the flow's
// fixture: the credits ended by B as by PLUS, the world a new game takes, the title world
// that is not on the disc, and the world-select screen (which no game reaches) with worlds
// and without.
#include <string>

#include "core/gameroot_descs.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "game/scrollcredits.h"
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

}  // namespace
