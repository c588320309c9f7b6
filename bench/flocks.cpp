// Flock benchmark, on one core: one flock of 500 members on the flocking rule, whose separation
// compares every pair, and 32 flocks of 16 members drawn with an 8-triangle bird mesh, updated
// and drawn into the GL layer with the graphics stand-in's rasterising off and on at 640 x 480.
// Member counts are data; render bin 11 takes 250 flocks. Prints the median of each.
//
// Beside each, in the same frames, taken in turn: the big flock's all-pairs separation written
// plainly over the same members (what the rule's cost is made of), and the 32 flocks' birds drawn
// straight from their matrices as instance lists, rasterising off (the draws the flocks end in).
// The goals: the big flock's update at most 1.5 x its plain pairs, and the 32 flocks' update and
// drawing at most 3 x their bare draws.
//
// Usage: bench_flocks [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchview.h"
#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "components/presentation/flockcomponent.h"
#include "core/bigendian.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/camera.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/varnis.h"
#include "tools/meshwriter.h"

namespace {

using benchview::Median;
using benchview::Ms;
using benchview::SetCamera;
using FC = FlockComponent;
constexpr double kGoalOverPairs = 1.5, kGoalOverDraws = 3.0;
constexpr float kFrameTime = 1.0f / 60.0f;

// A bird of 8 triangles: a body of four and two wings of two each.
const char kBird[] =
    "meshdata\narrays 11\nkind lit\n"
    "v 0.3 0 0 0 1 0 0 0\nv -0.3 0 0.05 0 1 0 1 0\nv -0.3 0 -0.05 0 1 0 1 1\nv -0.2 0.05 0 0 1 0 0.5 0.5\n"
    "v 0 0 0.4 0 1 0 0 1\nv 0 0 -0.4 0 1 0 1 1\nv 0.1 0 0 0 1 0 0.5 0\nv -0.1 0 0 0 1 0 0.5 1\n"
    "group base 0 1 0 0\ni 0 1 3 0 3 2 1 2 3 0 2 1 6 4 7 6 7 5 6 0 4 7 2 5\n";

Mesh3d* BirdMesh() {
  vaps::ByteVec bytes;
  std::string error;
  if (!vaps::BuildMeshDataFromText(kBird, &bytes, &error)) {
    std::printf("bench_flocks: %s\n", error.c_str());
    return nullptr;
  }
  u8* block = static_cast<u8*>(_Mem_AllocAlign((u32)bytes.size(), 5));
  std::copy(bytes.begin(), bytes.end(), block);
  Mesh3dData* data = reinterpret_cast<Mesh3dData*>(block);
  if (!Mesh3dData_Resolve(data, (u32)bytes.size())) return nullptr;
  Mesh3d* mesh = static_cast<Mesh3d*>(_Mem_AllocAlign(sizeof(Mesh3d), 5));
  *mesh = Mesh3d{};
  Mesh3d_SetPtrs(mesh);
  mesh->meshData = data;
  return mesh;
}

struct Params {
  u8 b[FC::kParamBytes] = {};
  void U(u32 at, u32 v) { be_store<u32>(b + at, v); }
  void F(u32 at, float v) { be_store<f32>(b + at, v); }
};

Params Birds(u32 rule, s32 count) {
  Params p;
  p.U(FC::kFlyingAtStart, 1);
  p.U(FC::kCount, (u32)count);
  p.F(FC::kFrameTime, 0.1f);
  p.F(FC::kCohesion, 0.01f);
  p.F(FC::kAlignment, 0.05f);
  p.F(FC::kSeparationRadius, 1.0f);
  p.F(FC::kSeparation, 0.2f);
  p.F(FC::kMaxSpeed, 4.0f);
  p.F(FC::kMaxVertical, 1.0f);
  p.F(FC::kPushBack, 0.3f);
  p.F(FC::kRandomness, 0.5f);
  p.U(FC::kRule, rule);
  return p;
}

// A flock in a box of 12 x 6 x 12 round (x, y, z), scattered afresh.
std::unique_ptr<FC> MakeFlock(const Params& p, V_t at, Mesh3d** mesh) {
  auto f = std::make_unique<FC>(1, nullptr, p.b);
  f->Init();
  f->mBoxMin = {at.x - 6, at.y - 3, at.z - 6};
  f->mBoxMax = {at.x + 6, at.y + 3, at.z + 6};
  if (mesh) {
    delete[] f->mpMeshes;
    f->mpMeshes = new Mesh3d*[1]{*mesh};
    f->mNumMeshes = 1;
  }
  f->ResetBirdPositions();
  return f;
}

// The all-pairs separation of the flocking rule over the flock's members, written plainly: the
// push away from every member nearer than the radius, summed.
volatile float gSink;
[[gnu::noinline]] void PlainPairs(const FC& f, float radius) {
  const s32 n = f.Count();
  const float r2 = radius * radius;
  float sum = 0.0f;
  for (s32 i = 0; i < n; ++i) {
    const V_t p = f.mpMembers[i].pos;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    for (s32 j = 0; j < n; ++j) {
      const float dx = f.mpMembers[j].pos.x - p.x, dy = f.mpMembers[j].pos.y - p.y, dz = f.mpMembers[j].pos.z - p.z;
      if (dx * dx + dy * dy + dz * dz < r2) ax -= dx, ay -= dy, az -= dz;
    }
    sum += ax + ay + az;
  }
  gSink = sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();
  QornRand_Seed(148);
  Mesh3d* bird = BirdMesh();
  if (!bird) return 1;
  SetCamera({0.0f, 10.0f, 60.0f}, {0, 0, 0});
  bench::PrintClockProbe("before");

  // One big flock on the all-pairs rule (drawn each frame so that it moves).
  std::unique_ptr<FC> big = MakeFlock(Birds(FC::kRuleFlocking, 500), {0, 0, 0}, nullptr);
  std::vector<double> bigUpdate, pairs;
  for (int fr = 0; fr < frames; ++fr) {
    big->mDrawn = 1;
    const auto t0 = std::chrono::steady_clock::now();
    big->Update(kFrameTime);
    const auto t1 = std::chrono::steady_clock::now();
    PlainPairs(*big, 1.0f);  // the flocks' separation radius
    bigUpdate.push_back(Ms(t0, t1));
    pairs.push_back(Ms(t1, std::chrono::steady_clock::now()));
  }

  // 32 flocks of 16 in a row of 8 by 4, each on one of the rules.
  std::vector<std::unique_ptr<FC>> many;
  const u32 rules[] = {FC::kRuleFlocking, FC::kRuleRandom, FC::kRuleSmooth, FC::kRuleRandom2};
  for (int i = 0; i < 32; ++i)
    many.push_back(MakeFlock(Birds(rules[i % 4], 16), {(f32)(i % 8) * 12.0f - 42.0f, (f32)(i / 8) * 8.0f - 12.0f, 0},
                             &bird));
  std::vector<double> off, on, bare;
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    for (int fr = 0; fr < frames; ++fr) {
      SetCamera({0.0f, 10.0f, 60.0f}, {0, 0, 0});
      const auto t0 = std::chrono::steady_clock::now();
      for (auto& f : many) f->Update(kFrameTime);
      for (auto& f : many) f->Render(0);
      const auto t1 = std::chrono::steady_clock::now();
      (raster ? on : off).push_back(Ms(t0, t1));
      if (!raster) {
        for (auto& f : many) Mesh3d_RenderInstanceList(bird, (u32)f->Count(), f->mpMatrices);
        bare.push_back(Ms(t1, std::chrono::steady_clock::now()));
      }
      wiiglSwapBuffers(true);
      glEffectResetFrameBufferEXT();
    }
  }
  GXStandIn_SetRasterEnabled(true);

  const double b = Median(bigUpdate), p = Median(pairs), m = Median(off), d = Median(bare), r = Median(on);
  std::printf("bench_flocks: median of %d frames\n", frames);
  std::printf("  one flock of 500, flocking update:    %.4f ms\n", b);
  std::printf("  its all-pairs separation, plainly:    %.4f ms\n", p);
  std::printf("  32 flocks of 16, update and drawing, rasterising off: %.4f ms\n", m);
  std::printf("  their birds as bare instance lists, rasterising off:  %.4f ms\n", d);
  std::printf("  32 flocks of 16, update and drawing, rasterising 640x480: %.4f ms\n", r);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames, taken in turn", frames);
  bench::GoalAtMost("the flock of 500's update", kGoalOverPairs, "its all-pairs separation written plainly", how,
                    bench::Ratio(b, p));
  bench::GoalAtMost("32 flocks' update and drawing, rasterising off,", kGoalOverDraws,
                    "their birds drawn as bare instance lists", how, bench::Ratio(m, d));
  bench::PrintClockProbe("after");
  many.clear();
  big.reset();
  return 0;
}
