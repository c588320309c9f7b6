// Render-manager benchmark: 1,000 draws a frame queued over the bins (the sorted ones
// included), sorted and dispatched to empty callbacks, on one core. Next to it, measured in the
// same frames, in turn: the bare calls of the same 1,000 callbacks, and the same queueing,
// sorting and dispatch written plainly (a list a bin, each entry's distance to the eye worked
// out as the manager does, the sorted bins' lists put in order with std::sort, the bins called
// in turn). Prints the best frame of each and the ratios; the goal: the render manager at most
// 2 x the plain way, the medians of their frames.
//
// Usage: bench_rendermgr [frames]
#include "render/rendermgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace {

constexpr int kEntries = 1000;
constexpr double kGoalOverPlain = 2.0;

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

// The plain way: a list a bin of (distance to the eye, callback, data).
struct PlainEntry {
  f32 key;
  void (*fn)(void*);
  void* data;
};
constexpr u32 kSortedBins[] = {3, 7, 11, 12};

void QueueSortAndCallPlainly(const std::vector<u32>& bins, std::vector<V_t>& positions,
                             std::vector<std::vector<PlainEntry>>* lists) {
  for (std::vector<PlainEntry>& l : *lists) l.clear();
  for (size_t i = 0; i < bins.size(); ++i) {
    const V_t& p = positions[i];
    const f32 dx = p.x - Varnis_CamEye.x, dy = p.y - Varnis_CamEye.y, dz = p.z - Varnis_CamEye.z;
    (*lists)[bins[i]].push_back({dx * dx + dy * dy + dz * dz, Empty, &positions[i]});
  }
  for (u32 b : kSortedBins)
    std::sort((*lists)[b].begin(), (*lists)[b].end(),
              [](const PlainEntry& x, const PlainEntry& y) { return x.key > y.key; });
  for (const std::vector<PlainEntry>& l : *lists)
    for (const PlainEntry& e : l) e.fn(e.data);
}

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

  std::vector<std::vector<PlainEntry>> lists(kRenderMgrBins);
  for (std::vector<PlainEntry>& l : lists) l.reserve(kEntries);
  bench::PrintClockProbe("before");
  double best = 1e9, bestRef = 1e9, bestPlain = 1e9;
  std::vector<double> managed, plain;  // every frame's
  for (int f = 0; f < frames; ++f) {
    Varnis_CamEye = V_t{(float)(f % 7), 2.0f, (float)(f % 11)};
    const double t0 = Now();
    for (int i = 0; i < kEntries; ++i) RenderObj_AddCB(bins[i], 0, Empty, &positions[i], &positions[i]);
    RenderMgr_Render();
    const double t1 = Now();
    for (int i = 0; i < kEntries; ++i) Empty(&positions[i]);
    const double t2 = Now();
    QueueSortAndCallPlainly(bins, positions, &lists);
    const double t3 = Now();
    best = std::min(best, t1 - t0);
    bestRef = std::min(bestRef, t2 - t1);
    bestPlain = std::min(bestPlain, t3 - t2);
    managed.push_back(t1 - t0);
    plain.push_back(t3 - t2);
  }
  std::printf("bench_rendermgr: %d entries a frame, best of %d frames\n", kEntries, frames);
  std::printf("  queue, sort and dispatch: %.4f ms\n", best);
  std::printf("  bare callbacks:           %.4f ms (ratio %.1f)\n", bestRef, bestRef > 0 ? best / bestRef : 0.0);
  std::printf("  the same written plainly: %.4f ms (ratio %.1f)\n", bestPlain, bench::Ratio(best, bestPlain));
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d frames each, in the same frames", frames);
  bench::GoalAtMost("the render manager's queueing, sorting and dispatch", kGoalOverPlain,
                    "the same written plainly", how, bench::Ratio(bench::Median(managed), bench::Median(plain)));
  bench::PrintClockProbe("after");
  return 0;
}
