// Cell records and grid definitions for the tests of the world grid.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "resources/cellstr.h"
#include "tools/streamwriter.h"
#include "tools/vapswriter.h"

namespace celltest {

constexpr u32 kNumRows = 64;

struct CellSpec {
  std::vector<u32> neighbours;
  u8 physicalNeighbours = 0;
  std::vector<std::vector<u16>> views = {{}, {}, {}, {}};
  std::vector<u16> extras;
  std::array<std::vector<u32>, kCellNumLists> loads;
  std::array<u16, kCellNumLists> diff{};
  std::array<std::vector<u32>, kCellNumLists> releases;
  u8 createPerFrame = 15, releasePerFrame = 20, flags = 0;
  std::vector<std::array<float, 4>> planes = {{1, 0, 0, 100}};
};

inline vaps::ByteVec CellBytes(const CellSpec& s) {
  const u32 nViews = (u32)s.views.size();
  u32 at = kCityGridCellFixedSize + 4 * nViews;
  const u32 planes = at;
  at += 16 * (u32)s.planes.size();
  const u32 neighbours = at;
  at += 4 * (u32)s.neighbours.size();
  u32 loads[kCellNumLists], releases[kCellNumLists];
  for (u32 k = 0; k < kCellNumLists; ++k) loads[k] = at, at += 4 * (u32)s.loads[k].size();
  for (u32 k = 0; k < kCellNumLists; ++k) releases[k] = at, at += 4 * (u32)s.releases[k].size();
  const u32 extras = at;
  at += 2 * (u32)s.extras.size();
  std::vector<u32> views;
  for (const auto& v : s.views) views.push_back(at), at += 2 + 2 * (u32)v.size();

  vaps::Bytes b;
  b.U8((u8)s.planes.size())
      .U8((u8)s.neighbours.size())
      .U8(s.physicalNeighbours)
      .U8((u8)nViews)
      .U32(planes)
      .U32(neighbours);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U32(loads[k]);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U16(s.diff[k]).U16((u16)s.loads[k].size());
  for (u32 k = 0; k < kCellNumLists; ++k) b.U32(releases[k]);
  b.U8(s.createPerFrame).U8(s.releasePerFrame).U16(0).U8(s.flags).U8(0);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U16((u16)s.releases[k].size());
  b.U16((u16)s.extras.size()).U32(extras);
  for (u32 v : views) b.U32(v);
  for (const auto& p : s.planes) b.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
  for (u32 n : s.neighbours) b.U32(n);
  for (u32 k = 0; k < kCellNumLists; ++k)
    for (u32 c : s.loads[k]) b.U32(c);
  for (u32 k = 0; k < kCellNumLists; ++k)
    for (u32 c : s.releases[k]) b.U32(c);
  for (u16 e : s.extras) b.U16(e);
  for (const auto& v : s.views) {
    b.U16((u16)v.size());
    for (u16 i : v) b.U16(i);
  }
  return b.bytes;
}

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

inline vaps::ByteVec GridBytes() {
  vaps::Bytes b;
  b.U32(kNumRows).U32(0).U16(0).U8(0).U8(0).U32(0);
  for (u32 i = 0; i < kNumRows; ++i) b.U32(0x1000 + i).U32(0).U32(0);
  return b.bytes;
}

}  // namespace celltest
