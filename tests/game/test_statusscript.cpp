// The test disc's status script, compiled with its two functions named by CRC, shows and
// hides the error screens the switch raises and lowers.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/qornheap.h"
#include "tests/game/gametestutil.h"

namespace {

// Hands the disc's status script to a game flow the way the data base does, then drives
// SwitchState and reads the globals the script keeps about its own calls. SetUp stops unless the
// load set mStatusScriptLoaded, and ends with utest_reset, so the counters start afresh for each
// test. The tests do not free the block from Copy after handing it to the callback.
class StatusScriptTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    std::ifstream in(std::string(Z_TEST_DISC) + "/" + kStatusScriptFile, std::ios::binary);
    ASSERT_TRUE(in) << kStatusScriptFile;
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // What the data base hands the flow when the file arrives: bytes of the heap.
    UTGame::StatusFnReadyCB(nullptr, Copy(image.data(), image.size()), (unsigned)image.size(), &mGame);
    ASSERT_EQ(mGame.mStatusScriptLoaded, 1);
    DScriptMgr::Call(Str_Crc32("utest_reset"), 0, -1);
  }
  static float Count(const char* name) { return Number(*Global(name)); }
  static void* Copy(const char* bytes, size_t size) {
    void* p = _Mem_Alloc((u32)size);
    std::memcpy(p, bytes, size);
    return p;
  }
};

TEST_F(StatusScriptTest, ScreensShowAndHideThroughTheScript) {
  mGame.SwitchState(UTGame::kRun, 0);
  mGame.SwitchState(UTGame::kNunchukLost, 0);
  EXPECT_EQ(Count("shows"), 1.0f);
  EXPECT_EQ(Global("shown")->payload, kStatusNunchukLost);
  // Only the disc error brings a second argument; for the other screens the script sees nil here.
  EXPECT_EQ(Global("shownerror")->type, VM::TYPE_NIL);
  mGame.SwitchState(UTGame::kControllerLost, 0);
  EXPECT_EQ(Count("hides"), 1.0f);
  EXPECT_EQ(Global("hidden")->payload, kStatusNunchukLost);
  EXPECT_EQ(Count("shows"), 2.0f);
  EXPECT_EQ(Global("shown")->payload, kStatusControllerLost);
  mGame.mDiscError = 4;
  mGame.SwitchState(UTGame::kDVDError, 0);
  EXPECT_EQ(Count("shows"), 3.0f);
  EXPECT_EQ(Number(*Global("shownerror")), 4.0f);
  mGame.SwitchState(UTGame::kRun, 0);
  // One hide per screen: the Nunchuk's by the controller screen, the controller's by the disc
  // error, the disc error's by the run state.
  EXPECT_EQ(Count("hides"), 3.0f);
  EXPECT_EQ(Global("hidden")->payload, kStatusDVDError);
}

TEST_F(StatusScriptTest, ABrokenStatusFileLeavesTheScreensUnshownWithAConsoleLine) {
  // A second flow, because SetUp has already set the flag in mGame.
  UTGame game;
  const char junk[] = "function (";
  // The size leaves out the closing zero, so the block holds 10 bytes and no terminator.
  UTGame::StatusFnReadyCB(nullptr, Copy(junk, sizeof junk - 1), sizeof junk - 1, &game);
  EXPECT_EQ(game.mStatusScriptLoaded, 0);
  EXPECT_TRUE(mCapture.Contains("did not load"));
  UTGame::StatusFnReadyCB(nullptr, nullptr, 0, &game);
  EXPECT_EQ(game.mStatusScriptLoaded, 0);
}

}  // namespace
