/*
 * Casts the beam's ray once per Update and stores the result in mHit, mLength and mHitNormal,
 * which the decals, the impact object and the drawing then share. Update also times the damage to
 * the person in the beam, through a table of calls that may be null; without it the beam runs to
 * its full range and meets nothing. Render culls the beam and queues RenderCallBack, which draws
 * from the state the last Update left.
 */
#include "components/gameplay/lasercomponent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "render/texture.h"
#include "render/varnis.h"
#include "resources/db.h"

const LaserPersonCalls* LaserComponent_pPersonCalls = nullptr;

namespace {

using namespace Corvanth::Math;

constexpr int kMsgStart = (int)0x9F79558F, kMsgStop = (int)0xB95616B6;
constexpr u32 kTriangleStrip = 0x98, kBlendOne = 1, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr float kGlowLift = 0.02f;  // the sprite stands this far off the surface

// The type of each row must match its reader: kParamInt words are read with W, kParamFloat words
// with F. The sixteen 4-byte offsets fill kParamBytes exactly.
ComponentStructDescEntry aLaserStructDesc[LaserComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, LaserComponent::kAtActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, LaserComponent::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, LaserComponent::kAtStopMsg, 0, nullptr, 0},
    {0x4C4391A4, kParamInt, LaserComponent::kAtBeamMesh, 0, nullptr, 0},
    {0x9884E60E, kParamInt, LaserComponent::kAtDecalTexture, 0, nullptr, 0},
    {0x8C3D8164, kParamFloat, LaserComponent::kAtDecalSize, 0, nullptr, 0},
    {0xFA8175F9, kParamFloat, LaserComponent::kAtDecalSpacing, 0, nullptr, 0},
    {0xCC55397A, kParamInt, LaserComponent::kAtImpactArchetype, 0, nullptr, 0},
    {0x4EC40395, kParamInt, LaserComponent::kAtImpactTexture, 0, nullptr, 0},
    {0xA45759F1, kParamFloat, LaserComponent::kAtImpactMinSize, 0, nullptr, 0},
    {0x685A22FE, kParamFloat, LaserComponent::kAtImpactMaxSize, 0, nullptr, 0},
    {0x24D9B7CE, kParamFloat, LaserComponent::kAtImpactSizeDistance, 0, nullptr, 0},
    {0x93875A49, kParamFloat, LaserComponent::kAtRange, 0, nullptr, 0},
    {0x11C8546C, kParamFloat, LaserComponent::kAtDamage, 0, nullptr, 0},
    {0xB29A809B, kParamFloat, LaserComponent::kAtDelay, 0, nullptr, 0},
    {0xD2B16B66, kParamInt, LaserComponent::kAtHitMsg, 0, nullptr, 0},
};

LaserComponentFactory gLaserComponentFactory;

// v / |v|, and |v|; v itself when its length is 0.
V_t Unit(V_t v, float* length) {
  const float l = Length(v);
  if (length) *length = l;
  return l > 0.0f ? Scale(v, 1.0f / l) : v;
}

// The first three rows are axes, with 0 in the last column, and the fourth is the position, with
// 1. Update reads the world matrix in the same layout: row 2 is forward and row 3 the position.
void SetRows(Mtx_t* m, const V_t& a, const V_t& b, const V_t& c, const V_t& t) {
  SetMtxRow(m, 0, a, 0.0f);
  SetMtxRow(m, 1, b, 0.0f);
  SetMtxRow(m, 2, c, 0.0f);
  SetMtxRow(m, 3, t, 1.0f);
}

}  // namespace

LaserComponent::LaserComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

LaserComponent::~LaserComponent() {
  if (ComponentContainer* c = mpImpact) {
    // The member is cleared before the release, so nothing that runs during it can reach the
    // object through this component.
    mpImpact = nullptr;
    c->Release();
  }
}

u32 LaserComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float LaserComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void LaserComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aLaserStructDesc);
}

void LaserComponent::Init() {
  Component_CheckSends(this, "LaserComponent", mParams);
  if (const u32 mesh = W(kAtBeamMesh)) mpBeamMesh = static_cast<Mesh3d*>(DB_GetMesh3d(mesh));
  // The test of mpImpact keeps a repeated Init from creating a second object and losing the first.
  // The new object is stopped at once and stays so until Update finds a hit.
  if (const u32 archetype = W(kAtImpactArchetype); archetype && !mpImpact && mpContainer) {
    mpImpact = ComponentContainerMgr::CreateContainer(mpContainer->GetWorldMtx(), (int)archetype, 1, 0, 0, nullptr);
    if (mpImpact) mpImpact->SendMsg(kMsgStop, 1);
  }
}

void LaserComponent::Message(int msg) {
  // Unset message parameters are zero, so a zero message would match them and flip the switch.
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg))
    mOn = 1;
  else if ((u32)msg == W(kAtStopMsg))
    mOn = 0;
}

void LaserComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpContainer) return;
  // Kept before the ray overwrites mHit; the decal step needs to know whether contact began in
  // this frame.
  const int hadHit = mHit;
  const Mtx_t& w = *mpContainer->GetWorldMtx();
  const V_t start = MtxRow(w, 3), z = MtxRow(w, 2);
  const float range = F(kAtRange);
  const LaserPersonCalls* calls = LaserComponent_pPersonCalls;
  void* person = nullptr;
  // A laser with neither a beam mesh nor a glow texture casts no ray, so it meets and hurts
  // nobody. When no ray is cast, person stays null and the damage state below is reset.
  if (mOn && (mpBeamMesh || W(kAtImpactTexture))) {
    const V_t end = Add(start, Scale(z, range));
    float fraction = 1.0f;
    V_t normal = mHitNormal;
    if (calls && calls->rayCast(&start, &end, kLayerBullet, &fraction, &normal, &person)) {
      mHit = 1;
      // The fraction is the share of the full range: 0.25 of a range of 40 gives a beam of 10.
      mLength = fraction * range;
      mHitNormal = normal;
    } else {
      mHit = 0;
      mLength = range;
      person = nullptr;
    }
  }
  mDamageTimer -= dt;
  if (person) {
    bool hitNow = true;
    if (person == mpLastPerson) {
      // With a delay of 0.5 and frames of 0.25, first contact hurts at once and sets the timer to
      // 0.5; the next frame leaves 0.25, and the one after reaches 0 and hurts again.
      hitNow = mDamageTimer <= 0.0f;
    } else {
      // A change straight from one person to another counts as a new contact: the message is sent
      // and the hit does not wait for the timer.
      mpLastPerson = person;
      if (const u32 msg = W(kAtHitMsg)) mpContainer->SendMsg((int)msg, 0);
    }
    if (hitNow) {
      const float damage = F(kAtDamage);
      if (damage > 0.0f) {
        mDamageTimer = F(kAtDelay);
        // The table needs no null test here, because person can only have been set by its rayCast.
        calls->hitByLaser(person, damage);
      } else {
        // The person is still told of the beam, with a damage of 0. The timer is not set again, so
        // once it has run out this call comes every frame.
        calls->hitByLaser(person, 0.0f);
      }
    }
  } else {
    // Forgetting the person makes a return into the beam a new contact, with its message and an
    // immediate hit.
    mpLastPerson = nullptr;
    mDamageTimer = F(kAtDelay);
  }
  const V_t p = Add(start, Scale(z, mLength));
  if (mOn && W(kAtDecalTexture) && mHit && !person) {
    // The first frame of contact lays a decal wherever it falls. After that the distance counts
    // from the last decal, not the last frame, so slow sweeps add up: with a spacing of 0.5 and
    // 0.2 per frame, the third frame reaches 0.6 and lays one.
    if (!hadHit || Length(Sub(p, mLastDecal)) > F(kAtDecalSpacing)) {
      DecalMgr::AddDecal(&p, &mHitNormal, nullptr, F(kAtDecalSize), W(kAtDecalTexture), 0, 0.0f, 0.0f, 0.0f);
      mLastDecal = p;
    }
  }
  if (!mpImpact) return;
  if (!(mOn && mHit)) {
    mpImpact->SendMsg(kMsgStop, 1);
    return;
  }
  mpImpact->SendMsg(kMsgStart, 1);
  const V_t n = mHitNormal;
  float l = 0.0f;
  // The impact object needs two axes across the normal. The cross product with the beam shrinks
  // towards zero when the beam strikes head-on, so a horizontal vector across the normal is tried
  // next, and for a near-vertical normal one in the y-z plane. A beam straight down on a floor,
  // normal (0, 1, 0), fails both tests and ends with a = (0, 0, -1).
  V_t a = Unit(Cross(z, n), &l);
  if (l <= 0.01f) {
    a = Unit(Vec(n.z, 0.0f, -n.x), &l);
    if (l <= 0.01f) a = Vec(0.0f, n.z, -n.y);
  }
  const V_t b = Cross(n, a);
  Mtx_t m;
  SetRows(&m, a, b, n, p);
  mpImpact->SetLocalMtx(&m);
  mpImpact->SetFlags(ComponentContainer::kMovable);
}

float LaserComponent::ImpactSize() const {
  const float lo = F(kAtImpactMinSize), hi = F(kAtImpactMaxSize), distance = F(kAtImpactSizeDistance);
  // A distance of 0 or less would divide by it: the sprite is then at its largest.
  if (!(distance > 0.0f)) return hi;
  // With sizes 0.1 to 0.5 over a distance of 20, a beam of 10 gives 0.3; a beam of 40 would give
  // 0.9 and is held at 0.5.
  const float s = lo + mLength * (hi - lo) / distance;
  return std::max(lo, std::min(hi, s));
}

int LaserComponent::Render(int pass) {
  if (pass == 0) {
    RenderCallBack(this);
    return 1;
  }
  if (!mOn || !mpContainer) return 0;
  const Mtx_t& w = *mpContainer->GetWorldMtx();
  const V_t start = MtxRow(w, 3);
  // The sphere is centred halfway along the beam with half its length as radius, so it spans both
  // ends: a beam of 10 has its centre 5 ahead and a radius of 5.
  const Sphere s = {Add(start, Scale(MtxRow(w, 2), 0.5f * mLength)), 0.5f * mLength};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  // The queue holds a bare pointer to this component, which must stay alive until the bin is
  // drawn.
  if (seen) RenderObj_AddCB(kBin, 0, [](void* c) { RenderCallBack(static_cast<LaserComponent*>(c)); }, this, &start);
  return seen;
}

void LaserComponent::RenderCallBack(LaserComponent* c) {
  if (!c->mpContainer) return;
  // Fog would mix its colour into the beam and the additive glow. It is switched back on at the
  // end only if it was on before.
  const bool fog = glIsEnabled(kGLFog) != 0;
  if (fog) glDisable(kGLFog);
  const Mtx_t& w = *c->mpContainer->GetWorldMtx();
  const V_t start = MtxRow(w, 3), z = MtxRow(w, 2);
  if (c->mpBeamMesh) {
    // The side axes are built from the beam direction alone, so the object's roll does not turn
    // the mesh.
    const V_t x = Unit(Vec(z.z, 0.0f, -z.x), nullptr);
    const V_t y = Unit(Cross(z, x), nullptr);
    Mtx_t m;
    SetRows(&m, x, y, z, start);
    glPushMultMatrixf(m.m);
    glScalef(1.0f, 1.0f, c->mLength);
    Mesh3d_Render(c->mpBeamMesh);
    glPopMatrix();
  }
  if (c->mHit && c->W(kAtImpactTexture)) {
    const float s = c->ImpactSize();
    const V_t n = c->mHitNormal;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // The branch follows the largest component of the normal, so the chosen vector cannot vanish
    // for a unit normal. For a floor, (0, 1, 0), u is (0, 0, -1) and v becomes (-1, 0, 0).
    V_t u = ax >= ay && ax >= az ? Vec(-n.z, 0.0f, n.x) : Vec(0.0f, n.z, -n.y);
    u = Unit(u, nullptr);
    V_t v = Cross(n, u);
    u = Scale(u, s);
    v = Scale(v, s);
    // The lift keeps the sprite from fighting the surface for the same depth.
    const V_t centre = Add(Add(start, Scale(z, c->mLength)), Scale(n, kGlowLift));
    glEnable(kGLBlend);
    glBlendFunc(kBlendOne, kBlendOne);
    // The glow only adds light, so it must not write depth and hide what is drawn behind it later.
    glDepthMask(0);
    glEnable(kGLTexture2D);
    glBindTexture(kGLTexture2D, c->W(kAtImpactTexture));
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The corners run in zigzag order, as a triangle strip needs, and match st entry by entry.
    // Since u and v have length s, the sprite is 2s wide.
    const V_t corners[4] = {Sub(Sub(centre, u), v), Sub(Add(centre, u), v), Add(Sub(centre, u), v),
                            Add(Add(centre, u), v)};
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    glBegin(kTriangleStrip);
    for (int i = 0; i < 4; ++i) {
      glTexCoord2f(st[i][0], st[i][1]);
      glVertex3f(corners[i].x, corners[i].y, corners[i].z);
    }
    glEnd();
    glDisable(kGLTexture2D);
    glDisable(kGLBlend);
    // Unlike fog, the blend function and depth mask return to fixed values, not to the ones found
    // on entry.
    glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    glDepthMask(1);
  }
  if (fog) glEnable(kGLFog);
}

void* LaserComponent::PersistenceSave(void* p) {
  // Only the switch is saved; the hit, length and damage timer come from later updates.
  be_store<u32>(p, mOn ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* LaserComponent::PersistenceLoad(void* p) {
  mOn = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void LaserComponent::PersistenceReset() { mOn = W(kAtActive) ? 1 : 0; }

LaserComponentFactory::LaserComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void LaserComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LaserComponent::kType, this);
  ArchetypeMgr::RegisterComponent(LaserComponent::kType, (int)LaserComponent::kParamBytes, aLaserStructDesc,
                                  LaserComponent::kNumParams);
}

Component* LaserComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LaserComponent(name, container, params);
}
