// Console memory: one reserved host region holding both memory banks. A 32-bit
// console address is an offset into it; its first 64 KiB are never handed out.
#pragma once
#include "core/types.h"

namespace ConsoleMem {

extern u8* gBase;   // null until console memory is up
extern u64 gSize;

constexpr u32 kNullGuard = 0x10000;

// Reserves the region (idempotent). The calling thread becomes the main thread.
void Init();
inline bool IsUp() { return gBase != nullptr; }
inline bool Contains(const void* p) {
  return (u64)((uintptr_t)p - (uintptr_t)gBase) < gSize;
}
bool IsMainThread();

// While one of these lives on a thread, the global allocation operators use the
// system allocator there, even on the main thread. Host-side bookkeeping (the
// stand-ins' own tables, host thread records) uses it so that it stays outside
// console memory and outside the heap budgets.
struct HostAllocScope {
  HostAllocScope();
  ~HostAllocScope();
  HostAllocScope(const HostAllocScope&) = delete;
  HostAllocScope& operator=(const HostAllocScope&) = delete;
};
bool HostAllocActive();

// Maps the pages of [p, p + bytes) now, their contents kept: a buffer first written in a frame
// would otherwise map each page as it is written, which the host can make slower than the work
// itself. For buffers set up at start-up and first used much later (in console memory or not).
void MapNow(void* p, u64 bytes);

// Maps host heap now for the host-side memory the frames take as they go (the rasteriser's kept
// draws and decoded textures, which grow as new meshes and textures come into view): that memory
// then comes from pages mapped at start-up, kept mapped when freed, instead of being mapped page
// by page in the frames that first write it (a mission's first frames most). Blocks up to 32 MiB
// come from that heap from then on. For the game's start-up, on the main thread; nothing under the
// address sanitizer, whose allocator is its own.
void MapHostHeap();

// Bank ranges as guest addresses [lo, hi).
u32 Mem1Lo();
u32 Mem1Hi();
u32 Mem2Lo();
u32 Mem2Hi();

}  // namespace ConsoleMem
