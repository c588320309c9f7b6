#include "render/testmeshes.h"

#include <cmath>

#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/db.h"

namespace {

constexpr u32 kCapLight0 = 0, kCapFog = 16, kCapDepthTest = 22, kCapScissor = 33;
// The scene's set-up, its opaque and its translucent meshes, and its end, in the render bins.
constexpr u32 kBinBegin = 5, kBinOpaque = 6, kBinTranslucent = 11, kBinEnd = 12;
constexpr int kGroup = 1;
const char kDataset[] = "data/meshes/meshtest";

// The scene's corner of the screen (y up) and its camera.
constexpr int kViewX = 300, kViewY = 20, kViewW = 320, kViewH = 280;
const V_t kEye = {3.4f, 2.7f, 5.8f}, kTarget = {0.0f, -0.1f, -0.8f};
constexpr f32 kNear = 1.0f, kFar = 100.0f, kFovY = 0.9f;

f32 sAngle = 0.0f;
int sViewport[4];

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
  if (!RenderMgr_pSingleton || !TestMeshes_Find(&m)) return;
  sAngle = std::fmod(sAngle + 0.6f * dt, 6.2831853f);
  TestMeshes_Queue(m, sAngle);
}

// Begins the scene's bins: its corner of the screen, its camera and its light, and the fog's
// near and far distances from its projection.
void BeginView(void*) {
  glViewport4i_Get(sViewport);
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
  _glMatrix_UpdateProjection();
  if (glIsEnabled(kCapFog)) {
    glDisable(kCapFog);
    glEnable(kCapFog);
  }
  // Lit from above, a little from the front right; a dim blue ambient.
  static const f32 kDir[3] = {0.35f, 1.0f, 0.45f}, kLight[4] = {0.85f, 0.85f, 0.8f, 1.0f},
                   kAmbient[4] = {0.18f, 0.2f, 0.28f, 1.0f};
  glLightfv(0, 3, kDir);
  glLightfv(0, 1, kLight);
  glLightModelfv(0, kAmbient);
  glEnable(kCapLight0);
}

void EndView(void*) {
  glDisable(kCapLight0);
  glMatrixMode(kGLProjection);
  glPopMatrix();
  glMatrixMode(kGLModelView);
  glPopMatrix();
  glDisable(kCapScissor);
  glViewport(sViewport[0], sViewport[1], (u32)sViewport[2], (u32)sViewport[3]);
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

void TestMeshes_Queue(const TestMeshes& m, f32 angle) {
  // Fog set 0: linear fog from 7 to 20 units toward the blue-grey of the distance, at once.
  static const RenderMgrFog kFog = {7.0f, 20.0f, {0.3f, 0.35f, 0.45f, 1.0f}, 7.0f, 20.0f, {0.3f, 0.35f, 0.45f, 1.0f}};
  RenderMgr_aFog[0] = kFog;
  RenderMgr_ChooseFogSet(0, 0);
  static Mtx_t sWorld[3];
  Corvanth::Math::Identity(&sWorld[0]);
  Mtx_EulerY(&sWorld[1], angle);
  Corvanth::Math::Identity(&sWorld[2]);
  sWorld[2].m[13] = 1.0f, sWorld[2].m[14] = -3.5f;
  RenderObj_AddCB(kBinBegin, 0, BeginView, nullptr, nullptr);
  RenderObj_AddMtx(kBinOpaque, 0, m.floor, &sWorld[0]);
  RenderObj_AddMtx(kBinOpaque, 0, m.cube, &sWorld[1]);
  RenderObj_AddMtx(kBinTranslucent, 0, m.glow, &sWorld[2]);
  RenderObj_AddCB(kBinEnd, 0, EndView, nullptr, nullptr);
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
