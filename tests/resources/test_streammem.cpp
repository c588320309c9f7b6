// Stream memory: block pools cut from the block heap by the grid's bin table, where
// records are placed, and the lock that lends the top of the pool region out.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "core/mempool.h"
#include "core/qornheap.h"
#include "resources/blockheap.h"
#include "resources/citygrid.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streammgr.h"
#include "tests/resources/blobs.h"
#include "tests/support/consolecapture.h"

namespace {

struct BinSpec {
  u32 size;
  u16 count;
};

// A grid definition without instances, with the given bin table.
vaps::ByteVec GridBytes(const std::vector<BinSpec>& bins, u8 fullCounts) {
  vaps::Bytes b;
  b.U32(0).U32(0).U16((u16)bins.size()).U8(fullCounts).U8(0).U32(0);
  for (const BinSpec& s : bins) b.U32(s.size).U16(s.count).U16(0);
  return b.bytes;
}

class StreamMemTest : public testing::Test {
 protected:
  StreamMgrMemory mem{13812, 8192, nullptr};

  void Build(const std::vector<BinSpec>& bins, u8 fullCounts) {
    HeapBlob grid(GridBytes(bins, fullCounts));
    GridDefinition* g = reinterpret_cast<GridDefinition*>(grid.data());
    GridDefinition_SetPointers(g);
    mem.InitMemPools(g);
  }
  std::map<int, int> PoolCounts() const {
    std::map<int, int> out;
    for (int k = 0; k < StreamMgrMemory::kNumPools; ++k)
      if (MemPool* p = mem.GetPool(k)) out[k] = p->NumBlocks();
    return out;
  }
  bool InPool(int k, void* p) const {
    MemPool* pool = mem.GetPool(k);
    return pool && pool->IsInMemRange(p, static_cast<u8*>(p) + 1);
  }
};

TEST_F(StreamMemTest, BlockHeapIsTheExactDiscByteHeap) {
  Heap* h = BlockHeap::GetHeapPointer();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "BlockHeap Heap");
  EXPECT_EQ(h->size, 14143488u);
  void* p = BlockHeap::Alloc(200);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
  BlockHeap::Free(p);
}

TEST_F(StreamMemTest, PoolsFollowTheBinTable) {
  struct Case {
    const char* what;
    std::vector<BinSpec> bins;
    u8 fullCounts;
    std::map<int, int> pools;  // index -> blocks
    u32 region;
  };
  const Case cases[] = {
      {"no bins", {}, 0, {}, 3u << 20},
      {"two thirds", {{256, 2}, {512, 9}, {640, 3}}, 0, {{4, 6}, {5, 2}}, 3u << 20},
      {"full counts", {{256, 2}, {512, 9}}, 1, {{2, 2}, {4, 9}}, 3u << 20},
      {"over the cap", {{1024, 8000}, {2048, 200}, {384, 100}}, 1, {{8, 8000}, {3, 100}}, 8192000 + 38400},
      {"exactly the cap", {{8192, 1024}}, 1, {{64, 1024}}, 8388608},
      {"too large a class", {{1000 * 128, 1}, {128, 1}}, 1, {{1, 1}}, 3u << 20},
  };
  for (const Case& c : cases) {
    Build(c.bins, c.fullCounts);
    EXPECT_EQ(PoolCounts(), c.pools) << c.what;
    EXPECT_EQ(mem.GetRegionSize(), c.region) << c.what;
    ASSERT_NE(mem.GetRegionStart(), nullptr) << c.what;
    EXPECT_EQ(mem.GetRegionEnd(), mem.GetRegionStart() + c.region) << c.what;
    // Smallest blocks at the bottom, the pools packed one after the other.
    u8* cursor = mem.GetRegionStart();
    for (const auto& [k, n] : c.pools) {
      EXPECT_EQ(mem.GetPool(k)->Blocks(), cursor) << c.what << " pool " << k;
      cursor += (size_t)n * k * 128;
    }
  }
  mem.DestroyPools();
  EXPECT_EQ(mem.GetRegionStart(), nullptr);
  EXPECT_EQ(mem.GetRegionSize(), 0u);
}

TEST_F(StreamMemTest, BadBinsAreSkippedWithALine) {
  ConsoleCapture console;
  Build({{200, 4}, {256, 4}, {256, 5}}, 1);
  EXPECT_EQ(PoolCounts(), (std::map<int, int>{{2, 4}}));
  EXPECT_EQ(console.Count("skipped"), 2);
}

TEST_F(StreamMemTest, RecordsGoToTheirPoolOrTheBlockHeap) {
  Build({{256, 4}}, 1);
  struct Case {
    u32 size;
    int city;
    int pool;  // 0: the block heap
  };
  const Case cases[] = {{200, 1, 2}, {256, 1, 2}, {200, 0, 0}, {300, 1, 0}, {128, 1, 0}};
  for (const Case& c : cases) {
    void* p = mem.Alloc(c.size, c.city);
    ASSERT_NE(p, nullptr) << c.size;
    if (c.pool) {
      EXPECT_TRUE(InPool(c.pool, p)) << c.size;
    } else {
      EXPECT_FALSE(p >= (void*)mem.GetRegionStart() && p < (void*)mem.GetRegionEnd()) << c.size;
      EXPECT_EQ(Heap_Of(p), BlockHeap::GetHeapPointer()) << c.size;
    }
    mem.Free(p, c.size);
  }
  EXPECT_EQ(mem.GetNumEntriesInPools(), 0u);

  // An exhausted pool sends city data to the block heap.
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(mem.Alloc(200, 1));
  EXPECT_EQ(mem.GetNumEntriesInPools(), 4u);
  EXPECT_FALSE(InPool(2, blocks[4]));
  for (void* p : blocks) mem.Free(p, 200);
  EXPECT_EQ(mem.GetNumEntriesInPools(), 0u);
}

TEST_F(StreamMemTest, LockedPoolHandsOutUnitBlocks) {
  Build({{256, 100}}, 1);
  u8* low = static_cast<u8*>(mem.LockPoolMemory(1600000));
  ASSERT_EQ(low, mem.GetRegionEnd() - 1600000);
  mem.PrepLockedForStraming(1600000, 400000);
  ASSERT_NE(mem.GetLockedPool(), nullptr);
  EXPECT_EQ(mem.GetLockedPool()->NumBlocks(), 4);
  EXPECT_EQ(mem.GetLockedPool()->BlockSize(), 400000);

  ConsoleCapture console;
  // A record larger than a unit would overrun its block: refused.
  EXPECT_EQ(mem.Alloc(400128, 0), nullptr);
  EXPECT_TRUE(console.Contains("do not fit"));
  std::vector<u8*> got;
  for (u32 size : {128u, 1000u, 399872u, 256u}) got.push_back(static_cast<u8*>(mem.Alloc(size, size & 1)));
  for (u8* p : got) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p >= low && p + 400000 <= mem.GetRegionEnd());
  }
  EXPECT_EQ(mem.Alloc(128, 1), nullptr);  // all four units taken
  mem.Free(got[1], 1000);
  EXPECT_EQ(mem.Alloc(128, 0), got[1]);

  mem.UnlockPoolMemory();
  EXPECT_FALSE(mem.IsLocked());
  EXPECT_EQ(mem.GetLockedPool(), nullptr);
  EXPECT_TRUE(InPool(2, mem.Alloc(200, 1)));
}

TEST_F(StreamMemTest, WithItsUseOffTheLockedMemoryTakesNoNewRecords) {
  // 2,048 blocks of 1,024 bytes below 100 of 25,600 at the top of a 3 MB region.
  Build({{1024, 2048}, {25600, 100}}, 1);
  EXPECT_EQ(mem.UseLockedMemory(), 1);
  u8* low = static_cast<u8*>(mem.LockPoolMemory(1600000));
  ASSERT_NE(low, nullptr);
  mem.PrepLockedForStraming(1600000, 400000);
  void* preloaded = mem.Alloc(5000, 0);
  ASSERT_TRUE(mem.GetLockedPool()->IsInMemRange(preloaded, static_cast<u8*>(preloaded) + 1));

  mem.SetUseLockedMemory(0);
  struct Case {
    u32 size;
    int city;
    int pool;  // 0: the block heap
  };
  // The pool of 1,024 lies below the locked range and still serves; that of 25,600 is
  // locked, so its city data goes to the block heap like everything else.
  const Case cases[] = {{1000, 1, 8}, {25600, 1, 0}, {5000, 0, 0}};
  std::vector<std::pair<void*, u32>> got;
  for (const Case& c : cases) {
    void* p = mem.Alloc(c.size, c.city);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(mem.IsInLockedMemory(p, c.size), 0) << c.size;
    if (c.pool)
      EXPECT_TRUE(InPool(c.pool, p)) << c.size;
    else
      EXPECT_EQ(Heap_Of(p), BlockHeap::GetHeapPointer()) << c.size;
    got.push_back({p, c.size});
  }
  EXPECT_EQ(mem.GetLockedPool()->NumFree(), 3);
  // Freed while still locked, they go back where they came from, not to the locked pool.
  for (auto [p, size] : got) mem.Free(p, size);
  EXPECT_EQ(mem.GetLockedPool()->NumFree(), 3);
  EXPECT_EQ(mem.GetNumEntriesInPools(), 0u);

  mem.SetUseLockedMemory(1);
  void* again = mem.Alloc(5000, 0);
  EXPECT_TRUE(mem.GetLockedPool()->IsInMemRange(again, static_cast<u8*>(again) + 1));
  mem.Free(again, 5000);
  mem.Free(preloaded, 5000);
  mem.UnlockPoolMemory();
}

TEST_F(StreamMemTest, BumpLockAndWhereFreedBlocksGo) {
  // 2,048 blocks of 1,024 bytes below 100 of 25,600 at the top of a 3 MB region.
  Build({{1024, 2048}, {25600, 100}}, 1);
  void* low1k = mem.Alloc(1024, 1);
  ASSERT_TRUE(InPool(8, low1k));

  EXPECT_EQ(mem.LockPoolMemory(0), nullptr);
  EXPECT_EQ(mem.LockPoolMemory(mem.GetRegionSize() + 1), nullptr);
  u8* low = static_cast<u8*>(mem.LockPoolMemory(1000000));
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low, mem.GetRegionEnd() - 1000064);  // rounded up to 128
  EXPECT_EQ(mem.LockPoolMemory(1000), nullptr);  // already locked
  EXPECT_TRUE(mem.GetPool(200)->IsLocked());
  EXPECT_FALSE(mem.GetPool(8)->IsLocked());  // wholly below the range
  EXPECT_EQ(mem.IsInLockedMemory(low - 64, 32), 0);
  EXPECT_EQ(mem.IsInLockedMemory(low - 64, 128), 1);
  EXPECT_EQ(mem.IsInLockedMemory(mem.GetRegionStart(), mem.GetRegionSize()), 1);

  mem.PrepLockedForStraming(1000, 0);
  u8* a = static_cast<u8*>(mem.Alloc(300, 1));
  u8* b = static_cast<u8*>(mem.Alloc(300, 0));
  EXPECT_EQ(a, low);
  EXPECT_EQ(b, low + 384);
  EXPECT_EQ(mem.GetLockedFree(), 1000u - 768u);
  EXPECT_EQ(mem.Alloc(300, 0), nullptr);  // 232 bytes left

  // Without a locked pool a block from below the range goes back to its own pool.
  const int freeBefore = mem.GetPool(8)->NumFree();
  mem.Free(low1k, 1024);
  EXPECT_EQ(mem.GetPool(8)->NumFree(), freeBefore + 1);
  mem.Free(a, 300);  // bumped memory comes back at the unlock
  mem.UnlockPoolMemory();
  EXPECT_FALSE(mem.GetPool(200)->IsLocked());
  EXPECT_EQ(mem.GetNumEntriesInPools(), 0u);
}

TEST_F(StreamMemTest, NoRegionSendsCityDataToTheBlockHeap) {
  // Most of the block heap taken: a 3 MB region no longer fits.
  void* hog = BlockHeap::Alloc(12u << 20);
  ASSERT_NE(hog, nullptr);
  {
    ConsoleCapture console;
    Build({{256, 4}}, 1);
    EXPECT_TRUE(console.Contains("no region"));
  }
  EXPECT_EQ(mem.GetRegionStart(), nullptr);
  EXPECT_TRUE(PoolCounts().empty());
  void* p = mem.Alloc(200, 1);
  EXPECT_EQ(Heap_Of(p), BlockHeap::GetHeapPointer());
  mem.Free(p, 200);
  BlockHeap::Free(hog);
}

TEST(StreamMgrAbsent, CallsWithoutAStreamManagerAnswerAsIfAllWereDone) {
  ASSERT_EQ(StreamMgr::mpMgr, nullptr);
  struct Case {
    const char* call;
    long long result, expected;
  };
  const Case cases[] = {
      {"isIdle", StreamMgr::isIdle(), 1},
      {"isReady", StreamMgr::isReady(), 1},
      {"FlushDelayedDelete", StreamMgr::FlushDelayedDelete(), 0},
      {"LockCityMemory", StreamMgr::LockCityMemory(3145728, 1, 9344) != nullptr, 0},
      {"UnlockCityMemory", StreamMgr::UnlockCityMemory(), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
}

}  // namespace
