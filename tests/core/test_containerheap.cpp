#include <gtest/gtest.h>

#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/mempool.h"
#include "core/qornhash.h"
#include "core/qornheap.h"
#include "core/qornqueue.h"

// Every container takes its memory from the heap that is current at the call, so a
// manager that brackets its calls with Mem_SetHeap keeps them in its own heap.
TEST(Containers, AllocateFromTheCurrentHeap) {
  Heap* own = Heap_NewInMem1(16 * 1024, "container test", 3);
  ASSERT_NE(own, nullptr);
  const u32 usedBefore = own->used;
  {
    HeapScope scope(own);
    MemPool pool(4, 32);
    DynArray* a = DynArray_New(4);
    Queue* q = Queue_New(4, 8);
    HashTab* tab = HashTab_New(8);
    HashFixed* fixed = HashFixed_New(8, 8);
    EXPECT_EQ(Heap_Of(pool.Blocks()), own);
    EXPECT_EQ(Heap_Of(a), own);
    EXPECT_EQ(Heap_Of(q), own);
    EXPECT_EQ(Heap_Of(tab), own);
    EXPECT_EQ(Heap_Of(fixed), own);
    EXPECT_EQ(Heap_Of(fixed->pool->nodes), own);
    {
      // Storage and nodes come from the heap current at the later call.
      HeapScope other(Mem_apPushedHeap[0]);
      int x = 1;
      DynArray_Add(a, &x);
      HashTab_Insert(tab, 7, &x);
      EXPECT_NE(Heap_Of(a->data), own);
      EXPECT_NE(Heap_Of(tab->buckets[7]), own);
    }
    DynArray_Delete(a);
    Queue_Delete(q);
    HashTab_Delete(tab);
    HashFixed_Delete(fixed);
  }
  EXPECT_EQ(own->used, usedBefore);
  Heap_Delete(own);
}
