/*
 * Hands out temporary 16-byte-rounded blocks from one lazily created region, moving a cursor
 * forward and returning to the base when a request would reach the end, which reuses earlier
 * blocks.
 */
#include "core/qornheap.h"

SpadHeap* pSpadHeap = nullptr;

static constexpr u32 kSpadSize = 16384;

void* Spad_Alloc(u32 size) {
  if (!pSpadHeap) {
    pSpadHeap = static_cast<SpadHeap*>(_Mem_Alloc(sizeof(SpadHeap)));
    if (!pSpadHeap) return nullptr;
    u8* block = static_cast<u8*>(_Mem_AllocAlign(kSpadSize, 5));
    if (!block) {
      // Undoing the header allocation lets the next call retry the whole setup.
      Mem_Free(pSpadHeap);
      pSpadHeap = nullptr;
      return nullptr;
    }
    pSpadHeap->base = pSpadHeap->cursor = block;
    pSpadHeap->size = kSpadSize;
    pSpadHeap->lastSize = 0;
  }
  const u32 n = (size + 15) & ~15u;
  if (pSpadHeap->cursor + n >= pSpadHeap->base + kSpadSize) pSpadHeap->cursor = pSpadHeap->base;
  u8* result = pSpadHeap->cursor;
  pSpadHeap->cursor += n;
  pSpadHeap->lastSize = n;
  return result;
}
