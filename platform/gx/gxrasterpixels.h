// Graphics stand-in: the rasteriser's pixel loops, for the baseline processor (included by
// gxraster.cpp, Z_PIXELS_AVX2 set to 0) and for one with AVX2 (included by gxrasteravx2.cpp with
// AVX2 code generation on, Z_PIXELS_AVX2 set to 1). Everything here has internal linkage, so the two
// builds never mix; WalkPixels is the entry.
//
// Pixels are shaded two quads at a time, in eight 32-bit lanes: the 2 x 2 quads at (x, y) and
// (x + 2, y), each top-left, top-right, bottom-left, bottom-right. That is also their order in the
// frame buffer, so the pair is one 32-byte load and store. Colours with a 16-bit lane per channel
// take a pair in two halves of four pixels (see Split).

#pragma once
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/gx/gxraster.h"

namespace gxsi {
namespace {

typedef f32 f4 __attribute__((vector_size(16)));
typedef s32 i4 __attribute__((vector_size(16)));
typedef u32 u4 __attribute__((vector_size(16)));
typedef u64 q2 __attribute__((vector_size(16)));
typedef u16 h8 __attribute__((vector_size(16)));
typedef u8 b16 __attribute__((vector_size(16)));
typedef u16 w16 __attribute__((vector_size(32)));  // the four channels of four pixels, 16 bits each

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

// Lanes 0, 2, 4, 6 and 1, 3, 5, 7 of the pair (a, b).
inline u4 EvenLanes(u4 a, u4 b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
inline u4 OddLanes(u4 a, u4 b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7); }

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

// Signed 16-bit fixed-point product x y / 32768, rounded (halves up).
inline s32 MulRound15(s32 x, s32 y) { return (x * y + 0x4000) >> 15; }

// Bilinear filter of one channel from the top-left texel value a, its right neighbour b, the
// lower ones c and d, and the weights fu, fv (0..32767, in 1/32768) of the right and lower
// neighbours, as the pixel loops compute it: values in 1/128 level, each step a + (b - a) x f
// rounded, then one rounding to a level (within 1/64 level of the exact filter before it).
inline u32 BilinearChannel(u32 a, u32 b, u32 c, u32 d, u32 fu, u32 fv) {
  const s32 A = (s32)a << 7, B = (s32)b << 7, C = (s32)c << 7, D = (s32)d << 7;
  const s32 upper = A + MulRound15(B - A, (s32)fu), lower = C + MulRound15(D - C, (s32)fu);
  return (u32)(upper + MulRound15(lower - upper, (s32)fv) + 64) >> 7;
}

// One pixel with each texel position wrapped on its own: (iu, iv) the top-left texel, fu and fv
// the weights (0..32767) of the right and lower neighbours.
inline u32 SampleGeneral(const Sampler& sm, int iu, int iv, u32 fu, u32 fv) {
  const u32* texels = sm.texels;
  const int stride = sm.stride;
  const int x0 = WrapCoord(iu, sm.w, sm.wrapS), y0 = WrapCoord(iv, sm.h, sm.wrapT) * stride;
  if (!sm.linear) return texels[y0 + x0];
  const int x1 = WrapCoord(iu + 1, sm.w, sm.wrapS), y1 = WrapCoord(iv + 1, sm.h, sm.wrapT) * stride;
  const u32 a = texels[y0 + x0], b = texels[y0 + x1], c = texels[y1 + x0], d = texels[y1 + x1];
  u32 out = 0;
  for (int sh = 0; sh < 32; sh += 8)
    out |= BilinearChannel((a >> sh) & 0xFF, (b >> sh) & 0xFF, (c >> sh) & 0xFF, (d >> sh) & 0xFF, fu, fv) << sh;
  return out;
}

// Everything below is inlined into the pixel loops (each Walk, one function a kind of loop).
#define Z_PIX inline __attribute__((always_inline))

typedef f32 vf __attribute__((vector_size(32)));
typedef s32 vi __attribute__((vector_size(32)));
typedef u32 vu __attribute__((vector_size(32)));
typedef u16 vh __attribute__((vector_size(32)));  // sixteen 16-bit lanes

Z_PIX vf SplatF(f32 v) { return vf{v, v, v, v, v, v, v, v}; }
Z_PIX vi SplatI(s32 v) { return vi{v, v, v, v, v, v, v, v}; }
Z_PIX vi ToInt(vf v) { return __builtin_convertvector(v, vi); }  // truncates
Z_PIX vf ToFloat(vi v) { return __builtin_convertvector(v, vf); }
Z_PIX u4 Lo(vu v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
Z_PIX u4 Hi(vu v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }
Z_PIX vu Join(u4 lo, u4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }
// A value the compiler cannot see through: a constant the pixel loops keep beside their other
// per-triangle values, so that each use reads it (from a register or the stack) where it would
// otherwise be made again for every pair.
#if Z_PIXELS_AVX2
template <typename V>
Z_PIX V Opaque(V v) {
  asm("" : "+x"(v));
  return v;
}
// a where the lanes of `mask` (each all ones or all zeros) are set, else b.
Z_PIX vu Select(vi mask, vu a, vu b) { return (vu)_mm256_blendv_ps((__m256)b, (__m256)a, (__m256)mask); }
// The bytes of a and b added, the sums held at 255.
Z_PIX vu AddBytes(vu a, vu b) { return (vu)_mm256_adds_epu8((__m256i)a, (__m256i)b); }
#else
template <typename V>
Z_PIX V Opaque(V v) {
  return v;
}
Z_PIX vu Select(vi mask, vu a, vu b) { return (a & (vu)mask) | (b & ~(vu)mask); }
Z_PIX vu AddBytes(vu a, vu b) {
  return Join((u4)_mm_adds_epu8((__m128i)Lo(a), (__m128i)Lo(b)), (u4)_mm_adds_epu8((__m128i)Hi(a), (__m128i)Hi(b)));
}
#endif

#if Z_PIXELS_AVX2
// Clamps to [lo, hi]; not-a-number becomes lo.
Z_PIX vf Clamp(vf v, f32 lo, f32 hi) {
  return (vf)_mm256_min_ps(_mm256_max_ps((__m256)v, _mm256_set1_ps(lo)), _mm256_set1_ps(hi));
}
Z_PIX vf Clamp(vf v, vf lo, vf hi) { return (vf)_mm256_min_ps(_mm256_max_ps((__m256)v, (__m256)lo), (__m256)hi); }
Z_PIX int MaskBits(vi m) { return _mm256_movemask_ps((__m256)m); }
// Packed colours of four pixels as one 16-bit lane per channel, and back (lanes hold 0..255).
Z_PIX w16 Widen(u4 c) { return (w16)_mm256_cvtepu8_epi16((__m128i)c); }
Z_PIX u4 Narrow(w16 c) {
  return (u4)_mm_packus_epi16(_mm256_castsi256_si128((__m256i)c), _mm256_extracti128_si256((__m256i)c, 1));
}
// A pair's colours in two halves, one 16-bit lane per channel: its top row (pixels 0, 1, 4, 5)
// and its bottom row (2, 3, 6, 7), so that each 128-bit lane keeps to one quad and nothing crosses
// lanes. kHalfLanes: the pixels of each half, a bit per lane.
constexpr int kHalfLanes[2] = {0x33, 0xCC};
Z_PIX void Split(vu c, w16 out[2]) {
  out[0] = (w16)_mm256_shuffle_epi8((__m256i)c, _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1,
                                                                  0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1));
  out[1] = (w16)_mm256_shuffle_epi8(
      (__m256i)c, _mm256_setr_epi8(8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1, 8, -1, 9, -1, 10, -1, 11,
                                   -1, 12, -1, 13, -1, 14, -1, 15, -1));
}
// The halves back in packed colours.
Z_PIX vu Narrow(w16 a, w16 b) { return (vu)_mm256_packus_epi16((__m256i)a, (__m256i)b); }
// Weights per pixel (lanes 0..32767) spread over the pixels' channel lanes in each half: of u and
// v each, or (SpreadColour) of the colour channels only, alpha's lanes weighing 0.
// (WeightPairs: both weights packed, which Spread takes apart.)
Z_PIX vi WeightPairs(vi u, vi v) {
  return (vi)_mm256_packus_epi32((__m256i)u, (__m256i)v);  // u 0..3, v 0..3 | u 4..7, v 4..7
}
Z_PIX void Spread(vi packed, w16 uOut[2], w16 vOut[2]) {
  const __m256i uv = (__m256i)packed;
  const auto pick = [&](int k) {
    const char a = (char)(2 * k), b = (char)(2 * k + 1), c = (char)(2 * k + 2), d = (char)(2 * k + 3);
    return (w16)_mm256_shuffle_epi8(uv, _mm256_setr_epi8(a, b, a, b, a, b, a, b, c, d, c, d, c, d, c, d, a, b, a, b, a,
                                                         b, a, b, c, d, c, d, c, d, c, d));
  };
  uOut[0] = pick(0), uOut[1] = pick(2), vOut[0] = pick(4), vOut[1] = pick(6);
}
Z_PIX void Spread(vi u, vi v, w16 uOut[2], w16 vOut[2]) { Spread(WeightPairs(u, v), uOut, vOut); }
Z_PIX void SpreadColour(vi w, w16 out[2]) {
  const __m256i ww = _mm256_packus_epi32((__m256i)w, (__m256i)w);
  out[0] = (w16)_mm256_shuffle_epi8(ww, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1, 0, 1, 0, 1,
                                                         0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1));
  out[1] = (w16)_mm256_shuffle_epi8(ww, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1, 4, 5, 4, 5,
                                                         4, 5, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1));
}
// A weight per pixel (the low 16 bits of lane k) for each of that pixel's four channels.
Z_PIX w16 Spread(u4 f) {
  const __m256i both = _mm256_broadcastsi128_si256((__m128i)f);
  return (w16)_mm256_shuffle_epi8(both, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 8, 9, 8, 9, 8,
                                                         9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
}
// Texel index row x stride + column; row and stride 0..32767 (a shorter multiply than 32-bit lanes).
Z_PIX vi TexelIndex(vi row, vi stride, vi column) {
  return (vi)_mm256_madd_epi16((__m256i)row, (__m256i)stride) + column;
}
// MulRound15 on signed 16-bit lanes.
Z_PIX w16 MulRound(w16 a, w16 b) { return (w16)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b); }
#else
// MulRound15 on signed 16-bit lanes, from the high and low halves of the products.
Z_PIX w16 MulRound(w16 a, w16 b) {
  const w16 hi = (w16)__builtin_shufflevector(
      (h8)_mm_mulhi_epi16((__m128i)__builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7),
                          (__m128i)__builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7)),
      (h8)_mm_mulhi_epi16((__m128i)__builtin_shufflevector(a, a, 8, 9, 10, 11, 12, 13, 14, 15),
                          (__m128i)__builtin_shufflevector(b, b, 8, 9, 10, 11, 12, 13, 14, 15)),
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const w16 lo = a * b;
  return (hi << 1 | lo >> 15) + ((lo >> 14) & 1);
}
Z_PIX vi TexelIndex(vi row, vi stride, vi column) { return row * stride + column; }
Z_PIX vf Clamp(vf v, f32 lo, f32 hi) {
  const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
  const f4 a = (f4)_mm_min_ps(_mm_max_ps((__m128)__builtin_shufflevector(v, v, 0, 1, 2, 3), l), h);
  const f4 b = (f4)_mm_min_ps(_mm_max_ps((__m128)__builtin_shufflevector(v, v, 4, 5, 6, 7), l), h);
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}
Z_PIX vf Clamp(vf v, vf lo, vf hi) {
  const f4 a = (f4)_mm_min_ps(_mm_max_ps((__m128)__builtin_shufflevector(v, v, 0, 1, 2, 3),
                                         (__m128)__builtin_shufflevector(lo, lo, 0, 1, 2, 3)),
                              (__m128)__builtin_shufflevector(hi, hi, 0, 1, 2, 3));
  const f4 b = (f4)_mm_min_ps(_mm_max_ps((__m128)__builtin_shufflevector(v, v, 4, 5, 6, 7),
                                         (__m128)__builtin_shufflevector(lo, lo, 4, 5, 6, 7)),
                              (__m128)__builtin_shufflevector(hi, hi, 4, 5, 6, 7));
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}
Z_PIX int MaskBits(vi m) { return _mm_movemask_ps((__m128)Lo((vu)m)) | _mm_movemask_ps((__m128)Hi((vu)m)) << 4; }
Z_PIX w16 Widen(u4 c) { return __builtin_convertvector((b16)c, w16); }
Z_PIX u4 Narrow(w16 c) {
  return (u4)_mm_packus_epi16((__m128i)__builtin_shufflevector(c, c, 0, 1, 2, 3, 4, 5, 6, 7),
                              (__m128i)__builtin_shufflevector(c, c, 8, 9, 10, 11, 12, 13, 14, 15));
}
Z_PIX w16 Spread(u4 f) {
  const __m128i d = (__m128i)((f & 0xFFFF) | f << 16);  // two copies in each 32-bit lane
  return (w16)Join((u4)_mm_unpacklo_epi32(d, d), (u4)_mm_unpackhi_epi32(d, d));
}
// Without AVX2 the halves of a pair (see the AVX2 Split) are its two quads.
constexpr int kHalfLanes[2] = {0x0F, 0xF0};
Z_PIX void Split(vu c, w16 out[2]) {
  out[0] = Widen(Lo(c));
  out[1] = Widen(Hi(c));
}
Z_PIX vu Narrow(w16 a, w16 b) { return Join(Narrow(a), Narrow(b)); }
Z_PIX void Spread(vi u, vi v, w16 uOut[2], w16 vOut[2]) {
  uOut[0] = Spread(Lo((vu)u)), uOut[1] = Spread(Hi((vu)u));
  vOut[0] = Spread(Lo((vu)v)), vOut[1] = Spread(Hi((vu)v));
}
Z_PIX void SpreadColour(vi w, w16 out[2]) {
  const w16 colour = {0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0,
                      0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0};
  out[0] = Spread(Lo((vu)w)) & colour;
  out[1] = Spread(Hi((vu)w)) & colour;
}
#endif
Z_PIX bool Any(vi m) { return MaskBits(m) != 0; }
Z_PIX bool All(vi m) { return MaskBits(m) == 0xFF; }

// Four 64-bit lanes (the three edges of a triangle and a spare one).
typedef s64 l4 __attribute__((vector_size(32)));
Z_PIX l4 Load4(const s64* p) {
  l4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// a x k, for a whose lanes and k fit 32 bits.
#if Z_PIXELS_AVX2
Z_PIX l4 Mul32(l4 a, s32 k) { return (l4)_mm256_mul_epi32((__m256i)a, _mm256_set1_epi64x(k)); }
#else
Z_PIX l4 Mul32(l4 a, s32 k) { return a * (s64)k; }
#endif
// The sign bits of the four lanes of a (bit k: lane k negative).
#if Z_PIXELS_AVX2
Z_PIX int SignBits(l4 a) { return _mm256_movemask_pd((__m256d)a); }
#else
Z_PIX int SignBits(l4 a) {
  return _mm_movemask_pd((__m128d)__builtin_shufflevector(a, a, 0, 1)) |
         _mm_movemask_pd((__m128d)__builtin_shufflevector(a, a, 2, 3)) << 2;
}
#endif
// The pairs of a block (bit 2 x quad row + pair column) with any pixel whose lane of `outside`
// has no sign bit.
#if Z_PIXELS_AVX2
Z_PIX u32 PairsDrawn(const vi outside[8]) {
  const auto four = [&](int p) {
    // The sign bytes of four pairs: pair p + k's lanes 0 to 3 in 32-bit lane k of the low half and
    // its lanes 4 to 7 in lane k of the high half. A lane all of whose four bytes are negative: -1.
    const __m256i lo = _mm256_packs_epi32((__m256i)outside[p], (__m256i)outside[p + 1]);
    const __m256i hi = _mm256_packs_epi32((__m256i)outside[p + 2], (__m256i)outside[p + 3]);
    const __m256i signs = _mm256_set1_epi32((s32)0x80808080u);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_packs_epi16(lo, hi), signs), signs);
  };
  const __m256i a = four(0), b = four(4);
  // Pairs 0 to 7 in the lanes, each outside where both its halves are.
  const __m256i dead = _mm256_and_si256(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
  return ~(u32)_mm256_movemask_ps(_mm256_castsi256_ps(dead)) & 0xFF;
}
#else
Z_PIX u32 PairsDrawn(const vi outside[8]) {
  u32 live = 0;
  for (int p = 0; p < 8; ++p) live |= (u32)(MaskBits(outside[p]) != 0xFF) << p;
  return live;
}
#endif
// The low 32 bits of lane k of the 32-bit lanes of v, in every lane.
Z_PIX vu Broadcast(vu v, int k) { return vu{} + v[k]; }

// Channel arithmetic on w16 lanes (values 0..255).
// x / 255 rounded to nearest, for x up to 255 x 255 + 127: exact for every such x.
#if Z_PIXELS_AVX2
// (The same as (x + (x >> 8)) >> 8 after adding 128: the fraction the shift drops never carries.)
// k128 and k257: the constants, where the caller keeps them.
Z_PIX w16 Div255(w16 x, w16 k128 = w16{} + 128, w16 k257 = w16{} + 257) {
  return (w16)_mm256_mulhi_epu16((__m256i)(x + k128), (__m256i)k257);
}
// (x + 64) >> 7 for x 0..32703, in 1/128 level to a level rounded: (256 x + 2^14) >> 15.
Z_PIX w16 LevelOf(w16 x, w16 k256 = w16{} + 256) { return MulRound(x, k256); }
#else
Z_PIX w16 Div255(w16 x, w16 = w16{}, w16 = w16{}) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}
Z_PIX w16 LevelOf(w16 x, w16 = w16{}) { return (x + 64) >> 7; }
#endif
// a x b / 255 rounded to nearest (modulation); k128 and k257 as Div255 takes them.
Z_PIX w16 Mul16(w16 a, w16 b, w16 k128 = w16{} + 128, w16 k257 = w16{} + 257) { return Div255(a * b, k128, k257); }
// (a x (255 - f) + b x f) / 255 rounded to nearest, f 0..255.
Z_PIX w16 Mix16(w16 a, w16 b, w16 f) { return Div255(a * (255 - f) + b * f); }
// Each pixel's alpha in all four of its channel lanes.
Z_PIX w16 AlphaSpread(w16 c) {
  return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}
// Colour channels from a, alpha from b.
Z_PIX w16 ColourAlpha(w16 a, w16 b) {
  const w16 alpha = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
  return (a & ~alpha) | (b & alpha);
}

Z_PIX vu Pack(const vf c[4]) {
  return (vu)ToInt(Clamp(c[0], 0.0f, 255.0f) + 0.5f) | (vu)ToInt(Clamp(c[1], 0.0f, 255.0f) + 0.5f) << 8 |
         (vu)ToInt(Clamp(c[2], 0.0f, 255.0f) + 0.5f) << 16 | (vu)ToInt(Clamp(c[3], 0.0f, 255.0f) + 0.5f) << 24;
}

// The colours of a pair (red, green, blue and alpha planes' values) rounded and clamped as Pack
// does, one 16-bit lane per channel in each half (as Split gives them).
#if Z_PIXELS_AVX2
Z_PIX void PackWide(const vf c[4], w16 out[2], vf half = SplatF(0.5f), vf top = SplatF(255.5f)) {
  // Rounded halves up and kept below 255.5 (not-a-number stays, as the minimum's second operand);
  // below zero and not-a-number convert to negative values, which the packing saturates to 0.
  const auto round = [&](vf v) { return _mm256_cvttps_epi32(_mm256_min_ps((__m256)top, (__m256)(v + half))); };
  const __m256i rg = _mm256_packus_epi32(round(c[0]), round(c[1]));  // r0..3 g0..3 | r4..7 g4..7
  const __m256i ba = _mm256_packus_epi32(round(c[2]), round(c[3]));
  const __m256i rb = _mm256_unpacklo_epi16(rg, ba), ga = _mm256_unpackhi_epi16(rg, ba);
  out[0] = (w16)_mm256_unpacklo_epi16(rb, ga);  // pixels 0, 1 | 4, 5
  out[1] = (w16)_mm256_unpackhi_epi16(rb, ga);  // 2, 3 | 6, 7
}
#else
Z_PIX void PackWide(const vf c[4], w16 out[2], vf = vf{}, vf = vf{}) { Split(Pack(c), out); }
#endif

Z_PIX vi Compare(u32 func, vi a, vi b) {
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

// ---- Texture sampling ---------------------------------------------------------------------------

#if Z_PIXELS_AVX2
// Two texels of each of two pixels (a texel and its right neighbour: 8 bytes at i0, i1 in the low
// 128 bits, i2, i3 in the high ones).
Z_PIX __m256i TexelPairs(const u32* r, u32 i0, u32 i1, u32 i2, u32 i3) {
  const __m128d lo = _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i*)(r + i0))), (const double*)(r + i1));
  const __m128d hi = _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i*)(r + i2))), (const double*)(r + i3));
  return _mm256_castpd_si256(_mm256_set_m128d(hi, lo));
}
// The filter of one half from its texels (TexelPairs) in the rows of the top-left texels and below.
Z_PIX w16 FilterHalf(__m256i top, __m256i bottom, w16 fu, w16 fv, w16 k256) {
  // A texel and its right neighbour to the 16-bit lanes of each.
  const __m256i left = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0, -1, 1, -1, 2, -1, 3,
                                        -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i right = _mm256_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1, 4, -1, 5, -1, 6, -1,
                                         7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const w16 tl = (w16)_mm256_shuffle_epi8(top, left) << 7, tr = (w16)_mm256_shuffle_epi8(top, right) << 7;
  const w16 bl = (w16)_mm256_shuffle_epi8(bottom, left) << 7, br = (w16)_mm256_shuffle_epi8(bottom, right) << 7;
  const w16 upper = tl + MulRound(tr - tl, fu), lower = bl + MulRound(br - bl, fu);
  return LevelOf(upper + MulRound(lower - upper, fv), k256);
}
// Bilinear filter of a pair: texel indices of the top-left texels and the weights (0..32767) of the
// right and lower neighbours, with the arithmetic of BilinearChannel; a half without a pixel in
// `live` reads no texels and gives zero. `below`: the texels one row on.
// The same from the indices in memory and the weights spread (Spread).
Z_PIX void Bilinear(const u32* texels, const u32* below, const u32 index[8], const w16 fu[2], const w16 fv[2], int live,
                    w16 k256, w16 out[2]) {
  // Half h: pixels 2 h, 2 h + 1, 2 h + 4 and 2 h + 5, two in each 128-bit lane.
  out[0] = out[1] = w16{};
  if (live & kHalfLanes[0])
    out[0] = FilterHalf(TexelPairs(texels, index[0], index[1], index[4], index[5]),
                        TexelPairs(below, index[0], index[1], index[4], index[5]), fu[0], fv[0], k256);
  if (live & kHalfLanes[1])
    out[1] = FilterHalf(TexelPairs(texels, index[2], index[3], index[6], index[7]),
                        TexelPairs(below, index[2], index[3], index[6], index[7]), fu[1], fv[1], k256);
}
Z_PIX void Bilinear(const u32* texels, const u32* below, vu at, vi wu, vi wv, int live, w16 k256, w16 out[2]) {
  w16 fu[2], fv[2];
  Spread(wu, wv, fu, fv);
  // The indices read one at a time from memory (loads are cheaper than taking lanes out of a
  // register). (Never negative: taken as unsigned, they need no widening to address.)
  alignas(32) u32 index[8];
  _mm256_store_si256((__m256i*)index, (__m256i)at);
  asm("" : "+m"(index));
  Bilinear(texels, below, index, fu, fv, live, k256, out);
}
// The filter of a pair over a texture whose every row is one colour (the texel and its right
// neighbour always alike): from the rows' colours in pairs (a row's beside the next one's, 8 bytes at
// `rowPairs` + 8 x row), the colours of rows `row` and one on, weighed by wv (0..32767), with the
// arithmetic of Bilinear (its horizontal step leaves such texels as they are).
Z_PIX void FilterRows(const u64* rowPairs, vu row, vi wv, w16 k256, w16 out[2]) {
  const __m256i vv = _mm256_packus_epi32((__m256i)wv, (__m256i)wv);  // v 0..3 twice | v 4..7 twice
  const w16 fv[2] = {(w16)_mm256_shuffle_epi8(vv, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0,
                                                                   1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3)),
                     (w16)_mm256_shuffle_epi8(vv, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 4,
                                                                   5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7))};
  // (TexelPairs reads 8 bytes at 4-byte steps: two steps a row.)
  alignas(32) u32 index[8];
  _mm256_store_si256((__m256i*)index, (__m256i)(row << 1));
  asm("" : "+m"(index));
  const u32* pairs = reinterpret_cast<const u32*>(rowPairs);
  // A row's colour and the next one's to the 16-bit lanes of each (as FilterHalf takes a texel and
  // its right neighbour).
  const __m256i upperRow = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0, -1, 1, -1, 2,
                                            -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i lowerRow = _mm256_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1, 4, -1, 5, -1,
                                            6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  for (int q = 0; q < 2; ++q) {
    // Half q: pixels 2 q, 2 q + 1, 2 q + 4 and 2 q + 5.
    const __m256i both = TexelPairs(pairs, index[2 * q], index[2 * q + 1], index[2 * q + 4], index[2 * q + 5]);
    const w16 upper = (w16)_mm256_shuffle_epi8(both, upperRow) << 7, lower = (w16)_mm256_shuffle_epi8(both, lowerRow) << 7;
    out[q] = LevelOf(upper + MulRound(lower - upper, fv[q]), k256);
  }
}
#else
// Bilinear filter of one quad: texel indices of the top-left texels and the weights (0..32767)
// of the right and lower neighbours, with the arithmetic of BilinearChannel.
Z_PIX w16 Bilinear(const u32* texels, int stride, u4 at, u4 wu, u4 wv, w16 k256) {
  // (Indices are never negative: taken as unsigned, they need no widening to address.)
  const u32* below = texels + stride;
  u64 top[4], bottom[4];
  for (int k = 0; k < 4; ++k) {
    std::memcpy(&top[k], texels + at[k], 8);
    std::memcpy(&bottom[k], below + at[k], 8);
  }
  const u4 t01 = (u4)q2{top[0], top[1]}, t23 = (u4)q2{top[2], top[3]};
  const u4 b01 = (u4)q2{bottom[0], bottom[1]}, b23 = (u4)q2{bottom[2], bottom[3]};
  const w16 fu = Spread(wu);
  const w16 a = Widen(EvenLanes(t01, t23)) << 7, b = Widen(OddLanes(t01, t23)) << 7;
  const w16 c = Widen(EvenLanes(b01, b23)) << 7, d = Widen(OddLanes(b01, b23)) << 7;
  const w16 upper = a + MulRound(b - a, fu), lower = c + MulRound(d - c, fu);
  return LevelOf(upper + MulRound(lower - upper, Spread(wv)), k256);
}
#endif

// One texture axis as the pixel loops see it. Positions are in texels: s x size, less half a
// texel when filtering (texel centres), clamped to the texture or to a range that converts
// safely; the floor picks the texel, and when filtering the fraction (in 1/32768) weighs its
// neighbour. Nearest sampling takes the texel the position falls in.
struct LaneAxis {
  vf scale, offset, lo, hi;
  vf weightScale;  // 32768
  vi wrapMask;  // size - 1 where a power-of-two size repeats, else all ones
  int size;
  bool clamp;
  bool wrapEach;  // repeating a size that is not a power of two: each position wrapped on its own
};

Z_PIX LaneAxis MakeAxis(int size, u32 wrap, bool linear) {
  LaneAxis a;
  a.scale = SplatF((f32)size);
  a.offset = SplatF(linear ? -0.5f : 0.0f);
  a.clamp = wrap == GX_WRAP_CLAMP;
  const bool repeat = wrap == GX_WRAP_REPEAT, pow2 = (size & (size - 1)) == 0;
  a.lo = SplatF(a.clamp ? 0.0f : -(f32)(1 << 30));
  a.hi = SplatF(a.clamp ? (f32)(size - 1) : (f32)(1 << 30));
  a.size = size;
  a.wrapEach = repeat && !pow2;
  a.wrapMask = SplatI(repeat && pow2 ? size - 1 : -1);
  a.weightScale = Opaque(SplatF(32768.0f));
  return a;
}

// Texel positions wrapped where the axis repeats (kept as they are where it does not).
Z_PIX vi Repeat(const LaneAxis& a, vi i) {
  if (!a.wrapEach) return i & a.wrapMask;
  vi o;
  for (int k = 0; k < 8; ++k) o[k] = WrapCoord(i[k], a.size, GX_WRAP_REPEAT);
  return o;
}

// The texel position (floor) along one axis and, when `weight` is given, the weight of the next
// texel, 0..32767.
Z_PIX vi AxisTexel(const LaneAxis& a, vf s, vi* weight) {
  const vf p = Clamp(s * a.scale + a.offset, a.lo, a.hi);
#if Z_PIXELS_AVX2
  const vf f = (vf)_mm256_floor_ps((__m256)p);
  if (weight) *weight = ToInt((p - f) * a.weightScale);
  return ToInt(f);
#else
  vi q = ToInt(p);  // truncation is the floor where the axis is clamped to positive values
  if (!a.clamp) q += p < ToFloat(q);
  if (weight) *weight = ToInt((p - ToFloat(q)) * a.weightScale);
  return q;
#endif
}

struct LaneSampler {
  LaneAxis u, v;
  w16 level;         // 256 (LevelOf)
  vi strideLanes;    // the texels' row stride in every lane
  const Sampler* scalar;
  const u32* texels;
  const u32* below;  // the texels one row on
  int stride;
  bool linear, general;
  bool wrapEach;  // either axis wraps each position on its own
  const u64* rows;  // every row one colour: the rows' colours in pairs (Sampler::rows), else null
};

Z_PIX LaneSampler MakeLaneSampler(const Sampler& sm) {
  LaneSampler l{MakeAxis(sm.w, sm.wrapS, sm.linear),
                MakeAxis(sm.h, sm.wrapT, sm.linear),
                Opaque(w16{} + 256),
                Opaque(SplatI(sm.stride)),
                &sm,
                sm.texels,
                sm.texels + sm.stride,
                sm.stride,
                sm.linear,
                sm.general,
                false,
                sm.rows};
  l.wrapEach = l.u.wrapEach || l.v.wrapEach;
  return l;
}

// The lane samplers of the last textures this thread drew, kept with what each was made from: the
// next triangle of a draw (or of another draw of the texture) takes its own again rather than make
// it anew, which costs as much as shading a few pairs.
struct KeptLaneSampler {
  Sampler from;
  LaneSampler lanes;
  bool made = false;
};
inline const LaneSampler* LaneSamplerFor(const Sampler& sm) {
  constexpr int kKept = 4;
  static thread_local KeptLaneSampler kept[kKept];
  static thread_local int next = 0;
  for (const KeptLaneSampler& k : kept) {
    const Sampler& f = k.from;
    if (k.made && f.texels == sm.texels && f.w == sm.w && f.h == sm.h && f.stride == sm.stride &&
        f.wrapS == sm.wrapS && f.wrapT == sm.wrapT && f.linear == sm.linear && f.general == sm.general &&
        f.rows == sm.rows)
      return &k.lanes;
  }
  KeptLaneSampler& k = kept[next];
  next = (next + 1) % kKept;
  k.from = sm;
  k.lanes = MakeLaneSampler(k.from);  // (its scalar sampler the kept copy)
  k.made = true;
  return &k.lanes;
}

// The texels of the pair's pixels at texture coordinates (s, t), one 16-bit lane per channel, in
// each half (see Split). Filtered, a half without a pixel set in `live` (a bit per lane) reads no
// texels and gives zero (small triangles and edges leave many pairs half empty). Every lane's position lies in
// the texture (clamped or wrapped), so the lanes of the others may be read whatever they hold.
// kSimple: for the special loops, whose textures neither wrap per pixel (Sampler::general) nor
// repeat a size other than a power of two. kRows: filtered textures whose every row is one colour
// take the filter down the rows alone (FilterRows; the same texels), where AVX2 is used.
template <bool kSimple, bool kRows = false>
Z_PIX void Sample(const LaneSampler& sm, vf s, vf t, int live, w16 out[2]) {
  vi wu = {}, wv = {};
  if (!kSimple && sm.general) {
    const vi iu = AxisTexel(sm.u, s, sm.linear ? &wu : nullptr), iv = AxisTexel(sm.v, t, sm.linear ? &wv : nullptr);
    vu texel = {};
    for (int k = 0; k < 8; ++k)
      if (live >> k & 1) texel[k] = SampleGeneral(*sm.scalar, iu[k], iv[k], (u32)wu[k], (u32)wv[k]);
    Split(texel, out);
    return;
  }
  out[0] = out[1] = w16{};
  const auto texelIndex = [&sm](vi iu, vi iv) {
    // (The special loops take no texture that wraps each position on its own: see RasterSetModes.)
    if (!kSimple && sm.wrapEach) return (vu)TexelIndex(Repeat(sm.v, iv), sm.strideLanes, Repeat(sm.u, iu));
    return (vu)TexelIndex(iv & sm.v.wrapMask, sm.strideLanes, iu & sm.u.wrapMask);
  };
  if (!sm.linear) {
    const vu at = texelIndex(AxisTexel(sm.u, s, nullptr), AxisTexel(sm.v, t, nullptr));
    const u32* tx = sm.texels;
#if Z_PIXELS_AVX2
    alignas(32) u32 index[8];
    _mm256_store_si256((__m256i*)index, (__m256i)at);
    asm("" : "+m"(index));
    const __m128i lo = _mm_setr_epi32((int)tx[index[0]], (int)tx[index[1]], (int)tx[index[2]], (int)tx[index[3]]);
    const __m128i hi = _mm_setr_epi32((int)tx[index[4]], (int)tx[index[5]], (int)tx[index[6]], (int)tx[index[7]]);
    Split((vu)_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), out);
#else
    if (live & 0x0F) out[0] = Widen(u4{tx[at[0]], tx[at[1]], tx[at[2]], tx[at[3]]});
    if (live & 0xF0) out[1] = Widen(u4{tx[at[4]], tx[at[5]], tx[at[6]], tx[at[7]]});
#endif
    return;
  }
#if Z_PIXELS_AVX2
  if (kRows && sm.rows) {
    const vi iv = AxisTexel(sm.v, t, &wv);
    FilterRows(sm.rows, (vu)Repeat(sm.v, iv), wv, sm.level, out);
    return;
  }
#endif
  const vi iu = AxisTexel(sm.u, s, &wu), iv = AxisTexel(sm.v, t, &wv);
  const vu at = texelIndex(iu, iv);
#if Z_PIXELS_AVX2
  Bilinear(sm.texels, sm.below, at, wu, wv, live, sm.level, out);
#else
  if (live & 0x0F) out[0] = Bilinear(sm.texels, sm.stride, Lo(at), Lo((vu)wu), Lo((vu)wv), sm.level);
  if (live & 0xF0) out[1] = Bilinear(sm.texels, sm.stride, Hi(at), Hi((vu)wu), Hi((vu)wv), sm.level);
#endif
}

// ---- Blending ------------------------------------------------------------------------------------

// Blend factor for the three colour channels; `src` tells a source factor from a destination one.
Z_PIX void Factor(u32 code, bool src, const vf s[4], const vf d[3], vf f[3]) {
  const f32 k = 1.0f / 255.0f;
  switch (code) {
    case GX_BL_ZERO:
      f[0] = f[1] = f[2] = SplatF(0.0f);
      return;
    case GX_BL_ONE:
      f[0] = f[1] = f[2] = SplatF(1.0f);
      return;
    case GX_BL_CLR:  // destination colour for the source, source colour for the destination
      for (int i = 0; i < 3; ++i) f[i] = (src ? d[i] : s[i]) * k;
      return;
    case GX_BL_INVCLR:
      for (int i = 0; i < 3; ++i) f[i] = 1.0f - (src ? d[i] : s[i]) * k;
      return;
    case GX_BL_SRCALPHA:
      f[0] = f[1] = f[2] = s[3] * k;
      return;
    case GX_BL_INVSRCALPHA:
      f[0] = f[1] = f[2] = 1.0f - s[3] * k;
      return;
    case GX_BL_DSTALPHA:  // the pixel format keeps no alpha: destination alpha is 255
      f[0] = f[1] = f[2] = SplatF(1.0f);
      return;
    default:
      f[0] = f[1] = f[2] = SplatF(0.0f);
      return;
  }
}

// The general loop's blend of a pair's colours `src` over the frame's `dst` by the factors' codes,
// in float: each colour channel src x its source factor + dst x its destination factor, rounded and
// held to 0..255 (Pack); alpha zero.
Z_PIX vu BlendFloat(u32 srcCode, u32 dstCode, vu src, vu dst) {
  vf s[4], d[3], sf[3], df[3];
  for (int i = 0; i < 4; ++i) s[i] = ToFloat((vi)((src >> (8 * i)) & 0xFF));
  for (int i = 0; i < 3; ++i) d[i] = ToFloat((vi)((dst >> (8 * i)) & 0xFF));
  Factor(srcCode, true, s, d, sf);
  Factor(dstCode, false, s, d, df);
  for (int i = 0; i < 3; ++i) s[i] = s[i] * sf[i] + d[i] * df[i];
  return Pack(s) & 0xFFFFFFu;
}

// Source alpha over the frame (one minus it) in whole numbers, as the blended loops work it out in
// the 16-bit lanes of a half (see Split): each channel (s a + d (255 - a)) / 255 rounded to nearest,
// from the source's channels s and alpha a and the frame's d. The same as BlendFloat with those
// factors in every colour channel, for every source, destination and alpha: the float sum lies
// within a few units in the last place of (s a + d (255 - a)) / 255, a whole number over 255,
// which is never nearer than 1/510 to a half, so both round alike (the tests try every triple).
// The alpha lane takes a value of the same kind, which the caller drops.
Z_PIX w16 BlendOver(w16 src, w16 dst, w16 k255, w16 k128, w16 k257) {
  const w16 a = AlphaSpread(src);
  return Div255(src * a + dst * (k255 - a), k128, k257);
}

// ---- Shading --------------------------------------------------------------------------------------

// An attribute plane with its values spread over the lanes of a pair.
struct LanePlane {
  vf a, dx, dy;
  vf offs;  // steps to the pixels of each quad: 0, dx, dy, dx + dy
};

// Every pixel of each pair of a block drawn (the lanes of a block inside the triangle).
const vi kEveryPixelDrawn[8] = {
    {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}};

// The pixel loop keeps, for the block it is in, the terms of each plane's value a + dx x + dy y at
// every pixel (x and y from the origin): a + dx x for both pair columns, and dy y for the four
// quad rows. A plane's terms have a fixed place: the attribute planes (by their enum), the detail
// program's second coordinate, then each general coordinate slot's s, t and q. The depth's are
// taken at each quad's first pixel, its value (a + dx x) + dy y plus the steps to the quad's pixels
// (LanePlane::offs).
enum { kTermDetailS = kNumPlanes, kTermDetailT, kTermCoord, kNumTerms = kTermCoord + 3 * kMaxCoordSlots };
struct BlockTerms {
  vf column[2][kNumTerms], row[4][kNumTerms];
};
// The terms of one pair of the block: the values of plane k are column[k] + row[k].
struct PairTerms {
  const vf* column;
  const vf* row;
  vf At(int k) const { return column[k] + row[k]; }
};

// Sets a plane's lanes.
Z_PIX void SetLanes(LanePlane* out, const Plane& p) {
  const f32 dxy = p.dx + p.dy;
  out->a = SplatF(p.a);
  out->dx = SplatF(p.dx);
  out->dy = SplatF(p.dy);
  out->offs = vf{0.0f, p.dx, p.dy, dxy, 0.0f, p.dx, p.dy, dxy};
}

// Everything the pixel loop reads for one triangle, in registers or on the stack.
struct PixelSetup {
  LanePlane z;  // the depth's plane (the others reach the pixels through the walk's terms)
  f32 x0, y0;  // origin of the planes
  vu color;    // constant colour when it does not vary
  w16 colorWide;
  w16 fogColor;                        // in 1/128 level, each pixel's four channel lanes
  vf fogWeightScale, fogWeightOffset;  // the fog weight in 1/32767 from the view distance, plus 1/2
  const LaneSampler* sampler = nullptr;
  const LaneSampler* detailSampler = nullptr;  // the detail program's second texture
  u32* efbColor;              // the frame buffer's colours and depths
  u32* efbDepth;
  w16 level;       // 256 (LevelOf)
  w16 k128, k257;  // Div255's constants
  w16 k255;
  vu colorBits;  // the frame's colour channels (0xFFFFFF): it stores no alpha
  vi zBias;   // the simple loops' depth test: 1 where it passes at equal depths, else 0
  // Constants of every pair: 0, 1/2, 1, the top of the colour's range (255.5) and of the depth's
  // (16777215), and the depth from which a float holds no halves (2^23).
  vf zero, half, one, colorTop, zTop, zWhole;
};

// Linear fog over the colours of a pair: each colour channel mixed toward the fog colour by the
// fog weight, in 1/128 level with a 15-bit weight and rounded once (as the filter does); alpha
// kept (its lanes weigh 0).
// The colours in halves (see Split), fogged in place.
Z_PIX void ApplyFog(const PixelSetup& su, const PairTerms& pair, w16 a[2]) {
  // The exact quotient, not the processor's estimate, so that both builds weigh alike: where the
  // fog's range is short, distances a unit in the last place apart give weights steps apart.
  const vf d = su.one / pair.At(kFog);
  w16 f[2];
  SpreadColour(ToInt(Clamp(d * su.fogWeightScale + su.fogWeightOffset, 0.0f, 32767.0f)), f);
  for (int h = 0; h < 2; ++h) a[h] = LevelOf((a[h] << 7) + MulRound(su.fogColor - (a[h] << 7), f[h]), su.level);
}
Z_PIX vu ApplyFog(const PixelSetup& su, const PairTerms& pair, vu out) {
  w16 a[2];
  Split(out, a);
  ApplyFog(su, pair, a);
  return Narrow(a[0], a[1]);
}

// ---- General combiner programs ---------------------------------------------------------------------

// A colour of the eight pixels of a pair: red, green, blue and alpha, one 32-bit lane per pixel.
struct Lanes4 {
  vi c[4];
};

// What the pixel loop of a general program reads besides the PixelSetup.
struct GeneralLanes {
  const TevProgram* program;
  LaneSampler units[kMaxTev];
  vi regStart[16];             // the registers at the start of every pixel
  mutable vi bank[kBankSize];  // the values the stages read (see kBankReg)
};
struct NoGeneralLanes {};

Z_PIX vi ClampI(vi v, s32 lo, s32 hi) {
  v = v < lo ? SplatI(lo) : v;
  return v > hi ? SplatI(hi) : v;
}
// x / 255 rounded to nearest, for x from 0 to 255 x 255 (as Div255).
Z_PIX vi Div255I(vi x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}
// The texels of both halves of a pair (one 16-bit lane per channel) as a Lanes4.
Z_PIX Lanes4 FromHalves(const w16 t[2]) {
  Lanes4 o;
#if Z_PIXELS_AVX2  // (rows: pixels 0, 1, 4, 5 and 2, 3, 6, 7)
#define Z_CHANNEL(k)                \
  o.c[k] = __builtin_convertvector( \
      __builtin_shufflevector(t[0], t[1], k, k + 4, k + 16, k + 20, k + 8, k + 12, k + 24, k + 28), vi);
#else  // (quads)
#define Z_CHANNEL(k)                \
  o.c[k] = __builtin_convertvector( \
      __builtin_shufflevector(t[0], t[1], k, k + 4, k + 8, k + 12, k + 16, k + 20, k + 24, k + 28), vi);
#endif
  Z_CHANNEL(0)
  Z_CHANNEL(1)
  Z_CHANNEL(2)
  Z_CHANNEL(3)
#undef Z_CHANNEL
  return o;
}
Z_PIX Lanes4 Swapped(const Lanes4& v, const u8 swap[4]) {
  return Lanes4{{v.c[swap[0]], v.c[swap[1]], v.c[swap[2]], v.c[swap[3]]}};
}

// A stage's scale on channels c0 to c1 - 1.
Z_PIX void ScaleChannels(int c0, int c1, u32 scale, vi* out) {
  switch (scale) {
    case GX_CS_SCALE_2:
      for (int ch = c0; ch < c1; ++ch) out[ch] = out[ch] * 2;
      break;
    case GX_CS_SCALE_4:
      for (int ch = c0; ch < c1; ++ch) out[ch] = out[ch] * 4;
      break;
    case GX_CS_DIVIDE_2:
      for (int ch = c0; ch < c1; ++ch) out[ch] = (out[ch] + 1) >> 1;
      break;
    default:
      break;
  }
}

// Channels c0 to c1 - 1 of one stage: add or subtract with bias and scale, or a comparison
// (`compared` per channel); then the clamp. Each choice is made once for all the channels.
Z_PIX void StageResult(int c0, int c1, u32 op, u32 form, s32 bias, u32 scale, bool clamp, const vi* a, const vi* b,
                       const vi* c, const vi* d, const vi* compared, vi* out) {
  if (op >= GX_TEV_COMP_R8_GT) {
    for (int ch = c0; ch < c1; ++ch) out[ch] = d[ch] + (compared[ch] & c[ch]);
  } else {
    switch (form) {
      case kFormA:
        for (int ch = c0; ch < c1; ++ch) out[ch] = a[ch];
        break;
      case kFormB:
        for (int ch = c0; ch < c1; ++ch) out[ch] = b[ch];
        break;
      case kFormBC:
        for (int ch = c0; ch < c1; ++ch) out[ch] = Div255I(b[ch] * c[ch]);
        break;
      case kFormZero:
        for (int ch = c0; ch < c1; ++ch) out[ch] = SplatI(0);
        break;
      default:
        for (int ch = c0; ch < c1; ++ch) out[ch] = Div255I(a[ch] * (255 - c[ch]) + b[ch] * c[ch]);
        break;
    }
    if (op == GX_TEV_SUB)
      for (int ch = c0; ch < c1; ++ch) out[ch] = d[ch] - out[ch];
    else
      for (int ch = c0; ch < c1; ++ch) out[ch] = d[ch] + out[ch];
    if (bias)
      for (int ch = c0; ch < c1; ++ch) out[ch] += bias;
    if (scale) ScaleChannels(c0, c1, scale, out);
  }
  if (clamp)
    for (int ch = c0; ch < c1; ++ch) out[ch] = ClampI(out[ch], 0, 255);
  else
    for (int ch = c0; ch < c1; ++ch) out[ch] = ClampI(out[ch], -1024, 1023);
}

// Where a > b (odd operations: a == b) for the comparisons 8 to 13, over the composite values.
Z_PIX vi CompareComposite(u32 op, const vi a[3], const vi b[3]) {
  vi x = a[0], y = b[0];
  if (op >= GX_TEV_COMP_GR16_GT) x |= a[1] << 8, y |= b[1] << 8;
  if (op >= GX_TEV_COMP_BGR24_GT) x |= a[2] << 16, y |= b[2] << 16;
  return (op & 1) ? (vi)(x == y) : (vi)(x > y);
}

// The YUV program (TevProgram::yuv) from the sampled texels (yuvIn: sample x 4 + channel), with the
// arithmetic the general loop does for those stages.
Z_PIX vu CombineYuv(const TevProgram& pg, const Lanes4* sampled) {
  const auto tex = [&](int i) { return sampled[i >> 2].c[i & 3]; };
  const TevStep &s0 = pg.step[0], &s1 = pg.step[1], &s3 = pg.step[3];
  vi p[4];
  for (int ch = 0; ch < 4; ++ch) {
    const vi u = Div255I(tex(pg.yuvIn[0][ch]) * s0.konst[ch]);
    p[ch] = ClampI(ch < 3 ? pg.reg[1][ch] + u : pg.reg[1][ch] - u, -1024, 1023);
  }
  for (int ch = 0; ch < 3; ++ch) p[ch] += Div255I(tex(pg.yuvIn[1][ch]) * s1.konst[ch]);
  if (s1.colorScale) ScaleChannels(0, 3, s1.colorScale, p);
  for (int ch = 0; ch < 3; ++ch) p[ch] = ClampI(p[ch], -1024, 1023);
  p[3] = ClampI(p[3] - Div255I(tex(pg.yuvIn[1][3]) * s1.konst[3]), -1024, 1023);
  for (int ch = 0; ch < 4; ++ch) p[ch] = ClampI(p[ch] + tex(pg.yuvIn[2][ch]), 0, 255);
  vu packed = {};
  for (int ch = 0; ch < 3; ++ch) {
    const s32 k = s3.konst[ch];
    packed |= (vu)ClampI(Div255I(p[3] * (255 - k) + p[ch] * k), 0, 255) << (8 * ch);
  }
  return packed;
}

#if Z_PIXELS_AVX2
typedef s16 vs __attribute__((vector_size(32)));  // sixteen signed 16-bit lanes
typedef u64 q4 __attribute__((vector_size(32)));

// The top-left texel index of each pixel of the pair in a sample (as Sample finds it), and the
// weights of the right and lower neighbours, each twice over (lanes 0..7 and 8..15).
Z_PIX vu YuvTexelAt(const LaneSampler& sm, vf s, vf t, w16* fu, w16* fv) {
  vi wu, wv;
  vi iu = AxisTexel(sm.u, s, &wu), iv = AxisTexel(sm.v, t, &wv);
  iu = Repeat(sm.u, iu);
  iv = Repeat(sm.v, iv);
  const vi linear = SplatI(sm.linear ? -1 : 0);  // nearest: the texel alone
  wu &= linear;
  wv &= linear;
  *fu = (w16)_mm256_permute4x64_epi64(_mm256_packus_epi32((__m256i)wu, (__m256i)wu), 0x88);
  *fv = (w16)_mm256_permute4x64_epi64(_mm256_packus_epi32((__m256i)wv, (__m256i)wv), 0x88);
  return (vu)TexelIndex(iv, sm.strideLanes, iu);
}

// Bilinear filter of eight pixels from their neighbourhoods (a byte each of the texel, its right
// neighbour, the one below and the one below right), with the arithmetic of Bilinear; the results
// in lanes 0..7.
Z_PIX w16 FilterNeighbourhoods(vu n, w16 fu, w16 fv) {
  // Per 128-bit half: the four pixels' texels, right, lower and lower right neighbours; then texel
  // and lower of all eight in the low half, right and lower right in the high half.
  const __m256i byType = _mm256_shuffle_epi8(
      (__m256i)n, _mm256_setr_epi8(0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15, 0, 4, 8, 12, 2, 6, 10, 14, 1,
                                   5, 9, 13, 3, 7, 11, 15));
  const __m256i halves = _mm256_permutevar8x32_epi32(byType, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const w16 ac = (w16)_mm256_cvtepu8_epi16(_mm256_castsi256_si128(halves)) << 7;
  const w16 bd = (w16)_mm256_cvtepu8_epi16(_mm256_extracti128_si256(halves, 1)) << 7;
  const w16 upperLower = ac + MulRound(bd - ac, fu);
  const w16 lowerUpper = (w16)_mm256_permute2x128_si256((__m256i)upperLower, (__m256i)upperLower, 1);
  return LevelOf(upperLower + MulRound(lowerUpper - upperLower, fv));
}

// Lanes 0..7 in both halves.
Z_PIX vs Twice(w16 v) { return (vs)_mm256_permute4x64_epi64((__m256i)v, 0x44); }
Z_PIX vs ClampS(vs v, s16 lo, s16 hi) {
  return (vs)_mm256_min_epi16(_mm256_max_epi16((__m256i)v, _mm256_set1_epi16(lo)), _mm256_set1_epi16(hi));
}
// x y / 255 rounded, for x and y 0..255 (or sums of such products up to 255 x 255), as Div255I.
Z_PIX vs Div255S(w16 x) { return (vs)Div255(x); }

// The YUV program over a pair from the planes' neighbourhoods (TevProgram::yuvY, yuvUV): the same
// values as CombineYuv, two channels at a time in 16-bit lanes.
Z_PIX vu CombineYuvNeighbourhoods(const GeneralLanes& gl, const PairTerms& pair, vf w) {
  const TevProgram& pg = *gl.program;
  const auto coordinate = [&](int slot, vf* s, vf* t) {
    *s = pair.At(kTermCoord + 3 * slot) * w;
    *t = pair.At(kTermCoord + 3 * slot + 1) * w;
    if (pg.slotProjective[slot]) {
      vf q = pair.At(kTermCoord + 3 * slot + 2) * w;
      q = ((q > 1e-20f) | (q < -1e-20f)) ? q : SplatF(1e-20f);
      *s /= q;
      *t /= q;
    }
  };
  const int slotY = pg.sample[pg.yuvSampleY].slot, slotUV = pg.sample[pg.yuvSampleUV].slot;
  vf s, t;
  coordinate(slotY, &s, &t);
  w16 fu, fv;
  const vu atY = YuvTexelAt(gl.units[pg.yuvSampleY], s, t, &fu, &fv);
  const u32* ny = pg.yuvY;
  const w16 y = FilterNeighbourhoods(
      vu{ny[atY[0]], ny[atY[1]], ny[atY[2]], ny[atY[3]], ny[atY[4]], ny[atY[5]], ny[atY[6]], ny[atY[7]]}, fu, fv);
  if (slotUV != slotY) coordinate(slotUV, &s, &t);
  const vu atUV = YuvTexelAt(gl.units[pg.yuvSampleUV], s, t, &fu, &fv);
  const u64* nuv = pg.yuvUV;
  // Pixels 0, 1, 4, 5 and 2, 3, 6, 7, so that taking the low and high words of both gives U and V
  // in pixel order.
  const __m256 p0 = (__m256)q4{nuv[atUV[0]], nuv[atUV[1]], nuv[atUV[4]], nuv[atUV[5]]};
  const __m256 p1 = (__m256)q4{nuv[atUV[2]], nuv[atUV[3]], nuv[atUV[6]], nuv[atUV[7]]};
  const w16 u = FilterNeighbourhoods((vu)_mm256_shuffle_ps(p0, p1, 0x88), fu, fv);
  const w16 v = FilterNeighbourhoods((vu)_mm256_shuffle_ps(p0, p1, 0xDD), fu, fv);

  const auto lanes = [&pg](int row) {
    vs l;
    std::memcpy(&l, pg.yuvLanes[row], sizeof l);
    return l;
  };
  // Alpha (the high half of blue | alpha) takes U and V away.
  const vs alphaNeg = {0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};
  const w16 u2 = (w16)Twice(u), v2 = (w16)Twice(v);
  const vs rg0 = Div255S(u2 * (w16)lanes(2)), ba0 = Div255S(u2 * (w16)lanes(3));
  vs rg = ClampS(lanes(0) + rg0, -1024, 1023), ba = ClampS(lanes(1) + ((ba0 ^ alphaNeg) - alphaNeg), -1024, 1023);
  rg += Div255S(v2 * (w16)lanes(4));
  ba += (Div255S(v2 * (w16)lanes(5)) ^ alphaNeg) - alphaNeg;
  switch (pg.step[1].colorScale) {  // colour only
    case GX_CS_SCALE_2:
      rg = rg * 2;
      ba = (ba * 2 & ~alphaNeg) | (ba & alphaNeg);
      break;
    case GX_CS_SCALE_4:
      rg = rg * 4;
      ba = (ba * 4 & ~alphaNeg) | (ba & alphaNeg);
      break;
    case GX_CS_DIVIDE_2:
      rg = (rg + 1) >> 1;
      ba = (((ba + 1) >> 1) & ~alphaNeg) | (ba & alphaNeg);
      break;
    default:
      break;
  }
  const vs y2 = Twice(y);
  rg = ClampS(ClampS(rg, -1024, 1023) + y2, 0, 255);
  ba = ClampS(ClampS(ba, -1024, 1023) + y2, 0, 255);
  // Stage 3: colour between alpha and colour by konst.
  const w16 alpha = (w16)_mm256_permute4x64_epi64((__m256i)ba, 0xEE);
  const w16 k01 = (w16)lanes(6), k2 = (w16)lanes(7);
  const w16 rgOut = Div255(alpha * (255 - k01) + (w16)rg * k01), bOut = Div255(alpha * (255 - k2) + (w16)ba * k2);
  const vu r32 = (vu)_mm256_cvtepu16_epi32(_mm256_castsi256_si128((__m256i)rgOut));
  const vu g32 = (vu)_mm256_cvtepu16_epi32(_mm256_extracti128_si256((__m256i)rgOut, 1));
  const vu b32 = (vu)_mm256_cvtepu16_epi32(_mm256_castsi256_si128((__m256i)bOut));
  return r32 | g32 << 8 | b32 << 16;
}
#endif

// Runs a general program over the pixels of a pair: rasterised colour `rasPacked`, 1/w of each
// pixel `w` (1 for affine triangles), the pixels drawn `live` (a bit per lane; the others may take
// any colour). Returns the packed colours.
Z_PIX vu Combine(const GeneralLanes& gl, const PairTerms& pair, vf w, vu rasPacked, int live) {
  const TevProgram& pg = *gl.program;
#if Z_PIXELS_AVX2
  if (pg.yuv && pg.yuvY) return CombineYuvNeighbourhoods(gl, pair, w);
#endif
  vf s[kMaxCoordSlots], t[kMaxCoordSlots];
  for (int k = 0; k < pg.numSlots; ++k) {
    s[k] = pair.At(kTermCoord + 3 * k) * w;
    t[k] = pair.At(kTermCoord + 3 * k + 1) * w;
    if (pg.slotProjective[k]) {
      vf q = pair.At(kTermCoord + 3 * k + 2) * w;
      q = ((q > 1e-20f) | (q < -1e-20f)) ? q : SplatF(1e-20f);
      s[k] /= q;
      t[k] /= q;
    }
  }
  vi* bank = gl.bank;
  Lanes4 sampled[kMaxTev];
  for (int u = 0; u < pg.numSamples; ++u) {
    w16 halves[2];
    const int k = pg.sample[u].slot;
    Sample<false>(gl.units[u], s[k], t[k], live, halves);
    sampled[u] = FromHalves(halves);
  }
  if (pg.yuv) return CombineYuv(pg, sampled);
  for (int u = 0; u < pg.numUnits; ++u) {
    const Lanes4& texel = sampled[pg.unitSample[u]];
    const int ch = pg.unitChannel[u];
    for (int c = 0; c < 4; ++c) bank[kBankTex + 4 * u + c] = texel.c[ch < 0 ? c : ch];
  }
  for (int c = 0; c < 4; ++c) bank[kBankRas + c] = (vi)((rasPacked >> (8 * c)) & 0xFF);
  for (int r = 0; r < 16; ++r) bank[kBankReg + r] = gl.regStart[r];
  for (int i = 0; i < pg.numStages; ++i) {
    const TevStep& sp = pg.step[i];
    vi a[4], b[4], c[4], d[4];
    for (int ch = 0; ch < 4; ++ch) {
      a[ch] = bank[sp.in[0][ch]];
      b[ch] = bank[sp.in[1][ch]];
      c[ch] = bank[sp.in[2][ch]];
      d[ch] = bank[sp.in[3][ch]];
    }
    for (int g = 0; g < 2; ++g) {
      const u32 cl = sp.clampIn[g];
      if (!cl) continue;
      for (int ch = g ? 3 : 0; ch < (g ? 4 : 3); ++ch) {
        if (cl & 1) a[ch] = ClampI(a[ch], 0, 255);
        if (cl & 2) b[ch] = ClampI(b[ch], 0, 255);
        if (cl & 4) c[ch] = ClampI(c[ch], 0, 255);
      }
    }
    vi out[4], cmp[4] = {};
    const u32 cop = sp.colorOp, aop = sp.alphaOp;
    if (cop >= GX_TEV_COMP_R8_GT || aop >= GX_TEV_COMP_R8_GT) {
      const bool compositeC = cop >= GX_TEV_COMP_R8_GT && cop < GX_TEV_COMP_RGB8_GT;
      const bool compositeA = aop >= GX_TEV_COMP_R8_GT && aop < GX_TEV_COMP_A8_GT;
      const vi cmpC = compositeC ? CompareComposite(cop, a, b) : SplatI(0);
      for (int ch = 0; ch < 3; ++ch)
        cmp[ch] = cop >= GX_TEV_COMP_RGB8_GT ? ((cop & 1) ? (vi)(a[ch] == b[ch]) : (vi)(a[ch] > b[ch])) : cmpC;
      if (compositeA)
        cmp[3] = aop == cop ? cmpC : CompareComposite(aop, a, b);
      else
        cmp[3] = (aop & 1) ? (vi)(a[3] == b[3]) : (vi)(a[3] > b[3]);
    }
    StageResult(0, 3, cop, sp.form[0], sp.colorBias, sp.colorScale, sp.colorClamp, a, b, c, d, cmp, out);
    StageResult(3, 4, aop, sp.form[1], sp.alphaBias, sp.alphaScale, sp.alphaClamp, a, b, c, d, cmp, out);
    for (int ch = 0; ch < 3; ++ch) bank[kBankReg + 4 * sp.colorOut + ch] = out[ch];
    bank[kBankReg + 4 * sp.alphaOut + 3] = out[3];
  }
  vu packed = {};
  for (int c = 0; c < 4; ++c) packed |= (vu)ClampI(bank[kBankReg + c], 0, 255) << (8 * c);
  return packed;
}

// The depth test of a pair: its depths (z) and the frame's (oldZ), and the pixels that pass left
// in `mask`; false where none does. kSimple: the simple loops' test (less, or less or equal).
template <bool kSimple>
Z_PIX bool TestDepth(const DrawContext& ctx, const PixelSetup& su, u32 qi, const PairTerms& pair, vi* mask, vi* z,
                     vu* oldZ) {
  // Rounded to the nearest step: below 2^23 a float holds halves, so adding 0.5 and truncating
  // rounds; from 2^23 up every float is already whole, and adding 0.5 would round odd depths up
  // (and the far end, 16777215, past the 24-bit range).
  const vf zf = Clamp(pair.At(kZ) + su.z.offs, su.zero, su.zTop);
  *z = ToInt(zf + (vf)((vi)(zf < su.zWhole) & (vi)su.half));
  std::memcpy(oldZ, &su.efbDepth[qi], 32);
  if (!kSimple)
    *mask &= Compare(ctx.zFunc, *z, (vi)*oldZ);
  else  // (less or equal: z - 1 less)
    *mask &= *z - su.zBias < (vi)*oldZ;
  return Any(*mask);
}

// The rasterised colour planes' values at a pair, times w in perspective.
template <bool kPersp>
Z_PIX void RasterColour(const PairTerms& pair, vf w, vf c[4]) {
  for (int i = 0; i < 4; ++i) {
    c[i] = pair.At(kR + i);
    if (kPersp) c[i] *= w;
  }
}

// The preset program (but pass colour) over the texels and rasterised colours of a pair's halves.
Z_PIX void ApplyPreset(const DrawContext& ctx, const PixelSetup& su, const w16 tex[2], const w16 col[2], w16 o[2]) {
  if (ctx.preset == GX_TEV_MODULATE) {  // the common one first
    for (int q = 0; q < 2; ++q) o[q] = Mul16(tex[q], col[q], su.k128, su.k257);
    return;
  }
  switch (ctx.preset) {
    case GX_TEV_DECAL:  // texture over the colour by texture alpha; the colour's alpha
      for (int q = 0; q < 2; ++q) o[q] = ColourAlpha(Mix16(col[q], tex[q], AlphaSpread(tex[q])), col[q]);
      break;
    case GX_TEV_BLEND:  // colour x (1 - texture) + texture; alpha modulated
      for (int q = 0; q < 2; ++q) o[q] = ColourAlpha(Mix16(col[q], w16{} + 255, tex[q]), Mul16(col[q], tex[q]));
      break;
    default:  // replace
      o[0] = tex[0], o[1] = tex[1];
      break;
  }
}

// kSimple: depth test (less, or less or equal) and update, no alpha test, no blending, colour
// written, no projective texture coordinates, no per-pixel texel wrapping, and fog as kFogged says;
// the other state is read from the context. kAlpha (with kSimple): the same with an alpha test that
// passes from the context's alphaMin up, the depth written before it or after it as the context
// says. kBlend: the same but for depth and blending: no depth test or update, and the colour
// blended by source alpha over the frame (one minus it); with kSimple, kSimple's depth test but no
// update. kDetail (with kSimple): the detail program in place of the preset, its first texture and
// coordinate as the preset's, its second the detail ones. kBackdrop (with kSimple): no depth test
// or update. kAdd (with kBlend): the colour added to the frame's in place of blending it by alpha.
template <bool kTex, bool kPersp, bool kColor, bool kSimple, bool kFogged, bool kGeneral, bool kBlend, bool kAlpha,
          bool kDetail, bool kBackdrop, bool kAdd, typename G>
Z_PIX void ShadePair(const DrawContext& ctx, const PixelSetup& su, const G& gl, u32 qi, const PairTerms& pair, vi mask) {
  constexpr bool kFixed = kSimple || kBlend;  // the state apart from depth and blending is known
  // The fixed states' depth: tested, and written unless blended.
  constexpr bool kDepthTested = kSimple && !kBackdrop, kDepthWritten = kDepthTested && !kBlend;
  // A held backdrop drawn late: only over the pixels still as the full clear left them (its alpha
  // byte, which every draw writes as zero).
  if (kBackdrop && ctx.untouchedOnly) {
    vu d;
    std::memcpy(&d, &su.efbColor[qi], 32);
    mask &= (vi)(d >> 24) == SplatI(255);
    if (!Any(mask)) return;
  }
  // Depth first: a pair that fails everywhere is not shaded.
  vi z = SplatI(0);
  vu oldZ = {};
  if (kFixed ? kDepthTested : ctx.zEnable) {
    if (!TestDepth<kSimple>(ctx, su, qi, pair, &mask, &z, &oldZ)) return;
    if (kFixed ? kDepthWritten && (!kAlpha || ctx.zEarly) : ctx.zUpdate && ctx.zEarly) {
      const vu nz = Select(mask, (vu)z, oldZ);
      std::memcpy(&su.efbDepth[qi], &nz, 32);
    }
  }

  vf w = SplatF(1.0f);
  if (kPersp) w = su.one / pair.At(kIW);

  vf c[4];
  if (kColor) RasterColour<kPersp>(pair, w, c);
  const auto ras = [&] { return kColor ? Pack(c) : su.color; };

  // The colours shaded: packed, or (kWide) in halves, one 16-bit lane per channel (see Split), where
  // the blended loops blend them by source alpha without packing them between.
  constexpr bool kWide = kBlend && !kAdd;
  vu out = {};
  w16 wide[2];
  if constexpr (kGeneral) {
    out = Combine(gl, pair, w, ras(), MaskBits(mask));
  } else if (kTex) {
    vf s = pair.At(kS), t = pair.At(kT);
    if (kPersp) {
      s *= w;
      t *= w;
    }
    if (!kFixed && ctx.texProjective) {
      vf q = pair.At(kQ);
      if (kPersp) q *= w;
      q = ((q > 1e-20f) | (q < -1e-20f)) ? q : SplatF(1e-20f);
      s /= q;
      t /= q;
    }
    w16 tex[2];
    Sample<kFixed, kBackdrop>(*su.sampler, s, t, MaskBits(mask), tex);
    // Rasterised colour of each half, one lane per channel.
    w16 col[2];
    if (kColor) {
      PackWide(c, col, su.half, su.colorTop);
    } else {
      col[0] = col[1] = su.colorWide;
    }
    w16 o[2];
    if constexpr (kDetail) {
      // Texture 0 times the colour, then texture 1 over it by texture 1's alpha; the alpha kept.
      vf s1 = pair.At(kTermDetailS), t1 = pair.At(kTermDetailT);
      if (kPersp) {
        s1 *= w;
        t1 *= w;
      }
      w16 over[2];
      Sample<true>(*su.detailSampler, s1, t1, MaskBits(mask), over);
      for (int q = 0; q < 2; ++q) {
        const w16 base = Mul16(tex[q], col[q]);
        o[q] = ColourAlpha(Mix16(base, over[q], AlphaSpread(over[q])), base);
      }
    } else {
      ApplyPreset(ctx, su, tex, col, o);
    }
    if (kWide)
      wide[0] = o[0], wide[1] = o[1];
    else
      out = Narrow(o[0], o[1]);
  } else if (kWide) {
    if (kColor)
      PackWide(c, wide, su.half, su.colorTop);
    else
      wide[0] = wide[1] = su.colorWide;
  } else {
    out = ras();
  }

  if (!kFixed && ctx.alphaTest) {
    const vi a = (vi)(out >> 24);
    const vi m0 = Compare(ctx.alphaComp0, a, SplatI(ctx.alphaRef0));
    const vi m1 = Compare(ctx.alphaComp1, a, SplatI(ctx.alphaRef1));
    vi pass;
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
  if (kAlpha) {
    mask &= (vi)(out >> 24) >= SplatI(ctx.alphaMin);
    if (!Any(mask)) return;
  }
  if (kFixed ? kFogged : ctx.fog) {
    if (kWide)
      ApplyFog(su, pair, wide);
    else
      out = ApplyFog(su, pair, out);
  }
  if (kFixed ? kDepthWritten && kAlpha && !ctx.zEarly : ctx.zEnable && ctx.zUpdate && !ctx.zEarly) {
    const vu nz = Select(mask, (vu)z, oldZ);
    std::memcpy(&su.efbDepth[qi], &nz, 32);
  }
  if (!kFixed && !ctx.colorUpdate) return;

  const u32 blendType = kBlend ? GX_BM_BLEND : kSimple ? GX_BM_NONE : ctx.blendType;
  const auto frame = [&] {
    vu d;
    std::memcpy(&d, &su.efbColor[qi], 32);
    return d;
  };
  const vu dst = blendType != GX_BM_NONE ? frame() : vu{};
  const bool all = All(mask);
  vu packed = out;
  if (kAdd) {
    // Whole sums, which Pack only holds at 255 (as the general loop's factors of one give them).
    packed = AddBytes(out, dst) & su.colorBits;
  } else if (kWide) {
    w16 d[2];
    Split(dst, d);
    packed = Narrow(BlendOver(wide[0], d[0], su.k255, su.k128, su.k257),
                    BlendOver(wide[1], d[1], su.k255, su.k128, su.k257)) &
             su.colorBits;
  } else if (blendType == GX_BM_BLEND) {
    packed = BlendFloat(ctx.blendSrc, ctx.blendDst, out, dst);
  } else {
    if (blendType == GX_BM_SUBTRACT) {
      vf src[4] = {};
      for (int i = 0; i < 3; ++i)
        src[i] = ToFloat((vi)((dst >> (8 * i)) & 0xFF)) - ToFloat((vi)((out >> (8 * i)) & 0xFF));
      packed = Pack(src);
    }
    packed &= su.colorBits;
    if (blendType == GX_BM_LOGIC)
      for (int k = 0; k < 8; ++k) packed[k] = LogicOp(ctx.logicOp, packed[k], dst[k]) & 0xFFFFFFu;
  }
  const vu res = all ? packed : Select(mask, packed, blendType != GX_BM_NONE ? dst : frame());
  std::memcpy(&su.efbColor[qi], &res, 32);
}

#if Z_PIXELS_AVX2
// The textured loops of the fixed states (ShadePair's kSimple or kBlend) but the detail and backdrop
// ones shade a block's pairs in two passes: the first tests (and, unless the alpha test decides,
// writes) the depths and works out each pair's rasterised colour and texel positions, the second
// reads the texels, combines, tests alpha, fogs, blends and stores the colours, as ShadePair does.
// The work of one pair leans on each step before it; passing over the block twice lets the
// processor overlap several pairs'. What the first pass leaves for the second of one pair:
struct PairWork {
  vu at;       // the texel indices (see Sample)
  vi weights;  // filtered: the weights of the right and lower neighbours (WeightPairs)
  w16 col[2];  // the rasterised colour in halves (see Split)
  vi mask;     // the pixels drawn
  vi z;        // with the alpha test: the depths, written after it where the context says so
};

// The first pass over a pair: false where no pixel passes the depth test.
template <bool kPersp, bool kColor, bool kSimple, bool kBlend, bool kAlpha>
Z_PIX bool ShadeFront(const PixelSetup& su, const DrawContext& ctx, u32 qi, const PairTerms& pair, vi mask,
                      PairWork* out) {
  if (kSimple) {
    vi z;
    vu oldZ;
    if (!TestDepth<true>(ctx, su, qi, pair, &mask, &z, &oldZ)) return false;
    if (!kBlend && (!kAlpha || ctx.zEarly)) {
      const vu nz = Select(mask, (vu)z, oldZ);
      std::memcpy(&su.efbDepth[qi], &nz, 32);
    }
    if (kAlpha) out->z = z;
  }
  out->mask = mask;
  vf w = SplatF(1.0f);
  if (kPersp) w = su.one / pair.At(kIW);
  if (kColor) {
    vf c[4];
    RasterColour<kPersp>(pair, w, c);
    PackWide(c, out->col, su.half, su.colorTop);
  } else {
    out->col[0] = out->col[1] = su.colorWide;
  }
  vf s = pair.At(kS), t = pair.At(kT);
  if (kPersp) {
    s *= w;
    t *= w;
  }
  const LaneSampler& sm = *su.sampler;
  vi wu, wv;
  const vi iu = AxisTexel(sm.u, s, sm.linear ? &wu : nullptr), iv = AxisTexel(sm.v, t, sm.linear ? &wv : nullptr);
  out->at = (vu)TexelIndex(iv & sm.v.wrapMask, sm.strideLanes, iu & sm.u.wrapMask);
  if (sm.linear) out->weights = WeightPairs(wu, wv);
  return true;
}

// The second pass over a pair.
template <bool kFogged, bool kBlend, bool kAlpha, bool kAdd>
Z_PIX void ShadeBack(const PixelSetup& su, const DrawContext& ctx, u32 qi, const PairTerms& pair, const PairWork& in) {
  const LaneSampler& sm = *su.sampler;
  // (The indices read one at a time from memory, as Bilinear reads them.)
  const u32* index = (const u32*)&in.at;
  w16 tex[2];
  if (sm.linear) {
    w16 fu[2], fv[2];
    Spread(in.weights, fu, fv);
    Bilinear(sm.texels, sm.below, index, fu, fv, MaskBits(in.mask), sm.level, tex);
  } else {
    const u32* tx = sm.texels;
    const __m128i lo = _mm_setr_epi32((int)tx[index[0]], (int)tx[index[1]], (int)tx[index[2]], (int)tx[index[3]]);
    const __m128i hi = _mm_setr_epi32((int)tx[index[4]], (int)tx[index[5]], (int)tx[index[6]], (int)tx[index[7]]);
    Split((vu)_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), tex);
  }
  // The colours in halves throughout (their lanes hold 0..255, which packing and splitting again
  // keep).
  w16 o[2];
  ApplyPreset(ctx, su, tex, in.col, o);
  vi mask = in.mask;
  if (kAlpha) {
    mask &= (vi)(Narrow(o[0], o[1]) >> 24) >= SplatI(ctx.alphaMin);
    if (!Any(mask)) return;
  }
  if (kFogged) ApplyFog(su, pair, o);
  if (kAlpha && !kBlend && !ctx.zEarly) {
    vu oldZ;
    std::memcpy(&oldZ, &su.efbDepth[qi], 32);
    const vu nz = Select(mask, (vu)in.z, oldZ);
    std::memcpy(&su.efbDepth[qi], &nz, 32);
  }
  const auto frame = [&] {
    vu d;
    std::memcpy(&d, &su.efbColor[qi], 32);
    return d;
  };
  const vu dst = kBlend ? frame() : vu{};
  vu packed;
  if (kAdd) {
    packed = AddBytes(Narrow(o[0], o[1]), dst) & su.colorBits;
  } else if (kBlend) {
    w16 d[2];
    Split(dst, d);
    packed =
        Narrow(BlendOver(o[0], d[0], su.k255, su.k128, su.k257), BlendOver(o[1], d[1], su.k255, su.k128, su.k257)) &
        su.colorBits;
  } else {
    packed = Narrow(o[0], o[1]) & su.colorBits;
  }
  const vu res = All(mask) ? packed : Select(mask, packed, kBlend ? dst : frame());
  std::memcpy(&su.efbColor[qi], &res, 32);
}
#endif

template <bool kTex, bool kPersp, bool kColor, bool kSimple, bool kFogged, bool kGeneral = false, bool kBlend = false,
          bool kAlpha = false, bool kDetail = false, bool kBackdrop = false, bool kAdd = false>
__attribute__((noinline)) void Walk(const DrawContext& ctxIn, const Setup& setup, const Edges& e, int px0, int py0, int px1, int py1) {
  // Local copies: the frame-buffer stores cannot change them, so they stay in registers.
  DrawContext ctx = ctxIn;
  // A texture modulated by one colour of white is the texture: Mul16(t, 255) is t for every t in
  // 0..255, so the multiply is left out.
  if (kTex && !kColor && !kGeneral && !kDetail && ctx.whiteReplaces && setup.color == 0xFFFFFFFFu &&
      ctx.preset == GX_TEV_MODULATE)
    ctx.preset = GX_TEV_REPLACE;
  PixelSetup su;
  SetLanes(&su.z, setup.p[kZ]);
  const bool fog = kSimple || kBlend ? kFogged : ctx.fog;
  // The depth's terms: all but the fixed states without a depth test keep them.
  constexpr bool kDepthTerms = !kBackdrop && (kSimple || !kBlend);
  const u32 f = fog ? ctx.fogColor : 0;
  su.fogColor = Widen(u4{f, f, f, f}) << 7;
  su.fogWeightScale = SplatF(fog ? 32767.0f * ctx.fogScale : 0.0f);
  su.fogWeightOffset = SplatF(fog ? 0.5f - 32767.0f * ctx.fogScale * ctx.fogStart : 0.0f);
  su.x0 = setup.x0;
  su.y0 = setup.y0;
  su.efbColor = gEfbColor;
  su.efbDepth = gEfbDepth;
  su.zBias = SplatI(ctx.zFunc == GX_CMP_LESS ? 0 : 1);
  su.level = Opaque(w16{} + 256);
  su.k128 = Opaque(w16{} + 128);
  su.k257 = Opaque(w16{} + 257);
  su.k255 = Opaque(w16{} + 255);
  su.colorBits = Opaque(vu{} + 0xFFFFFFu);
  su.zero = Opaque(SplatF(0.0f));
  su.half = Opaque(SplatF(0.5f));
  su.one = Opaque(SplatF(1.0f));
  su.colorTop = Opaque(SplatF(255.5f));
  su.zTop = Opaque(SplatF(16777215.0f));
  su.zWhole = Opaque(SplatF(8388608.0f));
  const u32 flat = setup.color;
  su.color = vu{flat, flat, flat, flat, flat, flat, flat, flat};
  su.colorWide = Widen(u4{flat, flat, flat, flat});
  if (kDetail) {
    su.sampler = LaneSamplerFor(setup.units[0]);
    su.detailSampler = LaneSamplerFor(setup.units[1]);
  } else if (kTex) {
    su.sampler = LaneSamplerFor(setup.sampler);
  }
  std::conditional_t<kGeneral, GeneralLanes, NoGeneralLanes> gl;
  if constexpr (kGeneral) {
    const TevProgram& pg = *ctx.program;
    gl.program = &pg;
    for (int u = 0; u < pg.numSamples; ++u) gl.units[u] = MakeLaneSampler(setup.units[u]);
    for (int r = 0; r < 16; ++r) gl.regStart[r] = SplatI(pg.reg[r >> 2][r & 3]);
    gl.bank[kBankZero] = SplatI(0);
    gl.bank[kBankOne] = SplatI(255);
    gl.bank[kBankHalf] = SplatI(128);
    for (int i = 0; i < pg.numStages; ++i)
      for (int c = 0; c < 4; ++c) gl.bank[kBankKonst + 4 * i + c] = SplatI(pg.step[i].konst[c]);
  }
  const vf quadX = {0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f, 2.0f};
  const vi laneX = {0, 1, 0, 1, 2, 3, 2, 3}, laneY = {0, 0, 1, 1, 0, 0, 1, 1};
  // The planes whose terms the walk keeps (all but the depth's), and where.
  struct Kept {
    const Plane* plane;
    int term;
  } kept[kNumTerms];
  kept[0] = {&setup.p[kFog], kFog};  // (set for the compiler: a walk without terms reads none)
  int numKept = 0;
  if (kPersp) kept[numKept++] = {&setup.p[kIW], kIW};
  if (kColor)
    for (int i = 0; i < 4; ++i) kept[numKept++] = {&setup.p[kR + i], kR + i};
  if (kDetail) {
    // The program's two textures, each through its own coordinate.
    const TevProgram& pg = *ctx.program;
    const int s0 = pg.sample[0].slot, s1 = pg.sample[1].slot;
    kept[numKept++] = {&setup.coord[s0][0], kS};
    kept[numKept++] = {&setup.coord[s0][1], kT};
    kept[numKept++] = {&setup.coord[s1][0], kTermDetailS};
    kept[numKept++] = {&setup.coord[s1][1], kTermDetailT};
  } else if (kTex) {
    kept[numKept++] = {&setup.p[kS], kS};
    kept[numKept++] = {&setup.p[kT], kT};
    if (!kSimple && !kBlend && ctx.texProjective) kept[numKept++] = {&setup.p[kQ], kQ};
  }
  if (fog) kept[numKept++] = {&setup.p[kFog], kFog};
  if constexpr (kGeneral) {
    const TevProgram& pg = *ctx.program;
    for (int k = 0; k < pg.numSlots; ++k)
      for (int c = 0; c < (pg.slotProjective[k] ? 3 : 2); ++c)
        kept[numKept++] = {&setup.coord[k][c], kTermCoord + 3 * k + c};
  }
  BlockTerms terms;
  const vf* pairColumn[8];  // pair 2 qy + pc: column pc's terms and quad row qy's
  const vf* pairRow[8];
  for (int p = 0; p < 8; ++p) pairColumn[p] = terms.column[p & 1], pairRow[p] = terms.row[p >> 1];
  const vf pixelX = ToFloat(laneX), pixelY = ToFloat(laneY);

  // Each edge over the blocks, the three in 64-bit lanes: its value at a block's first pixel steps
  // by whole blocks; the block's least and greatest values lie a fixed distance from it. A block
  // outside any edge is skipped; a block inside all three (and the scissor) is shaded whole,
  // without evaluating them. In the others each edge is worked out at every pixel in 32-bit lanes
  // (wrapping, as every step of it is an addition, and the values in a block it crosses fit): its
  // value at the block's first pixel, plus the lane's offset, plus the steps to the quad row and
  // the pair column. An edge that does not cross the block takes a value there that keeps every
  // pixel inside it, so a pixel is inside all three where the union of the three values has no
  // sign bit.
  const l4 ea = Load4(e.a), eb = Load4(e.b);
  const l4 ea16 = ea << 4, eb16 = eb << 4;
  const l4 blockStepX = ea16 << 3, blockStepY = eb16 << 3;
  const l4 ea7 = blockStepX - ea16, eb7 = blockStepY - eb16;  // 7 pixels
  const l4 negA = ea7 < 0, negB = eb7 < 0;
  const l4 lowest = (ea7 & negA) + (eb7 & negB), highest = (ea7 & ~negA) + (eb7 & ~negB);
  const int bx0 = px0 & ~7, by0 = py0 & ~7;
  l4 rowStart = Mul32(ea, 16 * bx0 + 8) + Mul32(eb, 16 * by0 + 8) + Load4(e.c);
  vu laneOffset[3], rowStep[3], pairStep[3];
  for (int i = 0; i < 3; ++i) {
#if Z_PIXELS_AVX2
    // The low 32 bits of edge i's steps in every lane (laneY is 0 or 1: its product a mask).
    const vu stepA = (vu)_mm256_permutevar8x32_epi32((__m256i)ea16, _mm256_set1_epi32(2 * i));
    const vu stepB = (vu)_mm256_permutevar8x32_epi32((__m256i)eb16, _mm256_set1_epi32(2 * i));
    laneOffset[i] = (vu)laneX * stepA + (stepB & (vu)-laneY);
    rowStep[i] = stepB << 1;
    pairStep[i] = stepA << 2;
#else
    const u32 stepA = (u32)ea16[i], stepB = (u32)eb16[i];
    laneOffset[i] = (vu)laneX * stepA + (vu)laneY * stepB;
    rowStep[i] = (vu)SplatI((s32)(2 * stepB));
    pairStep[i] = (vu)SplatI((s32)(4 * stepA));
#endif
  }
  const l4 far = {1 << 30, 1 << 30, 1 << 30, 1 << 30};  // inside every pixel of the block

  const s32* sc = ctx.scissor;
  // A scissor on block bounds clips no block the triangle's bounds (within it) reach.
  const bool blockScissor = ((sc[0] | sc[1] | sc[2] | sc[3]) & 7) == 0;
  const vf x0 = SplatF(su.x0);
  for (int by = by0; by <= py1; by += 8) {
    l4 ev = rowStart;
    rowStart += blockStepY;
    bool rowTerms = false;  // set at the first block of the row with pairs to shade
    u32 blockIndex = (u32)EfbIndex(bx0, by);
    for (int bx = bx0; bx <= px1; bx += 8, blockIndex += 64) {
      // Classify the block against each edge: outside it, inside it, or crossed by it.
      const l4 v = ev;
      ev += blockStepX;
      if (SignBits(v + highest)) continue;
      const l4 crossMask = v + lowest < 0;
      const bool crossing = SignBits(crossMask) != 0;
      const bool clipBlock = !blockScissor && (bx < sc[0] || by < sc[1] || bx + 8 > sc[2] || by + 8 > sc[3]);
      // The pairs to shade (bit 2 x quad row + pair column), and the pixels of each outside the
      // triangle or the scissor (their lanes' sign bits).
      vi outside[8], drawn[8];
      const vi* drawnAt = kEveryPixelDrawn;  // each pair's pixels drawn (a lane each)
      u32 live = 0xFF;
      if (crossing || clipBlock) {
        const vu at = (vu)((v & crossMask) | (far & ~crossMask));
        vu row[3];
        for (int i = 0; i < 3; ++i) row[i] = Broadcast(at, 2 * i) + laneOffset[i];
        for (int qy = 0; qy < 4; ++qy) {
          outside[2 * qy] = (vi)(row[0] | row[1] | row[2]);
          outside[2 * qy + 1] = (vi)((row[0] + pairStep[0]) | (row[1] + pairStep[1]) | (row[2] + pairStep[2]));
          for (int i = 0; i < 3; ++i) row[i] += rowStep[i];
        }
        if (clipBlock) {
          // The scissor's pixels of the block's two pair columns and four quad rows.
          vi clipX[2];
          for (int pc = 0; pc < 2; ++pc) {
            const vi lx = SplatI(bx + 4 * pc) + laneX;
            clipX[pc] = (lx >= sc[0]) & (lx < sc[2]);
          }
          for (int qy = 0; qy < 4; ++qy) {
            const vi ly = SplatI(by + 2 * qy) + laneY;
            const vi clipY = (ly >= sc[1]) & (ly < sc[3]);
            for (int pc = 0; pc < 2; ++pc) outside[2 * qy + pc] |= ~(clipY & clipX[pc]);
          }
        }
        live = PairsDrawn(outside);
        for (int p = 0; p < 8; ++p) drawn[p] = outside[p] >= 0;
        drawnAt = drawn;
      }
      if (!live) continue;
      if (!rowTerms) {
        rowTerms = true;
        vf y[4];
        for (int qy = 0; qy < 4; ++qy) y[qy] = SplatF((f32)(by + 2 * qy) + 0.5f) + pixelY - su.y0;
        for (int k = 0; k < numKept; ++k) {
          const vf dy = SplatF(kept[k].plane->dy);
          for (int qy = 0; qy < 4; ++qy) terms.row[qy][kept[k].term] = dy * y[qy];
        }
        if (kDepthTerms)
          for (int qy = 0; qy < 4; ++qy) terms.row[qy][kZ] = su.z.dy * SplatF((f32)(by + 2 * qy) + 0.5f - su.y0);
      }
      // The terms of the pair columns with pairs to shade.
      for (int pc = 0; pc < 2; ++pc) {
        if (!(live & (0x55 << pc))) continue;
        const vf x = SplatF((f32)(bx + 4 * pc) + 0.5f) + pixelX - x0;
        if (kDepthTerms) {
          // The depth's: the quads' x offsets, exact up to the subtraction, as each pixel's own.
          const vf left = SplatF((f32)bx + 0.5f) + quadX;
          terms.column[pc][kZ] = su.z.a + su.z.dx * (pc ? (left + 4.0f) - x0 : left - x0);
        }
        for (int k = 0; k < numKept; ++k) {
          const Plane& pl = *kept[k].plane;
          terms.column[pc][kept[k].term] = SplatF(pl.a) + SplatF(pl.dx) * x;
        }
      }
      // The pairs to shade in order (pair 2 qy + pc starts 16 qy + 8 pc pixels on), one loop for
      // whole and crossed blocks alike, so that the shading is built once per loop kind; it visits
      // only the pairs with pixels drawn.
#if Z_PIXELS_AVX2
      if constexpr (kTex && (kSimple || kBlend) && !kGeneral && !kDetail && !kBackdrop) {
        PairWork work[8];
        u32 shade = 0;
        for (u32 rest = live; rest; rest &= rest - 1) {
          const u32 pair = (u32)__builtin_ctz(rest);
          if (ShadeFront<kPersp, kColor, kSimple, kBlend, kAlpha>(su, ctx, blockIndex + 8 * pair,
                                                                  PairTerms{pairColumn[pair], pairRow[pair]},
                                                                  drawnAt[pair], &work[pair]))
            shade |= 1u << pair;
        }
        for (; shade; shade &= shade - 1) {
          const u32 pair = (u32)__builtin_ctz(shade);
          ShadeBack<kFogged, kBlend, kAlpha, kAdd>(su, ctx, blockIndex + 8 * pair,
                                                   PairTerms{pairColumn[pair], pairRow[pair]}, work[pair]);
        }
        continue;
      }
#endif
      for (u32 rest = live; rest; rest &= rest - 1) {
        const u32 pair = (u32)__builtin_ctz(rest);
        ShadePair<kTex, kPersp, kColor, kSimple, kFogged, kGeneral, kBlend, kAlpha, kDetail, kBackdrop, kAdd>(
            ctx, su, gl, blockIndex + 8 * pair, PairTerms{pairColumn[pair], pairRow[pair]}, drawnAt[pair]);
      }
    }
  }
}

// The loops of general programs, apart from the others (their large state would otherwise weigh on
// every call of WalkPixels).
__attribute__((noinline)) void WalkGeneral(int mode, const DrawContext& ctx, const Setup& su, const Edges& e, int px0,
                                           int py0, int px1, int py1) {
  switch (mode & 3) {
    case 0:
      Walk<false, false, false, false, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 1:
      Walk<false, false, true, false, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    case 2:
      Walk<false, true, false, false, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
    default:
      Walk<false, true, true, false, false, true>(ctx, su, e, px0, py0, px1, py1);
      break;
  }
}

// Rasterises the blocks of one triangle from pixel (px0, py0) to (px1, py1) with the pixel loop for its kind (`mode`:
// additive blending in the blended state x 1024 + the backdrop state x 512 + the detail program x 256 + an alpha test
// passing from alphaMin up x 128 + the blended textured state x 64 + general program x 32 + fog x 16 + the simple
// opaque state, or with the blended one its depth test without update, x 8 + textured x 4 + perspective x 2 + varying
// colour; only the simple loops and the blended ones over a depth test are built apart with and without fog, the latter
// fogged only in perspective with a varying colour, general programs only apart by perspective and colour, the backdrop
// ones only without fog, and the simple, alpha-tested, blended, backdrop and detail loops only with AVX2, the detail
// ones only in perspective, the additive ones only over a depth test, without fog, in perspective or flat in one
// colour). The baseline build takes the general loops for the simple, blended and backdrop states too (half the
// code to build).
void WalkPixels(int mode, const DrawContext& ctx, const Setup& su, const Edges& e, int px0, int py0, int px1,
                int py1) {
#define Z_WALK(m)                                                                                                \
  case m:                                                                                                        \
    Walk<(m & 4) != 0, (m & 2) != 0, (m & 1) != 0, (m & 8) != 0, (m & 16) != 0>(ctx, su, e, px0, py0, px1, py1); \
    break;
  if constexpr (Z_PIXELS_AVX2 != 0) {
    // The detail program's loops, in perspective, apart by the alpha test, fog and colour.
#define Z_WALK_DETAIL(m)                                                                                            \
  case m:                                                                                                           \
    return Walk<true, true, (m & 1) != 0, true, (m & 16) != 0, false, false, (m & 128) != 0, true>(ctx, su, e, px0, \
                                                                                                   py0, px1, py1);
    switch (mode & 256 ? mode & (128 | 16 | 1) : -1) {
      Z_WALK_DETAIL(0)
      Z_WALK_DETAIL(1)
      Z_WALK_DETAIL(16)
      Z_WALK_DETAIL(17)
      Z_WALK_DETAIL(128)
      Z_WALK_DETAIL(129)
      Z_WALK_DETAIL(144)
      Z_WALK_DETAIL(145)
      default:
        break;
    }
#undef Z_WALK_DETAIL
  }
  if (mode & 32) return WalkGeneral(mode, ctx, su, e, px0, py0, px1, py1);
  if constexpr (Z_PIXELS_AVX2 != 0) {
    // The simple opaque loops, the commonest, straight away (past the checks for the other kinds).
    if ((mode & ~(16 | 7)) == 8) goto simple;
    // The backdrop loops (textured, without depth), apart by the alpha test, perspective and colour.
#define Z_WALK_BACKDROP(m)                                                                                 \
  case m:                                                                                                  \
    return Walk<true, (m & 2) != 0, (m & 1) != 0, true, false, false, false, (m & 128) != 0, false, true>( \
        ctx, su, e, px0, py0, px1, py1);
    switch ((mode & (512 | 16)) == 512 ? mode & (128 | 3) : -1) {
      Z_WALK_BACKDROP(0)
      Z_WALK_BACKDROP(1)
      Z_WALK_BACKDROP(2)
      Z_WALK_BACKDROP(3)
      Z_WALK_BACKDROP(128)
      Z_WALK_BACKDROP(129)
      Z_WALK_BACKDROP(130)
      Z_WALK_BACKDROP(131)
      default:
        break;
    }
#undef Z_WALK_BACKDROP
    // Additive blending over a depth test without fog (glows, sparks), in perspective (with a varying
    // colour or one) or flat in one colour.
    switch ((mode & (1024 | 16)) == 1024 ? mode & 3 : -1) {
      case 0:
        return Walk<true, false, false, true, false, false, true, false, false, false, true>(ctx, su, e, px0, py0, px1,
                                                                                             py1);
      case 2:
        return Walk<true, true, false, true, false, false, true, false, false, false, true>(ctx, su, e, px0, py0, px1,
                                                                                            py1);
      case 3:
        return Walk<true, true, true, true, false, false, true, false, false, false, true>(ctx, su, e, px0, py0, px1,
                                                                                           py1);
      default:
        break;
    }
    if (mode & 1024) mode &= ~(1024 | 64 | 8);  // (the rest: the general loops)
    // Blended over the frame in one colour, untextured (a triangle over a texture of one texel).
    if ((mode & (64 | 16 | 8 | 4 | 3)) == 64)
      return Walk<false, false, false, false, false, false, true>(ctx, su, e, px0, py0, px1, py1);
    // The blended textured loops, apart by perspective and colour; over a depth test (x 8) apart by
    // fog too, fogged only in perspective with a varying colour (particles far off).
#define Z_WALK_BLEND(m)                                                                                  \
  case m:                                                                                                \
    return Walk<true, (m & 2) != 0, (m & 1) != 0, (m & 8) != 0, (m & 16) != 0, false, true>(ctx, su, e, \
                                                                                          px0, py0, px1, py1);
    switch (mode & 64 ? mode & (16 | 8 | 3) : -1) {
      Z_WALK_BLEND(0)
      Z_WALK_BLEND(1)
      Z_WALK_BLEND(2)
      Z_WALK_BLEND(3)
      Z_WALK_BLEND(8)
      Z_WALK_BLEND(9)
      Z_WALK_BLEND(10)
      Z_WALK_BLEND(11)
      Z_WALK_BLEND(27)
      default:
        break;
    }
#undef Z_WALK_BLEND
    if (mode & 64) mode &= ~8;  // (the rest over a depth test: the general loops)
      // The simple loops with an alpha test, textured.
#define Z_WALK_ALPHA(m)                                                                                               \
  case m:                                                                                                             \
    return Walk<true, (m & 2) != 0, (m & 1) != 0, true, (m & 16) != 0, false, false, true>(ctx, su, e, px0, py0, px1, \
                                                                                           py1);
    switch (mode & 128 ? mode & 31 : -1) {
      Z_WALK_ALPHA(12)
      Z_WALK_ALPHA(13)
      Z_WALK_ALPHA(14)
      Z_WALK_ALPHA(15)
      Z_WALK_ALPHA(28)
      Z_WALK_ALPHA(29)
      Z_WALK_ALPHA(30)
      Z_WALK_ALPHA(31)
      default:
        break;
    }
#undef Z_WALK_ALPHA
    if (mode & 128) mode &= ~(128 | 8);  // (untextured: the general loops)
  simple:
    switch (mode & 31) {
      Z_WALK(8)
      Z_WALK(9)
      Z_WALK(10)
      Z_WALK(11)
      Z_WALK(12)
      Z_WALK(13)
      Z_WALK(14)
      Z_WALK(15)
      Z_WALK(24)
      Z_WALK(25)
      Z_WALK(26)
      Z_WALK(27)
      Z_WALK(28)
      Z_WALK(29)
      Z_WALK(30)
      Z_WALK(31)
      default:
        break;
    }
    if (mode & 8) return;
  }
  switch (mode & 7) {
    Z_WALK(0)
    Z_WALK(1)
    Z_WALK(2)
    Z_WALK(3)
    Z_WALK(4)
    Z_WALK(5)
    Z_WALK(6)
    Z_WALK(7)
  }
#undef Z_WALK
}

// ---- Texture footprint, fog and general programs of one triangle ----------------------------

// The square of the larger of the texel steps of one pixel across and one down, at (cx, cy) from
// the first vertex, for coordinate planes ps and pt over a texture of texW x texH texels.
inline f32 Footprint(const Setup& su, bool persp, f32 cx, f32 cy, const Plane& ps, const Plane& pt, f32 texW,
                     f32 texH) {
  auto valueAt = [&](const Plane& p, f32 x, f32 y) { return p.a + p.dx * x + p.dy * y; };
  f32 dsdx = ps.dx, dsdy = ps.dy, dtdx = pt.dx, dtdy = pt.dy;
  if (persp) {
    const f32 iw = valueAt(su.p[kIW], cx, cy), s = valueAt(ps, cx, cy), t = valueAt(pt, cx, cy);
    const f32 i2 = 1.0f / (iw * iw);
    dsdx = (ps.dx * iw - s * su.p[kIW].dx) * i2;
    dsdy = (ps.dy * iw - s * su.p[kIW].dy) * i2;
    dtdx = (pt.dx * iw - t * su.p[kIW].dx) * i2;
    dtdy = (pt.dy * iw - t * su.p[kIW].dy) * i2;
  }
  const f32 ux = dsdx * texW, vx = dtdx * texH, uy = dsdy * texW, vy = dtdy * texH;
  return std::max(ux * ux + vx * vx, uy * uy + vy * vy);
}

// Whether linear fog leaves every pixel from (px0, py0) to (px1, py1) as it is: the fog plane (the
// reciprocal of the view distance) at the corners, less a margin far wider than the pixel loops'
// rounding of it and this one's, stays above the draw's fogClearAbove.
inline bool FogLeavesPixels(const DrawContext& ctx, const Setup& su, int px0, int py0, int px1, int py1) {
  const Plane& p = su.p[kFog];
  // The corners' offsets from the planes' origin (x0, x1, y0, y1) and the plane's steps to them.
  const f4 at = __builtin_convertvector(i4{px0, px1, py0, py1}, f4) + 0.5f - f4{su.x0, su.x0, su.y0, su.y0};
  const f4 gradient = {p.dx, p.dx, p.dy, p.dy};
  const f4 step = gradient * at, turned = __builtin_shufflevector(step, step, 1, 0, 3, 2);
  const f4 least = step < turned ? step : turned;
  const f4 magnitude = (f4)((i4)at & 0x7FFFFFFF),
           turnedMagnitude = __builtin_shufflevector(magnitude, magnitude, 1, 0, 3, 2);
  const f4 reach =
      ((magnitude > turnedMagnitude ? magnitude : turnedMagnitude) + 2.0f) * (f4)((i4)gradient & 0x7FFFFFFF);
  const f32 size = std::fabs(p.a) + reach[0] + reach[2];
  const f32 lo = p.a + least[0] + least[2] - 2e-5f * size;
  return lo > (f32)ctx.fogClearAbove;
}

// The coordinate planes and samplers of a general program for one triangle (see RasterTriangle).
__attribute__((noinline)) void SetupProgram(const TevProgram& pg, const ScreenVertex* const v[3], bool divide, f64 fdx1,
                                            f64 fdy1, f64 fdx2, f64 fdy2, f64 inv, bool persp, f32 cx, f32 cy,
                                            Setup* out) {
  Setup& su = *out;
  for (int k = 0; k < pg.numSlots; ++k) {
    f32 val[3][3];
    for (int i = 0; i < 3; ++i) {
      const f32* src = k == 0 ? &v[i]->s : v[i]->more[k - 1];
      for (int c = 0; c < 3; ++c) val[i][c] = divide ? src[c] / v[i]->iw : src[c];
    }
    for (int c = 0; c < 3; ++c) {
      const f64 a0 = val[0][c], d1 = val[1][c] - a0, d2 = val[2][c] - a0;
      Plane& p = su.coord[k][c];
      p.dx = (f32)((d1 * fdy2 - d2 * fdy1) * inv);
      p.dy = (f32)((d2 * fdx1 - d1 * fdx2) * inv);
      p.a = (f32)a0;
    }
  }
  for (int u = 0; u < pg.numSamples; ++u) {
    const TevUnit& un = pg.sample[u];
    const DecodedTexture& tex = *un.tex;
    const f32 rho2 = un.minLinear == un.magLinear ? 0.0f
                                                  : Footprint(su, persp, cx, cy, su.coord[un.slot][0],
                                                              su.coord[un.slot][1], (f32)tex.width, (f32)tex.height);
    const bool general = (un.wrapS != GX_WRAP_CLAMP && un.wrapS != GX_WRAP_REPEAT) ||
                         (un.wrapT != GX_WRAP_CLAMP && un.wrapT != GX_WRAP_REPEAT) || tex.stride > 32767 ||
                         tex.height > 32767;
    su.units[u] = Sampler{
        tex.texels, tex.width, tex.height, tex.stride, un.wrapS, un.wrapT, rho2 > 1.0f ? un.minLinear : un.magLinear,
        general, nullptr};
  }
}

// ---- Triangle set-up --------------------------------------------------------------------------

typedef f64 d4 __attribute__((vector_size(32)));

// Attribute planes kZ to kT, four at a time: a (z, 1/w, red, green) or (blue, alpha, s, t) of
// each vertex. Each lane takes the operations the one-plane form below takes, so the same values.
#if Z_PIXELS_AVX2
Z_PIX d4 ToDoubles(f4 v) { return (d4)_mm256_cvtps_pd((__m128)v); }
Z_PIX f4 ToFloats(d4 v) { return (f4)_mm256_cvtpd_ps((__m256d)v); }
#else
Z_PIX d4 ToDoubles(f4 v) { return __builtin_convertvector(v, d4); }
Z_PIX f4 ToFloats(d4 v) { return __builtin_convertvector(v, f4); }
#endif
Z_PIX void FourPlanes(const f4 at[3], f64 fdx1, f64 fdy1, f64 fdx2, f64 fdy2, f64 inv, Plane* out) {
  const d4 a0 = ToDoubles(at[0]);
  const d4 d1 = ToDoubles(at[1]) - a0, d2 = ToDoubles(at[2]) - a0;
  const f4 dx = ToFloats((d1 * fdy2 - d2 * fdy1) * inv);
  const f4 dy = ToFloats((d2 * fdx1 - d1 * fdx2) * inv);
  // Interleaved as four planes (a, dx, dy), twelve floats in a row.
  const f4 a = at[0];
  const f4 ad01 = __builtin_shufflevector(a, dx, 0, 4, 1, 5), ad23 = __builtin_shufflevector(a, dx, 2, 6, 3, 7);
  const f4 p0 = __builtin_shufflevector(ad01, dy, 0, 1, 4, 2);
  const f4 p1 = __builtin_shufflevector(__builtin_shufflevector(ad01, dy, 3, 5, 3, 5), ad23, 0, 1, 4, 5);
  const f4 p2 = __builtin_shufflevector(ad23, dy, 6, 2, 3, 7);
  static_assert(sizeof(Plane) == 12);
  std::memcpy(reinterpret_cast<f32*>(out), &p0, 16);
  std::memcpy(reinterpret_cast<f32*>(out) + 4, &p1, 16);
  std::memcpy(reinterpret_cast<f32*>(out) + 8, &p2, 16);
}

// Triangles whose rasterised colour varies (in perspective the colour planes, divided by w, vary even
// where the corners' colours are alike): where the loops would round it to one level in each channel
// at every pixel, it is drawn as one colour by the loops without colour planes, if `steadyLoops`
// (the kind of loop has such a form) and the triangle is large enough to be worth the look; and an
// alpha test (x 128 in `mode`) that every pixel passes, with the texture's least alpha and the
// colour's, is left out (the loops without it also write the depth before the texture is read).
// Either way every pixel comes out the same.
inline void KeepSteadyColour(const DrawContext& ctx, Setup& su, const Snapped& t, bool steadyLoops, int* mode) {
  // The preset's alpha rises with the texel's and the colour's: with the texture's least alpha, the
  // least the colour's alpha may be for the test to pass.
  const auto passes = [&ctx](int colourAlpha) {
    return (s32)(PresetColor(ctx.preset, (u32)ctx.tex->minAlpha << 24, (u32)colourAlpha << 24) >> 24) >= ctx.alphaMin;
  };
  const bool alphaTest = (*mode & 128) && ctx.textured && passes(255);
  int leastAlpha = (int)(su.color >> 24);
  if (*mode & 1) {
    // First a quick look at the corners' own colours (what they carry over 1/w), each against the
    // first's: a colour whose corners lie a level or more apart varies.
    bool steady = steadyLoops && (s64)(t.px1 - t.px0 + 1) * (t.py1 - t.py0 + 1) >= 64;
    if (steady) {
      f4 c[3];
      for (int i = 0; i < 3; ++i) std::memcpy(&c[i], t.v[i]->c, 16);
      const f32 w0 = t.v[0]->iw, w1 = t.v[1]->iw, w2 = t.v[2]->iw;
      const f4 d1 = c[1] * w0 - c[0] * w1, d2 = c[2] * w0 - c[0] * w2;
      const i4 apart = ((d1 >= w0 * w1) | (d1 <= -(w0 * w1))) | ((d2 >= w0 * w2) | (d2 <= -(w0 * w2)));
      steady = (apart[0] | apart[1] | apart[2] | apart[3]) == 0;
    }
    if (!steady && !alphaTest) return;
    // (The pixels drawn are those whose centres lie in the snapped triangle.)
    f64 x[3], y[3];
    for (int i = 0; i < 3; ++i) x[i] = t.X[i] / 16.0 - su.x0, y[i] = t.Y[i] / 16.0 - su.y0;
    int lo[4], hi[4];
    const Plane* iw = *mode & 2 ? &su.p[kIW] : nullptr;
    if (!(steady ? PlaneLevels(&su.p[kR], 4, iw, x, y, lo, hi) : PlaneLevels(&su.p[kA], 1, iw, x, y, &lo[3], &hi[3])))
      return;
    leastAlpha = lo[3];
    if (steady && lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2] && lo[3] == hi[3]) {
      su.color = (u32)lo[0] | (u32)lo[1] << 8 | (u32)lo[2] << 16 | (u32)lo[3] << 24;
      *mode &= ~1;
    }
  }
  if (alphaTest && passes(leastAlpha)) *mode &= ~128;
}

// Draws the rows rowLo to rowHi (inclusive, whole 8-row blocks but at the ends) of a snapped triangle.
Z_PIX void FillTriangle(const DrawContext& ctx, const Snapped& t, int rowLo, int rowHi) {
  const ScreenVertex* const* v = t.v;
  const s32* X = t.X;
  const s32* Y = t.Y;
  const s64 area = t.area;
  const int px0 = t.px0, px1 = t.px1;
  const int py0 = std::max(t.py0, rowLo), py1 = std::min(t.py1, rowHi);
  if (py0 > py1) return;

  // Edge i runs from vertex i to vertex i + 1: a = Y[i] - Y[j], b = X[j] - X[i], c = -(a X[i] + b
  // Y[i]), less one off the top-left edges.
  Edges e;
#if Z_PIXELS_AVX2
  {
    // The three edges in 64-bit lanes (every coordinate and difference fits 32 bits, so the
    // products are exact); the fourth lane zero.
    // (Lane 3 takes whatever follows X[2] and Y[2]: its a and b are zero whatever it is.)
    static_assert(sizeof(Snapped) >= offsetof(Snapped, Y) + 16);
    const __m128i xi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(X));
    const __m128i yi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Y));
    const __m256i x = _mm256_cvtepi32_epi64(xi), y = _mm256_cvtepi32_epi64(yi);
    const __m256i xj = _mm256_permute4x64_epi64(x, 0xC9), yj = _mm256_permute4x64_epi64(y, 0xC9);  // lanes 1, 2, 0
    const __m256i a = _mm256_sub_epi64(y, yj), b = _mm256_sub_epi64(xj, x);
    const __m256i c = _mm256_sub_epi64(_mm256_setzero_si256(),
                                       _mm256_add_epi64(_mm256_mul_epi32(a, x), _mm256_mul_epi32(b, y)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i topLeft = _mm256_or_si256(
        _mm256_cmpgt_epi64(a, zero), _mm256_and_si256(_mm256_cmpeq_epi64(a, zero), _mm256_cmpgt_epi64(b, zero)));
    const __m256i biased = _mm256_add_epi64(c, _mm256_xor_si256(topLeft, _mm256_set1_epi64x(-1)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(e.a), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(e.b), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(e.c), _mm256_blend_epi32(biased, zero, 0xC0));
  }
#else
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    e.a[i] = (s64)Y[i] - Y[j];
    e.b[i] = (s64)X[j] - X[i];
    e.c[i] = -(e.a[i] * X[i] + e.b[i] * Y[i]);
    const bool topLeft = e.a[i] > 0 || (e.a[i] == 0 && e.b[i] > 0);
    if (!topLeft) e.c[i] -= 1;
  }
  e.a[3] = e.b[3] = e.c[3] = 0;
#endif
  // Attribute planes over the unsnapped positions, relative to the first vertex (the snapped ones
  // only decide coverage, so attributes do not move with the 1/16-pixel grid). A triangle whose
  // unsnapped area has all but vanished, or turned over, while its snapped one has not takes the
  // snapped positions (its gradients would be huge or of the wrong sign).
  Setup su;
  f64 fdx1 = (f64)v[1]->x - v[0]->x, fdy1 = (f64)v[1]->y - v[0]->y;
  f64 fdx2 = (f64)v[2]->x - v[0]->x, fdy2 = (f64)v[2]->y - v[0]->y;
  f64 fArea = fdx1 * fdy2 - fdx2 * fdy1;
  su.x0 = v[0]->x;
  su.y0 = v[0]->y;
  if (!(fArea * 512.0 >= (f64)area)) {
    fdx1 = (X[1] - X[0]) / 16.0, fdy1 = (Y[1] - Y[0]) / 16.0;
    fdx2 = (X[2] - X[0]) / 16.0, fdy2 = (Y[2] - Y[0]) / 16.0;
    fArea = (f64)area / 256.0;
    su.x0 = X[0] / 16.0f;
    su.y0 = Y[0] / 16.0f;
  }
  const f64 inv = 1.0 / fArea;
  const f32 dx1 = (f32)fdx1, dy1 = (f32)fdy1, dx2 = (f32)fdx2, dy2 = (f32)fdy2;
  const bool persp = !(v[0]->iw == v[1]->iw && v[0]->iw == v[2]->iw);
  // Attribute values at the vertices (z, 1/w, the colour, s, t, q follow one another in a vertex).
  // Affine triangles interpolate the plain values: the vertices carry them divided by w (dividing
  // by one changes nothing).
  const bool divide = !persp && v[0]->iw != 1.0f;
  f4 zc[3], ct[3];  // (z, 1/w, red, green) and (blue, alpha, s, t)
  f32 q[3];
  for (int i = 0; i < 3; ++i) {
    const ScreenVertex& sv = *v[i];
    std::memcpy(&zc[i], &sv.z, 16);
    std::memcpy(&ct[i], &sv.c[2], 16);
    q[i] = sv.q;
    if (divide) {
      const f32 iw = sv.iw;
      zc[i] /= f4{1.0f, 1.0f, iw, iw};
      ct[i] /= iw;
      q[i] /= iw;
    }
  }
  FourPlanes(zc, fdx1, fdy1, fdx2, fdy2, inv, &su.p[kZ]);
  FourPlanes(ct, fdx1, fdy1, fdx2, fdy2, inv, &su.p[kB]);
  if (ctx.textured && ctx.texProjective) {
    const f64 a0 = q[0], d1 = q[1] - a0, d2 = q[2] - a0;
    su.p[kQ] = Plane{q[0], (f32)((d1 * fdy2 - d2 * fdy1) * inv), (f32)((d2 * fdx1 - d1 * fdx2) * inv)};
  }
  if (ctx.fog) {
    const f64 k = ctx.fogK;
    const Plane& z = su.p[kZ];
    su.p[kFog] = Plane{(f32)(ctx.fogInvNear - k * z.a), (f32)(-k * z.dx), (f32)(-k * z.dy)};
  }
  const i4 rg = (zc[0] != zc[1]) | (zc[0] != zc[2]), ba = (ct[0] != ct[1]) | (ct[0] != ct[2]);
  bool colorVaries = (rg[2] | rg[3] | ba[0] | ba[1]) != 0;
  su.color = 0;
  if (!colorVaries) {
    const f32 c[4] = {zc[0][2], zc[0][3], ct[0][0], ct[0][1]};
    u32 packed = 0;
    for (int k = 0; k < 4; ++k) packed |= (u32)(std::clamp(c[k], 0.0f, 255.0f) + 0.5f) << (8 * k);
    su.color = packed;
  }
  // Minification or magnification, judged once per triangle at its centre (cx, cy).
  const auto cx = [&] { return (dx1 + dx2) / 3.0f; };
  const auto cy = [&] { return (dy1 + dy2) / 3.0f; };
  if (ctx.textured) {
    // (Only where the two filters differ.)
    const bool linear = ctx.minLinear == ctx.magLinear ? ctx.magLinear
                        : Footprint(su, persp, cx(), cy(), su.p[kS], su.p[kT], ctx.texW, ctx.texH) > 1.0f
                            ? ctx.minLinear
                            : ctx.magLinear;
    su.sampler = Sampler{ctx.tex->texels, ctx.tex->width, ctx.tex->height, ctx.tex->stride, ctx.wrapS,
                         ctx.wrapT,       linear,          ctx.texGeneral,  ctx.tex->rowsUniform ? ctx.tex->rowPairs : nullptr};
  }
  if (ctx.program) SetupProgram(*ctx.program, v, divide, fdx1, fdy1, fdx2, fdy2, inv, persp, cx(), cy(), &su);
  // The loops that are built apart with and without fog take the ones without where it changes
  // nothing (all of the triangle nearer than the fog's start).
  const bool fogged = ctx.fog && (ctx.fogClearAbove == HUGE_VAL || !FogLeavesPixels(ctx, su, px0, py0, px1, py1));
  int mode = ctx.mode | (persp ? 2 : 0) | (colorVaries ? 1 : 0) | (fogged ? 16 : 0);
  if (ctx.program && !(persp && ctx.detailLoops)) mode &= ~(256 | 128 | 16);
  // (The blended loops over a depth test take fog only with colour planes.)
  if (ctx.steadyColours && (mode & (128 | 1)) && !ctx.program) {
    KeepSteadyColour(ctx, su, t, (mode & (64 | 16)) != (64 | 16), &mode);
    colorVaries = (mode & 1) != 0;
  }
  // Untextured and blended (see RasterSetModes): one colour takes the loops of one colour, which
  // neither perspective nor anything else the triangle carries changes; a colour that varies takes
  // the general loops.
  if ((mode & 64) && !ctx.textured) mode = mode & 1 ? mode & ~64 : 64;
  if (ctx.flatMode >= 0) {
    // One texel: under one colour (or replacing it), the untextured loops in the colour the preset
    // makes; white modulating a colour that varies leaves it as it is, the untextured loops in it.
    // (The alpha-tested opaque state whose test every pixel of the triangle passes: the simple
    // untextured loops.)
    const int flat = (ctx.mode & (128 | 8)) == (128 | 8) && !(mode & 128) ? 8 : ctx.flatMode;
    const u32 texel = ctx.tex->texels[0];
    if (!colorVaries || ctx.preset == GX_TEV_REPLACE) {
      su.color = PresetColor(ctx.preset, texel, su.color);
      mode = flat | (fogged ? 16 : 0);
    } else if (ctx.preset == GX_TEV_MODULATE && texel == 0xFFFFFFFFu) {
      mode = flat | (fogged ? 16 : 0) | (persp ? 2 : 0) | 1;
    }
  }
  WalkPixels(mode, ctx, su, e, px0, py0, px1, py1);
}

// Snaps a triangle (see base::Snap): each vertex rounded to nearest on the 1/16-pixel grid (as
// lrint does), none outside the guard band (32768 pixels either way), the triangle turned clockwise,
// with the pixels its bounds and the scissor leave.
Z_PIX bool SnapTriangle(const DrawContext& ctx, const ScreenVertex* const v[3], Snapped* out) {
  Snapped& t = *out;
#if Z_PIXELS_AVX2
  // The positions in lanes: x0, y0, x1, y1, x2, y2, x2, y2.
  const __m128 p01 = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v[0]->x))),
                                  reinterpret_cast<const __m64*>(&v[1]->x));
  const __m128 p2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v[2]->x)));
  const __m256 xy = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), _mm_movelh_ps(p2, p2), 1);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(xy, magnitude), _mm256_set1_ps(32768.0f), _CMP_LT_OQ)) != 0xFF)
    return false;
  const __m256i snapped = _mm256_cvtps_epi32(_mm256_mul_ps(xy, _mm256_set1_ps(16.0f)));
  const __m128i a = _mm256_castsi256_si128(snapped), b = _mm256_extracti128_si256(snapped, 1);
  // Twice the signed area, from (x1 - x0, y1 - y0, x2 - x0, y2 - y0) in 64-bit products.
  const __m128i d = _mm_sub_epi32(_mm_unpackhi_epi64(a, b), _mm_unpacklo_epi64(a, a));
  const __m128i products =
      _mm_mul_epi32(_mm_shuffle_epi32(d, _MM_SHUFFLE(1, 1, 0, 0)), _mm_shuffle_epi32(d, _MM_SHUFFLE(2, 2, 3, 3)));
  const s64 area = _mm_cvtsi128_si64(products) - _mm_extract_epi64(products, 1);
  if (area == 0) return false;
  if (ctx.cull != GX_CULL_NONE) {
    // Positive area: clockwise on the screen (y down).
    const bool front = (area > 0) == gFrontClockwise;
    if (ctx.cull == GX_CULL_ALL || (ctx.cull == GX_CULL_FRONT && front) || (ctx.cull == GX_CULL_BACK && !front))
      return false;
  }
  // The bounds' pixels, (minX + 7) >> 4, (minY + 7) >> 4, (maxX - 8) >> 4, (maxY - 8) >> 4, within
  // the scissor.
  const __m128i lo2 = _mm_min_epi32(a, b), hi2 = _mm_max_epi32(a, b);
  const __m128i lo = _mm_min_epi32(lo2, _mm_unpackhi_epi64(lo2, lo2));
  const __m128i hi = _mm_max_epi32(hi2, _mm_unpackhi_epi64(hi2, hi2));
  const __m128i bounds = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setr_epi32(7, 7, -8, -8)), 4);
  const __m128i sc =
      _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx.scissor)), _mm_setr_epi32(0, 0, -1, -1));
  static_assert(offsetof(Snapped, py1) == offsetof(Snapped, px0) + 12);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.px0),
                   _mm_blend_epi32(_mm_max_epi32(bounds, sc), _mm_min_epi32(bounds, sc), 0xC));
  // Turned clockwise: vertices 1 and 2 trade places where the area is negative. X and Y in that
  // order are one store (reaching over the area, which follows).
  const bool turn = area < 0;
  const __m256i order =
      _mm256_xor_si256(_mm256_setr_epi32(0, 2, 4, 1, 3, 5, 0, 0),
                       _mm256_and_si256(_mm256_set1_epi32(-(s32)turn), _mm256_setr_epi32(0, 6, 6, 0, 6, 6, 0, 0)));
  static_assert(offsetof(Snapped, Y) == offsetof(Snapped, X) + 12 &&
                offsetof(Snapped, area) == offsetof(Snapped, X) + 24);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.X), _mm256_permutevar8x32_epi32(snapped, order));
  t.area = turn ? -area : area;
  t.v[0] = v[0], t.v[1] = v[turn ? 2 : 1], t.v[2] = v[turn ? 1 : 2];
  return true;
#else
  // The three vertices in lanes (the first again in the fourth): none outside the guard band (32768
  // pixels either way), then each rounded to nearest on the 1/16-pixel grid (as lrint does).
  const __m128 x = _mm_setr_ps(v[0]->x, v[1]->x, v[2]->x, v[0]->x), y = _mm_setr_ps(v[0]->y, v[1]->y, v[2]->y, v[0]->y);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), band = _mm_set1_ps(32768.0f);
  if (_mm_movemask_ps(
          _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x, magnitude), band), _mm_cmplt_ps(_mm_and_ps(y, magnitude), band))) != 15)
    return false;
  alignas(16) s32 xs[4], ys[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(16.0f))));
  _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_cvtps_epi32(_mm_mul_ps(y, _mm_set1_ps(16.0f))));
  const s32 x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
  const s64 area = (s64)(x1 - x0) * (y2 - y0) - (s64)(x2 - x0) * (y1 - y0);
  if (area == 0) return false;
  if (ctx.cull != GX_CULL_NONE) {
    // Positive area: clockwise on the screen (y down).
    const bool front = (area > 0) == gFrontClockwise;
    if (ctx.cull == GX_CULL_ALL || (ctx.cull == GX_CULL_FRONT && front) || (ctx.cull == GX_CULL_BACK && !front))
      return false;
  }
  // Turned clockwise: vertices 1 and 2 trade places where the area is negative.
  const bool turn = area < 0;
  const int i1 = turn ? 2 : 1, i2 = turn ? 1 : 2;
  t.v[0] = v[0], t.v[1] = v[i1], t.v[2] = v[i2];
  t.X[0] = x0, t.X[1] = xs[i1], t.X[2] = xs[i2];
  t.Y[0] = y0, t.Y[1] = ys[i1], t.Y[2] = ys[i2];
  t.area = turn ? -area : area;
  const s32 minX = std::min(std::min(x0, x1), x2), maxX = std::max(std::max(x0, x1), x2);
  const s32 minY = std::min(std::min(y0, y1), y2), maxY = std::max(std::max(y0, y1), y2);
  t.px0 = std::max((minX + 7) >> 4, ctx.scissor[0]);
  t.py0 = std::max((minY + 7) >> 4, ctx.scissor[1]);
  t.px1 = std::min((maxX - 8) >> 4, ctx.scissor[2] - 1);
  t.py1 = std::min((maxY - 8) >> 4, ctx.scissor[3] - 1);
  return true;
#endif
}

// Source alpha over the frame (see base::BlendOver).
void BlendOverPixels(const u32* src, const u32* dst, u32* loops, u32* general, int n) {
  const w16 k255 = w16{} + 255, k128 = w16{} + 128, k257 = w16{} + 257;
  for (int i = 0; i + 8 <= n; i += 8) {
    vu s, d;
    std::memcpy(&s, src + i, 32);
    std::memcpy(&d, dst + i, 32);
    w16 sw[2], dw[2];
    Split(s, sw);
    Split(d, dw);
    const vu l = Narrow(BlendOver(sw[0], dw[0], k255, k128, k257), BlendOver(sw[1], dw[1], k255, k128, k257)) & 0xFFFFFFu;
    const vu g = BlendFloat(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, s, d);
    std::memcpy(loops + i, &l, 32);
    std::memcpy(general + i, &g, 32);
  }
}

// Snaps a triangle and draws all of it (see base::Draw).
void DrawTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
  const ScreenVertex* const v[3] = {&v0, &v1, &v2};
  Snapped t;
  if (!SnapTriangle(ctx, v, &t)) return;
  ++gTriangleCount;
  if (t.Empty()) return;
  EfbTouched();
  FillTriangle(ctx, t, 0, kGXEfbHeight - 1);
}

#undef Z_PIX

}  // namespace
}  // namespace gxsi
