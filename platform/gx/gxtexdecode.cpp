// Graphics stand-in: decoding of the console's tiled, big-endian texture formats into plain
// rows of RGBA texels (r | g << 8 | b << 16 | a << 24).
#include "platform/gx/gxtexdecode.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/gx/gxstate.h"

namespace gxsi {

// Turns a texture image stored tile by tile into plain rows of 32-bit texels. DecodeTexture walks
// the tiles, expands each into a small buffer in the tile's own row order, then copies the part
// that lies inside the image to the output. The helpers widen narrow channels to 8 bits, and
// PaletteColor resolves the index formats through the caller's palette. Nothing is kept between
// calls.
static inline u32 Rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }
static inline u32 Ex4(u32 v) { return v << 4 | v; }
// The top bits are repeated in the low ones so that both ends of the range are reached: 31 gives
// 248 | 7 = 255, where a plain shift would stop at 248, and 0 stays 0.
static inline u32 Ex5(u32 v) { return v << 3 | v >> 2; }
static inline u32 Ex6(u32 v) { return v << 2 | v >> 4; }
// Three bits need two repeats to fill the byte: 5 (101) gives 160 | 20 | 2 = 182.
static inline u32 Ex3(u32 v) { return v << 5 | v << 2 | v >> 1; }

static inline u32 FromRGB565(u16 v) { return Rgba(Ex5(v >> 11), Ex6((v >> 5) & 63), Ex5(v & 31), 255); }
static inline u32 FromRGB5A3(u16 v) {
  if (v & 0x8000) return Rgba(Ex5((v >> 10) & 31), Ex5((v >> 5) & 31), Ex5(v & 31), 255);
  // With the top bit clear, colour drops to 4 bits a channel to make room for 3 bits of alpha:
  // 0x3F00 is full red with alpha 3, widened to 109.
  return Rgba(Ex4((v >> 8) & 15), Ex4((v >> 4) & 15), Ex4(v & 15), Ex3((v >> 12) & 7));
}
static inline u32 FromIA8(u16 v) {  // alpha in the high byte, intensity in the low byte
  const u32 i = v & 0xFF;
  return Rgba(i, i, i, v >> 8);
}

u32 PaletteColor(const u8* tlut, u32 tlutFormat, u32 entries, u32 index) {
  // A missing palette or an index past its end gives transparent black instead of a read outside
  // the entries.
  if (!tlut || index >= entries) return 0;
  const u16 v = (u16)(tlut[2 * index] << 8 | tlut[2 * index + 1]);
  switch (tlutFormat) {
    case GX_TL_RGB565:
      return FromRGB565(v);
    case GX_TL_RGB5A3:
      return FromRGB5A3(v);
    default:
      return FromIA8(v);
  }
}

// One 4 x 4 block of the compressed format: two RGB565 end colours (big-endian) and sixteen
// 2-bit indices, the first texel in the top bits.
static void DecodeCmprBlock(const u8* b, u32 out[16]) {
  const u16 c0 = (u16)(b[0] << 8 | b[1]), c1 = (u16)(b[2] << 8 | b[3]);
  u32 pal[4];
  const u32 r0 = Ex5(c0 >> 11), g0 = Ex6((c0 >> 5) & 63), b0 = Ex5(c0 & 31);
  const u32 r1 = Ex5(c1 >> 11), g1 = Ex6((c1 >> 5) & 63), b1 = Ex5(c1 & 31);
  pal[0] = Rgba(r0, g0, b0, 255);
  pal[1] = Rgba(r1, g1, b1, 255);
  // The raw 16-bit values are compared, so the order of the end colours picks the mode. End reds
  // of 255 and 0 give 170 and 85 here; in the other branch both entries get 127 and index 3 is
  // transparent. Equal ends take that branch too.
  if (c0 > c1) {
    pal[2] = Rgba((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
    pal[3] = Rgba((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
  } else {
    pal[2] = Rgba((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
    pal[3] = Rgba((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 0);
  }
  for (int row = 0; row < 4; ++row) {
    const u8 bits = b[4 + row];
    for (int x = 0; x < 4; ++x) out[row * 4 + x] = pal[(bits >> (6 - 2 * x)) & 3];
  }
}

bool DecodeTexture(const void* image, int width, int height, u32 format, const u8* tlut, u32 tlutFormat,
                   u32 tlutEntries, u32* out) {
  if (!image || width <= 0 || height <= 0) return false;
  const u8* src = static_cast<const u8*>(image);
  const TileInfo ti = TileOf(format);
  // Rounded up, as a partly covered tile is still stored whole: a width of 10 with tiles 4 wide
  // takes 3 tiles, so the source must hold the padding too.
  const int tilesX = (width + ti.tw - 1) / ti.tw, tilesY = (height + ti.th - 1) / ti.th;
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx) {
      const u8* tile = src + (size_t)(ty * tilesX + tx) * ti.bytes;
      u32 texels[64];
      const int n = ti.tw * ti.th;
      switch (format) {
        case GX_TF_I4:
          for (int i = 0; i < n; ++i) {
            // Two texels share a byte, the even one in the high four bits.
            const u32 v = Ex4((tile[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
            texels[i] = Rgba(v, v, v, v);
          }
          break;
        case GX_TF_I8:
        case GX_TF_Z8:
          for (int i = 0; i < n; ++i) texels[i] = Rgba(tile[i], tile[i], tile[i], tile[i]);
          break;
        case GX_TF_IA4:
          for (int i = 0; i < n; ++i) {
            const u32 v = Ex4(tile[i] & 15);
            texels[i] = Rgba(v, v, v, Ex4(tile[i] >> 4));
          }
          break;
        case GX_TF_IA8:
          for (int i = 0; i < n; ++i) texels[i] = FromIA8((u16)(tile[2 * i] << 8 | tile[2 * i + 1]));
          break;
        case GX_TF_RGB565:
          for (int i = 0; i < n; ++i) texels[i] = FromRGB565((u16)(tile[2 * i] << 8 | tile[2 * i + 1]));
          break;
        case GX_TF_RGB5A3:
          for (int i = 0; i < n; ++i) texels[i] = FromRGB5A3((u16)(tile[2 * i] << 8 | tile[2 * i + 1]));
          break;
        case GX_TF_RGBA8:
          // Two rows at a time: alpha and red pairs (a | r << 8 as half-words), green and blue pairs
          // (g | b << 8), made into r | g << 8 and b | a << 8 and interleaved.
          for (int half = 0; half < 2; ++half) {
            const __m128i ar = _mm_loadu_si128((const __m128i*)(tile + 16 * half));
            // Alpha and red of all sixteen texels fill the tile's first 32 bytes, green and blue
            // the next 32.
            const __m128i gb = _mm_loadu_si128((const __m128i*)(tile + 32 + 16 * half));
            const __m128i rg = _mm_or_si128(_mm_srli_epi16(ar, 8), _mm_slli_epi16(gb, 8));
            const __m128i ba = _mm_or_si128(_mm_srli_epi16(gb, 8), _mm_slli_epi16(ar, 8));
            _mm_storeu_si128((__m128i*)&texels[8 * half], _mm_unpacklo_epi16(rg, ba));
            _mm_storeu_si128((__m128i*)&texels[8 * half + 4], _mm_unpackhi_epi16(rg, ba));
          }
          break;
        case GX_TF_C4:
          for (int i = 0; i < n; ++i)
            texels[i] = PaletteColor(tlut, tlutFormat, tlutEntries, (tile[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
          break;
        case GX_TF_C8:
          for (int i = 0; i < n; ++i) texels[i] = PaletteColor(tlut, tlutFormat, tlutEntries, tile[i]);
          break;
        case GX_TF_C14X2:
          for (int i = 0; i < n; ++i)
            texels[i] = PaletteColor(tlut, tlutFormat, tlutEntries, (u32)(tile[2 * i] << 8 | tile[2 * i + 1]) & 0x3FFF);
          break;
        case GX_TF_CMPR:
          for (int sub = 0; sub < 4; ++sub) {
            u32 block[16];
            DecodeCmprBlock(tile + sub * 8, block);
            const int ox = (sub & 1) * 4, oy = (sub >> 1) * 4;
            // For sub 3, texel 5 lands at (4 + 1) * 8 + 4 + 1 = 45, row 5 and column 5 of the 8 x
            // 8 tile.
            for (int i = 0; i < 16; ++i) texels[(oy + i / 4) * 8 + ox + i % 4] = block[i];
          }
          break;
        default:
          // Reached on the first tile, before any copy, so the output is left untouched.
          return false;
      }
      // Rows of the tile that lie in the image; whole rows copied at once.
      const int px0 = tx * ti.tw, cols = std::min(ti.tw, width - px0);
      for (int y = 0; y < ti.th; ++y) {
        const int py = ty * ti.th + y;
        if (py >= height) break;
        std::memcpy(&out[(size_t)py * width + px0], &texels[y * ti.tw], (size_t)cols * 4);
      }
    }
  return true;
}

}  // namespace gxsi

bool GXStandIn_DecodeTexture(const void* image, int width, int height, u32 format, u32* out, const void* tlut,
                             u32 tlutFormat, u32 tlutEntries) {
  // The output pointer moves from before the palette arguments to the end.
  return gxsi::DecodeTexture(image, width, height, format, static_cast<const u8*>(tlut), tlutFormat, tlutEntries, out);
}
