// 32-bit console addresses ("guest addresses"): offsets into console memory.
// toGuest and fromGuest are the only conversions between them and host pointers.
#pragma once
#include "core/types.h"
#include "platform/os/consolemem.h"

[[noreturn]] void Guest_BadPointer(const void* p);

// The guest address of p, which must lie inside console memory (null gives 0).
inline u32 toGuest(const void* p) {
  if (p == nullptr) return 0;
  u64 off = (u64)((uintptr_t)p - (uintptr_t)ConsoleMem::gBase);
  if (off >= ConsoleMem::gSize) Guest_BadPointer(p);
  return (u32)off;
}

// The host pointer of a guest address (0 gives null). Addresses outside console
// memory give null as well: stored addresses come from data and are never trusted.
template <class T = void>
inline T* fromGuest(u32 a) {
  if (a == 0 || (u64)a >= ConsoleMem::gSize) return nullptr;
  return reinterpret_cast<T*>(ConsoleMem::gBase + a);
}

// True when the guest range [a, a + size) lies inside console memory.
inline bool Guest_IsValidRange(u32 a, u32 size) {
  return a != 0 && (u64)a + size <= ConsoleMem::gSize;
}
