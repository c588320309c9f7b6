/*
 * Looks up a heap's console size by its exact name and turns it into the size for this host.
 * HeapSize_Get multiplies by kNativeHeapFactor only for Native heaps: "VM Heap" gives 0x200000 * 2
 * = 0x400000, while "DB File Heap" stays at 0x800000. A name that is not found ends in OSPanic.
 */
#include "core/heapsizes.h"

#include <cstring>

#include "platform/os/os.h"

// New rows go above the null name, which ends the search.
static const HeapSizeEntry kHeapSizes[] = {
    {"core1 Heap", 0x1080000, HeapContent::Native},
    {"core2 - Heap", 52428800, HeapContent::Native},
    {"DB File Heap", 0x800000, HeapContent::DiscBytes},
    {"StringMgr Heap", 0x20000, HeapContent::Native},
    {"BlockHeap Heap", 13812u << 10, HeapContent::DiscBytes},  // the stream manager's 13,812 KiB
    {"VM Heap", 0x200000, HeapContent::Native},
    {"DescMgr Heap", 0x80000, HeapContent::Native},
    {"Sound - Heap", 0x20000, HeapContent::Native},
    {"WiiGL1", 0x70300, HeapContent::Native},                  // matrix stacks, texture objects, staging arrays, FIFO
    {"PersistenceMgr Heap", 256u << 10, HeapContent::Native},  // the game state's four stores (heapKB 256)
    {"WiiGL2", 0x3C7B00, HeapContent::DiscBytes},              // frame buffers only
    {nullptr, 0, HeapContent::Native},
};

const HeapSizeEntry* HeapSize_Table() { return kHeapSizes; }

u32 HeapSize_Get(const char* name) {
  for (const HeapSizeEntry* e = kHeapSizes; e->name; ++e) {
    if (std::strcmp(e->name, name) == 0)
      return e->content == HeapContent::Native ? e->consoleSize * kNativeHeapFactor : e->consoleSize;
  }
  OSPanic(__FILE__, __LINE__, "HeapSize_Get: heap \"%s\" is not in the size table\n", name);
}
