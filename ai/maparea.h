// Spatial questions on the AI walking map (so far what the persons ask). Until the map
// blocks are built there is no sector: every point stays in the sector it is given and
// every sector lies flat at height 0.
#pragma once
#include "core/qornisect.h"

// True when the point is still in the given sector; otherwise looks for the sector that
// holds it and updates the id.
bool MapArea_SectorTest(const V_t* point, unsigned int* sector);
// The ground plane of a sector.
void MapArea_GetGndPlane(Plane* plane, unsigned int sector);
