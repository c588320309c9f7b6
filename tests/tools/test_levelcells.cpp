// Which cells list an instance: the level's files read back (the cell records through the
// game's index of the cell file, the instances' records and their meshes' boxes) and every
// instance found listed by each cell its box or its mesh reaches into, in the views that face
// the sides of the cell it reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/qornheap.h"
#include "core/qornmath.h"
#include "platform/os/consolemem.h"
#include "resources/vararray.h"
#include "resources/vararraycd.h"
#include "tools/levelwriter.h"
#include "tools/vapswriter.h"

namespace {

class LevelCells : public ::testing::Test {
  ConsoleMem::HostAllocScope mHost;  // the writer on the system's allocator, as its tool runs
};

struct Box {
  std::array<float, 3> lo, hi;
};

float F32At(const vaps::ByteVec& v, size_t at) {
  const uint32_t u = vaps::GetU32(v, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
uint16_t U16At(const vaps::ByteVec& v, size_t at) { return (uint16_t)(v[at] << 8 | v[at + 1]); }

// A per-type stream file read back through the game's index of it: each record by its key.
std::map<uint32_t, vaps::ByteVec> StreamRecords(const vaps::ByteVec& file) {
  std::map<uint32_t, vaps::ByteVec> out;
  u32 lead = 0;
  if (VarArrayCd_CheckLead(file.data(), (u32)file.size(), &lead)) return out;
  u8* index = static_cast<u8*>(_Mem_AllocAlign(lead, 6));
  std::memcpy(index, file.data(), lead);
  VarArray* va = VarArray_NewROM(index, lead, 1);
  if (!va) return out;
  if (!VarArrayCd_CheckIndex(va, (u32)file.size()))
    for (s32 i = 0; i < VarArray_NumElements(va); ++i) {
      u32 key = 0;
      VarArray_Element(va, i, &key, nullptr);
      unsigned position = 0, size = 0;
      if (!VarArrayCd_Locate(va, 0, key, &position, &size)) continue;
      const size_t at = (size_t)(position & 0x0FFFFFFF) * 16;
      out[key].assign(file.begin() + (long)at, file.begin() + (long)std::min(file.size(), at + size));
    }
  VarArray_Delete(va);
  return out;
}

// A cell record as the grid reads it: its box (from its planes, each facing along an axis)
// and what each of its views lists (rows of the grid definition).
struct CellRead {
  Box box{};
  std::vector<std::set<uint16_t>> views;
};
CellRead ReadCell(const vaps::ByteVec& r) {
  CellRead c;
  const uint32_t planes = vaps::GetU32(r, 4);
  for (uint32_t p = 0; p < r[0]; ++p) {
    const size_t at = planes + 16 * p;
    for (int k = 0; k < 3; ++k) {
      const float n = F32At(r, at + 4 * k), d = F32At(r, at + 12);
      if (n > 0.5f) c.box.hi[k] = d;
      if (n < -0.5f) c.box.lo[k] = -d;
    }
  }
  for (uint32_t v = 0; v < r[3]; ++v) {
    const uint32_t at = vaps::GetU32(r, 108 + 4 * v);
    std::set<uint16_t> rows;
    for (uint32_t k = 0; k < U16At(r, at); ++k) rows.insert(U16At(r, at + 2 + 2 * k));
    c.views.push_back(rows);
  }
  return c;
}

// The level built and read back: the grid definition's rows (name keys, in row order), the
// cells, and each row's place in the world as its records give it: the corners of its box and
// of its mesh's box (the mesh data's), through the matrix the game makes of its position and
// orientation. A piece (a row some record lists as its child) stands in its maker's frame: its
// reach is not looked at.
struct LevelRead {
  std::vector<uint32_t> rows;
  std::map<uint32_t, CellRead> cells;
  std::vector<Box> reach;
  std::vector<bool> piece;
};
LevelRead ReadLevel(const vaps::LevelFiles& files) {
  LevelRead out;
  auto roms = StreamRecords(files.streams.at("_r"));
  auto meshes = StreamRecords(files.streams.at("_m"));
  auto meshData = StreamRecords(files.streams.at("_d"));
  for (const auto& [key, record] : StreamRecords(files.streams.at("_c"))) out.cells[key] = ReadCell(record);
  // The grid definition: its instance count (a record a row), a null pointer, then the rows,
  // one for each instance record.
  const vaps::ByteVec& ds = files.dataset;
  const uint32_t n = (uint32_t)roms.size();
  const uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0};
  for (auto found = ds.begin(); out.rows.empty();) {
    found = std::search(found, ds.end(), head, head + 8);
    if (found == ds.end()) return out;
    const size_t at = (size_t)(found++ - ds.begin()) + 16;
    std::set<uint32_t> keys;
    for (uint32_t i = 0; i < n && at + 12 * i + 4 <= ds.size(); ++i) keys.insert(vaps::GetU32(ds, at + 12 * i));
    if (keys.size() != n || !std::all_of(keys.begin(), keys.end(), [&](uint32_t k) { return roms.count(k) != 0; }))
      continue;
    for (uint32_t i = 0; i < n; ++i) out.rows.push_back(vaps::GetU32(ds, at + 12 * i));
  }
  std::set<uint32_t> children;
  for (uint32_t key : out.rows) {
    const vaps::ByteVec& r = roms[key];
    Mtx_t m;
    const Q_t q = {F32At(r, 40), F32At(r, 44), F32At(r, 48), F32At(r, 52)};
    const V_t pos = {F32At(r, 28), F32At(r, 32), F32At(r, 36)};
    Mtx_QV(&m, &q, &pos);
    std::vector<V_t> corners, box;
    for (int c = 0; c < 8; ++c)
      box.push_back({F32At(r, c & 1 ? 92 : 80), F32At(r, c & 2 ? 96 : 84), F32At(r, c & 4 ? 100 : 88)});
    for (size_t e = 108, end = 108 + 4 * (size_t)vaps::GetU32(r, 104); e < end;) {
      const uint32_t tag = vaps::GetU32(r, e), words = vaps::GetU32(r, e + 4);
      if (tag == 20)
        for (uint32_t k = 0; k < vaps::GetU32(r, e + 8); ++k) children.insert(vaps::GetU32(r, e + 12 + 4 * k));
      if (tag == 0 && meshes.count(vaps::GetU32(r, e + 12))) {
        // The mesh data's box: three axes each with its half extent, then the centre.
        const vaps::ByteVec& d = meshData[vaps::GetU32(meshes[vaps::GetU32(r, e + 12)], 8)];
        for (int c = 0; c < 8; ++c) {
          V_t p = {F32At(d, 0x40 + 48), F32At(d, 0x40 + 52), F32At(d, 0x40 + 56)};
          for (int a = 0; a < 3; ++a) {
            const float s = (c >> a & 1 ? 1.0f : -1.0f) * F32At(d, 0x40 + 16 * a + 12);
            p.x += s * F32At(d, 0x40 + 16 * a);
            p.y += s * F32At(d, 0x40 + 16 * a + 4);
            p.z += s * F32At(d, 0x40 + 16 * a + 8);
          }
          corners.push_back(p);
        }
      }
      e += 4 * (size_t)std::max<uint32_t>(words, 2);
    }
    // The record's box, but for a mesh's instance the unit cube round it (the box the writer
    // gives what has none of its own).
    const bool unitCube = std::all_of(box.begin(), box.end(), [](const V_t& c) {
      return std::abs(c.x) == 0.5f && std::abs(c.y) == 0.5f && std::abs(c.z) == 0.5f;
    });
    if (corners.empty() || !unitCube) corners.insert(corners.end(), box.begin(), box.end());
    Box b = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const V_t& c : corners) {
      V_t w;
      Mtx_MulV(&m, &c, &w);
      const float p[3] = {w.x, w.y, w.z};
      for (int k = 0; k < 3; ++k) b.lo[k] = std::min(b.lo[k], p[k]), b.hi[k] = std::max(b.hi[k], p[k]);
    }
    out.reach.push_back(b);
  }
  for (uint32_t key : out.rows) out.piece.push_back(children.count(key) != 0);
  return out;
}

// The reach lies in the cell by more than a hair across the ground; upright, touching it is
// enough (the ground's top is the cell's floor).
constexpr float kHair = 0.01f;
bool Reaches(const Box& reach, const Box& cell) {
  for (int k : {0, 2})
    if (reach.lo[k] > cell.hi[k] - kHair || reach.hi[k] < cell.lo[k] + kHair) return false;
  return reach.lo[1] <= cell.hi[1] && reach.hi[1] >= cell.lo[1];
}

// The views of a cell face +x, +z, -x and -z from its middle: a view lists what reaches past
// the middle on its side.
bool PastTheMiddle(const Box& reach, const Box& cell, int view) {
  const int k = view % 2 ? 2 : 0;
  const float middle = (cell.lo[k] + cell.hi[k]) / 2;
  return view < 2 ? reach.hi[k] > middle + kHair : reach.lo[k] < middle - kHair;
}

std::string LevelText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test level's long pieces (the town's paving: 27 of its pieces reach more than 0.5 beyond
// the cell that holds their origin, the long street's from x 18 to x 30) are listed by every
// cell they reach, so the street under the parked taxi is drawn from the crossroads; so are
// the town's taxi (its box turned by its yaw) and everything else that reaches out of its cell.
TEST_F(LevelCells, EveryDiscInstanceIsListedByEachCellItReachesInTheViewsFacingIt) {
  vaps::LevelFiles files;
  std::string error;
  ASSERT_TRUE(vaps::BuildLevel(LevelText(Z_LEVEL_SOURCE), &files, &error)) << error;
  const LevelRead level = ReadLevel(files);
  ASSERT_EQ(level.cells.size(), 36u);
  ASSERT_GT(level.rows.size(), 300u);
  for (size_t row = 0; row < level.rows.size(); ++row) {
    if (level.piece[row]) continue;
    for (const auto& [id, cell] : level.cells) {
      if (!Reaches(level.reach[row], cell.box)) continue;
      bool listed = false;
      for (size_t v = 0; v < cell.views.size(); ++v) {
        const bool in = cell.views[v].count((uint16_t)row) != 0;
        listed = listed || in;
        if (v < 4 && PastTheMiddle(level.reach[row], cell.box, (int)v))
          EXPECT_TRUE(in) << "row " << row << " (" << std::hex << level.rows[row] << std::dec << ") in view " << v
                          << " of the cell at " << cell.box.lo[0] << ", " << cell.box.lo[2];
      }
      EXPECT_TRUE(listed) << "row " << row << " (" << std::hex << level.rows[row] << std::dec << ") reaching "
                          << level.reach[row].lo[0] << ".." << level.reach[row].hi[0] << ", " << level.reach[row].lo[2]
                          << ".." << level.reach[row].hi[2] << ": not listed by the cell at " << cell.box.lo[0] << ", "
                          << cell.box.lo[2];
    }
  }
  // The long street's paving west of the crossroads (x 18..30) in the cell it reaches from
  // x 20, which the crossroads' cell (x 30..40) has beside it.
  const auto road = std::find(level.rows.begin(), level.rows.end(), vaps::NameKey("town_road_w0"));
  ASSERT_NE(road, level.rows.end());
  EXPECT_GT(level.reach[(size_t)(road - level.rows.begin())].hi[0], 29.9f);
  const CellRead& west = level.cells.at(vaps::NameKey("cell_2_2"));
  EXPECT_TRUE(west.views[0].count((uint16_t)(road - level.rows.begin())));
}

// What an instance reaches: its box or its shape's, its mesh, turned by its yaw, over the
// way its slide takes it, and all round its turn's axis when it turns; the cell its origin is
// in lists it in any case. The cells here have no neighbours, so a cell's views list exactly
// what reaches into it: four along x, and two along z beside the last (n north of it, s south),
// which only a piece turned a quarter reaches (a yaw of 90 turns +x toward +z, as the game
// turns the instance's record). Whatever the record's place and orientation reach, as the
// game reads them, is listed.
TEST_F(LevelCells, AnInstanceIsListedByTheCellsItsBoxMeshYawSlideAndTurnReach) {
  const std::string level =
      "level l\ntexture t 4 4 fill 808080ff\nmesh long box 0 0 0 12 0.1 1 texture t\n"
      "mesh post box -0.1 0 -0.1 0.1 1 0.1 texture t\nmesh rod box -0.05 0 0 0.05 0.1 8 texture t\n"
      "mesh longer box 0 0 0 16 0.1 1 texture t\nshape wide box -6 0 -0.5 6 1 0.5\n"
      "cell a 0 0 0 10 5 10\ncell b 10 0 0 20 5 10\ncell c 20 0 0 30 5 10\ncell d 30 0 0 40 5 10\n"
      "cell n 30 0 18 40 5 28\ncell s 30 0 -18 40 5 -8\n";
  struct Case {
    const char* instance;
    std::set<std::string> cells;
  } cases[] = {
      {"instance i deco 5 0 2 mesh long", {"a", "b"}},                     // x 5..17
      {"instance i deco 25 0 2 mesh long yaw 180", {"b", "c"}},            // x 13..25
      {"instance i deco 35 0 5 mesh longer yaw 90", {"d", "n"}},           // z 5..21
      {"instance i deco 35 0 5 mesh longer yaw -90", {"d", "s"}},          // z 5..-11
      {"instance i deco 25 0 5 mesh post slide 10 0 0 4", {"c", "d"}},     // to x 35.1
      {"instance i deco 25 0 5 mesh post slide -10 0 0 4 once", {"b", "c"}},
      {"instance i deco 34 0 5 shape wide", {"c", "d"}},                   // x 28..40
      {"instance i deco 35 0 5 box -0.5 0 -0.5 6 1 0.5", {"d"}},           // to the level's edge
      {"instance i deco 19 0 5 mesh long turn 0 1 0 90 1", {"a", "b", "c", "d"}},  // 12 round x 19
      {"instance i deco 15 0 1 mesh rod turn 0 0 1 90 1", {"b"}},         // 8 along its axis
      {"instance i deco 15 0 1 mesh rod turn 0 1 0 -90 1", {"a", "b", "c"}},  // 8 round x 15
      {"instance i deco 19.8 0 5", {"b", "c"}},                           // its unit cube
      {"instance i deco 19.8 0 5 mesh post", {"b"}},                      // its mesh, no cube
      {"instance i deco 25 0 5 box -5 0 -0.5 5 1 0.5", {"c"}},            // edge to edge
  };
  for (const Case& c : cases) {
    vaps::LevelFiles files;
    std::string error;
    ASSERT_TRUE(vaps::BuildLevel(level + c.instance + "\n", &files, &error)) << c.instance << ": " << error;
    const LevelRead read = ReadLevel(files);
    ASSERT_EQ(read.rows.size(), 1u) << c.instance;
    std::set<std::string> listing;
    for (const char* name : {"a", "b", "c", "d", "n", "s"}) {
      const CellRead& cell = read.cells.at(vaps::NameKey(name));
      bool listed = false;
      for (const auto& view : cell.views) listed = listed || view.count(0);
      if (listed) listing.insert(name);
      if (Reaches(read.reach[0], cell.box)) {
        EXPECT_TRUE(listed) << c.instance << ": its record reaches " << name;
      }
    }
    EXPECT_EQ(listing, c.cells) << c.instance;
  }
}

}  // namespace
