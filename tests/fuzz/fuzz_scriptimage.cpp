// Fuzz target: the compiled script image loader. The input follows the image's magic
// word; whatever loads is then run, each function once, under a step budget.
#include <cstring>
#include <vector>

#include "core/bigendian.h"
#include "tests/fuzz/scriptfuzz.h"

namespace {
Heap* gHeap;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHeap = ScriptFuzz_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  HeapScope scope(gHeap);
  // An exact-size copy behind the magic word, so a read past the end is caught.
  std::vector<char> image(size + 4);
  be_store<u32>(image.data(), DScriptMgr::kImageMagic);
  if (size) std::memcpy(image.data() + 4, data, size);
  DScriptMgr::Create();
  if (DScriptMgr::LoadScript(image.data(), (int)image.size(), "fuzz.ds")) ScriptFuzz_RunScript("fuzz.ds", 20000);
  DScriptMgr::Destroy();
  return 0;
}
