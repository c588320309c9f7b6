// Global allocation operators. On the main thread, once console memory is up, they
// use the current heap (making the main heaps on first use); before that, on other
// threads, inside a ConsoleMem::HostAllocScope, and for blocks outside console
// memory they use the system allocator.
// Deletion decides by address.
#include <cstdlib>
#include <new>

#include "core/qornheap.h"
#include "platform/os/consolemem.h"

namespace {

inline Align_t AlignCode(std::size_t a) {
  Align_t code = 4;
  while ((std::size_t(1) << code) < a && code < 12) ++code;
  return code;
}

inline void* Allocate(std::size_t n, Align_t code) {
  if (ConsoleMem::IsMainThread() && !ConsoleMem::HostAllocActive()) {
    if (!__TESSIK_InitSetup) Mem_InitMainHeaps();
    if (n > 0xFFFFFF00u) return nullptr;
    return _Mem_AllocAlign((u32)n, code);
  }
  if (code <= 4) return std::malloc(n ? n : 1);
  const std::size_t a = std::size_t(1) << code;
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}

inline void Release(void* p) {
  if (!p) return;
  if (ConsoleMem::Contains(p))
    Heap_Free(p);
  else
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n, 4); }
void* operator new[](std::size_t n) { return Allocate(n, 4); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 4); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 4); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, AlignCode((std::size_t)a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, AlignCode((std::size_t)a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, AlignCode((std::size_t)a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, AlignCode((std::size_t)a));
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
