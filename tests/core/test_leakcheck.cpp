// The leak check stays on for every test: a helper that leaks on purpose, run with the
// same sanitizer settings as the tests, is reported, and a block referenced only from
// console memory is not.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(LeakCheck, DeliberateLeakIsReportedAndBlocksHeldByConsoleMemoryAreNot) {
#if !defined(Z_ASAN)
  GTEST_SKIP() << "built without the leak check";
#else
  const char* dir = std::getenv("TMPDIR");
  const std::string out = std::string(dir && *dir ? dir : "/tmp") + "/leakhelper" + std::to_string(::getpid());
  const std::string cmd = std::string(Z_LEAK_HELPER) + " > " + out + " 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = ReadAll(out);
  std::remove(out.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << text;
  EXPECT_NE(WEXITSTATUS(rc), 0) << text;
  EXPECT_NE(text.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << text;
  EXPECT_NE(text.find("Direct leak of 4242 byte(s) in 1 object(s)"), std::string::npos) << text;
  EXPECT_EQ(text.find("4343 byte"), std::string::npos) << text;
#endif
}
