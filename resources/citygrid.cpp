/*
 * Locates the tables behind a grid definition's header and counts the uses of its instances. The
 * first use makes an object from the rom instance entry, and a release lowers the count without
 * destroying anything.
 */
#include "resources/citygrid.h"

#include "resources/factorymgr.h"
#include "resources/rominstancestr.h"

namespace {
inline CityGridInstance* Rows(GridDefinition* grid) { return reinterpret_cast<CityGridInstance*>(grid + 1); }
}  // namespace

const char* GridDefinition_Check(const GridDefinition* grid, u32 size) {
  if (size < sizeof(GridDefinition)) return "grid definition cut short";
  // Summed in 64 bits against overflow; 2 instances and 1 block statistic need 16 + 24 + 8 = 48
  // bytes.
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

void CityGridInstance_MakeObject(CityGridInstance* inst) {
  if (inst->object) return;
  RomInstanceStr* entry = RomInstanceStr::Create(inst->crc, 0, 0);
  if (!entry) return;
  // While the object lives, the entry's reference stays held; CityGridInstance_DestroyInstanceA
  // gives it back.
  ComponentContainer* object = FactoryMgr::CreateObj(entry, inst, 2);
  if (object)
    inst->object = object;
  else
    entry->Delete(0);
}

int CityGridInstance_CreateInstanceA(CityGridInstance* inst) {
  inst->useCount = (u16)(inst->useCount + 1);
  if (inst->useCount != 1) return 0;
  // An object that outlived its last use is kept, as MakeObject returns early for it.
  CityGridInstance_MakeObject(inst);
  return 1;
}

void CityGridInstance_ReleaseInstanceA(CityGridInstance* inst) {
  if (inst->useCount != 0) inst->useCount = (u16)(inst->useCount - 1);
}
