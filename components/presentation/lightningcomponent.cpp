/*
 * Fires lightning bolts from a pool, grows each one point by point, fades it and draws it as a
 * textured ribbon. The component's Update turns elapsed time into firings: Placement picks a
 * frame, Fire lays out the whole path of the next bolt, and Lightning::Update then reveals and
 * fades it. Both classes count owed steps in float accumulators and keep the remainder between
 * frames. The bolts hold a pointer to the component's parameter block and size their arrays from
 * it, so a changed segment count needs a new Init.
 */
#include "components/presentation/lightningcomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/animmtx.h"
#include "core/qornfrustum.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/varnis.h"

using LP = LightningComponentParams;

#define LP_AT(field) (u32) offsetof(LightningComponentParams, field)

// Offsets come from the struct, so the table follows its layout. Rows of type kParamFlag share one
// word between them, and their fourth column is the bit each one stands for.
ComponentStructDescEntry aLightningComponentStructDesc[LightningComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, LP_AT(onAtReset), 0, nullptr, 0},
    {0x9F79558F, kParamInt, LP_AT(startMsg), 0, nullptr, 0},
    {0xB95616B6, kParamInt, LP_AT(stopMsg), 0, nullptr, 0},
    {0x5AD22641, kParamInt, LP_AT(strikeMsg), 0, nullptr, 0},
    {0x899683FB, kParamFloat, LP_AT(minWidth), 0, nullptr, 0},
    {0xB59BBCA2, kParamFloat, LP_AT(maxWidth), 0, nullptr, 0},
    {0x4FF338FC, kParamFloat, LP_AT(freq) + 0, 0, nullptr, 0},
    {0xD6FA6946, kParamFloat, LP_AT(phase) + 0, 0, nullptr, 0},
    {0xA1FD59D0, kParamFloat, LP_AT(amplitude), 0, nullptr, 0},
    {0x64DE6B3F, kParamFloat, LP_AT(freq) + 4, 0, nullptr, 0},
    {0xFDD73A85, kParamFloat, LP_AT(phase) + 4, 0, nullptr, 0},
    {0x8AD00A13, kParamFloat, LP_AT(unused76), 0, nullptr, 0},
    {0x7DC55A7E, kParamFloat, LP_AT(freq) + 8, 0, nullptr, 0},
    {0xE4CC0BC4, kParamFloat, LP_AT(phase) + 8, 0, nullptr, 0},
    {0x93CB3B52, kParamFloat, LP_AT(unused80), 0, nullptr, 0},
    {0x3A711907, kParamFloat, LP_AT(limitX), 0, nullptr, 0},
    {0x4D762991, kParamFloat, LP_AT(limitY), 0, nullptr, 0},
    {0x374118E4, kParamFloat, LP_AT(followX), 0, nullptr, 0},
    {0x40462872, kParamFloat, LP_AT(followY), 0, nullptr, 0},
    {0x485AB490, kParamFloat, LP_AT(unused92), 0, nullptr, 0},
    {0x3F5D8406, kParamFloat, LP_AT(unused96), 0, nullptr, 0},
    {0xB4E21A18, kParamFloat, LP_AT(growthRate), 0, nullptr, 0},
    {0x6B99DAD0, kParamFloat, LP_AT(fadeRate), 0, nullptr, 0},
    {0x0B4EC19E, kParamFloat, LP_AT(fadeDelay), 0, nullptr, 0},
    {0x58D612C0, kParamFloat, LP_AT(fadeTime), 0, nullptr, 0},
    {0x381A08B2, kParamFloat, LP_AT(length), 0, nullptr, 0},
    {0xE8559F37, kParamInt, LP_AT(segments), 0, nullptr, 0},
    {0xDEFB4F2B, kParamInt, LP_AT(texture), 0, nullptr, 0},
    {0x801568DC, kParamFloat, LP_AT(jitterX), 0, nullptr, 0},
    {0xF712584A, kParamFloat, LP_AT(jitterY), 0, nullptr, 0},
    {0x52953FAD, kParamFloat, LP_AT(jitterWidth), 0, nullptr, 0},
    {0x665648E9, kParamInt, LP_AT(colour), 0, nullptr, 0},
    {0x55F96687, kParamFlag, LP_AT(orientation), 1, nullptr, 0},
    {0x9B045BEA, kParamFlag, LP_AT(orientation), 2, nullptr, 0},
    {0x02AF5530, kParamFlag, LP_AT(orientation), 4, nullptr, 0},
    {0x98DAB4FA, kParamFlag, LP_AT(frame), 1, nullptr, 0},
    {0x39C2FFA5, kParamFlag, LP_AT(frame), kLightningMirror, nullptr, 0},
    {0xDAABB271, kParamInt, LP_AT(numBolts), 0, nullptr, 0},
    {0x52E2DAD1, kParamFloat, LP_AT(fireRate), 0, nullptr, 0},
    {0x9DF6936A, kParamFloat, LP_AT(startOffset), 0, nullptr, 0},
    {0x9DABE016, kParamFlag, LP_AT(flags), kLightningJitter, nullptr, 0},
    {0x072D6562, kParamFlag, LP_AT(flags), kLightningJitterEnd, nullptr, 0},
    {0x4A55EDA0, kParamFlag, LP_AT(flags), kLightningGradualFade, nullptr, 0},
    {0x8BD688E8, kParamFlag, LP_AT(flags), kLightningWorldSpace, nullptr, 0},
    {0xD7943D68, kParamFlag, LP_AT(flags), kLightningRandomOffset, nullptr, 0},
    {0xC806A61B, kParamFlag, LP_AT(flags), kLightningCycle, nullptr, 0},
};

#undef LP_AT

LightningComponentFactory gLightningComponentFactory;

namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr u32 kArrayColour = 2, kArrayTexCoord = 4;
constexpr u32 kTriangleStrip = 0x98;
constexpr u32 kTypeFloat = 6, kTypeByte = 0;
// Bounds on the work of one update when data asks for absurd rates.
constexpr int kMaxTicksPerUpdate = 65536;

// A unit draw: 0 to 1 in steps of 0.0001.
float UnitDraw() { return (float)(QornRand_Rand() % 10001) * 0.0001f; }
// A signed draw: -1 to 1 in steps of 0.02.
float SignedDraw() { return 0.02f * (float)(QornRand_Rand() % 101 - 50); }

// The upper test runs last, so with lo above hi the result is hi: Clamp(0, 1, -1) gives -1.
float Clamp(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Zero filled, so colours that have not been written are transparent black. An empty request still
// gets 16 bytes; null when the heap is full.
void* AllocArray(u32 bytes) {
  void* p = _Mem_AllocAlign(bytes ? bytes : 16, 4);
  if (p) std::memset(p, 0, bytes ? bytes : 16);
  return p;
}

void DrawBolts(void* data) { LightningComponent::RenderCallBack(static_cast<LightningComponent*>(data)); }

}  // namespace

// ---- One bolt --------------------------------------------------------------------------------

Lightning::Lightning(const LightningComponentParams* params, int) : mpParams(params) {
  const float fadeTime = params->fadeTime;
  // Written as a negated test so that zero, negative and NaN times all skip the division. The step
  // is colour units per second, cut to 16 bits: a fade time of 2 gives 127.5, stored as 127, and
  // 0.001 gives 255000, stored as 65535.
  if (!(fadeTime > 0.0f)) {
    mFadeStep = 65535;
  } else {
    const float step = 255.0f / fadeTime;
    mFadeStep = step >= 65535.0f ? (u16)65535 : (u16)step;
  }
  const int points = Segments() + 1;
  // Two vertices per point and one spare pair. With 10 segments that is 11 points and 24 entries;
  // Render draws 22 vertices starting from entry 2, which ends exactly at the array's end.
  mEntries = 2 * (u32)points + 2;
  mpVertices = static_cast<V_t*>(AllocArray(mEntries * sizeof(V_t)));
  mpTexCoords = static_cast<f32*>(AllocArray(mEntries * 2 * sizeof(f32)));
  mpColours = static_cast<u8*>(AllocArray(mEntries * 4));
  mpPoints = static_cast<LightningPoint*>(AllocArray((u32)points * sizeof(LightningPoint)));
  Corvanth::Math::Identity(&mMtx);
}

Lightning::~Lightning() {
  Mem_Free(mpVertices);
  Mem_Free(mpTexCoords);
  Mem_Free(mpColours);
  Mem_Free(mpPoints);
}

int Lightning::Segments() const { return (int)(s32)mpParams->segments; }

// Works out every point of the bolt at once but shows none: the point count is reset to 0 and
// Update brings the points in. Firing a bolt that is still visible restarts it.
void Lightning::Fire(const Mtx_t* m) {
  if (!IsUsable()) return;
  const LP& p = *mpParams;
  mMtx = *m;
  const int n = Segments();
  // Init admits no bolt with fewer than one segment, so n is not 0 here.
  const float step = (float)p.length / (float)n;
  const float w = kTwoPi / (float)n;
  const float amp = p.amplitude;
  const float f1 = p.freq[0], f2 = p.freq[1], f3 = p.freq[2];
  const float p1 = p.phase[0], p2 = p.phase[1], p3 = p.phase[2];
  const float limitX = p.limitX, limitY = p.limitY;
  const float minW = p.minWidth, maxW = p.maxWidth;
  float px = 0.0f, py = 0.0f;
  for (int i = 0; i <= n; ++i) {
    LightningPoint& pt = mpPoints[i];
    pt.z = (float)i * step;
    const float fi = (float)i;
    // Three sine waves are summed over the bolt's length. w * i runs from 0 to a full turn, so a
    // frequency of 1 makes one wave from root to tip. The random factor s then scales the sum and
    // may flip its sign.
    const float a = amp * (std::sin(f2 * w * fi + p2) + std::sin(f1 * w * fi + p1) + std::sin(f3 * w * fi + p3));
    const float kx = i > 0 ? px * (float)p.followX : 0.0f;
    const float ky = i > 0 ? py * (float)p.followY : 0.0f;
    float u = UnitDraw();
    float s = SignedDraw();
    // Part of the previous offset is carried over, then the point is held within the limit around
    // its predecessor so that no joint jumps too far. With px = 3 and a limit of 0.5, a raw 4.2
    // becomes 3.5.
    pt.x = Clamp(a * s + kx * u, px - limitX, px + limitX);
    u = UnitDraw();
    s = SignedDraw();
    pt.y = Clamp(a * s + ky * u, py - limitY, py + limitY);
    pt.halfWidth = minW + (maxW - minW) * UnitDraw();
    px = pt.x;
    py = pt.y;
  }
  mPointCount = 0;
  mFadeIndex = 0;
  mGrowthAcc = 0.0f;
  mFadeAcc = 0.0f;
  mFadeDelay = p.fadeDelay;
  // A bolt without a fade delay does not fade at all: it stays until fired again, and SwitchOff
  // hides it by clearing the live state.
  mFading = mFadeDelay > 0.0f ? 1 : 0;
  mVisible = 1;
}

// The ribbon's two edges lie half a width above and below the point along the bolt's own y axis.
void Lightning::WritePair(int i) {
  const LightningPoint& pt = mpPoints[i];
  V_t* v = Pair(i);
  v[0] = V_t{pt.x, pt.y + pt.halfWidth, pt.z};
  v[1] = V_t{pt.x, pt.y - pt.halfWidth, pt.z};
}

void Lightning::CreateSegment(unsigned int point) {
  if (!IsUsable() || (int)point > Segments()) return;
  WritePair((int)point);
  ++mTexCounter;
  // u steps through 0, 0.25, 0.5, 0.75 and 1, then starts over. Fire does not reset the counter,
  // so the next bolt carries on from where this one stopped.
  const float u = 0.25f * (float)(mTexCounter % 5);
  f32* t = PairTexCoords((int)point);
  t[0] = u;
  t[1] = 0.0f;
  t[2] = u;
  t[3] = 1.0f;
}

void Lightning::SetPairColour(int i, const u8* rgba) {
  u8* c = PairColours(i);
  std::memcpy(c, rgba, 4);
  std::memcpy(c + 4, rgba, 4);
}

void Lightning::Update(float dt) {
  if (!mVisible || !IsUsable()) return;
  const LP& p = *mpParams;
  const int n = Segments();
  static const u8 kClear[4] = {0, 0, 0, 0};

  // Growth.
  mGrowthAcc += (float)p.growthRate * dt;
  // One point per whole unit owed, and the first step makes two so that the strip has an area. At
  // rate 30 and dt 0.1, 3 are owed: the first pass makes points 0 and 1, the second makes point 2,
  // and the remaining 1 waits because the test is strict.
  for (int ticks = 0; mGrowthAcc > 1.0f; ++ticks) {
    if (mPointCount >= n + 1 || ticks >= kMaxTicksPerUpdate) {
      // Grown: what is still owed creates nothing.
      mGrowthAcc = 0.0f;
      break;
    }
    if (mPointCount == 0) {
      CreateSegment(0);
      SetPairColour(0, kClear);
      mPointCount = 1;
    }
    if (mPointCount < n + 1) {
      const int k = mPointCount;
      CreateSegment((unsigned)k);
      SetPairColour(k, kClear);
      // The newest pair stays clear until the next one arrives, which gives the bolt a soft tip.
      // Pair 0 is never coloured, so the root is soft too.
      if (k > 1) SetPairColour(k - 1, p.colour);
      mPointCount = (u8)(k + 1);
    }
    mGrowthAcc -= 1.0f;
  }

  // Fading, once the delay has run out and the bolt has two points to fade.
  if (mFading && mFadeDelay <= 0.0f && mPointCount >= 2) {
    mFadeAcc += (float)p.fadeRate * dt;
    const bool gradual = (p.flags & kLightningGradualFade) != 0;
    float amount = (float)mFadeStep * dt;
    // The negated tests also catch NaN, so the conversion to int sees a value from 0 to 255. A
    // step of 127 with dt 0.02 gives 2.54, which takes 2 off each byte.
    if (!(amount < 255.0f)) amount = 255.0f;
    if (!(amount > 0.0f)) amount = 0.0f;
    const int sub = (int)amount;
    for (int ticks = 0; mFadeAcc > 1.0f; ++ticks) {
      if (!mVisible || ticks >= kMaxTicksPerUpdate) {
        // Faded out (or owed more than can matter): nothing more to take away.
        mFadeAcc = 0.0f;
        break;
      }
      // Each tick treats one pair, both vertices at four bytes each, and then moves on, wrapping
      // at the tip. Gradual fading needs many rounds; otherwise one tick clears the pair.
      u8* c = PairColours(mFadeIndex);
      for (int b = 0; b < 8; ++b) c[b] = gradual ? (u8)(c[b] > sub ? c[b] - sub : 0) : 0;
      mFadeIndex = (u8)((mFadeIndex + 1) % mPointCount);
      // The tip is clear from the start, so the pair before it is the last coloured one, and the
      // bolt ends when that pair's first byte reaches 0. The index needs at least two points, as
      // the condition above ensures.
      if (PairColours(mPointCount - 2)[0] == 0) mVisible = 0;
      mFadeAcc -= 1.0f;
    }
  } else {
    mFadeDelay -= dt;
  }

  if (p.flags & kLightningJitter) Jitter(dt);
}

// Shakes the points revealed so far. The root stays fixed, and so does the current tip unless
// kLightningJitterEnd is set. Going from root to tip matters: each point is limited around a
// predecessor that has already moved. With jitterX = 5 and dt = 0.02, one call shifts x by at most
// 0.1.
void Lightning::Jitter(float dt) {
  if (!IsUsable()) return;
  const LP& p = *mpParams;
  const int last = (p.flags & kLightningJitterEnd) ? mPointCount - 1 : mPointCount - 2;
  const float limitX = p.limitX, limitY = p.limitY;
  const float minW = p.minWidth, maxW = p.maxWidth;
  for (int i = 1; i <= last; ++i) {
    LightningPoint& pt = mpPoints[i];
    const LightningPoint& prev = mpPoints[i - 1];
    pt.x = Clamp(pt.x + dt * (float)p.jitterX * SignedDraw(), prev.x - limitX, prev.x + limitX);
    pt.y = Clamp(pt.y + dt * (float)p.jitterY * SignedDraw(), prev.y - limitY, prev.y + limitY);
    pt.halfWidth = Clamp(pt.halfWidth + dt * (float)p.jitterWidth * SignedDraw(), minW, maxW);
    WritePair(i);
  }
}

void Lightning::Render() {
  if (!mVisible || !IsUsable() || mPointCount == 0) return;
  glPushMultMatrixf(mMtx.m);
  // Fog is the one switch whose earlier state is kept; the rest are set to fixed values at the
  // end.
  const u8 fog = glIsEnabled(kGLFog);
  glDisable(kGLFog);
  glEnable(kGLBlend);
  glDepthMask(0);
  glDisable(kGLCullFace);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, mpParams->texture);
  // Both factors are one, so the bolt's colour is added to the picture and black pairs add
  // nothing. That is why lowering the colour bytes fades the bolt.
  glBlendFunc(1, 1);
  glEnableClientState(0);
  glEnableClientState(kArrayColour);
  glEnableClientState(kArrayTexCoord);
  glVertexPointer(3, kTypeFloat, 0, mpVertices);
  glTexCoordPointer(2, kTypeFloat, 0, mpTexCoords);
  glColorPointer(4, kTypeByte, 0, mpColours);
  glDrawArrays(kTriangleStrip, 2, 2u * mPointCount);
  glDisableClientState(0);
  glDisableClientState(kArrayColour);
  glDisableClientState(kArrayTexCoord);
  glBlendFunc(4, 5);
  glDisable(kGLTexture2D);
  glEnable(kGLCullFace);
  glDepthMask(1);
  glDisable(kGLBlend);
  if (fog) glEnable(kGLFog);
  glPopMatrix();
}

// ---- The component ---------------------------------------------------------------------------

LightningComponent::LightningComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

LightningComponent::~LightningComponent() {
  for (int i = 0; mpBolts && i < mNumBolts; ++i) delete mpBolts[i];
  delete[] mpBolts;
  mpBolts = nullptr;
}

void LightningComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aLightningComponentStructDesc);
}

// Can run again: the old pool is freed and the count zeroed before any early return, so a failure
// leaves no bolts rather than stale ones.
void LightningComponent::Init() {
  Component_CheckSends(this, "LightningComponent", mParams);
  mState = 0;
  mNextBolt = 0;
  mOn = 0;
  mFireAcc = 0.0f;
  for (int i = 0; mpBolts && i < mNumBolts; ++i) delete mpBolts[i];
  delete[] mpBolts;
  mpBolts = nullptr;
  mNumBolts = 0;

  const int bolts = P().numBolts;
  if (bolts == 0) return;
  const int segments = P().segments;
  // Firing casts the bolt index to s8 and growth casts the point count to u8, so larger limits
  // must still fit those types.
  if (bolts < 0 || bolts > kMaxBolts || segments < 1 || segments > kMaxSegments) {
    OSReport("LightningComponent - %s: %d bolts of %d segments: at most %d bolts of 1 to %d segments; no bolts\n",
             Where(), bolts, segments, kMaxBolts, kMaxSegments);
    return;
  }
  mpBolts = new (std::nothrow) Lightning*[(size_t)bolts];
  if (!mpBolts) {
    OSReport("LightningComponent - %s: no room for %d bolts\n", Where(), bolts);
    return;
  }
  const LightningComponentParams* params = &P();
  // An allocation that fails leaves a null entry, which the loops and the firing code step over.
  for (int i = 0; i < bolts; ++i) mpBolts[i] = new (std::nothrow) Lightning(params, 0);
  mNumBolts = bolts;
}

// Starts a new series from bolt 0 and lets the strike message go out once more. Bolts without a
// fade delay become live at once, so those still visible from before show again.
void LightningComponent::SwitchOn() {
  if (mOn) return;
  mOn = 1;
  if (!(P().fadeDelay > 0.0f)) mState |= kStateLive;
  mNextBolt = 0;
  mState &= (u8)~(kStateSeriesDone | kStateStruck);
}

void LightningComponent::SwitchOff() {
  if (!mOn) return;
  mOn = 0;
  // Bolts that fade keep the component live until Update finds none visible, so they finish after
  // the switch-off. Those without a delay would never finish and are hidden now.
  if (!(P().fadeDelay > 0.0f)) mState &= (u8)~kStateLive;
}

void LightningComponent::Placement(Mtx_t* m) {
  const LP& p = P();
  float d = p.startOffset;
  if (p.flags & kLightningRandomOffset) d *= UnitDraw();
  Corvanth::Math::Identity(m);
  switch (p.orientation & 3u) {
    case 1: {
      const float x = kTwoPi * UnitDraw();
      const float y = kTwoPi * UnitDraw();
      const float z = kTwoPi * UnitDraw();
      Mtx_Euler(m, x, y, z);
      // The start moves along the bolt's own z axis, so bolts leave a sphere of radius d in random
      // directions.
      m->m[12] = m->m[8] * d;
      m->m[13] = m->m[9] * d;
      m->m[14] = m->m[10] * d;
      m->m[15] = 1.0f;
      break;
    }
    case 2: {
      const float a = kTwoPi * UnitDraw();
      const float c = std::cos(a), s = std::sin(a);
      const bool mirror = (p.frame & kLightningMirror) != 0;
      // The bolt stays parallel to z and starts on a circle of radius d. Plain, its width points
      // outward; mirrored, it lies along the circle. At a quarter turn with d = 2 the start is (0,
      // 2, 0), and the width axis is (0, 1, 0) plain or (1, 0, 0) mirrored.
      const V_t r0 = mirror ? V_t{c, s, 0} : V_t{-s, c, 0};
      const V_t r1 = mirror ? V_t{s, -c, 0} : V_t{c, s, 0};
      *m = Mtx_t{{r0.x, r0.y, r0.z, 0, r1.x, r1.y, r1.z, 0, 0, 0, 1, 0, c * d, s * d, 0, 1}};
      break;
    }
    default:
      // Modes 0 and 3: the container's own frame, moved along its z axis by the offset.
      m->m[14] = d;
      break;
  }
}

void LightningComponent::Update(float dt) {
  Component::Update(dt);
  if (mNumBolts == 0 || !mpBolts) return;
  const LP& p = P();
  // At a rate of 10 and dt 0.25, 2.5 are owed: two bolts fire and 0.5 carries over.
  if (mOn && !(mState & kStateSeriesDone)) mFireAcc += (float)p.fireRate * dt;

  for (int fired = 0; mFireAcc > 1.0f; ++fired) {
    if (fired >= kMaxTicksPerUpdate) {
      mFireAcc = 0.0f;
      break;
    }
    Mtx_t m;
    Placement(&m);
    // The bolt is fixed in world space when fired, unless it has to ride on a movable container.
    // RenderBolts tests the exact opposite to apply the matrix at draw time; change both together,
    // or the container's matrix is applied twice or not at all.
    if (mpContainer && (!mpContainer->IsMovable() || (p.flags & kLightningWorldSpace)))
      Anim_MtxMul(&m, &m, mpContainer->GetWorldMtx());
    if (Lightning* bolt = mpBolts[mNextBolt]) bolt->Fire(&m);
    if (p.flags & kLightningCycle) {
      mNextBolt = (s8)((mNextBolt + 1) % mNumBolts);
    } else if (mNextBolt < mNumBolts - 1) {
      ++mNextBolt;
    } else {
      // After the last bolt of a series that does not cycle, the debt is dropped; the subtraction
      // below takes it to -1 and ends the loop. No more is owed until SwitchOn clears
      // kStateSeriesDone.
      mFireAcc = 0.0f;
      mState |= kStateSeriesDone;
    }
    mFireAcc -= 1.0f;
    mState |= kStateLive;
  }

  if (!(mState & kStateLive)) return;
  bool anyVisible = false, strike = false;
  const int points = (int)p.segments + 1;
  for (int i = 0; i < mNumBolts; ++i) {
    Lightning* bolt = mpBolts[i];
    if (!bolt) continue;
    bolt->Update(dt);
    if (!bolt->mVisible) continue;
    anyVisible = true;
    // The first bolt to reach full length since SwitchOn counts as the strike; kStateStruck keeps
    // later ones from sending the message again.
    if (bolt->mPointCount == points && !(mState & kStateStruck)) {
      mState |= kStateStruck;
      strike = true;
    }
  }
  // With nothing left to show, the live state goes and Render stops queueing; the next firing sets
  // it again.
  if (!anyVisible) mState &= (u8)~kStateLive;
  // Last: the message may end the object.
  if (strike && p.strikeMsg && mpContainer) mpContainer->SendMsg((int)(u32)p.strikeMsg, 0);
}

void LightningComponent::RenderBolts() {
  if (!mpBolts) return;
  const bool local = mpContainer && mpContainer->IsMovable() && !(P().flags & kLightningWorldSpace);
  if (local) glPushMultMatrixf(mpContainer->GetWorldMtx()->m);
  for (int i = 0; i < mNumBolts; ++i)
    if (mpBolts[i]) mpBolts[i]->Render();
  if (local) glPopMatrix();
}

int LightningComponent::Render(int mode) {
  if (mode == 0) {
    RenderBolts();
    return 1;
  }
  if (!(mState & kStateLive) || !mpContainer || !mpBolts) return 0;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t pos = {w->m[12], w->m[13], w->m[14]};
  // The view test uses a sphere around the container with the bolt length as its radius.
  const Sphere s = {pos, (float)P().length};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  if (seen) RenderObj_AddCB(kBin, 0, &DrawBolts, this, &pos);
  return seen;
}

void LightningComponent::RenderCallBack(LightningComponent* c) { c->RenderBolts(); }

// The tests on mOn make a shared start and stop message work as a toggle: it switches on when off,
// and off when on.
void LightningComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == (u32)P().startMsg && !mOn)
    SwitchOn();
  else if ((u32)msg == (u32)P().stopMsg && mOn)
    SwitchOff();
}

// Only the switch is saved, not the bolts in flight; loading on starts a fresh series if the
// component was off.
void* LightningComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* LightningComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    SwitchOn();
  else
    SwitchOff();
  return static_cast<u8*>(p) + 4;
}

void LightningComponent::PersistenceReset() {
  if (P().onAtReset)
    SwitchOn();
  else
    SwitchOff();
}

// ---- Factory ---------------------------------------------------------------------------------

LightningComponentFactory::LightningComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void LightningComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LightningComponent::kType, this);
  ArchetypeMgr::RegisterComponent(LightningComponent::kType, (int)LightningComponent::kParamBytes,
                                  aLightningComponentStructDesc, LightningComponent::kNumParams);
}

Component* LightningComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LightningComponent(name, container, params);
}
