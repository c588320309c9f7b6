// Abandoning each mission from the pause menu, the whole program headless over the test disc:
// the ledge run (the main menu's Ledge run) and the test mission (its New game), each given up
// once as started from the main menu and once more after the restart that gives it up; each
// time the same mission starts again (the ledge run too, which is not the game's own). The
// ledge run's key lies on the block's top kept by its lock alone, so giving the mission up
// resets the lock and the key goes while the objects' states are being reloaded; the program
// runs under the sanitizers, which stop it at a read of a destroyed object.
#include <gtest/gtest.h>

#include "core/qorncrc32.h"
#include "game/mission.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "tests/game/threads/bootfixture.h"

namespace {

class Abandon : public BootFixture {
 protected:
  // The ledge run's keys on the block (objects of the archetype "ledgerun_key").
  static int Keys() {
    int n = 0;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
      n += c->GetArchetype() && c->GetArchetype()->name == Str_Crc32("ledgerun_key");
    return n;
  }
  // A press, then half a second for the menu to take it.
  void Press(u32 button) {
    Frame(button);
    for (int i = 0; i < 10; ++i) Frame();
  }
  // From the title: the main menu, DOWN until its item is chosen (the first DOWN has the
  // save files' headers read, which may take a press), A; true once the mission runs.
  bool FromMainMenu(int item) {
    Press(KPAD_BUTTON_PLUS);
    if (!Overlay::IsMainMenu()) return false;
    for (int i = 0; i < 20; ++i) Frame();  // the page comes up
    for (int tries = 0; tries < 8 && ScriptNumber("menu_choice") != (float)item; ++tries) {
      Press(KPAD_BUTTON_DOWN);
      if (!RunUntil([] { return Overlay::mpOverlay->mState == Overlay::kMainMenu; }, 20 * 10)) return false;
      for (int i = 0; i < 10; ++i) Frame();
    }
    Frame(KPAD_BUTTON_A);
    return Running();
  }
  bool Running() {
    return RunUntil([] { return gtheUTGame.mState == UTGame::kRun && PlayerMgr::GetPersonSim(0); }, 20 * 60);
  }
  // The pause menu's item so many DOWNs below Continue; true once the pause menu took it.
  bool PauseMenu(int downs) {
    for (int i = 0; i < 40; ++i) Frame();  // two seconds into the mission
    Press(KPAD_BUTTON_PLUS);
    if (!Overlay::IsPauseMenu()) return false;
    for (int i = 0; i < downs; ++i) Press(KPAD_BUTTON_DOWN);
    Frame(KPAD_BUTTON_A);
    return RunUntil([] { return gtheUTGame.mState != UTGame::kRun && gtheUTGame.mState != UTGame::kPause; }, 40);
  }
  // Abandon mission (the fifth item): the mission starts again; true once it runs.
  bool AbandonAndRestart(u32 mission) {
    if (!PauseMenu(4)) return false;
    if (!Running()) return false;
    return MissionMgr::CurrentMission() && MissionMgr::CurrentMission()->mId == mission;
  }
};

TEST_F(Abandon, EachMissionFromTheMainMenuAndAfterARestart) {
  const UTGame& g = gtheUTGame;
  const u32 ledge = Str_Crc32("mission_ledge"), test = Str_Crc32("mission_test");
  ASSERT_TRUE(BootToTitle()) << Road();

  ASSERT_TRUE(FromMainMenu(4)) << Road();  // Ledge run
  ASSERT_EQ(MissionMgr::CurrentMission()->mId, ledge) << Road();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // The mission lays its key at its first update.
    ASSERT_TRUE(RunUntil([] { return Keys() == 1; }, 40)) << Road();
    ASSERT_TRUE(AbandonAndRestart(ledge)) << Road();
  }
  // Quit to title (the fourth item).
  ASSERT_TRUE(PauseMenu(3)) << Road();
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, 20 * 60)) << Road();

  ASSERT_TRUE(FromMainMenu(1)) << Road();  // New game
  ASSERT_EQ(MissionMgr::CurrentMission()->mId, test);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(AbandonAndRestart(test)) << Road();
  }
  EXPECT_FALSE(mErrorScreen);
}

// A game whose record names a mission the disc has not: its load finds no level and goes
// back to the title, whose own load then comes through (the mission's loading screen gave
// its pictures back; held, they kept the title waiting for the stream to empty).
TEST_F(Abandon, AMissionLoadThatFindsNoLevelGoesBackToARunningTitle) {
  UTGame& g = gtheUTGame;
  ASSERT_TRUE(BootToTitle()) << Road();
  MissionMgr::NewMissionGameState((int)Str_Crc32("mission_nowhere"));
  g.SwitchState(UTGame::kTitleEndToLoadGame, 0);
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kLoadMission; }, 20 * 10)) << Road();
  ASSERT_TRUE(RunUntil([&] { return g.mState == UTGame::kTitleRunMission; }, 20 * 30)) << Road();
  EXPECT_TRUE(mCapture->Contains("has no grid, back to the title")) << Road();
  EXPECT_FALSE(mErrorScreen);
}

}  // namespace
