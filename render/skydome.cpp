/*
 * Queues a callback that draws a streamed mesh about the eye, without fog or depth writes, so
 * later drawing covers it. The queue holds a raw pointer to the Skydome, which must live until the
 * bins run. While the mesh is not ready, Reach returns false and leaves its outputs untouched.
 */
#include "render/skydome.h"

#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/mesh3dstr.h"

namespace {

constexpr u32 kBin = 2;

}  // namespace

Skydome::Skydome(u32 meshCrc) : mpMesh(Mesh3dStr::Create(meshCrc, 0, 0)) {}

Skydome::~Skydome() {
  if (mpMesh) mpMesh->Delete(0);
}

bool Skydome::Reach(f32* inner, f32* outer) const {
  if (!mpMesh || !mpMesh->Is(StreamDataEntry::kReady) || !mpMesh->Mesh3d()) return false;
  const Mesh3dData* data = mpMesh->Mesh3d()->meshData.get();
  if (!data) return false;
  const f32 sphere[4] = {data->sphere[0], data->sphere[1], data->sphere[2], data->sphere[3]};
  // A centre of (3, 4, 0) with radius 100 lies 5 off the origin, giving 95 and 105.
  Skydome_SphereReach(sphere, inner, outer);
  return true;
}

void Skydome::Render() {
  static const V_t kOrigin = {0, 0, 0};
  RenderObj_AddCB(kBin, 0, RenderCB, this, &kOrigin);
}

void Skydome::RenderCB(void* sky) {
  Mesh3dStr* mesh = static_cast<Skydome*>(sky)->mpMesh;
  if (!mesh) return;
  const bool fog = glIsEnabled(kGLFog);
  if (fog) glDisable(kGLFog);
  // The camera's turn without its position.
  Mtx_t m = Varnis_WorldToCamMtx;
  // These three hold the translation; left in, the dome would slide as the camera moves.
  m.m[12] = m.m[13] = m.m[14] = 0.0f;
  m.m[15] = 1.0f;
  glMatrixMode(kGLModelView);
  glPushMatrix();
  glLoadMatrixf(m.m);
  glDisable(kGLDepthTest);
  glDepthMask(0);
  mesh->RenderNow(nullptr);
  glEnable(kGLDepthTest);
  glDepthMask(1);
  glPopMatrix();
  if (fog) glEnable(kGLFog);
}
