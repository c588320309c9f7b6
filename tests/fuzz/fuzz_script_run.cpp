// Fuzz target: source text through the script manager (compiler, loader, natives,
// timers, delayed calls), every function it defines run under a step budget, so
// loops and recursion are run too; then the same text through a compiled image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/scriptfuzz.h"
#include "tools/scriptimage.h"

namespace {
Heap* gHeap;
constexpr s64 kSteps = 20000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHeap = ScriptFuzz_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  // Text that starts with the image's magic word is the image target's business.
  if (size >= 4 && data[0] == 0x1B && data[1] == 0xAD && data[2] == 0xBA && data[3] == 0xBE) return 0;
  HeapScope scope(gHeap);
  const char* text = reinterpret_cast<const char*>(data);
  DScriptMgr::Create();
  if (DScriptMgr::LoadScript(text, (int)size, "fuzz.ds")) ScriptFuzz_RunScript("fuzz.ds", kSteps);
  std::vector<u8> image;
  if (ScriptImage_Compile(text, (int)size, &image) &&
      DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()), (int)image.size(), "image.ds"))
    ScriptFuzz_RunScript("image.ds", kSteps);
  DScriptMgr::Destroy();
  return 0;
}
