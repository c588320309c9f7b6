// Graphics stand-in: triangle rasteriser.
//
// Half-space edge functions in 28.4 fixed point with the top-left fill rule, walked over 8 x 8
// pixel blocks: a block outside an edge is skipped, an edge that covers the whole block is not
// tested inside it, and the remaining edges are evaluated for pairs of 2 x 2 pixel quads in 32-bit
// lanes. Each pair is tested against depth before any shading (pixels that all fail cost no
// texturing), then textured, combined, alpha-tested, blended and written. The frame buffer is
// stored in 8 x 8 blocks of quads, so a pair of quads is one 32-byte load and store. The pixel
// loops (gxrasterpixels.h) are built here for the baseline processor and in gxrasteravx2.cpp for
// one with AVX2, which is used when the processor has it.
#include "platform/gx/gxraster.h"

#include <immintrin.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/consolemem.h"

#define Z_PIXELS_AVX2 0
#include "platform/gx/gxrasterpixels.h"
#include "platform/gx/gxrastersync.h"

namespace gxsi {

void base::Fill(const DrawContext& ctx, const Snapped& t, int rowLo, int rowHi) { FillTriangle(ctx, t, rowLo, rowHi); }
bool base::Snap(const DrawContext& ctx, const ScreenVertex* const v[3], Snapped* out) {
  return SnapTriangle(ctx, v, out);
}
void base::Draw(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
  DrawTriangle(ctx, v0, v1, v2);
}
void base::BlendOver(const u32* src, const u32* dst, u32* loops, u32* general, int n) {
  BlendOverPixels(src, dst, loops, general, n);
}

namespace {

const u32 kWhite = 0xFFFFFFFFu;
const u32 kWhite2x2[4] = {kWhite, kWhite, kWhite, kWhite};
const DecodedTexture kWhiteTexture = {kWhite2x2, 1, 1, 2, true, false, 255};

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The set-up and the pixel loops come from the AVX2 build where the processor has it, unless the
// baseline loops are asked for. Fill draws rows rowLo to rowHi of a snapped triangle, Snap snaps
// one, Draw snaps one and draws all of it (see base::Fill).
const bool kAvx2 = HasAvx2();
void (*Fill)(const DrawContext&, const Snapped&, int, int) = kAvx2 ? avx2::Fill : base::Fill;
bool (*Snap)(const DrawContext&, const ScreenVertex* const[3], Snapped*) = kAvx2 ? avx2::Snap : base::Snap;
void (*Draw)(const DrawContext&, const ScreenVertex&, const ScreenVertex&, const ScreenVertex&) = kAvx2 ? avx2::Draw
                                                                                                        : base::Draw;

// The value of a konst selection for one channel (0..2 colour, 3 alpha).
s32 KonstValue(u32 sel, int channel) {
  const State& s = gState;
  if (sel < 8) return (s32)(255 * (8 - sel) + 4) / 8;
  const auto part = [](const GXColor& c, u32 i) { return (s32)(i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a); };
  if (sel >= 12 && sel < 16) return channel < 3 ? part(s.kColor[sel - 12], (u32)channel) : 0;
  if (sel >= 16 && sel < 32) return part(s.kColor[sel & 3], (sel - 16) >> 2);
  return 0;
}

TevProgram sProgram;

// Whether stage 0 alone, with a preset and the default swap, is the whole program (the preset loops).
bool OnePresetStage(const State& s) {
  if (s.numTevStages > 1) return false;
  if (s.numTevStages == 0) return true;
  const TevStage& st = s.tev[0];
  if (st.preset < 0) return false;
  const u8* ras = s.swapTable[st.rasSwap & 3];
  const u8* tex = s.swapTable[st.texSwap & 3];
  for (int c = 0; c < 4; ++c)
    if (ras[c] != c || tex[c] != c) return false;
  return true;
}

// The preset that stage 0 alone amounts to when it was set up input by input (as the GL layer sets
// its modulate, decal, blend, replace and pass-colour programs), or -1. The preset loops give the
// same pixels where the stage takes the inputs the preset would, with the default swaps, adds
// without bias or scale and writes the previous register: every value then stays within 0..255,
// so its clamp cannot matter.
s32 ProgramPreset(const State& s) {
  if (s.numTevStages != 1) return -1;
  const TevStage& t = s.tev[0];
  if ((t.colorOp & 15) != GX_TEV_ADD || (t.alphaOp & 15) != GX_TEV_ADD || t.colorBias != GX_TB_ZERO ||
      t.alphaBias != GX_TB_ZERO || (t.colorScale & 3) != GX_CS_SCALE_1 || (t.alphaScale & 3) != GX_CS_SCALE_1 ||
      (t.colorOut & 3) != GX_TEVPREV || (t.alphaOut & 3) != GX_TEVPREV)
    return -1;
  const u8* ras = s.swapTable[t.rasSwap & 3];
  const u8* tex = s.swapTable[t.texSwap & 3];
  for (int c = 0; c < 4; ++c)
    if (ras[c] != c || tex[c] != c) return -1;
  struct Form {
    u32 preset;
    u8 color[4], alpha[4];
  };
  static const Form kForms[] = {
      {GX_TEV_MODULATE, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO}},
      {GX_TEV_DECAL, {GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA}},
      {GX_TEV_BLEND, {GX_CC_RASC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO}},
      {GX_TEV_REPLACE, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA}},
      {GX_TEV_PASSCLR, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA}},
  };
  for (const Form& f : kForms) {
    bool same = true;
    for (int k = 0; k < 4; ++k) same &= (t.colorIn[k] & 15) == f.color[k] && (t.alphaIn[k] & 7) == f.alpha[k];
    if (same) return (s32)f.preset;
  }
  return -1;
}

// Works out the general program of the current state into sProgram.
const TevProgram* CompileProgram() {
  const State& s = gState;
  TevProgram& pg = sProgram;
  pg.numStages = std::min<int>(s.numTevStages, kMaxTev);
  pg.numUnits = pg.numSlots = 0;
  for (int i = 0; i < pg.numStages; ++i) {
    const TevStage& t = s.tev[i];
    TevStep& sp = pg.step[i];
    sp.unit = -1;
    if (t.map < (u32)kMaxTexMap && t.coord < (u32)kMaxTexGen && t.coord < s.numTexGens) {
      // Coordinates with the same generator are one.
      const TexGen& g = s.texGen[t.coord];
      const auto same = [&](u32 c) {
        const TexGen& h = s.texGen[c];
        return h.func == g.func && h.src == g.src && h.mtx == g.mtx && h.postMtx == g.postMtx &&
               h.normalize == g.normalize;
      };
      int slot = 0;
      while (slot < pg.numSlots && !same(pg.slotCoord[slot])) ++slot;
      if (slot == pg.numSlots) {
        pg.slotCoord[slot] = t.coord;
        pg.slotProjective[slot] = false;
        ++pg.numSlots;
      }
      int u = 0;
      while (u < pg.numUnits && !(pg.unit[u].slot == slot && pg.unit[u].map == t.map)) ++u;
      if (u == pg.numUnits) {
        pg.unit[u] = TevUnit{slot, t.map, nullptr, 0, 0, false, false};
        ++pg.numUnits;
      }
      sp.unit = (s8)u;
    }
    for (int k = 0; k < 4; ++k) {
      sp.colorIn[k] = (u8)(t.colorIn[k] & 15);
      sp.alphaIn[k] = (u8)(t.alphaIn[k] & 7);
    }
    const auto bias = [](u32 b) { return b == GX_TB_ADDHALF ? 128 : b == GX_TB_SUBHALF ? -128 : 0; };
    sp.colorOp = (u8)(t.colorOp & 15), sp.alphaOp = (u8)(t.alphaOp & 15);
    sp.colorBias = bias(t.colorBias), sp.alphaBias = bias(t.alphaBias);
    sp.colorScale = (u8)(t.colorScale & 3), sp.alphaScale = (u8)(t.alphaScale & 3);
    sp.colorClamp = t.colorClamp != 0, sp.alphaClamp = t.alphaClamp != 0;
    sp.colorOut = (u8)(t.colorOut & 3), sp.alphaOut = (u8)(t.alphaOut & 3);
    for (int c = 0; c < 4; ++c) {
      sp.texSwap[c] = s.swapTable[t.texSwap & 3][c];
      sp.rasSwap[c] = s.swapTable[t.rasSwap & 3][c];
      sp.konst[c] = KonstValue(c < 3 ? t.kColorSel : t.kAlphaSel, c);
    }
    sp.ras = t.channel != GX_COLOR_NULL;
    const int tex = sp.unit >= 0 ? kBankTex + 4 * sp.unit : -1;
    const auto texEntry = [&](int c) { return tex >= 0 ? tex + sp.texSwap[c] : (int)kBankOne; };
    const auto rasEntry = [&](int c) { return sp.ras ? kBankRas + sp.rasSwap[c] : (int)kBankZero; };
    const int konst = kBankKonst + 4 * i;
    for (int k = 0; k < 4; ++k) {
      const u32 cc = sp.colorIn[k];
      for (int c = 0; c < 3; ++c) {
        int e = kBankZero;
        if (cc <= GX_CC_A2)
          e = kBankReg + 4 * (int)(cc >> 1) + ((cc & 1) ? 3 : c);
        else if (cc == GX_CC_TEXC || cc == GX_CC_TEXA)
          e = texEntry(cc == GX_CC_TEXC ? c : 3);
        else if (cc == GX_CC_RASC || cc == GX_CC_RASA)
          e = rasEntry(cc == GX_CC_RASC ? c : 3);
        else if (cc == GX_CC_ONE)
          e = kBankOne;
        else if (cc == GX_CC_HALF)
          e = kBankHalf;
        else if (cc == GX_CC_KONST)
          e = konst + c;
        sp.in[k][c] = (u8)e;
      }
      const u32 ac = sp.alphaIn[k];
      int e = kBankZero;
      if (ac <= GX_CA_A2)
        e = kBankReg + 4 * (int)ac + 3;
      else if (ac == GX_CA_TEXA)
        e = texEntry(3);
      else if (ac == GX_CA_RASA)
        e = rasEntry(3);
      else if (ac == GX_CA_KONST)
        e = konst + 3;
      sp.in[k][3] = (u8)e;
    }
    for (int g = 0; g < 2; ++g) {
      const int c0 = g ? 3 : 0, c1 = g ? 4 : 3;
      const auto all = [&](int k, int entry) {
        for (int c = c0; c < c1; ++c)
          if (sp.in[k][c] != entry) return false;
        return true;
      };
      sp.form[g] = all(2, kBankZero)                        ? kFormA
                   : all(2, kBankOne)                       ? kFormB
                   : all(0, kBankZero) && all(1, kBankZero) ? kFormZero
                   : all(0, kBankZero)                      ? kFormBC
                                                            : kFormGeneral;
      sp.clampIn[g] = 0;
      for (int k = 0; k < 3; ++k)
        for (int c = c0; c < c1; ++c)
          if (sp.in[k][c] < kBankRas) sp.clampIn[g] |= (u8)(1 << k);
    }
  }
  for (int u = 0; u < pg.numUnits; ++u) {
    TevUnit& un = pg.unit[u];
    const u32 map = un.map;
    if (s.texMapLoaded[map]) {
      const GXTexObj& obj = s.texMap[map];
      un.tex = LookupTexture(obj, obj.wrapS, obj.wrapT);
      un.wrapS = obj.wrapS;
      un.wrapT = obj.wrapT;
      un.minLinear = obj.minFilter == 1 || obj.minFilter == 3 || obj.minFilter == 5;
      un.magLinear = obj.magFilter != 0;
    }
    if (!un.tex) un.tex = &kWhiteTexture;
  }
  pg.numSamples = pg.numUnits;
  pg.yuv = false;
  pg.detail = false;
  for (int u = 0; u < pg.numUnits; ++u) {
    pg.sample[u] = pg.unit[u];
    pg.unitSample[u] = (s8)u;
    pg.unitChannel[u] = -1;
  }
  for (int r = 0; r < 4; ++r) {
    const GXColorS10& c = s.tevReg[r];
    pg.reg[r][0] = c.r, pg.reg[r][1] = c.g, pg.reg[r][2] = c.b, pg.reg[r][3] = c.a;
  }
  return &pg;
}

// The palettised program: stage 0 takes some channels of one texture (konst mask 0 of 0s and
// 255s), stage 1 adds the other channels of a second one through the same coordinate (mask 1),
// stage 2 modulates by the rasterised colour and stage 3 by register 2, which is white. That is
// the modulate preset on a texture whose texels take their channels from the two (filtering works
// on each channel alone, and multiplying by 0 or 255 / 255 is exact): it is drawn so, with the
// merged texture kept while its sources stay decoded as they are.
struct MergedTexture {
  const DecodedTexture* from[2] = {};
  u32 key = 0, decodes = ~0u;
  std::vector<u32> texels;
  DecodedTexture view{};
};
MergedTexture sMerged;

bool IsMask(const s32 k[4]) {
  for (int c = 0; c < 4; ++c)
    if (k[c] != 0 && k[c] != 255) return false;
  return true;
}

// The stage computes b x c (a and d zero, add, no bias, scale 1, into the previous register).
bool IsProduct(const TevStep& sp, const int b[4], const int c[4]) {
  if (sp.colorOp != GX_TEV_ADD || sp.alphaOp != GX_TEV_ADD || sp.colorBias || sp.alphaBias || sp.colorScale ||
      sp.alphaScale || sp.colorOut != 0 || sp.alphaOut != 0)
    return false;
  for (int ch = 0; ch < 4; ++ch)
    if (sp.in[0][ch] != kBankZero || sp.in[1][ch] != b[ch] || sp.in[2][ch] != c[ch] || sp.in[3][ch] != kBankZero)
      return false;
  return true;
}

const DecodedTexture* MergePalettised(const TevProgram& pg, u32* wrapS, u32* wrapT, bool* minLinear, bool* magLinear) {
  if (pg.numStages != 4 || pg.numSlots != 1) return nullptr;
  const TevStep &a = pg.step[0], &b = pg.step[1], &c = pg.step[2], &d = pg.step[3];
  if (a.unit < 0 || b.unit < 0 || !c.ras || !IsMask(a.konst) || !IsMask(b.konst)) return nullptr;
  const TevUnit &u0 = pg.unit[a.unit], &u1 = pg.unit[b.unit];
  const DecodedTexture &t0 = *u0.tex, &t1 = *u1.tex;
  if (t0.width != t1.width || t0.height != t1.height || u0.wrapS != u1.wrapS || u0.wrapT != u1.wrapT ||
      u0.minLinear != u1.minLinear || u0.magLinear != u1.magLinear)
    return nullptr;
  // Stage 0: texture x mask 0, alpha zero.
  int tex0[4], k0[4];
  for (int ch = 0; ch < 4; ++ch) {
    tex0[ch] = ch < 3 ? kBankTex + 4 * a.unit + a.texSwap[ch] : kBankZero;
    k0[ch] = ch < 3 ? kBankKonst + ch : kBankZero;
  }
  if (!IsProduct(a, tex0, k0)) return nullptr;
  // Stage 1: previous + texture x mask 1 (colour), texture alpha x mask 1 alpha, the masks apart.
  if (b.colorOp != GX_TEV_ADD || b.alphaOp != GX_TEV_ADD || b.colorBias || b.alphaBias || b.colorScale ||
      b.alphaScale || b.colorOut != 0 || b.alphaOut != 0)
    return nullptr;
  for (int ch = 0; ch < 4; ++ch) {
    if (b.in[0][ch] != kBankZero || b.in[1][ch] != kBankTex + 4 * b.unit + b.texSwap[ch] ||
        b.in[2][ch] != kBankKonst + 4 + ch || b.in[3][ch] != (ch < 3 ? kBankReg + ch : (int)kBankZero))
      return nullptr;
    if (ch < 3 && a.konst[ch] && b.konst[ch]) return nullptr;
  }
  // Stage 2: x the rasterised colour; stage 3: x register 2, white.
  int prev[4], ras[4], reg2[4];
  for (int ch = 0; ch < 4; ++ch) {
    prev[ch] = kBankReg + ch;
    ras[ch] = kBankRas + ch;
    reg2[ch] = kBankReg + 12 + ch;
    if (c.rasSwap[ch] != ch || pg.reg[3][ch] != 255) return nullptr;
  }
  if (!IsProduct(c, prev, ras) || !IsProduct(d, prev, reg2)) return nullptr;

  const u32 key = (u32)(a.texSwap[0] | a.texSwap[1] << 2 | a.texSwap[2] << 4 | b.texSwap[0] << 6 | b.texSwap[1] << 8 |
                        b.texSwap[2] << 10 | b.texSwap[3] << 12) |
                  (u32)(a.konst[0] & 1) << 14 | (u32)(a.konst[1] & 1) << 15 | (u32)(a.konst[2] & 1) << 16 |
                  (u32)(b.konst[0] & 1) << 17 | (u32)(b.konst[1] & 1) << 18 | (u32)(b.konst[2] & 1) << 19 |
                  (u32)(b.konst[3] & 1) << 20;
  MergedTexture& m = sMerged;
  if (m.from[0] != &t0 || m.from[1] != &t1 || m.key != key || m.decodes != gTextureDecodes ||
      m.view.texels != m.texels.data()) {
    RasterSync();  // queued draws may sample the merged texture
    const size_t n = (size_t)t0.stride * (t0.height + 1);
    {
      ConsoleMem::HostAllocScope host;
      m.texels.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
      const u32 x = t0.texels[i], y = t1.texels[i];
      u32 out = 0;
      for (int ch = 0; ch < 4; ++ch) {
        u32 v = 0;
        if (ch < 3 && a.konst[ch]) v = (x >> (8 * a.texSwap[ch])) & 0xFF;
        if (b.konst[ch]) v = (y >> (8 * b.texSwap[ch])) & 0xFF;
        out |= v << (8 * ch);
      }
      m.texels[i] = out;
    }
    m.from[0] = &t0, m.from[1] = &t1;
    m.key = key;
    m.decodes = gTextureDecodes;
    m.view = DecodedTexture{m.texels.data(), t0.width, t0.height, t0.stride};
  }
  *wrapS = u0.wrapS, *wrapT = u0.wrapT, *minLinear = u0.minLinear, *magLinear = u0.magLinear;
  return &m.view;
}

// Intensity maps (every texel the same value in all four channels, as the movie's Y, U and V planes)
// of one size, wrap and filter under one coordinate are sampled as one texture holding a map in
// each channel: filtering works on each channel alone, so each channel is what its own map gives.
struct MergedPlanes {
  const DecodedTexture* from[4] = {};
  int count = 0;
  u32 decodes = ~0u;
  bool ok = false;  // every source is an intensity map
  std::vector<u32> texels;
  DecodedTexture view{};
};
MergedPlanes sPlanes[4];
int sPlanesNext = 0;

const DecodedTexture* MergePlanes(const DecodedTexture* const from[4], int count) {
  for (MergedPlanes& m : sPlanes)
    if (m.count == count && m.decodes == gTextureDecodes && std::equal(from, from + count, m.from) &&
        m.view.texels == m.texels.data())
      return m.ok ? &m.view : nullptr;
  RasterSync();  // queued draws may sample the merged planes
  MergedPlanes& m = sPlanes[sPlanesNext];
  sPlanesNext = (sPlanesNext + 1) % 4;
  const DecodedTexture& t0 = *from[0];
  const size_t n = (size_t)t0.stride * (t0.height + 1);
  {
    ConsoleMem::HostAllocScope host;
    m.texels.resize(n);
  }
  // Whole passes without early exit (so the loops vectorise); `mixed` gathers any texel whose
  // channels differ.
  // (A texel is an intensity when turning it by a byte leaves it as it is.)
  u32 mixed = 0;
  for (int k = 0; k < count; ++k) {
    const u32* src = from[k]->texels;
    u32* dst = m.texels.data();
    const int shift = 8 * k;
    for (size_t i = 0; i < n; ++i) {
      const u32 x = src[i];
      mixed |= x ^ (x >> 8 | x << 24);
      dst[i] = (k ? dst[i] : 0u) | (x & 0xFF) << shift;
    }
  }
  m.ok = mixed == 0;
  std::copy(from, from + count, m.from);
  m.count = count;
  m.decodes = gTextureDecodes;
  m.view = DecodedTexture{m.texels.data(), t0.width, t0.height, t0.stride};
  return m.ok ? &m.view : nullptr;
}

void MergeIntensityUnits(TevProgram& pg) {
  bool grouped[kMaxTev] = {};
  int numSamples = 0;
  TevUnit samples[kMaxTev];
  s8 unitSample[kMaxTev], unitChannel[kMaxTev];
  for (int u = 0; u < pg.numUnits; ++u) {
    if (grouped[u]) continue;
    const TevUnit& a = pg.unit[u];
    int members[4] = {u}, count = 1;
    for (int v = u + 1; v < pg.numUnits && count < 4; ++v) {
      const TevUnit& b = pg.unit[v];
      if (!grouped[v] && b.slot == a.slot && b.tex->width == a.tex->width && b.tex->height == a.tex->height &&
          b.tex->stride == a.tex->stride && b.wrapS == a.wrapS && b.wrapT == a.wrapT && b.minLinear == a.minLinear &&
          b.magLinear == a.magLinear)
        members[count++] = v;
    }
    const DecodedTexture* merged = nullptr;
    if (count > 1) {
      const DecodedTexture* from[4];
      for (int k = 0; k < count; ++k) from[k] = pg.unit[members[k]].tex;
      merged = MergePlanes(from, count);
    }
    if (!merged) count = 1;
    samples[numSamples] = a;
    if (merged) samples[numSamples].tex = merged;
    for (int k = 0; k < count; ++k) {
      grouped[members[k]] = true;
      unitSample[members[k]] = (s8)numSamples;
      unitChannel[members[k]] = merged ? (s8)k : (s8)-1;
    }
    ++numSamples;
  }
  pg.numSamples = numSamples;
  std::copy(samples, samples + numSamples, pg.sample);
  std::copy(unitSample, unitSample + pg.numUnits, pg.unitSample);
  std::copy(unitChannel, unitChannel + pg.numUnits, pg.unitChannel);
}

// The 2 x 2 neighbourhoods of the YUV program's planes (TevProgram::yuvY and yuvUV), built from the
// samples' texels while they stay decoded as they are. A plane that the program reads from several
// channels of its sample is taken from channel 0 when the sample is an intensity map (all channels
// equal), else there are none.
struct YuvPlanes {
  const DecodedTexture* from[2] = {};
  u32 channels = ~0u, decodes = ~0u;
  bool ok = false;
  std::vector<u32> y;
  std::vector<u64> uv;
  std::vector<u8> bytes;  // four rows of one channel
};
YuvPlanes sYuvPlanes;

// One channel of a row of texels, a byte each (columns 0..n - 1); with `mixed`, the bits where any
// texel's channels differ are gathered into it.
void ChannelRow(const u32* t, int n, int shift, u8* out, u32* mixed) {
  int i = 0;
  const __m128i count = _mm_cvtsi32_si128(shift), low = _mm_set1_epi32(0xFF);
  __m128i differ = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 4 * k));
      if (mixed)
        differ = _mm_or_si128(differ,
                              _mm_xor_si128(v[k], _mm_or_si128(_mm_srli_epi32(v[k], 8), _mm_slli_epi32(v[k], 24))));
      v[k] = _mm_and_si128(_mm_srl_epi32(v[k], count), low);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3])));
  }
  u32 rest = 0;
  for (; i < n; ++i) {
    out[i] = (u8)(t[i] >> shift);
    rest |= t[i] ^ (t[i] >> 8 | t[i] << 24);
  }
  if (mixed) {
    alignas(16) u32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), differ);
    *mixed |= rest | lanes[0] | lanes[1] | lanes[2] | lanes[3];
  }
}
// The neighbourhoods of texels i..i + 15 of a row (as four vectors of four, in order) from the
// channel bytes of it and of the row below.
inline void NeighbourhoodBlock(const u8* top, const u8* bottom, int i, __m128i out[4]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i + 1));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i + 1));
  const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
  const __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
  out[0] = _mm_unpacklo_epi16(ab0, cd0);
  out[1] = _mm_unpackhi_epi16(ab0, cd0);
  out[2] = _mm_unpacklo_epi16(ab1, cd1);
  out[3] = _mm_unpackhi_epi16(ab1, cd1);
}
inline u32 Neighbourhood(const u8* top, const u8* bottom, int i) {
  return (u32)top[i] | (u32)top[i + 1] << 8 | (u32)bottom[i] << 16 | (u32)bottom[i + 1] << 24;
}
// The neighbourhoods of a row's n texels (the bytes reach one further).
void NeighbourhoodRow(const u8* top, const u8* bottom, int n, u32* out) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v[4];
    NeighbourhoodBlock(top, bottom, i, v);
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * k), v[k]);
  }
  for (; i < n; ++i) out[i] = Neighbourhood(top, bottom, i);
}
// The same for two planes at once, the second in the high words.
void NeighbourhoodRow2(const u8* top, const u8* bottom, const u8* top2, const u8* bottom2, int n, u64* out) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v[4], w[4];
    NeighbourhoodBlock(top, bottom, i, v);
    NeighbourhoodBlock(top2, bottom2, i, w);
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * k), _mm_unpacklo_epi32(v[k], w[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * k + 2), _mm_unpackhi_epi32(v[k], w[k]));
    }
  }
  for (; i < n; ++i) out[i] = Neighbourhood(top, bottom, i) | (u64)Neighbourhood(top2, bottom2, i) << 32;
}

// Points the YUV program at its planes' neighbourhoods, built again when their sources changed;
// false when there are none (U and V in different samples, mirrored wrapping, rows too long for the
// pixel loops' 16-bit arithmetic, or a plane read from several channels of a sample whose channels
// differ).
bool YuvNeighbourhoods(TevProgram& pg) {
  // Which channel of its sample each plane reads (U, V, Y): 0..3, or 4 where the program reads
  // several (the sample must then be an intensity map, and channel 0 is taken).
  int sample[3], channel[3];
  for (int k = 0; k < 3; ++k) {
    sample[k] = pg.yuvIn[k][0] >> 2;
    channel[k] = pg.yuvIn[k][0] & 3;
    for (int c = 1; c < 4; ++c)
      if (pg.yuvIn[k][c] != pg.yuvIn[k][0]) channel[k] = 4;
  }
  if (sample[0] != sample[1]) return false;
  const TevUnit &ys = pg.sample[sample[2]], &uvs = pg.sample[sample[0]];
  // Only what the pixel loops sample in lanes (no mirrored wrapping, rows of 16-bit size).
  for (const TevUnit* un : {&ys, &uvs})
    if ((un->wrapS != GX_WRAP_CLAMP && un->wrapS != GX_WRAP_REPEAT) ||
        (un->wrapT != GX_WRAP_CLAMP && un->wrapT != GX_WRAP_REPEAT) || un->tex->stride > 32767 ||
        un->tex->height > 32767)
      return false;
  const DecodedTexture &ty = *ys.tex, &tuv = *uvs.tex;
  const u32 channels = (u32)(channel[0] | channel[1] << 4 | channel[2] << 8);
  YuvPlanes& m = sYuvPlanes;
  if (m.from[0] != &ty || m.from[1] != &tuv || m.channels != channels || m.decodes != gTextureDecodes) {
    RasterSync();  // queued draws may read the neighbourhoods
    {
      ConsoleMem::HostAllocScope host;
      m.y.resize((size_t)ty.stride * ty.height);
      m.uv.resize((size_t)tuv.stride * tuv.height);
      m.bytes.resize(4 * (size_t)std::max(ty.stride, tuv.stride));
    }
    // Row by row, each row's channel bytes taken once (as the row below, then as the top); a
    // plane read from several channels is checked to be an intensity map on the way.
    u32 mixed = 0;
    const size_t span = m.bytes.size() / 4;
    u8 *top = m.bytes.data(), *bottom = top + span, *topV = top + 2 * span, *bottomV = top + 3 * span;
    const int shiftY = 8 * (channel[2] & 3);
    u32* const checkY = channel[2] > 3 ? &mixed : nullptr;
    ChannelRow(ty.texels, ty.stride, shiftY, top, checkY);
    for (int row = 0; row < ty.height; ++row) {
      const size_t i0 = (size_t)row * ty.stride;
      ChannelRow(ty.texels + i0 + ty.stride, ty.stride, shiftY, bottom, checkY);
      NeighbourhoodRow(top, bottom, ty.width, &m.y[i0]);
      std::fill(m.y.begin() + (ptrdiff_t)(i0 + ty.width), m.y.begin() + (ptrdiff_t)(i0 + ty.stride), 0u);
      std::swap(top, bottom);
    }
    const int shiftU = 8 * (channel[0] & 3), shiftV = 8 * (channel[1] & 3);
    u32* const checkUV = channel[0] > 3 || channel[1] > 3 ? &mixed : nullptr;
    ChannelRow(tuv.texels, tuv.stride, shiftU, top, checkUV);
    ChannelRow(tuv.texels, tuv.stride, shiftV, topV, nullptr);
    for (int row = 0; row < tuv.height; ++row) {
      const size_t i0 = (size_t)row * tuv.stride;
      ChannelRow(tuv.texels + i0 + tuv.stride, tuv.stride, shiftU, bottom, checkUV);
      ChannelRow(tuv.texels + i0 + tuv.stride, tuv.stride, shiftV, bottomV, nullptr);
      NeighbourhoodRow2(top, bottom, topV, bottomV, tuv.width, &m.uv[i0]);
      std::fill(m.uv.begin() + (ptrdiff_t)(i0 + tuv.width), m.uv.begin() + (ptrdiff_t)(i0 + tuv.stride), 0ull);
      std::swap(top, bottom);
      std::swap(topV, bottomV);
    }
    m.ok = mixed == 0;
    m.from[0] = &ty, m.from[1] = &tuv;
    m.channels = channels;
    m.decodes = gTextureDecodes;
  }
  if (!m.ok) return false;
  pg.yuvY = m.y.data();
  pg.yuvUV = m.uv.data();
  pg.yuvSampleY = (s8)sample[2];
  pg.yuvSampleUV = (s8)sample[0];
  return true;
}

// The movie's YUV program, whatever its constants: stage 0 register 0 + U x konst (alpha: minus),
// stage 1 the previous + V x konst (alpha: minus) with a colour scale, neither clamped; stage 2 adds
// Y, clamped; stage 3 mixes the previous alpha and colour by konst, clamped, alpha zero. All into
// the previous register. Its pixels are worked out directly from the three texels.
bool MatchYuv(TevProgram& pg) {
  if (pg.numStages != 4) return false;
  const auto plain = [](const TevStep& sp, u32 cop, u32 aop, bool clamp) {
    return sp.colorOp == cop && sp.alphaOp == aop && !sp.colorBias && !sp.alphaBias && !sp.alphaScale &&
           sp.colorClamp == clamp && sp.alphaClamp == clamp && sp.colorOut == 0 && sp.alphaOut == 0;
  };
  const auto texIn = [&](const TevStep& sp, int k, u8 out[4]) {
    if (sp.unit < 0) return false;
    const int base = kBankTex + 4 * sp.unit, ch = pg.unitChannel[sp.unit], smp = 4 * pg.unitSample[sp.unit];
    for (int c = 0; c < 4; ++c) {
      const int e = sp.in[k][c] - base;
      if (e < 0 || e > 3) return false;
      out[c] = (u8)(smp + (ch >= 0 ? ch : e));
    }
    return true;
  };
  const auto is = [](const TevStep& sp, int k, int first, int step3, int alpha) {
    for (int c = 0; c < 3; ++c)
      if (sp.in[k][c] != first + step3 * c) return false;
    return sp.in[k][3] == alpha;
  };
  const TevStep &a = pg.step[0], &b = pg.step[1], &c = pg.step[2], &d = pg.step[3];
  if (!plain(a, GX_TEV_ADD, GX_TEV_SUB, false) || a.colorScale || !plain(b, GX_TEV_ADD, GX_TEV_SUB, false) ||
      !plain(c, GX_TEV_ADD, GX_TEV_ADD, true) || c.colorScale || !plain(d, GX_TEV_ADD, GX_TEV_ADD, true) ||
      d.colorScale)
    return false;
  u8 in[3][4];
  if (!is(a, 0, kBankZero, 0, kBankZero) || !texIn(a, 1, in[0]) || !is(a, 2, kBankKonst, 1, kBankKonst + 3) ||
      !is(a, 3, kBankReg + 4, 1, kBankReg + 7))
    return false;
  if (!is(b, 0, kBankZero, 0, kBankZero) || !texIn(b, 1, in[1]) || !is(b, 2, kBankKonst + 4, 1, kBankKonst + 7) ||
      !is(b, 3, kBankReg, 1, kBankReg + 3))
    return false;
  if (!texIn(c, 0, in[2]) || !is(c, 1, kBankZero, 0, kBankZero) || !is(c, 2, kBankZero, 0, kBankZero) ||
      !is(c, 3, kBankReg, 1, kBankReg + 3))
    return false;
  if (!is(d, 0, kBankReg + 3, 0, kBankZero) || !is(d, 1, kBankReg, 1, kBankZero) ||
      !is(d, 2, kBankKonst + 12, 1, kBankZero) || !is(d, 3, kBankZero, 0, kBankZero))
    return false;
  std::memcpy(pg.yuvIn, in, sizeof in);
  // The constants for the pixel loops' 16-bit lanes. Register 0 is held to -2048..2047: it is
  // clamped to -1024..1023 once a value of 0..255 is added or taken away, which that cannot change.
  const auto lanes = [&](int row, s32 lo, s32 hi) {
    for (int i = 0; i < 16; ++i) pg.yuvLanes[row][i] = (s16)std::clamp(i < 8 ? lo : hi, -2048, 2047);
  };
  lanes(0, pg.reg[1][0], pg.reg[1][1]);
  lanes(1, pg.reg[1][2], pg.reg[1][3]);
  lanes(2, a.konst[0], a.konst[1]);
  lanes(3, a.konst[2], a.konst[3]);
  lanes(4, b.konst[0], b.konst[1]);
  lanes(5, b.konst[2], b.konst[3]);
  lanes(6, d.konst[0], d.konst[1]);
  lanes(7, d.konst[2], d.konst[2]);
  pg.yuvY = nullptr;
  pg.yuvUV = nullptr;
  if (!YuvNeighbourhoods(pg)) pg.yuvY = nullptr;
  return true;
}

// The detail program: stage 0 texture 0 times the rasterised colour (as the modulate preset),
// stage 1 texture 1's colour over that by texture 1's alpha, the alpha kept (as the decal preset
// lays a texture over the rasterised colour); both into the previous register, without bias or
// scale. Every value stays in 0..255, so the clamps change nothing.
bool MatchDetail(const TevProgram& pg) {
  if (pg.numStages != 2 || pg.numUnits != 2 || pg.numSamples != 2) return false;
  for (int u = 0; u < 2; ++u)
    if (pg.unitSample[u] != u || pg.unitChannel[u] >= 0) return false;
  const TevStep &a = pg.step[0], &b = pg.step[1];
  if (a.unit != 0 || b.unit != 1) return false;
  int tex[4], ras[4];
  for (int ch = 0; ch < 4; ++ch) tex[ch] = kBankTex + ch, ras[ch] = kBankRas + ch;
  if (!IsProduct(a, tex, ras)) return false;
  if (b.colorOp != GX_TEV_ADD || b.alphaOp != GX_TEV_ADD || b.colorBias || b.alphaBias || b.colorScale ||
      b.alphaScale || b.colorOut != 0 || b.alphaOut != 0)
    return false;
  for (int ch = 0; ch < 3; ++ch)
    if (b.in[0][ch] != kBankReg + ch || b.in[1][ch] != kBankTex + 4 + ch || b.in[2][ch] != kBankTex + 7 ||
        b.in[3][ch] != kBankZero)
      return false;
  return b.in[0][3] == kBankZero && b.in[1][3] == kBankZero && b.in[2][3] == kBankZero && b.in[3][3] == kBankReg + 3;
}

bool sMergeOff = false;
bool sFlatTexelsOff = false;
bool sSteadyColoursOff = false;
bool sWhiteModulationOff = false;
bool sFlatBlendingOff = false;

}  // namespace

bool RasterPrepare(DrawContext* ctx, u32 texCoordMap) {
  const State& s = gState;
  *ctx = DrawContext{};
  const TevStage& st = s.tev[0];
  ctx->colorChannel = st.channel != GX_COLOR_NULL;
  // One stage of a preset, set as such or input by input, takes the preset loops.
  const bool onePreset = OnePresetStage(s);
  const s32 preset = onePreset ? st.preset : sMergeOff ? -1 : ProgramPreset(s);
  if (!onePreset && preset < 0) {
    const TevProgram* pg = CompileProgram();
    const DecodedTexture* merged =
        sMergeOff ? nullptr : MergePalettised(*pg, &ctx->wrapS, &ctx->wrapT, &ctx->minLinear, &ctx->magLinear);
    if (merged) {
      ctx->preset = GX_TEV_MODULATE;
      ctx->textured = true;
      ctx->colorChannel = true;
      ctx->tex = merged;
      ctx->texW = (f32)merged->width;
      ctx->texH = (f32)merged->height;
    } else {
      if (!sMergeOff) {
        TevProgram& edit = *const_cast<TevProgram*>(pg);
        MergeIntensityUnits(edit);
        edit.yuv = MatchYuv(edit);
        edit.detail = !edit.yuv && MatchDetail(edit);
      }
      ctx->program = pg;
      ctx->colorChannel = false;
      for (int i = 0; i < pg->numStages; ++i) ctx->colorChannel |= pg->step[i].ras;
    }
  }
  if (!ctx->textured) {
    ctx->preset = preset >= 0 ? (u32)preset : (st.map < (u32)kMaxTexMap ? GX_TEV_MODULATE : GX_TEV_PASSCLR);
    ctx->textured = !ctx->program && ctx->preset != GX_TEV_PASSCLR && s.numTevStages > 0;
  }
  if (ctx->textured && !ctx->tex) {
    const u32 map = texCoordMap;
    const DecodedTexture* tex = nullptr;
    if (map < (u32)kMaxTexMap && s.texMapLoaded[map]) {
      const GXTexObj& obj = s.texMap[map];
      tex = LookupTexture(obj, obj.wrapS, obj.wrapT);
      ctx->wrapS = obj.wrapS;
      ctx->wrapT = obj.wrapT;
      ctx->minLinear = obj.minFilter == 1 || obj.minFilter == 3 || obj.minFilter == 5;
      ctx->magLinear = obj.magFilter != 0;
    }
    ctx->tex = tex ? tex : &kWhiteTexture;
    ctx->texW = (f32)ctx->tex->width;
    ctx->texH = (f32)ctx->tex->height;
  }
  ctx->zEnable = s.zEnable;
  ctx->zUpdate = s.zUpdate;
  ctx->zEarly = s.zCompBefore;
  ctx->zFunc = s.zFunc;
  ctx->alphaComp0 = s.alphaComp0;
  ctx->alphaComp1 = s.alphaComp1;
  ctx->alphaOp = s.alphaOp;
  ctx->alphaRef0 = s.alphaRef0;
  ctx->alphaRef1 = s.alphaRef1;
  // The test is skipped when it always passes, and drawn by the simple loops when it passes
  // exactly the alphas from some value up (worked out once per setting).
  static u64 sAlphaKey = ~0ull;
  static bool sAlphaAlways = true;
  static s32 sAlphaMin = -1;
  const u64 alphaKey = (u64)s.alphaComp0 | (u64)s.alphaRef0 << 8 | (u64)s.alphaOp << 16 | (u64)s.alphaComp1 << 24 |
                       (u64)s.alphaRef1 << 32;
  if (alphaKey != sAlphaKey) {
    auto cmp = [](u32 f, int v, int r) {
      switch (f) {
        case 0:
          return false;
        case 1:
          return v < r;
        case 2:
          return v == r;
        case 3:
          return v <= r;
        case 4:
          return v > r;
        case 5:
          return v != r;
        case 6:
          return v >= r;
        default:
          return true;
      }
    };
    bool pass[256];
    for (int a = 0; a < 256; ++a) {
      const bool m0 = cmp(s.alphaComp0, a, s.alphaRef0), m1 = cmp(s.alphaComp1, a, s.alphaRef1);
      switch (s.alphaOp) {
        case 0:
          pass[a] = m0 && m1;
          break;
        case 1:
          pass[a] = m0 || m1;
          break;
        case 2:
          pass[a] = m0 != m1;
          break;
        default:
          pass[a] = m0 == m1;
          break;
      }
    }
    sAlphaAlways = std::all_of(pass, pass + 256, [](bool p) { return p; });
    const int first = (int)(std::find(pass, pass + 256, true) - pass);
    sAlphaMin = first > 0 && first < 256 && std::all_of(pass + first, pass + 256, [](bool p) { return p; }) ? first : -1;
    sAlphaKey = alphaKey;
  }
  ctx->alphaTest = !sAlphaAlways;
  ctx->alphaMin = sAlphaMin;
  // Every fog type other than 0 (off) draws as linear fog.
  ctx->fog = s.fogType != 0;
  if (ctx->fog) {
    ctx->fogStart = s.fogStart;
    ctx->fogScale = 1.0f / (s.fogEnd - s.fogStart);
    ctx->fogNear = s.fogNear;
    ctx->fogFar = s.fogFar;
    ctx->fogColor = s.fogColor.r | (u32)s.fogColor.g << 8 | (u32)s.fogColor.b << 16;
    // The view distance d of depth z (0 at the near distance n, 1 at the far one f) is
    // n f / (f - z (f - n)): its reciprocal is affine in z, and so on the screen.
    const f64 n = ctx->fogNear, f = ctx->fogFar;
    ctx->fogInvNear = 1.0 / n;
    ctx->fogK = (f - n) / (n * f * 16777215.0);
    // The pixel loops weigh the fog colour by clamp(d x scale + offset) in 1/32767, truncated
    // (offset holding the half for rounding): zero below one step. With a margin far wider than
    // their rounding, that holds where 1 / d is above this.
    const f64 scale = 32767.0f * ctx->fogScale, offset = 0.5f - 32767.0f * ctx->fogScale * ctx->fogStart;
    const f64 room = 0.99 - offset - 1e-4 * std::fabs(offset);
    ctx->fogClearAbove = scale > 0.0 && room > 0.0 ? scale * (1.0 + 1e-4) / room : HUGE_VAL;
    if (!std::isfinite(ctx->fogClearAbove)) ctx->fogClearAbove = HUGE_VAL;
  }
  ctx->blendType = s.blendType;
  ctx->blendSrc = s.blendSrc;
  ctx->blendDst = s.blendDst;
  ctx->logicOp = s.logicOp;
  if (ctx->blendType == GX_BM_LOGIC && ctx->logicOp == 5)
    ctx->colorUpdate = false;  // no-op
  else
    ctx->colorUpdate = s.colorUpdate;
  // Scissor (and the frame) in pixels, exclusive ends.
  const s64 x0 = s.scissor[0], y0 = s.scissor[1];
  const s64 x1 = x0 + s.scissor[2], y1 = y0 + s.scissor[3];
  ctx->scissor[0] = (s32)std::clamp<s64>(x0, 0, kGXEfbWidth);
  ctx->scissor[1] = (s32)std::clamp<s64>(y0, 0, kGXEfbHeight);
  ctx->scissor[2] = (s32)std::clamp<s64>(x1, 0, kGXEfbWidth);
  ctx->scissor[3] = (s32)std::clamp<s64>(y1, 0, kGXEfbHeight);
  return ctx->scissor[0] < ctx->scissor[2] && ctx->scissor[1] < ctx->scissor[3];
}

void RasterSetModes(DrawContext* ctx) {
  DrawContext& c = *ctx;
  c.steadyColours = !sSteadyColoursOff;
  c.whiteReplaces = !sWhiteModulationOff;
  // Mirrored wrapping, and textures too large for the pixel loops' 16-bit row arithmetic, take the
  // per-pixel path.
  const auto general = [](u32 wrapS, u32 wrapT, const DecodedTexture& tex) {
    return (wrapS != GX_WRAP_CLAMP && wrapS != GX_WRAP_REPEAT) || (wrapT != GX_WRAP_CLAMP && wrapT != GX_WRAP_REPEAT) ||
           tex.stride > 32767 || tex.height > 32767;
  };
  c.texGeneral = c.textured && general(c.wrapS, c.wrapT, *c.tex);
  // Repeating a size other than a power of two (which the console's repeat does not take), each
  // texel position is wrapped on its own: the special loops leave that to the general ones.
  const auto wrapsEach = [](u32 wrapS, u32 wrapT, const DecodedTexture& tex) {
    const auto each = [](u32 wrap, int n) { return wrap == GX_WRAP_REPEAT && (n & (n - 1)) != 0; };
    return each(wrapS, tex.width) || each(wrapT, tex.height);
  };
  const bool opaque = c.zEnable && c.zUpdate && (c.zFunc == GX_CMP_LESS || c.zFunc == GX_CMP_LEQUAL) &&
                      c.blendType == GX_BM_NONE && c.colorUpdate;
  if (const TevProgram* pg = c.program) {
    // The detail program in perspective under the opaque states, each texture sampled as the
    // simple loops sample one.
    c.detailLoops = pg->detail && opaque && (!c.alphaTest || c.alphaMin > 0) &&
                    !pg->slotProjective[pg->sample[0].slot] && !pg->slotProjective[pg->sample[1].slot] &&
                    !general(pg->sample[0].wrapS, pg->sample[0].wrapT, *pg->sample[0].tex) &&
                    !general(pg->sample[1].wrapS, pg->sample[1].wrapT, *pg->sample[1].tex) &&
                    !wrapsEach(pg->sample[0].wrapS, pg->sample[0].wrapT, *pg->sample[0].tex) &&
                    !wrapsEach(pg->sample[1].wrapS, pg->sample[1].wrapT, *pg->sample[1].tex);
    c.mode = 32 | (c.detailLoops ? 256 | (c.alphaTest ? 128 : 0) : 0);
    return;
  }
  c.detailLoops = false;
  // A texture the special loops sample (neither projective nor wrapped per pixel, nor position by
  // position), and depth that is neither tested (or the test always passes) nor written.
  const bool plainTexture = c.textured && !c.texProjective && !c.texGeneral && !wrapsEach(c.wrapS, c.wrapT, *c.tex);
  const bool noDepth = !c.zEnable || (c.zFunc == GX_CMP_ALWAYS && !c.zUpdate);
  // The common opaque case gets pixel loops without the checks for the rest.
  const bool simple = opaque && !c.alphaTest && (!c.textured || plainTexture);
  // So does the textured overlay: alpha over the frame, with no depth test (or one that always
  // passes) and no depth update; and the same over a depth test (less, or less or equal) without
  // the update, fogged or not (particles, decals), there also added to the frame (glows).
  const bool blendedKind = plainTexture && !c.alphaTest && c.colorUpdate && c.blendType == GX_BM_BLEND;
  const bool alphaOver = blendedKind && c.blendSrc == GX_BL_SRCALPHA && c.blendDst == GX_BL_INVSRCALPHA;
  const bool additive = blendedKind && c.blendSrc == GX_BL_ONE && c.blendDst == GX_BL_ONE;
  const bool blended = alphaOver && !c.fog && noDepth;
  // Untextured, the same blending takes the loops of one colour where the triangle's colour is one
  // (a dimmed panel, a menu's buttons; see FillTriangle), the general ones where it varies.
  const bool blendedFlat = !c.textured && !sFlatBlendingOff && !c.alphaTest && c.colorUpdate &&
                           c.blendType == GX_BM_BLEND && c.blendSrc == GX_BL_SRCALPHA &&
                           c.blendDst == GX_BL_INVSRCALPHA && !c.fog && noDepth;
  const bool blendedTested = (alphaOver || additive) && c.zEnable && !c.zUpdate &&
                             (c.zFunc == GX_CMP_LESS || c.zFunc == GX_CMP_LEQUAL);
  // And the alpha-tested opaque state, textured, whose test passes the alphas from some value up.
  const bool alphaSimple = opaque && c.alphaTest && c.alphaMin > 0 && plainTexture;
  // And the backdrop: textured, opaque, neither tested against depth nor writing it (a sky dome
  // drawn behind everything), with or without such an alpha test.
  const bool backdrop = plainTexture && c.colorUpdate && c.blendType == GX_BM_NONE &&
                        (!c.alphaTest || c.alphaMin > 0) && noDepth;
  c.mode = (alphaSimple ? 128 | 8 : 0) | (blended || blendedFlat ? 64 : 0) | (blendedTested ? 64 | 8 | (additive ? 1024 : 0) : 0) |
           (simple ? 8 : 0) | (c.textured ? 4 : 0) | (backdrop ? 512 | (c.alphaTest ? 128 : 0) : 0);
  c.flatMode = c.textured && c.tex->uniform && !sFlatTexelsOff ? (opaque && !c.alphaTest ? 8 : blended ? 64 : 0) : -1;
}

u32 PresetColor(u32 preset, u32 texel, u32 color) {
  // x / 255 rounded to nearest, as Div255 works it out.
  const auto div255 = [](u32 x) { return ((x + 128) * 257) >> 16; };
  const auto channel = [](u32 v, int i) { return (v >> (8 * i)) & 0xFF; };
  u32 out = 0;
  for (int i = 0; i < 4; ++i) {
    const u32 t = channel(texel, i), c = channel(color, i), ta = channel(texel, 3);
    u32 v;
    switch (preset) {
      case GX_TEV_MODULATE:
        v = div255(t * c);
        break;
      case GX_TEV_DECAL:  // texture over the colour by texture alpha; the colour's alpha
        v = i < 3 ? div255(c * (255 - ta) + t * ta) : c;
        break;
      case GX_TEV_BLEND:  // colour x (1 - texture) + texture; alpha modulated
        v = i < 3 ? div255(c * (255 - t) + 255 * t) : div255(c * t);
        break;
      default:  // replace
        v = t;
        break;
    }
    out |= v << (8 * i);
  }
  return out;
}

bool PlaneLevels(const Plane* p, int n, const Plane* iw, const f64 x[3], const f64 y[3], int* lo, int* hi) {
  // The loops work out a plane's value at a pixel as (a + dx x) + dy y in float, x and y the pixel
  // centre's offsets from the origin, each rounded once (which moves the terms by a unit of rounding
  // of each), then three roundings of terms no larger than |a| + |dx x| + |dy y|; then, in
  // perspective, times the rounded reciprocal of the 1/w plane's value, two more. Eight units of
  // float rounding for each stands well above all of them and the double arithmetic here.
  constexpr f64 kRounding = 8.0 * 0x1p-24;
  f64 mx = 0.0, my = 0.0;
  for (int i = 0; i < 3; ++i) mx = std::max(mx, std::fabs(x[i])), my = std::max(my, std::fabs(y[i]));
  const auto size = [&](const Plane& q) {
    return std::fabs((f64)q.a) + std::fabs((f64)q.dx) * mx + std::fabs((f64)q.dy) * my;
  };
  const auto at = [](const Plane& q, f64 px, f64 py) { return (f64)q.a + (f64)q.dx * px + (f64)q.dy * py; };
  f64 inv[3] = {1.0, 1.0, 1.0}, leastW = 1.0, eq = 0.0;
  if (iw) {
    // With 1/w above zero over the triangle, the quotient of a plane by it is monotonic along every
    // line, so its extremes lie at the corners.
    leastW = HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
      const f64 q = at(*iw, x[i], y[i]);
      if (!(q > 0.0)) return false;
      leastW = std::min(leastW, q);
      inv[i] = 1.0 / q;
    }
    eq = kRounding * size(*iw);
    if (!(leastW > 2.0 * eq)) return false;
  }
  for (int k = 0; k < n; ++k) {
    f64 least = HUGE_VAL, most = -HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
      const f64 v = at(p[k], x[i], y[i]) * inv[i];
      least = std::min(least, v), most = std::max(most, v);
    }
    f64 err = kRounding * size(p[k]);
    if (iw) {
      // The computed planes lie within their rounding errors (err, eq) of the exact ones: the
      // quotient within (err + |v| eq) / (q - eq) of the exact one; then the reciprocal's and the
      // product's roundings.
      const f64 v = std::max(std::fabs(least), std::fabs(most));
      err = (err + v * eq) / (leastW - eq);
      err += kRounding * (v + err);
    }
    if (!std::isfinite(least - err) || !std::isfinite(most + err)) return false;
    // Packed as the loops pack a channel: the float value plus a half (rounded: within 1e-4 of the
    // sum below 512, and any sum from 255.5 up gives 255 all the same), truncated, held to 0..255.
    const auto level = [](f64 v) { return (int)std::clamp(std::floor(v), 0.0, 255.0); };
    lo[k] = level(least - err + 0.5 - 1e-4);
    hi[k] = level(most + err + 0.5 + 1e-4);
  }
  return true;
}

// ---- Bands of the screen on worker threads --------------------------------------------------
//
// With more than one rasterising thread, triangles are not drawn at once: the caller snaps and
// culls them (counting them as before) and queues them with their vertices and a copy of their
// draw's context. The frame's block rows (8 pixel rows each) are drawn by whichever thread claims
// them: a thread draws, in queue order, every queued triangle's rows within the block rows it
// holds, from where they were drawn up to, so every pixel sees the same triangles in the same order
// whoever draws it: the frame is the same bit for bit. Each worker has a band of block rows of its
// own that it claims first; a worker with none of its own left behind the queue takes a few of
// another's that nobody holds (a worker the system has not run for a while leaves its band to the
// others), and so does the caller while it waits at a sync. Workers follow the queue as it fills
// (the caller publishes it at the end of each primitive); RasterSync waits until every block row
// is drawn to its end, and everything that reads or writes the frame buffer, or changes what queued
// draws point at (decoded and merged textures), syncs first. Clears are queued: they are drawn like
// triangles. At each display copy the bands are set again from the time each block row took, so
// that bands of costly rows grow thinner.
namespace {

constexpr int kBlockRows = kGXEfbHeight / 8;
static_assert(kBlockRows <= 64, "a bit of the claimed mask for each block row");
constexpr u32 kQueueTriangles = 1u << 14;  // a power of two: the queue is a ring
constexpr u32 kQueueDraws = 4096, kQueuePrograms = 256;
constexpr u32 kWakeTriangles = 256;  // queued since sleeping workers were last woken, to wake them
constexpr u32 kClaimTriangles = 512;  // at most drawn by a thread before it gives its block rows back
// Block rows a thread holds at a time: of its own band, and of another's. Few, so that a thread the
// system stops running while it draws holds up little of the frame.
constexpr int kClaimRows = 4, kTakeRows = 2;
// Pauses a thread with nothing to draw waits for more before it sleeps (a pause is about 10 to 30
// ns): short, as a spinning thread takes the processor from the caller where they share a core,
// and the caller's own work (vertices, set-up) comes first.
constexpr int kSpinPauses = 200;

// A queued triangle as the caller snapped it (its vertices in the snapped order, each without the
// further coordinates of a general program, which wait apart), or, with no context, a clear of
// its pixels.
constexpr size_t kVertexHead = offsetof(ScreenVertex, more);
struct QueuedTriangle {
  const DrawContext* ctx;
  s16 x0, y0, x1, y1;  // the pixels it may draw (inclusive)
  s32 X[3], Y[3];
  s64 area;
  union {
    f32 v[3][kVertexHead / sizeof(f32)];
    struct {
      u32 color, z;
    } clear;
  };
};
struct QueuedCoords {
  f32 more[3][kMaxCoordSlots - 1][3];
};
// The rows of each queued triangle again, packed, for a thread to pass over those outside its own.
struct QueuedRows {
  s16 y0, y1;
};

// Sets n words from p (both a multiple of eight words, p 32-byte aligned) to a colour and the same
// words of q to a depth, 32 bytes a store.
__attribute__((target("avx2"))) void FillBlocksAvx2(u32* p, u32* q, size_t n, u32 color, u32 z) {
  const __m256i c = _mm256_set1_epi32((int)color), d = _mm256_set1_epi32((int)z);
  for (size_t i = 0; i < n; i += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p + i), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + i), d);
  }
}

// Sets pixels x0 to x1 - 1 of rows y0 to y1 (inclusive) to a colour and a depth. Rows of whole
// blocks across the frame are one run of memory.
void ClearPixels(int x0, int x1, int y0, int y1, u32 color, u32 z) {
  for (int y = y0; y <= y1;) {
    if (x0 == 0 && x1 == kGXEfbWidth && (y & 7) == 0 && y + 7 <= y1) {
      const int rows = (y1 + 1 - y) & ~7, i = EfbIndex(0, y);
      if (kAvx2) {
        FillBlocksAvx2(gEfbColor + i, gEfbDepth + i, (size_t)rows * kGXEfbWidth, color, z);
      } else {
        std::fill(gEfbColor + i, gEfbColor + i + rows * kGXEfbWidth, color);
        std::fill(gEfbDepth + i, gEfbDepth + i + rows * kGXEfbWidth, z);
      }
      y += rows;
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      const int i = EfbIndex(x, y);
      gEfbColor[i] = color;
      gEfbDepth[i] = z;
    }
    ++y;
  }
}

struct alignas(64) Worker {
  std::thread thread;
  double drawn = 0.0;        // seconds spent drawing since the times were last taken (GXStandIn_TakeRasterTimes)
  double processorAt = 0.0;  // the thread's processor time when they were
  // Its own block rows: band0 to band1 - 1 (which rows a thread draws first: any mix of an old
  // band and a new one is as sound).
  std::atomic<int> band0{0}, band1{0};
};

// A block row's progress: the queue position it is drawn up to (changed only by the thread that
// holds it), and the seconds spent drawing it since the bands were last set.
struct BlockRow {
  std::atomic<u32> done{0};
  double busy = 0.0;
};

struct BandQueue {
  int threads = 1;  // rasterising threads; 1: triangles are drawn at once by the caller
  int workers = 0;
  std::vector<QueuedTriangle> tris;
  std::vector<QueuedRows> rows;      // beside each queued triangle
  std::vector<QueuedCoords> coords;  // beside each queued triangle of a general program
  std::vector<DrawContext> draws;
  std::vector<TevProgram> programs;
  u32 queued = 0;  // queue position of the next triangle
  u32 synced = 0;  // every triangle before this position is drawn
  u32 numDraws = 0, numPrograms = 0;
  bool queuedSinceSync = false;  // triangles were queued since the last sync
  alignas(64) std::atomic<u32> published{0};  // the workers draw up to here
  alignas(64) std::atomic<u32> signal{0};     // stepped to wake them
  std::atomic<int> sleepers{0};               // workers asleep or about to be
  u32 woken = 0;                              // the queue position when they were last woken
  std::atomic<bool> stop{false};
  alignas(64) std::atomic<u64> claimed{0};  // a bit for each block row a thread holds
  alignas(64) std::atomic<u32> returned{0};  // stepped whenever a thread gives block rows back
  std::atomic<bool> callerWaits{false};      // the caller sleeps until it steps
  alignas(64) BlockRow blockRow[kBlockRows];
  // The parts of a RasterParallel job: its serial << 40 | count << 20 | the next part to take.
  alignas(64) std::atomic<u64> job{0};
  std::atomic<u32> partsDone{0};
  void (*jobFn)(const void*, int) = nullptr;
  const void* jobArg = nullptr;
  std::unique_ptr<Worker> worker[kMaxRasterThreads];
  double rowCost[kBlockRows];  // the cost of each block row, smoothed over frames
  // For GXStandIn_TakeRasterTimes: when the times were last taken, and the caller's waits since.
  std::chrono::steady_clock::time_point takenAt = std::chrono::steady_clock::now();
  double mainWaited = 0.0;
  ~BandQueue();
};
BandQueue sQ;

void SetBands(const int bounds[]) {
  for (int k = 0; k < sQ.workers; ++k) {
    sQ.worker[k]->band0.store(bounds[k], std::memory_order_relaxed);
    sQ.worker[k]->band1.store(bounds[k + 1], std::memory_order_relaxed);
  }
}

// Wakes the workers: a new queue position, or the stop.
void Signal() {
  sQ.signal.fetch_add(1, std::memory_order_release);
  sQ.signal.notify_all();
}

inline bool PartsLeft(u64 job) { return (job & 0xFFFFF) < ((job >> 20) & 0xFFFFF); }

// Runs parts of the current RasterParallel job until none is left to take.
void TakeParts() {
  u64 job = sQ.job.load(std::memory_order_acquire);
  while (PartsLeft(job)) {
    if (!sQ.job.compare_exchange_weak(job, job + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The job cannot end, nor its function change, before this part is done.
    sQ.jobFn(sQ.jobArg, (int)(job & 0xFFFFF));
    sQ.partsDone.fetch_add(1, std::memory_order_release);
    job = sQ.job.load(std::memory_order_acquire);
  }
}

// Whether queue position `at` is before `pub` (a worker's `pub` may be older than where others
// have drawn a row up to).
inline bool Behind(u32 at, u32 pub) { return (s32)(pub - at) > 0; }

inline u64 RowBits(int r, int n) { return (n == 64 ? ~0ull : (1ull << n) - 1) << r; }

// Claims block row r and the rows after it, up to `most` and before `end`, that nobody holds and
// that are drawn up to where r is, behind `pub`. Returns how many (0: r is held or drawn to pub).
int Claim(int r, int end, int most, u32 pub) {
  u64 mask = sQ.claimed.load(std::memory_order_relaxed);
  int n;
  u32 from;
  for (;;) {
    if (mask >> r & 1) return 0;
    from = sQ.blockRow[r].done.load(std::memory_order_relaxed);
    if (!Behind(from, pub)) return 0;
    n = 1;
    while (n < most && r + n < end && !(mask >> (r + n) & 1) &&
           sQ.blockRow[r + n].done.load(std::memory_order_relaxed) == from)
      ++n;
    if (sQ.claimed.compare_exchange_weak(mask, mask | RowBits(r, n), std::memory_order_acquire,
                                         std::memory_order_relaxed))
      break;
  }
  // Rows drawn by others between the look and the claim are given back.
  int kept = 0;
  while (kept < n && sQ.blockRow[r + kept].done.load(std::memory_order_relaxed) == from) ++kept;
  if (kept < n) sQ.claimed.fetch_and(~RowBits(r + kept, n - kept), std::memory_order_release);
  return kept;
}

// Draws the queued triangles from the claimed block rows' position (at most kClaimTriangles, up to
// `pub`) within rows r to r + n - 1, and gives the rows back; returns the seconds it took.
double DrawClaimed(int r, int n, u32 pub) {
  const auto start = std::chrono::steady_clock::now();
  u32 next = sQ.blockRow[r].done.load(std::memory_order_relaxed);
  const u32 end = pub - next > kClaimTriangles ? next + kClaimTriangles : pub;
  const int row0 = 8 * r, row1 = 8 * (r + n) - 1;
  for (; next != end; ++next) {
    const QueuedRows& rows = sQ.rows[next & (kQueueTriangles - 1)];
    if (rows.y1 < row0 || rows.y0 > row1) continue;
    const QueuedTriangle& q = sQ.tris[next & (kQueueTriangles - 1)];
    if (!q.ctx) {
      ClearPixels(q.x0, q.x1 + 1, std::max<int>(q.y0, row0), std::min<int>(q.y1, row1), q.clear.color, q.clear.z);
      continue;
    }
    ScreenVertex v[3];
    const TevProgram* pg = q.ctx->program;
    const int more = pg && pg->numSlots > 1 ? pg->numSlots - 1 : 0;
    for (int i = 0; i < 3; ++i) {
      std::memcpy(&v[i], q.v[i], kVertexHead);
      if (more) std::memcpy(v[i].more, sQ.coords[next & (kQueueTriangles - 1)].more[i], sizeof(v[i].more[0]) * more);
    }
    Snapped t;
    for (int i = 0; i < 3; ++i) t.v[i] = &v[i], t.X[i] = q.X[i], t.Y[i] = q.Y[i];
    t.area = q.area;
    t.px0 = q.x0, t.py0 = q.y0, t.px1 = q.x1, t.py1 = q.y1;
    Fill(*q.ctx, t, row0, row1);
  }
  const double drew = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int k = r; k < r + n; ++k) {
    sQ.blockRow[k].busy += drew / n;
    sQ.blockRow[k].done.store(end, std::memory_order_release);  // the caller's sync reads it
  }
  sQ.claimed.fetch_and(~RowBits(r, n), std::memory_order_release);
  sQ.returned.fetch_add(1, std::memory_order_seq_cst);
  if (sQ.callerWaits.load(std::memory_order_seq_cst)) sQ.returned.notify_all();
  return drew;
}

// Draws some of the block rows behind `pub` that nobody holds, if any: the first of band0 to
// band1 - 1 and a few after it in the band, else a few of the rows furthest behind. Returns the
// seconds it took, or a negative number when there was nothing to draw.
double DrawSome(u32 pub, int band0, int band1) {
  band1 = std::max(band0, band1);
  for (int r = band0; r < band1; ++r)
    if (const int n = Claim(r, band1, kClaimRows, pub)) return DrawClaimed(r, n, pub);
  for (;;) {
    const u64 mask = sQ.claimed.load(std::memory_order_relaxed);
    int best = -1;
    s32 behind = 0;
    for (int r = 0; r < kBlockRows; ++r) {
      if (r == band0) r = band1;
      if (r >= kBlockRows) break;
      const s32 b = (s32)(pub - sQ.blockRow[r].done.load(std::memory_order_relaxed));
      if (b > behind && !(mask >> r & 1)) best = r, behind = b;
    }
    if (best < 0) return -1.0;
    if (const int n = Claim(best, best < band0 ? band0 : kBlockRows, kTakeRows, pub))
      return DrawClaimed(best, n, pub);
  }
}

void WorkerLoop(Worker* w) {
  for (;;) {
    const u32 sig = sQ.signal.load(std::memory_order_acquire);
    TakeParts();
    u32 pub = sQ.published.load(std::memory_order_acquire);
    const double drew =
        DrawSome(pub, w->band0.load(std::memory_order_relaxed), w->band1.load(std::memory_order_relaxed));
    if (drew >= 0.0) {
      w->drawn += drew;
      continue;
    }
    // A short spin (the next primitive may follow within microseconds), then sleep.
    const u32 seen = pub;
    bool parts = false;
    for (int i = 0; i < kSpinPauses && pub == seen && !parts; ++i) {
      _mm_pause();
      pub = sQ.published.load(std::memory_order_acquire);
      parts = PartsLeft(sQ.job.load(std::memory_order_relaxed));
    }
    if (parts || pub != seen) continue;
    if (sQ.stop.load(std::memory_order_acquire)) return;
    // Announced before looking again: the caller publishes, then looks for sleepers.
    sQ.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (sQ.published.load(std::memory_order_seq_cst) == seen && !PartsLeft(sQ.job.load(std::memory_order_seq_cst)))
      sQ.signal.wait(sig, std::memory_order_acquire);
    sQ.sleepers.fetch_sub(1, std::memory_order_relaxed);
  }
}

// The processor time of a worker's thread, in seconds (0 where the system does not tell it).
double ProcessorTime(Worker& w) {
  clockid_t clock;
  timespec t;
  if (pthread_getcpuclockid(w.thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0.0;
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void StopWorkers() {
  if (sQ.workers == 0) return;
  sQ.stop.store(true, std::memory_order_release);
  Signal();
  for (int k = 0; k < sQ.workers; ++k) {
    sQ.worker[k]->thread.join();
    sQ.worker[k].reset();
  }
  sQ.workers = 0;
  sQ.stop.store(false, std::memory_order_relaxed);
}

}  // namespace

BandQueue::~BandQueue() { StopWorkers(); }

// ---- The backdrop drawn late -------------------------------------------------------------------
// A backdrop (a sky dome: textured, no depth test nor update, no blending) drawn first over a
// frame just cleared is mostly covered by what follows. Its triangles are held back instead, and
// drawn when anything first reads the frame's colours (a blended draw, a copy, a peek, a sync for
// any other reason), each only over the pixels nothing wrote since: those that still hold the
// clear's alpha byte (255), which every draw writes as zero. Held triangles are drawn last first,
// so a pixel takes the last of them that covers it (and passes its alpha test), as drawn in order;
// the draws between them and that moment write colours without reading them, and the backdrop
// reads and writes no depth, so every pixel comes out the same. Only on one rasterising thread,
// with the AVX2 loops (whose backdrop loops take the pixels' test).
namespace {

struct HeldTriangle {
  Snapped t;
  ScreenVertex v[3];
  u32 ctx;  // index in HeldBackdrop::ctxs
};
struct HeldBackdrop {
  bool on = false;    // a backdrop is held
  bool open = false;  // nothing but backdrops drawn since (more may join)
  std::vector<DrawContext> ctxs;
  std::vector<HeldTriangle> tris;
};
HeldBackdrop sHeld;
bool sLateBackdropOff = false;
u64 sHeldTriangles = 0;  // held since the start
constexpr size_t kHeldTriangles = 1u << 15;

// A draw that takes the backdrop loops at every triangle (see WalkPixels and FillTriangle).
bool Holdable(const DrawContext& ctx) {
  return (ctx.mode & (512 | 32)) == 512 && !ctx.fog && ctx.flatMode < 0 && !ctx.program && ctx.textured;
}

}  // namespace

static void ResolveBackdrop() {
  HeldBackdrop& h = sHeld;
  h.on = h.open = false;
  for (size_t i = h.tris.size(); i-- > 0;) {
    HeldTriangle& held = h.tris[i];
    for (int k = 0; k < 3; ++k) held.t.v[k] = &held.v[k];
    Fill(h.ctxs[held.ctx], held.t, 0, kGXEfbHeight - 1);
  }
  h.tris.clear();  // (the contexts stay until the next backdrop is held: a draw may still point at one)
}

static inline void ResolveHeld() {
  if (sHeld.on) ResolveBackdrop();
}

// The context a draw's triangles take when it is held (see RasterQueueContext), or null.
static const DrawContext* HoldDraw(const DrawContext& ctx) {
  HeldBackdrop& h = sHeld;
  const bool holdable = Holdable(ctx);
  if (h.on) {
    if (holdable && h.open) {
      // Joins the held backdrop.
    } else {
      if (holdable || (ctx.colorUpdate && ctx.blendType != GX_BM_NONE)) {
        ResolveBackdrop();  // drawn over it, or reading it
      } else if (ctx.colorUpdate) {
        h.open = false;
      }
      return nullptr;
    }
  } else {
    if (!holdable || sLateBackdropOff || sQ.workers != 0 || Fill != avx2::Fill || !gEfbUniform.on ||
        gEfbUniform.color >> 24 != 0xFF)
      return nullptr;
    h.on = h.open = true;
    h.ctxs.clear();
  }
  ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
  h.ctxs.push_back(ctx);
  DrawContext& copy = h.ctxs.back();
  copy.held = true;
  copy.untouchedOnly = true;
  return &copy;
}

// A triangle of a held draw: snapped and counted now, drawn when the backdrop is.
static void HoldTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1,
                         const ScreenVertex& v2) {
  HeldBackdrop& h = sHeld;
  if (!h.on || h.tris.size() == kHeldTriangles) {
    DrawContext now = ctx;
    now.held = now.untouchedOnly = false;
    ResolveHeld();
    return Draw(now, v0, v1, v2);
  }
  const ScreenVertex* const v[3] = {&v0, &v1, &v2};
  Snapped t;
  if (!Snap(ctx, v, &t)) return;
  ++gTriangleCount;
  if (t.Empty()) return;
  EfbTouched();
  ConsoleMem::HostAllocScope host;
  h.tris.emplace_back();
  HeldTriangle& held = h.tris.back();
  held.t = t;
  for (int k = 0; k < 3; ++k) std::memcpy(&held.v[k], t.v[k], kVertexHead);
  held.ctx = (u32)(&ctx - h.ctxs.data());
  ++sHeldTriangles;
}

void RasterSync() {
  ResolveHeld();
  if (sQ.workers == 0) return;
  const u32 target = sQ.queued;
  if (sQ.synced == target) return;
  sQ.published.store(target, std::memory_order_seq_cst);
  if (sQ.sleepers.load(std::memory_order_seq_cst) > 0) {
    Signal();
    sQ.woken = target;
  }
  const auto start = std::chrono::steady_clock::now();
  // The caller draws block rows nobody holds, and waits for those held.
  struct QueueRows {
    u32 Returned() { return sQ.returned.load(std::memory_order_seq_cst); }
    u32 Done(int r) { return sQ.blockRow[r].done.load(std::memory_order_acquire); }
    bool DrawSome(u32 target, int r) { return gxsi::DrawSome(target, r, r) >= 0.0; }
    void Pause() { _mm_pause(); }
    void WaitReturned(u32 seen) {
      sQ.callerWaits.store(true, std::memory_order_seq_cst);
      if (sQ.returned.load(std::memory_order_seq_cst) == seen) sQ.returned.wait(seen, std::memory_order_acquire);
      sQ.callerWaits.store(false, std::memory_order_relaxed);
    }
  } rows;
  WaitForRows(rows, kBlockRows, target, kSpinPauses);
  sQ.mainWaited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sQ.synced = target;
  sQ.queuedSinceSync = false;
}

void RasterParallel(int count, void (*fn)(const void* arg, int part), const void* arg) {
  if (count <= 0) return;
  if (sQ.workers == 0 || count > 0xFFFFF) {
    for (int i = 0; i < count; ++i) fn(arg, i);
    return;
  }
  sQ.jobFn = fn;
  sQ.jobArg = arg;
  sQ.partsDone.store(0, std::memory_order_relaxed);
  const u64 serial = (sQ.job.load(std::memory_order_relaxed) >> 40) + 1;
  sQ.job.store(serial << 40 | (u64)count << 20, std::memory_order_release);
  Signal();
  TakeParts();
  // Parts taken by workers may still be running.
  if (sQ.partsDone.load(std::memory_order_acquire) == (u32)count) return;
  const auto start = std::chrono::steady_clock::now();
  for (int spins = 0; sQ.partsDone.load(std::memory_order_acquire) != (u32)count; ++spins) {
    if (spins < 4096)
      _mm_pause();
    else
      std::this_thread::yield();
  }
  sQ.mainWaited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Publishes the queue. Workers still looking take what is new at once; sleeping ones are woken (a
// system call for the caller) with `wake`, or once there is a fair amount for them.
static void Publish(bool wake) {
  if (sQ.workers == 0 || sQ.published.load(std::memory_order_relaxed) == sQ.queued) return;
  sQ.published.store(sQ.queued, std::memory_order_seq_cst);
  if ((wake || sQ.queued - sQ.woken >= kWakeTriangles) && sQ.sleepers.load(std::memory_order_seq_cst) > 0) {
    Signal();
    sQ.woken = sQ.queued;
  }
}

void RasterEndPrimitive() { Publish(false); }

void RasterBalanceBands() {
  ResolveHeld();
  if (sQ.workers == 0) return;
  RasterSync();
  // Each block row's time mixed into what earlier frames measured.
  for (int r = 0; r < kBlockRows; ++r) {
    sQ.rowCost[r] = 0.5 * sQ.rowCost[r] + 0.5 * (sQ.blockRow[r].busy + 1e-9);
    sQ.blockRow[r].busy = 0.0;
  }
  double before[kBlockRows + 1];  // the cost of the rows above each block row
  before[0] = 0.0;
  for (int r = 0; r < kBlockRows; ++r) before[r + 1] = before[r] + sQ.rowCost[r];
  int bounds[kMaxRasterThreads + 1];
  bounds[0] = 0;
  const int n = sQ.workers;
  for (int k = 1; k < n; ++k) {
    const double goal = before[kBlockRows] * k / n;
    int r = bounds[k - 1] + 1;
    while (r < kBlockRows && before[r] + sQ.rowCost[r] / 2 < goal) ++r;
    bounds[k] = std::min(r, kBlockRows - (n - k));
  }
  bounds[n] = kBlockRows;
  SetBands(bounds);
}

void SetRasterThreads(int n) {
  n = std::clamp(n, 1, kMaxRasterThreads);
  RasterSync();
  if (n == sQ.threads) return;
  StopWorkers();
  sQ.threads = n;
  if (n == 1) return;
  {
    ConsoleMem::HostAllocScope host;  // the stand-in's own tables stay out of the game's heaps
    sQ.tris.resize(kQueueTriangles);
    sQ.rows.resize(kQueueTriangles);
    sQ.coords.resize(kQueueTriangles);
    sQ.draws.resize(kQueueDraws);
    sQ.programs.resize(kQueuePrograms);
  }
  sQ.workers = n;
  sQ.numDraws = sQ.numPrograms = 0;
  int bounds[kMaxRasterThreads + 1];
  for (int k = 0; k <= n; ++k) bounds[k] = kBlockRows * k / n;
  for (double& c : sQ.rowCost) c = 1e-4;  // about what a row of a frame takes
  const u32 at = sQ.queued;
  sQ.published.store(at, std::memory_order_relaxed);
  sQ.synced = sQ.woken = at;
  for (BlockRow& row : sQ.blockRow) {
    row.done.store(at, std::memory_order_relaxed);
    row.busy = 0.0;
  }
  sQ.claimed.store(0, std::memory_order_relaxed);
  for (int k = 0; k < n; ++k) sQ.worker[k] = std::make_unique<Worker>();
  SetBands(bounds);
  for (int k = 0; k < n; ++k) {
    Worker* w = sQ.worker[k].get();
    w->thread = std::thread(WorkerLoop, w);
  }
  sQ.takenAt = std::chrono::steady_clock::now();
  sQ.mainWaited = 0.0;
}

static_assert(kGXMaxRasterWorkers >= kMaxRasterThreads, "a worker's times for each rasterising thread");

GXRasterTimes TakeRasterTimes() {
  RasterSync();
  GXRasterTimes t{};
  const auto now = std::chrono::steady_clock::now();
  t.seconds = std::chrono::duration<double>(now - sQ.takenAt).count();
  t.mainWaiting = sQ.mainWaited;
  t.workers = sQ.workers;
  for (int k = 0; k < sQ.workers; ++k) {
    Worker& w = *sQ.worker[k];
    const double processor = ProcessorTime(w);
    t.drawing[k] = w.drawn;
    t.waiting[k] = std::max(0.0, t.seconds - w.drawn);
    t.processor[k] = processor - w.processorAt;
    t.row0[k] = 8 * w.band0.load(std::memory_order_relaxed);
    t.row1[k] = 8 * w.band1.load(std::memory_order_relaxed);
    w.drawn = 0.0;
    w.processorAt = processor;
  }
  sQ.takenAt = now;
  sQ.mainWaited = 0.0;
  return t;
}

int RasterThreads() { return sQ.threads; }

const DrawContext& RasterQueueContext(const DrawContext& ctx) {
  if (sHeld.on || (ctx.mode & 512)) {
    if (const DrawContext* held = HoldDraw(ctx)) return *held;
  }
  if (sQ.workers == 0) return ctx;
  // Between primitives: after a sync with no triangle queued since, none points at the copies.
  if (sQ.numDraws == kQueueDraws || (ctx.program && sQ.numPrograms == kQueuePrograms)) RasterSync();
  if (!sQ.queuedSinceSync) sQ.numDraws = sQ.numPrograms = 0;
  DrawContext& copy = sQ.draws[sQ.numDraws++];
  copy = ctx;
  if (ctx.program) {
    TevProgram& pg = sQ.programs[sQ.numPrograms++];
    pg = *ctx.program;
    copy.program = &pg;
  }
  return copy;
}

void RasterClear(int x0, int y0, int x1, int y1, u32 color, u32 z) {
  ResolveHeld();
  if (sQ.workers == 0) return ClearPixels(x0, x1, y0, y1 - 1, color, z);
  // Each worker clears its band's rows when it comes to this in the queue, as it draws triangles.
  if (sQ.queued - sQ.synced == kQueueTriangles) RasterSync();
  QueuedTriangle& q = sQ.tris[sQ.queued & (kQueueTriangles - 1)];
  q.ctx = nullptr;
  q.x0 = (s16)x0;
  q.y0 = (s16)y0;
  q.x1 = (s16)(x1 - 1);
  q.y1 = (s16)(y1 - 1);
  q.clear = {color, z};
  sQ.rows[sQ.queued & (kQueueTriangles - 1)] = {q.y0, q.y1};
  ++sQ.queued;
  Publish(true);
}

// Snaps a triangle and queues it for the workers (see RasterTriangle).
__attribute__((noinline)) static void QueueTriangle(const DrawContext& ctx, const ScreenVertex* const v[3]) {
  Snapped t;
  if (!Snap(ctx, v, &t)) return;
  ++gTriangleCount;
  if (t.Empty()) return;
  EfbTouched();
  if (sQ.queued - sQ.synced == kQueueTriangles) RasterSync();
  // Queued as snapped: the workers draw it from there.
  const u32 at = sQ.queued & (kQueueTriangles - 1);
  QueuedTriangle& q = sQ.tris[at];
  q.ctx = &ctx;
  q.x0 = (s16)t.px0;
  q.y0 = (s16)t.py0;
  q.x1 = (s16)t.px1;
  q.y1 = (s16)t.py1;
  sQ.rows[at] = {q.y0, q.y1};
  for (int i = 0; i < 3; ++i) {
    q.X[i] = t.X[i];
    q.Y[i] = t.Y[i];
    std::memcpy(q.v[i], t.v[i], kVertexHead);
  }
  q.area = t.area;
  sQ.queuedSinceSync = true;
  if (ctx.program && ctx.program->numSlots > 1)
    for (int i = 0; i < 3; ++i)
      std::memcpy(sQ.coords[at].more[i], t.v[i]->more, sizeof(t.v[i]->more[0]) * (ctx.program->numSlots - 1));
  ++sQ.queued;
}

void RasterTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
  if (ctx.held) return HoldTriangle(ctx, v0, v1, v2);
  if (sQ.workers == 0) return Draw(ctx, v0, v1, v2);
  const ScreenVertex* const v[3] = {&v0, &v1, &v2};
  QueueTriangle(ctx, v);
}

}  // namespace gxsi

void GXStandIn_SetBaselinePixelLoops(bool on) {
  gxsi::RasterSync();
  const bool avx2 = gxsi::kAvx2 && !on;
  gxsi::Fill = avx2 ? gxsi::avx2::Fill : gxsi::base::Fill;
  gxsi::Snap = avx2 ? gxsi::avx2::Snap : gxsi::base::Snap;
  gxsi::Draw = avx2 ? gxsi::avx2::Draw : gxsi::base::Draw;
}
void GXStandIn_SetProgramShortcuts(bool on) { gxsi::sMergeOff = !on; }
void GXStandIn_SetFlatTexels(bool on) { gxsi::sFlatTexelsOff = !on; }
void GXStandIn_SetSteadyColours(bool on) { gxsi::sSteadyColoursOff = !on; }
void GXStandIn_SetWhiteModulation(bool on) { gxsi::sWhiteModulationOff = !on; }
void GXStandIn_SetFlatBlending(bool on) { gxsi::sFlatBlendingOff = !on; }
void GXStandIn_SetLateBackdrop(bool on) {
  gxsi::RasterSync();
  gxsi::sLateBackdropOff = !on;
}
u64 GXStandIn_HeldBackdropTriangles() { return gxsi::sHeldTriangles; }
void GXStandIn_SetRasterThreads(int threads) { gxsi::SetRasterThreads(threads); }
int GXStandIn_RasterThreads() { return gxsi::RasterThreads(); }
GXRasterTimes GXStandIn_TakeRasterTimes() { return gxsi::TakeRasterTimes(); }
