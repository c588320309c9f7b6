// Crowd benchmark row: the street grid alone, the map cells' frame and the 64 crossings'
// light (MapCellMgr::Update, AiStopLightMgr::Update), with the camera at a crossing in the
// middle of the town. The reference the other rows stand on.
#include <algorithm>
#include <cstdio>

#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "bench/crowdbench.h"

namespace {

constexpr int kFrames = 1200;

bool RunStreets(int rounds) {
  double best = 1e30;
  int changes = 0;
  for (int r = 0; r < rounds; ++r) {
    crowdbench::Scene scene({streetgrid::Street(3), 2.0f, streetgrid::Street(4)});
    if (!scene.ok) return false;
    // The north-south lane of the first crossing, open in the light's first state.
    const MapRoadData* road = MapCellMgr::GetCellRoad(streetgrid::kCellNumber << 16);
    const u32 crossing = (u32)MapRoad_Intersection(road, 0)->id;
    bool open = MapRoad_GetIntersectionTrackState(road, crossing, 0x02);
    changes = 0;
    const double t0 = crowdbench::NowMs();
    for (int f = 0; f < kFrames; ++f) {
      MapCellMgr::Update(crowdbench::kDt);
      AiStopLightMgr::Update(crowdbench::kDt);
      const bool now = MapRoad_GetIntersectionTrackState(road, crossing, 0x02);
      changes += now != open;
      open = now;
    }
    best = std::min(best, (crowdbench::NowMs() - t0) / kFrames);
  }
  crowdbench::Print("map cells and lights (MapCellMgr, AiStopLightMgr)", best);
  std::printf("  the lights changed %d times in %d frames\n", changes, kFrames);
  return changes == 2;
}

const bool kAdded = crowdbench::AddRow("street grid", &RunStreets);

}  // namespace
