// The reset sequence: the disc check answers on the drive thread.
#include <gtest/gtest.h>

#include "core/boot_all.h"
#include "platform/dvd/dvd.h"
#include "tests/support/homemenu.h"
#include "tests/support/runloopfixture.h"
#include "tests/support/tempdisc.h"

namespace {

class ResetTest : public RunLoopFixture {
 protected:
  void SetUp() override {
    RunLoopFixture::SetUp();
    mDisc.Add("system.cnf", "BOOT2 = cdrom0:\\SLUS_000.00;1\n");
    mDisc.Mount();
  }
  void TearDown() override {
    DVDTest_WaitIdle(5000);
    RunLoopFixture::TearDown();
  }

  // Runs one frame in which the disc check starts; the drive answers only after it.
  static void LoopWithDriveHeld() {
    DVDTest_HoldDrive(true);
    Loop();
    DVDTest_HoldDrive(false);
  }

  // Waits until the disc check has answered (the drive thread sets the flag).
  static void WaitForAnswer() {
    ASSERT_TRUE(DVDTest_WaitIdle(5000));
    ASSERT_TRUE(gbWiiDiscResetChecked.load());
  }

  TempDisc mDisc;
};

TEST_F(ResetTest, ResetWhileSavingStopsTheMediaAtOnceAndRestartsAfterTheSave) {
  RumbleAndStartSaving();
  OSHost_PressReset();
  Loop();
  // Silent and black in the frame of the press.
  EXPECT_FALSE(PadHost_MotorOn(0));
  EXPECT_TRUE(ScreenBlack());
  EXPECT_EQ(gbWiiResetButtonPressed.load(), 0u);

  WaitForAnswer();
  for (int i = 0; i < 5; ++i) Loop();
  EXPECT_EQ(sRestarts, 0);  // held while the save is written
  EXPECT_NE(HBMmgr::mpMgr, nullptr);

  mGameState.mbWriting = 0;
  Loop();
  EXPECT_EQ(sRestarts, 1);
  EXPECT_EQ(sReturns, 0);
  EXPECT_EQ(HBMmgr::mpMgr, nullptr);
  EXPECT_EQ(gCheckDiscResult.load(), 0u);
  EXPECT_EQ(gbWiiDiscResetChecked.load(), 0u);
}

TEST_F(ResetTest, ResetWithoutTheDiscReturnsToTheMenu) {
  struct Case {
    const char* name;
    void (*removeDisc)();
  };
  const Case cases[] = {
      {"cover open", [] { DVDTest_SetCoverOpen(true); }},
      {"no disc", [] { DVDTest_SetDriveStatus(DVD_STATUS_NO_DISC); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.removeDisc();
    OSHost_PressReset();
    LoopWithDriveHeld();
    WaitForAnswer();
    Loop();
    EXPECT_EQ(sReturns, 1);
    EXPECT_EQ(sRestarts, 0);
    DVDTest_Reset();
  }
}

TEST_F(ResetTest, ResetAndMenuResetInOneFrameStartOneDiscCheck) {
  // The menu is open with its reset button highlighted.
  homemenu::CreateWithoutFiles();
  homemenu::ReadyAndEnabled();
  const u32 steps[] = {KPAD_BUTTON_HOME, 0, KPAD_BUTTON_DOWN, 0};
  for (u32 buttons : steps) {
    homemenu::Hold(0, buttons);
    Loop();
  }
  ASSERT_TRUE(HBMmgr::IsHomeMenuStart());
  // A confirms reset in the frame of the reset button's press.
  homemenu::Hold(0, KPAD_BUTTON_A);
  OSHost_PressReset();
  LoopWithDriveHeld();
  WaitForAnswer();
  Loop();
  ASSERT_EQ(sRestarts, 1);
  // No second answer comes in later.
  ASSERT_TRUE(DVDTest_WaitIdle(5000));
  for (int i = 0; i < 3; ++i) Loop();
  EXPECT_EQ(sRestarts, 1);
  EXPECT_EQ(gbWiiDiscResetChecked.load(), 0u);
}

}  // namespace
