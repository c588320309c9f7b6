// Descriptor files over arbitrary bytes: the input is parsed as a text ".ddf" file
// and loaded as a compiled one (as it is, and behind the magic word). What the text
// gave is written in the compiled form and loaded back, which must give the same
// records; every loaded record is read, fixed up and flushed, and flushing every
// group must give the registry's heap back whole.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "tools/ddfwriter.h"

namespace {

volatile u32 gSink;

constexpr u32 kRecordSize = 160;
constexpr int kTextGroup = 1;
const char* kNames[] = {"one", "two", "three"};

unsigned Convert(const char* text) { return (unsigned)std::strlen(text); }

DescriptorEntry E(u32 kind, u32 offset, const char* name, u32 length = 0) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  e.length = length;
  e.names = kNames;
  e.count = 3;
  e.convert = Convert;
  e.defaultFloat = 30.0f;
  e.defaultWord = 0x80402010;
  e.defaultVector[0] = 1.0f;
  return e;
}

std::vector<DescriptorEntry> Table() {
  std::vector<DescriptorEntry> t = {
      E(kDescGroup, 0, "a"),
      E(kDescFloat, 0, "f"),
      E(kDescInt, 4, "i"),
      E(kDescAngle, 8, "an"),
      E(kDescCosAngle, 12, "ca"),
      E(kDescCosHalfAngle, 16, "ch"),
      E(kDescVector, 20, "v"),
      E(kDescBool, 32, "b"),
      E(kDescFloatNoDefault, 36, "n"),
      E(kDescCrc, 40, "c"),
      E(kDescLodCrc, 44, "lod", 3),
      E(kDescString, 56, "s", 9),
      E(kDescColour, 68, "col"),
      E(kDescEnum, 84, "e"),
      E(kDescBitField, 88, "bf"),
      E(kDescConverted, 92, "cv"),
      E(kDescGroup, 100, "l", 8),  // a list of 4 elements of 8 bytes, counter at 96
      E(kDescInt, 0, "x"),
      E(kDescFloat, 4, "y"),
      E(kDescGroup, 132, "sel", 8),  // three elements picked by "k"
      E(kDescInt, 4, "x"),
      E(kDescGroup, 0, "p"),  // a plain group after the others
      E(kDescInt, 156, "z"),
  };
  t[16].count = 4;
  t[16].countOffset = 96;
  t[16].names = nullptr;
  t[19].select = "k";
  return t;
}

int OwnParser(XML* xml, void* record) {
  int id = 0;
  XML_Tag1i(xml, "id", &id);
  be_store<s32>(record, id);
  XML_SkipSection(xml);
  return id;
}

u32 gEmpty;

void Init() {
  OSInit();
  Mem_InitMainHeaps();
  static std::vector<DescriptorEntry> table = Table();
  DescMgr::Create(kDescMgrHeapSize);
  DescMgr::RegisterType((s32)CrcExact("t"), "t", nullptr, [](void* r) { be_store<s32>(static_cast<u8*>(r) + 152, 1); },
                        kRecordSize, table.data(), (int)table.size(), nullptr);
  DescMgr::RegisterType((s32)CrcExact("own"), "own", OwnParser, nullptr, 8, nullptr, 0, nullptr);
  DescMgr::RegisterType((s32)CrcExact("bare"), "bare", nullptr, nullptr, 4, nullptr, 0, nullptr);
  gEmpty = Heap_FreeBytes(DescMgr::GetHeap());
}

struct Snapshot {
  std::vector<u32> crcs;
  std::vector<std::vector<u8>> data;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(int group) {
  struct Ctx {
    int group;
    Snapshot s;
  } ctx{group, {}};
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        Ctx* c = static_cast<Ctx*>(user);
        const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
        if (r->group != c->group || !t) return;
        const u8* d = static_cast<const u8*>(r->data);
        c->s.crcs.push_back(r->nameCrc);
        c->s.data.emplace_back(d, d + t->size);
      },
      &ctx);
  return ctx.s;
}

void ReadAll() {
  for (const char* name : {"t", "own", "bare"}) {
    const s32 type = (s32)CrcExact(name);
    void* out[kDescMaxRecords];
    const int n = DescMgr::FindAllByType(type, out, kDescMaxRecords);
    if (n != DescMgr::CountByType(type)) __builtin_trap();
    for (int i = 0; i < n; ++i) {
      const u8* d = static_cast<const u8*>(out[i]);
      for (u32 k = 0; k < DescMgr::GetType(type)->size; ++k) gSink = gSink + d[k];
    }
  }
  DescMgr::Fixup();
  DescMgr::Dump();
}

void FlushAll() {
  std::set<int> groups;
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) { static_cast<std::set<int>*>(user)->insert(r->group); }, &groups);
  for (int g : groups) DescMgr::Flush(g);
  if (Heap_FreeBytes(DescMgr::GetHeap()) != gEmpty) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  const char* text = reinterpret_cast<const char*>(data);

  // Text form, then its compiled form loaded back in place of it.
  DescMgr::AddXML(text, (int)size, kTextGroup);
  ReadAll();
  const Snapshot parsed = Take(kTextGroup);
  std::vector<u8> compiled;
  DdfWriter_Write(compiled, kTextGroup);
  DescMgr::Flush(kTextGroup);
  if (DescMgr::LoadFile(reinterpret_cast<const char*>(compiled.data()), (int)compiled.size()) != 1) __builtin_trap();
  if (!(Take(kTextGroup) == parsed)) __builtin_trap();
  FlushAll();

  // Compiled form: as given, and behind the magic word.
  DescMgr::LoadFile(text, (int)size);
  ReadAll();
  FlushAll();
  std::vector<u8> withMagic(4 + size);
  be_store<u32>(withMagic.data(), kDescCompiledMagic);
  if (size) std::memcpy(withMagic.data() + 4, data, size);
  DescMgr::LoadFile(reinterpret_cast<const char*>(withMagic.data()), (int)withMagic.size());
  ReadAll();
  FlushAll();
  return 0;
}
