/*
 * Records the object's position and sideways axis in a ring of samples and draws them as a smooth,
 * narrowing, fading ribbon. Init checks the parameters, works out the steps per drawn point and
 * allocates the ring; without a ring both Update and the drawing do nothing. Update fills the
 * ring, and RenderCallBack walks it back from the newest completed sample. The start and stop
 * messages change only the on flag, so samples survive a stop until they are cleared, overwritten
 * or the component is set up again.
 */
#include "components/presentation/trailcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"
#include "render/varnis.h"

namespace {

constexpr u32 kTriangleStrip = 0x98, kAlphaGreater = 4, kBlendSrcAlpha = 4, kBlendInvSrcAlpha = 5;
constexpr f32 kAlphaCut = 0.25f;

ComponentStructDescEntry aTrailComponentStructDesc[12] = {
    {0x8DDAF3EE, kParamInt, TrailComponent::kOnAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, TrailComponent::kStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, TrailComponent::kStopMsg, 0, nullptr, 0},
    {0x9A666965, kParamInt, TrailComponent::kClearMsg, 0, nullptr, 0},
    {0xC2267172, kParamInt, TrailComponent::kIntervalFrames, 0, nullptr, 0},
    {0x1479F8C7, kParamInt, TrailComponent::kCapacity, 0, nullptr, 0},
    {0xF6A5B4B4, kParamFloat, TrailComponent::kHeadWidth, 0, nullptr, 0},
    {0x438170DA, kParamFloat, TrailComponent::kTailWidth, 0, nullptr, 0},
    {0x665648E9, kParamInt, TrailComponent::kColour, 0, nullptr, 0},
    {0x82660D72, kParamInt, TrailComponent::kTexture, 0, nullptr, 0},
    {0x95ABA708, kParamInt, TrailComponent::kSubdivisions, 0, nullptr, 0},
    {0xA3BF687A, kParamFloat, TrailComponent::kFadeStart, 0, nullptr, 0},
};

TrailComponentFactory gTrailComponentFactory;

// The two edge points of a sample at half-width w.
struct Edges {
  V_t a, b;
};
Edges EdgesOf(const TrailComponent::Sample& s, f32 w) {
  using namespace Corvanth::Math;
  // The side vector is used at its own length, so a scaled object widens its ribbon too. The full
  // width is twice w.
  const V_t off = Scale(s.side, w);
  return {Sub(s.pos, off), Add(s.pos, off)};
}

// The Catmull-Rom point at t of the segment p1 to p2.
V_t CatmullRom(const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, f32 t) {
  // The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the bend between
  // them.
  const f32 t2 = t * t, t3 = t2 * t;
  auto axis = [&](f32 a, f32 b, f32 c, f32 d) {
    return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 + (3.0f * b - a - 3.0f * c + d) * t3);
  };
  return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
}

}  // namespace

using Corvanth::Math::MtxRow;

TrailComponent::TrailComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

TrailComponent::~TrailComponent() { delete[] mpSamples; }

u32 TrailComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }
f32 TrailComponent::Float(u32 at) const { return be_load<f32>(mParams + at); }

void TrailComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 12, aTrailComponentStructDesc);
}

void TrailComponent::Init() {
  mMultiplier = 1.0f;
  // The parameter counts frames at 30 a second: 3 gives a sample every 0.1 seconds.
  mSampleInterval = (f32)(s32)Word(kIntervalFrames) / 30.0f;
  delete[] mpSamples;
  mpSamples = nullptr;
  mCapacity = 0;
  // Done before the range check, so a refused setup leaves an empty trail and not an old count
  // without a ring.
  Reset();
  const s32 n = (s32)Word(kCapacity), r = (s32)Word(kSubdivisions);
  if (n < kMinCapacity || n > kMaxCapacity || r < 1 || r > kMaxSubdivisions) {
    // The steps divide by (capacity - 2) x subdivisions and the count is one byte; the drawing
    // steps by 1 / subdivisions, which must stay large enough to reach 1.
    if (Word(kCapacity) != 0 || Word(kSubdivisions) != 0)
      OSReport("TrailComponent::Init - capacity %d (3 to 127) or subdivisions %d (1 to %d) out of range; no trail\n", n,
               r, kMaxSubdivisions);
    return;
  }
  // A full ring of n samples draws n - 2 segments of r steps each. With n = 12 and r = 4 that is
  // 40 steps: distance grows by 0.025 a step and reaches 1 at the last one, while the width goes
  // from head to tail value.
  const f32 steps = (f32)((n - 2) * r);
  mWidthStep = (Float(kHeadWidth) - Float(kTailWidth)) / steps;
  mDistanceStep = 1.0f / steps;
  mParamStep = 1.0f / (f32)r;
  mpSamples = new (std::nothrow) Sample[(u32)n];
  if (!mpSamples) {
    OSReport("TrailComponent::Init - no room for a ring of %d samples; no trail\n", n);
    return;
  }
  for (s32 i = 0; i < n; ++i) mpSamples[i] = Sample{{0, 0, 0}, {0, 0, 0}};
  mCapacity = n;
}

void TrailComponent::Reset() {
  mCount = 0;
  mWrite = 0;
  // A timer of zero makes the next active update complete a sample at once.
  mSampleTimer = 0.0f;
}

void TrailComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpSamples || !mpContainer) return;
  mSampleTimer -= dt;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  // The slot being written follows the object on every update but joins the count only when the
  // timer runs out. A full ring overwrites its oldest sample here.
  mpSamples[mWrite] = Sample{MtxRow(*w, 3), MtxRow(*w, 0)};
  if (mSampleTimer > 0.0f) return;
  mSampleTimer = mSampleInterval;
  if (mCount < mCapacity) ++mCount;
  if (++mWrite >= mCapacity) mWrite = 0;
}

int TrailComponent::Render(int mode) {
  if (mode == 0) {
    RenderCallBack(this);
    return 1;
  }
  if (!mOn || !mpContainer) return 0;
  mDrawPos = MtxRow(*mpContainer->GetWorldMtx(), 3);
  // Only a sphere round the object's present position is tested, not the length of the ribbon
  // behind it.
  const Sphere s = {mDrawPos, kCullRadius};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  if (seen) RenderObj_AddCB(kBin, 0, [](void* p) { RenderCallBack(static_cast<TrailComponent*>(p)); }, this, &mDrawPos);
  return seen;
}

void TrailComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Word(kStartMsg)) mOn = 1;
  if ((u32)msg == Word(kStopMsg)) mOn = 0;
  if ((u32)msg == Word(kClearMsg)) Reset();
}

// Emptying the ring keeps the ribbon from being stretched between samples taken before and after
// the call.
void TrailComponent::Beam(const Mtx_t*) { Reset(); }

void* TrailComponent::PersistenceLoad(void* p) {
  mOn = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void* TrailComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mOn);
  return static_cast<u8*>(p) + 4;
}

void TrailComponent::PersistenceReset() { mOn = Word(kOnAtReset) ? 1 : 0; }

void TrailComponent::RenderCallBack(TrailComponent* t) {
  if (t->mCount <= 0 || !t->mpSamples) return;
  const s32 count = t->mCount;
  // Fog is remembered and put back only if it was on.
  const u8 fog = glIsEnabled(kGLFog);
  glDisable(kGLFog);
  glAlphaTestPushEXT();
  glEnable(kGLAlphaTest);
  glAlphaFunc(kAlphaGreater, kAlphaCut);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, t->Word(kTexture));
  // The ribbon can twist and be seen from either side, so both faces must be drawn.
  glDisable(kGLCullFace);
  glBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
  glEnable(kGLBlend);
  const u32 colour = t->Word(kColour);
  // Red is the lowest byte, then green, then blue; the top byte is not used. 0x000080FF gives red
  // 1, green about 0.5 and blue 0.
  const f32 r = (f32)(colour & 0xFF) / 255.0f, g = (f32)((colour >> 8) & 0xFF) / 255.0f,
            b = (f32)((colour >> 16) & 0xFF) / 255.0f;

  // The walk goes back from the newest completed sample.
  s32 at = t->mWrite - 1;
  // The write index is 0 only after wrapping, when the count equals the capacity, so count - 1 is
  // then the last slot of the ring.
  if (at < 0) at = count - 1;
  auto back = [&] {
    if (--at < 0) at = count - 1;
  };
  f32 w = t->Float(kHeadWidth);
  // The newest sample has no neighbour ahead of it, so it stands in as its own p0 for the first
  // segment.
  Edges p0 = EdgesOf(t->mpSamples[at], w), p1 = p0;
  back();
  Edges p2 = EdgesOf(t->mpSamples[at], w);
  back();

  glBegin(kTriangleStrip);
  glColor4f(r, g, b, 1.0f);
  glTexCoord2f(0, 0);
  glVertex3f(p0.a.x, p0.a.y, p0.a.z);
  glTexCoord2f(0, 1);
  glVertex3f(p0.b.x, p0.b.y, p0.b.z);
  const f32 fadeStart = t->Float(kFadeStart);
  f32 d = 0.0f, u = 1.0f;
  // Each pass draws the segment p1 to p2 and looks one sample further for p3, so curves appear
  // only from three samples on. The last pass, with remaining at 0, draws nothing.
  for (s32 remaining = count - 2; remaining >= 0; --remaining) {
    // The width is taken once per segment for a sample two places ahead, so the first three
    // samples all get the head width.
    const Edges p3 = EdgesOf(t->mpSamples[at], w);
    if (remaining > 0) back();
    // s stops short of 1 because the end of a segment is the s = 0 point of the next.
    for (f32 s = 0.0f; s < 1.0f; s += t->mParamStep) {
      d += t->mDistanceStep;
      w -= t->mWidthStep;
      f32 alpha = 1.0f;
      if (d >= fadeStart) {
        // The fade is slow at first: with a start of 0.5, d = 0.75 gives f = 0.5 and alpha 0.75. A
        // start of 1 or more takes the other branch, which avoids dividing by zero.
        const f32 f = fadeStart < 1.0f ? (d - fadeStart) / (1.0f - fadeStart) : 1.0f;
        alpha = 1.0f - f * f;
        if (alpha < 0.0f) alpha = 0.0f;
      }
      alpha *= t->mMultiplier;
      if (remaining > 0) {
        const V_t a = CatmullRom(p0.a, p1.a, p2.a, p3.a, s), e = CatmullRom(p0.b, p1.b, p2.b, p3.b, s);
        glColor4f(r, g, b, alpha);
        glTexCoord2f(u, 0);
        glVertex3f(a.x, a.y, a.z);
        glColor4f(r, g, b, alpha);
        glTexCoord2f(u, 1);
        glVertex3f(e.x, e.y, e.z);
        // u alternates between 0 and 1, so each step spans the whole texture and every second one
        // is mirrored, leaving no seam.
        u = 1.0f - u;
      }
    }
    p0 = p1;
    p1 = p2;
    p2 = p3;
  }
  glEnd();
  glDisable(kGLLighting);
  glDisable(kGLBlend);
  glDisable(kGLTexture2D);
  if (fog) glEnable(kGLFog);
  glAlphaTestPopEXT();
  glEnable(kGLCullFace);
}

TrailComponentFactory::TrailComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TrailComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TrailComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TrailComponent::kType, (int)TrailComponent::kParamBytes, aTrailComponentStructDesc,
                                  12);
}

Component* TrailComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) TrailComponent(name, container, params);
}
