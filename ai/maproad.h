// The road map of an AI map block (its second half): so far what the walking map and the
// cell manager need of it. A road map whose first word is 0 counts as absent.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct AiMapHeader;

struct MapRoadData {
  be_u32 inUse;
};

typedef int (*MapSwitchLookupFn)(u32 id, u32* value);

// Resolves the road map of a block whose slots are set (nothing more yet).
void MapRoad_Resolve(AiMapHeader* block, MapSwitchLookupFn lookup);
// Applies stored switch values to the road map's switchable sections (nothing yet).
void MapRoad_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup);
// Opens (on) or closes the sections listed under the persistence id (nothing yet).
void MapRoad_SwitchSections(AiMapHeader* block, u32 id, bool on);
