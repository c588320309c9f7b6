// Cell records and grid definitions for the tests of the world grid.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "resources/cellstr.h"
#include "tools/streamwriter.h"
#include "tools/vapswriter.h"

namespace celltest {

// Must stay above the highest row the cells list, which is 61 in the cell list tests.
constexpr u32 kNumRows = 64;

// Cells are written with the tool's constants but read with the game's, so a mismatch must stop
// the build.
static_assert(vaps::kCellRecordFixedSize == kCityGridCellFixedSize && vaps::kCellRecordLists == kCellNumLists);

typedef vaps::CellRecord CellSpec;

inline vaps::ByteVec CellBytes(const CellSpec& s) { return vaps::CellRecordBytes(s); }

// Half-open: Range(0, 60) gives 0 to 59, and from >= to gives an empty list.
inline std::vector<u16> Range(u16 from, u16 to) {
  std::vector<u16> r;
  for (u16 i = from; i < to; ++i) r.push_back(i);
  return r;
}

inline std::string File(const std::vector<std::pair<u32, vaps::ByteVec>>& records) {
  vaps::StreamFileWriter w;
  for (const auto& r : records) w.Add(r.first, r.second);
  const vaps::ByteVec v = w.Build();
  return std::string(v.begin(), v.end());
}

// A 16-byte header led by the row count, then 12 bytes per row: 16 + 64 x 12 = 784 bytes.
inline vaps::ByteVec GridBytes() {
  vaps::Bytes b;
  b.U32(kNumRows).U32(0).U16(0).U8(0).U8(0).U32(0);
  for (u32 i = 0; i < kNumRows; ++i) b.U32(0x1000 + i).U32(0).U32(0);
  return b.bytes;
}

}  // namespace celltest
