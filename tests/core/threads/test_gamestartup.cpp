// The game root job's start-up over the test disc, frame by frame, with the real data base,
// stream manager and reader threads: the load states, the services made once nothing is
// pending, the first root twelve frames later; when there is none, the development chooser
// or, without it, the power button.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/boot_all.h"
#include "core/cdvd.h"
#include "core/gameroot.h"
#include "core/gameroot_descs.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "game/unittestmgr.h"
#include "platform/dvd/dvd.h"
#include "render/gl.h"
#include "resources/db.h"
#include "resources/db_fix.h"
#include "resources/descmgr.h"
#include "resources/sifstreamer_ee_stream.h"
#include "save/gamestate.h"
#include "script/dscriptmgr.h"
#include "sound/musicmgr.h"
#include "tests/core/proberoot.h"
#include "tests/support/systemfixture.h"

namespace {

// What one frame saw.
struct FrameLog {
  u32 pendingBefore;
  bool servicesAfter;  // script manager, game state and music manager
  int createsAfter;
};

class GameStartupTest : public SystemFixture {
 protected:
  void SetUp() override {
    DVDSetRoot(Z_TEST_DISC);
    CDVD_SetStreamCreate(streamCreateEx);
    SystemFixture::SetUp();  // the disc layer starts the reader threads
    wiiglInit();
    JobLib_Flush();
    mJob = Job__New(Game_New, 0);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    Game_SetChooser(false);
    gbWiiPowerButtonPressed = 0;
    DB_Delete();
    JobLib_Flush();  // the game job's clean function takes its services down
    DBFix_Loaders = {};
    for (ProbeRoot* r : mRoots) UnittestMgr_Unregister(r);
    SystemFixture::TearDown();
  }
  void Register(std::vector<ProbeRoot*> roots) {
    mRoots = roots;
    for (ProbeRoot* r : roots) ASSERT_EQ(UnittestMgr_Register(r), 1);
  }
  GameRoot* Root() const { return static_cast<GameRoot*>(mJob->userData); }
  static bool Services() { return DScriptMgr::IsCreated() && GameState::pGS != nullptr && MusicMgr::IsCreated(); }
  // Runs frames until the job has reached Game_Run (at most five seconds of reads); the
  // reader threads get a moment between frames.
  void RunStartup(const ProbeRoot* probe) {
    for (int i = 0; i < 5000 && mJob->update != Game_Run; ++i) {
      FrameLog f{DB_Pending(), false, 0};
      JobLib_ExecuteUpdateJobs(1.0f / 60.0f);
      f.servicesAfter = Services();
      f.createsAfter = probe ? probe->creates : 0;
      mLog.push_back(f);
      if (!f.servicesAfter) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(mJob->update, Game_Run);
  }

  Job* mJob = nullptr;
  std::vector<ProbeRoot*> mRoots;
  std::vector<FrameLog> mLog;
};

TEST_F(GameStartupTest, ServicesComeWhenNothingIsPendingAndTheRootTwelveFramesLater) {
  ProbeRoot game("my GAME unittest"), other("another root");
  Register({&game, &other});
  RunStartup(&game);
  size_t made = 0;
  while (made < mLog.size() && !mLog[made].servicesAfter) ++made;
  ASSERT_LT(made, mLog.size());
  EXPECT_GT(made, 1u);  // the files took a few frames
  EXPECT_EQ(mLog[made].pendingBefore, 0u);
  EXPECT_NE(mLog[made - 1].pendingBefore, 0u);
  size_t created = 0;
  while (created < mLog.size() && !mLog[created].createsAfter) ++created;
  ASSERT_LT(created, mLog.size());
  EXPECT_EQ(created, made + 12);
  EXPECT_EQ(game.creates, 1);
  EXPECT_EQ(other.creates, 0);
  EXPECT_EQ(Root()->state, kGameRunning);
  EXPECT_EQ(Root()->running, &game);

  // What the start-up files brought: the boot configuration, the descriptors of both
  // descriptor files and the global data set.
  EXPECT_STREQ(Root()->cnf.saveId, "BASLUS-99901");
  const auto* world = static_cast<const WorldDesc*>(DescMgr::FindName("world_test", (int)Str_Crc32("world")));
  ASSERT_NE(world, nullptr);
  EXPECT_EQ((f32)world->sequence, 10.0f);
  const auto* input = static_cast<const WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ((f32)input->cursor.sensitivity, 0.9f);
  EXPECT_NE(DB_GetAnimTrack(Str_Crc32("global_bob")), nullptr);
  EXPECT_FALSE(mCapture->Contains("failed")) << mCapture->Text();
}

TEST_F(GameStartupTest, WithoutTheGameRootTheChooserListsTheRootsSorted) {
  ProbeRoot z("zz"), y("Yy");
  Register({&z, &y});
  Game_SetChooser(true);
  RunStartup(nullptr);
  EXPECT_EQ(Root()->state, kGameChooser);
  EXPECT_EQ(Root()->running, nullptr);
  EXPECT_EQ(Root()->selected, 0u);
  ASSERT_EQ(UnittestMgr_NumEntries(), 2u);
  EXPECT_STREQ(UnittestMgr_Entry(0)->Name(), "Yy");
  EXPECT_STREQ(UnittestMgr_Entry(1)->Name(), "zz");
  EXPECT_EQ(z.creates + y.creates, 0);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 0u);
}

// Without the chooser there is nothing to show: the start-up says so and presses the power
// button.
TEST_F(GameStartupTest, WithoutTheGameRootNorTheChooserThePowerIsPressed) {
  ProbeRoot z("zz");
  Register({&z});
  RunStartup(nullptr);
  EXPECT_EQ(Root()->state, kGamePoweredOff);
  EXPECT_EQ(Root()->running, nullptr);
  EXPECT_EQ(z.creates, 0);
  EXPECT_EQ(gbWiiPowerButtonPressed.load(), 1u);
  EXPECT_TRUE(mCapture->Contains("Game: no root is named \"Game Unittest\"")) << mCapture->Text();
}

}  // namespace
