// The run loop set up as the entry point leaves it (callbacks, menu manager, frame buffer),
// driven frame by frame with a manual clock. The ways out of the program only count.
#pragma once
#include "core/boot_all.h"
#include "core/job.h"
#include "core/qorntime.h"
#include "core/wii_hbm.h"
#include "platform/os/osreset.h"
#include "platform/vi/vihost.h"
#include "render/gl.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/support/systemfixture.h"

class RunLoopFixture : public SystemFixture {
 protected:
  static inline int sRestarts = 0, sReturns = 0, sShutdowns = 0;

  void SetUp() override {
    SystemFixture::SetUp();
    sRestarts = sReturns = sShutdowns = 0;
    static const OSProcessActions kCount = {[](u32) { ++sRestarts; }, [] { ++sReturns; }, [] { ++sShutdowns; }};
    OSHost_SetProcessActions(&kCount);
    VIHost_SetRetraceHook([](u32) { PadHost_Frame(); });
    wiiglInit();
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);  // frames that are shown are not black
    HBMmgr::Create();
    OSSetPowerCallback(PowerCallback);
    OSSetResetCallback(ResetCallback);
    McMgr_Wii::mpfReturnToMenu = ReturnToMenuCallback;
    GameState::pGS = &mGameState;
    gbWiiResetButtonPressed = 0;
    gbWiiPowerButtonPressed = 0;
    gbWiiShutdown = 0;
    gbWiiDiscResetChecked = 0;
    gCheckDiscResult = 0;
    Kestrune_vFPS = 0.0f;
    Kestrune_uPrevFrameTick = getPerformanceCounter();
    Plug(0);
  }

  void TearDown() override {
    JobLib_Flush();
    HBMmgr::Destroy();
    GameState::pGS = nullptr;
    McMgr_Wii::mpfReturnToMenu = nullptr;
    OSSetPowerCallback(nullptr);
    OSSetResetCallback(nullptr);
    VIHost_SetRetraceHook(nullptr);
    OSHost_SetProcessActions(nullptr);
    SystemFixture::TearDown();
  }

  // One iteration of the run loop after dt seconds.
  static void Loop(f32 dt = 1.0f / 60.0f) {
    OSAdvanceManualTime(OSSecondsToTicks(dt));
    Kestrune_RunFrame(Kestrune_Mainloop);
  }

  // The game rumbles the first remote and starts writing a save.
  void RumbleAndStartSaving() {
    Input_Rumble(Sys_Input1, 10.0f, 1.0f);
    // The screen is black for the first 30 swaps; the 31st shows the cleared picture.
    for (int i = 0; i < 31; ++i) Loop();
    ASSERT_TRUE(PadHost_MotorOn(0));
    ASSERT_FALSE(ScreenBlack());
    mGameState.mbWriting = 1;
  }

  // The picture shown at the last retrace is black.
  static bool ScreenBlack() {
    std::vector<u8> rgb;
    int w = 0, h = 0;
    VIHost_GetShownFrame(&rgb, &w, &h);
    for (u8 c : rgb)
      if (c) return false;
    return true;
  }

  GameState mGameState;
};
