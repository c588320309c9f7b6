// Shared by the descriptor fuzz targets: a registry with the target's types, and the
// round trip every input goes through: parsed as a text ".ddf" file, its compiled form
// loaded back must give the same records, the fix-up run twice must give the same
// records; after the target's checks, flushing must give the registry's heap back whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"
#include "tools/ddfwriter.h"

namespace descfuzz {

constexpr int kGroup = 1;
inline u32 gEmpty;

inline void Quiet(const char*, void*) {}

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

// Parses, compiles, reloads and fixes up the input (traps on a difference), runs the
// checks on the fixed-up records, then flushes them.
inline void RoundTrip(const uint8_t* data, size_t size, void (*check)()) {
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
  check();

  DescMgr::Flush(kGroup);
  if (Heap_FreeBytes(DescMgr::GetHeap()) != gEmpty) __builtin_trap();
}

}  // namespace descfuzz
