// The game state over the real save flow, storage manager and flash stand-in, driven
// frame by frame with the test disc's save script: requests, busy and idle, the stores'
// checkpoint snapshots, the options, and whole saves and loads through the flash folder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cdvd.h"
#include "core/input.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "objects/persistencemgr.h"
#include "platform/dvd/dvd.h"
#include "platform/nand/nand.h"
#include "platform/sc/sc.h"
#include "resources/db.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "save/savegame_include.h"
#include "script/dscriptmgr.h"
#include "sound/soundgroup.h"
#include "sound/soundmgr.h"
#include "tests/save/savetestutil.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempflash.h"

namespace {

using Corvanth::Sound::SoundMgrSingleton;

constexpr float kFrame = 1.0f / 60;

int gSystemConditions = 0;
int SystemConditions() { return gSystemConditions; }

// The user volume of the effects (0), music (1) or voice (2) group.
float GroupVolume(int index) {
  for (u32 name : {0xC48F3A34u, 0xCD52224Au, 0x4561D862u})
    SoundMgrSingleton::Instance()->RegisterGroup(Corvanth::Crc32::FromValue(name), "");
  return SoundMgrSingleton::Instance()->GetGroup(1u << index)->GetVolume();
}

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Fills a store with `blocks` blocks of `size` bytes, ids from `first`, bytes from `seed`.
void Fill(PersistenceMgr* store, u32 first, int blocks, u32 size, u8 seed) {
  for (int b = 0; b < blocks; ++b) {
    u8* data = static_cast<u8*>(store->Save(first + (u32)b, size));
    ASSERT_NE(data, nullptr);
    for (u32 i = 0; i < size; ++i) data[i] = (u8)(seed + b * 7 + i);
  }
}

class GameStateTest : public testing::Test {
 protected:
  void SetUp() override {
    mConsole = std::make_unique<ConsoleCapture>();
    mFlash = std::make_unique<TempFlash>();
    mDisc = std::make_unique<savetest::DiscWithDatabase>(Z_TEST_DISC);
    DScriptMgr::Create();
    mInput = Input_New(kInputTypeRemote, 0);
    gSystemConditions = 0;
    GameState_SetSystemConditionCall(SystemConditions);
    // The three volume groups exist, at volumes Create must replace.
    for (int i = 0; i < 3; ++i) {
      GroupVolume(i);
      SoundMgrSingleton::Instance()->SetGroupVolume(1u << i, 0.05f);
    }
    Start();
  }
  void TearDown() override {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    GameState::Destroy();
    GameState_SetSystemConditionCall(nullptr);
    Input_Delete(mInput);
    DScriptMgr::Destroy();
    mDisc.reset();
    mFlash.reset();
  }

  // A game state and a storage manager of their own, the save script loaded.
  void Start() {
    McMgr_Wii*& storage = Corvanth::Singleton<McMgr_Wii, 10>::m_instance;
    delete storage;
    storage = new McMgr_Wii;
    GameState::Create(nullptr, 256, "title", 10);
    ASSERT_NE(GameState::pGS, nullptr);
    mFlow = GameState::pGS->mpSaveGame;
    for (int i = 0; i < 100 && !mFlow->mScriptReady; ++i) Frame();
    ASSERT_TRUE(mFlow->mScriptReady);
  }
  // The machine starts again over the same flash folder.
  void Restart() {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    GameState::Destroy();
    NANDTest_Reset();
    Start();
  }

  // One frame: the jobs, the game state (storage manager, save flow, requests), then the
  // script manager. With `answer`, A is pressed (the first answer of any question).
  void Frame(bool answer = false) {
    EXPECT_TRUE(NANDTest_WaitIdle(5000));
    JobLib_ExecuteUpdateJobs(kFrame);
    mInput->pressed = answer ? kInputA : 0;
    GameState::Update(mInput, kFrame);
    DScriptMgr::Update(kFrame);
    mInput->repeat = 0;
    mInput->pressed = 0;
  }
  bool Idle() const {
    return !GameState::pGS->mBusy && mFlow->isIdle() && !mFlow->mbMessagePosted && !mFlow->mMenuShown &&
           GameState::pGS->mRequest == 0;
  }
  // Frames until the game state is idle, answering every question with its first answer.
  bool RunUntilIdle(int n = 900) {
    for (int i = 0; i < n && !Idle(); ++i) Frame(true);
    return Idle();
  }
  // Boot check on the folder, creating the save data when asked.
  void Boot() {
    ASSERT_EQ(GameState::McBootCheck(), 1);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(mFlash->Has("/home/game2.dat"));
  }

  std::unique_ptr<ConsoleCapture> mConsole;
  std::unique_ptr<TempFlash> mFlash;
  std::unique_ptr<savetest::DiscWithDatabase> mDisc;
  Input* mInput = nullptr;
  SaveGame* mFlow = nullptr;
};

}  // namespace

TEST_F(GameStateTest, CreateSetsTheDefaultsOnceAndDestroyLetsGo) {
  GameState* gs = GameState::pGS;
  EXPECT_EQ(GroupVolume(0), 1.0f);
  EXPECT_EQ(GroupVolume(1), 0.6f);
  EXPECT_EQ(GroupVolume(2), 1.0f);
  EXPECT_EQ(GameState::AudioOutput(), 1);
  EXPECT_STREQ(GameState::GetDefaultSaveString(), "_default");
  EXPECT_EQ(GameState::NumSaveHeaders(), 4);
  ASSERT_NE(gs->mpHeap, nullptr);
  EXPECT_STREQ(gs->mpHeap->name, "PersistenceMgr Heap");
  EXPECT_EQ(gs->mpHeap->flags & 1u, 0u);
  for (PersistenceMgr* s :
       {gs->mpMissionPersistence, gs->mpGamePersistence, gs->mpOptionsPersistence, gs->mpGlobalPersistence})
    EXPECT_EQ(s->GetHeap(), gs->mpHeap);

  GameState::VolumeBgmSet(0.3f);
  GameState::Create(nullptr, 256, "again", 3);
  EXPECT_EQ(GameState::pGS, gs);
  EXPECT_EQ(GameState::pGS->mpSaveGame, mFlow);
  EXPECT_EQ(GroupVolume(1), 0.3f);
  EXPECT_EQ(GameState::isSaving(), 0);

  GameState::Destroy();
  EXPECT_EQ(GameState::pGS, nullptr);
  EXPECT_EQ(SaveGame::mpInstance, nullptr);
  EXPECT_EQ(GameState::isSaving(), 0);
  GameState::Destroy();
}

TEST_F(GameStateTest, LanguageFromTheConsoleSetting) {
  const TextLanguage_t expected[] = {TextLanguage_t(0), TextLanguage_t(0), TextLanguage_t(1), TextLanguage_t(3),
                                     TextLanguage_t(2), TextLanguage_t(4), TextLanguage_t(5), TextLanguage_t(0),
                                     TextLanguage_t(0), TextLanguage_t(0)};
  const u8 keep = SCGetLanguage();
  for (u8 lang = 0; lang < 10; ++lang) {
    SCSetLanguage(lang);
    EXPECT_EQ(GameState::Language(), expected[lang]) << int(lang);
  }
  SCSetLanguage(keep);
}

TEST_F(GameStateTest, OptionsCommitAndCancelWithTheirSound) {
  GameState* gs = GameState::pGS;
  GameState::VolumeSfxSet(0.5f);
  GameState::ScreenAdjustSet(3, -2);
  GameState::YawInvertedSet(1);
  PersistenceMgr* options = gs->mpOptionsPersistence;
  Fill(options, 1, 2, 16, 0x10);
  GameState::CommitOptions();
  EXPECT_EQ(Bytes(gs->mpCommittedOptions, sizeof(GameOptions)), Bytes(gs->mpWorkingOptions, sizeof(GameOptions)));
  const std::string snapshot = Bytes(gs->mOptionsSnapshot, kSaveOptionsSnapshotSize);

  GameState::VolumeBgmSet(0.2f);
  GameState::AimSpeedSet(0.9f);
  EXPECT_EQ(GroupVolume(1), 0.2f);
  options->Flush();
  GameState::CancelOptions();
  EXPECT_EQ(GroupVolume(1), 0.6f);
  EXPECT_EQ(GroupVolume(0), 0.5f);
  EXPECT_EQ(Bytes(gs->mpCommittedOptions, sizeof(GameOptions)), Bytes(gs->mpWorkingOptions, sizeof(GameOptions)));
  EXPECT_EQ(GameState::ScreenAdjustX(), 3);
  EXPECT_EQ(options->GetNumBlocks(), 2u);

  // Too large an image keeps the snapshot; the options are committed all the same.
  Fill(options, 10, 1, kSaveOptionsSnapshotSize, 0x20);
  GameState::VolumeVoSet(0.4f);
  GameState::CommitOptions();
  EXPECT_EQ(Bytes(gs->mOptionsSnapshot, kSaveOptionsSnapshotSize), snapshot);
  EXPECT_TRUE(mConsole->Contains("options store image"));
  EXPECT_EQ(gs->mpCommittedOptions->volumeVo, 0.4f);

  GameState::FlushOptions();
  EXPECT_EQ(options->GetNumBlocks(), 0u);
  GameOptions fresh;
  GameOptions_Init(&fresh);
  EXPECT_EQ(Bytes(gs->mpWorkingOptions, sizeof fresh), Bytes(&fresh, sizeof fresh));

  // The global store and the settings go back to their committed forms.
  Fill(gs->mpGlobalPersistence, 0x50, 1, 12, 0);
  GameSettings_InUseSet(gs->mpWorkingSettings, 1);
  GameState::CancelGlobal();
  EXPECT_EQ(gs->mpGlobalPersistence->GetNumBlocks(), 0u);
  EXPECT_EQ(Bytes(gs->mpWorkingSettings, sizeof(GameSettings)), Bytes(gs->mpCommittedSettings, sizeof(GameSettings)));

  GameState::VolumeSfxSet(0.1f);
  GameState::AudioOutputSet(2);
  GameState::AudioDefaultsRestore();
  EXPECT_EQ(GameState::VolumeSfx(), 1.0f);
  EXPECT_EQ(GameState::VolumeBgm(), 0.6f);
  EXPECT_EQ(GameState::VolumeVo(), 1.0f);
  EXPECT_EQ(GameState::AudioOutput(), 1);
}

// A save whose CRC holds but whose options are out of range (edited, or written by a faulty
// build): each value is taken into its range on load and the next save writes it so; sound
// values stay as they were.
TEST_F(GameStateTest, OptionsOfALoadedSaveAreTakenIntoTheirRanges) {
  GameState* gs = GameState::pGS;
  GameState::LanguageSet(3);
  GameState::ScreenAdjustSet(-16, 8);
  GameState::VolumeBgmSet(0.25f);
  GameState::CommitOptions();
  std::vector<u8> good(GameState::SavedataSizeof());
  GameState::GetSaveData(good.data());
  const auto f32bits = [](float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
  };
  const u32 nan = 0x7FC00000u, inf = 0x7F800000u;
  struct Case {
    const char* what;
    u32 offset;  // in the options
    u32 stored;  // the word the save holds
    u32 loaded;  // the word taken
  } cases[] = {
      {"effects volume", 40, nan, f32bits(1.0f)},
      {"music volume", 44, f32bits(1e30f), f32bits(1.0f)},
      {"voice volume", 48, f32bits(-1e30f), f32bits(0.0f)},
      {"music volume", 44, inf, f32bits(1.0f)},
      {"aim dead zone", 16, nan, f32bits(kGameOptionsAimDeadZone)},
      {"aim speed", 20, f32bits(2.5f), f32bits(1.0f)},
      {"language", 4, 99, 0},
      {"language", 4, 0xFFFFFFFFu, 0},
      {"screen adjustment x", 28, 0x80000000u, (u32)-80},
      {"screen adjustment y", 32, 0x7FFFFFFFu, 40},
      {"audio output", 52, 3, 1},
      // Sound values are kept as they are.
      {nullptr, 44, f32bits(0.25f), f32bits(0.25f)},
      {nullptr, 4, 10, 10},
      {nullptr, 28, (u32)-16, (u32)-16},
      {nullptr, 52, 2, 2},
      {nullptr, 8, 999, 999},  // the controller layout is kept as it is: nothing reads its value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.what ? c.what : "sound") << " at " << c.offset);
    std::vector<u8> file = good;
    be_store<u32>(file.data() + kSaveOptionsOffset + c.offset, c.stored);
    be_store<u32>(file.data(), qorncrc32(0, file.data() + kSaveOptionsOffset, kSaveGameFileSize - kSaveOptionsOffset));
    mConsole->Clear();
    ASSERT_EQ(GameState::SetSaveData(file.data()), 1);
    const u8* committed = reinterpret_cast<const u8*>(gs->mpCommittedOptions);
    EXPECT_EQ(be_load<u32>(committed + c.offset), c.loaded);
    if (c.what) {
      EXPECT_EQ(mConsole->Count("option values of the save were out of range"), 1) << mConsole->Text();
      EXPECT_TRUE(mConsole->Contains(c.what)) << mConsole->Text();
    } else {
      EXPECT_EQ(mConsole->Count("out of range"), 0) << mConsole->Text();
    }
    // Every other option is the save's.
    for (u32 at = 0; at < sizeof(GameOptions); at += 4) {
      if (at == c.offset) continue;
      EXPECT_EQ(be_load<u32>(committed + at), be_load<u32>(good.data() + kSaveOptionsOffset + at)) << at;
    }
    // The next save writes what was taken.
    std::vector<u8> next(GameState::SavedataSizeof());
    GameState::GetSaveData(next.data());
    EXPECT_EQ(be_load<u32>(next.data() + kSaveOptionsOffset + c.offset), c.loaded);
  }
}

TEST_F(GameStateTest, SnapshotsCommitUpToTheirSizeAndCancelBack) {
  GameState* gs = GameState::pGS;
  // Every snapshot starts as an empty image: a cancel from one empties the store.
  for (const u8* snap : {gs->mMissionSnapshot0, gs->mMissionSnapshot1, gs->mGameSnapshot0, gs->mGameSnapshot1})
    EXPECT_EQ(be_load<u32>(snap), 0u);
  PersistenceMgr* game = gs->mpGamePersistence;
  // One block of 63,488 - 12 data bytes: an image of exactly 63,488.
  Fill(game, 7, 1, kSaveGameSnapshotSize - 12, 1);
  ASSERT_EQ(game->SavegameSizeof(), kSaveGameSnapshotSize);
  GameState::CommitGame(0);
  const std::string committed = Bytes(gs->mGameSnapshot0, kSaveGameSnapshotSize);
  EXPECT_EQ(be_load<u32>(gs->mGameSnapshot0), 1u);
  Fill(game, 7, 1, kSaveGameSnapshotSize - 11, 9);
  ASSERT_EQ(game->SavegameSizeof(), kSaveGameSnapshotSize + 1);
  GameState::CommitGame(0);
  EXPECT_EQ(Bytes(gs->mGameSnapshot0, kSaveGameSnapshotSize), committed);
  EXPECT_TRUE(mConsole->Contains("game store image of 63489 bytes"));

  // Mission store: snapshot 1 for any nonzero index; cancel restores the committed blocks.
  PersistenceMgr* mission = gs->mpMissionPersistence;
  Fill(mission, 100, 3, 40, 0x30);
  GameState::CommitMission(5);
  EXPECT_EQ(be_load<u32>(gs->mMissionSnapshot1), 3u);
  EXPECT_EQ(be_load<u32>(gs->mMissionSnapshot0), 0u);
  Fill(mission, 200, 1, 8, 0x40);
  GameState::CancelMission(1);
  EXPECT_EQ(mission->GetNumBlocks(), 3u);
  EXPECT_EQ(mission->Load(200), nullptr);
  EXPECT_EQ(static_cast<u8*>(mission->Load(101))[0], u8(0x30 + 7));
  GameState::CancelMission(0);
  EXPECT_EQ(mission->GetNumBlocks(), 0u);
  Fill(mission, 1, 1, 4, 0);
  GameState::FlushMission();
  EXPECT_EQ(mission->GetNumBlocks(), 0u);
  GameState::CancelGame(0);
  EXPECT_EQ(game->GetNumBlocks(), 1u);
  GameState::FlushGame();
  EXPECT_EQ(game->GetNumBlocks(), 0u);
}

TEST_F(GameStateTest, RequestsBusyAndIdle) {
  GameState* gs = GameState::pGS;
  // Two requests before Update: the second starts.
  EXPECT_EQ(GameState::McStatusLoading(), 1);
  EXPECT_EQ(GameState::McStatusSaving(), 1);
  Frame();
  EXPECT_EQ(mFlow->mState, u32(SaveGame::SAVEGAME_CHECKGAMES));
  EXPECT_EQ(mFlow->mbForSaving, 1);
  EXPECT_EQ(mFlow->mbWithMenus, 1);
  EXPECT_EQ(gs->mBusy, 1u);
  EXPECT_EQ(gs->mRequest, 0u);
  EXPECT_EQ(GameState::isIdle(), 0);

  // While busy: a save is refused but its slot becomes current; a refused load changes nothing.
  EXPECT_EQ(GameState::McSave(2, 0), 0);
  EXPECT_EQ(gs->mCurrentSlot, 2);
  EXPECT_EQ(GameState::McLoad(3, 1), 0);
  EXPECT_EQ(gs->mCurrentSlot, 2);
  EXPECT_EQ(gs->mLoadMode, 0u);
  EXPECT_EQ(gs->mRequest, 0u);
  ASSERT_TRUE(RunUntilIdle());

  // The new-game check starts the same check.
  EXPECT_EQ(GameState::McStatusNewGame(), 1);
  Frame(true);
  EXPECT_EQ(mFlow->mbForSaving, 1);
  ASSERT_TRUE(RunUntilIdle());

  // Slots outside 0 to 3 are refused with a console line.
  EXPECT_EQ(GameState::McSave(4, 0), 0);
  EXPECT_EQ(GameState::McLoad(7, 1), 0);
  GameState::SetCurrentSaveIndex(-2);
  EXPECT_EQ(gs->mCurrentSlot, 2);
  EXPECT_TRUE(mConsole->Contains("GameState::McSave - Error, slot 4"));

  // DeleteProfile(-1) deletes the current slot.
  GameState::DeleteProfile(-1);
  EXPECT_EQ(gs->mDeleteSlot, 2);
  EXPECT_EQ(gs->mRequest, u32(GameState::REQUEST_DELETE));
  GameState::DeleteProfile(1);
  EXPECT_EQ(gs->mDeleteSlot, 1);
  gs->mRequest = 0;

  // The profile name: at most 11 characters.
  GameState::SetProfile("ABCDEFGHIJKLMNOP", 3);
  EXPECT_STREQ(GameState::GetDefaultSaveString(), "ABCDEFGHIJK");
  EXPECT_EQ(GameState::GetCurrentSaveIndex(), 3);
  GameState::SetSaveGameName(0x55);
  GameState::SetGlobalSaveID(0x66);
  GameState::FlushHeader(3);
  EXPECT_STREQ(GameState::GetDefaultSaveString(), "_default");
  EXPECT_EQ(gs->mSaveNameID, 0u);
  EXPECT_EQ(GameState::GetGlobalSaveID(), 0u);
  EXPECT_EQ(gs->mCurrentSlot, 0);

  // The overlay's system condition holds idle at 0.
  gSystemConditions = 1;
  EXPECT_EQ(GameState::isIdle(), 0);
  gSystemConditions = 0;
  EXPECT_EQ(GameState::isIdle(), 1);
}

TEST_F(GameStateTest, AutoSaveIsIdleInTheFrameItStarts) {
  Boot();
  GameState::SetCurrentSaveIndex(0);
  ASSERT_EQ(GameState::McAutoSave(), 1);
  Frame();
  EXPECT_EQ(mFlow->mState, u32(SaveGame::SAVEGAME_SAVEGAMEFILE));
  EXPECT_EQ(GameState::pGS->mBusy, 0u);
  EXPECT_EQ(GameState::isIdle(), 1);
  int frames = 0;
  while (!mFlow->isIdle() && frames < 900) {
    Frame();
    ++frames;
    if (!mFlow->isIdle()) {
      EXPECT_EQ(GameState::isIdle(), 0) << frames;
    }
  }
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(GameState::isIdle(), 1);
  EXPECT_TRUE(GameState::IsSaveStatusOK());
  EXPECT_TRUE(GameState::isSaveUsed(0));
}

namespace {

// A saved game's state: the committed options and the five regions.
struct Saved {
  std::string options, regions[5];
  static Saved Of(const GameState* gs) {
    Saved s;
    s.options = Bytes(gs->mpCommittedOptions, sizeof(GameOptions));
    s.regions[0] = Bytes(gs->mMissionSnapshot0, kSaveMissionSnapshotSize);
    s.regions[1] = Bytes(gs->mGameSnapshot0, kSaveGameSnapshotSize);
    s.regions[2] = Bytes(gs->mOptionsSnapshot, kSaveOptionsSnapshotSize);
    s.regions[3] = Bytes(gs->mMissionSnapshot1, kSaveMissionSnapshotSize);
    s.regions[4] = Bytes(gs->mGameSnapshot1, kSaveGameSnapshotSize);
    return s;
  }
  bool operator==(const Saved& o) const {
    for (int i = 0; i < 5; ++i)
      if (regions[i] != o.regions[i]) return false;
    return options == o.options;
  }
};

}  // namespace

class GameStateSaveTest : public GameStateTest {
 protected:
  // Blocks in both stores, committed into both snapshots, options committed.
  void Play(u8 seed) {
    GameState* gs = GameState::pGS;
    GameState::FlushMission();
    GameState::FlushGame();
    GameState::FlushOptions();
    for (int i = 0; i < 2; ++i) {
      if (i) {
        GameState::FlushMission();
        GameState::FlushGame();
      }
      Fill(gs->mpMissionPersistence, 0x1000, 20, 100 + 50 * i, (u8)(seed + i));
      Fill(gs->mpGamePersistence, 0x2000, 30, 60 + 20 * i, (u8)(seed + 2 * i));
      GameState::CommitMission(i);
      GameState::CommitGame(i);
    }
    GameState::VolumeBgmSet(seed / 255.0f);
    GameState::ControllerLayoutSet(seed % 3);
    Fill(gs->mpOptionsPersistence, 0x3000, 2, 8, seed);
    GameState::CommitOptions();
  }
  // Saves the running game into slot 1 and waits until idle.
  void SaveSlot1(u32 nameId) {
    GameState::SetSaveGameName(nameId);
    ASSERT_EQ(GameState::McSave(1, 0), 1);
    ASSERT_TRUE(RunUntilIdle());
  }
  // The first save in slot 1 and its state, and the flash calls of a clean second save
  // (another state); the folder then holds the first save again.
  void FirstSaveAndCallsOfASecond(Saved* first, std::vector<NANDLogEntry>* calls) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    Play(0x41);
    SaveSlot1(1);
    *first = Saved::Of(GameState::pGS);
    Play(0x62);
    NANDTest_ClearLog();
    SaveSlot1(2);
    *calls = NANDTest_Log();
    ASSERT_FALSE(calls->empty());
    ASSERT_FALSE(Saved::Of(GameState::pGS) == *first);
    Play(0x41);
    SaveSlot1(1);
  }
  // Loads slot 1 at once; the state it brought.
  Saved LoadSlot1() {
    EXPECT_EQ(GameState::McLoad(1, 1), 1);
    EXPECT_TRUE(RunUntilIdle());
    return Saved::Of(GameState::pGS);
  }
};

TEST_F(GameStateSaveTest, SaveThenLoadEndToEnd) {
  Boot();
  Play(0x41);
  GameState::SetProfile("Player One", 1);
  SaveSlot1(0xBEEF);
  EXPECT_TRUE(GameState::IsSaveStatusOK());
  const std::string file = mFlash->Get("/home/game2.dat");
  ASSERT_EQ(file.size(), 242848u);
  EXPECT_EQ(be_load<u32>(file.data()), qorncrc32(0, reinterpret_cast<const u8*>(file.data()) + kSaveOptionsOffset,
                                                 file.size() - kSaveOptionsOffset));
  EXPECT_EQ(be_load<u32>(file.data() + offsetof(SaveGameHdr, nameId)), 0xBEEFu);
  EXPECT_EQ(GameState::GetSaveGameName(1), 0xBEEFu);
  const Saved saved = Saved::Of(GameState::pGS);

  // A new session: the slots' headers are read by the loading check, then slot 1 loads
  // and its profile name is taken over.
  Restart();
  GameState::SetDefaultSaveString("other");
  ASSERT_EQ(GameState::McStatusLoading(), 1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_STREQ(GameState::GetSaveNameString(1), "Player One");
  const Saved loaded = LoadSlot1();
  EXPECT_TRUE(GameState::IsSaveStatusOK());
  EXPECT_TRUE(loaded == saved);
  EXPECT_STREQ(GameState::GetDefaultSaveString(), "Player One");
  EXPECT_EQ(GameState::GetCurrentSaveIndex(), 1);
  EXPECT_EQ(GameState::GetMissionPersistence()->GetNumBlocks(), 0u);
  GameState::CancelMission(0);
  ASSERT_NE(GameState::GetMissionPersistence()->Load(0x1003), nullptr);
  // Block 3 of the first fill: seed 0x41 + 3 x 7, counting up.
  EXPECT_EQ(be_load<u32>(static_cast<u8*>(GameState::GetMissionPersistence()->Load(0x1003))), 0x56575859u);
  GameState::CancelGame(1);
  EXPECT_EQ(GameState::GetGamePersistence()->GetNumBlocks(), 30u);
}

TEST_F(GameStateSaveTest, AFailedSecondSaveKeepsTheFirst) {
  Saved first;
  std::vector<NANDLogEntry> calls;
  ASSERT_NO_FATAL_FAILURE(FirstSaveAndCallsOfASecond(&first, &calls));

  struct Failure {
    const char* name;
    NANDFaultKind kind;
    s32 code;
    u32 times, amount;
  };
  const Failure failures[] = {
      {"refused", NANDFaultKind::Refuse, NAND_RESULT_ACCESS, 1, 0},
      {"busy x3", NANDFaultKind::Complete, NAND_RESULT_BUSY, 3, 0},
      {"-4", NANDFaultKind::Complete, NAND_RESULT_CORRUPT, 1, 0},
      {"-5", NANDFaultKind::Complete, NAND_RESULT_ECC, 1, 0},
      {"short write", NANDFaultKind::Short, 0, 1, 1000},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const NANDCall call = calls[i].call;
    u32 occurrence = 0;
    for (size_t j = 0; j <= i; ++j) occurrence += calls[j].call == call;
    for (const Failure& f : failures) {
      if (f.kind == NANDFaultKind::Short && call != NANDCall::Write) continue;
      SCOPED_TRACE(std::string(NANDTest_CallName(call)) + " #" + std::to_string(occurrence) + ": " + f.name);
      Play(0x62);
      NANDTest_AddFault({call, "", occurrence, f.kind, f.code, f.times, f.amount});
      GameState::SetSaveGameName(2);
      ASSERT_EQ(GameState::McSave(1, 0), 1);
      ASSERT_TRUE(RunUntilIdle());
      NANDTest_ClearFaults();
      EXPECT_FALSE(GameState::IsSaveStatusOK());
      EXPECT_EQ(GameState::isSaving(), 0);
      mFlow->mbAutoSaveOn = 1;  // answering 0 went on without saving
      EXPECT_TRUE(LoadSlot1() == first);
      EXPECT_TRUE(GameState::IsSaveStatusOK());
    }
  }
}

TEST_F(GameStateSaveTest, APowerCutInASecondSaveKeepsTheFirst) {
  Saved first;
  std::vector<NANDLogEntry> calls;
  ASSERT_NO_FATAL_FAILURE(FirstSaveAndCallsOfASecond(&first, &calls));
  for (size_t i = 0; i < calls.size(); ++i) {
    const NANDCall call = calls[i].call;
    u32 occurrence = 0;
    for (size_t j = 0; j <= i; ++j) occurrence += calls[j].call == call;
    SCOPED_TRACE(std::string(NANDTest_CallName(call)) + " #" + std::to_string(occurrence));
    Play(0x62);
    NANDTest_AddFault({call, "", occurrence, NANDFaultKind::PowerCut, 0, 1});
    GameState::SetSaveGameName(2);
    ASSERT_EQ(GameState::McSave(1, 0), 1);
    for (int f = 0; f < 400 && !NANDTest_PowerIsCut(); ++f) Frame(true);
    ASSERT_TRUE(NANDTest_PowerIsCut());
    for (int f = 0; f < 3; ++f) Frame(true);
    Restart();
    const Saved loaded = LoadSlot1();
    EXPECT_TRUE(GameState::IsSaveStatusOK());
    // Nothing of the cut save reached the folder: the first save loads.
    EXPECT_TRUE(loaded == first);
  }
}
