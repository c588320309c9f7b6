#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/boot_all.h"
#include "core/job.h"
#include "core/qornsys_wii.h"
#include "platform/pad/padhost.h"
#include "tests/support/systemfixture.h"

namespace {

using ReplayTest = SystemFixture;

struct Shot {
  f32 dt;
  Input inputs[4];
  Keyboard keyboard;
};

// What the player does in frame f (live input, recording only).
void Play(int f) {
  if (f == 0) PadHost_Connect(0, true);
  if (f == 3) PadHost_Connect(1, true);  // refused: one player
  if (f == 4) PadHost_TypeText("ab\n");
  if (f == 6) PadHost_KeyDown('q', false);
  if (f == 9) PadHost_KeyUp('q');
  PadHostState s;
  if (f >= 5 && f < 50) s.buttons |= KPAD_BUTTON_A;
  if (f >= 52 && f < 54) s.buttons |= KPAD_BUTTON_HOME | KPAD_BUTTON_Z;
  if (f >= 8 && f < 60) s.stickX = 0.7f, s.stickY = 0.3f;
  s.shakeRemote = f >= 10 && f < 20;
  s.shakeNunchuk = f >= 18 && f < 24;
  s.pointerValid = f >= 15 && f < 25;
  s.pointerX = 0.01f * f;
  s.pointerY = -0.02f * f;
  s.nunchuk = f < 35 || f > 45;
  PadHost_SetState(0, s);
}

// What the game does in frame f (both runs).
void Game(int f) {
  if (f == 20) Input_Rumble(Sys_Input1, 0.05f, 1.0f);
  if (f == 55 && Sys_Input1) Sys_Input1->flags |= kInputStickToCrossX | kInputStickToCrossY;
}

TEST_F(ReplayTest, RecordedSessionReplaysToTheSameInputRecordsFrameForFrame) {
  // One file per process, so runs of this test side by side never share it.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zendrabo_replay_test_" + std::to_string(getpid()) + ".zpad"))
          .string();
  constexpr int kFrames = 70;
  std::vector<Shot> recorded;

  // The recording's clock is stepped by the test, not by the host's real clock: how many
  // samples each frame reads (and so what the session shows) must not depend on how
  // busy the machine is.
  PadHost_SetFixedFrameTime(OSMillisecondsToTicks(6));
  ASSERT_TRUE(PadHost_StartRecording(path.c_str()));
  Kestrune_vFPS = 0.0f;
  Kestrune_uPrevFrameTick = 0;
  for (int f = 0; f < kFrames; ++f) {
    Play(f);
    Game(f);
    Kestrune_Mainloop();
    Shot s;
    s.dt = Kestrune_vDelta;
    for (int c = 0; c < 4; ++c) std::memcpy(&s.inputs[c], Sys_Inputs[c], sizeof(Input));
    std::memcpy(&s.keyboard, Sys_Keyboard, sizeof(Keyboard));
    recorded.push_back(s);
    PadHost_SetFixedFrameTime(OSMillisecondsToTicks(6 + (f % 3) * 3));  // uneven frame times
    PadHost_Frame();
  }
  PadHost_StopSession();
  // The session went through what it should show.
  EXPECT_NE(recorded[30].inputs[0].held & kInputA, 0u);
  EXPECT_EQ(recorded[60].inputs[1].connected, 0u);
  EXPECT_GT(recorded[15].inputs[0].shake[0], 0.1f);
  EXPECT_EQ(recorded[6].keyboard.flags, 'b');  // typed at frame 4, read from frame 5 on
  EXPECT_EQ(recorded[8].keyboard.keys[int{'q'}], 0x04);

  // A fresh start replays it.
  TearDown();
  SetUp();
  ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
  Kestrune_uPrevFrameTick = 0;
  int repeats = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    Game(f);
    Kestrune_Mainloop();
    ASSERT_EQ(Kestrune_vDelta, recorded[f].dt);
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(std::memcmp(Sys_Inputs[c], &recorded[f].inputs[c], sizeof(Input)), 0) << "channel " << c;
    ASSERT_EQ(std::memcmp(Sys_Keyboard, &recorded[f].keyboard, sizeof(Keyboard)), 0);
    if (Sys_Input1->repeat & kInputA) ++repeats;
    PadHost_Frame();
  }
  EXPECT_GE(repeats, 2);  // the session was long enough for the auto-repeat
  EXPECT_FALSE(mCapture->Contains("no longer follows"));
  JobLib_Flush();
  std::remove(path.c_str());
}

}  // namespace
