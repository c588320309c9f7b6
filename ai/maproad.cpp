#include "ai/maproad.h"

void MapRoad_Resolve(AiMapHeader*, MapSwitchLookupFn) {}
void MapRoad_ApplySwitches(AiMapHeader*, MapSwitchLookupFn) {}
void MapRoad_SwitchSections(AiMapHeader*, u32, bool) {}
