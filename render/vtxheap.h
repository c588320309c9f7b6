// The vertex heap: a ring of transient vertex memory handed out without bookkeeping, in
// four-vertex steps, reused only when it wraps.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct TmpHeap {
  u8* base;
  u32 size;  // bytes
  u8* current;
  u8* highWater;                 // the highest current address seen at a wrap
  void (*reset)(TmpHeap* heap);  // records the high-water mark and rewinds to the base
  u32 spare;
};

extern TmpHeap Varnis_VtxHeap;

void VtxHeap_Init(void* base, u32 size);
// Per frame: nothing. Vertex data stays untouched until the ring comes round to it.
void VtxHeap_Flush();
// Room for `count` vertices aligned to 2^align bytes, rounded up to four vertices; the vertices
// past `count` are zeroed. A request larger than the heap gets a console line and null.
void VtxHeap_AllocV(u32 count, u32 align, V_t** out);
