/*
 * Exercises a PersistenceMgr, a store of memory blocks keyed by 32-bit ids, through its block
 * calls and through the flat save image it writes and reads back. The tests write bytes into a
 * block that Save returns, then check lookups, the computed image size and the image bytes, and
 * whether a refused load leaves the old contents alone. The last test goes one level up and checks
 * which store and key an object is given from the current GameState.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "save/gamestate.h"
#include "tests/support/consolecapture.h"

namespace {

typedef std::vector<u8> Bytes;

class PersistenceTest : public testing::Test {
 protected:
  // Stores live inside the test bodies, so they are destroyed before TearDown deletes the heap
  // they allocate from.
  void SetUp() override { mHeap = Heap_NewInMem1(64 * 1024, "persistence test", 3); }
  void TearDown() override { Heap_Delete(mHeap); }

  static Bytes Image(PersistenceMgr& store) {
    // The 0xEE fill makes a byte counted by SavegameSizeof but never written by SavegameSave show
    // up in comparisons.
    Bytes out(store.SavegameSizeof(), 0xEE);
    store.SavegameSave(out.data());
    return out;
  }
  static void Fill(void* p, u8 first, u32 n) {
    for (u32 i = 0; i < n; ++i) static_cast<u8*>(p)[i] = u8(first + i);
  }

  Heap* mHeap = nullptr;
};

TEST_F(PersistenceTest, EmptyStoreImageIsOneZeroWordAndLoadingItEmptiesAStore) {
  PersistenceMgr empty(mHeap);
  EXPECT_EQ(Image(empty), (Bytes{0, 0, 0, 0}));

  PersistenceMgr store(mHeap);
  Fill(store.Save(7, 5), 1, 5);
  ASSERT_EQ(store.SavegameLoad(Image(empty).data(), 4), 1);
  EXPECT_EQ(store.Load(7), nullptr);
  EXPECT_EQ(store.SavegameSizeof(), 4u);
  EXPECT_EQ(store.GetTotal(), 0u);
}

TEST_F(PersistenceTest, ImageIsBigEndianAndRoundTrips) {
  PersistenceMgr store(mHeap);
  Fill(store.Save(0x11223344, 12), 0xA0, 12);
  // A block of size 0 still counts as a record: it adds its 8-byte header to the image, and Load
  // finds it as non-null after the round trip.
  store.Save(0x55, 0);
  EXPECT_EQ(store.SavegameSizeof(), 32u);  // 4 + 2 * 8 + 12
  const Bytes image = Image(store);
  ASSERT_EQ(image.size(), 32u);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0, 0, 0, 2}));

  PersistenceMgr copy(mHeap);
  ASSERT_EQ(copy.SavegameLoad(image.data(), u32(image.size())), 1);
  EXPECT_EQ(copy.SavegameSizeof(), 32u);
  ASSERT_NE(copy.Load(0x55), nullptr);
  const u8* data = static_cast<const u8*>(copy.Load(0x11223344));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(data[i], 0xA0 + i);
  EXPECT_EQ(Image(copy), image);

  // One block alone shows the record layout.
  PersistenceMgr one(mHeap);
  Fill(one.Save(0x01020304, 3), 9, 3);
  // Count 1, id, size 3, then the data with no padding: 4 + 8 + 3 = 15 bytes.
  EXPECT_EQ(Image(one), (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 0, 0, 0, 3, 9, 10, 11}));
}

TEST_F(PersistenceTest, SavingUnderOneKeyReusesTheBlockAndGrowsItWhenAskedForMore) {
  PersistenceMgr store(mHeap);
  void* first = store.Save(42, 8);
  Fill(first, 1, 8);
  EXPECT_EQ(store.Save(42, 8), first);
  EXPECT_EQ(store.Save(42, 4), first);  // a smaller request keeps the block and its size
  EXPECT_EQ(store.SavegameSizeof(), 4u + 8 + 8);
  EXPECT_EQ(store.Load(42), first);
  EXPECT_EQ(store.Load(43), nullptr);

  // Growing may move the block, so the result is compared with what Load returns and not with
  // first, which must not be used from here on.
  u8* grown = static_cast<u8*>(store.Save(42, 20));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(grown[i], 1 + i);
  EXPECT_EQ(store.Load(42), grown);
  EXPECT_EQ(store.GetNumBlocks(), 1u);
  EXPECT_EQ(store.SavegameSizeof(), 4u + 8 + 20);

  store.Flush();
  EXPECT_EQ(store.Load(42), nullptr);
  EXPECT_EQ(store.SavegameSizeof(), 4u);
}

TEST_F(PersistenceTest, ImagesRunningPastTheirLengthAreRefusedAndTheStoreKept) {
  // Two records: 5 bytes and 0 bytes (length 4 + 8 + 5 + 8 = 25).
  const Bytes good = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 0, 0, 0, 0};
  // Each length ends at a different point of the parse. With good, 20 leaves 3 bytes of the second
  // 8-byte header, and 16 leaves 4 of the 5 data bytes. The huge size would wrap if added to the
  // offset in 32 bits: 12 + 0xFFFFFFFF gives 11, which looks within 13.
  struct Case {
    const char* what;
    Bytes image;
    u32 length;
  } cases[] = {
      {"no count word", {0, 0, 0}, 3},
      {"count larger than the records", {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0}, 12},
      {"record header cut", good, 20},
      {"data cut", good, 16},
      {"huge size", {0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersistenceMgr store(mHeap);
    // Contents from before the load, which must survive the refusal: bytes 7 and 8 under id 99.
    Fill(store.Save(99, 2), 7, 2);
    ConsoleCapture console;
    EXPECT_EQ(store.SavegameLoad(c.image.data(), c.length), 0);
    EXPECT_TRUE(console.Contains("PersistenceMgr::SavegameLoad"));
    ASSERT_NE(store.Load(99), nullptr);
    EXPECT_EQ(static_cast<u8*>(store.Load(99))[1], 8);
    EXPECT_EQ(store.SavegameSizeof(), 4u + 8 + 2);
  }
  PersistenceMgr store(mHeap);
  EXPECT_EQ(store.SavegameLoad(good.data(), u32(good.size())), 1);
  EXPECT_EQ(store.SavegameSizeof(), 25u);
}

TEST_F(PersistenceTest, ARepeatedIdInAnImageKeepsTheLaterRecord) {
  const Bytes image = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 7, 7, 0, 0, 0, 1, 0, 0, 0, 4, 1, 2, 3, 4};
  PersistenceMgr store(mHeap);
  ASSERT_EQ(store.SavegameLoad(image.data(), u32(image.size())), 1);
  EXPECT_EQ(store.GetNumBlocks(), 1u);
  EXPECT_EQ(store.SavegameSizeof(), 4u + 8 + 4);
  EXPECT_EQ(Image(store), (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 1, 2, 3, 4}));
}

TEST_F(PersistenceTest, AnExhaustedHeapGivesNoBlock) {
  Heap* small = Heap_NewInMem1(2048, "small persistence", 3);
  {
    // The inner scope destroys the store before its heap is deleted.
    PersistenceMgr store(small);
    ConsoleCapture console;
    EXPECT_EQ(store.Save(1, 4096), nullptr);
    EXPECT_EQ(store.Load(1), nullptr);
    // The failed save leaves no empty record behind, and the smaller request after it still
    // succeeds.
    EXPECT_EQ(store.SavegameSizeof(), 4u);
    ASSERT_NE(store.Save(2, 16), nullptr);
    EXPECT_EQ(store.SavegameSizeof(), 4u + 8 + 16);
  }
  Heap_Delete(small);
}

TEST_F(PersistenceTest, ObjectsKeyTheirStateByNameAndGlobalSaveId) {
  PersistenceMgr mission(mHeap), game(mHeap);
  GameState state;
  state.mpMissionPersistence = &mission;
  state.mpGamePersistence = &game;
  GameState::pGS = &state;
  GameState::InstallPersistenceCalls();

  u32 key = 0;
  EXPECT_EQ(Persistence_StoreFor(0xABCD, 0, &key), &mission);
  EXPECT_EQ(key, 0xABCDu);
  GameState::SetGlobalSaveID(0x100);
  EXPECT_EQ(Persistence_StoreFor(0xABCD, 1, &key), &game);
  // The game store's key is the name xor the global save id: 0xABCD ^ 0x100 = 0xAACD, and with
  // 0x200 it is 0xA9CD.
  EXPECT_EQ(key, 0xABCDu ^ 0x100);
  game.Save(key, 4);
  // The same object in another mission's global-save id gets a block of its own.
  GameState::SetGlobalSaveID(0x200);
  Persistence_StoreFor(0xABCD, 1, &key);
  game.Save(key, 4);
  EXPECT_EQ(game.GetNumBlocks(), 2u);
  EXPECT_EQ(mission.GetNumBlocks(), 0u);

  // Without a game state there is no store, and the key goes back from 0xA9CD to the plain name.
  GameState::pGS = nullptr;
  EXPECT_EQ(Persistence_StoreFor(0xABCD, 1, &key), nullptr);
  EXPECT_EQ(key, 0xABCDu);
  Persistence_SetStoreCalls(nullptr);
  EXPECT_EQ(Persistence_StoreFor(0xABCD, 0, &key), nullptr);
}

}  // namespace
