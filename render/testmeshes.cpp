#include "render/testmeshes.h"

#include <cmath>

#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/db.h"

namespace {

constexpr u32 kCapLight0 = 0, kCapLighting = 12, kCapDepthTest = 22, kCapScissor = 33;
constexpr int kGroup = 1;
const char kDataset[] = "data/meshes/meshtest";

// The scene's corner of the screen (y up) and its camera.
constexpr int kViewX = 300, kViewY = 20, kViewW = 320, kViewH = 280;
const V_t kEye = {3.4f, 2.7f, 5.8f}, kTarget = {0.0f, -0.1f, -0.8f};
constexpr f32 kNear = 1.0f, kFar = 100.0f, kFovY = 0.9f;

f32 sAngle = 0.0f;

// GX's perspective projection (row-major 4 x 4) of the view's aspect.
void Perspective(f32 m[16]) {
  const f32 cot = 1.0f / std::tan(kFovY * 0.5f), aspect = (f32)kViewW / (f32)kViewH;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = cot / aspect;
  m[5] = cot;
  m[10] = -kNear / (kFar - kNear);
  m[11] = -kFar * kNear / (kFar - kNear);
  m[14] = -1.0f;
}

V_t Unit(const V_t& v) { return Corvanth::Math::Scale(v, 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)); }

// The world-to-camera matrix of a camera at kEye looking at kTarget, y up.
Mtx_t WorldToCamera() {
  using namespace Corvanth::Math;
  const V_t back = Unit(Sub(kEye, kTarget));
  const V_t right = Unit(Cross(Vec(0, 1, 0), back));
  const V_t up = Cross(back, right);
  Mtx_t camToWorld = {
      {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, back.x, back.y, back.z, 0, kEye.x, kEye.y, kEye.z, 1}};
  Mtx_t out;
  Mtx_FastInverse(&out, &camToWorld);
  return out;
}

void Pass(f32 dt, void*) {
  TestMeshes m;
  if (!TestMeshes_Find(&m)) return;
  sAngle = std::fmod(sAngle + 0.6f * dt, 6.2831853f);
  TestMeshes_Draw(m, sAngle);
}

void DrawAt(Mesh3d* mesh, const Mtx_t& world) {
  glPushMultMatrixf(world.m);
  Mesh3d_Render(mesh);
  glPopMatrix();
}

}  // namespace

void TestMeshes_Start() {
  Varnis_InstallDatasetCalls();
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  DB_QFile(kGroup, kDataset, nullptr, nullptr);
  TestView_AddPass(Pass, nullptr);
}

bool TestMeshes_Find(TestMeshes* out) {
  out->cube = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32("cube_mesh")));
  out->floor = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32("floor_mesh")));
  out->glow = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32("glow_mesh")));
  return out->cube && out->floor && out->glow;
}

void TestMeshes_Draw(const TestMeshes& m, f32 angle) {
  int viewport[4];
  glViewport4i_Get(viewport);
  glViewport(kViewX, kViewY, kViewW, kViewH);
  glScissor(kViewX, kViewY, kViewW, kViewH);
  glEnable(kCapScissor);
  glEnable(kCapDepthTest);

  f32 proj[16];
  Perspective(proj);
  glMatrixMode(kGLProjection);
  glPushMatrix();
  glLoadMatrixf(proj);
  glMatrixMode(kGLModelView);
  glPushMatrix();
  const Mtx_t view = WorldToCamera();
  glLoadMatrixf(view.m);

  // Lit from above, a little from the front right; a dim blue ambient.
  static const f32 kDir[3] = {0.35f, 1.0f, 0.45f}, kLight[4] = {0.85f, 0.85f, 0.8f, 1.0f},
                   kAmbient[4] = {0.18f, 0.2f, 0.28f, 1.0f};
  glLightfv(0, 3, kDir);
  glLightfv(0, 1, kLight);
  glLightModelfv(0, kAmbient);
  glEnable(kCapLight0);

  // Linear fog from 7 to 20 units, toward the blue-grey of the distance. The first upload of
  // the projection gives the fog its near and far distances.
  static const f32 kFogColour[4] = {0.3f, 0.35f, 0.45f, 1.0f};
  _glMatrix_UpdateProjection();
  glFogi(20, 1);
  glFogf(18, 7.0f);
  glFogf(19, 20.0f);
  glFogfv(21, kFogColour);
  glEnable(16);

  Mtx_t world;
  Corvanth::Math::Identity(&world);
  DrawAt(m.floor, world);
  Mtx_EulerY(&world, angle);
  DrawAt(m.cube, world);
  Corvanth::Math::Identity(&world);
  world.m[12] = 0.0f, world.m[13] = 1.0f, world.m[14] = -3.5f;
  DrawAt(m.glow, world);

  glDisable(16);
  glDisable(kCapLight0);
  glDisable(kCapLighting);
  glMatrixMode(kGLProjection);
  glPopMatrix();
  glMatrixMode(kGLModelView);
  glPopMatrix();
  glDisable(kCapScissor);
  glViewport(viewport[0], viewport[1], (u32)viewport[2], (u32)viewport[3]);
}

bool TestMeshes_Project(const V_t& p, int* x, int* y) {
  const Mtx_t view = WorldToCamera();
  V_t c;
  Mtx_MulV(&view, &p, &c);
  f32 proj[16];
  Perspective(proj);
  const f32 in[4] = {c.x, c.y, c.z, 1.0f};
  f32 clip[4];
  for (int r = 0; r < 4; ++r)
    clip[r] = proj[4 * r] * in[0] + proj[4 * r + 1] * in[1] + proj[4 * r + 2] * in[2] + proj[4 * r + 3];
  if (clip[3] <= 0.0f) return false;
  *x = (int)(kViewX + (clip[0] / clip[3] + 1.0f) * 0.5f * kViewW);
  *y = _gl_EfbHeight() - (int)(kViewY + (clip[1] / clip[3] + 1.0f) * 0.5f * kViewH);
  return true;
}
