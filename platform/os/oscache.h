// Data-cache control. The host has no separate graphics-processor view of memory, so the flushes
// and stores move nothing; callers keep them where the console needs them. Copies that stand-ins
// keep of memory the graphics processor reads (the graphics stand-in's decoded textures) are made
// again only when new contents reach memory: through the stores below (the processor's writes,
// which on the console the graphics processor sees only once stored from the data cache) or a
// device's writes (the disc drive's reads), which OSStandIn_MemoryWritten reports.
#pragma once
#include "core/types.h"

void DCFlushRange(void* start, u32 bytes);
void DCStoreRange(const void* start, u32 bytes);
void DCStoreRangeNoSync(const void* start, u32 bytes);
void DCInvalidateRange(void* start, u32 bytes);
// Waits until earlier cache stores have reached memory.
void PPCSync();

// Stand-in: [start, start + bytes) holds new contents (a store above, or a device's write). The
// observer is told, from whichever thread wrote; it must be safe to call from any thread.
typedef void (*OSMemoryObserver)(const void* start, u32 bytes);
void OSStandIn_SetMemoryObserver(OSMemoryObserver observer);
void OSStandIn_MemoryWritten(const void* start, u32 bytes);
