/*
 * Culls and draws the halos that share one descriptor, as additive geometry in three passes. Cull
 * stores two visibility flags in each instance, and the passes read them later, so it has to run
 * again whenever the camera or a halo has moved. Each pass sets its blend state once, derives
 * position, size and brightness for each visible instance through Measure, and emits the vertices
 * directly. The halo and trail passes share Place, while the reflection pass has its own
 * visibility test and brightness.
 */
#include "render/halogroup.h"

#include <algorithm>
#include <cmath>

#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "render/gl.h"
#include "render/halodesc.h"
#include "render/halomgr.h"
#include "render/varnis.h"
#include "resources/rominstance.h"

namespace {


// Matrices here act on row vectors: of the camera-to-world matrix, row 0 is the camera's right
// axis, row 2 its backward axis and row 3 the eye position.
V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
f32 Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

V_t Position(const HaloInstance* inst) {
  const RomHalo* h = inst->halo;
  V_t p{h->pos[0], h->pos[1], h->pos[2]};
  if (inst->mtx) Mtx_MulV(inst->mtx, &p, &p);
  return p;
}

// p moved toward the eye by d.
V_t Pull(const V_t& p, const V_t& eye, f32 L, f32 d) {
  // L is the distance from p to the eye, so d / L is the fraction of the way to go: with L = 10
  // and d = 2 the point moves 0.2 of the way. At L = 0 there is no direction and the division
  // would fail.
  if (L <= 0.0f) return p;
  const f32 s = d / L;
  return V_t{p.x + (eye.x - p.x) * s, p.y + (eye.y - p.y) * s, p.z + (eye.z - p.z) * s};
}

// The state of the three passes around one group's drawing: additive, textured, no depth
// writes, both faces.
void BeginPass(u32 texture) {
  glEnable(kGLTexture2D);
  glDepthMask(0);
  glEnable(kGLBlend);
  // Source and destination are simply summed, so alpha has no effect on the blend; the passes
  // multiply brightness into the vertex colour instead.
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glDisable(kGLCullFace);
  glBindTexture(kGLTexture2D, texture);
}

// Sets fixed values rather than what was there before BeginPass: culling and depth writes on,
// blending and texturing off.
void EndPass() {
  glEnable(kGLCullFace);
  glDepthMask(1);
  glDisable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(kGLTexture2D);
}

// Runs a pass with fog off when it was on.
template <class Fn>
void WithoutFog(Fn fn) {
  const u8 fog = glIsEnabled(kGLFog);
  if (fog) glDisable(kGLFog);
  fn();
  if (fog) glEnable(kGLFog);
}

}  // namespace

HaloGroup::HaloGroup(HaloDesc* desc) : mpInstances{}, mnCount(0), mpDesc(desc) {}

HaloGroup::~HaloGroup() {
  // The group owns its instances, but not the level records, matrices and heights they point to,
  // nor the descriptor.
  for (int i = 0; i < mnCount; ++i) delete mpInstances[i];
}

void HaloGroup::Cull() {
  const f32 radius = mpDesc->radius;
  for (int i = 0; i < mnCount; ++i) {
    HaloInstance* inst = mpInstances[i];
    const V_t p = Position(inst);
    const Sphere s{p, radius};
    inst->outside = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s) == 0;
    const f32 g = 0.2f + (inst->height ? *inst->height : 0.0f);
    // The sphere sits on the reflection plane, raised by 0.2, and grows by the light's distance
    // from it, since the streak reaches as far below the plane as the light stands above. With
    // radius 1, a light at y = 5 and the plane at 0, it has radius 5.8.
    const Sphere r{V_t{p.x, g, p.z}, radius + std::fabs(g - p.y)};
    inst->reflectOutside = Frustum_x_Sphere(&Varnis_ScreenFrustum, &r) == 0;
  }
}

void HaloGroup::Measure(const HaloInstance* inst, HaloView* out) const {
  const HaloDesc* d = mpDesc;
  const RomHalo* h = inst->halo;
  const Mtx_t& cam = Varnis_CamToWorldMtx;
  out->p = Position(inst);
  out->n = V_t{h->dir[0], h->dir[1], h->dir[2]};
  if (inst->mtx) Mtx_MulV3(inst->mtx, &out->n, &out->n);
  const V_t e = Row(cam, 3);
  const V_t ep{e.x - out->p.x, e.y - out->p.y, e.z - out->p.z};
  out->L = std::sqrt(Dot(ep, ep));
  // The min keeps the lower clamp bound from exceeding the upper one, which std::clamp requires.
  // With fadeMin 10, fadeMax 50 and L = 25, r is 0.5 and the size is 0.75 * fadeSize + radius;
  // from fadeMax on, r is 1 and only the radius is left.
  const f32 fadeMax = d->fadeMax, fadeMin = d->fadeMin;
  // A descriptor without a fade range keeps the plain radius.
  const f32 r = fadeMax > 0.0f ? std::clamp(out->L, std::min(fadeMin, fadeMax), fadeMax) / fadeMax : 1.0f;
  // The dot product is largest when the light points back at the viewer. viewAngle shifts it
  // before the clamp, and squaring softens the start: a sum of 0.5 gives V = 0.25.
  const f32 v = Clamp01(d->viewAngle + Dot(out->n, Row(cam, 2)));
  out->V = v * v;
  out->S = (1.0f - r * r) * d->fadeSize + d->radius;
  // Brightness rises linearly over the first 5 units from the eye, 2.5 units giving half, so a
  // halo fades out as the camera enters it.
  out->A = h->alpha * (std::min(out->L, 5.0f) * 0.2f) * out->V;
}

bool HaloGroup::Place(const HaloInstance* inst, const V_t& eye, f32 zOffset, HaloView* hv, V_t* p) const {
  // On false, hv and p are left unset, so callers must skip the instance.
  if (inst->outside || inst->halo->alpha == 0.0f) return false;
  Measure(inst, hv);
  *p = Pull(hv->p, eye, hv->L, zOffset);
  return true;
}

void HaloGroup::Render_Halo(const HaloMgr* mgr) {
  WithoutFog([&] { RenderW32_Halo(mgr); });
}

void HaloGroup::Render_Reflect(const HaloMgr* mgr) {
  if (!mpDesc->reflectionTexture) return;
  WithoutFog([&] { RenderW32_Reflect(mgr); });
}

void HaloGroup::Render_Trail(const HaloMgr* mgr) {
  if (!mpDesc->trailTexture) return;
  WithoutFog([&] { RenderW32_Trail(mgr); });
}

void HaloGroup::RenderW32_Halo(const HaloMgr* mgr) {
  const HaloDesc* d = mpDesc;
  const Mtx_t& cam = Varnis_CamToWorldMtx;
  const V_t eye = Row(cam, 3);
  const f32 lightAngle = d->lightAngle, zOffset = d->zOffset;
  const f32 color[3] = {d->color[0], d->color[1], d->color[2]};
  // The disc in the world's orientation, once for the group.
  V_t rim[HaloMgr::kDiscVerts], normal[HaloMgr::kDiscVerts];
  // Turning the disc by the camera's rotation makes it face the screen. The result does not depend
  // on the instance, only the scale and offset below do.
  for (int k = 0; k < HaloMgr::kDiscVerts; ++k) {
    const HaloDiscVtx& v = mgr->mpDisc[k];
    const V_t pos{v.x, v.y, v.z}, nrm{v.nx, v.ny, v.nz};
    Mtx_MulV3(&cam, &pos, &rim[k]);
    Mtx_MulV3(&cam, &nrm, &normal[k]);
  }
  BeginPass(d->texture);
  for (int i = 0; i < mnCount; ++i) {
    HaloView hv;
    V_t p;
    if (!Place(mpInstances[i], eye, zOffset, &hv, &p)) continue;
    const f32 r = color[0] * hv.A, g = color[1] * hv.A, b = color[2] * hv.A;
    glBegin(GX_PRIM_TRIANGLEFAN);
    for (int k = 0; k < HaloMgr::kDiscVerts; ++k) {
      // Each rim point gets its own scale, so the disc stretches toward the light's direction and
      // shrinks away from it. With lightAngle 0.5, a dot product of 0.5 gives the full size and
      // one of -0.5 pulls the point into the centre.
      const f32 f = Clamp01(lightAngle + Dot(normal[k], hv.n)) * hv.S;
      glVertex_V3f_C3f_T2f(p.x + rim[k].x * f, p.y + rim[k].y * f, p.z + rim[k].z * f, r, g, b, mgr->mpDisc[k].u,
                           mgr->mpDisc[k].v);
    }
    glEnd();
  }
  EndPass();
}

void HaloGroup::RenderW32_Reflect(const HaloMgr*) {
  const HaloDesc* d = mpDesc;
  const V_t R = Row(Varnis_CamToWorldMtx, 0);
  const f32 color[3] = {d->color[0], d->color[1], d->color[2]};
  BeginPass(d->reflectionTexture);
  for (int i = 0; i < mnCount; ++i) {
    const HaloInstance* inst = mpInstances[i];
    // Tests reflectOutside, not outside: a streak can be in view while its lamp is above the
    // screen.
    if (inst->reflectOutside || inst->halo->alpha == 0.0f) continue;
    HaloView hv;
    Measure(inst, &hv);
    // The distance factor of hv.A is left out, so the streak does not dim close to the eye.
    const f32 A = hv.V * inst->halo->alpha;
    if (A == 0.0f) continue;
    const f32 g = inst->height ? *inst->height : 0.0f;
    const f32 w = 3.0f * hv.S;
    const V_t& p = hv.p;
    const V_t q{p.x + R.x * w, g - 0.4f + R.y * w, p.z + R.z * w};
    const V_t q2{p.x - R.x * w, g - 0.4f - R.y * w, p.z - R.z * w};
    const f32 r = color[0] * A, gr = color[1] * A, b = color[2] * A;
    glBegin(GX_PRIM_QUADS);
    // The quad hangs from the plane down to the mirrored height. For a level camera the lower edge
    // is 2 * g - 0.4 - p.y: with g = 0 and p.y = 5 that is -5.4. Texture v runs from 0 on the
    // plane to 1 at the bottom.
    glVertex_V3f_C3f_T2f(q2.x, g + q2.y - p.y, q2.z, r, gr, b, 0.0f, 1.0f);
    glVertex_V3f_C3f_T2f(q2.x, g, q2.z, r, gr, b, 0.0f, 0.0f);
    glVertex_V3f_C3f_T2f(q.x, g, q.z, r, gr, b, 1.0f, 0.0f);
    glVertex_V3f_C3f_T2f(q.x, g + q.y - p.y, q.z, r, gr, b, 1.0f, 1.0f);
    glEnd();
  }
  EndPass();
}

void HaloGroup::RenderW32_Trail(const HaloMgr* mgr) {
  const HaloDesc* d = mpDesc;
  const V_t eye = Row(Varnis_CamToWorldMtx, 3);
  const f32 zOffset = d->zOffset, half = 0.5f * d->radius;
  const f32 color[3] = {d->color[0], d->color[1], d->color[2]};
  BeginPass(d->trailTexture);
  for (int i = 0; i < mnCount; ++i) {
    HaloView hv;
    V_t p;
    if (!Place(mpInstances[i], eye, zOffset, &hv, &p)) continue;
    V_t P[HaloMgr::kTrailSamples], Q[HaloMgr::kTrailSamples];
    f32 c[HaloMgr::kTrailSamples];
    // The offsets belong to points 1 and 500 units behind the camera. Extending their difference
    // by L / 500 estimates the shift at the halo's distance in front of it; for L = 100 the factor
    // is 0.2.
    const f32 spread = 0.002f * hv.L;
    for (int j = 0; j < HaloMgr::kTrailSamples; ++j) {
      const f32* nearO = mgr->mpNearOffsets[j];
      const f32* farO = mgr->mpFarOffsets[j];
      const f32* w = mgr->mpTrailWidth[j];
      const V_t o{nearO[0] + (nearO[0] - farO[0]) * spread, nearO[1] + (nearO[1] - farO[1]) * spread,
                  nearO[2] + (nearO[2] - farO[2]) * spread};
      P[j] = V_t{p.x + half * w[0] - o.x, p.y + half * w[1] - o.y, p.z + half * w[2] - o.z};
      Q[j] = V_t{p.x - half * w[0] - o.x, p.y - half * w[1] - o.y, p.z - half * w[2] - o.z};
      // Width and brightness use the same weight, so the strip narrows as it fades. Sample 0 has
      // weight 0 and begins the strip as an invisible point.
      c[j] = hv.A * w[3];
    }
    glBegin(GX_PRIM_QUADS);
    // Starts at 1 because each quad joins a sample to the one before it, which makes seven quads
    // from eight samples.
    for (int j = 1; j < HaloMgr::kTrailSamples; ++j) {
      const f32 a = c[j - 1], b = c[j];
      glVertex_V3f_C3f_T2f(P[j - 1].x, P[j - 1].y, P[j - 1].z, color[0] * a, color[1] * a, color[2] * a, 0.5f, 0.0f);
      glVertex_V3f_C3f_T2f(Q[j - 1].x, Q[j - 1].y, Q[j - 1].z, color[0] * a, color[1] * a, color[2] * a, 0.5f, 1.0f);
      glVertex_V3f_C3f_T2f(Q[j].x, Q[j].y, Q[j].z, color[0] * b, color[1] * b, color[2] * b, 0.5f, 1.0f);
      glVertex_V3f_C3f_T2f(P[j].x, P[j].y, P[j].z, color[0] * b, color[1] * b, color[2] * b, 0.5f, 0.0f);
    }
    glEnd();
  }
  EndPass();
}
