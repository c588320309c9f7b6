// Sizes of the memory banks and of every named heap, in one place.
//
// Heaps that hold only disc bytes keep their console size. Heaps that hold native
// structures (which are larger with 8-byte pointers) get their console size times
// kNativeHeapFactor. Heap_DumpLowWater() prints each heap's lowest free mark, so the
// factor can be set from measurement.
#pragma once
#include "core/types.h"

constexpr u32 kNativeHeapFactor = 2;

// The console's banks are 24 MiB and 64 MiB; both are scaled like the native heaps
// carved from them.
constexpr u32 kMem1ConsoleSize = 24u << 20;
constexpr u32 kMem2ConsoleSize = 64u << 20;
constexpr u32 kMem1ArenaSize = kMem1ConsoleSize * kNativeHeapFactor;
constexpr u32 kMem2ArenaSize = kMem2ConsoleSize * kNativeHeapFactor;

enum class HeapContent : u8 { Native, DiscBytes };

struct HeapSizeEntry {
  const char* name;
  u32 consoleSize;
  HeapContent content;
};

// The size to give the named heap on this host. Heaps missing from the table are a
// programming error and stop the program.
u32 HeapSize_Get(const char* name);
// The table itself (ends with a null name).
const HeapSizeEntry* HeapSize_Table();
