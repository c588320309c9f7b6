#include "resources/citygrid.h"

namespace {
inline CityGridInstance* Rows(GridDefinition* grid) { return reinterpret_cast<CityGridInstance*>(grid + 1); }
}  // namespace

const char* GridDefinition_Check(const GridDefinition* grid, u32 size) {
  if (size < sizeof(GridDefinition)) return "grid definition cut short";
  const u64 need = sizeof(GridDefinition) + 12 * (u64)(u32)grid->numInstances + 8 * (u64)(u16)grid->numBlockStats;
  if (need > size) return "grid tables outside the record";
  return nullptr;
}

void GridDefinition_SetPointers(GridDefinition* grid) {
  grid->instances = Rows(grid);
  grid->blockStats = reinterpret_cast<GridBlockStat*>(Rows(grid) + (u32)grid->numInstances);
}

CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 crc) {
  CityGridInstance* rows = Rows(grid);
  const u32 n = grid->numInstances;
  for (u32 i = 0; i < n; ++i)
    if (rows[i].crc == crc) return &rows[i];
  return nullptr;
}
