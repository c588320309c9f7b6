/*
 * Passes word of freshly written memory to one observer: the flush and both stores report their
 * range, while invalidation and the sync do nothing.
 */
#include "platform/os/oscache.h"

#include <atomic>

namespace {
std::atomic<OSMemoryObserver> sObserver{nullptr};
}  // namespace

void OSStandIn_SetMemoryObserver(OSMemoryObserver observer) { sObserver.store(observer, std::memory_order_release); }

void OSStandIn_MemoryWritten(const void* start, u32 bytes) {
  // Without an observer, or with 0 bytes, nothing is called.
  if (const OSMemoryObserver observer = sObserver.load(std::memory_order_acquire); observer && bytes)
    observer(start, bytes);
}

void DCFlushRange(void* start, u32 bytes) { OSStandIn_MemoryWritten(start, bytes); }
void DCStoreRange(const void* start, u32 bytes) { OSStandIn_MemoryWritten(start, bytes); }
void DCStoreRangeNoSync(const void* start, u32 bytes) { OSStandIn_MemoryWritten(start, bytes); }
void DCInvalidateRange(void*, u32) {}
void PPCSync() {}
