// The launcher run as a program: headless sessions recorded and replayed, and bad settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Temp(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(::getpid());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int RunLauncher(const std::string& args, const std::string& out) {
  const std::string cmd = std::string(ZENDRABO_EXE) + " " + args + " > " + out + " 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Launcher, HeadlessSessionIsRecordedAndReplayed) {
  const std::string rec = Temp("launcher_rec"), out = Temp("launcher_out");
  ASSERT_EQ(RunLauncher("--headless --frames 20 --fps 60 --record " + rec, out), 0) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("OS: power off"), std::string::npos);
  EXPECT_EQ(ReadAll(rec).substr(0, 4), "ZPAD");
  ASSERT_EQ(RunLauncher("--headless --frames 20 --replay " + rec, out), 0) << ReadAll(out);
  EXPECT_EQ(ReadAll(out).find("no longer follows"), std::string::npos) << ReadAll(out);
  EXPECT_EQ(RunLauncher("--headless --frames 5 --replay " + rec + ".missing", out), 1);
  std::remove(rec.c_str());
  std::remove(out.c_str());
}

TEST(Launcher, BadSettingsStopBeforeTheGameStarts) {
  const std::string out = Temp("launcher_bad");
  EXPECT_EQ(RunLauncher("--frames many", out), 2);
  EXPECT_NE(ReadAll(out).find("usage:"), std::string::npos);
  EXPECT_EQ(RunLauncher("--help", out), 0);
  std::remove(out.c_str());
}

}  // namespace
