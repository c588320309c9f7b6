// The block heap: the heap in the second memory bank that streamed records are read
// into. It holds disc bytes only, with every block aligned to 128 bytes.
#pragma once
#include "core/qornheap.h"
#include "core/types.h"

class BlockHeap {
 public:
  static constexpr const char* kName = "BlockHeap Heap";
  static constexpr Align_t kAlign = 7;  // 128 bytes

  // Makes the heap of kb KiB (untracked). Does nothing while one exists.
  static void Create(unsigned kb);
  static void Destroy();
  // size bytes aligned to 128; null (after the heap's console line) when exhausted.
  static void* Alloc(unsigned size);
  static void Free(void* p);
  static Heap* GetHeapPointer() { return mpHeap; }
  static u32 GetSize() { return mSize; }

 private:
  static Heap* mpHeap;
  static u32 mSize;
};
