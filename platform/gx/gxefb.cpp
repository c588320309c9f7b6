// Graphics stand-in: the embedded frame buffer, display copies (to the YUYV external frame buffer)
// and texture copies (into tiled textures).
#include <cmath>
#include <cstring>

#include "platform/gx/gxstate.h"

namespace gxsi {

alignas(64) static u32 sEfbColor[kGXEfbWidth * kGXEfbHeight];
alignas(64) static u32 sEfbDepth[kGXEfbWidth * kGXEfbHeight];
u32* gEfbColor = sEfbColor;
u32* gEfbDepth = sEfbDepth;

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
  if (x0 == 0 && y0 == 0 && x1 == kGXEfbWidth && y1 == kGXEfbHeight) {
    for (int i = 0; i < kGXEfbWidth * kGXEfbHeight; ++i) {
      gEfbColor[i] = color;
      gEfbDepth[i] = z;
    }
    return;
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int i = EfbIndex(x, y);
      gEfbColor[i] = color;
      gEfbDepth[i] = z;
    }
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

u32 GXStandIn_PeekColor(int x, int y) {
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return 0;
  return gEfbColor[EfbIndex(x, y)] | 0xFF000000u;
}
u32 GXStandIn_PeekZ(int x, int y) {
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return 0;
  return gEfbDepth[EfbIndex(x, y)];
}
void GXStandIn_PokeColor(int x, int y, u32 rgba) {
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return;
  gEfbColor[EfbIndex(x, y)] = rgba | 0xFF000000u;
}
void GXStandIn_PokeZ(int x, int y, u32 z) {
  if (x < 0 || y < 0 || x >= kGXEfbWidth || y >= kGXEfbHeight) return;
  gEfbDepth[EfbIndex(x, y)] = z & 0xFFFFFF;
}

// ---- Display copy -------------------------------------------------------------------------
void GXCopyDisp(void* xfb, u8 clear) {
  if (gRecording) Record("GXCopyDisp", "%p, %u", xfb, clear);
  const State& s = gState;
  const int left = s.dispSrc[0], top = s.dispSrc[1];
  const int srcW = s.dispSrc[2], srcH = s.dispSrc[3];
  const int dstW = s.dispDstW < srcW ? s.dispDstW : srcW;
  int lines = (int)(srcH * s.dispYScale);
  if (lines > s.dispDstH) lines = s.dispDstH;

  u8 gamma[256];
  const f32 g = s.dispGamma == 1 ? 1.7f : (s.dispGamma == 2 ? 2.2f : 1.0f);
  for (int i = 0; i < 256; ++i) gamma[i] = g == 1.0f ? (u8)i : (u8)std::lround(255.0 * std::pow(i / 255.0, 1.0 / g));

  if (xfb) {
    u8* out = static_cast<u8*>(xfb);
    const int stride = s.dispDstW * 2;
    for (int oy = 0; oy < lines; ++oy) {
      const int sy = top + (int)(oy / s.dispYScale);
      u8* row = out + (size_t)oy * stride;
      for (int x = 0; x < dstW; x += 2) {
        f32 yv[2], u = 0, v = 0;
        for (int k = 0; k < 2; ++k) {
          const u32 c = EfbColorClamped(left + x + k, sy);
          const f32 r = gamma[c & 0xFF], gg = gamma[(c >> 8) & 0xFF], b = gamma[(c >> 16) & 0xFF];
          yv[k] = 0.299f * r + 0.587f * gg + 0.114f * b;
          u += -0.168736f * r - 0.331264f * gg + 0.5f * b;
          v += 0.5f * r - 0.418688f * gg - 0.081312f * b;
        }
        auto to8 = [](f32 f) -> u8 { return (u8)(f < 0.0f ? 0 : (f > 255.0f ? 255 : (int)(f + 0.5f))); };
        row[x * 2 + 0] = to8(yv[0]);
        row[x * 2 + 1] = to8(128.0f + u * 0.5f);
        if (x + 1 < dstW) {
          row[x * 2 + 2] = to8(yv[1]);
          row[x * 2 + 3] = to8(128.0f + v * 0.5f);
        }
      }
    }
  }
  if (clear) ClearRect(left, top, srcW, srcH);
  ++gFrameCounter;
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

void GXCopyTex(void* dest, u8 clear) {
  if (gRecording) Record("GXCopyTex", "%p, %u", dest, clear);
  const State& s = gState;
  const int left = s.texCopySrc[0], top = s.texCopySrc[1];
  const int w = s.texCopyDstW, h = s.texCopyDstH;
  const u32 fmt = s.texCopyFormat;
  if (dest && w > 0 && h > 0) {
    const TileInfo ti = TileOf(fmt);
    const int tilesX = (w + ti.tw - 1) / ti.tw;
    const int step = s.texCopyMipmap ? 2 : 1;
    u8* out = static_cast<u8*>(dest);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Source pixel (a 2 x 2 box when the copy halves the size).
        u32 color, depth;
        if (step == 1) {
          color = EfbColorClamped(left + x, top + y);
          depth = EfbDepthClamped(left + x, top + y);
        } else {
          u32 acc[3] = {0, 0, 0}, z = 0;
          for (int k = 0; k < 4; ++k) {
            const u32 c = EfbColorClamped(left + 2 * x + (k & 1), top + 2 * y + (k >> 1));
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
      }
    InvalidateTexturesIn(dest, out + GXGetTexBufferSize((u16)w, (u16)h, fmt, 0, 0));
  }
  if (clear) ClearRect(left, top, s.texCopySrc[2], s.texCopySrc[3]);
}
