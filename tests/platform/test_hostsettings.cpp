#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/hostsettings.h"
#include "platform/sc/sc.h"
#include "tests/support/tempfiles.h"

namespace {

bool Parse(std::vector<const char*> args, HostSettings* s, std::string* error) {
  args.insert(args.begin(), "zendrabo");
  return HostSettings_Parse((int)args.size(), args.data(), s, error);
}

TEST(HostSettings, EverySettingIsRead) {
  HostSettings s;
  std::string error;
  ASSERT_TRUE(Parse({"--disc", "d", "--flash", "f", "--language", "de", "--headless", "--frames", "300", "--fps",
                     "59.94", "--screenshot", "shot.png", "--record", "in.zpad", "--seed", "4294967295",
                     "--raster-threads", "3", "--root", "Test grid walk", "--chooser"},
                    &s, &error))
      << error;
  EXPECT_EQ(s.disc, "d");
  EXPECT_EQ(s.flash, "f");
  EXPECT_EQ(s.language, SC_LANG_GERMAN);
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(s.frames, 300);
  EXPECT_DOUBLE_EQ(s.fps, 59.94);
  EXPECT_EQ(s.screenshot, "shot.png");
  EXPECT_EQ(s.record, "in.zpad");
  EXPECT_TRUE(s.replay.empty());
  EXPECT_EQ(HostSettings_RasterThreads(s, 8), 3);
  EXPECT_FALSE(s.help);
  EXPECT_EQ(s.seed, 4294967295LL);
  EXPECT_EQ(s.root, "Test grid walk");
  EXPECT_TRUE(s.chooser);

  ASSERT_TRUE(Parse({}, &s, &error));
  // By default one rasterising thread per core beyond the first, at least one, at most four.
  const u32 cores[] = {0, 1, 2, 3, 5, 8, 64};
  const s32 threads[] = {1, 1, 1, 2, 4, 4, 4};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(HostSettings_RasterThreads(s, cores[i]), threads[i]) << cores[i];
  EXPECT_EQ(s.frames, -1);
  EXPECT_EQ(s.seed, -1);
  EXPECT_EQ(s.language, -1);
  EXPECT_FALSE(s.headless);
  EXPECT_EQ(s.fps, 0.0);  // a window measures its frames
  EXPECT_TRUE(s.root.empty());
  EXPECT_FALSE(s.chooser);  // the game ends the run

  // Headless, with no clock to keep, every frame is a sixtieth of a second unless given.
  ASSERT_TRUE(Parse({"--headless", "--frames", "5"}, &s, &error));
  EXPECT_DOUBLE_EQ(s.fps, 60.0);
  ASSERT_TRUE(Parse({"--fps", "30", "--headless"}, &s, &error));
  EXPECT_DOUBLE_EQ(s.fps, 30.0);
  // The demo was made at 60 frames a second: in a window too.
  ASSERT_TRUE(Parse({"--demo"}, &s, &error));
  EXPECT_TRUE(s.demo);
  EXPECT_EQ(s.demoSession, "demo");
  EXPECT_DOUBLE_EQ(s.fps, 60.0);
  // --demo takes a session's name when one follows it.
  ASSERT_TRUE(Parse({"--demo", "failure", "--headless"}, &s, &error));
  EXPECT_EQ(s.demoSession, "failure");
  EXPECT_TRUE(s.headless);
  ASSERT_TRUE(Parse({"--demo", "--headless"}, &s, &error));
  EXPECT_EQ(s.demoSession, "demo");
  EXPECT_FALSE(s.replayGoesOn);
  // A replay that parts from its recording goes on only when asked.
  ASSERT_TRUE(Parse({"--replay", "r", "--replay-goes-on"}, &s, &error));
  EXPECT_TRUE(s.replayGoesOn);
  ASSERT_TRUE(Parse({"--replay-goes-on", "--demo", "town"}, &s, &error));
  EXPECT_TRUE(s.replayGoesOn);
}

// The demo writes save files: never into a flash folder that holds files already.
TEST(HostSettings, TheDemoTakesOnlyAnEmptyOrNewFlashFolder) {
  const std::string dir = TempPath("hostsettings_demoflash");
  std::filesystem::remove_all(dir);
  HostSettings s;
  std::string error;
  ASSERT_TRUE(Parse({"--demo", "--flash", dir.c_str()}, &s, &error));
  EXPECT_TRUE(HostSettings_CheckPaths(s, &error)) << error;  // not there yet
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(HostSettings_CheckPaths(s, &error)) << error;  // empty
  std::filesystem::create_directories(dir + "/home");
  EXPECT_FALSE(HostSettings_CheckPaths(s, &error));
  EXPECT_NE(error.find("holds files"), std::string::npos) << error;
  s.demo = false;  // the player's own run uses it as it is
  EXPECT_TRUE(HostSettings_CheckPaths(s, &error)) << error;
  std::filesystem::remove_all(dir);
}

TEST(HostSettings, BadSettingsAreRefused) {
  const std::vector<std::vector<const char*>> bad = {
      {"--frames"},          {"--frames", "-1"}, {"--frames", "12x"},
      {"--fps", "0"},        {"--fps", "nan"},   {"--language", "klingon"},
      {"--colour"},          {"--disc"},         {"--record", "a", "--replay", "b"},
      {"--language", "255"}, {"--seed", "-1"},      {"--seed", "4294967296"},
      {"--seed", "x"},       {"--root"},         {"--root", ""},
      {"--raster-threads", "0"}, {"--raster-threads", "9"}, {"--raster-threads", "two"},
      {"--demo", "--replay", "r"}, {"--demo", "--record", "r"}, {"--demo", "--root", "Test grid walk"},
      {"--demo", "--chooser"},
      {"--demo", "../demo"}, {"--demo", "a b"},
      {"--replay-goes-on"}, {"--replay-goes-on", "--record", "r"},
  };
  for (const auto& args : bad) {
    HostSettings s;
    std::string error;
    EXPECT_FALSE(Parse(args, &s, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(HostSettings, LanguagesByNameCodeOrNumber) {
  const std::pair<const char*, s32> cases[] = {
      {"en", SC_LANG_ENGLISH},
      {"English", SC_LANG_ENGLISH},
      {"nl", SC_LANG_DUTCH},
      {"ja", SC_LANG_JAPANESE},
      {"4", 4},
      {"", -1},
      {"6", SC_LANG_DUTCH},
      {"7", -1},
      {"255", -1},
      {"-1", -1},
      {"300", -1},
      {"x", -1},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(HostSettings_Language(text), code) << text;
}

// The help names every demo session (tools/sessions), each on a line of its own with what it
// shows.
TEST(HostSettings, TheHelpListsEveryDemoSession) {
  const std::filesystem::path sessions = std::filesystem::path(Z_TEST_SOURCE_DIR) / ".." / ".." / "tools" / "sessions";
  const std::string usage = kHostUsage;
  int listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sessions)) {
    if (entry.path().extension() != ".txt") continue;
    const std::string name = entry.path().stem().string();
    const std::string line = "  " + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ');
    const size_t at = usage.find(line);
    EXPECT_NE(at, std::string::npos) << "--help does not list the session \"" << name << "\"";
    if (at != std::string::npos) EXPECT_GT(usage.find('\n', at) - at, line.size() + 10) << name << ": no words";
    ++listed;
  }
  EXPECT_GE(listed, 14);
}

}  // namespace
