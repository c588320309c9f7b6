// Anim tables, blend masks and capsules over arbitrary text: the input is parsed as a
// text ".ddf" file with the "animtable", "characterblendmask" and "charactercollision"
// types; its compiled form loaded back must give the same records; the fix-up run
// twice must give the same records, each mask null or a loaded blend mask; every
// table built from the records answers lookups within its entries; flushing must give
// the registry's heap back whole.
#include <cstdint>
#include <vector>

#include "anim/animtable.h"
#include "core/guest.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"

namespace {

void CheckTables() {
  void* masks[kDescMaxRecords];
  const int nm = DescMgr::FindAllByType((int)kCharacterBlendMaskType, masks, kDescMaxRecords);
  for (int i = 0; i < nm; ++i)
    if ((u32) static_cast<const CharacterBlendMaskDesc*>(masks[i])->count > (u32)kBlendMaskMaxBones) __builtin_trap();
  void* tables[kDescMaxRecords];
  const int n = DescMgr::FindAllByType((int)kAnimTableDescType, tables, kDescMaxRecords);
  AnimTableMgr::Create();
  for (int i = 0; i < n; ++i) {
    const AnimTableDesc* d = static_cast<const AnimTableDesc*>(tables[i]);
    if ((u32)d->count > (u32)kAnimTableMaxEntries) __builtin_trap();
    for (u32 e = 0; e < (u32)d->count; ++e) {
      const AnimTableDescEntry& entry = d->entries[e];
      if (entry.move >= kAnimNumMoves || entry.weaponType >= kAnimNumWeaponTypes ||
          entry.weaponAction >= kAnimNumWeaponActions || entry.mood >= kAnimNumMoods || (u32)entry.anim == 0)
        __builtin_trap();
      const u32 a = entry.mask.addr();
      bool loaded = a == 0;
      for (int j = 0; j < nm && !loaded; ++j) loaded = toGuest(masks[j]) == a;
      if (!loaded) __builtin_trap();
    }
    AnimTable table(d);
    for (u32 e = 0; e < (u32)d->count; ++e) {
      const AnimTableDescEntry& entry = d->entries[e];
      AnimTable::AnimData out{};
      if (!table.GetAnimData(&out, entry.move, entry.weaponType, entry.weaponAction, entry.mood, (int)(e % 15), 0))
        __builtin_trap();
      if (out.anim == 0 || out.moveClass != AnimTable_avMoves[entry.move][0]) __builtin_trap();
    }
  }
  AnimTableMgr::Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (descfuzz::Init(AnimTableDesc_Register), true);
  (void)ready;
  descfuzz::RoundTrip(data, size, CheckTables);
  return 0;
}
