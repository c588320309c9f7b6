// The test view's courtyard, a whole frame at 640 x 480 on one core, from the test disc the
// build made: the scene, the render bins with the meshes, the decals, the halo and the text,
// and the swap. Timed with rasterising off (the renderer's and the graphics stand-in's work) and
// on (the pixels as well), on one thread and with four rasterising threads (the stand-in's workers
// drawing bands of the screen; the frame is the same), the one- and four-thread frames taken in
// turn (in halves, each after frames that let the bands settle), each figure the median of its
// frames. The goal: the frame with four rasterising threads at most 0.6 x the frame with one,
// judged only where the machine had the cores for it: the processors this process may use were
// idle, while the one-thread frames ran, for at least 3.5 processors' worth of their time (read
// from /proc/stat; on a machine busy with other work the workers wait for cores, and the goal
// says "not judged"). Also lists the five bins whose drawing took longest
// (the bins' own timing, the mean over the frames with rasterising on, one thread), and where the
// time of the four-thread frames went, as the mean a frame: the main thread busy (preparing the
// frame, queueing triangles, its share of the display copy) and waiting for the workers, and each
// worker drawing, waiting for triangles and on the processor (less than drawing and waiting
// together where other work took its core: on a loaded machine the four-thread figure is judged
// by these). Arguments: frames per trial (120), the disc folder (the build's).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/ostime.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/renderobjbin.h"
#include "render/testmeshes.h"
#include "render/testview.h"

namespace {

constexpr f32 kFrameTime = 1.0f / 60.0f;
constexpr double kGoalFourOverOne = 0.6;
constexpr double kJudgedFreeProcessors = 3.5;  // idle beside the one-thread frames: near the workers' four

// The idle and the whole time, in the system's ticks, of the processors this process may use,
// from /proc/stat.
struct ProcessorTime {
  double idle = 0.0, all = 0.0;
  int processors = 0;
};

ProcessorTime ReadProcessorTime() {
  ProcessorTime t;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return t;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return t;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int cpu = -1;
    unsigned long long v[8] = {};
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7]) < 9 ||
        cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
      continue;
    t.idle += (double)(v[3] + v[4]);  // idle, waiting for input or output
    for (unsigned long long x : v) t.all += (double)x;
    ++t.processors;
  }
  std::fclose(f);
  return t;
}

// The idle processors, on the mean, between two readings.
double IdleProcessors(const ProcessorTime& a, const ProcessorTime& b) {
  return b.all > a.all ? (b.idle - a.idle) / (b.all - a.all) * b.processors : 0.0;
}

void Frame() {
  TestView_Frame(kFrameTime);
  wiiglSwapBuffers(false);
  glEffectResetFrameBufferEXT();
}

// The rasterising threads' times (GXStandIn_TakeRasterTimes) summed over frames.
struct ThreadTimes {
  double frame = 0.0, mainWaiting = 0.0;
  int workers = 0;
  double drawing[kGXMaxRasterWorkers] = {}, waiting[kGXMaxRasterWorkers] = {}, processor[kGXMaxRasterWorkers] = {};
  int row0[kGXMaxRasterWorkers] = {}, row1[kGXMaxRasterWorkers] = {};
  void Add(const GXRasterTimes& t) {
    frame += t.seconds;
    mainWaiting += t.mainWaiting;
    workers = t.workers;
    for (int k = 0; k < t.workers; ++k) {
      drawing[k] += t.drawing[k];
      waiting[k] += t.waiting[k];
      processor[k] += t.processor[k];
      row0[k] = t.row0[k];
      row1[k] = t.row1[k];
    }
  }
};

// The frame times of `frames` frames in milliseconds, added to *ms; with `ticks`, the bins'
// drawing times are added up into it, and with `times` the rasterising threads' times.
void Trial(int frames, std::vector<double>* ms, std::vector<double>* ticks = nullptr, ThreadTimes* times = nullptr) {
  if (times) GXStandIn_TakeRasterTimes();  // from the first frame
  for (int i = 0; i < frames; ++i) {
    // A bin keeps the time of the last frame that drew it: those left empty count nothing.
    for (u32 b = 0; b < kRenderMgrBins; ++b)
      if (ObjBin* bin = RenderMgr_pSingleton->bins[b]) bin->ticks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Frame();
    ms->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (times) times->Add(GXStandIn_TakeRasterTimes());
    if (ticks)
      for (u32 b = 0; b < kRenderMgrBins; ++b)
        if (const ObjBin* bin = RenderMgr_pSingleton->bins[b]) (*ticks)[b] += bin->ticks;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  const char* disc = argc > 2 ? argv[2] : Z_DISC_DIR;
  Mem_InitMainHeaps();
  wiiglInit();
  if (!TestMeshes_Boot(disc)) {
    std::printf("bench_render_scene: the courtyard did not load from %s\n", disc);
    return 1;
  }
  // The fog's glide and the lights' easing settle first.
  for (int i = 0; i < 90; ++i) Frame();

  bench::PrintClockProbe("before");
  std::vector<double> warm, offMs, onMs, fourMs;
  GXStandIn_SetRasterEnabled(false);
  Trial(frames / 4 + 1, &warm);
  Trial(frames, &offMs);
  GXStandIn_SetRasterEnabled(true);
  std::vector<double> ticks(kRenderMgrBins, 0.0);
  ThreadTimes times;
  const int half = (frames + 1) / 2;
  double idle = 0.0;  // processors, beside the one-thread frames
  for (int turn = 0; turn < 2; ++turn) {
    GXStandIn_SetRasterThreads(1);
    Trial(frames / 8 + 1, &warm);
    const ProcessorTime before = ReadProcessorTime();
    Trial(half, &onMs, &ticks);
    idle += 0.5 * IdleProcessors(before, ReadProcessorTime());
    GXStandIn_SetRasterThreads(4);
    Trial(frames / 8 + 1, &warm);  // the bands settle
    Trial(half, &fourMs, nullptr, &times);
  }
  GXStandIn_SetRasterThreads(1);
  const double off = benchview::Median(offMs), on = benchview::Median(onMs), four = benchview::Median(fourMs);

  std::printf("courtyard frame, rasterising off: %.3f ms\n", off);
  std::printf("courtyard frame, rasterising on:  %.3f ms\n", on);
  std::printf("courtyard frame, rasterising on, 4 threads: %.3f ms\n", four);
  const double perFrame = 1000.0 / (2 * half);
  std::printf("  mean a frame of the 4 threads: %.3f ms; main thread busy %.3f ms, waiting for the workers %.3f ms\n",
              times.frame * perFrame, (times.frame - times.mainWaiting) * perFrame, times.mainWaiting * perFrame);
  for (int k = 0; k < times.workers; ++k)
    std::printf("  worker %d (rows %3d-%3d): drawing %.3f ms, waiting %.3f ms, on the processor %.3f ms\n", k,
                times.row0[k], times.row1[k] - 1, times.drawing[k] * perFrame, times.waiting[k] * perFrame,
                times.processor[k] * perFrame);
  std::vector<u32> order(kRenderMgrBins);
  for (u32 b = 0; b < kRenderMgrBins; ++b) order[b] = b;
  std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return ticks[a] > ticks[b]; });
  std::printf("costliest bins (mean ms a frame, rasterising on):");
  for (int i = 0; i < 5; ++i)
    std::printf(" %u: %.3f%s", order[i], 1000.0 * OSTicksToSeconds((OSTime)(ticks[order[i]] / (2 * half))),
                i < 4 ? "," : "\n");
  char how[160];
  std::snprintf(how, sizeof how,
                "the medians of %d frames each, taken in turn in halves; %.1f processors idle beside "
                "the one-thread frames",
                2 * half, idle);
  if (idle < kJudgedFreeProcessors)
    std::printf(
        "goal: the courtyard's frame with 4 rasterising threads at most %.2g x with one (%s): %.2f x: not judged "
        "(fewer than %.1f processors idle: the workers would wait for cores)\n",
        kGoalFourOverOne, how, bench::Ratio(four, on), kJudgedFreeProcessors);
  else
    bench::GoalAtMost("the courtyard's frame with 4 rasterising threads", kGoalFourOverOne, "with one", how,
                      bench::Ratio(four, on));
  bench::PrintClockProbe("after");
  return 0;
}
