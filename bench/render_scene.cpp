// The test view's courtyard, a whole frame at 640 x 480 on one core, from the test disc the
// build made: the scene, the render bins with the meshes, the decals, the halo and the text,
// and the swap. Timed with rasterising off (the renderer's and the graphics stand-in's work) and
// on (the pixels as well), on one thread and with four rasterising threads (the stand-in's workers
// drawing bands of the screen; the frame is the same). Goals: under 1 ms a frame off, under 4 ms on
// with one thread, under 2 ms with four (pin the one-thread rows to one core, e.g. with taskset;
// the four-thread row needs five free cores). Also lists the five bins whose drawing took longest
// (the bins' own timing, the mean over the frames with rasterising on, one thread), and where the
// time of the four-thread frames went, as the mean a frame: the main thread busy (preparing the
// frame, queueing triangles, its share of the display copy) and waiting for the workers, and each
// worker drawing, waiting for triangles and on the processor (less than drawing and waiting
// together where other work took its core: on a loaded machine the four-thread figure is judged
// by these). Arguments: frames per trial (120), the disc folder (the build's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The median frame time of `frames` frames in milliseconds; with `ticks`, the bins' drawing
// times are added up into it, and with `times` the rasterising threads' times.
double Trial(int frames, std::vector<double>* ticks, ThreadTimes* times = nullptr) {
  std::vector<double> ms;
  if (times) GXStandIn_TakeRasterTimes();  // from the first frame
  for (int i = 0; i < frames; ++i) {
    // A bin keeps the time of the last frame that drew it: those left empty count nothing.
    for (u32 b = 0; b < kRenderMgrBins; ++b)
      if (ObjBin* bin = RenderMgr_pSingleton->bins[b]) bin->ticks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (times) times->Add(GXStandIn_TakeRasterTimes());
    if (ticks)
      for (u32 b = 0; b < kRenderMgrBins; ++b)
        if (const ObjBin* bin = RenderMgr_pSingleton->bins[b]) (*ticks)[b] += bin->ticks;
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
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

  GXStandIn_SetRasterEnabled(false);
  Trial(frames / 4 + 1, nullptr);
  const double off = Trial(frames, nullptr);
  GXStandIn_SetRasterEnabled(true);
  Trial(frames / 4 + 1, nullptr);
  std::vector<double> ticks(kRenderMgrBins, 0.0);
  const double on = Trial(frames, &ticks);
  GXStandIn_SetRasterThreads(4);
  Trial(frames / 4 + 1, nullptr);  // the bands settle
  ThreadTimes times;
  const double four = Trial(frames, nullptr, &times);
  GXStandIn_SetRasterThreads(1);

  std::printf("courtyard frame, rasterising off: %.3f ms (goal under 1 ms)\n", off);
  std::printf("courtyard frame, rasterising on:  %.3f ms (goal under 4 ms)\n", on);
  std::printf("courtyard frame, rasterising on, 4 threads: %.3f ms (goal under 2 ms)\n", four);
  const double perFrame = 1000.0 / frames;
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
    std::printf(" %u: %.3f%s", order[i], 1000.0 * OSTicksToSeconds((OSTime)(ticks[order[i]] / frames)),
                i < 4 ? "," : "\n");
  return 0;
}
