// A one-cell walking map from the AI map writer's text form, held by the AI map cells as
// their only block (resolved by one update of the manager), for tests without a disc.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ai/mapcellmgr.h"
#include "core/qorncrc32.h"
#include "platform/os/consolemem.h"
#include "tests/ai/heldblock.h"
#include "tools/aimapwriter.h"

namespace aitest {

class HeldMap {
 public:
  // The manager must exist; false (with a test failure) when the text is refused. The text's
  // first cell, or the one named.
  bool Hold(const std::string& text, const std::string& cellName = "") {
    vaps::ByteVec bytes;
    std::string name;
    u32 number = 0;
    {
      // The writer works in the system's memory: a large map takes megabytes while it is
      // written, more than the game's heaps spare.
      ConsoleMem::HostAllocScope host;
      aimap::Map map;
      std::string error;
      if (!aimap::Parse(text, &map, &error) || !aimap::Check(map, &error)) {
        ADD_FAILURE() << error;
        return false;
      }
      size_t cell = 0;
      while (!cellName.empty() && cell < map.cells.size() && map.cells[cell].name != cellName) ++cell;
      if (cell == map.cells.size()) {
        ADD_FAILURE() << "no cell " << cellName;
        return false;
      }
      bytes = aimap::BlockBytes(map, cell);
      name = map.cells[cell].name;
      number = map.cells[cell].number;
    }
    Release();
    mRecord.reset(new u8[bytes.size()]);
    std::memcpy(mRecord.get(), bytes.data(), bytes.size());
    mpBlock = std::make_unique<HeldAiMapBlock>(Str_Crc32(name.c_str()), mRecord.get(), (u32)bytes.size());
    mpBlock->HandTo(MapCellMgr::spMapCellMgr);
    MapCellMgr::Update(0.0f);
    mCell = number << 16;
    // A cell without a walking map holds its road map.
    return MapCellMgr::GetCellArea(mCell) || MapCellMgr::GetCellRoad(mCell);
  }
  // Gives the block back (before the manager goes).
  void Release() {
    if (mpBlock && MapCellMgr::spMapCellMgr) HeldAiMapBlock::TakeBack(MapCellMgr::spMapCellMgr);
    mpBlock.reset();
    mRecord.reset();
  }
  ~HeldMap() { Release(); }

  MapAreaData* Area() const { return MapCellMgr::GetCellArea(mCell); }
  // The portal between two sectors of the cell (by the first one's neighbour list), or null.
  MapAreaPortalNew* PortalBetween(u32 a, u32 b) const {
    MapAreaData* area = nullptr;
    MapAreaSectorNew* s = MapArea_SectorOfId(a, &area);
    for (u32 i = 0; s && i < s->numNeighbours; ++i)
      if ((u32)s->neighbours.get()[i] == b) return MapArea_Portal(area, (u16)s->portals.get()[i]);
    return nullptr;
  }
  // The slot of sector a's neighbour list leading to b, or -1.
  static int SlotTo(u32 a, u32 b) {
    MapAreaSectorNew* s = MapArea_SectorOfId(a, nullptr);
    for (u32 i = 0; s && i < s->numNeighbours; ++i)
      if ((u32)s->neighbours.get()[i] == b) return (int)i;
    return -1;
  }

  u32 mCell = 0;
  std::unique_ptr<u8[]> mRecord;
  std::unique_ptr<HeldAiMapBlock> mpBlock;
};

}  // namespace aitest
