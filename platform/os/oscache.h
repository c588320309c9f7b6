// Data-cache control. The host has no separate graphics-processor view of memory,
// so a flush has nothing to do; callers keep the call where the console needs it.
#pragma once
#include "core/types.h"

void DCFlushRange(void* start, u32 bytes);
void DCStoreRangeNoSync(const void* start, u32 bytes);
void DCInvalidateRange(void* start, u32 bytes);
// Waits until earlier cache stores have reached memory.
void PPCSync();
