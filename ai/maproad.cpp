#include "ai/maproad.h"

void MapRoad_Resolve(AiMapHeader*, MapSwitchLookupFn) {}
void MapRoad_ApplySwitches(AiMapHeader*, MapSwitchLookupFn) {}
void MapRoad_SwitchSections(AiMapHeader*, u32, bool) {}

MapRoadSection* MapRoad_FindClosestSection(const V_t*, MapRoadData** road, u8*, float, int*) {
  if (road) *road = nullptr;
  return nullptr;
}
bool MapRoad_GetForward(V_t*, u32, u32, int) { return false; }
bool MapRoad_GetGndPlane(Plane*, u32, u32) { return false; }
MapRoadSection* MapRoad_FindSection(const V_t*, u8*) { return nullptr; }
MapRoadIntersection* MapRoad_FindIntersection(const V_t*) { return nullptr; }
bool MapRoad_CheckInSection(const V_t*, u32, u32) { return false; }
bool MapRoad_CheckInIntersection(const V_t*, u32) { return false; }
