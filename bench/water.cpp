// Water benchmark: one 256 x 256 water (65,536 vertices, the most 16-bit indices reach; every
// edge pinned, so no ghost line), stirred by drops, on one core. Times, per frame, one
// simulation step with its normals and reflection map, and both passes into the GL layer
// with the graphics stand-in's rasterising off (the component's and the layer's own work)
// and on at 640 x 480 (the pixels as well). Goals: the step, normals and reflection under
// 1.5 ms; both passes with rasterising off under 2 ms. Prints the median of each.
//
// Usage: bench_water [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchview.h"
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
constexpr double kStepGoalMs = 1.5, kDrawGoalMs = 2.0;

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

  const double s = Median(step), off = Median(drawOff), on = Median(drawOn);
  std::printf("bench_water: one water of %u x %u vertices, %u indices, median of %d frames\n", water.mColumns,
              water.mRows, water.mNumIndices, frames);
  std::printf("  step, normals and reflection map:     %.4f ms (goal under %.1f ms: %s)\n", s, kStepGoalMs,
              s < kStepGoalMs ? "met" : "MISSED");
  std::printf("  both passes, rasterising off:         %.4f ms (goal under %.1f ms: %s)\n", off, kDrawGoalMs,
              off < kDrawGoalMs ? "met" : "MISSED");
  std::printf("  both passes, rasterising 640x480:     %.4f ms\n", on);
  return 0;
}
