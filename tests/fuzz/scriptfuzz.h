// Start-up shared by the script compiler's fuzz targets.
#pragma once
#include "core/qornheap.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"

// Brings up console memory, silences the console and returns a heap of its own for
// the compiles, as the script manager's, apart from the fuzzer's own allocations.
inline Heap* ScriptFuzz_Init() {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  Corvanth::ReverseCrc32Mgr::Instance();
  return Heap_NewInMem2(16u << 20, "fuzz script heap", 3);
}
