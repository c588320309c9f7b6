#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/guest.h"
#include "core/qornheap.h"
#include "tests/support/consolecapture.h"

namespace {

// A heap carved from the current main heap for one test.
struct TestHeap {
  explicit TestHeap(u32 size, const char* name = "test heap") { heap = Heap_NewInMem1(size, name, 3); }
  ~TestHeap() { Heap_Delete(heap); }
  Heap* heap;
};

u32 FreeBlockCount(const Heap* h) {
  u32 n = 0;
  u32 b = h->rover;
  do {
    ++n;
    b = fromGuest<HeapBlock>(b)->word0;
  } while (b != h->rover);
  return n;
}

u32 LargestFree(const Heap* h) {
  u32 best = 0;
  u32 b = h->rover;
  do {
    const HeapBlock* hb = fromGuest<HeapBlock>(b);
    if (hb->size > best) best = hb->size;
    b = hb->word0;
  } while (b != h->rover);
  return best;
}

}  // namespace

TEST(Heap, NewHeapHasOneFreeBlockOfSizeMinus64) {
  TestHeap t(1024);
  Heap* h = t.heap;
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "test heap");
  EXPECT_EQ(h->size, 1024u);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(h->lowestFree, 960u);
  EXPECT_EQ(FreeBlockCount(h), 1u);
  EXPECT_EQ(LargestFree(h), 960u);
  EXPECT_EQ(Heap_Base(h), (void*)h);
}

TEST(Heap, RequestIsCarvedFromTheTop) {
  TestHeap t(1024);
  Heap* h = t.heap;
  u8* p = static_cast<u8*>(Heap_AllocAlign(h, 100, 3));
  ASSERT_NE(p, nullptr);
  const HeapBlock* hdr = reinterpret_cast<const HeapBlock*>(p - 8);
  EXPECT_EQ(hdr->size, 104u);
  EXPECT_EQ(hdr->word0, toGuest(h));
  EXPECT_EQ(p + 104, reinterpret_cast<u8*>(h) + 1024);  // the top of the region
  EXPECT_EQ(h->used, 112u);
  EXPECT_EQ(h->lowestFree, 848u);
  EXPECT_EQ(Heap_Of(p), h);
  Heap_Free(p);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(LargestFree(h), 960u);
  EXPECT_EQ(h->lowestFree, 848u);  // low-water mark stays
}

TEST(Heap, AlignmentCodesUpTo128Bytes) {
  TestHeap t(8192);
  for (Align_t a = 3; a <= 7; ++a) {
    void* p = Heap_AllocAlign(t.heap, 33, a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(toGuest(p) % (1u << a), 0u) << "align code " << a;
  }
}

TEST(Heap, BestFitPicksTheSmallerFittingBlock) {
  TestHeap t(2048);
  Heap* h = t.heap;
  // Lay out: [free ...][A][B 200][C][D 120][E] then free B and D.
  void* e = Heap_Alloc(h, 64);
  void* d = Heap_Alloc(h, 120);
  void* c = Heap_Alloc(h, 64);
  void* b = Heap_Alloc(h, 200);
  void* a = Heap_Alloc(h, 64);
  Heap_Free(b);
  Heap_Free(d);
  void* p = Heap_Alloc(h, 100);
  // Served from the 120-byte block, at its top.
  EXPECT_EQ(static_cast<u8*>(p) + 104, static_cast<u8*>(d) + 120);
  for (void* x : {a, c, e, p}) Heap_Free(x);
  EXPECT_EQ(FreeBlockCount(h), 1u);
  EXPECT_EQ(h->used, 0u);
}

TEST(Heap, FreeingAdjacentBlocksInAnyOrderMerges) {
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    TestHeap t(1024);
    void* blocks[3];
    for (auto& p : blocks) p = Heap_Alloc(t.heap, 48);
    for (int i : order) Heap_Free(blocks[i]);
    EXPECT_EQ(t.heap->used, 0u);
    EXPECT_EQ(FreeBlockCount(t.heap), 1u);
    EXPECT_EQ(LargestFree(t.heap), 960u);
  }
}

TEST(Heap, ExhaustionPrintsAndReturnsNull) {
  TestHeap t(1024, "small heap");
  ConsoleCapture cap;
  EXPECT_EQ(Heap_AllocAlign(t.heap, 2000, 3), nullptr);
  EXPECT_TRUE(cap.Contains("Error NO MEMORY: Heap small heap size=2000, align=3\n"));
  cap.Clear();
  Mem_SetHeap(t.heap);
  EXPECT_EQ(_Mem_Alloc(5000), nullptr);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(cap.Count("Error NO MEMORY: Heap small heap size=5000, align=3\n"), 1);
}

TEST(Heap, ChainAllocatorKeepsTheMargin) {
  TestHeap t(1024);
  Mem_SetHeap(t.heap);
  ConsoleCapture cap;
  // 1,024 bytes unused: a request of 1,022 is not even tried (24-byte margin).
  EXPECT_EQ(_Mem_Alloc(1022), nullptr);
  EXPECT_EQ(cap.Count("Error NO MEMORY"), 1);
  // A fragmented heap that passes the margin test but has no large block: two lines.
  cap.Clear();
  void* a = _Mem_Alloc(300);
  void* b = _Mem_Alloc(300);
  void* c = _Mem_Alloc(200);
  Heap_Free(b);
  EXPECT_EQ(_Mem_Alloc(400), nullptr);
  EXPECT_EQ(cap.Count("Error NO MEMORY"), 2);
  Mem_SetHeap(nullptr);
  Heap_Free(a);
  Heap_Free(c);
}

TEST(Heap, SetHeapStack) {
  Heap* before = Mem_pCore1Heap;
  const s32 depth = Mem_iPushed;
  if (depth == 0) {
    Mem_SetHeap(nullptr);  // nothing pushed: nothing changes
    EXPECT_EQ(Mem_pCore1Heap, before);
    EXPECT_EQ(Mem_iPushed, 0);
  }
  TestHeap t(1024);
  Mem_SetHeap(t.heap);
  EXPECT_EQ(Mem_pCore1Heap, t.heap);
  void* p = _Mem_Alloc(16);
  EXPECT_EQ(Heap_Of(p), t.heap);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_pCore1Heap, before);
  Mem_Free(p);
  Mem_Free(nullptr);
}

TEST(Heap, TwentiethPushIsRefusedAndPopsStayBalanced) {
  Heap* before = Mem_pCore1Heap;
  ASSERT_EQ(Mem_iPushed, 0);
  TestHeap t(1024, "pushed");
  ConsoleCapture cap;
  for (int i = 0; i < 19; ++i) Mem_SetHeap(t.heap);
  EXPECT_FALSE(cap.Contains("heap stack full"));
  Mem_SetHeap(Mem_pCore2Heap);  // the 20th
  EXPECT_TRUE(cap.Contains("heap stack full"));
  EXPECT_EQ(Mem_pCore1Heap, t.heap);
  EXPECT_EQ(Mem_iPushed, 19);
  for (int i = 0; i < 20; ++i) Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_iPushed, 0);
  EXPECT_EQ(Mem_pCore1Heap, before);
}

TEST(Heap, DoubleFreeAndForeignPointersAreRefused) {
  TestHeap t(1024);
  void* a = Heap_Alloc(t.heap, 40);
  void* b = Heap_Alloc(t.heap, 40);
  void* c = Heap_Alloc(t.heap, 40);
  ConsoleCapture cap;
  Heap_Free(b);
  Heap_Free(b);  // double free of a block that stayed in the list
  EXPECT_EQ(cap.Count("Heap_Free"), 1);
  Heap_Free(a);  // merges into b
  Heap_Free(a);  // stale header inside a free block
  EXPECT_EQ(cap.Count("Heap_Free"), 2);
  int local = 0;
  Heap_Free(&local);  // not console memory
  char* mid = static_cast<char*>(c) + 16;
  Heap_Free(mid);  // inside a block
  EXPECT_EQ(cap.Count("Heap_Free"), 4);
  // The heap is intact.
  Heap_Free(c);
  EXPECT_EQ(t.heap->used, 0u);
  EXPECT_EQ(FreeBlockCount(t.heap), 1u);
  EXPECT_EQ(LargestFree(t.heap), 960u);
}

TEST(Heap, GlobalNewUsesTheCurrentHeap) {
  TestHeap t(4096);
  Mem_SetHeap(t.heap);
  int* p = new int[10];
  std::vector<int>* v = new std::vector<int>(3, 7);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Heap_Of(p), t.heap);
  EXPECT_EQ(Heap_Of(v), t.heap);
  delete[] p;
  delete v;
  EXPECT_EQ(t.heap->used, 0u);
}

// An exhausted heap: the throwing new never answers null (a container would write through
// it), it throws after the heap's line with its name and the size; the nothrow new answers null.
TEST(Heap, NewThrowsAndNothrowNewAnswersNullWhenTheHeapIsExhausted) {
  TestHeap t(1024);
  ConsoleCapture cap;
  struct Big {
    char bytes[4000];
  };
  // Only the request itself runs with the small heap current (the test framework allocates too).
  const auto throws = [&](void (*request)()) {
    bool thrown = false;
    Mem_SetHeap(t.heap);
    try {
      request();
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    Mem_SetHeap(nullptr);
    return thrown;
  };
  static void* volatile kept;  // so that no allocation is left out as unused
  EXPECT_TRUE(throws([] { kept = new Big; }));
  EXPECT_TRUE(throws([] { std::vector<Big> v(1); }));
  EXPECT_TRUE(throws([] { kept = ::operator new(std::size_t(1) << 40); }));
  (void)kept;
  Mem_SetHeap(t.heap);
  Big* b = new (std::nothrow) Big;
  Mem_SetHeap(nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(cap.Contains("Error NO MEMORY: Heap test heap size=4000")) << cap.Text();
  EXPECT_TRUE(cap.Contains("operator new: 1099511627776 bytes refused by test heap")) << cap.Text();
}

TEST(Heap, OtherThreadsUseTheSystemAllocator) {
  void* fromThread = nullptr;
  std::thread th([&] { fromThread = ::operator new(64); });
  th.join();
  EXPECT_EQ(Heap_Of(fromThread), nullptr);
  EXPECT_FALSE(ConsoleMem::Contains(fromThread));
  ::operator delete(fromThread);
}

TEST(Heap, NestedHeapsInBothBanks) {
  Heap* h1 = Heap_NewInMem1(4096, "in mem1", 5);
  Heap* h2 = Heap_NewInMem2(4096, "in mem2", 5);
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(Heap_Of(h1), Mem_pCore1Heap);
  EXPECT_EQ(Heap_Of(h2), Mem_pCore2Heap);
  EXPECT_GE(toGuest(h2), ConsoleMem::Mem2Lo());
  EXPECT_EQ(toGuest(h1) % 32, 0u);
  Heap* unnamed = Heap_NewInPlace(Heap_Alloc(h1, 512), 512, nullptr);
  EXPECT_STREQ(unnamed->name, "-unknown-");
  Heap_Delete(unnamed);
  Heap_Delete(h1);
  Heap_Delete(h2);
}

TEST(Spad, RoundsTo16AndWrapsAtTheEnd) {
  Spad_Alloc(0);
  ASSERT_NE(pSpadHeap, nullptr);
  EXPECT_EQ(pSpadHeap->size, 16384u);
  EXPECT_EQ(toGuest(pSpadHeap->base) % 32, 0u);
  u8* base = pSpadHeap->base;
  pSpadHeap->cursor = base;
  u8* a = static_cast<u8*>(Spad_Alloc(10));
  EXPECT_EQ(a, base);
  EXPECT_EQ(pSpadHeap->lastSize, 16u);
  EXPECT_EQ(pSpadHeap->cursor, base + 16);
  // A request that would end exactly at the end wraps to the base.
  pSpadHeap->cursor = base + 16384 - 64;
  EXPECT_EQ(Spad_Alloc(64), base);
  pSpadHeap->cursor = base + 16384 - 64;
  EXPECT_EQ(Spad_Alloc(48), base + 16384 - 64);
}

#if defined(Z_ASAN)
// Under AddressSanitizer, freed heap memory is poisoned like the system allocator's.
TEST(HeapDeathTest, UseAfterFreeInsideAHeapIsReported) {
  EXPECT_DEATH(
      {
        volatile int* p = static_cast<int*>(_Mem_Alloc(64));
        Mem_Free((void*)p);
        p[3] = 1;
      },
      "use-after-poison");
}
#endif
