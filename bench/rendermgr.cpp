// Render-manager benchmark: 1,000 draws a frame queued over the bins (the sorted ones
// included), sorted and dispatched to empty callbacks, on one core. Next to it, as the
// reference measured in the same run, the bare calls of the same 1,000 callbacks. Prints the
// best frame of each, the ratio, and whether the frame fits 0.1 ms.
//
// Usage: bench_rendermgr [frames]
#include "render/rendermgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace {

constexpr int kEntries = 1000;
constexpr double kBudgetMs = 0.1;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

volatile int gSink;
void Empty(void* data) { gSink = gSink + (data != nullptr); }

// Bins and how many entries each gets: 760 in the sorted bins 3, 7, 11 and 12.
struct Share {
  u32 bin, count;
};
constexpr Share kShares[] = {{3, 300}, {7, 200}, {11, 250}, {12, 10}, {6, 150},
                             {9, 50},  {15, 10}, {16, 10},  {17, 10}, {18, 10}};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  if (!RenderMgr_New() || !RenderMgr_pSingleton) {
    std::printf("bench_rendermgr: no render manager\n");
    return 1;
  }
  std::vector<V_t> positions(kEntries);
  std::vector<u32> bins;
  u32 seed = 12345;
  for (V_t& p : positions) {
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (float)((seed >> 8) & 0xFFFF) / 65535.0f * 2000.0f - 1000.0f;
    };
    p = V_t{next(), next() * 0.1f, next()};
  }
  for (const Share& s : kShares) bins.insert(bins.end(), s.count, s.bin);

  double best = 1e9, bestRef = 1e9;
  for (int f = 0; f < frames; ++f) {
    Varnis_CamEye = V_t{(float)(f % 7), 2.0f, (float)(f % 11)};
    const double t0 = Now();
    for (int i = 0; i < kEntries; ++i) RenderObj_AddCB(bins[i], 0, Empty, &positions[i], &positions[i]);
    RenderMgr_Render();
    const double t1 = Now();
    for (int i = 0; i < kEntries; ++i) Empty(&positions[i]);
    const double t2 = Now();
    best = std::min(best, t1 - t0);
    bestRef = std::min(bestRef, t2 - t1);
  }
  std::printf("bench_rendermgr: %d entries a frame, best of %d frames\n", kEntries, frames);
  std::printf("  queue, sort and dispatch: %.4f ms\n", best);
  std::printf("  bare callbacks:           %.4f ms (ratio %.1f)\n", bestRef, bestRef > 0 ? best / bestRef : 0.0);
  std::printf("  budget %.2f ms: %s\n", kBudgetMs, best < kBudgetMs ? "met" : "MISSED");
  return 0;
}
