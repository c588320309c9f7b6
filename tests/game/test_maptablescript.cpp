// The map table's script on the test disc (data/scripts/testgrid.ds): the lid's note opens the
// world map once a use of the table, so a lid that plays again (a looping animator) cannot
// open the map the player has just closed.
#include <gtest/gtest.h>

#include <string>

#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempfiles.h"

namespace {

int gMapOpens = 0;

class MapTableScript : public testing::Test {
 protected:
  void SetUp() override {
    gMapOpens = 0;
    DScriptMgr::Create();
    DScriptMgr::AddFunction(
        "stub_gotoworldmap", -1,
        [](int, int result) {
          ++gMapOpens;
          VM::ReturnNil(result);
        },
        nullptr);
    DScriptMgr::AddFunction("stub_nobody", -1, [](int, int result) { VM::ReturnNil(result); }, nullptr);
    const std::string level = ReadWholeFile(std::string(Z_TEST_DISC) + "/data/scripts/testgrid.ds");
    ASSERT_FALSE(level.empty());
    ASSERT_EQ(DScriptMgr::LoadScript(level.data(), (int)level.size(), "data/scripts/testgrid.ds"), 1)
        << mConsole.Text();
    const std::string stubs =
        "function stubs() overlay = {} overlay.gotoworldmap = stub_gotoworldmap playermgr = {} "
        "playermgr.player = stub_nobody end";
    ASSERT_EQ(DScriptMgr::LoadScript(stubs.data(), (int)stubs.size(), "stubs.ds"), 1) << mConsole.Text();
    DScriptMgr::Call(Str_Crc32("stubs"), 0, -1);
  }
  void TearDown() override { DScriptMgr::Destroy(); }

  // An event script of the table's objects called with (nil, message), as a container does.
  static void Event(const char* function, const char* msg) {
    VM::mpStack[0] = VM::MakeValue(VM::TYPE_NIL, 0);
    VM::mpStack[1] = VM::MakeValue(VM::TYPE_USERDATA, Str_Crc32(msg));
    DScriptMgr::Call(Str_Crc32(function), 2, -1);
  }

  ConsoleCapture mConsole;
};

TEST_F(MapTableScript, TheLidsNoteOpensTheMapOnceAUse) {
  Event("maptable_lidevent", "maptable_opened");  // no use yet
  EXPECT_EQ(gMapOpens, 0);
  Event("maptable_event", "maptable_use");
  for (int pass = 0; pass < 3; ++pass) Event("maptable_lidevent", "maptable_opened");
  EXPECT_EQ(gMapOpens, 1);
  Event("maptable_event", "maptable_use");
  Event("maptable_lidevent", "maptable_opened");
  Event("maptable_lidevent", "maptable_opened");
  EXPECT_EQ(gMapOpens, 2);
  // Other notes and messages open nothing.
  Event("maptable_event", "maptable_use");
  Event("maptable_lidevent", "maptable_closed");
  EXPECT_EQ(gMapOpens, 2);
  EXPECT_EQ(mConsole.Text().find("rror"), std::string::npos) << mConsole.Text();
}

}  // namespace
