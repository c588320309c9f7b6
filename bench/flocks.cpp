// Flock benchmark, on one core: one flock of 500 members on the flocking rule, whose separation
// compares every pair (update under 1 ms), and 32 flocks of 16 members drawn with an
// 8-triangle bird mesh, updated and drawn into the GL layer with the graphics stand-in's
// rasterising off (under 2 ms) and on at 640 x 480. Member counts are data; render bin 11
// takes 250 flocks. Prints the median of each.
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
constexpr double kBigGoalMs = 1.0, kManyGoalMs = 2.0;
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

  // One big flock on the all-pairs rule (drawn each frame so that it moves).
  std::unique_ptr<FC> big = MakeFlock(Birds(FC::kRuleFlocking, 500), {0, 0, 0}, nullptr);
  std::vector<double> bigUpdate;
  for (int fr = 0; fr < frames; ++fr) {
    big->mDrawn = 1;
    const auto t0 = std::chrono::steady_clock::now();
    big->Update(kFrameTime);
    bigUpdate.push_back(Ms(t0, std::chrono::steady_clock::now()));
  }

  // 32 flocks of 16 in a row of 8 by 4, each on one of the rules.
  std::vector<std::unique_ptr<FC>> many;
  const u32 rules[] = {FC::kRuleFlocking, FC::kRuleRandom, FC::kRuleSmooth, FC::kRuleRandom2};
  for (int i = 0; i < 32; ++i)
    many.push_back(MakeFlock(Birds(rules[i % 4], 16), {(f32)(i % 8) * 12.0f - 42.0f, (f32)(i / 8) * 8.0f - 12.0f, 0},
                             &bird));
  std::vector<double> off, on;
  for (bool raster : {false, true}) {
    GXStandIn_SetRasterEnabled(raster);
    for (int fr = 0; fr < frames; ++fr) {
      SetCamera({0.0f, 10.0f, 60.0f}, {0, 0, 0});
      const auto t0 = std::chrono::steady_clock::now();
      for (auto& f : many) f->Update(kFrameTime);
      for (auto& f : many) f->Render(0);
      (raster ? on : off).push_back(Ms(t0, std::chrono::steady_clock::now()));
      wiiglSwapBuffers(true);
      glEffectResetFrameBufferEXT();
    }
  }
  GXStandIn_SetRasterEnabled(true);

  const double b = Median(bigUpdate), m = Median(off), r = Median(on);
  std::printf("bench_flocks: median of %d frames\n", frames);
  std::printf("  one flock of 500, flocking update:    %.4f ms (goal under %.1f ms: %s)\n", b, kBigGoalMs,
              b < kBigGoalMs ? "met" : "MISSED");
  std::printf("  32 flocks of 16, update and drawing, rasterising off: %.4f ms (goal under %.1f ms: %s)\n", m,
              kManyGoalMs, m < kManyGoalMs ? "met" : "MISSED");
  std::printf("  32 flocks of 16, update and drawing, rasterising 640x480: %.4f ms\n", r);
  many.clear();
  big.reset();
  return 0;
}
