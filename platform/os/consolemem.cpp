#include "platform/os/consolemem.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/heapsizes.h"
#include "platform/os/os.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z_HAVE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define Z_HAVE_LSAN 1
#endif
#ifdef Z_HAVE_LSAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace ConsoleMem {

u8* gBase = nullptr;
u64 gSize = 0;

namespace {
std::thread::id gMainThread;
u32 gMem1Lo, gMem1Hi, gMem2Lo, gMem2Hi;

#ifdef Z_HAVE_LSAN
// The leak check at exit reads every word of its root regions, and reading a page of
// the reservation that was never touched maps it: for the whole of console memory that
// costs more than most tests. A page never touched holds only zeros, so no pointer can
// hide there. Just before the leak check (exit handlers run in reverse order, and the
// sanitizer registered its own before any of ours), the one root region is replaced by
// the runs of pages that are resident. Without swap a page once written stays
// resident; should one be swapped out, the check could only report a block that is
// still referenced, never miss a leak.
void NarrowLeakRootsAtExit() {
  if (!gBase) return;
  const u64 page = (u64)sysconf(_SC_PAGESIZE);
  const u64 pages = (gSize + page - 1) / page;
  void* m = mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  unsigned char* resident = (unsigned char*)m;
  if (mincore(gBase, gSize, resident) == 0) {
    __lsan_unregister_root_region(gBase, gSize);
    for (u64 i = 0; i < pages;) {
      if (!(resident[i] & 1)) {
        ++i;
        continue;
      }
      u64 j = i;
      while (j < pages && (resident[j] & 1)) ++j;
      const u64 end = j * page < gSize ? j * page : gSize;
      __lsan_register_root_region(gBase + i * page, end - i * page);
      i = j;
    }
  }
  munmap(m, pages);
}

// The heaps poison their free memory, which writes the shadow of nearly all of console
// memory (an eighth of its size) when the main heaps come up. In small pages that is
// thousands of page faults in every process; the shadow of this region is written
// densely, so it is asked for in huge pages.
void ShadowInHugePages(void* p, u64 size) {
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const uintptr_t huge = 2u << 20;
  const uintptr_t lo = (((uintptr_t)p >> scale) + offset) & ~(huge - 1);
  const uintptr_t hi = ((((uintptr_t)p + size) >> scale) + offset + huge - 1) & ~(huge - 1);
  madvise((void*)lo, hi - lo, MADV_HUGEPAGE);  // a hint: without it, small pages
}
#endif
}  // namespace

void Init() {
  if (gBase) return;
  const u64 size = (u64)kNullGuard + kMem1ArenaSize + kMem2ArenaSize;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "console memory: cannot reserve %llu bytes\n", (unsigned long long)size);
    std::abort();
  }
  // Blocks from the system allocator may be referenced only from console memory.
#ifdef Z_HAVE_LSAN
  __lsan_register_root_region(p, size);
  std::atexit(NarrowLeakRootsAtExit);
  ShadowInHugePages(p, size);
#endif
  gMainThread = std::this_thread::get_id();
  gMem1Lo = kNullGuard;
  gMem1Hi = gMem1Lo + kMem1ArenaSize;
  gMem2Lo = gMem1Hi;
  gMem2Hi = gMem2Lo + kMem2ArenaSize;
  gSize = size;
  gBase = (u8*)p;
}

bool IsMainThread() { return gBase && std::this_thread::get_id() == gMainThread; }

namespace {
thread_local int tHostAllocDepth = 0;
}  // namespace

HostAllocScope::HostAllocScope() { ++tHostAllocDepth; }
HostAllocScope::~HostAllocScope() { --tHostAllocDepth; }
bool HostAllocActive() { return tHostAllocDepth > 0; }

void MapNow(void* p, u64 bytes) {
  if (!p || bytes == 0) return;
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  volatile u8* const begin = static_cast<u8*>(p);
  volatile u8* const end = begin + bytes;
  // The first byte, then the first of every page after it: each written with what it holds.
  for (volatile u8* b = begin; b < end; b = (volatile u8*)(((uintptr_t)b + page) & ~(page - 1))) *b = *b;
}

void MapHostHeap() {
#if defined(__GLIBC__) && !defined(Z_HAVE_LSAN)
  // The demo sessions' missions take up to 17 MiB of it.
  constexpr size_t kMapped = 32u << 20, kBlock = 8u << 20;
  // Blocks below 32 MiB (the most the allocator takes) from the heap rather than mapped and
  // unmapped each time, and the heap never given back.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  void* blocks[kMapped / kBlock] = {};
  for (void*& b : blocks)
    if ((b = std::malloc(kBlock))) MapNow(b, kBlock);
  for (void* b : blocks) std::free(b);  // back to the heap, mapped
#endif
}

u32 Mem1Lo() { return gMem1Lo; }
u32 Mem1Hi() { return gMem1Hi; }
u32 Mem2Lo() { return gMem2Lo; }
u32 Mem2Hi() { return gMem2Hi; }

}  // namespace ConsoleMem
