// Graphics stand-in: the embedded frame buffer, display copies (to the YUYV external frame buffer)
// and texture copies (into tiled textures).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gx/gxraster.h"
#include "platform/gx/gxstate.h"

namespace gxsi {

alignas(64) static u32 sEfbColor[kGXEfbWidth * kGXEfbHeight];
alignas(64) static u32 sEfbDepth[kGXEfbWidth * kGXEfbHeight];
u32* gEfbColor = sEfbColor;
u32* gEfbDepth = sEfbDepth;
EfbUniform gEfbUniform = {false, 0, 0};

TileInfo TileOf(u32 format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
      return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
    case GX_TF_Z8:
      return {8, 4, 32};
    case GX_TF_RGBA8:
    case 0x16:  // 24-bit depth in 32 bits
      return {4, 4, 64};
    default:  // IA8, RGB565, RGB5A3, C14X2, Z16
      return {4, 4, 32};
  }
}

}  // namespace gxsi

using namespace gxsi;

static inline u8 Luma(u32 c) {
  const u32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return (u8)((77 * r + 150 * g + 29 * b + 128) >> 8);
}

static void ClearRect(int left, int top, int width, int height) {
  const int x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
  const int x1 = left + width > kGXEfbWidth ? kGXEfbWidth : left + width;
  const int y1 = top + height > kGXEfbHeight ? kGXEfbHeight : top + height;
  const GXColor c = gState.clearColor;
  const u32 color = c.r | (u32)c.g << 8 | (u32)c.b << 16 | 0xFF000000u;
  const u32 z = gState.clearZ;
  const bool same = gEfbUniform.on && gEfbUniform.color == color && gEfbUniform.z == z;
  if (x0 >= x1 || y0 >= y1 || same) return;
  // With rasterising threads the workers clear their bands (whatever reads the frame syncs first).
  RasterClear(x0, y0, x1, y1, color, z);
  if (x0 == 0 && y0 == 0 && x1 == kGXEfbWidth && y1 == kGXEfbHeight)
    gEfbUniform = EfbUniform{true, color, z};
  else
    EfbTouched();
}

static inline u32 EfbColorClamped(int x, int y) {
  x = x < 0 ? 0 : (x >= kGXEfbWidth ? kGXEfbWidth - 1 : x);
  y = y < 0 ? 0 : (y >= kGXEfbHeight ? kGXEfbHeight - 1 : y);
  return gEfbColor[EfbIndex(x, y)] | 0xFF000000u;
}
static inline u32 EfbDepthClamped(int x, int y) {
  x = x < 0 ? 0 : (x >= kGXEfbWidth ? kGXEfbWidth - 1 : x);
  y = y < 0 ? 0 : (y >= kGXEfbHeight ? kGXEfbHeight - 1 : y);
  return gEfbDepth[EfbIndex(x, y)];
}

// The copies' vertical filter: each copied row mixes the rows above and below it in, by the seven
// coefficients (in 1/64) grouped as two for the row above, three for the row itself and two for
// the row below; rows past the source rectangle repeat its edge rows. Off, or with weights that
// keep every row as it is, copies are exact.
struct VFilter {
  bool on;
  bool standard;  // weights 16, 32, 16 (the coefficients 8, 8, 10, 12, 10, 8, 8)
  u32 above, row, below;
};
static VFilter CopyVFilter() {
  const State& s = gState;
  const u8* c = s.vfilter;
  VFilter f{s.copyVFilterOn != 0, false, (u32)c[0] + c[1], (u32)c[2] + c[3] + c[4], (u32)c[5] + c[6]};
  if (f.above == 0 && f.below == 0 && f.row == 64) f.on = false;
  f.standard = f.on && f.above == 16 && f.row == 32 && f.below == 16;
  return f;
}
static inline u32 FilterPixel(const VFilter& f, u32 a, u32 b, u32 c) {
  u32 out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const u32 v = (f.above * ((a >> sh) & 0xFF) + f.row * ((b >> sh) & 0xFF) + f.below * ((c >> sh) & 0xFF) + 32) >> 6;
    out |= (v > 255 ? 255 : v) << sh;
  }
  return out | 0xFF000000u;
}
// The colour of pixel (x, y) as a copy sees it: filtered with the rows ya and yb above and below.
static inline u32 CopyColor(const VFilter& f, int x, int y, int ya, int yb) {
  if (!f.on) return EfbColorClamped(x, y);
  return FilterPixel(f, EfbColorClamped(x, ya), EfbColorClamped(x, y), EfbColorClamped(x, yb));
}

u32 GXStandIn_PeekColor(int x, int y) {
  RasterSync();
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return 0;
  return gEfbColor[EfbIndex(x, y)] | 0xFF000000u;
}
u32 GXStandIn_PeekZ(int x, int y) {
  RasterSync();
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return 0;
  return gEfbDepth[EfbIndex(x, y)];
}
void GXStandIn_ReadFrame(u32* colours, u32* depths) {
  RasterSync();
  for (int y = 0; y < kGXEfbHeight; ++y)
    for (int x = 0; x < kGXEfbWidth; ++x) {
      const int i = EfbIndex(x, y);
      if (colours) *colours++ = gEfbColor[i] | 0xFF000000u;
      if (depths) *depths++ = gEfbDepth[i];
    }
}
void GXStandIn_PokeColor(int x, int y, u32 rgba) {
  RasterSync();
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return;
  EfbTouched();
  gEfbColor[EfbIndex(x, y)] = rgba | 0xFF000000u;
}
void GXStandIn_PokeZ(int x, int y, u32 z) {
  RasterSync();
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return;
  EfbTouched();
  gEfbDepth[EfbIndex(x, y)] = z & 0xFFFFFF;
}

static bool sFrameHashOn = false;
static u64 sFrameHash = 0;
void GXStandIn_SetFrameHash(bool on) {
  sFrameHashOn = on;
  sFrameHash = 0xCBF29CE484222325ull;  // FNV-1a's offset basis
}
u64 GXStandIn_FrameHash() { return sFrameHash; }
// Folds the frame's colours into the frame hash (after the sync: the frame as drawn).
static void HashFrame() {
  u64 h = sFrameHash;
  for (int i = 0; i < kGXEfbWidth * kGXEfbHeight; ++i)
    for (int sh = 0; sh < 24; sh += 8) h = (h ^ ((gEfbColor[i] >> sh) & 0xFF)) * 0x100000001B3ull;
  sFrameHash = h;
}

// ---- Display copy -------------------------------------------------------------------------
// RGB to YUYV in 15-bit fixed point: Y for each pixel, U and V from the sum of a pixel pair
// (their mean), each rounded to nearest; the weights of Y sum to 32768 and those of U and V to 0,
// so white stays 255 and greys keep U = V = 128. Within half a level of the exact conversion.
namespace {

constexpr s32 kYR = 9798, kYG = 19235, kYB = 3735;
constexpr s32 kUR = -5529, kUG = -10855, kUB = 16384;
constexpr s32 kVR = 16384, kVG = -13720, kVB = -2664;

inline u8 Sat8(s32 v) { return (u8)(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline s32 LumaOf(s32 r, s32 g, s32 b) { return (kYR * r + kYG * g + kYB * b + 16384) >> 15; }

// One pixel pair (x, x + 1) of a row as Y0 U Y1 V; `two` false writes only Y0 U (a last odd pixel,
// whose chroma still takes the pair's second pixel).
inline void PairToYuyv(u32 c0, u32 c1, const u8* gamma, u8* out, bool two) {
  const s32 r0 = gamma[c0 & 0xFF], g0 = gamma[(c0 >> 8) & 0xFF], b0 = gamma[(c0 >> 16) & 0xFF];
  const s32 r1 = gamma[c1 & 0xFF], g1 = gamma[(c1 >> 8) & 0xFF], b1 = gamma[(c1 >> 16) & 0xFF];
  const s32 r = r0 + r1, g = g0 + g1, b = b0 + b1;
  out[0] = Sat8(LumaOf(r0, g0, b0));
  out[1] = Sat8(128 + ((kUR * r + kUG * g + kUB * b + 32768) >> 16));
  if (!two) return;
  out[2] = Sat8(LumaOf(r1, g1, b1));
  out[3] = Sat8(128 + ((kVR * r + kVG * g + kVB * b + 32768) >> 16));
}

// The standard vertical filter, (a + 2 b + c + 2) / 4 rounded down, on every byte: the mean of a
// and c rounded down, then its mean with b rounded up, is the same.
inline __m128i Filter121(__m128i a, __m128i b, __m128i c) {
  const __m128i ac = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(ac, b);
}
__attribute__((target("avx2"))) inline __m256i Filter121(__m256i a, __m256i b, __m256i c) {
  const __m256i ac =
      _mm256_sub_epi8(_mm256_avg_epu8(a, c), _mm256_and_si256(_mm256_xor_si256(a, c), _mm256_set1_epi8(1)));
  return _mm256_avg_epu8(ac, b);
}

// Four pixels of a row from two pairs (each two consecutive words: the top or bottom row of a quad).
inline __m128i LoadPairs(const u32* p0, const u32* p1) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p0), _mm_loadl_epi64((const __m128i*)p1));
}

// PairToYuyv without gamma for eight pixels of a row (pixels 0-3 in lo, 4-7 in hi): 16 bytes.
inline void EightToYuyv(__m128i lo, __m128i hi, u8* out) {
  const __m128i mask = _mm_set1_epi32(0x00FF00FF), round = _mm_set1_epi32(16384), half = _mm_set1_epi32(32768);
  const __m128i bias = _mm_set1_epi32(128), even = _mm_set_epi32(0, -1, 0, -1);
  const __m128i yRB = _mm_set1_epi32((kYB << 16) | (kYR & 0xFFFF)), yG = _mm_set1_epi32(kYG);
  const __m128i uRB = _mm_set1_epi32((kUB << 16) | (kUR & 0xFFFF)), uG = _mm_set1_epi32(kUG & 0xFFFF);
  const __m128i vRB = _mm_set1_epi32((kVB * 65536) | (kVR & 0xFFFF)), vG = _mm_set1_epi32(kVG & 0xFFFF);
  __m128i y[2], uv[2];
  const __m128i pixels[2] = {lo, hi};
  for (int h = 0; h < 2; ++h) {
    // Four pixels: red and blue in 16-bit lanes, green and the unused alpha byte in others.
    const __m128i c = pixels[h];
    const __m128i rb = _mm_and_si128(c, mask), ga = _mm_and_si128(_mm_srli_epi32(c, 8), mask);
    y[h] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, yRB), _mm_madd_epi16(ga, yG)), round), 15);
    // Pair sums in lanes 0 and 2.
    const __m128i rbs = _mm_add_epi32(rb, _mm_srli_epi64(rb, 32)), gas = _mm_add_epi32(ga, _mm_srli_epi64(ga, 32));
    const __m128i u =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rbs, uRB), _mm_madd_epi16(gas, uG)), half), 16);
    const __m128i v =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rbs, vRB), _mm_madd_epi16(gas, vG)), half), 16);
    uv[h] = _mm_add_epi32(_mm_or_si128(_mm_and_si128(u, even), _mm_slli_epi64(v, 32)), bias);
  }
  const __m128i y16 = _mm_packs_epi32(y[0], y[1]), uv16 = _mm_packs_epi32(uv[0], uv[1]);
  _mm_storeu_si128((__m128i*)out, _mm_packus_epi16(_mm_unpacklo_epi16(y16, uv16), _mm_unpackhi_epi16(y16, uv16)));
}

// A frame row as the display copy reads it: the first word of its quad row (row y & ~1) and
// whether it is the quads' bottom row.
struct EfbRow {
  const u32* quads;
  bool bottom;
};
inline EfbRow RowAt(int x, int y) { return EfbRow{gEfbColor + EfbIndex(x, y & ~1), (y & 1) != 0}; }

// Eight pixels of a row, from a block's quad row: 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the
// high one (quads 0 and 1, then 2 and 3, each its top pair and then its bottom one).
template <bool kBottom>
__attribute__((target("avx2"))) inline __m256i LoadBlockRow(const u32* q) {
  const __m256i l0 = _mm256_load_si256((const __m256i*)q), l1 = _mm256_load_si256((const __m256i*)(q + 8));
  return kBottom ? _mm256_unpackhi_epi64(l0, l1) : _mm256_unpacklo_epi64(l0, l1);
}

// EightToYuyv for sixteen pixels at a time with AVX2, along a row from the start of a block; with
// kFilter, the row filtered with the standard weights from the rows `above` and `below`. `count` is
// a multiple of 16. Each 128-bit half computes what EightToYuyv does, for two pairs. kOdd: the
// row is the bottom one of its quads (row.bottom); kAboveSame, kBelowSame: the row above or below
// is the row itself (at the source's edges). A row and the other one of its quads come from the
// same loads.
template <bool kFilter, bool kOdd, bool kAboveSame = false, bool kBelowSame = false>
__attribute__((target("avx2"))) void BlocksToYuyvAvx2(EfbRow row, EfbRow above, EfbRow below, int count, u8* out) {
  const __m256i mask = _mm256_set1_epi32(0x00FF00FF), round = _mm256_set1_epi32(16384);
  const __m256i half = _mm256_set1_epi32(32768), bias = _mm256_set1_epi32(128);
  const __m256i yRB = _mm256_set1_epi32((kYB << 16) | (kYR & 0xFFFF)), yG = _mm256_set1_epi32(kYG);
  // U's weights in a pair's first lane and V's in its second, both over the pair's sums.
  const int uRB = (kUB << 16) | (kUR & 0xFFFF), uG = kUG & 0xFFFF;
  const int vRB = (kVB * 65536) | (kVR & 0xFFFF), vG = kVG & 0xFFFF;
  const __m256i uvRB = _mm256_setr_epi32(uRB, vRB, uRB, vRB, uRB, vRB, uRB, vRB);
  const __m256i uvG = _mm256_setr_epi32(uG, vG, uG, vG, uG, vG, uG, vG);
  // The pairs come out as 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in the high one.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int x = 0; x < count; x += 16, out += 32) {
    __m256i y[2], uv[2];
    for (int h = 0; h < 2; ++h) {
      const int block = ((x >> 3) + h) * 64;
      const __m256i l0 = _mm256_load_si256((const __m256i*)(row.quads + block));
      const __m256i l1 = _mm256_load_si256((const __m256i*)(row.quads + block + 8));
      const __m256i top = _mm256_unpacklo_epi64(l0, l1), bottom = _mm256_unpackhi_epi64(l0, l1);
      __m256i c = kOdd ? bottom : top;
      if (kFilter) {
        // The row above an odd row is the top of its quads, the one below an even row the bottom.
        const __m256i a = kAboveSame ? c : kOdd ? top : LoadBlockRow<true>(above.quads + block);
        const __m256i b = kBelowSame ? c : !kOdd ? bottom : LoadBlockRow<false>(below.quads + block);
        c = Filter121(a, c, b);
      }
      const __m256i rb = _mm256_and_si256(c, mask), ga = _mm256_and_si256(_mm256_srli_epi32(c, 8), mask);
      y[h] = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rb, yRB), _mm256_madd_epi16(ga, yG)), round), 15);
      // Each pair's sums in both its lanes: U then V in one pass.
      const __m256i rbs = _mm256_add_epi32(rb, _mm256_shuffle_epi32(rb, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m256i gas = _mm256_add_epi32(ga, _mm256_shuffle_epi32(ga, _MM_SHUFFLE(2, 3, 0, 1)));
      uv[h] = _mm256_add_epi32(
          _mm256_srai_epi32(
              _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rbs, uvRB), _mm256_madd_epi16(gas, uvG)), half), 16),
          bias);
    }
    const __m256i y16 = _mm256_packs_epi32(y[0], y[1]), uv16 = _mm256_packs_epi32(uv[0], uv[1]);
    const __m256i bytes = _mm256_packus_epi16(_mm256_unpacklo_epi16(y16, uv16), _mm256_unpackhi_epi16(y16, uv16));
    _mm256_storeu_si256((__m256i*)out, _mm256_permutevar8x32_epi32(bytes, order));
  }
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Gamma tables (setting 0: 1.0, 1: 1.7, 2: 2.2), worked out once per setting.
const u8* GammaTable(u32 setting) {
  static u8 sTable[3][256];
  static bool sMade[3];
  const u32 k = setting;
  if (!sMade[k]) {
    const f64 g = k == 1 ? 1.7 : (k == 2 ? 2.2 : 1.0);
    for (int i = 0; i < 256; ++i) sTable[k][i] = (u8)std::lround(255.0 * std::pow(i / 255.0, 1.0 / g));
    sMade[k] = true;
  }
  return sTable[k];
}

}  // namespace

// A display copy of a frame that is not one colour, converted in parts of rows.
struct DisplayCopy {
  VFilter filter;
  int fast, fastest;  // pixels of each row taken eight and sixteen at a time
  int left, top, lastRow, lines, dstW, stride;
  f32 yScale;
  const u8* gamma;
  u8* out;
};
constexpr int kCopyPartRows = 16;

static void CopyDisplayRows(const void* arg, int part) {
  const DisplayCopy& c = *static_cast<const DisplayCopy*>(arg);
  const VFilter& filter = c.filter;
  const int left = c.left, top = c.top, fast = c.fast, fastest = c.fastest, dstW = c.dstW;
  const int end = std::min(c.lines, (part + 1) * kCopyPartRows);
  for (int oy = part * kCopyPartRows; oy < end; ++oy) {
    const int sy = top + (int)(oy / c.yScale);
    // The rows the filter mixes in, within the source rectangle.
    const int ya = filter.on && sy > top ? sy - 1 : sy, yb = filter.on && sy < c.lastRow ? sy + 1 : sy;
    u8* row = c.out + (size_t)oy * c.stride;
    int x = 0;
    if (sy < kGXEfbHeight) {
      if (fastest) {
        using Blocks = void (*)(EfbRow, EfbRow, EfbRow, int, u8*);
        // By the row's parity and whether the rows above and below are the row itself.
        static constexpr Blocks kFiltered[8] = {
            BlocksToYuyvAvx2<true, false, false, false>, BlocksToYuyvAvx2<true, false, false, true>,
            BlocksToYuyvAvx2<true, false, true, false>,  BlocksToYuyvAvx2<true, false, true, true>,
            BlocksToYuyvAvx2<true, true, false, false>,  BlocksToYuyvAvx2<true, true, false, true>,
            BlocksToYuyvAvx2<true, true, true, false>,   BlocksToYuyvAvx2<true, true, true, true>};
        const int odd = sy & 1;
        if (filter.on)
          kFiltered[odd * 4 + (ya == sy) * 2 + (yb == sy)](RowAt(left, sy), RowAt(left, ya), RowAt(left, yb), fastest,
                                                           row);
        else
          (odd ? BlocksToYuyvAvx2<false, true> : BlocksToYuyvAvx2<false, false>)(RowAt(left, sy), {}, {}, fastest, row);
        x = fastest;
      }
      const u32* efbRow = gEfbColor + EfbIndex(0, sy);
      const u32* rowA = gEfbColor + EfbIndex(0, ya);
      const u32* rowB = gEfbColor + EfbIndex(0, yb);
      for (; x < fast; x += 8) {
        const int i0 = EfbIndex(left + x, 0), i1 = EfbIndex(left + x + 2, 0);
        const int i2 = EfbIndex(left + x + 4, 0), i3 = EfbIndex(left + x + 6, 0);
        __m128i lo = LoadPairs(efbRow + i0, efbRow + i1), hi = LoadPairs(efbRow + i2, efbRow + i3);
        if (filter.on) {
          lo = Filter121(LoadPairs(rowA + i0, rowA + i1), lo, LoadPairs(rowB + i0, rowB + i1));
          hi = Filter121(LoadPairs(rowA + i2, rowA + i3), hi, LoadPairs(rowB + i2, rowB + i3));
        }
        EightToYuyv(lo, hi, row + x * 2);
      }
    }
    for (; x < dstW; x += 2)
      PairToYuyv(CopyColor(filter, left + x, sy, ya, yb), CopyColor(filter, left + x + 1, sy, ya, yb), c.gamma,
                 row + x * 2, x + 1 < dstW);
  }
}

void GXCopyDisp(void* xfb, u8 clear) {
  if (gRecording) Record("GXCopyDisp", "%p, %u", xfb, clear);
  RasterBalanceBands();  // the frame's triangles drawn; the bands set for the next frame
  if (sFrameHashOn) HashFrame();
  const State& s = gState;
  const int left = s.dispSrc[0], top = s.dispSrc[1];
  const int srcW = s.dispSrc[2], srcH = s.dispSrc[3];
  const int dstW = s.dispDstW < srcW ? s.dispDstW : srcW;
  int lines = (int)(srcH * s.dispYScale);
  if (lines > s.dispDstH) lines = s.dispDstH;
  const bool noGamma = s.dispGamma != 1 && s.dispGamma != 2;
  const u8* gamma = GammaTable(noGamma ? 0 : s.dispGamma);

  if (xfb && dstW > 0) {
    u8* out = static_cast<u8*>(xfb);
    const int stride = s.dispDstW * 2;
    if (gEfbUniform.on) {
      // One colour everywhere: one pixel pair converted, then repeated.
      u8 pair[4];
      PairToYuyv(gEfbUniform.color, gEfbUniform.color, gamma, pair, true);
      u32 word;
      std::memcpy(&word, pair, 4);
      // The first row pair by pair, the others copied from it whole.
      for (int x = 0; lines > 0 && x + 1 < dstW; x += 2) std::memcpy(out + x * 2, &word, 4);
      if (lines > 0 && (dstW & 1)) std::memcpy(out + (dstW - 1) * 2, pair, 2);
      for (int oy = 1; oy < lines; ++oy) std::memcpy(out + (size_t)oy * stride, out, (size_t)dstW * 2);
    } else {
      // Rows inside the frame starting on an even column take eight pixels at a time (with the
      // filter only with its standard weights).
      DisplayCopy c;
      c.filter = CopyVFilter();
      const bool inside = left + dstW <= kGXEfbWidth && top + srcH <= kGXEfbHeight;
      // With AVX2, rows starting on a block take sixteen.
      static const bool sAvx2 = HasAvx2();
      c.fast = noGamma && inside && (left & 1) == 0 && (!c.filter.on || c.filter.standard) ? dstW & ~7 : 0;
      c.fastest = c.fast && sAvx2 && (left & 7) == 0 ? dstW & ~15 : 0;
      c.left = left, c.top = top, c.lastRow = top + srcH - 1, c.lines = lines, c.dstW = dstW, c.stride = stride;
      c.yScale = s.dispYScale;
      c.gamma = gamma;
      c.out = out;
      // In parts of rows, over the rasterising threads that are free.
      RasterParallel((lines + kCopyPartRows - 1) / kCopyPartRows, CopyDisplayRows, &c);
    }
  }
  if (clear) ClearRect(left, top, srcW, srcH);
  ++gFrameCounter;
  if (gRasterEnabled) ++gFramesDrawn;
}

// ---- Texture copy -------------------------------------------------------------------------
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, u8 mipmap, u8 maxLod) {
  const TileInfo t = TileOf(format);
  u32 w = width, h = height, total = 0;
  const u32 levels = mipmap ? (maxLod ? maxLod : 1) : 1;
  for (u32 l = 0; l < levels; ++l) {
    total += ((w + t.tw - 1) / t.tw) * ((h + t.th - 1) / t.th) * t.bytes;
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

// ---- Whole tiles of texture copies -----------------------------------------------------
// A copy from within the frame starting on an even column takes its whole tiles four texels of a
// row at a time (each four pixels: two pairs, the top or bottom rows of quads), filtered and
// halved as pixel by pixel; the partial tiles at the right and bottom go pixel by pixel. With
// AVX2, an unfiltered RGBA8 copy at full size from an even row takes each quad whole. Off
// (GXStandIn_SetFastTextureCopies), every texel goes pixel by pixel, the reference the tests hold
// the tile loops to.
namespace {

bool sFastCopies = true;
bool sCopyAvx2 = HasAvx2();

// The pixel row (x, y) to (x + 3, y) of the colour (or depth) plane.
inline __m128i RowOfFour(const u32* plane, int x, int y) {
  return LoadPairs(plane + EfbIndex(x, y), plane + EfbIndex(x + 2, y));
}

// FilterPixel on four pixels: each channel's weighted sum in 32 bits (the row's with the rounding).
inline __m128i FilterFour(const VFilter& f, __m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(32);
  const __m128i wAC = _mm_set1_epi32((int)(f.below << 16 | f.above)), wB = _mm_set1_epi32((int)(1u << 16 | f.row));
  __m128i halves[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i a16 = h ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
    const __m128i b16 = h ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
    const __m128i c16 = h ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a16, c16), wAC),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(b16, round), wB));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a16, c16), wAC),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(b16, round), wB));
    halves[h] = _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
  }
  return _mm_packus_epi16(halves[0], halves[1]);  // saturated at 255
}

// The colours (and depths) of four texels of a row, (x, y) to (x + 3, y) of the texture, as the
// copy sees the frame: each filtered with the rows above and below within the source rectangle,
// and the mean of a 2 x 2 box where the copy halves the size.
struct CopySource {
  VFilter filter;
  int left, top, lastRow;
  bool halve;

  // Four pixels of frame row y from column x, filtered.
  __m128i Pixels(int x, int y) const {
    const __m128i c = RowOfFour(gEfbColor, x, y);
    if (!filter.on) return _mm_or_si128(c, _mm_set1_epi32((int)0xFF000000u));
    const __m128i a = RowOfFour(gEfbColor, x, y > top ? y - 1 : y);
    const __m128i b = RowOfFour(gEfbColor, x, std::min(y < lastRow ? y + 1 : y, kGXEfbHeight - 1));
    return _mm_or_si128(filter.standard ? Filter121(a, c, b) : FilterFour(filter, a, c, b),
                        _mm_set1_epi32((int)0xFF000000u));
  }
  __m128i Colors(int x, int y) const {
    if (!halve) return Pixels(left + x, top + y);
    // Two pixels' channels in 16 bits, each box's four summed, rounded and halved twice.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[2];
    for (int k = 0; k < 2; ++k) {
      const int sx = left + 2 * x + 4 * k, sy = top + 2 * y;
      const __m128i p = Pixels(sx, sy), q = Pixels(sx, sy + 1);
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero));
      const __m128i box = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
      sums[k] = _mm_srli_epi16(_mm_add_epi16(box, _mm_set1_epi16(2)), 2);
    }
    return _mm_or_si128(_mm_packus_epi16(sums[0], sums[1]), _mm_set1_epi32((int)0xFF000000u));
  }
  // Depth is never filtered; halved, the sum of the box's four depths each divided by 4.
  __m128i Depths(int x, int y) const {
    if (!halve) return RowOfFour(gEfbDepth, left + x, top + y);
    __m128i pairs[2];
    for (int k = 0; k < 2; ++k) {
      const int sx = left + 2 * x + 4 * k, sy = top + 2 * y;
      const __m128i z = _mm_add_epi32(_mm_srli_epi32(RowOfFour(gEfbDepth, sx, sy), 2),
                                      _mm_srli_epi32(RowOfFour(gEfbDepth, sx, sy + 1), 2));
      pairs[k] = _mm_shuffle_epi32(_mm_add_epi32(z, _mm_srli_epi64(z, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    }
    return _mm_unpacklo_epi64(pairs[0], pairs[1]);
  }
};

// The luma of four pixels as Luma() works it out, in the four 32-bit lanes.
inline __m128i LumaOfFour(__m128i c) {
  const __m128i mask = _mm_set1_epi32(0x00FF00FF);
  const __m128i rb = _mm_and_si128(c, mask), g = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xFF));
  const __m128i sum =
      _mm_add_epi32(_mm_madd_epi16(rb, _mm_set1_epi32(29 << 16 | 77)), _mm_madd_epi16(g, _mm_set1_epi32(150)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8);
}

// Each tile's alpha and red pairs, then its green and blue pairs, sixteen texels in the order of
// their rows.
void CopyRgba8Tiles(const CopySource& src, int w, int h, int tilesX, u8* out) {
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  for (int ty = 0; ty < h; ty += 4)
    for (int tx = 0; tx < w; tx += 4) {
      __m128i ar[2], gb[2];
      for (int r = 0; r < 4; ++r) {
        const __m128i c = src.Colors(tx, ty + r);
        // Alpha then red as a little-endian half-word (a | r << 8); green then blue (g | b << 8).
        const __m128i a_r = _mm_or_si128(_mm_srli_epi32(c, 24), _mm_and_si128(_mm_slli_epi32(c, 8), low16));
        const __m128i g_b = _mm_and_si128(_mm_srli_epi32(c, 8), low16);
        // Half-words to the packs: sign-extended, so the saturation keeps them.
        const __m128i a_r16 = _mm_srai_epi32(_mm_slli_epi32(a_r, 16), 16);
        const __m128i g_b16 = _mm_srai_epi32(_mm_slli_epi32(g_b, 16), 16);
        if (r & 1) {
          ar[r >> 1] = _mm_packs_epi32(ar[r >> 1], a_r16);
          gb[r >> 1] = _mm_packs_epi32(gb[r >> 1], g_b16);
        } else {
          ar[r >> 1] = a_r16, gb[r >> 1] = g_b16;
        }
      }
      u8* tile = out + (size_t)((ty / 4) * tilesX + tx / 4) * 64;
      _mm_storeu_si128((__m128i*)tile, ar[0]);
      _mm_storeu_si128((__m128i*)(tile + 16), ar[1]);
      _mm_storeu_si128((__m128i*)(tile + 32), gb[0]);
      _mm_storeu_si128((__m128i*)(tile + 48), gb[1]);
    }
}

// The same, unfiltered at full size from an even row: a tile's rows two at a time, as the two
// quads they lie in.
__attribute__((target("avx2"))) void CopyRgba8TilesAvx2(int left, int top, int w, int h, int tilesX, u8* out) {
  // In each 128-bit half (one quad: its top pair, then its bottom pair) the alpha and red pairs of
  // the top and the bottom texels, then their green and blue pairs; the alpha byte comes from the
  // mask, and the words are then put in the order of the rows.
  const __m256i shuffle =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, 0, -1, 4, -1, 8, -1, 12, 1, 2, 5, 6, 9, 10, 13, 14));
  const __m256i alpha = _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, 0, -1, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int ty = 0; ty < h; ty += 4) {
    // The tile's two quad rows; a quad's place along them (x even).
    const u32* rows2[2] = {gEfbColor + EfbIndex(0, top + ty), gEfbColor + EfbIndex(0, top + ty + 2)};
    auto at = [](int x) { return ((x >> 3) << 6) + ((x & 6) << 1); };
    u8* tile = out + (size_t)(ty / 4) * tilesX * 64;
    for (int x = left; x < left + w; x += 4, tile += 64) {
      const int a = at(x), b = at(x + 2);
      __m256i rows[2];
      for (int k = 0; k < 2; ++k) {
        const __m256i quads =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(rows2[k] + a))),
                                    _mm_loadu_si128((const __m128i*)(rows2[k] + b)), 1);
        rows[k] = _mm256_permutevar8x32_epi32(_mm256_or_si256(_mm256_shuffle_epi8(quads, shuffle), alpha), order);
      }
      _mm256_storeu_si256((__m256i*)tile, _mm256_permute2x128_si256(rows[0], rows[1], 0x20));
      _mm256_storeu_si256((__m256i*)(tile + 32), _mm256_permute2x128_si256(rows[0], rows[1], 0x31));
    }
  }
}

// IA8: each texel the alpha (opaque) and the luma; tiles of 4 x 4.
void CopyIa8Tiles(const CopySource& src, int w, int h, int tilesX, u8* out) {
  const __m128i opaque = _mm_set1_epi16(0xFF);
  for (int ty = 0; ty < h; ty += 4)
    for (int tx = 0; tx < w; tx += 4) {
      u8* tile = out + (size_t)((ty / 4) * tilesX + tx / 4) * 32;
      for (int r = 0; r < 4; r += 2) {
        const __m128i l = _mm_packs_epi32(LumaOfFour(src.Colors(tx, ty + r)), LumaOfFour(src.Colors(tx, ty + r + 1)));
        _mm_storeu_si128((__m128i*)(tile + 8 * r), _mm_or_si128(_mm_slli_epi16(l, 8), opaque));
      }
    }
}

// I8 (the luma) and Z8 (the depth's top byte): one byte a texel, tiles of 8 x 4.
template <bool kDepth>
void CopyByteTiles(const CopySource& src, int w, int h, int tilesX, u8* out) {
  const __m128i low8 = _mm_set1_epi32(0xFF);
  auto four = [&](int x, int y) {
    return _mm_and_si128(kDepth ? _mm_srli_epi32(src.Depths(x, y), 16) : LumaOfFour(src.Colors(x, y)), low8);
  };
  for (int ty = 0; ty < h; ty += 4)
    for (int tx = 0; tx < w; tx += 8) {
      u8* tile = out + (size_t)((ty / 4) * tilesX + tx / 8) * 32;
      for (int r = 0; r < 4; r += 2) {
        const int y = ty + r;
        const __m128i a = _mm_packs_epi32(four(tx, y), four(tx + 4, y));
        const __m128i b = _mm_packs_epi32(four(tx, y + 1), four(tx + 4, y + 1));
        _mm_storeu_si128((__m128i*)(tile + 8 * r), _mm_packus_epi16(a, b));
      }
    }
}

// The whole tiles of the copy by the loops above; returns how many columns and rows they took
// (none for the other formats).
struct TileSpan {
  int w = 0, h = 0;
};
TileSpan CopyWholeTiles(u32 fmt, const CopySource& src, int w, int h, int tilesX, u8* out) {
  if (!sFastCopies) return {};
  switch (fmt) {
    case GX_TF_RGBA8:
      if (sCopyAvx2 && !src.filter.on && !src.halve && (src.top & 1) == 0)
        CopyRgba8TilesAvx2(src.left, src.top, w & ~3, h & ~3, tilesX, out);
      else
        CopyRgba8Tiles(src, w & ~3, h & ~3, tilesX, out);
      return {w & ~3, h & ~3};
    case GX_TF_IA8:
      CopyIa8Tiles(src, w & ~3, h & ~3, tilesX, out);
      return {w & ~3, h & ~3};
    case GX_TF_I8:
      CopyByteTiles<false>(src, w & ~7, h & ~3, tilesX, out);
      return {w & ~7, h & ~3};
    case GX_TF_Z8:
      CopyByteTiles<true>(src, w & ~7, h & ~3, tilesX, out);
      return {w & ~7, h & ~3};
    default:
      return {};
  }
}

}  // namespace

void GXStandIn_SetFastTextureCopies(bool on) { sFastCopies = on; }
void GXStandIn_SetTextureCopyAvx2(bool on) { sCopyAvx2 = on && HasAvx2(); }

void GXCopyTex(void* dest, u8 clear) {
  if (gRecording) Record("GXCopyTex", "%p, %u", dest, clear);
  RasterSync();
  const State& s = gState;
  const int left = s.texCopySrc[0], top = s.texCopySrc[1];
  const int w = s.texCopyDstW, h = s.texCopyDstH;
  const u32 fmt = s.texCopyFormat;
  if (dest && w > 0 && h > 0) {
    const TileInfo ti = TileOf(fmt);
    const int tilesX = (w + ti.tw - 1) / ti.tw;
    const int step = s.texCopyMipmap ? 2 : 1;
    const VFilter filter = CopyVFilter();
    const int lastRow = top + s.texCopySrc[3] - 1;
    // Colour of source pixel (sx, sy), filtered with its neighbours within the source rectangle.
    auto sourceColor = [&](int sx, int sy) {
      return CopyColor(filter, sx, sy, sy > top ? sy - 1 : sy, sy < lastRow ? sy + 1 : sy);
    };
    u8* out = static_cast<u8*>(dest);
    auto copyPixel = [&](int x, int y) {
      // Source pixel (a 2 x 2 box when the copy halves the size).
      u32 color, depth;
      if (step == 1) {
        color = sourceColor(left + x, top + y);
        depth = EfbDepthClamped(left + x, top + y);
      } else {
        u32 acc[3] = {0, 0, 0}, z = 0;
        for (int k = 0; k < 4; ++k) {
          const u32 c = sourceColor(left + 2 * x + (k & 1), top + 2 * y + (k >> 1));
          acc[0] += c & 0xFF, acc[1] += (c >> 8) & 0xFF, acc[2] += (c >> 16) & 0xFF;
          z += EfbDepthClamped(left + 2 * x + (k & 1), top + 2 * y + (k >> 1)) >> 2;
        }
        color = ((acc[0] + 2) >> 2) | ((acc[1] + 2) >> 2) << 8 | ((acc[2] + 2) >> 2) << 16 | 0xFF000000u;
        depth = z;
      }
      u8* tile = out + (size_t)((y / ti.th) * tilesX + (x / ti.tw)) * ti.bytes;
      const int i = (y % ti.th) * ti.tw + (x % ti.tw);
      const u8 r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF, a = 0xFF;
      switch (fmt) {
        case GX_TF_RGBA8:
          tile[2 * i] = a, tile[2 * i + 1] = r;
          tile[32 + 2 * i] = g, tile[32 + 2 * i + 1] = b;
          break;
        case GX_TF_IA8:
          tile[2 * i] = a, tile[2 * i + 1] = Luma(color);
          break;
        case GX_TF_I8:
          tile[i] = Luma(color);
          break;
        case GX_TF_I4: {
          const u8 l = Luma(color) >> 4;
          u8& byte = tile[i >> 1];
          byte = (i & 1) ? (u8)((byte & 0xF0) | l) : (u8)((byte & 0x0F) | l << 4);
          break;
        }
        case GX_TF_IA4:
          tile[i] = (u8)(0xF0 | Luma(color) >> 4);
          break;
        case GX_TF_RGB565: {
          const u16 v = (u16)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
          tile[2 * i] = (u8)(v >> 8), tile[2 * i + 1] = (u8)v;
          break;
        }
        case GX_TF_RGB5A3: {
          const u16 v = (u16)(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
          tile[2 * i] = (u8)(v >> 8), tile[2 * i + 1] = (u8)v;
          break;
        }
        case GX_TF_Z8:
          tile[i] = (u8)(depth >> 16);
          break;
        default:
          break;
      }
    };
    TileSpan fast;
    if ((left & 1) == 0 && left >= 0 && top >= 0 && left + w * step <= kGXEfbWidth && top + h * step <= kGXEfbHeight)
      fast = CopyWholeTiles(fmt, CopySource{filter, left, top, lastRow, step == 2}, w, h, tilesX, out);
    for (int y = 0; y < h; ++y)
      for (int x = y < fast.h ? fast.w : 0; x < w; ++x) copyPixel(x, y);
    InvalidateTexturesIn(dest, out + GXGetTexBufferSize((u16)w, (u16)h, fmt, 0, 0));
  }
  if (clear) ClearRect(left, top, s.texCopySrc[2], s.texCopySrc[3]);
}
