// Every descriptor type the game registers, over arbitrary text: the input is parsed as a
// text ".ddf" file with all of them; its compiled form loaded back must give the same
// records; the fix-up run twice must give the same records; every record of every type is
// read through; flushing must give the registry's heap back whole.
#include <cstdint>
#include <vector>

#include "core/gameroot.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"

namespace {

volatile u32 gSink;

void ReadAll() {
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void*) {
        const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
        const u8* d = static_cast<const u8*>(r->data);
        for (u32 k = 0; t && k < t->size; ++k) gSink = gSink + d[k];
      },
      nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (descfuzz::Init(Game_RegisterDesc), true);
  (void)ready;
  if (size > (1u << 18)) return 0;
  descfuzz::RoundTrip(data, size, ReadAll);
  return 0;
}
