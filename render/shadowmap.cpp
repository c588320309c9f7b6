// Shadow maps: the GL layer's reserved textures and capture and projection modes, and the map
// table.
#include "render/shadowmap.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "render/gl.h"
#include "render/texture.h"

ShadowMap* ShadowMapMgr_aMaps[kShadowMapMax];
u32 ShadowMapMgr_nMaps;
u32 ShadowMapMgr_areMapsRendered;

namespace {

constexpr u32 kGXFormatI8 = 1, kGXFormatRGBA8 = 6, kGXCopyZ8 = 0x11;

// The ramp's texel (x, y) is 16 x + y, laid out in GX's tiles of 8 x 4 texels.
void FillRamp(u8* image) {
  constexpr u32 n = kShadowRampSize, tilesAcross = n / 8;
  for (u32 y = 0; y < n; ++y)
    for (u32 x = 0; x < n; ++x) image[((y / 4) * tilesAcross + x / 8) * 32 + (y % 4) * 8 + x % 8] = (u8)(16 * x + y);
}

// A buffer from the heap, or the one of the last reset when it is large enough (a reset within
// the same heaps must not leak it).
void* Buffer(Heap* heap, void* previous, u32 previousBytes, u32 bytes, const char* what) {
  if (previous && previousBytes >= bytes) return previous;
  if (previous) Heap_Free(previous);
  void* p = Heap_AllocAlign(heap, bytes, 5);
  if (!p) OSReport("_glShadowMap_Init: no room for the %s (%u bytes)\n", what, bytes);
  return p;
}

void SetUpTexture(u32 name, u32 size, u32 format, void* image, int wrapT) {
  glBindTexture(kGLTexture2D, name);
  glTexImage2D(40, 0, 0, size, size, 0, format, 0, image);
  glTexParameteri(40, 43, 0);
  glTexParameteri(40, 44, 0);
  glTexParameteri(40, 45, 0);
  glTexParameteri(40, 46, wrapT);
}

// Inverse of a GX row-major affine 3 x 4 matrix; the identity when it is singular.
void Inverse(const f32 m[3][4], f32 out[3][4]) {
  const f32 a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0], h = m[2][1],
            k = m[2][2];
  const f32 det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  f32 r[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  if (det != 0.0f) {
    const f32 s = 1.0f / det;
    r[0][0] = (e * k - f * h) * s;
    r[0][1] = (c * h - b * k) * s;
    r[0][2] = (b * f - c * e) * s;
    r[1][0] = (f * g - d * k) * s;
    r[1][1] = (a * k - c * g) * s;
    r[1][2] = (c * d - a * f) * s;
    r[2][0] = (d * h - e * g) * s;
    r[2][1] = (b * g - a * h) * s;
    r[2][2] = (a * e - b * d) * s;
    for (int i = 0; i < 3; ++i) r[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
  }
  std::memcpy(out, r, sizeof(r));
}

// The generation matrices of a projection: the object's world matrix in two parts (A, B), the
// depth ramp (C) and the light view of the capture (D).
enum { kGenWorldA = 2, kGenWorldB = 3, kGenRamp = 4, kGenLight = 5 };

void CaptureBegin() {
  GLState::ShadowSave& s = __gl.shadowSave;
  std::memcpy(s.lightView, __gl.matrix.modelview->Top(), sizeof(s.lightView));
  glCullFace(1);
  glEnable(kGLCullFace);
  __gl.mode |= kGLModeShadowCapture;
  const GLState::Rect& v = __gl.viewport;
  const GLState::Rect& r = __gl.scissor.rect;
  const u32 saved[8] = {v.x, v.y, v.w, v.h, r.x, r.y, r.w, r.h};
  std::memcpy(s.viewport, saved, sizeof(s.viewport));
  std::memcpy(s.scissor, saved + 4, sizeof(s.scissor));
  glViewport(0, 0, kShadowMapSize, kShadowMapSize);
  glScissor(0, 0, kShadowMapSize, kShadowMapSize);
  glEnable(kGLScissorTest);
  glColorMask(0, 0, 0, 0);
  __gl.texturing.stages[0].flags |= kStageShadowCapture;
}

void CaptureEnd() {
  __gl.mode &= ~kGLModeShadowCapture;
  __gl.texturing.stages[0].flags &= (u8)~kStageShadowCapture;
  glBindTexture(kGLTexture2D, kTexNameShadowTarget);
  glCopyTexImage2D(40, 0, kGXCopyZ8, 0, 0, kShadowMapSize, kShadowMapSize, 0);
  // Back to the saved rectangles, straight to GX (the cache takes them too).
  const GLState::ShadowSave& s = __gl.shadowSave;
  __gl.viewport = GLState::Rect{s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]};
  __gl.scissor.rect = GLState::Rect{s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]};
  GXSetViewport((f32)s.viewport[0], (f32)s.viewport[1], (f32)s.viewport[2], (f32)s.viewport[3], 0.0f, 1.0f);
  if (!__gl.scissor.enabled) GXSetScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  glDisable(kGLScissorTest);
  glCullFace(1);
  glEnable(kGLCullFace);
  glColorMask(1, 1, 1, 1);
}

void ProjectOn(const f32*) {
  __gl.mode |= kGLModeShadowProject;
  glEnable(kGLTexGenS);
  // The object's world matrix: the view (the entry below the top) undone, then the top.
  MatrixStack* mv = __gl.matrix.modelview;
  f32(*gen)[3][4] = __gl.texturing.genMtx;
  if (mv->top > 0)
    Inverse(GL_Rows(mv->matrices[mv->top - 1]), gen[kGenWorldA]);
  else
    Inverse(GL_Rows(mv->Top()), gen[kGenWorldA]);
  std::memcpy(gen[kGenWorldB], mv->Top(), sizeof(gen[kGenWorldB]));
  std::memcpy(gen[kGenRamp], __gl.shadowSave.rampGen, sizeof(gen[kGenRamp]));
  std::memcpy(gen[kGenLight], __gl.shadowSave.lightView, sizeof(gen[kGenLight]));
  // Unit 1 reads the shadow target, unit 0 the depth ramp.
  glActiveTexture(1);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, kTexNameShadowTarget);
  __gl.texturing.stages[1].flags |= kStageShadowProject;
  glActiveTexture(0);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, kTexNameShadowRamp);
  __gl.texturing.stages[0].flags |= kStageShadowProject;
}

void ProjectOff() {
  __gl.mode &= ~kGLModeShadowProject;
  glDisable(kGLTexGenS);
  _glLighting_FlushChannels();
  GXLoadLightObjImm(&__gl.lighting.lights[0], 1);
  GXSetChanMatColor(GX_CHAN_COLOR0A0, __gl.material.color);
  for (TextureStage_t& stage : __gl.texturing.stages) stage.flags &= (u8) ~(kStageShadowCapture | kStageShadowProject);
  glActiveTexture(1);
  glDisable(kGLTexture2D);
  glActiveTexture(0);
  _glTexturing_FlushColorVertex();
  _glTexStageMgr_FlushBlendColor();
}

}  // namespace

void _glShadowMap_Init() {
  GLState::ShadowSave& s = __gl.shadowSave;
  const u32 rampBytes = kShadowRampSize * kShadowRampSize;
  const u32 targetBytes = kShadowMapSize * kShadowMapSize * 4;
  s.rampImage = Buffer(__gl.heap1, s.rampImage, s.rampBytes, rampBytes, "depth ramp");
  s.rampBytes = s.rampImage ? rampBytes : 0;
  // RGBA8 400 x 400 is 640,000 bytes: it goes with the frame copies in MEM2.
  s.targetImage = Buffer(__gl.heap2, s.targetImage, s.targetBytes, targetBytes, "shadow target");
  s.targetBytes = s.targetImage ? targetBytes : 0;
  // Setting the textures up binds them; the binding and the unit are put back afterwards.
  GLState::Texturing& t = __gl.texturing;
  TextureObject_t* const bound = t.bound;
  TextureObject_t* const unitTexture = t.stages[t.activeUnit].texture;
  if (s.rampImage) {
    FillRamp(static_cast<u8*>(s.rampImage));
    DCFlushRange(s.rampImage, rampBytes);
    SetUpTexture(kTexNameShadowRamp, kShadowRampSize, kGXFormatI8, s.rampImage, 1);
  }
  if (s.targetImage) SetUpTexture(kTexNameShadowTarget, kShadowMapSize, kGXFormatRGBA8, s.targetImage, 0);
  t.bound = bound;
  t.stages[t.activeUnit].texture = unitTexture;
  // Depth along the light's view to ramp coordinates: s steps through the 16 coarse columns
  // over 2,000 units (clamped), t through the 16 rows of each column (repeated).
  constexpr f32 scale = 0.0005f;
  const f32 ramp[3][4] = {
      {0, 0, -scale * 2000.0f / 4000.0f, 0.5f}, {0, 0, -scale * 2000.0f / 4000.0f * 16.0f, 0.5f * 16.0f}, {0, 0, 0, 1}};
  std::memcpy(s.rampGen, ramp, sizeof(ramp));
}

void glSetShadowMapRenderEXT(u32 mode, const f32* mtx) {
  switch (mode) {
    case 0:
      if (__gl.mode & kGLModeShadowCapture) CaptureEnd();
      if (__gl.mode & kGLModeShadowProject) ProjectOff();
      break;
    case 1:
      CaptureBegin();
      break;
    case 2:
      ProjectOn(mtx);
      break;
    default:
      break;
  }
}

ShadowMap* ShadowMapMgr_GetMap(u32 i) { return i < ShadowMapMgr_nMaps ? ShadowMapMgr_aMaps[i] : nullptr; }

void ShadowMap_CreatePreRender(ShadowMap* map) {
  glMatrixMode(1);
  glPushMatrix();
  glLoadMatrixf(map->captureProjection.m);
  glMatrixMode(0);
  glPushMatrix();
  glLoadMatrixf(map->lightView.m);
  glSetShadowMapRenderEXT(1, nullptr);
}

void ShadowMap_CreatePostRender(ShadowMap*) {
  glMatrixMode(1);
  glPopMatrix();
  glMatrixMode(0);
  glPopMatrix();
  glSetShadowMapRenderEXT(0, nullptr);
}

const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map) { return &map->projection; }
u32 ShadowMap_IsRendered(const ShadowMap* map) { return map->rendered; }

void ShadowMap_Delete(ShadowMap* map) {
  if (!map) return;
  for (u32 i = 0; i < ShadowMapMgr_nMaps; ++i) {
    if (ShadowMapMgr_aMaps[i] != map) continue;
    for (u32 j = i + 1; j < ShadowMapMgr_nMaps; ++j) ShadowMapMgr_aMaps[j - 1] = ShadowMapMgr_aMaps[j];
    ShadowMapMgr_aMaps[--ShadowMapMgr_nMaps] = nullptr;
    break;
  }
  glDeleteTextures(1, &map->texName);
  if (map->block) Mem_Free(map->block);
  Mem_Free(map);
}
