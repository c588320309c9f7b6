// Archetype files over arbitrary bytes: the input is parsed as a text ".at" file and
// loaded as a compiled one (as it is, and behind the magic word). What the text gave is
// written in the compiled form and loaded into a fresh manager, which must give the same
// archetypes. Every parameter block and list is read through, and destroying the manager
// must give its heap back whole.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "tests/fuzz/paramtable.h"
#include "tests/objects/archetypesnapshot.h"
#include "tools/atwriter.h"

namespace {

volatile u32 gSink;

using namespace fuzzparams;

class Kind : public ComponentContainerFactory {
 public:
  ComponentContainer* Create(const Mtx_t*, Archetype*, RomInstanceStr*, CityGridInstance*, int, ComponentContainer*,
                             int, int, int, unsigned int) override {
    return nullptr;
  }
} gKind;

Heap* gHeap;
u32 gEmpty;

void Init() {
  OSInit();
  Mem_InitMainHeaps();
  ComponentContainerMgr::PreRegisterFactory((int)CrcLower("x"), &gKind);
  gHeap = Heap_NewInMem2(8u << 20, "Fuzz Archetypes", 3);
  gEmpty = Heap_FreeBytes(gHeap);
}

// The manager keeps everything in the heap that is current when it is made.
void Up() {
  {
    HeapScope scope(gHeap);
    ArchetypeMgr::Create();
  }
  ArchetypeMgr::RegisterComponent((int)CrcLower("t"), kAllBlock, gAll, kAllCount);
  ArchetypeMgr::RegisterComponent((int)CrcLower("u"), kSmallBlock, gSmall, 1);
}

void Down() {
  ArchetypeMgr::Destroy();
  if (Heap_FreeBytes(gHeap) != gEmpty) __builtin_trap();
}

void ReadAll() {
  const ArchetypeSnapshot s = ArchetypeSnapshot::Take();
  for (const auto& a : s.archetypes)
    for (const auto& c : a.comps)
      for (u8 b : c.block) gSink = gSink + b;
  for (const auto& l : s.lists)
    for (u8 b : l) gSink = gSink + b;
  for (u32 n = 0; n < 64; ++n) gSink = gSink + (ArchetypeMgr::Find((int)n) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  const char* text = reinterpret_cast<const char*>(data);

  // Text form, then its compiled form loaded into a fresh manager.
  Up();
  ArchetypeMgr::ParseFile(text, (int)size);
  ReadAll();
  const ArchetypeSnapshot parsed = ArchetypeSnapshot::Take();
  std::vector<u8> compiled;
  AtWriter_Write(compiled);
  Down();
  Up();
  if (ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(compiled.data()), (int)compiled.size()) != 1)
    __builtin_trap();
  if (!(ArchetypeSnapshot::Take() == parsed)) __builtin_trap();
  Down();

  // Compiled form: as given, and behind the magic word.
  Up();
  ArchetypeMgr::LoadFile(text, (int)size);
  std::vector<u8> withMagic(4 + size);
  be_store<u32>(withMagic.data(), kArchetypeMagic);
  if (size) std::memcpy(withMagic.data() + 4, data, size);
  ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(withMagic.data()), (int)withMagic.size());
  ReadAll();
  Down();
  return 0;
}
