// The pad-session writer: scripts read or refused, and a written session replayed through the
// remote stand-in gives the script's buttons, stick, pointer, extension, remotes and disc
// faults in the frames it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pad/kpad.h"
#include "platform/pad/padhost.h"
#include "platform/pad/wpad.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempfiles.h"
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
      {"length 2\npoint 0 1.5 from 0 to 1\n", "line 2: point <x> <y> from <time> to <time>, x and y -1 to 1"},
      {"length 2\nextension classic from 0 to 1\n", "line 2: extension unsupported from <time> to <time>"},
      {"length 2\nsecond remote at 1\n", "line 2: second remote from <time> to <time>"},
      {"length 2\ndisc open from 0 to 1\n", "line 2: disc out|slow from <time> to <time>"},
      // A frame rate or a length given twice: neither is dropped in silence.
      {"fps 60\nlength 2\n# slower\nfps 30\n", "line 4: fps given twice (first on line 1)"},
      {"length 2\nfps 60\nlength 20\n", "line 3: length given twice (first on line 1)"},
      {"length 2\nlength 2\n", "line 2: length given twice (first on line 1)"},
  };
  for (const auto& c : cases) {
    PadScript script;
    std::string error;
    EXPECT_FALSE(PadScript_Parse(c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

// A session lasts at most an hour, and its frames (its length at its frame rate, rounded up)
// are at most an hour's at 60 frames a second: a length past either is refused naming the
// length's line and the values as they were written, by the reader, the writer and the command,
// which writes nothing; the most a session holds is taken.
TEST(PadScript, ALengthPastAnHourOrTheFramesASessionHoldsIsRefused) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"length 1e9\n", "line 1: length 1e9 is more than the 3600 seconds (an hour) a session lasts"},
      {"length 3e38\n", "line 1: length 3e38 is more than the 3600 seconds (an hour) a session lasts"},
      {"length 2147483647\n", "line 1: length 2147483647 is more than the 3600 seconds (an hour) a session lasts"},
      // Just past the hour, named as written (not rounded to the hour).
      {"length 3600.001\n", "line 1: length 3600.001 is more than the 3600 seconds (an hour) a session lasts"},
      // Sixty hours at one frame a second: no more frames than an hour at 60, but sixty hours.
      {"fps 1\nlength 216000\n", "line 2: length 216000 is more than the 3600 seconds (an hour) a session lasts"},
      // The frame rate given after the length: the length's line.
      {"# a long one\nlength 217\nfps 1000\n",
       "line 2: length 217 at 1000 frames a second is more than the 216000 frames a session holds"},
      {"fps 1e3\nlength 216.0001\n",
       "line 2: length 216.0001 at 1e3 frames a second is more than the 216000 frames a session holds"},
  };
  for (const auto& c : cases) {
    PadScript script;
    std::string error;
    EXPECT_FALSE(PadScript_Parse(c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
  PadScript most;
  std::string error;
  ASSERT_TRUE(PadScript_Parse("fps 60\nlength 3600\n", &most, &error)) << error;
  int frames = 0;
  EXPECT_TRUE(PadScript_Frames(most, &frames));
  EXPECT_EQ(frames, 216000);
  PadScript hour;
  ASSERT_TRUE(PadScript_Parse("fps 1\nlength 3600\n", &hour, &error)) << error;
  EXPECT_TRUE(PadScript_Frames(hour, &frames));
  EXPECT_EQ(frames, 3600);

  const std::string script = TempPath("padlong.txt"), out = TempPath("padlong.zpad"), log = TempPath("padlong.log");
  PadScript tooLong;
  tooLong.length = 1e9f;
  EXPECT_FALSE(PadScript_Write(tooLong, out.c_str(), &error));
  EXPECT_FALSE(std::filesystem::exists(out));
  PadScript sixtyHours;
  sixtyHours.fps = 1.0f;
  sixtyHours.length = 216000.0f;
  EXPECT_FALSE(PadScript_Write(sixtyHours, out.c_str(), &error));
  EXPECT_FALSE(std::filesystem::exists(out));
  std::ofstream(script) << "fps 60\nlength 1e9\npress A at 1\n";
  EXPECT_NE(std::system((std::string(PADBUILD_EXE) + " " + script + " " + out + " 2>" + log).c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(ReadWholeFile(log).find(script + ": line 2: length 1e9 is more than the 3600 seconds"), std::string::npos)
      << ReadWholeFile(log);
  for (const std::string& f : {script, out, log}) std::remove(f.c_str());
}

// A script's session lasts at most an hour, at most 216,000 frames, with at most two remotes
// connected: its busiest minute (both remotes and the Nunchuk in use at 60 frames a second, the
// rate where an hour holds the most frames) sixty times over stays within the 256 MiB a replay
// reads, so no script's session is cut on its replay.
TEST(PadScript, AnHourOfTheBusiestScriptStaysWithinTheBytesAReplayReads) {
  PadScript script;
  std::string error;
  ASSERT_TRUE(
      PadScript_Parse("fps 60\nlength 60\nsecond remote from 0 to 60\nhold A B from 0 to 60\n"
                      "stick 1 -1 from 0 to 60\npoint 0.5 0.5 from 0 to 60\ntilt 1 from 0 to 60\n",
                      &script, &error))
      << error;
  const std::string path = TempPath("padbusy.zpad");
  ASSERT_TRUE(PadScript_Write(script, path.c_str(), &error)) << error;
  const u64 minute = std::filesystem::file_size(path);
  EXPECT_GT(minute, 3600u * 2 * 3 * 68);  // both remotes' samples are in it
  EXPECT_LT(minute * 60, 256ull << 20) << minute;
  std::remove(path.c_str());
}

// The script written as a session file in the temp folder and its replay started through the
// remote stand-in; the file's path (empty, with a failure, when that could not be done).
std::string StartScript(const char* name, const char* text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zendrabo_" + std::string(name) + "_" + std::to_string(getpid()) + ".zpad"))
                               .string();
  PadScript script;
  std::string error;
  if (!PadScript_Parse(text, &script, &error) || !PadScript_Write(script, path.c_str(), &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  PadHost_Reset();
  KPADInit();
  if (!PadHost_StartReplay(path.c_str())) {
    ADD_FAILURE() << "the session " << path << " does not replay";
    return "";
  }
  return path;
}

TEST(PadScript, AWrittenSessionReplaysTheScriptFrameByFrame) {
  ConsoleCapture capture;
  const std::string path =
      StartScript("padscript", "# a short session\nfps 20\nlength 2\npress A at 0.25\nhold B PLUS from 0.5 to 0.75\n"
                               "stick 0 1 from 1 to 1.5\nnunchuk off from 1.5 to 1.75\nunplug from 1.75 to 2\n");
  ASSERT_FALSE(path.empty());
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

std::vector<PadDiscFault> gFaults;  // the drive's states as the replay made them, frame by frame

TEST(PadScript, ThePointerAnExtensionASecondRemoteAndTheDiscsFaultsReplayInTheirFrames) {
  ConsoleCapture capture;
  const std::string path = StartScript("padfaults",
                                       "fps 20\nlength 3\npoint 0.5 -0.25 from 0.25 to 0.5\n"
                                       "extension unsupported from 0.5 to 0.75\nsecond remote from 1 to 1.5\n"
                                       "disc out from 1.5 to 2\ndisc slow from 2 to 2.5\n");
  ASSERT_FALSE(path.empty());
  gFaults.clear();
  PadHost_SetDiscFaultHandler([](PadDiscFault f) { gFaults.push_back(f); });
  struct Seen {
    bool pointer;
    float x, y;
    u32 devType;
    bool second;   // a second remote's samples read
    PadDiscFault fault;
  };
  std::vector<Seen> frames;
  for (int f = 0; f < 60; ++f) {
    KPADStatus samples[KPAD_MAX_SAMPLES], second[KPAD_MAX_SAMPLES];
    const s32 n = KPADRead(0, samples, KPAD_MAX_SAMPLES);
    const s32 n2 = KPADRead(1, second, KPAD_MAX_SAMPLES);
    for (s32 ch = 2; ch < 4; ++ch) KPADRead(ch, second, KPAD_MAX_SAMPLES);
    ASSERT_TRUE(f == 0 || n > 0) << f;
    frames.push_back({samples[0].dpdValid != 0, samples[0].pos.x, samples[0].pos.y, samples[0].devType,
                      n2 > 0 && second[0].err == KPAD_ERR_NONE, PadHost_DiscFault()});
    if (f == 25) WPADDisconnect(1);  // as the console does with a remote beyond its player limit
    PadHost_Frame();
  }
  const PadDiscFault atEnd = PadHost_DiscFault();
  PadHost_StopSession();
  PadHost_SetDiscFaultHandler(nullptr);
  PadHost_Reset();
  std::remove(path.c_str());
  EXPECT_FALSE(capture.Contains("no longer follows"));
  // The pointer on the screen over its span only.
  EXPECT_FALSE(frames[4].pointer);
  for (int f = 5; f < 10; ++f) {
    EXPECT_TRUE(frames[f].pointer) << f;
    EXPECT_EQ(frames[f].x, 0.5f);
    EXPECT_EQ(frames[f].y, -0.25f);
  }
  EXPECT_FALSE(frames[10].pointer);
  // The unsupported extension in the Nunchuk's place, then the Nunchuk again.
  EXPECT_EQ(frames[9].devType, KPAD_DEV_NUNCHUK);
  for (int f = 10; f < 15; ++f) EXPECT_EQ(frames[f].devType, KPAD_DEV_NOT_SUPPORTED) << f;
  EXPECT_EQ(frames[15].devType, KPAD_DEV_NUNCHUK);
  // The second remote reads from the frame after it was plugged in until the game disconnects
  // it: from then on it reads nothing, as a live one would.
  EXPECT_FALSE(frames[20].second);
  EXPECT_TRUE(frames[21].second);
  EXPECT_TRUE(frames[25].second);
  EXPECT_FALSE(frames[26].second);
  EXPECT_FALSE(frames[29].second);
  // The disc out, slow, then well again, each from its first frame; the handler heard each
  // change once.
  EXPECT_EQ(frames[29].fault, kPadDiscWell);
  EXPECT_EQ(frames[30].fault, kPadDiscOut);
  EXPECT_EQ(frames[39].fault, kPadDiscOut);
  EXPECT_EQ(frames[40].fault, kPadDiscSlow);
  EXPECT_EQ(frames[49].fault, kPadDiscSlow);
  EXPECT_EQ(frames[50].fault, kPadDiscWell);
  EXPECT_EQ(atEnd, kPadDiscWell);
  EXPECT_EQ(gFaults, (std::vector<PadDiscFault>{kPadDiscOut, kPadDiscSlow, kPadDiscWell}));
}

}  // namespace
