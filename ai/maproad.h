// The road map of an AI map block (its second half): so far what the walking map and the
// cell manager need of it. A road map whose first word is 0 counts as absent.
#pragma once
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/types.h"

struct AiMapHeader;

struct MapRoadData {
  be_u32 inUse;
};

// A road section record (so far its own id, the first word).
struct MapRoadSection {
  be_u32 id;
};

// An intersection record (so far its own id, with bit 31 set).
struct MapRoadIntersection {
  u8 head[0x40];
  be_u32 id;
};

typedef int (*MapSwitchLookupFn)(u32 id, u32* value);

// Resolves the road map of a block whose slots are set (nothing more yet).
void MapRoad_Resolve(AiMapHeader* block, MapSwitchLookupFn lookup);
// Applies stored switch values to the road map's switchable sections (nothing yet).
void MapRoad_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup);
// Opens (on) or closes the sections listed under the persistence id (nothing yet).
void MapRoad_SwitchSections(AiMapHeader* block, u32 id, bool on);

// The best section within maxDistance of the point, with its road map and segment (and
// whether the point is on the carriageway, when asked); null when none. No road map is
// searched yet: always null.
MapRoadSection* MapRoad_FindClosestSection(const V_t* p, MapRoadData** road, u8* segment, float maxDistance,
                                           int* onCarriageway);
// The forward vector of the section's segment (reversed for direction 1) / the road
// surface's plane there; false (out left alone) while no road map is read.
bool MapRoad_GetForward(V_t* out, u32 section, u32 segment, int direction);
bool MapRoad_GetGndPlane(Plane* out, u32 section, u32 segment);
// The section under the point by the road map's grid, with its segment; null when none
// (always, while no road map is read).
MapRoadSection* MapRoad_FindSection(const V_t* p, u8* segment);
// The intersection holding the point; null when none (always, for now).
MapRoadIntersection* MapRoad_FindIntersection(const V_t* p);
// Whether the point is over the section's segment / inside the intersection (never, for
// now).
bool MapRoad_CheckInSection(const V_t* p, u32 section, u32 segment);
bool MapRoad_CheckInIntersection(const V_t* p, u32 intersection);
