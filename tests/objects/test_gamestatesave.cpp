// Saved object state through the whole save road: containers keep their state in the game
// state's stores, a checkpoint commits it, a save writes it into the flash folder, and
// after a new start and a load a container made anew finds its state again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/input.h"
#include "core/job.h"
#include "core/qornheap.h"
#include "objects/componentcontainer.h"
#include "platform/nand/nand.h"
#include "resources/db.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/tempflash.h"

using namespace containertest;

namespace {

class GameStateSaveContainers : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();  // with the stream manager's data base
    ASSERT_NE(DB_pDB, nullptr);
    mFlash = std::make_unique<TempFlash>();
    mInput = Input_New(kInputTypeRemote, 0);
    Start();
  }
  void TearDown() override {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    GameState::Destroy();
    Persistence_SetStoreCalls(nullptr);
    Input_Delete(mInput);
    mFlash.reset();
    ContainerTest::TearDown();
  }
  // A game state and storage manager of their own, handed to the object model.
  void Start() {
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = new McMgr_Wii;
    GameState::Create(nullptr, 256, "title", 10);
    GameState::InstallPersistenceCalls();
    // The fixture's stream manager has no disc reader: the flow gets its script from the
    // bundled test disc directly, as the data base would hand it over.
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/sgiistat.ds", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    void* buf = _Mem_Alloc((u32)script.size());
    std::memcpy(buf, script.data(), script.size());
    SaveGame::StaticDataReady(nullptr, buf, (unsigned)script.size(), GameState::pGS->mpSaveGame);
    ASSERT_TRUE(GameState::pGS->mpSaveGame->mScriptReady);
    ASSERT_FALSE(mConsole->Contains("did not load"));
  }
  void Frame() {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    mInput->pressed = kInputA;  // the first answer of any question
    GameState::Update(mInput, 1.0f / 60);
    DScriptMgr::Update(1.0f / 60);
    mInput->pressed = 0;
  }
  bool RunUntilIdle() {
    SaveGame* flow = GameState::pGS->mpSaveGame;
    const auto idle = [&] {
      return !GameState::pGS->mBusy && !GameState::pGS->mRequest && flow->isIdle() && !flow->mbMessagePosted &&
             !flow->mMenuShown;
    };
    for (int i = 0; i < 900 && !idle(); ++i) Frame();
    return idle();
  }

  std::unique_ptr<TempFlash> mFlash;
  Input* mInput = nullptr;
};

}  // namespace

TEST_F(GameStateSaveContainers, AContainerMadeAnewAfterALoadFindsItsSavedState) {
  // The save data made at an earlier boot (its banner's textures would come through the
  // disc, which the fixture's stream manager does not read).
  mFlash->Put("/home/banner.bin", std::string(kBannerFileSize, 'b'));
  std::string fresh(kSaveGameFileSize, '\0');
  SaveGame_FreshGameFile(fresh.data(), kSaveGameFileSize);
  for (int i = 1; i <= 4; ++i) mFlash->Put("/home/game" + std::to_string(i) + ".dat", fresh);
  mFlash->Put("/home/globals.dat", std::string(kGlobalFileSize, 'g'));
  GameState::SetGlobalSaveID(0x700);
  Rom chest("chest", "saved", {0, 0, 0}), crate("crate", "global", {1, 0, 0});
  RomInstanceStr* chestEntry = chest.Make();
  RomInstanceStr* crateEntry = crate.Make();
  for (auto [entry, state] : {std::pair{chestEntry, 42u}, std::pair{crateEntry, 77u}}) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(entry, nullptr, 1, 1, nullptr, 0, 0);
    ASSERT_NE(c, nullptr);
    ProbeOf(c, 0)->mState = state;
    c->Release();
  }
  GameState::CommitMission(0);
  GameState::CommitGame(0);
  ASSERT_EQ(GameState::McSave(1, 0), 1);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(GameState::IsSaveStatusOK());

  // A new start over the same folder, then the load.
  GameState::Destroy();
  NANDTest_Reset();
  ASSERT_NO_FATAL_FAILURE(Start());
  GameState::SetGlobalSaveID(0x700);
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(chestEntry, nullptr, 1, 1, nullptr, 0, 0);
  EXPECT_EQ(ProbeOf(c, 0)->mState, 0xEEEEu);  // nothing saved in this run yet
  Destroy(c);
  GameState::FlushMission();
  ASSERT_EQ(GameState::McLoad(1, 1), 1);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(GameState::IsSaveStatusOK());
  GameState::CancelMission(0);
  GameState::CancelGame(0);
  for (auto [entry, state] : {std::pair{chestEntry, 42u}, std::pair{crateEntry, 77u}}) {
    c = ComponentContainerMgr::CreateContainer(entry, nullptr, 1, 1, nullptr, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ProbeOf(c, 0)->mState, state);
    Destroy(c);
  }
}
