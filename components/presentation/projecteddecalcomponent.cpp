/*
 * Aims a beam from its container each frame, casts a ray along it and draws an additive patch on
 * whatever the ray strikes. Update does the work in order: fade, aim, ray cast, surface frame,
 * extents. Render only reads the matrix, extents and mHit that Update left, either at once or
 * through the render queue. A flag picks one of two shapes, a four-cornered cone footprint or a
 * longer strip cut in slices. A missed ray or an impossible shape clears mHit, so old extents are
 * not drawn.
 */
#include "components/presentation/projecteddecalcomponent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "anim/animmtx.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"

namespace {

using namespace Corvanth::Math;

constexpr u32 kTriangleStrip = 0x98;
constexpr u32 kBlendOne = 1, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr f32 kPi = 3.14159265358979f;

// The two flag rows share one word, so their fourth column holds the bit that tells them apart.
// The row count, 14, is repeated in LoadParams and Create and must change with the table.
ComponentStructDescEntry aProjectedDecalComponentStructDesc[14] = {
    {0xFD0BF652, kParamMarker, ProjectedDecalComponent::kPlacement, 0, nullptr, 0},
    {0x134561F5, kParamFlag, ProjectedDecalComponent::kFlags, ProjectedDecalComponent::kFlagCone, nullptr, 0},
    {0x082EBEDB, kParamFlag, ProjectedDecalComponent::kFlags, ProjectedDecalComponent::kFlagPlaced, nullptr, 0},
    {0x80953DE2, kParamInt, ProjectedDecalComponent::kFadeByItself, 0, nullptr, 0},
    {0x82660D72, kParamInt, ProjectedDecalComponent::kTexture, 0, nullptr, 0},
    {0xB68B310F, kParamInt, ProjectedDecalComponent::kColour, 0, nullptr, 0},
    {0x750F694A, kParamInt, ProjectedDecalComponent::kCreateMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, ProjectedDecalComponent::kDestroyMsg, 0, nullptr, 0},
    {0xE5057A82, kParamInt, ProjectedDecalComponent::kFadeOutMsg, 0, nullptr, 0},
    {0xD200C32C, kParamFloat, ProjectedDecalComponent::kFadeTime, 0, nullptr, 0},
    {0x8C3D8164, kParamFloat, ProjectedDecalComponent::kWidth, 0, nullptr, 0},
    {0xF861EF15, kParamInt, ProjectedDecalComponent::kAliveAtReset, 0, nullptr, 0},
    {0x93875A49, kParamFloat, ProjectedDecalComponent::kRange, 0, nullptr, 0},
    {0x39931633, kParamInt, ProjectedDecalComponent::kFilter, 0, nullptr, 0},
};

ProjectedDecalComponentFactory gProjectedDecalComponentFactory;


}  // namespace

// The base class gets the address of mParams before the body fills the block, so its constructor
// can keep the pointer but can't read parameters through it.
ProjectedDecalComponent::ProjectedDecalComponent(int name, ComponentContainer* container, const void* params)
    : DecalLifeComponent(mParams, {kFadeByItself, kCreateMsg, kDestroyMsg, kFadeOutMsg, kFadeTime, kAliveAtReset}) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Identity(&mSurfaceMtx);
}

u32 ProjectedDecalComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 ProjectedDecalComponent::Float(u32 at) const { return be_load<f32>(mParams + at); }

void ProjectedDecalComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 14, aProjectedDecalComponentStructDesc);
}

void ProjectedDecalComponent::Init() {
  mLife.ResetFading();
  Identity(&mSurfaceMtx);
  Decal_UnpackColour(Word(kColour), mColour);
}

void ProjectedDecalComponent::AimBeam(V_t* origin, V_t* dir) const {
  Mtx_t world;
  if (mpContainer)
    world = *mpContainer->GetWorldMtx();
  else
    Identity(&world);
  const V_t z = MtxRow(world, 2);
  if (!(Word(kFlags) & kFlagPlaced)) {
    *dir = z;
    *origin = MtxRow(world, 3);
    return;
  }
  // A frame about the container's z axis whose x axis lies level.
  V_t s = Cross(Vec(0, 1, 0), z);
  if (LengthSq(s) > 0.00001f) V_Norm(&s);
  // Only the container's z axis and position enter this frame, so its roll about z doesn't turn
  // the placed source. With z = (0,0,1), s is (1,0,0) and u is (0,1,0).
  const V_t u = Cross(z, s);
  Mtx_t frame;
  SetMtxRow(&frame, 0, s, 0);
  SetMtxRow(&frame, 1, u, 0);
  SetMtxRow(&frame, 2, z, 0);
  SetMtxRow(&frame, 3, MtxRow(world, 3), 1);
  const V_t p = {Float(kPlacement), Float(kPlacement + 4), Float(kPlacement + 8)};
  const Q_t q = {Float(kPlacement + 12), Float(kPlacement + 16), Float(kPlacement + 20), Float(kPlacement + 24)};
  Mtx_t placed, beam;
  Mtx_QV(&placed, &q, &p);
  Anim_MtxMul(&beam, &placed, &frame);
  *dir = MtxRow(beam, 2);
  *origin = MtxRow(beam, 3);
}

// Builds the extents in a local array and copies them only when all are finite; on false the old
// maExtents stay and Update clears mHit. e[0] and e[1] place the two ends along the beam's path
// over the surface, e[2] and e[3] are half-widths.
bool ProjectedDecalComponent::Shape(const V_t& dir, const V_t& n, f32 d) {
  const f32 range = Float(kRange), width = Float(kWidth);
  const f32 c = std::clamp(Dot(n, dir), -1.0f, 1.0f);
  f32 e[4];
  if (Word(kFlags) & kFlagCone) {
    const f32 a = std::atan(0.5f * width / range);
    // q is the angle between beam and surface: a beam straight down has c = -1 and q = pi/2. With
    // width 2, range 10 and d 5, a is atan(0.1), the spread term is 0.5 and all four extents are
    // 0.8.
    const f32 q = std::acos(c) - 0.5f * kPi;
    const f32 sinPlus = std::sin(q + a), sinMinus = std::sin(q - a);
    // q must exceed the half-angle a, or the far edge of the cone never meets the surface. The
    // negated test also refuses a NaN, as from a width and range of 0.
    if (!(sinMinus > 0.0f) || !(sinPlus * sinMinus > 0.0f)) return false;
    const f32 spread = d * std::sin(a);
    e[0] = 0.3f + spread / sinPlus;
    e[1] = 0.3f + spread / sinMinus;
    e[2] = e[3] = 0.3f + std::sin(q) * spread / std::sqrt(sinPlus * sinMinus);
  } else {
    // For range 10, d 5 and a sine of 0.6, k is 3, along 91 and m 4, so e[1] is about 5.54. across
    // is about 2.26: a width of 4 gives e[3] near 4.90, while a width of 2 makes wide negative and
    // leaves no shape.
    const f32 k = d * std::sin(std::acos(c));
    const f32 along = range * range - k * k;
    const f32 t = std::tan(0.087f);
    const f32 across = t * (k / std::cos(0.087f) / t - 0.5f * range * std::sqrt(3.0f));
    const f32 wide = width * width - across * across;
    if (along < 0.0f || wide < 0.0f) return false;
    const f32 m = std::sqrt(std::max(0.0f, d * d - k * k));
    e[0] = -0.5f;
    e[1] = std::sqrt(along) - m;
    e[2] = 1.2f;
    e[3] = 1.6f + std::sqrt(wide);
  }
  for (f32 v : e)
    if (!std::isfinite(v)) return false;
  std::copy(e, e + 4, maExtents);
  return true;
}

void ProjectedDecalComponent::Update(float dt) {
  Component::Update(dt);
  if (!mLife.mAlive) return;
  mLife.Update(dt, FadeTime());
  // The fade step may have ended the decal's life, so this is tested again before the ray cast.
  if (!mLife.mAlive) return;

  V_t origin, dir;
  AimBeam(&origin, &dir);
  const f32 range = Float(kRange);
  const V_t to = Add(origin, Scale(dir, range));
  f32 f = 0.0f;
  V_t n = {0, 1, 0};
  mHit = ComponentContainerMgr::RayCast(&origin, &to, Word(kFilter), &f, &n) ? 1 : 0;
  if (!mHit) return;
  const f32 d = range * f;
  const V_t hit = Add(origin, Scale(dir, d));

  // The surface's frame: x across the beam, z the normal.
  V_t t = Cross(dir, n);
  // A beam nearly square to the surface leaves almost no cross product, so any tangent will do.
  // For n = (0,1,0) the first substitute is zero too, and the second gives (0,0,-1).
  if (V_Norm(&t) <= 0.01f) {
    t = Vec(n.z, 0, -n.x);
    if (V_Norm(&t) <= 0.01f) t = Vec(0, n.z, -n.y);
  }
  const V_t b = Cross(n, t);
  SetMtxRow(&mSurfaceMtx, 0, t, 0);
  SetMtxRow(&mSurfaceMtx, 1, b, 0);
  SetMtxRow(&mSurfaceMtx, 2, n, 0);
  SetMtxRow(&mSurfaceMtx, 3, Add(hit, Scale(n, kLift)), 1);
  if (!Shape(dir, n, d)) mHit = 0;
}

int ProjectedDecalComponent::Render(int mode) {
  if (!mLife.mAlive || !mHit) return 0;
  if (mode == 0) {
    RenderCallBack(this);
    return 0;
  }
  const Mtx_t* world = mpContainer ? mpContainer->GetWorldMtx() : nullptr;
  const V_t at = world ? MtxRow(*world, 3) : V_t{0, 0, 0};
  RenderObj_AddCB(kBin, 0, [](void* p) { RenderCallBack(static_cast<ProjectedDecalComponent*>(p)); }, this, &at);
  return 0;
}

void ProjectedDecalComponent::RenderCallBack(ProjectedDecalComponent* pd) {
  glPushMultMatrixf(pd->mSurfaceMtx.m);
  glDepthMask(0);
  const bool blendWas = glIsEnabled(kGLBlend) != 0;
  glEnable(kGLBlend);
  glBlendFunc(kBlendOne, kBlendOne);
  // Culling is off because the two halves of the sliced strip below wind in opposite directions.
  glDisable(kGLCullFace);
  const bool textureWas = glIsEnabled(kGLTexture2D) != 0;
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, pd->Word(kTexture));
  const bool fogWas = glIsEnabled(kGLFog) != 0;
  glDisable(kGLFog);

  const f32* c = pd->mColour;
  const f32 alpha = c[3] * pd->GetFadeAlphaValue();
  auto vertex = [&](f32 s, f32 tc, f32 x, f32 y) {
    glColor4f(c[0], c[1], c[2], alpha);
    glTexCoord2f(s, tc);
    glVertex3f(x, y, 0.0f);
  };
  const f32* e = pd->maExtents;
  if (pd->Word(kFlags) & kFlagCone) {
    glBegin(kTriangleStrip);
    vertex(0, 1, -e[2], -e[0]);
    vertex(1, 1, e[2], -e[0]);
    vertex(0, 0, -e[3], e[1]);
    vertex(1, 0, e[3], e[1]);
    glEnd();
  } else {
    // Each half runs from the outer edge (texture v 0 or 1) to the centre line (0.5). Eight slices
    // limit the texture skew that two large triangles would show as the width changes from e[2] to
    // e[3].
    for (int side = 0; side < 2; ++side) {
      const f32 sign = side ? 1.0f : -1.0f, v = side ? 1.0f : 0.0f;
      glBegin(kTriangleStrip);
      for (int i = 0; i <= 8; ++i) {
        const f32 t = (f32)i * 0.125f;
        const f32 y = e[0] + t * (e[1] - e[0]), w = e[2] + t * (e[3] - e[2]);
        vertex(t, v, sign * w, y);
        vertex(t, 0.5f, 0, y);
      }
      glEnd();
    }
  }

  // Texturing, blending and fog go back to their state on entry, while culling, the blend function
  // and depth writes are left at fixed values.
  if (!textureWas) glDisable(kGLTexture2D);
  if (!blendWas) glDisable(kGLBlend);
  if (fogWas) glEnable(kGLFog);
  glEnable(kGLCullFace);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glDepthMask(1);
  glPopMatrix();
}

ProjectedDecalComponentFactory::ProjectedDecalComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ProjectedDecalComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ProjectedDecalComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ProjectedDecalComponent::kType, (int)ProjectedDecalComponent::kParamBytes,
                                  aProjectedDecalComponentStructDesc, 14);
}

Component* ProjectedDecalComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ProjectedDecalComponent(name, container, params);
}
