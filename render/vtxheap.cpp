// The vertex heap.
#include "render/vtxheap.h"

#include <cstdint>
#include <cstring>

#include "platform/os/os.h"

TmpHeap Varnis_VtxHeap;

namespace {

// The alignment is an exponent: 5 gives mask 31, so 0x1001 becomes 0x1020.
u8* AlignUp(u8* p, u32 align) {
  const uintptr_t mask = ((uintptr_t)1 << align) - 1;
  return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + mask) & ~mask);
}

void Reset(TmpHeap* heap) {
  if (heap->current > heap->highWater) heap->highWater = heap->current;
  heap->current = heap->base;
}

}  // namespace

void VtxHeap_Init(void* base, u32 size) {
  TmpHeap& h = Varnis_VtxHeap;
  h.base = static_cast<u8*>(base);
  h.size = size;
  h.current = h.base;
  h.highWater = h.base;
  h.reset = Reset;
  h.spare = 0;
}

void VtxHeap_Flush() {}

void VtxHeap_AllocV(u32 count, u32 align, V_t** out) {
  TmpHeap& h = Varnis_VtxHeap;
  const u32 padded = (count + 3) & ~3u;
  const uintptr_t bytes = (uintptr_t)padded * sizeof(V_t);
  u8* const end = h.base + h.size;
  u8* first = AlignUp(h.base, align);
  // The count limit keeps the rounding and the byte size from overflowing, and first is compared
  // with end before the subtraction that relies on it.
  if (!h.base || count > 0x10000000u || first > end || bytes > (uintptr_t)(end - first)) {
    OSReport("VtxHeap_AllocV: %u vertices do not fit the vertex heap of %u bytes\n", count, h.size);
    *out = nullptr;
    return;
  }
  u8* at = AlignUp(h.current, align);
  // A block that would end exactly at the heap's end wraps too. Wrapping overwrites the oldest
  // vertices, so their users must be done with them.
  if (at > end || bytes >= (uintptr_t)(end - at)) {
    if (at > h.highWater) h.highWater = at;
    at = first;
  }
  *out = reinterpret_cast<V_t*>(at);
  h.current = at + bytes;
  // For 5 vertices, 8 are reserved and the last 3 cleared.
  std::memset(at + (uintptr_t)count * sizeof(V_t), 0, (padded - count) * sizeof(V_t));
}
