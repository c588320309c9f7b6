// Graphics stand-in: triangle rasteriser.
//
// Half-space edge functions in 28.4 fixed point with the top-left fill rule, walked over 8 x 8
// pixel blocks: a block outside an edge is skipped, an edge that covers the whole block is not
// tested inside it, and the remaining edges are evaluated for 2 x 2 pixel quads in 32-bit lanes.
// Each quad is tested against depth before any shading (a quad that fails everywhere costs no
// texturing), then textured, combined, alpha-tested, blended and written. The frame buffer is
// stored in 8 x 8 blocks of quads, so a quad is one 16-byte load and store.
#include "platform/gx/gxraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace gxsi {

namespace {

// The pixel loops get an AVX2 build picked at start-up. ThreadSanitizer's runtime
// cannot resolve such functions at load time, so its builds keep one version.
#if defined(__SANITIZE_THREAD__)
#define Z_RASTER_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define Z_RASTER_CLONES
#endif
#endif
#ifndef Z_RASTER_CLONES
#define Z_RASTER_CLONES __attribute__((target_clones("avx2", "default")))
#endif

typedef f32 f4 __attribute__((vector_size(16)));
typedef s32 i4 __attribute__((vector_size(16)));
typedef u32 u4 __attribute__((vector_size(16)));

inline f4 Splat(f32 v) { return f4{v, v, v, v}; }
inline i4 SplatI(s32 v) { return i4{v, v, v, v}; }
inline i4 ToInt(f4 v) { return __builtin_convertvector(v, i4); }  // truncates
inline f4 ToFloat(i4 v) { return __builtin_convertvector(v, f4); }
// Clamps to [lo, hi]; not-a-number becomes lo.
inline f4 Clamp(f4 v, f32 lo, f32 hi) { return (f4)_mm_min_ps(_mm_max_ps((__m128)v, (__m128)Splat(lo)), (__m128)Splat(hi)); }
inline bool Any(i4 m) { return _mm_movemask_ps((__m128)m) != 0; }
inline bool All(i4 m) { return _mm_movemask_ps((__m128)m) == 15; }

const u32 kWhite = 0xFFFFFFFFu;
const u32 kWhite2x2[4] = {kWhite, kWhite, kWhite, kWhite};
const DecodedTexture kWhiteTexture = {kWhite2x2, 1, 1, 2};

inline i4 Compare(u32 func, i4 a, i4 b) {
  switch (func) {
    case GX_CMP_NEVER:
      return SplatI(0);
    case GX_CMP_LESS:
      return a < b;
    case GX_CMP_EQUAL:
      return a == b;
    case GX_CMP_LEQUAL:
      return a <= b;
    case GX_CMP_GREATER:
      return a > b;
    case GX_CMP_NEQUAL:
      return a != b;
    case GX_CMP_GEQUAL:
      return a >= b;
    default:
      return SplatI(-1);
  }
}

inline int WrapCoord(int i, int n, u32 mode) {
  switch (mode) {
    case GX_WRAP_REPEAT:
      if ((n & (n - 1)) == 0) return i & (n - 1);
      i %= n;
      return i < 0 ? i + n : i;
    case GX_WRAP_MIRROR: {
      const int p = 2 * n;
      int m = i % p;
      if (m < 0) m += p;
      return m < n ? m : p - 1 - m;
    }
    default:
      return i < 0 ? 0 : (i >= n ? n - 1 : i);
  }
}

typedef u16 h8 __attribute__((vector_size(16)));

// Linear interpolation of four packed RGBA texels with per-texel weights f (0..256), in 16-bit lanes.
inline u4 Lerp4(u4 a, u4 b, u4 f) {
  const u4 g = u4{256, 256, 256, 256} - f;
  const h8 fw = (h8)(f | f << 16), gw = (h8)(g | g << 16);
  const u4 lo = (u4)(((h8)(a & 0xFF00FFu) * gw + (h8)(b & 0xFF00FFu) * fw) >> 8);
  const u4 hi = (u4)(((h8)((a >> 8) & 0xFF00FFu) * gw + (h8)((b >> 8) & 0xFF00FFu) * fw) >> 8);
  return (lo & 0xFF00FFu) | (hi & 0xFF00FFu) << 8;
}

// Per-channel blend of packed colours: (a x (256 - w) + b x w) / 256 with weights per channel
// (wRB for red and blue, wAG for green and alpha, each 0..256 in 16-bit lanes).
inline u4 LerpCh(u4 a, u4 b, h8 wRB, h8 wAG) {
  const h8 k = {256, 256, 256, 256, 256, 256, 256, 256};
  const u4 lo = (u4)(((h8)(a & 0xFF00FFu) * (k - wRB) + (h8)(b & 0xFF00FFu) * wRB) >> 8);
  const u4 hi = (u4)(((h8)((a >> 8) & 0xFF00FFu) * (k - wAG) + (h8)((b >> 8) & 0xFF00FFu) * wAG) >> 8);
  return (lo & 0xFF00FFu) | (hi & 0xFF00FFu) << 8;
}
// Channel values 0..255 as weights 0..256 (255 becomes exactly one).
inline h8 Weight(u4 c) {
  const h8 v = (h8)c;
  return v + (v >> 7);
}
// Per-channel product of packed colours (x / 255, exact at 0 and 255).
inline u4 MulPacked(u4 a, u4 b) {
  const h8 wRB = Weight(b & 0xFF00FFu), wAG = Weight((b >> 8) & 0xFF00FFu);
  const u4 lo = (u4)(((h8)(a & 0xFF00FFu) * wRB) >> 8);
  const u4 hi = (u4)(((h8)((a >> 8) & 0xFF00FFu) * wAG) >> 8);
  return (lo & 0xFF00FFu) | (hi & 0xFF00FFu) << 8;
}
inline u4 Pack(const f4 c[4]) {
  return (u4)ToInt(Clamp(c[0], 0.0f, 255.0f) + Splat(0.5f)) | (u4)ToInt(Clamp(c[1], 0.0f, 255.0f) + Splat(0.5f)) << 8 |
         (u4)ToInt(Clamp(c[2], 0.0f, 255.0f) + Splat(0.5f)) << 16 |
         (u4)ToInt(Clamp(c[3], 0.0f, 255.0f) + Splat(0.5f)) << 24;
}

typedef u64 q2 __attribute__((vector_size(16)));
typedef u8 b16 __attribute__((vector_size(16)));
typedef u16 w16 __attribute__((vector_size(32)));  // the four channels of four pixels, 16 bits each

#if defined(__clang__)
#define Z_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#define Z_SHUFFLE1(a, T, ...) __builtin_shufflevector(a, a, __VA_ARGS__)
#else
#define Z_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, decltype(a){__VA_ARGS__})
#define Z_SHUFFLE1(a, T, ...) __builtin_shuffle(a, T{__VA_ARGS__})
#endif

// Lanes 0, 2, 4, 6 and 1, 3, 5, 7 of the pair (a, b).
inline u4 EvenLanes(u4 a, u4 b) { return Z_SHUFFLE(a, b, 0, 2, 4, 6); }
inline u4 OddLanes(u4 a, u4 b) { return Z_SHUFFLE(a, b, 1, 3, 5, 7); }

// Packed colours of four pixels to and from one 16-bit lane per channel.
inline w16 Widen(u4 c) { return __builtin_convertvector((b16)c, w16); }
inline u4 Narrow(w16 c) { return (u4)__builtin_convertvector(c, b16); }
// A weight per pixel (0..255 in lane k) for each of the pixel's four channels.
inline w16 Spread(u4 f) { return Widen((u4)Z_SHUFFLE1((b16)f, b16, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12)); }
// (a x (256 - f) + b x f) / 256 per channel, f 0..255.
inline w16 Lerp16(w16 a, w16 b, w16 f) { return (a * (256 - f) + b * f) >> 8; }
// Per-channel product (x / 255, exact at 0 and 255) with the weights of Weights16(b).
inline w16 Weights16(u4 b) {
  const w16 v = Widen(b);
  return v + (v >> 7);
}
inline w16 Mul16(w16 a, w16 weights) { return (a * weights) >> 8; }

// Texture sampling from a decoded texture that carries one extra column and row holding what
// wrapping puts after the last texel, so a texel and its right neighbour are one 8-byte load.
struct Sampler {
  const u32* texels;
  int w, h, stride;
  u32 wrapS, wrapT;
  bool linear;
  bool general;  // mirrored wrapping: every texel position wrapped on its own

  static inline i4 Repeat(i4 i, int n) {
    if ((n & (n - 1)) == 0) return i & SplatI(n - 1);
    i4 o;
    for (int k = 0; k < 4; ++k) o[k] = WrapCoord(i[k], n, GX_WRAP_REPEAT);
    return o;
  }

  // The filtered texels of four pixels, one 16-bit lane per channel.
  __attribute__((always_inline)) inline w16 Sample(f4 s, f4 t) const {
    f4 u = s * Splat((f32)w), v = t * Splat((f32)h);
    if (linear) {
      u -= Splat(0.5f);
      v -= Splat(0.5f);
    }
    // Clamped axes stay inside the texture; the others are kept to a range that converts safely.
    u = wrapS == GX_WRAP_CLAMP ? Clamp(u, 0.0f, (f32)(w - 1)) : Clamp(u, -(f32)(1 << 24), (f32)(1 << 24));
    v = wrapT == GX_WRAP_CLAMP ? Clamp(v, 0.0f, (f32)(h - 1)) : Clamp(v, -(f32)(1 << 24), (f32)(1 << 24));
    // Floor (truncation is enough where the axis is clamped to positive values).
    i4 iu = ToInt(u), iv = ToInt(v);
    if (wrapS != GX_WRAP_CLAMP) iu += (u < ToFloat(iu)) & SplatI(-1);
    if (wrapT != GX_WRAP_CLAMP) iv += (v < ToFloat(iv)) & SplatI(-1);
    // Weights of the right and lower neighbours, 0..256.
    const auto fu = [&] { return (u4)ToInt((u - ToFloat(iu)) * Splat(256.0f)); };
    const auto fv = [&] { return (u4)ToInt((v - ToFloat(iv)) * Splat(256.0f)); };
    if (general) return Widen(SampleGeneral(iu, iv, fu(), fv()));
    u4 wu = {0, 0, 0, 0}, wv = {0, 0, 0, 0};
    if (linear) {
      // A fraction that rounds up to one (just below a whole texel position, from below zero)
      // weighs the next texel fully: the same as taking that texel with weight zero.
      wu = fu();
      wv = fv();
      if (wrapS != GX_WRAP_CLAMP) {
        const i4 whole = (i4)(wu == 256);
        iu -= whole;
        wu &= 255;
      }
      if (wrapT != GX_WRAP_CLAMP) {
        const i4 whole = (i4)(wv == 256);
        iv -= whole;
        wv &= 255;
      }
    }
    if (wrapS == GX_WRAP_REPEAT) iu = Repeat(iu, w);
    if (wrapT == GX_WRAP_REPEAT) iv = Repeat(iv, h);
    const i4 at = iv * SplatI(stride) + iu;
    if (!linear) return Widen(u4{texels[at[0]], texels[at[1]], texels[at[2]], texels[at[3]]});
    u64 top[4], bottom[4];
    for (int k = 0; k < 4; ++k) {
      const u32* p = texels + at[k];
      std::memcpy(&top[k], p, 8);
      std::memcpy(&bottom[k], p + stride, 8);
    }
    const u4 t01 = (u4)q2{top[0], top[1]}, t23 = (u4)q2{top[2], top[3]};
    const u4 b01 = (u4)q2{bottom[0], bottom[1]}, b23 = (u4)q2{bottom[2], bottom[3]};
    const w16 su = Spread(wu);
    const w16 upper = Lerp16(Widen(EvenLanes(t01, t23)), Widen(OddLanes(t01, t23)), su);
    const w16 lower = Lerp16(Widen(EvenLanes(b01, b23)), Widen(OddLanes(b01, b23)), su);
    return Lerp16(upper, lower, Spread(wv));
  }

  u4 SampleGeneral(i4 iu, i4 iv, u4 fu, u4 fv) const {
    u4 out;
    for (int k = 0; k < 4; ++k) {
      const int x0 = WrapCoord(iu[k], w, wrapS), y0 = WrapCoord(iv[k], h, wrapT) * stride;
      if (!linear) {
        out[k] = texels[y0 + x0];
        continue;
      }
      const int x1 = WrapCoord(iu[k] + 1, w, wrapS), y1 = WrapCoord(iv[k] + 1, h, wrapT) * stride;
      const u4 a = {texels[y0 + x0], texels[y1 + x0], 0, 0}, b = {texels[y0 + x1], texels[y1 + x1], 0, 0};
      const u4 ab = Lerp4(a, b, u4{fu[k], fu[k], 0, 0});
      out[k] = Lerp4(u4{ab[0], 0, 0, 0}, u4{ab[1], 0, 0, 0}, u4{fv[k], 0, 0, 0})[0];
    }
    return out;
  }
};

// Blend factor for the three colour channels; `src` tells a source factor from a destination one.
inline void Factor(u32 code, bool src, const f4 s[4], const f4 d[3], f4 f[3]) {
  const f4 k = Splat(1.0f / 255.0f);
  switch (code) {
    case GX_BL_ZERO:
      f[0] = f[1] = f[2] = Splat(0.0f);
      return;
    case GX_BL_ONE:
      f[0] = f[1] = f[2] = Splat(1.0f);
      return;
    case GX_BL_CLR:  // destination colour for the source, source colour for the destination
      for (int i = 0; i < 3; ++i) f[i] = (src ? d[i] : s[i]) * k;
      return;
    case GX_BL_INVCLR:
      for (int i = 0; i < 3; ++i) f[i] = Splat(1.0f) - (src ? d[i] : s[i]) * k;
      return;
    case GX_BL_SRCALPHA:
      f[0] = f[1] = f[2] = s[3] * k;
      return;
    case GX_BL_INVSRCALPHA:
      f[0] = f[1] = f[2] = Splat(1.0f) - s[3] * k;
      return;
    case GX_BL_DSTALPHA:  // the pixel format keeps no alpha: destination alpha is 255
      f[0] = f[1] = f[2] = Splat(1.0f);
      return;
    default:
      f[0] = f[1] = f[2] = Splat(0.0f);
      return;
  }
}

inline u32 LogicOp(u32 op, u32 s, u32 d) {
  switch (op) {
    case 0:
      return 0;
    case 1:
      return s & d;
    case 2:
      return s & ~d;
    case 3:
      return s;
    case 4:
      return ~s & d;
    case 5:
      return d;
    case 6:
      return s ^ d;
    case 7:
      return s | d;
    case 8:
      return ~(s | d);
    case 9:
      return ~(s ^ d);
    case 10:
      return ~d;
    case 11:
      return s | ~d;
    case 12:
      return ~s;
    case 13:
      return ~s | d;
    case 14:
      return ~(s & d);
    default:
      return 0xFFFFFFFFu;
  }
}

struct Plane {
  f32 a, dx, dy;  // value at the origin and the gradients
  f4 offs;        // steps to the four pixels of a quad: 0, dx, dy, dx + dy
};

enum { kZ, kIW, kR, kG, kB, kA, kS, kT, kQ, kNumPlanes };

struct Setup {
  Plane p[kNumPlanes];
  f32 x0, y0;  // origin of the planes
  u4 color;    // constant colour when it does not vary
  w16 colorWeights = {};  // and its channels as multiplication weights
  Sampler sampler;
};

inline f4 PlaneAt(const Plane& p, f32 x, f32 y) { return Splat(p.a + p.dx * x + p.dy * y) + p.offs; }

template <bool kTex, bool kPersp, bool kColor>
__attribute__((always_inline)) inline void ShadeQuad(const DrawContext& ctx, const Setup& su, int qi, int x, int y,
                                                     i4 mask) {
  const f32 fx = (f32)x + 0.5f - su.x0, fy = (f32)y + 0.5f - su.y0;

  // Depth first: a quad that fails everywhere is not shaded.
  i4 z = SplatI(0);
  u4 oldZ = {0, 0, 0, 0};
  if (ctx.zEnable) {
    z = ToInt(Clamp(PlaneAt(su.p[kZ], fx, fy), 0.0f, 16777215.0f) + Splat(0.5f));
    std::memcpy(&oldZ, &gEfbDepth[qi], 16);
    mask &= Compare(ctx.zFunc, z, (i4)oldZ);
    if (!Any(mask)) return;
    if (ctx.zUpdate && ctx.zEarly) {
      const u4 nz = ((u4)z & (u4)mask) | (oldZ & ~(u4)mask);
      std::memcpy(&gEfbDepth[qi], &nz, 16);
    }
  }

  f4 w = Splat(1.0f);
  if (kPersp) w = Splat(1.0f) / PlaneAt(su.p[kIW], fx, fy);

  u4 ras;
  if (kColor) {
    f4 c[4];
    for (int i = 0; i < 4; ++i) {
      c[i] = PlaneAt(su.p[kR + i], fx, fy);
      if (kPersp) c[i] *= w;
    }
    ras = Pack(c);
  } else {
    ras = su.color;
  }

  u4 out;
  if (kTex) {
    f4 s = PlaneAt(su.p[kS], fx, fy), t = PlaneAt(su.p[kT], fx, fy);
    if (kPersp) {
      s *= w;
      t *= w;
    }
    if (ctx.texProjective) {
      f4 q = PlaneAt(su.p[kQ], fx, fy);
      if (kPersp) q *= w;
      q = (q > Splat(1e-20f)) | (q < Splat(-1e-20f)) ? q : Splat(1e-20f);
      s /= q;
      t /= q;
    }
    const w16 tex16 = su.sampler.Sample(s, t);
    const u4 alphaMask = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    switch (ctx.preset) {
      case GX_TEV_MODULATE:
        out = Narrow(Mul16(tex16, kColor ? Weights16(ras) : su.colorWeights));
        break;
      case GX_TEV_DECAL: {  // texture over the colour by texture alpha; the colour's alpha
        const u4 tex = Narrow(tex16);
        const h8 wa = Weight(tex >> 24);
        const h8 w2 = (h8)((u4)wa | (u4)wa << 16);
        out = (LerpCh(ras, tex, w2, w2) & ~alphaMask) | (ras & alphaMask);
        break;
      }
      case GX_TEV_BLEND: {  // colour x (1 - texture) + texture; alpha modulated
        const u4 tex = Narrow(tex16);
        const u4 ones = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const u4 c = LerpCh(ras, ones, Weight(tex & 0xFF00FFu), Weight((tex >> 8) & 0xFF00FFu));
        out = (c & ~alphaMask) | (MulPacked(tex, ras) & alphaMask);
        break;
      }
      default:  // replace
        out = Narrow(tex16);
        break;
    }
  } else {
    out = ras;
  }

  if (ctx.alphaTest) {
    const i4 a = (i4)(out >> 24);
    const i4 m0 = Compare(ctx.alphaComp0, a, SplatI(ctx.alphaRef0));
    const i4 m1 = Compare(ctx.alphaComp1, a, SplatI(ctx.alphaRef1));
    i4 pass;
    switch (ctx.alphaOp) {
      case GX_AOP_AND:
        pass = m0 & m1;
        break;
      case GX_AOP_OR:
        pass = m0 | m1;
        break;
      case GX_AOP_XOR:
        pass = m0 ^ m1;
        break;
      default:
        pass = ~(m0 ^ m1);
        break;
    }
    mask &= pass;
    if (!Any(mask)) return;
  }
  if (ctx.zEnable && ctx.zUpdate && !ctx.zEarly) {
    const u4 nz = ((u4)z & (u4)mask) | (oldZ & ~(u4)mask);
    std::memcpy(&gEfbDepth[qi], &nz, 16);
  }
  if (!ctx.colorUpdate) return;

  u4 dst = {0, 0, 0, 0};
  if (!All(mask) || ctx.blendType != GX_BM_NONE) std::memcpy(&dst, &gEfbColor[qi], 16);
  u4 packed = out;
  if (ctx.blendType == GX_BM_BLEND || ctx.blendType == GX_BM_SUBTRACT) {
    f4 src[4], d[3];
    for (int i = 0; i < 4; ++i) src[i] = ToFloat((i4)((out >> (8 * i)) & 0xFF));
    for (int i = 0; i < 3; ++i) d[i] = ToFloat((i4)((dst >> (8 * i)) & 0xFF));
    if (ctx.blendType == GX_BM_BLEND) {
      f4 sf[3], df[3];
      Factor(ctx.blendSrc, true, src, d, sf);
      Factor(ctx.blendDst, false, src, d, df);
      for (int i = 0; i < 3; ++i) src[i] = src[i] * sf[i] + d[i] * df[i];
    } else {
      for (int i = 0; i < 3; ++i) src[i] = d[i] - src[i];
    }
    packed = Pack(src);
  }
  packed &= 0xFFFFFFu;
  if (ctx.blendType == GX_BM_LOGIC)
    for (int k = 0; k < 4; ++k) packed[k] = LogicOp(ctx.logicOp, packed[k], dst[k]) & 0xFFFFFFu;
  const u4 res = (packed & (u4)mask) | (dst & ~(u4)mask);
  std::memcpy(&gEfbColor[qi], &res, 16);
}

struct Edge {
  s64 a, b, c;  // E(x, y) = a x + b y + c over 28.4 pixel centres; inside when E >= 0
};

template <bool kTex, bool kPersp, bool kColor>
__attribute__((always_inline)) inline void Walk(const DrawContext& ctxIn, const Setup& suIn, const Edge e[3], int px0,
                                                int py0, int px1, int py1) {
  // Local copies: the frame-buffer stores cannot change them, so they stay in registers.
  const DrawContext ctx = ctxIn;
  const Setup su = suIn;
  const s32* sc = ctx.scissor;
  for (int by = py0 & ~7; by <= py1; by += 8) {
    for (int bx = px0 & ~7; bx <= px1; bx += 8) {
      // Classify the block against each edge.
      i4 base[3], stepX[3], stepY[3];
      int crossing = 0;
      bool outside = false;
      for (int i = 0; i < 3 && !outside; ++i) {
        const s64 a16 = e[i].a * 16, b16 = e[i].b * 16;
        const s64 eb = e[i].a * (16 * bx + 8) + e[i].b * (16 * by + 8) + e[i].c;
        const s64 emin = eb + std::min<s64>(0, a16 * 7) + std::min<s64>(0, b16 * 7);
        const s64 emax = eb + std::max<s64>(0, a16 * 7) + std::max<s64>(0, b16 * 7);
        if (emax < 0) outside = true;
        if (emin >= 0) continue;
        base[crossing] = i4{(s32)eb, (s32)(eb + a16), (s32)(eb + b16), (s32)(eb + a16 + b16)};
        stepX[crossing] = SplatI((s32)(2 * a16));
        stepY[crossing] = SplatI((s32)(2 * b16));
        ++crossing;
      }
      if (outside) continue;
      const bool clipBlock = bx < sc[0] || by < sc[1] || bx + 8 > sc[2] || by + 8 > sc[3];
      const int blockIndex = EfbIndex(bx, by);
      for (int qy = 0; qy < 4; ++qy) {
        i4 row[3];
        for (int i = 0; i < crossing; ++i) row[i] = base[i] + stepY[i] * SplatI(qy);
        for (int qx = 0; qx < 4; ++qx) {
          i4 mask = SplatI(-1);
          for (int i = 0; i < crossing; ++i) {
            mask &= row[i] >= SplatI(0);
            row[i] += stepX[i];
          }
          const int x = bx + 2 * qx, y = by + 2 * qy;
          if (clipBlock) {
            const i4 lx = SplatI(x) + i4{0, 1, 0, 1}, ly = SplatI(y) + i4{0, 0, 1, 1};
            mask &= (lx >= SplatI(sc[0])) & (lx < SplatI(sc[2])) & (ly >= SplatI(sc[1])) & (ly < SplatI(sc[3]));
          }
          if (!Any(mask)) continue;
          ShadeQuad<kTex, kPersp, kColor>(ctx, su, blockIndex + qy * 16 + qx * 4, x, y, mask);
        }
      }
    }
  }
}

// The pixel loops, built for the baseline processor and again for one with AVX2 (chosen when the
// program starts).
Z_RASTER_CLONES void WalkAll(int mode, const DrawContext& ctx, const Setup& su,
                                                               const Edge e[3], int px0, int py0, int px1, int py1) {
  switch (mode) {
    case 0:
      Walk<false, false, false>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 1:
      Walk<false, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 2:
      Walk<false, true, false>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 3:
      Walk<false, true, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 4:
      Walk<true, false, false>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 5:
      Walk<true, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 6:
      Walk<true, true, false>(ctx, su, e, px0, py0, px1, py1);
      break;
    default:
      Walk<true, true, true>(ctx, su, e, px0, py0, px1, py1);
      break;
  }
}

}  // namespace

bool RasterPrepare(DrawContext* ctx, u32 texCoordMap) {
  const State& s = gState;
  std::memset(ctx, 0, sizeof *ctx);
  const TevStage& st = s.tev[0];
  ctx->preset = st.preset >= 0 ? (u32)st.preset : (st.map < (u32)kMaxTexMap ? GX_TEV_MODULATE : GX_TEV_PASSCLR);
  ctx->textured = ctx->preset != GX_TEV_PASSCLR && s.numTevStages > 0;
  if (ctx->textured) {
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
  // The test is skipped when it always passes (worked out once per setting).
  static u64 sAlphaKey = ~0ull;
  static bool sAlphaAlways = true;
  const u64 alphaKey = (u64)s.alphaComp0 | (u64)s.alphaRef0 << 8 | (u64)s.alphaOp << 16 | (u64)s.alphaComp1 << 24 |
                       (u64)s.alphaRef1 << 32;
  if (alphaKey == sAlphaKey) {
    ctx->alphaTest = !sAlphaAlways;
  } else {
    bool always = true;
    for (int a = 0; a < 256 && always; ++a) {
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
      const bool m0 = cmp(s.alphaComp0, a, s.alphaRef0), m1 = cmp(s.alphaComp1, a, s.alphaRef1);
      bool pass;
      switch (s.alphaOp) {
        case 0:
          pass = m0 && m1;
          break;
        case 1:
          pass = m0 || m1;
          break;
        case 2:
          pass = m0 != m1;
          break;
        default:
          pass = m0 == m1;
          break;
      }
      always = pass;
    }
    ctx->alphaTest = !always;
    sAlphaKey = alphaKey;
    sAlphaAlways = always;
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

void RasterTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1in,
                    const ScreenVertex& v2in) {
  const ScreenVertex* v[3] = {&v0, &v1in, &v2in};
  s32 X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(v[i]->x) < 32768.0f && std::fabs(v[i]->y) < 32768.0f)) return;  // outside the guard band
    X[i] = (s32)std::lrint(v[i]->x * 16.0f);
    Y[i] = (s32)std::lrint(v[i]->y * 16.0f);
  }
  s64 area = (s64)(X[1] - X[0]) * (Y[2] - Y[0]) - (s64)(X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;
  if (ctx.cull != GX_CULL_NONE) {
    // Positive area: clockwise on the screen (y down).
    const bool front = (area > 0) == gFrontClockwise;
    if (ctx.cull == GX_CULL_ALL || (ctx.cull == GX_CULL_FRONT && front) || (ctx.cull == GX_CULL_BACK && !front)) return;
  }
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  ++gTriangleCount;

  Edge e[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    e[i].a = (s64)Y[i] - Y[j];
    e[i].b = (s64)X[j] - X[i];
    e[i].c = -(e[i].a * X[i] + e[i].b * Y[i]);
    const bool topLeft = e[i].a > 0 || (e[i].a == 0 && e[i].b > 0);
    if (!topLeft) e[i].c -= 1;
  }
  const s32 minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const s32 minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  const int px0 = std::max((minX + 7) >> 4, ctx.scissor[0]);
  const int py0 = std::max((minY + 7) >> 4, ctx.scissor[1]);
  const int px1 = std::min((maxX - 8) >> 4, ctx.scissor[2] - 1);
  const int py1 = std::min((maxY - 8) >> 4, ctx.scissor[3] - 1);
  if (px0 > px1 || py0 > py1) return;

  // Attribute planes over the snapped positions.
  Setup su;
  su.x0 = X[0] / 16.0f;
  su.y0 = Y[0] / 16.0f;
  const f32 dx1 = (X[1] - X[0]) / 16.0f, dy1 = (Y[1] - Y[0]) / 16.0f;
  const f32 dx2 = (X[2] - X[0]) / 16.0f, dy2 = (Y[2] - Y[0]) / 16.0f;
  const f32 inv = 1.0f / (f32)((f64)area / 256.0);
  const bool persp = !(v[0]->iw == v[1]->iw && v[0]->iw == v[2]->iw);
  auto attr = [&](int i, int k) -> f32 {
    const ScreenVertex& sv = *v[i];
    f32 a;
    switch (k) {
      case kZ:
        return sv.z;
      case kIW:
        return sv.iw;
      case kS:
        a = sv.s;
        break;
      case kT:
        a = sv.t;
        break;
      case kQ:
        a = sv.q;
        break;
      default:
        a = sv.c[k - kR];
        break;
    }
    return persp ? a : a / sv.iw;  // affine triangles interpolate the plain values
  };
  auto plane = [&](int k) {
    const f32 a0 = attr(0, k), a1 = attr(1, k), a2 = attr(2, k);
    Plane& p = su.p[k];
    p.dx = ((a1 - a0) * dy2 - (a2 - a0) * dy1) * inv;
    p.dy = ((a2 - a0) * dx1 - (a1 - a0) * dx2) * inv;
    p.a = a0;
    p.offs = f4{0.0f, p.dx, p.dy, p.dx + p.dy};
  };
  plane(kZ);
  if (persp) plane(kIW);
  bool colorVaries = false;
  for (int c = 0; c < 4; ++c) {
    const f32 a0 = attr(0, kR + c);
    if (a0 != attr(1, kR + c) || a0 != attr(2, kR + c)) colorVaries = true;
  }
  if (colorVaries) {
    for (int c = 0; c < 4; ++c) plane(kR + c);
  } else {
    u32 packed = 0;
    for (int c = 0; c < 4; ++c) packed |= (u32)(std::clamp(attr(0, kR + c), 0.0f, 255.0f) + 0.5f) << (8 * c);
    su.color = u4{packed, packed, packed, packed};
    su.colorWeights = Weights16(su.color);
  }
  if (ctx.textured) {
    plane(kS);
    plane(kT);
    if (ctx.texProjective) plane(kQ);
    // Minification or magnification, judged once per triangle at its centre.
    const f32 cx = (dx1 + dx2) / 3.0f, cy = (dy1 + dy2) / 3.0f;
    auto valueAt = [&](const Plane& p, f32 x, f32 y) { return p.a + p.dx * x + p.dy * y; };
    f32 dsdx = su.p[kS].dx, dsdy = su.p[kS].dy, dtdx = su.p[kT].dx, dtdy = su.p[kT].dy;
    if (persp) {
      const f32 iw = valueAt(su.p[kIW], cx, cy), s = valueAt(su.p[kS], cx, cy), t = valueAt(su.p[kT], cx, cy);
      const f32 i2 = 1.0f / (iw * iw);
      dsdx = (su.p[kS].dx * iw - s * su.p[kIW].dx) * i2;
      dsdy = (su.p[kS].dy * iw - s * su.p[kIW].dy) * i2;
      dtdx = (su.p[kT].dx * iw - t * su.p[kIW].dx) * i2;
      dtdy = (su.p[kT].dy * iw - t * su.p[kIW].dy) * i2;
    }
    const f32 ux = dsdx * ctx.texW, vx = dtdx * ctx.texH, uy = dsdy * ctx.texW, vy = dtdy * ctx.texH;
    const f32 rho2 = std::max(ux * ux + vx * vx, uy * uy + vy * vy);
    const bool general = (ctx.wrapS != GX_WRAP_CLAMP && ctx.wrapS != GX_WRAP_REPEAT) ||
                         (ctx.wrapT != GX_WRAP_CLAMP && ctx.wrapT != GX_WRAP_REPEAT);
    su.sampler = Sampler{ctx.tex->texels,
                         ctx.tex->width,
                         ctx.tex->height,
                         ctx.tex->stride,
                         ctx.wrapS,
                         ctx.wrapT,
                         rho2 > 1.0f ? ctx.minLinear : ctx.magLinear,
                         general};
  }
  // Planes are evaluated relative to the first vertex.
  const int mode = (ctx.textured ? 4 : 0) | (persp ? 2 : 0) | (colorVaries ? 1 : 0);
  WalkAll(mode, ctx, su, e, px0, py0, px1, py1);
}

}  // namespace gxsi
