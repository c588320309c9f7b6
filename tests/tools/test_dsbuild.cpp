// The script compiler run as a program: a script that compiles becomes an image, one
// that does not is named with the line of its first error and fails the build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/tempfiles.h"

namespace {

std::string Temp(const char* name) { return TempPath(name); }
std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

// Runs dsbuild on the source text; its exit status, and what it wrote to stderr in *err.
int Build(const std::string& text, const std::string& source, const std::string& image, std::string* err) {
  std::ofstream(source, std::ios::binary) << text;
  const std::string errPath = Temp("dsbuild_err");
  const std::string cmd = std::string(DSBUILD_EXE) + " " + source + " " + image + " > /dev/null 2> " + errPath;
  const int rc = std::system(cmd.c_str());
  *err = ReadAll(errPath);
  std::remove(errPath.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(DsBuild, FailedCompileNamesTheScriptAndItsFirstErrorLineAndFails) {
  const std::string source = Temp("broken") + ".ds", image = Temp("broken_image");
  std::remove(image.c_str());
  std::string err;
  const int rc = Build(
      "function f()\n"
      "  x = 1\n"
      "end\n"
      "\n"
      "function g()\n"
      "  local a\n"
      "  a = = 2\n"
      "  y = 3 +\n"
      "end\n",
      source, image, &err);
  EXPECT_NE(rc, 0);
  EXPECT_NE(err.find("script '" + source + "' did not compile, first error at line 7\n"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(image), "");  // no image written

  // A good script gives the image and status 0.
  EXPECT_EQ(Build("function f()\n  x = 1\nend\n", source, image, &err), 0) << err;
  EXPECT_EQ(ReadAll(image).substr(0, 4), std::string("\x1B\xAD\xBA\xBE", 4));
  std::remove(source.c_str());
  std::remove(image.c_str());
}

}  // namespace
