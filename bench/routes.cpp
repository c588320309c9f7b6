// Routes benchmark: whole walking routes searched as the moves ask for them, on maps of three
// long walls with gaps at alternate ends (32, 64 and 128 sectors a side, and the largest with
// its last wall closed, so that half its goals cannot be reached) and on random mazes of 32 x
// 32 sectors with a closed middle wall (ten seeds), each map held by the map cells as their
// only block.
//
// Each search runs in the map cells' request queue with the frame's budget, as in the game:
// MapCellMgr::Update once a frame until the search has its answer. Two loads: one search at a
// time (a move asking alone), and the queue full (30 searches at once, the most the map cells
// take). The figure that matters is the processor time of the map cells' update in the worst
// frame (the thread's own clock, so that other work on the machine does not count), beside the
// mean frame of the same map and load: the budget keeps every frame's share of the searching
// even. The rounds play the same frames: each frame's time is its median over the rounds, so that
// a frame the host slowed in one round (a core shared, the caches emptied by other work) does not
// count. The goal: in every map and load the worst frame at most 4 x the mean frame. Beside them
// the frames a search takes to answer and the sectors it settles.
//
// Usage: bench_routes [rounds (5)]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/mapcellmgr.h"
#include "ai/mrawholepath.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "tests/ai/gridmaps.h"
#include "tests/ai/heldblock.h"
#include "tools/aimapwriter.h"

namespace {

constexpr int kQueue = MapCellMgr::kMaxRequests;
constexpr u32 kCell = 6u << 16;
constexpr double kGoalWorstOverMean = 4.0;

double ThreadMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

struct Held {
  std::unique_ptr<u8[]> record;
  std::unique_ptr<HeldAiMapBlock> block;
  bool Hold(const aitest::GridMap& g) {
    vaps::ByteVec bytes;
    std::string name;
    {
      ConsoleMem::HostAllocScope host;  // the writer's megabytes for the largest maps
      aimap::Map map;
      std::string error;
      if (!aimap::Parse(aitest::GridText(g), &map, &error) || !aimap::Check(map, &error)) {
        std::printf("routes: a grid map is refused: %s\n", error.c_str());
        return false;
      }
      bytes = aimap::BlockBytes(map, 0);
      name = map.cells[0].name;
    }
    record.reset(new u8[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), record.get());
    block = std::make_unique<HeldAiMapBlock>(Str_Crc32(name.c_str()), record.get(), (u32)bytes.size());
    block->HandTo(MapCellMgr::spMapCellMgr);
    MapCellMgr::Update(0.0f);
    return MapCellMgr::GetCellArea(kCell) != nullptr;
  }
  ~Held() {
    if (block && MapCellMgr::spMapCellMgr) HeldAiMapBlock::TakeBack(MapCellMgr::spMapCellMgr);
  }
};

struct Walk {
  V_t from, to;
};

struct Load {
  std::vector<double> frameMs;  // the map cells' update in each frame while searches ran
  double worstMs = 0.0;         // in the worst frame
  double meanMs = 0.0;          // in a frame
  int frames = 0;               // frames with searches running
  int searches = 0;
  int found = 0;
  int mostFrames = 0;   // the most frames a search took to answer
  u32 mostSettled = 0;  // the most sectors a search settled
  u32 mostInFrame = 0;  // the most sectors one search settled in a frame
};

// The walks, `batch` searches queued at a time; each batch runs until all have answered.
Load Run(const aitest::GridMap& grid, const std::vector<Walk>& walks, int batch) {
  Load load;
  std::vector<MRAWholePath*> searches;
  for (int i = 0; i < batch; ++i)
    if (MRAWholePath* s = MRAWholePath::Create()) searches.push_back(s);
  double total = 0.0;
  for (size_t at = 0; at < walks.size(); at += (size_t)batch) {
    const size_t n = std::min(walks.size() - at, searches.size());
    std::vector<int> answered(n, -1);
    for (size_t i = 0; i < n; ++i) {
      const Walk& w = walks[at + i];
      searches[i]->Setup(kCell | (u32)grid.SectorAt(w.from), kCell | (u32)grid.SectorAt(w.to), &w.from, &w.to);
      MapCellMgr::AddMapRequest(searches[i]);
    }
    for (int frame = 1; std::count(answered.begin(), answered.end(), -1) > 0 && frame < 100000; ++frame) {
      const double t0 = ThreadMs();
      MapCellMgr::Update(1.0f / 60.0f);
      const double ms = ThreadMs() - t0;
      load.frameMs.push_back(ms);
      total += ms;
      ++load.frames;
      load.worstMs = std::max(load.worstMs, ms);
      for (size_t i = 0; i < n; ++i) {
        if (answered[i] >= 0) continue;
        load.mostInFrame = std::max(load.mostInFrame, searches[i]->mLastSettled);
        if (!searches[i]->IsResult()) continue;
        answered[i] = frame;
        ++load.searches;
        load.found += searches[i]->Found() ? 1 : 0;
        load.mostFrames = std::max(load.mostFrames, frame);
        load.mostSettled = std::max(load.mostSettled, searches[i]->mSettled);
      }
    }
    MapCellMgr::Update(1.0f / 60.0f);  // the answered searches leave the queue
  }
  for (MRAWholePath* s : searches) MRAWholePath::Destroy(s);
  load.meanMs = load.frames ? total / load.frames : 0.0;
  return load;
}

struct Map {
  std::string name;
  aitest::GridMap grid;
  std::vector<Walk> walks;
};

std::vector<Map> Maps() {
  std::vector<Map> maps;
  u32 pick = 77;
  const auto next = [&pick](int below) {
    pick = pick * 1103515245u + 12345u;
    return (int)((pick >> 16) % (u32)below);
  };
  // On the walled maps: walks from the near corner's region to the far one's and back, and
  // random ones; 30 each.
  for (int n : {32, 64, 128}) {
    for (bool lastGap : {true, false}) {
      if (!lastGap && n != 128) continue;
      Map m{"walls " + std::to_string(n) + (lastGap ? "" : ", the last closed"), aitest::WalledMap(n, lastGap), {}};
      for (int k = 0; k < kQueue; ++k) {
        const int q = n / 4;
        if (k < kQueue / 2)
          m.walks.push_back({m.grid.Middle(next(q), next(n)), m.grid.Middle(3 * q + next(q), next(n))});
        else
          m.walks.push_back({m.grid.Middle(next(n), next(n)), m.grid.Middle(next(n), next(n))});
      }
      maps.push_back(m);
    }
  }
  for (u32 seed = 1; seed <= 10; ++seed) {
    Map m{"maze " + std::to_string(seed), aitest::Maze(seed), {}};
    for (int k = 0; k < kQueue; ++k) m.walks.push_back({m.grid.Middle(next(32), next(32)), m.grid.Middle(next(32), next(32))});
    maps.push_back(m);
  }
  return maps;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  OSInit();
  Mem_InitMainHeaps();
  bench::PrintClockProbe("before");
  MapCellMgr::Create();
  std::printf("routes: whole walking routes in the map cells' queue (%d sectors settled a step, %d steps a frame); "
              "processor time of the map cells' update a frame, each frame the median of %d rounds\n",
              MRAWholePath::kSectorsPerStep, MapCellMgr::kStepsPerFrame, rounds);
  std::printf("  %-26s %7s %5s | %-34s | %-34s\n", "map", "sectors", "found", "one search at a time: worst, mean ms",
              "30 at once: worst, mean ms");
  double worst = 0.0, most = 0.0;  // the worst frame of all; the most worst over mean
  std::string mostAt;
  std::vector<Map> maps;
  {
    ConsoleMem::HostAllocScope host;
    maps = Maps();
  }
  for (const Map& m : maps) {
    Held held;
    if (!held.Hold(m.grid)) return 1;
    std::vector<std::vector<double>> ones, fulls;  // every round's frames
    Load one, full;
    for (int r = 0; r < rounds; ++r) {
      one = Run(m.grid, m.walks, 1);
      full = Run(m.grid, m.walks, kQueue);
      ones.push_back(std::move(one.frameMs));
      fulls.push_back(std::move(full.frameMs));
    }
    for (auto [l, frames] : {std::pair{&one, &ones}, std::pair{&full, &fulls}}) {
      const bench::Slowest s = bench::SlowestOverMean(bench::StepMedians(*frames));
      l->worstMs = s.slowest;
      l->meanMs = s.mean;
      const double ratio = s.Ratio();
      if (ratio > most) most = ratio, mostAt = m.name + (l == &one ? ", one at a time" : ", 30 at once");
    }
    worst = std::max({worst, one.worstMs, full.worstMs});
    std::printf("  %-26s %7d %2d/%2d | %7.3f %7.3f, %3d frames, %5u settled | %7.3f %7.3f, %3d frames, %4u a frame\n",
                m.name.c_str(), m.grid.n * m.grid.n, one.found, one.searches, one.worstMs, one.meanMs, one.mostFrames,
                one.mostSettled, full.worstMs, full.meanMs, full.mostFrames, full.mostInFrame);
  }
  std::printf("  the worst frame of all: %.3f ms\n", worst);
  const std::string what = "every map's worst frame (most: " + mostAt + ")";
  char how[80];
  std::snprintf(how, sizeof how, "processor time, each frame the median of its %d rounds", rounds);
  bench::GoalAtMost(what.c_str(), kGoalWorstOverMean, "its mean frame", how, most);
  MapCellMgr::Destroy();
  bench::PrintClockProbe("after");
  return 0;
}
