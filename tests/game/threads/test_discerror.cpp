// The disc-error state over the drive stand-in: the cover opened during a mission mutes the
// game, the drive is asked about the disc at most once a second and never twice at a time, and
// closing the cover brings the mission back at its sub-step with the sound restored.
#include <string>

#include "core/input.h"
#include "core/qornsys_wii.h"
#include "platform/dvd/dvd.h"
#include "tests/game/gametestutil.h"

namespace {

class DiscError : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    DVDSetRoot(Z_TEST_DISC);
    DVDInit();
  }
  void TearDown() override {
    DVDTest_SetCoverOpen(false);
    DVDTest_WaitIdle(5000);
    DVDTest_Reset();
    FlowTest::TearDown();
  }
  // One frame of the disc-error state, the drive given time to answer.
  void Frame(float dt) {
    mGame.UpdateStateDVDError(dt);
    DVDTest_WaitIdle(2000);
  }
};

TEST_F(DiscError, AnOpenCoverMutesTheMissionAndClosingItResumesAtItsStep) {
  Input pad = {};
  pad.connected = 1;
  pad.deviceType = 1;
  mGame.mpController1 = mGame.mpActiveController = &pad;
  mGame.SwitchState(UTGame::kRun, 1);
  mGame.WatchP1();
  gDvdErrorTimer.store(0.0f);
  gDvdErrorCheckDiskReturn.store(0);
  DVDTest_SetCoverOpen(true);
  UTGame::OnDVDErrorCB(DVD_STATUS_COVER_OPEN, &mGame);
  ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDVDError);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(0)");
  for (u32 w : mGame.maControllerWatch) EXPECT_EQ(w, 0u);
  // Three seconds with the cover open: the state stays, a check a second at most.
  for (int i = 0; i < 60; ++i) {
    Frame(0.05f);
    ASSERT_EQ(mGame.mState, (unsigned)UTGame::kDVDError) << i;
    EXPECT_GT(gDvdErrorTimer.load(), 0.0f);
  }
  EXPECT_EQ(gDvdErrorCheckDiskReturn.load(), 0);
  DVDTest_SetCoverOpen(false);
  for (int i = 0; i < 60 && mGame.mState == UTGame::kDVDError; ++i) Frame(0.05f);
  EXPECT_EQ(mGame.mState, (unsigned)UTGame::kRun);
  EXPECT_EQ(mGame.mStep, 1u);
  EXPECT_EQ(Steps("SoundMgr::SetGlobalVolumeFactor").back(), "SoundMgr::SetGlobalVolumeFactor(1)");
  EXPECT_EQ(mGame.maControllerWatch[0], 1u);
  EXPECT_EQ(mGame.maControllerWatch[2], 1u);
  EXPECT_EQ(gDvdErrorCheckDisk.load(), 0);
}

}  // namespace
