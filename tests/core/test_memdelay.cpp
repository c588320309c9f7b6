#include <gtest/gtest.h>

#include <cstring>

#include "core/job.h"
#include "core/jobmgr.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "tests/support/consolecapture.h"

namespace {

// The engine's allocations come from a heap of the test's own, made current only
// around engine calls (the test framework allocates as well).
struct DelayedFree : testing::Test {
  void SetUp() override {
    JobLib_Flush();
    heap = Heap_NewInMem1(64 * 1024, "memdelay test", 3);
  }
  void TearDown() override {
    JobLib_Flush();
    Heap_Delete(heap);
  }
  Job* NewJob(JobFunc update, int size) {
    HeapScope scope(heap);
    return Job__New(update, size);
  }
  void Frame() {
    HeapScope scope(heap);
    JobLib_ExecuteUpdateJobs(1.0f / 60);
  }
  Heap* heap = nullptr;
};

// Frame 2 hands a block over; every frame records the heap's bytes in use when the
// game job runs and, in frame 3, whether the block still reads back.
struct GameState {
  Heap* heap;
  int frame;
  u8* block;
  u32 usedAtUpdate[5];
  bool intactInFrame3;
};

void GameUpdate(Job*, void* user) {
  GameState* g = *static_cast<GameState**>(user);
  g->usedAtUpdate[g->frame] = g->heap->used;
  if (g->frame == 2) {
    g->block = static_cast<u8*>(_Mem_Alloc(64));
    std::memset(g->block, 0x5A, 64);
    MemDelay_Free(g->block);
  }
  if (g->frame == 3) {
    g->intactInFrame3 = true;
    for (int i = 0; i < 64; ++i) g->intactInFrame3 &= g->block[i] == 0x5A;
  }
  ++g->frame;
}

}  // namespace

TEST_F(DelayedFree, BlockHandedOverInFrameNIsFreedAtTheStartOfFrameNPlus2) {
  GameState g = {heap, 1, nullptr, {}, false};
  // As the run loop does: the game job, then the delayed-free job, which goes first.
  Job* game = NewJob(GameUpdate, sizeof(GameState*));
  *static_cast<GameState**>(game->userData) = &g;
  Job* delay = NewJob(MemDelay_New, 0);
  ASSERT_EQ(JobLib_pUpdateMgr->jobs.head, &delay->node);

  for (int f = 1; f <= 4; ++f) Frame();
  ASSERT_NE(spMemDelay, nullptr);
  EXPECT_EQ(delay->update, MemDelay_Run);
  EXPECT_EQ(delay->clean, MemDelay_Clean);
  EXPECT_GT(g.usedAtUpdate[3], g.usedAtUpdate[2]);  // still allocated in frame 3
  EXPECT_TRUE(g.intactInFrame3);
  EXPECT_EQ(g.usedAtUpdate[4], g.usedAtUpdate[2]);  // freed before the game job of frame 4
}

// More requests than the lists reserve are kept as well, and deleting the job frees
// whatever is still pending, the lists and the record.
TEST_F(DelayedFree, ListsGrowAndCleanFreesThePendingBlocks) {
  Job* delay = NewJob(MemDelay_New, 0);
  Frame();
  ASSERT_NE(spMemDelay, nullptr);
  const u32 withRecord = heap->used;
  {
    HeapScope scope(heap);
    for (int i = 0; i < 200; ++i) MemDelay_Free(_Mem_Alloc(16));
  }
  const u32 with200 = heap->used;
  Frame();
  EXPECT_EQ(heap->used, with200);  // one run later: still there
  {
    HeapScope scope(heap);
    for (int i = 0; i < 3; ++i) MemDelay_Free(_Mem_Alloc(16));
  }
  const u32 with203 = heap->used;
  Frame();
  EXPECT_EQ(heap->used, with203 - 200 * (16 + 8));
  const u32 beforeDelete = heap->used;
  Job_Delete(delay);
  EXPECT_EQ(spMemDelay, nullptr);
  EXPECT_LT(heap->used, beforeDelete - 3 * (16 + 8));
  EXPECT_LT(heap->used, withRecord);
}

TEST_F(DelayedFree, WithoutTheJobTheBlockIsKeptAndReported) {
  ConsoleCapture console;
  void* block;
  {
    HeapScope scope(heap);
    block = _Mem_Alloc(32);
  }
  const u32 used = heap->used;
  MemDelay_Free(block);
  EXPECT_TRUE(console.Contains("MemDelay_Free"));
  EXPECT_EQ(heap->used, used);
  Mem_Free(block);
}
