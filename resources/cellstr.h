// Stream entries of world-grid cells (stream type 4) and the cell record. A cell
// record's offset fields hold byte offsets from the record's start on disc; the
// entry turns them into addresses once the record has arrived (again after a
// read-back). A record whose lists or views leave its bytes is refused and the cell
// is treated as missing.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"
#include "resources/streamdataentry.h"

// Load and release list kinds, in record order.
enum : u32 {
  kCellListCells = 0,
  kCellListRomInstances = 1,
  kCellListCollision = 2,
  kCellListMeshes = 3,
  kCellListMeshData = 4,
  kCellListTextures = 5,
  kCellNumLists = 6,
};

constexpr u32 kCellMaxViews = 8;

enum : u8 {
  kCellOutdoor = 0x08,
  kCellNoDiffData = 0x20,
};

struct CityGridCellView {
  be_u16 count;
  be_u16 instances[1];  // count instance indices into the grid definition
};

struct CityGridCellLoadRange {
  be_u16 diffCount;  // entries 0 to diffCount - 1: what the cell adds to the one entered from
  be_u16 end;        // entries diffCount to end - 1: the cell's complete list
};
static_assert(sizeof(CityGridCellLoadRange) == 4);

struct CityGridCell {
  u8 numPlanes;
  u8 numNeighbours;
  u8 numPhysicalNeighbours;  // the first ones of the neighbour list
  u8 numViews;
  be_ptr<be_f32> planes;      // P x {nx, ny, nz, d}
  be_ptr<be_u32> neighbours;  // N cell ids
  be_ptr<be_u32> loadLists[kCellNumLists];
  CityGridCellLoadRange loadRanges[kCellNumLists];
  be_ptr<be_u32> releaseLists[kCellNumLists];
  u8 createPerFrame;
  u8 releasePerFrame;
  u8 unused86[2];
  u8 flags;
  u8 unused89;
  be_u16 releaseCounts[kCellNumLists];
  be_u16 numExtras;
  be_ptr<be_u16> extras;        // instance indices
  be_u32 views[kCellMaxViews];  // offsets from the record's start, kept as offsets (numViews used)
};
static_assert(offsetof(CityGridCell, planes) == 4);
static_assert(offsetof(CityGridCell, neighbours) == 8);
static_assert(offsetof(CityGridCell, loadLists) == 12);
static_assert(offsetof(CityGridCell, loadRanges) == 36);
static_assert(offsetof(CityGridCell, releaseLists) == 60);
static_assert(offsetof(CityGridCell, createPerFrame) == 84);
static_assert(offsetof(CityGridCell, flags) == 88);
static_assert(offsetof(CityGridCell, releaseCounts) == 90);
static_assert(offsetof(CityGridCell, numExtras) == 102);
static_assert(offsetof(CityGridCell, extras) == 104);
static_assert(offsetof(CityGridCell, views) == 108);
static_assert(sizeof(CityGridCell) == 140);

constexpr u32 kCityGridCellFixedSize = offsetof(CityGridCell, views);

// Checks a cell record of `size` bytes whose offset fields still hold offsets;
// null when sound, else what is wrong.
const char* CityGridCell_Check(const CityGridCell* cell, u32 size);
// The view of a resolved cell; null past its view count.
const CityGridCellView* CityGridCell_View(const CityGridCell* cell, u32 v);

class CellStr : public StreamDataEntry {
 public:
  // The shared entry of the cell (always a high-priority read), or null when the
  // record is found nowhere. A found entry asked for without city data takes the new
  // physical value.
  static CellStr* Create(unsigned crc, int physical, int cityData);

  void Resolve(int reloaded) override;

  // The record once resolved, else null.
  ::CityGridCell* CityGridCell() const { return Is(kResolved) ? static_cast<::CityGridCell*>(mpData) : nullptr; }
  u32 IsPhysical() const { return mPhysical; }
  void SetPhysical(u32 physical) { mPhysical = physical; }

 private:
  CellStr(unsigned crc, int physical, int cityData);

  u32 mPhysical;
};
