// Mesh drawing benchmark at 640 x 480, one core: 200 placed meshes of 50 lit, textured triangles
// each (one shared block of a 5 x 5 grid of quads, 36 vertices with normals and texture
// coordinates, one material group) drawn through Mesh3d_Render under their world matrices, with
// lighting from one light and linear fog.
// Timed with rasterising off (the GL layer's and the graphics stand-in's work per draw) and on
// (the pixels as well), each frame ended by a clear. Reference rows of the same run: the clear
// alone, and one mesh stretched over the screen (about the pixels of the 200). The rows' trials
// are taken in turn, and each row's figure is its best trial's time a frame. The goal: the 200
// meshes with rasterising on at most 8 x the one mesh over the screen (the same pixels: the rest
// is the work of the 200 draws and their 10,000 triangles). Arguments: frames per trial (40),
// distance of the wall (12: it fills the screen; at 48 each mesh is a few pixels and the
// per-triangle work shows).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornheap.h"
#include "core/qornmath.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/texture.h"
#include "tools/meshwriter.h"

namespace {

constexpr int kMeshes = 200, kGrid = 5;
f32 gDistance = -12.0f;  // of the wall from the eye; the second argument changes it
constexpr u32 kTexture = 0x7E57;
constexpr double kGoalOverOneMesh = 8.0;

// The 5 x 5 grid of quads, bent a little so its normals vary.
std::string BlockText() {
  std::string s = "meshdata\narrays 11\nkind lit\n";
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i) {
      const float x = i * 0.2f - 0.5f, y = j * 0.2f - 0.5f, z = 0.15f * std::sin(3.0f * x) * std::cos(3.0f * y);
      char line[160];
      std::snprintf(line, sizeof line, "v %g %g %g  %g %g 1  %g %g\n", x, y, z, -0.45f * std::cos(3.0f * x),
                    0.45f * std::sin(3.0f * y), i / 5.0f, j / 5.0f);
      s += line;
    }
  s += "group base " + std::to_string(kTexture) + " 1 0 0\ni";
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      const int a = j * (kGrid + 1) + i, b = a + 1, c = a + kGrid + 1, d = c + 1;
      for (int k : {a, b, d, a, d, c}) s += " " + std::to_string(k);
    }
  return s + "\n";
}

void Frame(Mesh3d* mesh, const std::vector<Mtx_t>& worlds) {
  static const f32 kDir[3] = {0.3f, 1.0f, 0.5f}, kWhite[4] = {1, 1, 1, 1};
  glLoadIdentity();
  glLightfv(0, 3, kDir);
  glLightfv(0, 1, kWhite);
  glEnable(kGLLight0);
  for (const Mtx_t& w : worlds) {
    glPushMultMatrixf(w.m);
    Mesh3d_Render(mesh);
    glPopMatrix();
  }
  glClear(0);
}

// A row: its meshes' world matrices, whether it rasterises, and its best time a frame.
struct Row {
  std::vector<Mtx_t> worlds;
  bool raster = true;
  double best = 1e30;
};

// Five trials of `frames` frames of every row, the rows' trials in turn.
void TimeInTurn(Mesh3d* mesh, std::vector<Row*> rows, int frames) {
  for (int trial = 0; trial < 5; ++trial)
    for (Row* row : rows) {
      GXStandIn_SetRasterEnabled(row->raster);
      const auto t0 = std::chrono::steady_clock::now();
      for (int f = 0; f < frames; ++f) Frame(mesh, row->worlds);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      row->best = std::min(row->best, ms / frames);
    }
  GXStandIn_SetRasterEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  if (argc > 2) gDistance = -std::max(2.0f, (f32)std::atof(argv[2]));
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  wiiglInit();

  vaps::ByteVec bytes;
  std::string error;
  if (!vaps::BuildMeshDataFromText(BlockText(), &bytes, &error)) {
    std::printf("bench_render_meshes: %s\n", error.c_str());
    return 1;
  }
  u8* block = static_cast<u8*>(_Mem_AllocAlign((u32)bytes.size(), 5));
  std::copy(bytes.begin(), bytes.end(), block);
  Mesh3dData* data = reinterpret_cast<Mesh3dData*>(block);
  if (!Mesh3dData_Resolve(data, (u32)bytes.size())) return 1;
  Mesh3d* mesh = static_cast<Mesh3d*>(_Mem_AllocAlign(sizeof(Mesh3d), 5));
  *mesh = Mesh3d{};
  Mesh3d_SetPtrs(mesh);
  mesh->meshData = data;

  // A 32 x 32 RGBA8 texture of a simple pattern (the bytes are the tiled layout's own).
  static std::vector<u8> image(32 * 32 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (u8)(i * 37 + (i >> 7) * 11);
  glBindTexture(kGLTexture2D, kTexture);
  glTexImage2D(40, 0, 0, 32, 32, 0, GX_TF_RGBA8, 0, image.data());

  // A perspective view over a 20 x 10 wall of meshes, each turned a little differently.
  const f32 n = 1.0f, f = 100.0f, cot = 1.0f / std::tan(0.5f);
  const f32 proj[16] = {cot * 0.75f, 0, 0, 0, 0, cot, 0, 0, 0, 0, -n / (f - n), -f * n / (f - n), 0, 0, -1, 0};
  glMatrixMode(kGLProjection);
  glLoadMatrixf(proj);
  glMatrixMode(kGLModelView);
  glEnable(kGLDepthTest);
  static const f32 kFogColour[4] = {0.3f, 0.35f, 0.45f, 1.0f};
  glFogi(20, 1);
  glFogf(18, 10.0f);
  glFogf(19, 30.0f);
  glFogfv(21, kFogColour);
  glEnable(kGLFog);
  std::vector<Mtx_t> worlds(kMeshes);
  for (int i = 0; i < kMeshes; ++i) {
    Mtx_EulerY(&worlds[i], 0.05f * (i % 7) - 0.15f);
    worlds[i].m[12] = -9.5f + (i % 20) * 1.0f;
    worlds[i].m[13] = -4.5f + (i / 20) * 1.0f;
    worlds[i].m[14] = gDistance;
  }

  bench::PrintClockProbe("before");
  Row off, on, clear, fill;
  off.worlds = on.worlds = worlds;
  off.raster = false;
  // The reference: the frame's fixed part (the clear) and the same pixels filled by one mesh
  // stretched over the screen.
  fill.worlds.resize(1);
  Corvanth::Math::Identity(&fill.worlds[0]);
  fill.worlds[0].m[0] = 17.0f, fill.worlds[0].m[5] = 13.0f;
  fill.worlds[0].m[14] = gDistance;
  TimeInTurn(mesh, {&off}, frames);
  const u64 before = GXStandIn_TriangleCount();
  TimeInTurn(mesh, {&on}, 1);
  const u64 triangles = (GXStandIn_TriangleCount() - before) / 5;
  on.best = 1e30;
  TimeInTurn(mesh, {&on, &clear, &fill}, frames);

  std::printf("%d meshes of %d triangles (%llu reached the rasteriser a frame)\n", kMeshes, 2 * kGrid * kGrid,
              (unsigned long long)triangles);
  std::printf("%-24s %10s\n", "best frame of", "ms");
  std::printf("%-24s %10.3f\n", "rasterising off", off.best);
  std::printf("%-24s %10.3f\n", "rasterising on", on.best);
  std::printf("%-24s %10.3f\n", "reference: clear alone", clear.best);
  std::printf("%-24s %10.3f\n", "reference: one mesh over the screen", fill.best);
  std::printf("ratio (on - clear) / (screen fill - clear): %.2f\n",
              (on.best - clear.best) / std::max(1e-6, fill.best - clear.best));
  char how[96];
  std::snprintf(how, sizeof how, "the best of 5 trials of %d frames each, taken in turn", frames);
  bench::GoalAtMost("200 meshes, rasterising on,", kGoalOverOneMesh, "one mesh over the same pixels", how,
                    bench::Ratio(on.best, fill.best));
  bench::PrintClockProbe("after");
  return 0;
}
