// World-grid benchmark: one frame of CityMgrPub::Update and RenderCell on a 10 x 10
// grid of cells read from a stream file (9 physical cells, 2,000 instances, 300 listed
// in the current cell's views), the viewer standing in the centre cell once every
// object exists. Prints the best frame on one core (processor time). Beside it, in the same
// frames, in turn: the current cell's four views walked plainly, each listed instance with an
// object drawn once (a stamp a frame). The goal: Update and RenderCell at most 3 x the plain
// walk, the medians of their frames.
//
// Usage: bench_citygrid [frames]
#include "resources/citygrid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/cdvd.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/citymgr.h"
#include "resources/sifstreamer_ee_stream.h"
#include "resources/streammgr.h"
#include "tests/support/tempdisc.h"
#include "tools/streamwriter.h"
#include "tools/vapswriter.h"

namespace {

constexpr int kSide = 10;
constexpr float kCellSize = 10.0f;
constexpr u32 kInstances = 2000;
constexpr u32 kPerCell = kInstances / (kSide * kSide);  // 20
constexpr u32 kViewEntries = 75;                        // 4 views: 300 listed
constexpr double kGoalOverPlainWalk = 3.0;
constexpr int kSettleSeconds = 30;  // the most the grid may take to stream its first cells in

StreamMgr::DataTypeInfo gTable[kStreamNumTypes] = {{4000, 36}, {4000, 40}, {2000, 232}, {500, 36},
                                                   {150, 40},  {50, 36},   {2000, 64},  {50, 36}};

u32 CellId(int x, int z) { return 0xC2000000u + (u32)(z * kSide + x); }

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The instances of a cell's 3 x 3 block, and the neighbours' cell ids.
std::vector<u16> Block(int x, int z, std::vector<u32>* neighbours = nullptr) {
  std::vector<u16> block;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, nz = z + dz;
      if (nx < 0 || nz < 0 || nx >= kSide || nz >= kSide) continue;
      if ((dx || dz) && neighbours) neighbours->push_back(CellId(nx, nz));
      for (u32 i = 0; i < kPerCell; ++i) block.push_back((u16)((nz * kSide + nx) * kPerCell + i));
    }
  return block;
}

// Entry i of view v: the block's instances repeated to 75 entries a view.
u16 ViewEntry(const std::vector<u16>& block, u32 v, u32 i) { return block[(v * kViewEntries + i) % block.size()]; }

// A square cell with its eight neighbours as physical ones; its views list the
// instances of its 3 x 3 block.
vaps::ByteVec Cell(int x, int z) {
  std::vector<u32> neighbours;
  const std::vector<u16> block = Block(x, z, &neighbours);
  const float x0 = x * kCellSize, z0 = z * kCellSize;
  const float planes[4][4] = {{-1, 0, 0, -x0}, {1, 0, 0, x0 + kCellSize}, {0, 0, -1, -z0}, {0, 0, 1, z0 + kCellSize}};
  const u32 planesAt = kCityGridCellFixedSize + 16, neighboursAt = planesAt + 64;
  const u32 viewsAt = neighboursAt + 4 * (u32)neighbours.size();
  vaps::Bytes b;
  b.U8(4).U8((u8)neighbours.size()).U8((u8)neighbours.size()).U8(4).U32(planesAt).U32(neighboursAt);
  for (int k = 0; k < 6; ++k) b.U32(viewsAt);
  for (int k = 0; k < 6; ++k) b.U16(0).U16(0);
  for (int k = 0; k < 6; ++k) b.U32(viewsAt);
  b.U8(15).U8(20).U16(0).U8(0).U8(0);
  for (int k = 0; k < 6; ++k) b.U16(0);
  b.U16(0).U32(viewsAt);
  for (u32 v = 0; v < 4; ++v) b.U32(viewsAt + v * (2 + 2 * kViewEntries));
  for (const auto& p : planes) b.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
  for (u32 n : neighbours) b.U32(n);
  for (u32 v = 0; v < 4; ++v) {
    b.U16((u16)kViewEntries);
    for (u32 i = 0; i < kViewEntries; ++i) b.U16(ViewEntry(block, v, i));
  }
  return b.bytes;
}

volatile int gDrawn;
int Render(ComponentContainer*) {
  gDrawn = gDrawn + 1;
  return 1;
}
const CityMgrObjectCalls kCalls = {nullptr, &Render, nullptr, nullptr};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);

  TempDisc disc;
  vaps::StreamFileWriter w;
  for (int z = 0; z < kSide; ++z)
    for (int x = 0; x < kSide; ++x) w.Add(CellId(x, z), Cell(x, z));
  const vaps::ByteVec file = w.Build();
  disc.Add("grid_c.wii", std::string(file.begin(), file.end()));
  disc.Mount();
  CDVD_SetStreamCreate(streamCreateEx);
  CDVD_Create(1, 0);
  StreamMgr::Create(13812, 8192, gTable);
  StreamMgr::AddStreamFile(kStreamCell, "grid_c", 100);

  const u32 gridSize = (u32)sizeof(GridDefinition) + 12 * kInstances;
  GridDefinition* grid = static_cast<GridDefinition*>(_Mem_Alloc(gridSize));
  std::fill_n(reinterpret_cast<u8*>(grid), gridSize, 0);
  grid->numInstances = kInstances;
  GridDefinition_SetPointers(grid);
  CityGridInstance* rows = grid->instances;
  for (u32 i = 0; i < kInstances; ++i) rows[i].crc = 0x10000 + i;

  CityMgrPub* pub = new CityMgrPub(grid);
  CityMgrPub_SetObjectCalls(&kCalls);
  const V_t pos{5.5f * kCellSize, 0, 5.5f * kCellSize}, dir{1, 0, 0.3f};
  auto frame = [&] {
    StreamMgr::Update(0);
    pub->Update(0, &pos, &dir);
    pub->RenderCell();
  };
  // The reads run on the disc's reader threads, which a loaded machine runs late: the waits are
  // bounded by wall time, long enough for any load (a bound by frames ran out at load 20).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
  const auto waiting = [&deadline] { return std::chrono::steady_clock::now() < deadline; };
  while (StreamMgr::isReady() != 1 && waiting()) {
    StreamMgr::Update(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pub->SetStartCellID(CellId(5, 5));
  bool settled = false;
  while (!settled && waiting()) {
    frame();
    settled = pub->mpMgr->mCellKnown && pub->isIdle() && pub->mpMgr->mpCells->NumOfActive() == 9;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!settled) {
    std::printf("bench_citygrid: the grid did not settle\n");
    return 1;
  }
  // Stand-ins for the objects of every living instance.
  u32 living = 0;
  for (u32 i = 0; i < kInstances; ++i)
    if (rows[i].useCount) rows[i].object = reinterpret_cast<ComponentContainer*>(grid), ++living;

  // The plain walk's lists: the centre cell's four views.
  const std::vector<u16> block = Block(5, 5);
  std::vector<u16> listed;
  for (u32 v = 0; v < 4; ++v)
    for (u32 i = 0; i < kViewEntries; ++i) listed.push_back(ViewEntry(block, v, i));
  std::vector<int> stamps(kInstances, -1);

  bench::PrintClockProbe("before");
  double best = 1e9;
  int drawn = 0, drawnPlainly = 0;
  std::vector<double> managed, plain;
  for (int f = 0; f < frames; ++f) {
    const int before = gDrawn;
    const double t0 = Now();
    pub->Update(0, &pos, &dir);
    pub->RenderCell();
    const double t1 = Now();
    drawn = gDrawn - before;
    for (u16 index : listed)
      if (rows[index].object && stamps[index] != f) {
        stamps[index] = f;
        Render(rows[index].object);
      }
    const double t2 = Now();
    drawnPlainly = gDrawn - before - drawn;
    best = std::min(best, t1 - t0);
    managed.push_back(t1 - t0);
    plain.push_back(t2 - t1);
  }
  std::printf("bench_citygrid: %d frames, %u living instances, %d drawn per frame\n", frames, living, drawn);
  std::printf("  Update + RenderCell  best %.4f ms  median %.4f ms\n", best, bench::Median(managed));
  std::printf("  the views walked plainly  median %.4f ms (%d drawn)\n", bench::Median(plain), drawnPlainly);
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d frames each, in the same frames", frames);
  bench::GoalAtMost("the grid's Update and RenderCell", kGoalOverPlainWalk, "its views walked plainly", how,
                    bench::Ratio(bench::Median(managed), bench::Median(plain)));
  bench::PrintClockProbe("after");
  for (u32 i = 0; i < kInstances; ++i) rows[i].object = nullptr;
  CityMgrPub_SetObjectCalls(nullptr);
  delete pub;
  StreamMgr::Destroy();
  return 0;
}
