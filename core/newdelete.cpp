// Global allocation operators. On the main thread, once console memory is up, they
// use the current heap (making the main heaps on first use); before that, on other
// threads, inside a ConsoleMem::HostAllocScope, and for blocks outside console
// memory they use the system allocator.
// Deletion decides by address. The throwing forms never return null: a request the heap
// or the system cannot meet throws std::bad_alloc after a console line naming the heap
// and the size (code that can do without the memory asks with std::nothrow).
#include <cstdlib>
#include <new>

#include "core/qornheap.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"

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

// The throwing forms: the heap has already named itself and the size when it refused.
inline void* AllocateOrThrow(std::size_t n, Align_t code) {
  if (void* p = Allocate(n, code)) return p;
  const bool heap = ConsoleMem::IsMainThread() && !ConsoleMem::HostAllocActive();
  if (!heap || n > 0xFFFFFF00u)
    OSReport("operator new: %zu bytes refused by %s\n", n,
             heap && Mem_pCore1Heap ? Mem_pCore1Heap->name : "the system allocator");
  throw std::bad_alloc();
}

inline void Release(void* p) {
  if (!p) return;
  if (ConsoleMem::Contains(p))
    Heap_Free(p);
  else
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n, 4); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 4); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 4); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 4); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, AlignCode((std::size_t)a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, AlignCode((std::size_t)a)); }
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
