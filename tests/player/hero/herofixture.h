// Fixture of the hero tests: the person fixture with the player's descriptor types, a game
// state, the person manager and a floor of 100 x 100 at y = 0; heroes made at a start,
// script helpers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/singleton.h"
#include "person/personsimmgr.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "tests/person/personfixture.h"

namespace herotest {

class HeroFixture : public persontest::PersonFixture {
 protected:
  // The descriptors of the test go in after this.
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    PlayerDesc_Register();
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = new McMgr_Wii;
    GameState::Create(nullptr, 256, "title", 10);
    ASSERT_NE(GameState::GetGamePersistence(), nullptr);
    PersonSimMgr::Create();
    ASSERT_NE(PersonSimMgr::mpMgr, nullptr);
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    mBaseHandles = TriggerMgr::scBroadPhaseObjects;
  }
  void TearDown() override {
    mPlayer.reset();
    PersonSimMgr::Destroy();
    GameState::Destroy();
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = nullptr;
    PersonFixture::TearDown();
  }

  // Rows right, up, forward, position: forward (cos a, 0, sin a).
  static Mtx_t Start(V_t at, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Mtx_t{{s, 0, -c, 0, 0, 1, 0, 0, c, 0, s, 0, at.x, at.y, at.z, 1}};
  }
  // A hero of the record at the start, also the script global "player".
  Player* Hero(u32 desc, V_t at = {0, 0, 0}, float angle = 0.0f) {
    const Mtx_t m = Start(at, angle);
    mPlayer.reset(new Player(&m, (int)desc, 0));
    VM::VarType v;
    VM::SetObject(&v, mPlayer->GetNomvexTable());
    VM::SetVar(Str_Crc32("player"), &v);
    return mPlayer.get();
  }
  void Run(const std::string& body) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "herotest.ds"), 1) << body;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
  }
  bool Said(std::string line) const {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return mConsole->Contains(line);
  }
  void Forget() {
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
  }
  static int PlayersInPool() { return PersonSimMgr::mpMgr->maPools[1].mNumInUse; }
  static u8* Block() {
    return static_cast<u8*>(GameState::GetGamePersistence()->Load(Player::kPersistKey));
  }

  struct Deleter {
    void operator()(Player* p) const { delete p; }
  };
  std::unique_ptr<Player, Deleter> mPlayer;
  int mBaseHandles = 0;
};

}  // namespace herotest
