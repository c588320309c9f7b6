// A scene from the test disc: an archetype file and a script file go through the data
// base's file-kind handlers, and the script makes objects through "componentmgr",
// messages them, watches them update for a few frames and lets them go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/qornheap.h"
#include "resources/db_fix.h"
#include "tests/objects/containertestutil.h"

namespace {

using namespace containertest;

// Hands a file of the test disc to a file-kind handler, as the data base does.
void Feed(const char* path, DBExtensionHandler handler, const char* ext) {
  std::ifstream in(std::string(Z_TEST_DISC) + "/" + path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << path;
  DBFileQEntry e = {};
  e.length = (u32)bytes.size();
  e.buffer = _Mem_Alloc(e.length);
  ASSERT_NE(e.buffer, nullptr);
  std::memcpy(e.buffer, bytes.data(), e.length);
  std::snprintf(e.name, sizeof e.name, "%s", path);
  handler(&e, ext, nullptr);
}

void RunScript(const char* function) { DScriptMgr::Call(Str_Crc32(function), 0, -1); }

std::string ScriptLog() {
  const VM::VarType* v = VM::GetVar(Str_Crc32("log"));
  const char* text = v ? VM::GetString(v) : nullptr;
  return text ? text : "(no log)";
}

TEST_F(ContainerTest, AScriptedSceneMakesMessagesUpdatesAndReleasesObjects) {
  Feed("data/objects/scene.at", Dataset_ExtensionCB_at, ".at");
  Feed("data/scripts/scene.ds", Dataset_ExtensionCB_ds, ".ds");
  ASSERT_NE(ArchetypeMgr::Find((int)Name("lantern")), nullptr);
  for (const char* n : {"light", "body", "board", "light_on", "light_off", "open", "read"}) Name(n);
  Rom signRom("signpost", "sign", {0, 0, 0});
  RomInstanceStr* sign = signRom.Make();

  RunScript("scene_start");
  EXPECT_EQ(ScriptLog(), "made;placed;signpost;lantern on;crate open;sign read;");
  EXPECT_EQ(Log().back(), "signpost.board.msg read");
  EXPECT_EQ(sign->GetRefCount(), 1);  // the sign's own

  const float dt = 1.0f / 60.0f;
  for (int frame = 0; frame < 4; ++frame) {
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    DScriptMgr::Update(dt);
  }
  EXPECT_EQ(ScriptLog(), "made;placed;signpost;lantern on;crate open;sign read;tick1;tick2;tick3;lantern off;tick4;");

  // The lantern and the sign go with their creator's lock; the crate was not made to.
  RunScript("scene_end");
  EXPECT_EQ(sign->GetRefCount(), 0);
  ComponentContainerMgr::Flush();
  RunScript("scene_check");
  EXPECT_EQ(ScriptLog(),
            "made;placed;signpost;lantern on;crate open;sign read;tick1;tick2;tick3;lantern off;tick4;"
            "lantern gone;crate kept;sign gone;crate gone;");
  EXPECT_EQ(ComponentContainerMgr::GetFirstContainer(), nullptr);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "?.light.msg light_off"), 1);
  EXPECT_FALSE(mConsole->Contains("Error")) << mConsole->Text();
}

}  // namespace
