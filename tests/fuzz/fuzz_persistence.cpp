// Any bytes as a save-game image of a persistence store: an image that is taken must
// write back to the same records, and the store's size must match what it writes.
#include <cstdlib>
#include <cstring>

#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"

namespace {
Heap* gHeap;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  gHeap = Heap_NewInMem2(4u << 20, "fuzz persistence heap", 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  u8* image = static_cast<u8*>(std::malloc(size ? size : 1));
  std::memcpy(image, data, size);
  {
    PersistenceMgr store(gHeap);
    if (store.SavegameLoad(image, u32(size))) {
      const u32 length = store.SavegameSizeof();
      if (length > size) std::abort();  // repeated ids only shrink the image
      u8* out = static_cast<u8*>(std::malloc(length));
      store.SavegameSave(out);
      PersistenceMgr again(gHeap);
      if (!again.SavegameLoad(out, length) || again.SavegameSizeof() != length) std::abort();
      std::free(out);
    }
  }
  std::free(image);
  return 0;
}
