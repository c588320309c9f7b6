// Character descriptors over arbitrary text: the input is parsed as a text ".ddf" file
// with the "character" and "characterpalette" types; its compiled form loaded back
// must give the same records; the fix-up run twice must give the same records, each
// damage character null or a loaded character; flushing must give the registry's
// heap back whole.
#include <cstdint>
#include <vector>

#include "anim/characterdesc.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "tools/ddfwriter.h"

namespace {

constexpr int kGroup = 1;
u32 gEmpty;
volatile int gSink;

void Quiet(const char*, void*) {}

void Init() {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportSink(Quiet, nullptr);
  DescMgr::Create(kDescMgrHeapSize);
  CharacterDesc_Register();
  gEmpty = Heap_FreeBytes(DescMgr::GetHeap());
}

std::vector<std::vector<u8>> Take() {
  std::vector<std::vector<u8>> out;
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
        const u8* d = static_cast<const u8*>(r->data);
        static_cast<std::vector<std::vector<u8>>*>(user)->emplace_back(d, d + (t ? t->size : 0));
      },
      &out);
  return out;
}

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
  static bool ready = (Init(), true);
  (void)ready;
  DescMgr::AddXML(reinterpret_cast<const char*>(data), (int)size, kGroup);
  const auto parsed = Take();
  std::vector<u8> compiled;
  DdfWriter_Write(compiled, kGroup);
  DescMgr::Flush(kGroup);
  if (DescMgr::LoadFile(reinterpret_cast<const char*>(compiled.data()), (int)compiled.size()) != 1) __builtin_trap();
  if (Take() != parsed) __builtin_trap();

  DescMgr::Fixup();
  const auto fixed = Take();
  DescMgr::Fixup();
  if (Take() != fixed) __builtin_trap();
  CheckDamage();
  int first, count;
  for (const char* s : {"hair", "shirt", "a"}) gSink = gSink + GetPaletteSection(Str_Crc32(s), &first, &count) + first;

  DescMgr::Flush(kGroup);
  if (Heap_FreeBytes(DescMgr::GetHeap()) != gEmpty) __builtin_trap();
  return 0;
}
