// Shared by the descriptor fuzz targets: a registry with the target's types, and the
// round trip every input goes through: parsed as a text ".ddf" file, its compiled form
// loaded back must give the same records, the fix-up run twice must give the same
// records; after the target's checks, flushing must give the registry's heap back whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "tools/ddfwriter.h"

namespace descfuzz {

constexpr int kGroup = 1;
inline u32 gEmpty;

inline void Quiet(const char*, void*) {}

// Stops the run, saying which property broke.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "descfuzz: %s\n", what);
  __builtin_trap();
}

// Once per process: the heaps, a silent console and the registry with the types.
inline void Init(void (*registerTypes)()) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportSink(Quiet, nullptr);
  DescMgr::Create(kDescMgrHeapSize);
  registerTypes();
  gEmpty = Heap_FreeBytes(DescMgr::GetHeap());
}

// Every loaded record's bytes, in table order.
inline std::vector<std::vector<u8>> Take() {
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

// Every loaded record's type and bytes, in table order.
struct Record {
  s32 type;
  std::vector<u8> bytes;
  bool operator==(const Record&) const = default;
};
inline std::vector<Record> TakeRecords() {
  std::vector<Record> out;
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
        const u8* d = static_cast<const u8*>(r->data);
        static_cast<std::vector<Record>*>(user)->push_back({r->typeId, std::vector<u8>(d, d + (t ? t->size : 0))});
      },
      &out);
  return out;
}

// Stops the run when two takes differ, naming the type of the first record that does.
inline void Same(const std::vector<Record>& a, const std::vector<Record>& b, const char* what) {
  if (a == b) return;
  const DescMgr::DescType* t = nullptr;
  for (size_t i = 0; i < a.size() && i < b.size() && !t; ++i)
    if (!(a[i] == b[i])) t = DescMgr::GetType(a[i].type);
  std::fprintf(stderr, "descfuzz: %s (type %s)\n", what, t ? t->name : "-");
  __builtin_trap();
}

// Parses, compiles, reloads and fixes up the input (traps on a difference), runs the
// checks on the fixed-up records, then flushes them.
inline void RoundTrip(const uint8_t* data, size_t size, void (*check)()) {
  DescMgr::AddXML(reinterpret_cast<const char*>(data), (int)size, kGroup);
  const auto parsed = TakeRecords();
  std::vector<u8> compiled;
  DdfWriter_Write(compiled, kGroup);
  DescMgr::Flush(kGroup);
  if (DescMgr::LoadFile(reinterpret_cast<const char*>(compiled.data()), (int)compiled.size()) != 1)
    Fail("the compiled form was refused");
  Same(TakeRecords(), parsed, "the compiled form gave other records");

  DescMgr::Fixup();
  const auto fixed = TakeRecords();
  DescMgr::Fixup();
  Same(TakeRecords(), fixed, "a second fix-up changed the records");
  check();

  DescMgr::Flush(kGroup);
  if (Heap_FreeBytes(DescMgr::GetHeap()) != gEmpty) Fail("flushing left the registry's heap short");
}

}  // namespace descfuzz
