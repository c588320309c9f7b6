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

// Bank ranges as guest addresses [lo, hi).
u32 Mem1Lo();
u32 Mem1Hi();
u32 Mem2Lo();
u32 Mem2Hi();

}  // namespace ConsoleMem
