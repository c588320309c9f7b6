// Host files written whole: a write that fails on the way leaves the previous file (or
// none) under the final name, and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/hostfile.h"
#include "platform/vi/vihost.h"
#include "tests/support/consolecapture.h"

namespace {

namespace fs = std::filesystem;

class HostFileTest : public testing::Test {
 protected:
  void SetUp() override {
    mDir = fs::temp_directory_path() / ("hostfile" + std::to_string(::getpid()));
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override {
    HostFileTest_FailWritesAfter(-1);
    fs::remove_all(mDir);
  }
  std::string Path(const char* name) const { return (mDir / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The names in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mDir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path mDir;
};

TEST_F(HostFileTest, AFailedWriteLeavesThePreviousFileOrNone) {
  struct Case {
    const char* name;
    bool previous;  // a file is there before
    s64 failAfter;  // -1: the write succeeds
  };
  const Case cases[] = {
      {"new file written", false, -1},     {"old file replaced", true, -1},      {"new file, fails midway", false, 5},
      {"old file, fails midway", true, 5}, {"old file, fails at once", true, 0},
  };
  const std::string data = "the new contents of the file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    const std::string path = Path("out.bin");
    fs::remove(path);
    if (c.previous) std::ofstream(path, std::ios::binary) << "old";
    HostFileTest_FailWritesAfter(c.failAfter);
    const bool ok = HostFile_Replace(path.c_str(), data.data(), data.size());
    HostFileTest_FailWritesAfter(-1);
    EXPECT_EQ(ok, c.failAfter < 0);
    EXPECT_EQ(console.Contains("HostFile: cannot write"), c.failAfter >= 0);
    if (c.failAfter < 0)
      EXPECT_EQ(Read(path), data);
    else if (c.previous)
      EXPECT_EQ(Read(path), "old");
    else
      EXPECT_FALSE(fs::exists(path));
    // Nothing but the final file is left in the folder.
    EXPECT_EQ(Names(), (fs::exists(path) ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{}));
  }
}

TEST_F(HostFileTest, NamesThatCannotBeWrittenAreRefused) {
  ConsoleCapture console;
  EXPECT_FALSE(HostFile_Replace(Path("missing/out.bin").c_str(), "x", 1));
  EXPECT_TRUE(console.Contains("HostFile: cannot create"));
  EXPECT_FALSE(HostFile_Replace((mDir.string() + "/").c_str(), "x", 1));  // a folder
  EXPECT_TRUE(console.Contains("is not a regular file"));
  EXPECT_TRUE(Names().empty());
}

// Only a regular file is written over: a named pipe and a device node under the name stay as
// they were (as root a rename would replace even a device of the machine); a symbolic link is
// replaced itself, and what it leads to (here a device) is not touched.
TEST_F(HostFileTest, OnlyARegularFileIsReplaced) {
  const std::string fifo = Path("pipe"), device = Path("device");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A device of our own (the null device's numbers) where the test may make one.
  const bool ownDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const std::string node = ownDevice ? device : "/dev/null";
  struct stat before = {};
  ASSERT_EQ(::stat(node.c_str(), &before), 0);
  for (const std::string& path : {fifo, node}) {
    SCOPED_TRACE(path);
    ConsoleCapture console;
    EXPECT_FALSE(HostFile_Replace(path.c_str(), "picture", 7));
    EXPECT_TRUE(console.Contains("is not a regular file; it is left as it is")) << console.Text();
  }
  struct stat st = {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, before.st_rdev);

  const std::string link = Path("link.png");
  fs::create_symlink(node, link);
  EXPECT_TRUE(HostFile_Replace(link.c_str(), "new", 3));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Read(link), "new");
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(HostFileTest, AReplacementStoppedInsideLeavesWhatAPowerCutWould) {
  struct Stop {
    HostFileStep at;
    static bool Proceed(HostFileStep step, void* user) { return step != static_cast<Stop*>(user)->at; }
  };
  const std::string path = Path("out.bin");
  for (const HostFileStep at : {HostFileStep::Rename, HostFileStep::SyncFolder}) {
    ConsoleCapture console;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "old";
    Stop stop{at};
    HostFileReplaceOptions opt;
    opt.proceed = Stop::Proceed;
    opt.user = &stop;
    EXPECT_FALSE(HostFile_Replace(path.c_str(), "new", 3, &opt));
    EXPECT_EQ(console.Text(), "");
    if (at == HostFileStep::Rename) {
      EXPECT_EQ(Read(path), "old");  // the synced temporary file is left beside it
      ASSERT_EQ(Names().size(), 2u);
      for (const std::string& name : Names())
        if (name != "out.bin") {
          EXPECT_EQ(Read(Path(name.c_str())), "new");
        }
    } else {
      EXPECT_EQ(Read(path), "new");
      EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
    }
    for (const std::string& name : Names())
      if (name != "out.bin") fs::remove(Path(name.c_str()));
  }
}

TEST_F(HostFileTest, AScreenshotThatFailsMidwayLeavesThePreviousPicture) {
  ConsoleCapture console;
  const std::string path = Path("shot.png");
  const std::vector<u8> red(4 * 4 * 3, 0x80);
  ASSERT_TRUE(VIHost_WritePng(path.c_str(), red.data(), 4, 4));
  const std::string before = Read(path);
  EXPECT_EQ(before.substr(1, 3), "PNG");
  const std::vector<u8> blue(8 * 8 * 3, 0x20);
  HostFileTest_FailWritesAfter(20);
  EXPECT_FALSE(VIHost_WritePng(path.c_str(), blue.data(), 8, 8));
  HostFileTest_FailWritesAfter(-1);
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"shot.png"});
}

}  // namespace
