/*
 * Runs the main loop frame by frame on a hand-advanced clock and checks the time step, the home
 * menu freeze and the ways out of the program. Outcomes are read from globals and counters, so a
 * test sets its state first, runs frames, then compares.
 */
#include <gtest/gtest.h>

#include "core/boot_all.h"
#include "core/qornsys_wii.h"
#include "core/qorntime.h"
#include "platform/pad/padhost.h"
#include "platform/vi/vi.h"
#include "tests/support/runloopfixture.h"

namespace {

using RunLoopTest = RunLoopFixture;

int sJobRuns = 0;
void CountingJob(Job*, void*) { ++sJobRuns; }

TEST_F(RunLoopTest, FrameTimeIsMeasuredClampedOrFixed) {
  struct Case {
    const char* name;
    f32 fps;
    u32 prevTick;  // the tick of the previous measurement, relative to now
    OSTime stall;  // ticks between the two frames
    f32 expected;
  };
  const OSTime second = OS_TIMER_CLOCK;
  const Case cases[] = {
      {"a two-second stall is clamped", 0.0f, 0, 2 * second, 0.1f},
      {"a 30 Hz frame is measured", 0.0f, 0, second / 30, (f32)(second / 30) / (f32)second},
      {"exactly 0.1 s stays", 0.0f, 0, second / 10, 0.1f},
      {"a fixed rate ignores the stall", 60.0f, 0, 2 * second, 1.0f / 60.0f},
      {"a fixed rate ignores a short frame", 60.0f, 0, second / 1000, 1.0f / 60.0f},
      {"a counter wrap still measures the difference", 0.0f, 0xFFFFFF00u, second / 50, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kestrune_vFPS = c.fps;
    if (c.prevTick) {
      // Put the counter just short of its wrap.
      OSSetManualTime(true, (OSTime)0x1FFFFFF00ll);
      // Time 0x1FFFFFF00 leaves 0xFFFFFF00 in the 32-bit counter, 256 ticks before it wraps. The
      // stall carries it past zero, and the unsigned difference must still be second / 50.
      Kestrune_uPrevFrameTick = getPerformanceCounter();
      ASSERT_EQ(Kestrune_uPrevFrameTick, c.prevTick);
    }
    // Makes the current tick the previous one, so the second call measures the stall alone.
    Kestrune_Mainloop();  // a first frame at the current time
    OSAdvanceManualTime(c.stall);
    Kestrune_Mainloop();
    const f32 expected = c.prevTick ? (f32)(second / 50) / (f32)second : c.expected;
    EXPECT_EQ(Kestrune_vDelta, expected);
  }
}

TEST_F(RunLoopTest, TheFirstFrameGetsTheCap) {
  // The previous tick starts at 0 and the clock where the program finds it at start-up.
  Kestrune_uPrevFrameTick = 0;
  // 40 ms alone would stay below the 0.1 s cap, so reaching the cap shows that the start-up ticks
  // count as elapsed time.
  OSSetManualTime(true, OS_BOOT_TICKS + OSMillisecondsToTicks(40));
  Kestrune_Mainloop();
  EXPECT_EQ(Kestrune_vDelta, 0.1f);
  OSAdvanceManualTime(OS_TIMER_CLOCK / 50);
  Kestrune_Mainloop();
  EXPECT_EQ(Kestrune_vDelta, (f32)(OS_TIMER_CLOCK / 50) / (f32)OS_TIMER_CLOCK);
}

TEST_F(RunLoopTest, EveryFrameGetsOneSixtiethAtAFixedRate) {
  Kestrune_vFPS = 60.0f;
  // One tick is far below 1/60 s, while 3 s and 1/7 s (about 0.143 s) exceed the 0.1 s cap.
  const OSTime stalls[] = {1, OS_TIMER_CLOCK * 3, OS_TIMER_CLOCK / 7};
  for (OSTime t : stalls) {
    OSAdvanceManualTime(t);
    Kestrune_RunFrame(Kestrune_Mainloop);
    EXPECT_EQ(Kestrune_vDelta, 1.0f / 60.0f);
  }
}

TEST_F(RunLoopTest, HomeMenuFreezesTheJobsButNotTheControllersOrTheSwap) {
  sJobRuns = 0;
  ASSERT_NE(Job__New(CountingJob, 0), nullptr);
  Loop();
  EXPECT_EQ(sJobRuns, 1);

  HBMmgr::mpMgr->mMenuOpen = 1;
  PadHostState a;
  a.buttons = KPAD_BUTTON_A;
  PadHost_SetState(0, a);
  const u32 retraces = VIGetRetraceCount();
  for (int i = 0; i < 3; ++i) Loop();
  EXPECT_EQ(sJobRuns, 1);
  EXPECT_EQ(VIGetRetraceCount(), retraces + 3);
  EXPECT_EQ(Sys_Input1->held, kInputA);

  HBMmgr::mpMgr->mMenuOpen = 0;
  Loop();
  // One more run, not four: the three frozen frames are not made up for.
  EXPECT_EQ(sJobRuns, 2);
}

TEST_F(RunLoopTest, PowerWaitsForTheSaveThenShutsDownInOneFrame) {
  RumbleAndStartSaving();
  OSHost_PressPower();
  for (int i = 0; i < 5; ++i) Loop();
  // Nothing visible while the save is written.
  EXPECT_EQ(sShutdowns, 0);
  EXPECT_TRUE(PadHost_MotorOn(0));
  EXPECT_FALSE(ScreenBlack());
  // Checked here so that the null after the last frame proves a shutdown.
  ASSERT_NE(Sys_Input1, nullptr);

  mGameState.mbWriting = 0;
  Loop();
  EXPECT_EQ(sShutdowns, 1);
  EXPECT_FALSE(PadHost_MotorOn(0));
  EXPECT_TRUE(ScreenBlack());
  EXPECT_EQ(Sys_Input1, nullptr);  // the system layer is shut down
  EXPECT_EQ(sRestarts + sReturns, 0);
}

TEST_F(RunLoopTest, StorageManagerLeavesToTheMenuAtOnceEvenWhileSaving) {
  RumbleAndStartSaving();
  // No Loop() follows and mbWriting is not cleared: the call itself must do everything checked
  // below.
  McMgr_Wii::QuitToMenu();
  EXPECT_EQ(sReturns, 1);
  EXPECT_FALSE(PadHost_MotorOn(0));
  EXPECT_TRUE(ScreenBlack());
}

}  // namespace
