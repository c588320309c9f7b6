// Particle benchmark: the most a frame can queue in render bin 11, 250 looping emitters of 64
// live particles each (16,000 camera-facing quads), all in view, on one core. Times, per frame,
// the update of every emitter and the drawing of every emitter into the GL layer, the latter
// with the graphics stand-in's rasterising off (the emitters' and the layer's own work) and on
// at 640 x 480 (the pixels as well). Prints the median of each.
//
// Beside the drawing with rasterising off, in the same frames, taken in turn: the same 16,000
// quads (a colour, four corners and their texture coordinates each) drawn through the GL layer's
// calls with the emitters' state from corners and colours worked out beforehand, what the
// emitters' drawing ends in. The goal: the emitters' drawing at most 3 x those bare calls (the
// rest is working out each particle's place, size and colour). The update (each emitter's clock
// and spawning; the particles' places are worked out as they are drawn) has no goal.
//
// Usage: bench_particles [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "components/presentation/paramparticlescomponent.h"
#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/camera.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace {

using PPC = ParamParticlesComponent;
using benchview::Median;
using benchview::Ms;
using benchview::SetCamera;

constexpr int kEmitters = 250;  // the entries of render bin 11
constexpr int kColumns = 25;
constexpr int kParticles = 64;
constexpr float kRate = 32.0f;  // a two-second cycle
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr double kGoalOverBareCalls = 3.0;

struct Params {
  u8 b[PPC::kParamBytes] = {};
  void U(u32 at, u32 v) { be_store<u32>(b + at, v); }
  void F(u32 at, float v) { be_store<f32>(b + at, v); }
  void V(u32 at, float x, float y, float z) {
    F(at, x);
    F(at + 4, y);
    F(at + 8, z);
  }
};

// A smoke puff emitter at (x, y, z): rising, spreading, growing and fading; every other one
// spawns inside a small box (its particles carry start positions).
Params Smoke(float x, float y, float z, bool spread) {
  Params p;
  p.V(PPC::kAtPlacement, x, y, z);
  p.F(PPC::kAtPlacement + 24, 1.0f);
  p.U(PPC::kAtCount, kParticles);
  p.F(PPC::kAtRate, kRate);
  p.F(PPC::kAtSpeed, 0.4f);
  p.F(PPC::kAtSpin, 0.5f);
  p.V(PPC::kAtRandomVel, 0.3f, 0.3f, 0.3f);
  if (spread) p.V(PPC::kAtSpread, 0.2f, 0.1f, 0.2f);
  p.V(PPC::kAtAccel, 0.0f, 0.6f, 0.0f);
  p.F(PPC::kAtWidth, 0.25f);
  p.F(PPC::kAtHeight, 0.25f);
  p.F(PPC::kAtWidthGrowth, 0.35f);
  p.F(PPC::kAtHeightGrowth, 0.35f);
  p.U(PPC::kAtLooping, 1);
  p.U(PPC::kAtFaceCamera, 1);
  p.U(PPC::kAtColour0, 0x00A0A0A0u);
  p.U(PPC::kAtColour1, 0xC0909090u);
  p.U(PPC::kAtColour2, 0x80808080u);
  p.U(PPC::kAtColour3, 0x00707070u);
  p.U(PPC::kAtBlend, PPC::kBlendNormal);
  return p;
}

// A quad drawn by the bare calls: its colour, its corners and where they were.
struct BareQuad {
  float rgba[4];
  V_t corner[4];
};

// The quads as the emitters draw them, with the normal blend of the smoke: one run of quads an
// emitter.
void DrawBare(const std::vector<std::vector<BareQuad>>& emitters) {
  static const float kST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const std::vector<BareQuad>& quads : emitters) {
    glDisable(kGLFog);
    glPushMatrix();
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, 0);
    glDepthMask(0);
    glEnable(kGLBlend);
    glBlendFunc(4, 5);
    glBegin(GX_PRIM_QUADS);
    for (const BareQuad& q : quads) {
      glColor4f(q.rgba[0], q.rgba[1], q.rgba[2], q.rgba[3]);
      for (int c = 0; c < 4; ++c) {
        glTexCoord2f(kST[c][0], kST[c][1]);
        glVertex3f(q.corner[c].x, q.corner[c].y, q.corner[c].z);
      }
    }
    glEnd();
    glDepthMask(1);
    glDisable(kGLBlend);
    glDisable(kGLTexture2D);
    glPopMatrix();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  QornRand_Seed(147);

  // A wall of emitters 40 units in front of the camera: 25 columns 2 apart, 10 rows 4 apart.
  std::vector<std::unique_ptr<PPC>> emitters;
  for (int i = 0; i < kEmitters; ++i) {
    const float x = (float)(i % kColumns) * 2.0f - 24.0f, y = (float)(i / kColumns) * 4.0f - 19.0f;
    const Params p = Smoke(x, y, -40.0f, (i & 1) != 0);
    emitters.emplace_back(new PPC((int)i, nullptr, p.b));
    emitters.back()->Init();
    emitters.back()->Start();
  }
  // Past the first cycle every slot holds a live particle.
  for (int f = 0; f < 150; ++f)
    for (auto& e : emitters) e->Update(kFrameTime);

  int inView = 0, live = 0;
  for (auto& e : emitters) {
    const Sphere s = {e->mPos, e->mReachRadius + e->mMotionRadius};
    inView += Frustum_x_Sphere(&Varnis_ScreenFrustum, &s) ? 1 : 0;
    for (int k = 0; k < e->mCount; ++k) {
      float age;
      live += e->IsDrawn(k, &age) ? 1 : 0;
    }
  }

  // The bare calls' quads: as many as the emitters draw, of their size, round their places.
  std::vector<std::vector<BareQuad>> bare;
  for (auto& e : emitters) {
    bare.emplace_back();
    for (int k = 0; k < e->mCount; ++k) {
      const float dx = 0.05f * (float)(k % 8), dy = 0.1f * (float)(k / 8), h = 0.3f;
      BareQuad q = {{0.6f, 0.6f, 0.6f, 0.5f}, {}};
      const V_t at = {e->mPos.x + dx, e->mPos.y + dy, e->mPos.z};
      q.corner[0] = {at.x - h, at.y - h, at.z};
      q.corner[1] = {at.x + h, at.y - h, at.z};
      q.corner[2] = {at.x + h, at.y + h, at.z};
      q.corner[3] = {at.x - h, at.y + h, at.z};
      bare.back().push_back(q);
    }
  }
  bench::PrintClockProbe("before");

  std::vector<double> update, drawOff, drawOn, drawBare;
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    for (int f = 0; f < frames; ++f) {
      SetCamera({0, 0, 0}, {0, 0, -1});
      const auto t0 = std::chrono::steady_clock::now();
      for (auto& e : emitters) e->Update(kFrameTime);
      const auto t1 = std::chrono::steady_clock::now();
      for (auto& e : emitters) e->RenderInternal();
      const auto t2 = std::chrono::steady_clock::now();
      update.push_back(Ms(t0, t1));
      (raster ? drawOn : drawOff).push_back(Ms(t1, t2));
      if (!raster) {
        DrawBare(bare);
        drawBare.push_back(Ms(t2, std::chrono::steady_clock::now()));
      }
      wiiglSwapBuffers(true);
      glEffectResetFrameBufferEXT();
    }
  }
  GXStandIn_SetRasterEnabled(true);

  const double u = Median(update), off = Median(drawOff), on = Median(drawOn), b = Median(drawBare);
  std::printf("bench_particles: %d looping emitters (%d in view), %d live particles, median of %d frames\n",
              kEmitters, inView, live, frames);
  std::printf("  update of all:                        %.4f ms\n", u);
  std::printf("  drawing of all, rasterising off:      %.4f ms\n", off);
  std::printf("  the same quads by bare calls, off:    %.4f ms\n", b);
  std::printf("  drawing of all, rasterising 640x480:  %.4f ms\n", on);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames, taken in turn", frames);
  bench::GoalAtMost("the emitters' drawing, rasterising off,", kGoalOverBareCalls,
                    "the same quads drawn by the GL layer's bare calls", how, bench::Ratio(off, b));
  bench::PrintClockProbe("after");
  emitters.clear();
  return 0;
}
