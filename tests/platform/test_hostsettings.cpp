#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/hostsettings.h"
#include "platform/sc/sc.h"

namespace {

bool Parse(std::vector<const char*> args, HostSettings* s, std::string* error) {
  args.insert(args.begin(), "zendrabo");
  return HostSettings_Parse((int)args.size(), args.data(), s, error);
}

TEST(HostSettings, EverySettingIsRead) {
  HostSettings s;
  std::string error;
  ASSERT_TRUE(Parse({"--disc", "d", "--flash", "f", "--language", "de", "--headless", "--frames", "300", "--fps",
                     "59.94", "--screenshot", "shot.png", "--record", "in.zpad", "--seed", "4294967295"},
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
  EXPECT_FALSE(s.help);
  EXPECT_EQ(s.seed, 4294967295LL);

  ASSERT_TRUE(Parse({}, &s, &error));
  EXPECT_EQ(s.frames, -1);
  EXPECT_EQ(s.seed, -1);
  EXPECT_EQ(s.language, -1);
  EXPECT_FALSE(s.headless);
}

TEST(HostSettings, BadSettingsAreRefused) {
  const std::vector<std::vector<const char*>> bad = {
      {"--frames"},          {"--frames", "-1"}, {"--frames", "12x"},
      {"--fps", "0"},        {"--fps", "nan"},   {"--language", "klingon"},
      {"--colour"},          {"--disc"},         {"--record", "a", "--replay", "b"},
      {"--language", "255"}, {"--seed", "-1"},      {"--seed", "4294967296"},
      {"--seed", "x"},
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

}  // namespace
