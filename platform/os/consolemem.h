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

// Bank ranges as guest addresses [lo, hi).
u32 Mem1Lo();
u32 Mem1Hi();
u32 Mem2Lo();
u32 Mem2Hi();

}  // namespace ConsoleMem
