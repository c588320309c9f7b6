/*
 * Checks the fixed-size block pool by the order in which it hands out blocks, since that order
 * reveals its free chain. Blocks are compared by address or, after draining the pool, by index.
 * The pools use either their own memory or a caller's buffer, and only the latter can be locked
 * while the buffer serves another purpose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mempool.h"

namespace {

constexpr int kSize = 16;

// Allocates until the pool refuses and returns the block indices in order.
std::vector<int> DrainIndices(MemPool& pool) {
  // Leaves the pool empty. An index is the byte offset divided by the block size, so a block at
  // offset 32 is number 2.
  std::vector<int> out;
  while (void* p = pool.AllocDataPage()) out.push_back((int)((static_cast<u8*>(p) - pool.Blocks()) / kSize));
  return out;
}

}  // namespace

TEST(MemPool, HandsOutBlocksInOrderAndReusesTheLastFreed) {
  alignas(8) u8 buffer[3 * kSize];
  struct Case {
    const char* name;
    bool callerBuffer;
  };
  for (const Case& c : {Case{"own memory", false}, Case{"caller buffer", true}}) {
    SCOPED_TRACE(c.name);
    // Both branches build a temporary, which C++17 constructs directly in pool, so no pool is
    // copied or moved.
    MemPool pool = c.callerBuffer ? MemPool(buffer, 3, kSize) : MemPool(3, kSize);
    ASSERT_NE(pool.Blocks(), nullptr);
    EXPECT_EQ(pool.OwnsMemory(), !c.callerBuffer);
    if (c.callerBuffer) {
      EXPECT_EQ(pool.Blocks(), buffer);
    }
    u8* b0 = static_cast<u8*>(pool.AllocDataPage());
    u8* b1 = static_cast<u8*>(pool.AllocDataPage());
    u8* b2 = static_cast<u8*>(pool.AllocDataPage());
    EXPECT_EQ(b0, pool.Blocks());
    EXPECT_EQ(b1, pool.Blocks() + kSize);
    EXPECT_EQ(b2, pool.Blocks() + 2 * kSize);
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
    EXPECT_EQ(pool.NumFree(), 0);
    pool.DeletePage(b1);
    // Null is ignored: the free count stays at 1.
    pool.DeletePage(nullptr);
    EXPECT_EQ(pool.NumFree(), 1);
    EXPECT_EQ(pool.AllocDataPage(), b1);
    // The last block freed comes out first, so b0 precedes b2; block 1 is still handed out and
    // does not appear.
    pool.DeletePage(b2);
    pool.DeletePage(b0);
    EXPECT_EQ(DrainIndices(pool), (std::vector<int>{0, 2}));
    // Flush takes back blocks that are still handed out too, and restores ascending order.
    pool.Flush();
    EXPECT_EQ(DrainIndices(pool), (std::vector<int>{0, 1, 2}));
  }
}

TEST(MemPool, BadGeometryGivesAnEmptyPool) {
  // Refused are a negative count, a count that is too large, and block sizes that are too small.
  for (auto [count, size] : {std::pair{-1, 8}, {70000, 8}, {4, 1}, {4, 0}}) {
    MemPool pool(count, size);
    EXPECT_EQ(pool.NumBlocks(), 0) << count << " x " << size;
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
  }
}

// While locked the pool refuses everything and the buffer may be overwritten;
// Unlock restores the free chain as it was and always ends the lock.
TEST(MemPool, LockSavesTheChainAndUnlockRestoresIt) {
  struct Case {
    const char* name;
    std::vector<int> take;   // blocks allocated before the lock (in order)
    std::vector<int> give;   // of those, blocks freed again before the lock
    std::vector<int> after;  // indices handed out after Unlock
  };
  const Case cases[] = {
      {"all free", {}, {}, {0, 1, 2, 3, 4}},
      {"shuffled chain", {0, 1, 2, 3}, {2, 0}, {0, 2, 4}},
      {"one free", {0, 1, 2, 3}, {}, {4}},
      {"none free", {0, 1, 2, 3, 4}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(8) u8 buffer[5 * kSize];
    MemPool pool(buffer, 5, kSize);
    std::vector<void*> blocks;
    // Only the number of entries in take matters here: a fresh pool hands out block i on request
    // i.
    for (size_t i = 0; i < c.take.size(); ++i) blocks.push_back(pool.AllocDataPage());
    for (int g : c.give) pool.DeletePage(buffer + g * kSize);
    const int freeBefore = pool.NumFree();
    pool.Lock();
    EXPECT_TRUE(pool.IsLocked());
    EXPECT_EQ(pool.AllocDataPage(), nullptr);
    // A block returned during the lock is dropped, so the count does not change.
    if (!blocks.empty()) pool.DeletePage(blocks.back());
    EXPECT_EQ(pool.NumFree(), freeBefore);
    // Wipes every block, so the chain can only come back from a copy kept outside the buffer.
    std::memset(buffer, 0xAB, sizeof buffer);  // streaming reuses the memory
    pool.Unlock();
    EXPECT_FALSE(pool.IsLocked());
    EXPECT_EQ(DrainIndices(pool), c.after);
  }
}

TEST(MemPool, FlushWhileLockedChainsAtUnlock) {
  alignas(8) u8 buffer[4 * kSize];
  MemPool pool(buffer, 4, kSize);
  pool.AllocDataPage();
  pool.AllocDataPage();
  pool.Lock();
  std::memset(buffer, 0xCD, sizeof buffer);
  // This replaces the chain saved by Lock: the two blocks taken earlier come back as well after
  // Unlock.
  pool.Flush();
  EXPECT_EQ(buffer[0], 0xCD);  // the locked buffer is not written
  EXPECT_EQ(pool.AllocDataPage(), nullptr);
  pool.Unlock();
  EXPECT_EQ(DrainIndices(pool), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MemPool, LockIsOnlyForCallerBuffers) {
  // For a pool with its own memory Lock does nothing, and the range test answers false even for
  // its own blocks.
  MemPool pool(3, kSize);
  pool.Lock();
  EXPECT_FALSE(pool.IsLocked());
  EXPECT_NE(pool.AllocDataPage(), nullptr);
  EXPECT_FALSE(pool.IsInMemRange(pool.Blocks(), pool.Blocks() + kSize));
}

TEST(MemPool, IsInMemRangeTestsOverlapWithTheBuffer) {
  alignas(8) u8 buffer[256];
  u8* lo = buffer + 64;  // the pool covers [lo, lo + 64)
  MemPool pool(lo, 4, kSize);
  struct Case {
    int start, end;  // offsets from lo
    bool expect;
  };
  // Ranges exclude their end: -32 to 0 stops just short of the pool, -32 to 1 touches its first
  // byte, and 64 to 100 begins just past its last.
  const Case cases[] = {
      {-32, -1, false}, {-32, 0, false},  {-32, 1, true},  {0, 8, true},    {10, 20, true},
      {63, 100, true},  {64, 100, false}, {-10, 64, true}, {-10, 80, true}, {65, 70, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pool.IsInMemRange(lo + c.start, lo + c.end), c.expect) << "[" << c.start << ", " << c.end << "]";
}
