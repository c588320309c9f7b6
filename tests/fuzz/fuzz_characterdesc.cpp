// Character descriptors over arbitrary text: the input is parsed as a text ".ddf" file
// with the "character" and "characterpalette" types; its compiled form loaded back
// must give the same records; the fix-up run twice must give the same records, each
// damage character null or a loaded character; a palette section handed out lies inside
// the palette; flushing must give the registry's heap back whole.
#include <cstdint>
#include <vector>

#include "anim/characterdesc.h"
#include "core/guest.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"

namespace {

volatile int gSink;

void CheckDamage() {
  void* chars[kDescMaxRecords];
  const int n = DescMgr::FindAllByType((int)kCharacterDescType, chars, kDescMaxRecords);
  for (int i = 0; i < n; ++i) {
    const CharacterDesc* d = static_cast<const CharacterDesc*>(chars[i]);
    if ((u32)d->numDamage > (u32)kCharMaxDamage || (u32)d->numSkins > (u32)kCharMaxSkins) __builtin_trap();
    for (int k = 0; k < kCharMaxDamage; ++k) {
      const u32 a = d->damage[k].addr();
      if (!a) continue;
      bool loaded = false;
      for (int j = 0; j < n && !loaded; ++j) loaded = toGuest(chars[j]) == a;
      if (!loaded) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (descfuzz::Init(CharacterDesc_Register), true);
  (void)ready;
  descfuzz::RoundTrip(data, size, [] {
    CheckDamage();
    int first, count;
    for (const char* s : {"hair", "shirt", "a"}) {
      // A section handed out lies inside the palette's 256 entries.
      if (GetPaletteSection(Str_Crc32(s), &first, &count) && (first < 0 || count < 1 || first + count > 256))
        __builtin_trap();
      gSink = gSink + first;
    }
  });
  return 0;
}
