/*
 * Manages heaps laid inside console memory, each led by its own record and holding one
 * address-ordered ring of free blocks. A block's eight-byte header starts with the next free
 * block's address while it is free and with the owning heap's base while it is allocated. The _Mem
 * allocators start at the current heap, which Mem_SetHeap pushes and pops, and follow the chain
 * until a heap can serve; freeing finds the heap from the header instead. One lock guards the
 * rings and the table of live heaps.
 */
#include "core/qornheap.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/guest.h"
#include "core/heapsizes.h"
#include "platform/os/os.h"

#if defined(__SANITIZE_ADDRESS__)
#define Z_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z_HEAP_POISON 1
#endif
#endif
#ifdef Z_HEAP_POISON
#include <sanitizer/asan_interface.h>
#endif

Heap* Mem_pCore1Heap = nullptr;
Heap* Mem_pCore2Heap = nullptr;
Heap* Mem_apPushedHeap[20];
s32 Mem_iPushed = 0;
u32 Mem_Core1Size = 0;
u32 Mem_Core2Size = 0;
u8 __TESSIK_InitSetup = 0;

namespace {

// Heaps are used by the main thread; other threads may still free blocks that the
// main thread handed them, so the free lists are guarded. The lock is held for a few
// list steps only and is almost never contended, so a spin lock serves (much cheaper
// than a mutex for the many small allocations of the script machine).
class HeapLock {
 public:
  void lock() {
    // The inner loop only reads until the lock looks free, then the exchange is tried again. The
    // lock is not recursive: a holder that takes it again waits for ever.
    while (mHeld.exchange(true, std::memory_order_acquire))
      while (mHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { mHeld.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> mHeld{false};
};
HeapLock gHeapLock;

// Live heaps, so a block header can be checked before it is trusted.
constexpr int kMaxHeaps = 256;
u32 gLiveHeaps[kMaxHeaps];
int gLiveHeapCount = 0;

// Pushes that did not fit the heap stack; their pops are absorbed.
s32 gRefusedPushes = 0;

// Messages are printed after the heap lock is released (the console sink may allocate).
struct Msg {
  char text[200];
  bool set = false;
  void format(const char* fmt, ...) OS_PRINTF_LIKE(2, 3) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    set = true;
  }
  void flush() {
    if (set) OSReport("%s", text);
    set = false;
  }
};

inline HeapBlock* Blk(u32 a) { return fromGuest<HeapBlock>(a); }

// Under AddressSanitizer the payloads of free blocks are poisoned, so a use after
// free or an overrun into free memory inside a heap is reported like one in the
// system allocator. Block sizes and addresses are multiples of 8, as the
// sanitizer's shadow wants.
inline void Poison(u32 a, u64 size) {
#ifdef Z_HEAP_POISON
  if (size) ASAN_POISON_MEMORY_REGION(fromGuest<void>(a), size);
#else
  (void)a, (void)size;
#endif
}
inline void Unpoison(u32 a, u64 size) {
#ifdef Z_HEAP_POISON
  if (size) ASAN_UNPOISON_MEMORY_REGION(fromGuest<void>(a), size);
#else
  (void)a, (void)size;
#endif
}
inline bool IsPoisoned(u32 a) {
#ifdef Z_HEAP_POISON
  return __asan_address_is_poisoned(fromGuest<void>(a));
#else
  (void)a;
  return false;
#endif
}
inline Heap* HeapAt(u32 a) { return fromGuest<Heap>(a); }

int gLastLiveHeap = 0;  // where IsLiveHeap found a heap last

bool IsLiveHeap(u32 a) {
  // The remembered index is checked again because UnregisterHeaps moves entries. The search also
  // writes it, so callers must hold the lock.
  if (gLastLiveHeap < gLiveHeapCount && gLiveHeaps[gLastLiveHeap] == a) return true;
  for (int i = 0; i < gLiveHeapCount; ++i) {
    if (gLiveHeaps[i] == a) {
      gLastLiveHeap = i;
      return true;
    }
  }
  return false;
}

void RegisterHeap(u32 a) {
  if (IsLiveHeap(a)) return;
  if (gLiveHeapCount < kMaxHeaps) gLiveHeaps[gLiveHeapCount++] = a;
}

// Forgets every heap whose record lies in [lo, hi).
void UnregisterHeaps(u32 lo, u32 hi) {
  int n = 0;
  for (int i = 0; i < gLiveHeapCount; ++i)
    if (gLiveHeaps[i] < lo || gLiveHeaps[i] >= hi) gLiveHeaps[n++] = gLiveHeaps[i];
  gLiveHeapCount = n;
}

// Checks an allocated block's header; returns its heap or null.
Heap* CheckedOwner(u32 b) {
  // The header may be read only after these checks; the sum is taken in 64 bits so that an address
  // near the top cannot wrap past the test.
  if ((b & 7) != 0 || b < ConsoleMem::kNullGuard || (u64)b + 8 > ConsoleMem::gSize) return nullptr;
  if (IsPoisoned(b) || IsPoisoned(b + 4)) return nullptr;  // inside free memory
  const HeapBlock* hb = Blk(b);
  // A free block's first word is a ring link, not a heap's base, so freeing the same block twice
  // usually stops here.
  if (!IsLiveHeap(hb->word0)) return nullptr;
  Heap* h = HeapAt(hb->word0);
  u64 end = (u64)b + 8 + hb->size;
  if (b < h->base + sizeof(Heap) || end > (u64)h->base + h->size) return nullptr;
  return h;
}

void* AllocLocked(Heap* heap, u32 size, Align_t align, Msg& msg) {
  // align is an exponent, 5 for 32 bytes, and has to be at least 3 to keep headers on the 8-byte
  // grid.
  const u32 mask = ~((1u << align) - 1);
  const u32 rover = heap->rover;
  u32 b = Blk(rover)->word0;  // the block after the rover
  u32 prev = rover;
  u32 best = 0, bestH = 0, bestN = 0, bestP = 0, roverPrev = rover;
  bool found = false;
  for (;;) {
    HeapBlock* fb = Blk(b);
    const u32 p = fb->size;
    const u64 e = (u64)b + 8 + p;
    if ((u64)size <= p) {
      // The new block is cut from the top end and aligned downwards. With b = 0x1000, p = 0x100,
      // size 0x20 and align 5, e is 0x1108, the payload starts at 0x10E0, h is 0x10D8 and n is
      // 0x30, which includes the slack behind the payload.
      const u64 h = ((e - size) & mask) - 8;
      const u64 n = e - h;
      // p has to cover n, the new header included, so the free block keeps its own header even
      // with no payload left and stays in the ring. The ring is thus never empty, and its lowest
      // block stays at the heap's start. The strict comparison keeps the first of equally good
      // fits.
      if ((u64)p >= n && (!found || p < bestP)) {
        found = true;
        best = b;
        bestH = (u32)h;
        bestN = (u32)n;
        bestP = p;
      }
    }
    if (b == rover) {
      roverPrev = prev;
      break;
    }
    prev = b;
    b = fb->word0;
  }
  if (!found) {
    msg.format("Error NO MEMORY: Heap %s size=%d, align=%d\n", heap->name, (int)size, (int)align);
    return nullptr;
  }
  Blk(best)->size -= bestN;
  Unpoison(bestH, bestN);
  HeapBlock* nb = Blk(bestH);
  nb->word0 = heap->base;
  nb->size = bestN - 8;
  heap->used += bestN;
  heap->rover = roverPrev;
  if (heap->used > heap->size)
    msg.format("Heap out of space!!! Heap %s is over by [%d]\n", heap->name, (int)(heap->used - heap->size));
  const u32 freeNow = heap->size - heap->used - kHeapOverhead;
  if (freeNow < heap->lowestFree) heap->lowestFree = freeNow;
  return fromGuest<void>(bestH + 8);
}

void FreeLocked(void* payload, Msg& msg) {
  if (!ConsoleMem::Contains(payload)) {
    msg.format("Heap_Free: %p is not in console memory, ignored\n", payload);
    return;
  }
  const u32 b = toGuest(payload) - 8;
  Heap* heap = CheckedOwner(b);
  if (!heap) {
    msg.format("Heap_Free: 0x%08x is not an allocated block (double free or foreign pointer), ignored\n", b + 8);
    return;
  }
  HeapBlock* bb = Blk(b);
  // Find the free block q after which b lies in address order.
  u32 q = heap->rover;
  for (u32 steps = 0;; ++steps) {
    const u32 qn = Blk(q)->word0;
    if (q < b && b < qn) break;
    if (q >= qn && (b > q || b < qn)) break;
    // No gap was found: b itself is in the ring, or the walk took more steps than the heap has
    // room for headers.
    if (q == b || steps > heap->size / 8) {
      msg.format("Heap_Free: 0x%08x is already free, ignored\n", b + 8);
      return;
    }
    q = qn;
  }
  HeapBlock* qb = Blk(q);
  const u32 qn = qb->word0;
  // A block that overlaps a free block was freed before.
  if ((q < b && (u64)q + 8 + qb->size > b) || (qn > b && (u64)b + 8 + bb->size > qn)) {
    msg.format("Heap_Free: 0x%08x overlaps free memory (double free), ignored\n", b + 8);
    return;
  }
  heap->used -= 8 + bb->size;
  Poison(b + 8, bb->size);
  // The upper neighbour is merged first so that bb->size is complete when q absorbs b. With q at
  // 0x100 of size 0x38, b at 0x140 of size 0x18 and a free block at 0x160 of size 0x20, b grows to
  // 0x40 and q then to 0x80.
  if ((u64)b + 8 + bb->size == qn) {
    HeapBlock* nb = Blk(qn);
    bb->size += nb->size + 8;
    bb->word0 = nb->word0;
    Poison(qn, 8);  // its header is now payload of b
  } else {
    bb->word0 = qn;
  }
  if ((u64)q + 8 + qb->size == b) {
    qb->size += bb->size + 8;
    qb->word0 = bb->word0;
    Poison(b, 8);
  } else {
    qb->word0 = b;
  }
  // q survives both merges, while b or qn may now be payload and must not stay the rover.
  heap->rover = q;
}

void* ChainAlloc(Heap* first, u32 size, Align_t align) {
  Msg msg;
  void* result = nullptr;
  {
    std::lock_guard<HeapLock> lock(gHeapLock);
    for (Heap* h = first; h && !result; h = HeapAt(h->next)) {
      // A quick test on the total of free bytes passes over heaps that are nearly full; the margin
      // is 72 bytes at align 5. AllocLocked can still fail when the free memory is in pieces, and
      // then the next heap is tried.
      const u32 margin = (2u << align) + 8;
      if (h->size - h->used - margin > size) result = AllocLocked(h, size, align, msg);
    }
  }
  msg.flush();
  if (!result)
    OSReport("Error NO MEMORY: Heap %s size=%d, align=%d\n", first ? first->name : "(none)", (int)size, (int)align);
  return result;
}

}  // namespace

Heap* Heap_NewInPlace(void* memory, u32 size, const char* name) {
  Heap* h = static_cast<Heap*>(memory);
  Unpoison(toGuest(memory), size);
  std::memset(h->name, 0, sizeof h->name);
  std::strncpy(h->name, name ? name : "-unknown-", sizeof h->name - 1);
  h->next = 0;
  h->flags = 0;
  h->base = toGuest(memory);
  h->size = size;
  h->used = 0;
  h->lowestFree = size - kHeapOverhead;
  h->defaultAlign = 3;
  const u32 first = h->base + sizeof(Heap);
  HeapBlock* fb = Blk(first);
  // One free block covers the rest of the memory and links to itself, a ring of one.
  fb->word0 = first;
  fb->size = size - kHeapOverhead;
  h->rover = first;
  Poison(first + 8, fb->size);
  std::lock_guard<HeapLock> lock(gHeapLock);
  // Heaps recorded inside this memory are overwritten now; left in the table, they would let stale
  // headers pass CheckedOwner.
  UnregisterHeaps(h->base, h->base + size);
  RegisterHeap(h->base);
  return h;
}

Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align) {
  void* mem = _Mem_AllocAlign(size, align);
  return mem ? Heap_NewInPlace(mem, size, name) : nullptr;
}

Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align) {
  // The core2 heap must exist by now, since a null here would pop the heap stack instead of
  // pushing.
  Mem_SetHeap(Mem_pCore2Heap);
  void* mem = _Mem_AllocAlign(size, align);
  Mem_SetHeap(nullptr);
  return mem ? Heap_NewInPlace(mem, size, name) : nullptr;
}

void Heap_Delete(Heap* heap) {
  if (!heap) return;
  bool isBlock;
  {
    std::lock_guard<HeapLock> lock(gHeapLock);
    UnregisterHeaps(heap->base, heap->base + heap->size);
    // A heap made by Heap_NewInMem1 or Heap_NewInMem2 is itself a block of an outer heap, its
    // header 8 bytes before the base, and goes back there. Heap_Free takes the lock again, so it
    // is called after this scope has ended.
    isBlock = CheckedOwner(heap->base - 8) != nullptr;
  }
  if (isBlock) Heap_Free(heap);
}

void* Heap_Alloc(Heap* heap, u32 size) { return Heap_AllocAlign(heap, size, heap->defaultAlign); }

void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align) {
  Msg msg;
  void* p;
  {
    std::lock_guard<HeapLock> lock(gHeapLock);
    p = AllocLocked(heap, size, align, msg);
  }
  msg.flush();
  return p;
}

void Heap_Free(void* payload) {
  if (!payload) return;
  Msg msg;
  {
    std::lock_guard<HeapLock> lock(gHeapLock);
    FreeLocked(payload, msg);
  }
  msg.flush();
}

void* Heap_Base(Heap* heap) { return fromGuest<void>(heap->base); }
void Heap_DisableTracking(Heap* heap) { heap->flags &= ~1u; }
void Heap_PrintFreeList(Heap*, const char*, u32*, u32*) {}

Heap* Heap_Of(const void* payload) {
  if (!ConsoleMem::Contains(payload)) return nullptr;
  std::lock_guard<HeapLock> lock(gHeapLock);
  return CheckedOwner(toGuest(payload) - 8);
}

// A total over the whole ring, so a single request of this size can still fail.
u32 Heap_FreeBytes(const Heap* heap) { return heap->size - heap->used - kHeapOverhead; }

void Heap_DumpLowWater() {
  u32 heaps[kMaxHeaps];
  int n;
  {
    std::lock_guard<HeapLock> lock(gHeapLock);
    n = gLiveHeapCount;
    std::memcpy(heaps, gLiveHeaps, sizeof(u32) * n);
  }
  OSReport("%-24s %10s %10s %10s\n", "heap", "size", "used", "lowest free");
  for (int i = 0; i < n; ++i) {
    const Heap* h = HeapAt(heaps[i]);
    OSReport("%-24s %10u %10u %10u\n", h->name, h->size, h->used, h->lowestFree);
  }
}

int Heap_LiveHeaps(const Heap** out, int max) {
  std::lock_guard<HeapLock> lock(gHeapLock);
  int n = 0;
  for (; n < gLiveHeapCount && n < max; ++n) out[n] = HeapAt(gLiveHeaps[n]);
  return n;
}

void Mem_SetHeap(Heap* heap) {
  if (heap) {
    // Index 19 is the last slot. A refused push is counted, and since pops come in reverse order,
    // the next null belongs to it and leaves the current heap alone.
    if (Mem_iPushed >= 19) {
      ++gRefusedPushes;
      OSReport("Mem_SetHeap: heap stack full, %s not made current\n", heap->name);
      return;
    }
    Mem_pCore1Heap = heap;
    Mem_apPushedHeap[++Mem_iPushed] = heap;
  } else {
    if (gRefusedPushes > 0) {
      --gRefusedPushes;
      return;
    }
    if (Mem_iPushed == 0) return;
    --Mem_iPushed;
    Mem_pCore1Heap = Mem_apPushedHeap[Mem_iPushed];
  }
}

void* _Mem_Alloc(u32 size) { return ChainAlloc(Mem_pCore1Heap, size, 3); }
void* _Mem_AllocAlign(u32 size, Align_t align) { return ChainAlloc(Mem_pCore1Heap, size, align); }
void* _Mem2_Alloc(u32 size) { return ChainAlloc(Mem_pCore2Heap, size, 3); }
void* _Mem2_AllocAlign(u32 size, Align_t align) { return ChainAlloc(Mem_pCore2Heap, size, align); }

void Mem_Free(void* p) {
  if (p) Heap_Free(p);
}

void Mem_InitMainHeaps() {
  if (__TESSIK_InitSetup) return;
  OSInit();
  OSReport("Memory Init: Tessik Heap Init\n");
  Mem_Core1Size = HeapSize_Get("core1 Heap");
  Mem_pCore1Heap = Heap_NewInPlace(OSAllocFromMEM1ArenaLo(Mem_Core1Size, 8), Mem_Core1Size, "core1 Heap");
  // Slot 0 is never popped, so undoing every push leads back to the core1 heap.
  Mem_apPushedHeap[0] = Mem_pCore1Heap;
  Mem_iPushed = 0;
  Mem_Core2Size = HeapSize_Get("core2 - Heap");
  Mem_pCore2Heap = Heap_NewInPlace(OSAllocFromMEM2ArenaLo(Mem_Core2Size, 8), Mem_Core2Size, "core2 - Heap");
  __TESSIK_InitSetup = 1;
}

void* TESSIK_sys_alloc(u32 size) {
  // This may be the first allocation of all, so the main heaps are made here if they are not up
  // yet.
  Mem_InitMainHeaps();
  return _Mem_AllocAlign(size, 5);
}

void TESSIK_sys_free(void* p) { Heap_Free(p); }
