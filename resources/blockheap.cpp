/*
 * Keeps one shared heap behind static calls; before a successful Create and after Destroy, Alloc
 * gives null and the size is zero.
 */
#include "resources/blockheap.h"

#include "platform/os/os.h"

Heap* BlockHeap::mpHeap = nullptr;
u32 BlockHeap::mSize = 0;

void BlockHeap::Create(unsigned kb) {
  if (mpHeap) return;
  mSize = kb << 10;
  mpHeap = Heap_NewInMem2(mSize, kName, kAlign);
  if (!mpHeap) {
    OSReport("BlockHeap::Create - no room for %u bytes\n", mSize);
    mSize = 0;
    return;
  }
  Heap_DisableTracking(mpHeap);
}

void BlockHeap::Destroy() {
  Heap_Delete(mpHeap);
  mpHeap = nullptr;
  mSize = 0;
}

void* BlockHeap::Alloc(unsigned size) { return mpHeap ? Heap_AllocAlign(mpHeap, size, kAlign) : nullptr; }

// Does not consult mpHeap, so blocks must be freed before Destroy.
void BlockHeap::Free(void* p) {
  if (p) Heap_Free(p);
}
