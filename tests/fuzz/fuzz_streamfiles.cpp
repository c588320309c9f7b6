// The checks and lookups of the stream files over arbitrary bytes, taken as a whole
// file of either kind and read the way the file objects read it: as a per-type file
// (header, index of L bytes, record positions) and as a duplicated-data file
// (trailer in the last sector, cell index in the sectors before it, every cell's
// table blocks with their lookups). Bytes past the end read as zeros, as on the disc.
#include <algorithm>
#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/duplic_file.h"
#include "resources/vararraycd.h"

namespace {

volatile u32 gSink;

// n bytes of the file from `offset` into a new 64-byte aligned heap block.
u8* ReadFile(const uint8_t* data, size_t size, u64 offset, u32 n) {
  u8* buffer = static_cast<u8*>(_Mem_AllocAlign(n ? n : 16, 6));
  if (!buffer) return nullptr;
  std::memset(buffer, 0, n);
  if (offset < size) std::memcpy(buffer, data + offset, (size_t)std::min<u64>(n, size - offset));
  return buffer;
}

void PerTypeFile(const uint8_t* data, size_t size) {
  u8 header[VarArrayCd::kHeaderSize] = {};
  std::memcpy(header, data, std::min<size_t>(size, sizeof header));
  u32 lead = 0;
  if (VarArrayCd_CheckLead(header, (u32)size, &lead)) return;
  u8* index = ReadFile(data, size, 0, lead);
  if (!index) return;
  VarArray* va = VarArray_NewROM(index, lead, 1);
  if (!va) {
    Mem_Free(index);
    return;
  }
  if (va->data && va->data != index + va->dataOffset) __builtin_trap();
  if (!VarArrayCd_CheckIndex(va, (u32)size)) {
    const HashCompact* h = static_cast<const HashCompact*>(va->index);
    for (u32 i = 0; i < HashCompact_NumElements(h); ++i) {
      const u32 key = static_cast<const VarArrayElement*>(HashCompact_Element(h, i))->key;
      unsigned position = 0, bytes = 0;
      for (u32 k : {key, key ^ 0x5A5A5A5A}) {
        if (!VarArrayCd_Locate(va, 3, k, &position, &bytes)) continue;
        // A record read as its rounded size starts inside the file (an empty one may
        // start at its end).
        if ((u64)(position & 0x0FFFFFFF) * 16 > size || bytes % 128 != 0) __builtin_trap();
        gSink = gSink + position + bytes;
      }
    }
  }
  VarArray_Delete(va);
}

void Tables(const uint8_t* data, size_t size, u32 fileBytes, u32 offset, u32 bytes) {
  if (DuplDataFile_CheckBlock(offset, bytes, fileBytes)) return;
  const u32 rounded = (bytes + 15) & ~15u;
  u8* block = ReadFile(data, size, offset, rounded);
  if (!block) return;
  HashCompact* tables[kDuplNumTables] = {};
  if (!DuplDataFile_SetupTables(block, rounded, fileBytes, tables)) {
    for (HashCompact* t : tables) {
      for (u32 i = 0; i < HashCompact_NumElements(t); ++i) {
        const DuplTableElement* e = static_cast<const DuplTableElement*>(HashCompact_Element(t, i));
        const DuplTableElement* found = static_cast<const DuplTableElement*>(HashCompact_Find(t, e->crc));
        if (!found) continue;  // data may file it in another bucket
        if ((u64)(u32)found->offset + found->size > fileBytes) __builtin_trap();
        gSink = gSink + found->offset + found->size;
      }
    }
  }
  Mem_Free(block);
}

void DuplicatedFile(const uint8_t* data, size_t size) {
  const u32 fileBytes = (u32)((size + kDuplSectorSize - 1) / kDuplSectorSize * kDuplSectorSize);
  if (fileBytes == 0) return;
  u8* trailer = ReadFile(data, size, fileBytes - kDuplSectorSize, 16);
  if (!trailer) return;
  u32 indexBytes = 0;
  const char* why = DuplDataFile_CheckTrailer(trailer, fileBytes, &indexBytes);
  Mem_Free(trailer);
  if (why) return;
  const u32 n = (indexBytes + 15) & ~15u;
  const u32 sectors = (n + kDuplSectorSize - 1) / kDuplSectorSize;
  u8* index = ReadFile(data, size, fileBytes - kDuplSectorSize * (sectors + 1), n);
  if (!index) return;
  if (!DuplDataFile_SetupCellIndex(index, indexBytes)) {
    HashCompact* h = reinterpret_cast<HashCompact*>(index);
    constexpr u32 kMaxBlocks = 64;  // enough to reach every kind of block, fast enough per input
    u32 blocks = 0;
    for (u32 i = 0; i < HashCompact_NumElements(h); ++i) {
      DuplCellElement* e = static_cast<DuplCellElement*>(HashCompact_Element(h, i));
      gSink = gSink + toGuest(HashCompact_Find(h, e->cellId));  // data may file it in another bucket
      for (u32 o = 0; o < e->numOrigins && blocks < kMaxBlocks; ++o, ++blocks) {
        gSink = gSink + e->origins.get()[o];
        Tables(data, size, fileBytes, e->offsets.get()[o], e->sizes.get()[o]);
      }
    }
    // Laying it over again writes the same array addresses.
    if (DuplDataFile_SetupCellIndex(index, indexBytes)) __builtin_trap();
  }
  Mem_Free(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    OSInit();
    Mem_InitMainHeaps();
    OSSetReportQuiet(true);
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  PerTypeFile(data, size);
  DuplicatedFile(data, size);
  return 0;
}
