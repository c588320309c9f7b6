// The world grid's record: the grid definition of a level (data-set section 5) with
// its instance rows and the block statistics that size the stream memory.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

class ComponentContainer;

// One placed object of the grid (12 bytes); run-time fields start at 0.
struct CityGridInstance {
  be_u32 crc;       // the rom instance's name CRC
  be_u16 useCount;  // cell views and containers holding the object
  u8 renderStamp;   // frame number of the last draw
  u8 unused;
  be_ptr<ComponentContainer> object;  // the object made for the instance, while used
};
static_assert(sizeof(CityGridInstance) == 12);
static_assert(offsetof(CityGridInstance, useCount) == 4);
static_assert(offsetof(CityGridInstance, renderStamp) == 6);
static_assert(offsetof(CityGridInstance, object) == 8);

struct GridBlockStat {
  be_u32 blockSize;
  be_u16 blockCount;
  be_u16 reserved;
};
static_assert(sizeof(GridBlockStat) == 8);

struct GridDefinition {
  be_u32 numInstances;                 // N
  be_ptr<CityGridInstance> instances;  // record + 16 after loading
  be_u16 numBlockStats;                // B
  u8 blockStatsFlag;                   // 0: the stream memory takes two thirds of each count
  u8 reserved;
  be_ptr<GridBlockStat> blockStats;  // record + 16 + 12 N after loading
  // N instance rows, then B block statistics.
};
static_assert(sizeof(GridDefinition) == 16);
static_assert(offsetof(GridDefinition, numBlockStats) == 8);
static_assert(offsetof(GridDefinition, blockStatsFlag) == 10);
static_assert(offsetof(GridDefinition, blockStats) == 12);

// Checks a grid definition of `size` bytes; null when sound, else what is wrong.
const char* GridDefinition_Check(const GridDefinition* grid, u32 size);
// Points the two table words at the tables behind the header.
void GridDefinition_SetPointers(GridDefinition* grid);
// The first instance row whose CRC matches, by a linear search; null when none does.
CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 crc);

// Makes the instance's object from its rom instance entry unless it has one; without
// an object the entry's reference is given back.
void CityGridInstance_MakeObject(CityGridInstance* inst);
// One more use; the first use makes the object. 1 when this was the first use.
int CityGridInstance_CreateInstanceA(CityGridInstance* inst);
// One less use (never below 0); the container manager destroys unused objects.
void CityGridInstance_ReleaseInstanceA(CityGridInstance* inst);
