#include "platform/os/consolemem.h"

#include <sys/mman.h>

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
#include <sanitizer/lsan_interface.h>
#endif

namespace ConsoleMem {

u8* gBase = nullptr;
u64 gSize = 0;

namespace {
std::thread::id gMainThread;
u32 gMem1Lo, gMem1Hi, gMem2Lo, gMem2Hi;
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

u32 Mem1Lo() { return gMem1Lo; }
u32 Mem1Hi() { return gMem1Hi; }
u32 Mem2Lo() { return gMem2Lo; }
u32 Mem2Hi() { return gMem2Hi; }

}  // namespace ConsoleMem
