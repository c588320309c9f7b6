#include "ai/maparea.h"

bool MapArea_SectorTest(const V_t*, unsigned int*) { return true; }

void MapArea_GetGndPlane(Plane* plane, unsigned int) {
  if (!plane) return;
  plane->normal = {0.0f, 1.0f, 0.0f};
  plane->d = 0.0f;
}
