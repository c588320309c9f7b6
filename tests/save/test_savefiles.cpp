/*
 * Checks the game save image and the global save image, from writing through checksum to loading
 * back. The fixture builds a game state that the static GameState functions reach through
 * GameState::pGS, so it must be current before an image is made or taken. Tests fill the state,
 * write an image, wipe what it came from, then load the image or a changed copy and compare raw
 * bytes. A refused image must leave the compared state as it was, and the tests also look for the
 * console line giving the reason.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "platform/os/reportfile.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/gamestate.h"
#include "save/savegame_include.h"
#include "tests/save/savetestutil.h"
#include "tests/support/consolecapture.h"

namespace {

typedef std::vector<u8> Bytes;
using savetest::Words;

// A game state with its four stores, option and settings records, made current.
class SaveFilesTest : public testing::Test {
 protected:
  // The heap comes first because both stores are built on it, and pGS is set last, once the
  // state's pointers are in place. Index 0 of the option and settings arrays is the working
  // record, index 1 the committed one.
  void SetUp() override {
    mHeap = Heap_NewInMem1(256 * 1024, "save files test", 3);
    mState = std::make_unique<GameState>();
    mMission = std::make_unique<PersistenceMgr>(mHeap);
    mGame = std::make_unique<PersistenceMgr>(mHeap);
    GameState* gs = mState.get();
    gs->mpMissionPersistence = mMission.get();
    gs->mpGamePersistence = mGame.get();
    GameOptions_Init(&mOptions[0]);
    GameOptions_Init(&mOptions[1]);
    GameSettings_Init(&mSettings[0]);
    GameSettings_Init(&mSettings[1]);
    gs->mpWorkingOptions = &mOptions[0];
    gs->mpCommittedOptions = &mOptions[1];
    gs->mpWorkingSettings = &mSettings[0];
    gs->mpCommittedSettings = &mSettings[1];
    GameState::pGS = gs;
  }
  // pGS is cleared before anything it leads to goes away, and the stores are destroyed before the
  // heap they were built on. mState itself lives until the fixture is destroyed.
  void TearDown() override {
    GameState::pGS = nullptr;
    mMission.reset();
    mGame.reset();
    Heap_Delete(mHeap);
  }

  // Store images with some blocks in every region, and changed options.
  void FillState() {
    GameState* gs = mState.get();
    // Five blocks with different keys, sizes (40 to 44 bytes) and fill values (1 to 5), so blocks
    // swapped or shifted in an image would show.
    for (u32 i = 0; i < 5; ++i) std::memset(mMission->Save(0x100 + i, 40 + i), int(i + 1), 40 + i);
    std::memset(mGame->Save(0x200, 3000), 0x5A, 3000);
    mMission->SavegameSave(gs->mMissionSnapshot0);
    mGame->SavegameSave(gs->mGameSnapshot0);
    // Saved between the two mission snapshots, so key 0x300 is in snapshot 1 and not in snapshot
    // 0. The game store gets no new block here.
    std::memset(mMission->Save(0x300, 9), 0x33, 9);
    mMission->SavegameSave(gs->mMissionSnapshot1);
    mGame->SavegameSave(gs->mGameSnapshot1);
    PersistenceMgr options(mHeap);
    std::memset(options.Save(0x400, 16), 0x44, 16);
    options.SavegameSave(gs->mOptionsSnapshot);
    PersistenceMgr global(mHeap);
    std::memset(global.Save(0x500, 20), 0x55, 20);
    global.SavegameSave(gs->mGlobalSnapshot);
    mOptions[1].volumeBgm = 0.25f;
    mOptions[1].layout = 2;
    gs->mSaveNameID = 0x1234;
    gs->mDescriptionID = 0x5678;
    std::strcpy(gs->mProfileName, "Adventurer");
  }

  Bytes GameImage() {
    // The 0xEE fill exposes bytes that GetSaveData leaves unwritten, such as padding that should
    // come back as zero.
    Bytes file(GameState::SavedataSizeof(), 0xEE);
    GameState::GetSaveData(file.data());
    return file;
  }
  // Every buffer a game file fills, as one run of bytes.
  Bytes GameData() const {
    // The buffers are joined in the order the file holds them, starting with the committed
    // options, so the result can be compared directly with the file from byte 64 on.
    const GameState* gs = mState.get();
    Bytes out(reinterpret_cast<const u8*>(&mOptions[1]), reinterpret_cast<const u8*>(&mOptions[1] + 1));
    for (const u8* p : {gs->mMissionSnapshot0, gs->mGameSnapshot0, gs->mOptionsSnapshot})
      out.insert(out.end(), p,
                 p + (p == gs->mOptionsSnapshot    ? kSaveOptionsSnapshotSize
                      : p == gs->mMissionSnapshot0 ? kSaveMissionSnapshotSize
                                                   : kSaveGameSnapshotSize));
    out.insert(out.end(), gs->mMissionSnapshot1, gs->mMissionSnapshot1 + kSaveMissionSnapshotSize);
    out.insert(out.end(), gs->mGameSnapshot1, gs->mGameSnapshot1 + kSaveGameSnapshotSize);
    return out;
  }
  // Resets just what GameData() gathers. The names, ids, settings and global snapshot keep their
  // values.
  void ClearState() {
    GameState* gs = mState.get();
    std::memset(gs->mMissionSnapshot0, 0, sizeof gs->mMissionSnapshot0);
    std::memset(gs->mGameSnapshot0, 0, sizeof gs->mGameSnapshot0);
    std::memset(gs->mOptionsSnapshot, 0, sizeof gs->mOptionsSnapshot);
    std::memset(gs->mMissionSnapshot1, 0, sizeof gs->mMissionSnapshot1);
    std::memset(gs->mGameSnapshot1, 0, sizeof gs->mGameSnapshot1);
    GameOptions_Init(&mOptions[1]);
  }
  static void FixGameCrc(Bytes& file) {
    // Recomputes the checksum as a game file stores it: big-endian in bytes 0 to 3, covering
    // everything from byte 64 to the end, padding included.
    be_store<u32>(file.data(), qorncrc32(0, file.data() + 64, u32(file.size() - 64)));
  }

  Heap* mHeap = nullptr;
  savetest::FourInputs mInputs;
  std::unique_ptr<GameState> mState;
  std::unique_ptr<PersistenceMgr> mMission, mGame;
  GameOptions mOptions[2];
  GameSettings mSettings[2];
};

TEST(SaveGameHdr, FreshHeaderAndSizes) {
  SaveGameHdr hdr;
  // Filled with a non-zero pattern first, so a header byte that the init function skips would not
  // read as zero.
  std::memset(&hdr, 0xAB, sizeof hdr);
  SaveGameHdr_Init(&hdr);
  EXPECT_EQ(Words(&hdr, 16), (std::vector<u32>{0, 0, 0, 0, 0, 1, 11, 2004, 1, 305, 0, 0, 0, 0, 0, 0}));
  // The padded size is the next multiple of 32 strictly above the input: 64 is already a multiple,
  // yet gives 96.
  EXPECT_EQ(SaveGame_PaddedSize(64), 96u);
  EXPECT_EQ(SaveGame_PaddedSize(65), 96u);
  EXPECT_EQ(SaveGame_PaddedSize(95), 96u);
  EXPECT_EQ(GameState::SavedataSizeof(), 242848u);
  EXPECT_EQ(GameState::GlobalSavedataSizeof(), 1056u);
  EXPECT_EQ(kBannerFileSize, 61600u);
}

TEST_F(SaveFilesTest, GameImageLaysOutTheDataAndTheHeader) {
  FillState();
  Sys_RealTime.second = 42;
  Sys_RealTime.year = 2026;
  const Bytes file = GameImage();
  ASSERT_EQ(file.size(), 242848u);
  EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + kSaveGameContentSize), GameData());
  // The content ends at 242820 and the file at 242848, which leaves 28 bytes of padding.
  EXPECT_EQ(Bytes(file.begin() + kSaveGameContentSize, file.end()), Bytes(28, 0));
  EXPECT_EQ(be_load<u32>(file.data()), qorncrc32(0, file.data() + 64, 242848 - 64));
  const SaveGameHdr* hdr = reinterpret_cast<const SaveGameHdr*>(file.data());
  EXPECT_EQ(hdr->nameId, 0x1234u);
  EXPECT_EQ(hdr->descriptionId, 0x5678u);
  EXPECT_EQ(hdr->used, 1u);
  EXPECT_EQ(hdr->time.second, 42);
  EXPECT_EQ(hdr->time.year, 2026);
  // Comparing with an explicit length of 12 covers the two zero bytes after the ten letters as
  // well.
  EXPECT_EQ(std::string(hdr->profileName, 12), std::string("Adventurer\0\0", 12));

  // Eleven characters at most; equal state gives equal files.
  std::strcpy(mState->mProfileName, "Longer name");
  // The name's eleven letters fill indexes 0 to 10, so this overwrites the terminator at index 11.
  // The header must still end the name with a zero there.
  mState->mProfileName[11] = 'x';
  const Bytes again = GameImage();
  EXPECT_EQ(std::string(reinterpret_cast<const SaveGameHdr*>(again.data())->profileName, 12),
            std::string("Longer name\0", 12));
  EXPECT_EQ(Bytes(again.begin() + 64, again.end()), Bytes(file.begin() + 64, file.end()));
}

TEST_F(SaveFilesTest, GameImageRestoresByteForByteAndHeaderChangesStillLoad) {
  FillState();
  Bytes file = GameImage();
  const Bytes data = GameData();
  // These offsets lie in the header but outside the checksum's own four bytes. The checksum starts
  // at byte 64, so the file must still load.
  for (u32 offset : {4u, 8u, 44u, 60u, 63u}) file[offset] ^= 0x5A;
  ClearState();
  ASSERT_EQ(GameState::SetSaveData(file.data()), 1);
  EXPECT_EQ(GameData(), data);

  // The restored regions load into the stores by their region lengths.
  PersistenceMgr mission(mHeap);
  ASSERT_EQ(mission.SavegameLoad(mState->mMissionSnapshot1, kSaveMissionSnapshotSize), 1);
  ASSERT_NE(mission.Load(0x300), nullptr);
  // Index 8 is the last byte of the nine-byte block, so the block came back at full length.
  EXPECT_EQ(static_cast<const u8*>(mission.Load(0x300))[8], 0x33);
}

TEST_F(SaveFilesTest, ChangedDataBytesAndFreshFilesAreRefusedWithNothingChanged) {
  FillState();
  const Bytes good = GameImage();
  ClearState();
  const Bytes before = GameData();
  ConsoleCapture console;
  // The edges of the checksummed range: 64 is its first byte, 242819 the last content byte, 242820
  // the first padding byte and 242847 the last byte of the file.
  for (u32 offset : {64u, 131u, 132u, 242819u, 242820u, 242847u}) {
    SCOPED_TRACE(offset);
    Bytes file = good;
    file[offset] ^= 1;
    EXPECT_EQ(GameState::SetSaveData(file.data()), 0);
    EXPECT_EQ(GameData(), before);
  }
  Bytes fresh(242848, 0);
  SaveGame_FreshGameFile(fresh.data(), u32(fresh.size()));
  // A fresh game file is an initialised header followed by 0xDD bytes. Its stored checksum is 0,
  // which does not match that data, so loading refuses it below.
  Bytes expected(242848, 0xDD);
  SaveGameHdr_Init(reinterpret_cast<SaveGameHdr*>(expected.data()));
  EXPECT_EQ(fresh, expected);
  // Drops the lines printed by the refusals in the loop, so the counts below cover one load.
  console.Clear();
  // The line names the file its caller hands over.
  ReportFileScope file("game3.dat");
  EXPECT_EQ(GameState::SetSaveData(fresh.data()), 0);
  EXPECT_EQ(GameData(), before);
  EXPECT_EQ(console.Count("GameState::SetSaveData - game3.dat: CRC "), 1) << console.Text();
  EXPECT_EQ(console.Count(" does not match the stored "), 1) << console.Text();
}

TEST_F(SaveFilesTest, RegionImagesRunningPastTheirRegionsAreRefused) {
  FillState();
  const Bytes good = GameImage();
  ClearState();
  const Bytes before = GameData();
  struct Case {
    const char* what;
    u32 offset;  // of the region
    u32 size;
    u32 count;         // block count written
    u32 firstSize;     // size of the first block
    const char* line;  // names the file and the region
  };
  // A region image starts with a block count, then each record has a key, a size and its data, so
  // the first data byte is at 12. In the first case 12 + 57333 = 57345, one more than the region's
  // 57344. The options case stays inside the file, so the file's length alone would not catch it.
  const Case cases[] = {
      {"mission 0: one block past the end", kSaveMission0Offset, kSaveMissionSnapshotSize, 1,
       kSaveMissionSnapshotSize - 12 + 1,
       "GameState::SetSaveData - game2.dat, its first mission snapshot - record 0 of 1 (57333 bytes) runs past the "
       "image's 57344 bytes\n"},
      {"game 0: count without room for the records", kSaveGame0Offset, kSaveGameSnapshotSize, 0x10000000, 0,
       "GameState::SetSaveData - game2.dat, its first game snapshot - record "},
      {"options: a block into the next region", kSaveOptionsSnapshotOffset, kSaveOptionsSnapshotSize, 1, 1020,
       "GameState::SetSaveData - game2.dat, its options snapshot - record 0 of 1"},
      {"mission 1: huge size", kSaveMission1Offset, kSaveMissionSnapshotSize, 1, 0xFFFFFFF0,
       "GameState::SetSaveData - game2.dat, its second mission snapshot - record 0 of 1"},
      {"game 1: two blocks, the second past the end", kSaveGame1Offset, kSaveGameSnapshotSize, 2, 100,
       "GameState::SetSaveData - game2.dat, its second game snapshot - record 1 of 2"},
  };
  ConsoleCapture console;
  ReportFileScope named("game2.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    u8* region = file.data() + c.offset;
    std::memset(region, 0, c.size);
    be_store<u32>(region, c.count);
    be_store<u32>(region + 8, c.firstSize);
    // The second record starts at 12 + 100 = 112 and its size field follows the four-byte key, at
    // 116. A size equal to the whole region cannot fit there.
    if (c.count == 2) be_store<u32>(region + 12 + 100 + 4, c.size);
    // Without a matching checksum the load would be refused for that reason and the region check
    // would not be reached.
    FixGameCrc(file);
    console.Clear();
    EXPECT_EQ(GameState::SetSaveData(file.data()), 0);
    // In the last case the four regions before the bad one are valid, so this also shows that
    // nothing is copied until all of them have passed.
    EXPECT_EQ(GameData(), before);
    EXPECT_EQ(console.Count(c.line), 1) << console.Text();
  }
  // A block filling its region exactly is taken.
  Bytes file = good;
  u8* region = file.data() + kSaveOptionsSnapshotOffset;
  be_store<u32>(region, 1);
  // 12 + (size - 12) is exactly the region's size, the largest single block that fits.
  be_store<u32>(region + 8, kSaveOptionsSnapshotSize - 12);
  FixGameCrc(file);
  EXPECT_EQ(GameState::SetSaveData(file.data()), 1);
}

TEST_F(SaveFilesTest, GlobalImageSetsInUseRoundTripsAndIsChecked) {
  FillState();
  mSettings[1].value0 = 1.5f;
  mSettings[1].value8 = 77;
  Bytes file(GameState::GlobalSavedataSizeof(), 0xEE);
  GameState::GetGlobalSaveData(file.data());
  EXPECT_EQ(GameSettings_InUse(&mSettings[0]), 1);
  EXPECT_EQ(GameSettings_InUse(&mSettings[1]), 1);
  // The committed record is compared after the call, so the file must hold it with the in-use mark
  // already set.
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 16),
            Bytes(reinterpret_cast<const u8*>(&mSettings[1]), reinterpret_cast<const u8*>(&mSettings[1] + 1)));
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 1040),
            Bytes(mState->mGlobalSnapshot, mState->mGlobalSnapshot + 1024));
  EXPECT_EQ(Bytes(file.begin() + 1040, file.end()), Bytes(16, 0));
  Bytes zeroed = file;
  // The global checksum covers the whole file, its own four bytes counted as zero, unlike the game
  // file's, which skips the header.
  std::memset(zeroed.data(), 0, 4);
  EXPECT_EQ(be_load<u32>(file.data()), qorncrc32(0, zeroed.data(), 1056));

  const GameSettings saved = mSettings[1];
  const Bytes snapshot(mState->mGlobalSnapshot, mState->mGlobalSnapshot + 1024);
  // The committed settings and the snapshot are wiped, so the matches below can only come from the
  // loaded file.
  GameSettings_Init(&mSettings[1]);
  std::memset(mState->mGlobalSnapshot, 0, 1024);
  const Bytes copy = file;
  ASSERT_EQ(GameState::SetGlobalSaveData(file.data()), 1);
  EXPECT_EQ(file, copy);  // the caller's bytes are only read
  EXPECT_EQ(std::memcmp(&mSettings[1], &saved, sizeof saved), 0);
  EXPECT_EQ(Bytes(mState->mGlobalSnapshot, mState->mGlobalSnapshot + 1024), snapshot);

  ConsoleCapture console;
  // Back to defaults, so a refused load that still copied its settings would show in the last
  // comparison of this test.
  GameSettings_Init(&mSettings[1]);
  // Offsets 0 and 3 change the stored checksum, 4 the first settings byte, 1039 the last snapshot
  // byte and 1055 the last padding byte.
  for (u32 offset : {0u, 3u, 4u, 1039u, 1055u}) {
    SCOPED_TRACE(offset);
    Bytes bad = file;
    bad[offset] ^= 0x10;
    EXPECT_EQ(GameState::SetGlobalSaveData(bad.data()), 0);
  }
  Bytes freshFile(1056, 0);
  SaveGame_FreshGlobalFile(freshFile.data(), 1056);
  EXPECT_EQ(freshFile, Bytes(1056, 0xDD));
  EXPECT_EQ(GameState::SetGlobalSaveData(freshFile.data()), 0);
  // A CRC-valid snapshot image that runs past its region; the lines name the file.
  Bytes bad = file;
  // The snapshot begins at byte 16, so its count is there and the first block's size is at 24. A
  // 1024-byte block needs 12 + 1024 = 1036 bytes in a region of 1024.
  be_store<u32>(bad.data() + 16, 1);
  be_store<u32>(bad.data() + 24, 1024);
  // The old checksum must be zeroed before the new one is computed, or the result would not match
  // what the loader works out.
  std::memset(bad.data(), 0, 4);
  be_store<u32>(bad.data(), qorncrc32(0, bad.data(), 1056));
  console.Clear();
  ReportFileScope named("globals.dat");
  EXPECT_EQ(GameState::SetGlobalSaveData(bad.data()), 0);
  EXPECT_EQ(GameState::SetGlobalSaveData(freshFile.data()), 0);
  EXPECT_EQ(console.Count("GameState::SetGlobalSaveData - globals.dat, its snapshot - record 0 of 1 (1024 bytes) "
                          "runs past the image's 1024 bytes\n"),
            1)
      << console.Text();
  // One checksum line for two refusals: it belongs to the fresh file, while the image with the
  // oversized block passed that check and failed on its record.
  EXPECT_EQ(console.Count("GameState::SetGlobalSaveData - globals.dat: CRC "), 1) << console.Text();
  GameSettings fresh;
  GameSettings_Init(&fresh);
  EXPECT_EQ(std::memcmp(&mSettings[1], &fresh, sizeof fresh), 0);
}

}  // namespace
