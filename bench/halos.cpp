// Halo benchmark: 192 lamp halos of one descriptor in view, each frame culled and drawn in its
// three passes (halo, reflection streak, trail) through the render bins, on one core. Next to
// it, as the reference measured in the same run, the render bins with the three passes queued
// and no halo in the group. Prints the best frame of each.
//
// Then the same with the graphics stand-in's rasterising off (the halos' own work and the GL
// layer's), its frames taken in turn with as many runs of vertices drawn through the GL layer's
// bare calls in the passes' state from values set beforehand (a fan of the disc, a quad of the
// streak and the quads of the trail a halo), what the halos' drawing ends in. The goal: the
// halos' frame with rasterising off at most 2 x those bare calls, the medians of their frames.
//
// Usage: bench_halos [frames]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qorncrc32.h"
#include "core/qornfrustum.h"
#include "core/qornheap.h"
#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "tests/render/axiscamera.h"

namespace {

constexpr double kGoalOverBareCalls = 2.0;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The camera looking along -z with a 60-degree square view.
void SetCamera(V_t eye) { SetAxisCamera(eye, 577.0f, 577.0f); }

double Frame() {
  const double t0 = Now();
  HaloMgr::Update(1.0f / 60.0f);
  HaloMgr::Render();
  RenderMgr_Render();
  return Now() - t0;
}

// The halos' runs of vertices drawn by the GL layer's bare calls, in the passes' state: per halo a
// fan of the disc, a quad of the streak and the quads of the trail, at the halo's place.
double BareCalls(const std::vector<RomHalo>& halos) {
  const double t0 = Now();
  const auto pass = [](const auto& draw) {
    glEnable(kGLTexture2D);
    glDepthMask(0);
    glEnable(kGLBlend);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glDisable(kGLCullFace);
    draw();
    glEnable(kGLCullFace);
    glDepthMask(1);
    glDisable(kGLBlend);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDisable(kGLTexture2D);
  };
  pass([&] {
    for (const RomHalo& h : halos) {
      glBegin(GX_PRIM_TRIANGLEFAN);
      for (int k = 0; k < HaloMgr::kDiscVerts; ++k)
        glVertex_V3f_C3f_T2f(h.pos[0] + 0.05f * k, h.pos[1], h.pos[2], 1.0f, 0.8f, 0.5f, 0.1f * k, 0.5f);
      glEnd();
    }
  });
  pass([&] {
    for (const RomHalo& h : halos) {
      glBegin(GX_PRIM_QUADS);
      for (int k = 0; k < 4; ++k)
        glVertex_V3f_C3f_T2f(h.pos[0] + 0.5f * (k & 1), 0.0f, h.pos[2] + 0.5f * (k >> 1), 1.0f, 0.8f, 0.5f, k & 1,
                             k >> 1);
      glEnd();
    }
  });
  pass([&] {
    for (const RomHalo& h : halos) {
      glBegin(GX_PRIM_QUADS);
      for (int j = 1; j < HaloMgr::kTrailSamples; ++j)
        for (int k = 0; k < 4; ++k)
          glVertex_V3f_C3f_T2f(h.pos[0] + 0.1f * j, h.pos[1] - 0.1f * (k & 1), h.pos[2], 1.0f, 0.8f, 0.5f, 0.5f,
                               k & 1);
      glEnd();
    }
  });
  return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  DescMgr::Create(kDescMgrHeapSize);
  const int type = (int)Str_Crc32("halodesc");
  DescMgr::RegisterType(type, "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr, 0, HaloDesc_FlipEndian);
  const std::string text = R"(<descriptors><halodesc name="lamp">
  <settings texture="lampglow" reflectiontexture="lampstreak" trailtexture="lamptrail" view_angle="0.5"
            light_angle="1" fade_max="100" fade_min="10" fade_size="1" z_offset="0.5" color="255 200 120"
            radius="0.4"/>
</halodesc></descriptors>)";
  DescMgr::AddXML(text.data(), (int)text.size(), 1);
  if (!RenderMgr_New() || !RenderMgr_pSingleton) {
    std::printf("bench_halos: no render manager\n");
    return 1;
  }
  HaloMgr::Create();
  if (!HaloMgr::mpMgr) {
    std::printf("bench_halos: no halo manager\n");
    return 1;
  }
  // A street of lamps: 12 x 16 halos in front of the camera, 20 to 80 units away, all in view.
  std::vector<RomHalo> halos(kHaloGroupMax);
  for (int i = 0; i < kHaloGroupMax; ++i) {
    RomHalo& h = halos[i];
    h.pos[0] = (f32)(i % 12) * 1.5f - 8.25f;
    h.pos[1] = 4.0f;
    h.pos[2] = -20.0f - (f32)(i / 12) * 4.0f;
    h.alpha = 1.0f;
    h.dir[0] = 0.0f;
    h.dir[1] = 0.0f;
    h.dir[2] = 1.0f;
    h.desc = Str_Crc32("lamp");
  }

  double bestRef = 1e9, best = 1e9;
  for (int f = 0; f < frames; ++f) {
    SetCamera(V_t{(f32)(f % 5) * 0.1f, 2.0f, 0.0f});
    bestRef = std::min(bestRef, Frame());
  }
  for (RomHalo& h : halos) HaloMgr::AddHalo(&h, nullptr, nullptr);
  int drawn = 0;
  for (int f = 0; f < frames; ++f) {
    SetCamera(V_t{(f32)(f % 5) * 0.1f, 2.0f, 0.0f});
    best = std::min(best, Frame());
  }
  // Rasterising off, the halos' frames and the bare calls in turn.
  GXStandIn_SetRasterEnabled(false);
  bench::PrintClockProbe("before");
  std::vector<double> off, bare;
  for (int f = 0; f < frames; ++f) {
    SetCamera(V_t{(f32)(f % 5) * 0.1f, 2.0f, 0.0f});
    off.push_back(Frame());
    bare.push_back(BareCalls(halos));
  }
  GXStandIn_SetRasterEnabled(true);
  const HaloGroup* g = HaloMgr::FindGroup(Str_Crc32("lamp"));
  for (int i = 0; g && i < g->mnCount; ++i) drawn += g->mpInstances[i]->outside ? 0 : 1;
  std::printf("bench_halos: %d halos in view of %d, three passes, best of %d frames\n", drawn, kHaloGroupMax, frames);
  std::printf("  cull and draw:   %.4f ms\n", best);
  std::printf("  empty group:     %.4f ms\n", bestRef);
  std::printf("  rasterising off, the medians of %d frames: cull and draw %.4f ms, bare calls %.4f ms\n", frames,
              bench::Median(off), bench::Median(bare));
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d frames each, taken in turn", frames);
  bench::GoalAtMost("the halos' cull and draw, rasterising off,", kGoalOverBareCalls,
                    "their runs of vertices by the GL layer's bare calls", how,
                    bench::Ratio(bench::Median(off), bench::Median(bare)));
  bench::PrintClockProbe("after");
  HaloMgr::Destroy();
  return 0;
}
