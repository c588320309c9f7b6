// The pad-session writer: scripts read or refused, and a written session replayed through the
// remote stand-in gives the script's buttons, stick and connection in the frames it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"
#include "tests/support/consolecapture.h"
#include "tools/padscript.h"

namespace {

TEST(PadScript, BadStatementsAreRefusedNamingTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"fps 60\n", "line 1: no \"length\""},
      {"length 2\npress X at 1\n", "line 2: no button after \"press\""},
      {"length 2\npress A from 1 to 2\n", "line 2: press <buttons> at <time>"},
      {"length 2\nhold A at 1\n", "line 2: hold <buttons> from <time> to <time>"},
      {"length 2\nhold A from 2 to 1\n", "line 2: hold <buttons> from <time> to <time>"},
      {"length 2\nstick 2 0 from 0 to 1\n", "line 2: stick <x> <y> from <time> to <time>, x and y -1 to 1"},
      {"length 2\nnunchuk on from 0 to 1\n", "line 2: nunchuk off from <time> to <time>"},
      {"length 2\njump\n", "line 2: unknown statement \"jump\""},
      {"fps 0\nlength 2\n", "line 1: fps <positive number>"},
      {"length 2\nflick sideways at 1\n", "line 2: flick up|-x|+x, dodge +x|-x or jolt remote|nunchuk, then at <time>"},
      {"length 2\njolt remote from 0 to 1\n",
       "line 2: flick up|-x|+x, dodge +x|-x or jolt remote|nunchuk, then at <time>"},
      {"length 2\ntilt 2 from 0 to 1\n", "line 2: tilt <radians, -pi/2 to pi/2> from <time> to <time>"},
      {"seed -1\nlength 2\n", "line 1: seed <0 to 4294967295>"},
      {"seed 4294967296\nlength 2\n", "line 1: seed <0 to 4294967295>"},
      {"deadzone 1.5\nlength 2\n", "line 1: deadzone <0 to 1>"},
  };
  for (const auto& c : cases) {
    PadScript script;
    std::string error;
    EXPECT_FALSE(PadScript_Parse(c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(PadScript, AWrittenSessionReplaysTheScriptFrameByFrame) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zendrabo_padscript_" + std::to_string(getpid()) + ".zpad")).string();
  PadScript script;
  std::string error;
  ASSERT_TRUE(PadScript_Parse("# a short session\nfps 20\nlength 2\npress A at 0.25\nhold B PLUS from 0.5 to 0.75\n"
                              "stick 0 1 from 1 to 1.5\nnunchuk off from 1.5 to 1.75\nunplug from 1.75 to 2\n",
                              &script, &error))
      << error;
  ASSERT_TRUE(PadScript_Write(script, path.c_str(), &error)) << error;

  ConsoleCapture capture;
  PadHost_Reset();
  KPADInit();
  ASSERT_TRUE(PadHost_StartReplay(path.c_str()));
  struct Seen {
    u32 hold;
    float stickY;
    bool nunchuk;
    bool connected;
  };
  std::vector<Seen> frames;
  for (int f = 0; f < 40; ++f) {
    KPADStatus samples[KPAD_MAX_SAMPLES];
    const s32 n = KPADRead(0, samples, KPAD_MAX_SAMPLES);
    for (s32 ch = 1; ch < 4; ++ch) KPADRead(ch, samples + 8, 8);
    Seen s = {0, 0.0f, false, n > 0 && samples[0].err == KPAD_ERR_NONE};
    if (s.connected) s = {samples[0].hold, samples[0].exStick.y, samples[0].devType == KPAD_DEV_NUNCHUK, true};
    frames.push_back(s);
    PadHost_Frame();
  }
  PadHost_StopSession();
  PadHost_Reset();
  std::remove(path.c_str());
  EXPECT_FALSE(capture.Contains("no longer follows"));
  EXPECT_EQ(frames[5].hold & KPAD_BUTTON_A, KPAD_BUTTON_A);  // 0.25 s at 20 frames a second
  EXPECT_EQ(frames[4].hold & KPAD_BUTTON_A, 0u);
  EXPECT_EQ(frames[6].hold & KPAD_BUTTON_A, 0u);
  for (int f = 10; f < 15; ++f) EXPECT_EQ(frames[f].hold, KPAD_BUTTON_B | KPAD_BUTTON_PLUS) << f;
  EXPECT_EQ(frames[15].hold, 0u);
  EXPECT_EQ(frames[20].stickY, 1.0f);
  EXPECT_EQ(frames[29].stickY, 1.0f);
  EXPECT_TRUE(frames[29].nunchuk);
  EXPECT_FALSE(frames[30].nunchuk);
  EXPECT_TRUE(frames[30].connected);
  EXPECT_TRUE(frames[34].connected);
  EXPECT_FALSE(frames[36].connected);
}

}  // namespace
