// Light-choice benchmark: 500 lit objects among 200 dynamic lights on a 160 x 160 area (about
// two lights a grid cell), 20 of the lights moving; each frame every object chooses its three
// lights through the grid and eases toward them, on one core. Next to it, as the reference
// measured in the same frames, in turn, the same choice by a walk over all 200 lights. Prints the
// best frame of each and the ratio; the goal: the grid's choice at most 0.6 x the walk's, the
// medians of their frames.
//
// Usage: bench_lights [frames]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/lightmgr.h"
#include "render/lightstate.h"

namespace {

constexpr int kObjects = 500, kLights = 200, kMoving = 20;
constexpr float kArea = 160.0f;
constexpr double kGoalOverWalk = 0.6;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

u32 gSeed = 12345;
float Random(float range) {
  gSeed = gSeed * 1103515245u + 12345u;
  return (float)((gSeed >> 8) & 0xFFFF) / 65535.0f * range;
}

volatile float gSink;

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  LightMgr::Create(50);
  if (!gpActiveLights) {
    std::printf("bench_lights: no light set\n");
    return 1;
  }
  std::vector<Light*> lights;
  for (int i = 0; i < kLights; ++i) {
    Light* l = new Light;
    Light_Init(l, 1.0f, Random(kArea), Random(4.0f), Random(kArea));
    l->diffuse[3] = 0.5f + Random(0.5f);
    LightMgr::AddLight(l);
    lights.push_back(l);
  }
  std::vector<LightState*> states;
  std::vector<V_t> positions;
  for (int i = 0; i < kObjects; ++i) {
    states.push_back(new LightState);
    positions.push_back(V_t{Random(kArea), 1.0f, Random(kArea)});
  }

  bench::PrintClockProbe("before");
  double best = 1e9, bestRef = 1e9;
  std::vector<double> grid, walk;  // every frame's
  const float dt = 1.0f / 60.0f;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kMoving; ++i) {
      Light* l = lights[i];
      const V_t to{std::fmod(l->position[0] + 0.3f, kArea), l->position[1], l->position[2]};
      LightMgr::UpdateLight(l, &to);
    }
    const double t0 = Now();
    for (int i = 0; i < kObjects; ++i) {
      LightMgr::SetLightState(states[i], &positions[i]);
      states[i]->Update(&positions[i], dt);
    }
    const double t1 = Now();
    // Reference: the same choice over every light, without the grid.
    for (int i = 0; i < kObjects; ++i) {
      SortedLightWork work{1000.0f, 0, positions[i], {0, 0, 0}, 0, {}};
      for (Light* l : lights) {
        V_t u{l->position[0] - positions[i].x, l->position[1] - positions[i].y, l->position[2] - positions[i].z};
        const float d = V_Norm(&u);
        const float w = LightMgr::Weight(l, d);
        if (w > 0.0f) LightMgr::Consider(&work, SortedLightWork::Entry{d, w, u, l});
      }
      states[i]->SetTargets(std::min(work.count, 3u), work.entries);
      states[i]->Update(&positions[i], dt);
    }
    const double t2 = Now();
    best = std::min(best, t1 - t0);
    bestRef = std::min(bestRef, t2 - t1);
    grid.push_back(t1 - t0);
    walk.push_back(t2 - t1);
  }
  gSink = states[0]->mColour[0][0];
  std::printf("bench_lights: %d objects among %d lights, best of %d frames\n", kObjects, kLights, frames);
  std::printf("  grid choice and easing:  %.4f ms\n", best);
  std::printf("  walk over every light:   %.4f ms (ratio %.2f)\n", bestRef, bestRef > 0 ? best / bestRef : 0.0);
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d frames each, in the same frames", frames);
  bench::GoalAtMost("the grid's choice of lights", kGoalOverWalk, "a walk over every light", how,
                    bench::Ratio(bench::Median(grid), bench::Median(walk)));
  bench::PrintClockProbe("after");
  for (LightState* s : states) delete s;
  for (Light* l : lights) {
    LightMgr::RemoveLight(l);
    delete l;
  }
  LightMgr::Destroy();
  return 0;
}
