// Water benchmark: one 256 x 256 water (65,536 vertices, the most 16-bit indices reach; every
// edge pinned, so no ghost line), stirred by drops, on one core. Times, per frame, one
// simulation step with its normals and reflection map, and both passes into the GL layer
// with the graphics stand-in's rasterising off (the component's and the layer's own work)
// and on at 640 x 480 (the pixels as well). Prints the median of each.
//
// Then five rounds of the step, normals and reflection map alone, as many frames as above, each
// frame timed in this thread's processor time (what the work took of the processor, whatever else
// the machine ran: a millisecond's step that the host takes off its core for a time slice reads
// the same): the goal is the slowest frame at most 2 x the mean frame, each frame's time the
// median of its rounds (so that a frame the host slowed in one round does not count): the water's
// work is the same every frame, and no frame of it stalls.
//
// Usage: bench_water [frames]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "components/presentation/watercomponent.h"
#include "core/bigendian.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/camera.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace {

using benchview::Median;
using benchview::Ms;
using benchview::SetCamera;
using WC = WaterComponent;
constexpr double kGoalSlowestOverMean = 2.0;
constexpr int kStepRounds = 5;

// This thread's processor time, ms.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  QornRand_Seed(148);

  // 255 cells of 0.5 a side: 256 lines each way.
  u8 params[WC::kParamBytes] = {};
  auto f = [&](u32 at, float v) { be_store<f32>(params + at, v); };
  auto u = [&](u32 at, u32 v) { be_store<u32>(params + at, v); };
  f(WC::kWidth, 127.5f);
  f(WC::kDepth, 127.5f);
  f(WC::kCellSize, 0.5f);
  f(WC::kSpeed, 6.0f);
  f(WC::kDamping, 0.995f);
  for (u32 at : {WC::kPinMinX, WC::kPinMaxX, WC::kPinMinZ, WC::kPinMaxZ}) u(at, 1);
  f(WC::kDropInterval, 0.05f);
  f(WC::kDropStrength, 0.5f);
  for (int k = 0; k < 4; ++k) f(WC::kColour + 4 * k, k == 3 ? 0.5f : 0.3f);
  WC water(1, nullptr, params);
  water.Init();
  if (!water.Built() || water.mColumns * water.mRows != 65536) {
    std::printf("bench_water: the water was not built as 256 x 256\n");
    return 1;
  }
  SetCamera({0.0f, 60.0f, 90.0f}, {0, 0, 0});
  const V_t eye = Corvanth::Math::MtxRow(Varnis_CamToWorldMtx, 3);
  // Waves everywhere first.
  for (int i = 0; i < 200; ++i) water.Step();
  bench::PrintClockProbe("before");

  std::vector<double> step, drawOff, drawOn;
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    for (int fr = 0; fr < frames; ++fr) {
      SetCamera({0.0f, 60.0f, 90.0f}, {0, 0, 0});
      const auto t0 = std::chrono::steady_clock::now();
      water.Step();
      water.CalcSurfaceNormals();
      water.CalcReflectionMap(&eye);
      const auto t1 = std::chrono::steady_clock::now();
      water.RenderColor();
      water.RenderReflection();
      const auto t2 = std::chrono::steady_clock::now();
      if (!raster) step.push_back(Ms(t0, t1));
      (raster ? drawOn : drawOff).push_back(Ms(t1, t2));
      wiiglSwapBuffers(true);
      glEffectResetFrameBufferEXT();
    }
  }
  GXStandIn_SetRasterEnabled(true);
  std::vector<std::vector<double>> steps(kStepRounds);
  for (std::vector<double>& round : steps)
    for (int fr = 0; fr < frames; ++fr) {
      const double c0 = ThreadCpuMs();
      water.Step();
      water.CalcSurfaceNormals();
      water.CalcReflectionMap(&eye);
      round.push_back(ThreadCpuMs() - c0);
    }

  const double s = Median(step), off = Median(drawOff), on = Median(drawOn);
  std::printf("bench_water: one water of %u x %u vertices, %u indices, median of %d frames\n", water.mColumns,
              water.mRows, water.mNumIndices, frames);
  std::printf("  step, normals and reflection map:     %.4f ms\n", s);
  std::printf("  both passes, rasterising off:         %.4f ms\n", off);
  std::printf("  both passes, rasterising 640x480:     %.4f ms\n", on);
  const bench::Slowest slowest = bench::SlowestOverMean(bench::StepMedians(steps));
  std::printf(
      "  step, normals and reflection map alone, processor time, each frame the median of %d rounds: mean "
      "%.4f ms, slowest %.4f ms (frame %d)\n",
      kStepRounds, slowest.mean, slowest.slowest, slowest.at);
  char how[96];
  std::snprintf(how, sizeof how, "processor time, each frame the median of its %d rounds, %d frames", kStepRounds,
                frames);
  bench::GoalAtMost("the water's slowest step, normals and reflection map", kGoalSlowestOverMean, "its mean", how,
                    slowest.Ratio());
  bench::PrintClockProbe("after");
  return 0;
}
