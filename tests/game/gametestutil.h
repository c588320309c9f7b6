// Shared fixture of the game-flow tests: a fresh script manager and overlay per test, the
// flow's trace collected, and a root of the test's own with its state table built.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/mission.h"
#include "game/unittestgame.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tests/support/consolecapture.h"
#include "ui/overlay.h"

class FlowTest : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    sLog = &mLog;
    UTGame_SetTrace([](const char* step) { sLog->push_back(step); });
    Overlay::Create();
    ASSERT_NE(Overlay::mpOverlay, nullptr);
    Overlay::mpOverlay->mState = Overlay::kInGame;
    mGame.InitializeStateTable();
  }
  void TearDown() override {
    UTGame_SetTrace(nullptr);
    sLog = nullptr;
    Overlay::Destroy();
    ScriptMgrTest::TearDown();
  }

  // The traced steps that start with prefix, in order.
  std::vector<std::string> Steps(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const std::string& s : mLog)
      if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
  }

  static inline std::vector<std::string>* sLog = nullptr;
  std::vector<std::string> mLog;
  ConsoleCapture mCapture;
  UTGame mGame;
};

// What a mission needs around it: its descriptors (mission types registered, the text added in
// group 7 and fixed up), a storage stand-in and the game state with its stores.
inline void MissionWorld_Create(const char* descriptors, int length) {
  DescMgr::Create(kDescMgrHeapSize);
  MissionDesc_Register();
  DescMgr::AddXML(descriptors, length, 7);
  DescMgr::Fixup();
  McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
  delete storage;
  storage = new McMgr_Wii;
  GameState::Create(nullptr, 256, "title", 10);
}

inline void MissionWorld_Destroy() {
  GameState::Destroy();
  McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
  delete storage;
  storage = nullptr;
  DescMgr::Destroy();
}

// The data base's strings become the test disc's of a language ("us", "de", "fr", "sp", "it" or
// "du"; the data base made with DB_New); false when the disc has no such table.
inline bool DiscStrings_Load(const char* language) {
  delete DB_pDB->mpStrings;
  DB_pDB->mpStrings = new StringMgr(128, 2000);
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/wiistr" + language + ".txt", std::ios::binary);
  std::stringstream strings;
  strings << in.rdbuf();
  if (strings.str().empty()) return false;
  DB_pDB->mpStrings->ParseStrings2Mem(strings.str().data(), (u32)strings.str().size());
  return true;
}
