// The AI manager's calls on the AI's managers and pools: their order at creation, each
// frame, at a flush and at destruction, and nothing without a manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/aicallrecord.h"
#include "ai/aimanager.h"

namespace {

// Copies the recorded names into strings and then empties the record, so what it returns is just
// the calls made since the last reset.
std::vector<std::string> Take() {
  std::vector<std::string> out;
  for (const char* c : AiCallRecord::Calls()) out.emplace_back(c);
  AiCallRecord::Reset();
  return out;
}

TEST(AiManager, CallsTheAisPartsInOrderAndNothingWithoutAManager) {
  // Drops whatever was recorded before this test, which the first case, expecting no calls, would
  // otherwise report.
  AiCallRecord::Reset();
  using Calls = std::vector<std::string>;
  // The cases form one sequence and can't be reordered: "create" leaves the manager that the steps
  // up to "destroy" work on.
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and share state only through
    // AiManager's statics.
    void (*step)();
    Calls expected;
  } kCases[] = {
      {"no manager yet",
       [] {
         AiManager::Update(1.0f / 60.0f);
         AiManager::Render();
         AiManager::Flush();
         AiManager::Destroy();
       },
       {}},
      {"create",
       [] { ASSERT_NE(AiManager::Create(), nullptr); },
       {"AiSpatialMgr::Create", "AiPopulousMgr::Create", "AiVoManager::Create", "AiWorldDb::MemPoolCreate",
        "AiScriptActions::SetupScriptFunctions", "AiWorldDbScript::SetupScriptFunctions",
        "AiWorldDbEntryScript::SetupScriptFunctions", "ActionMemPool::Initialize"}},
      {"create again",
       [] {
         // Read before the second Create, to show that it returns the existing manager.
         AiManager* first = AiManager::spAiManager;
         EXPECT_EQ(AiManager::Create(), first);
       },
       {}},
      {"a frame",
       [] {
         AiManager::Update(1.0f / 60.0f);
         AiManager::Render();
       },
       {"AiVoManager::Update", "AiPopulousMgr::Update", "AiSpatialMgr::Render"}},
      {"flush", [] { AiManager::Flush(); }, {"AiVoManager::Flush"}},
      {"destroy",
       [] {
         AiManager::Destroy();
         EXPECT_EQ(AiManager::spAiManager, nullptr);
       },
       {"AiVoManager::Destroy", "AiPopulousMgr::Destroy", "AiSpatialMgr::Destroy", "ActionMemPool::Destroy",
        "AiWorldDb::MemPoolDestroy", "AiNpc::DestroyNomvexClass"}},
      {"destroyed",
       [] {
         AiManager::Update(1.0f / 60.0f);
         AiManager::Flush();
         AiManager::Destroy();
       },
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.step();
    // Compares length and order as well as names. A failed ASSERT_NE in a step leaves only that
    // lambda, so this still runs.
    EXPECT_EQ(Take(), c.expected);
  }
}

}  // namespace
