// Frame-buffer clears, display copies and texture copies of the graphics stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "platform/vi/vihost.h"
#include "tests/platform/gxtestutil.h"

namespace {

class GXCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    GXStandIn_Reset();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
  }
  // Copies the frame to an external frame buffer and returns the decoded RGB pixel.
  std::vector<u8> CopyAndDecode(u8 clear) {
    std::vector<u8> xfb(640 * 480 * 2, 0), rgb(640 * 480 * 3);
    GXCopyDisp(xfb.data(), clear);
    VIHost_DecodeXfb(xfb.data(), 640, 480, rgb.data());
    return rgb;
  }
  static u32 RgbAt(const std::vector<u8>& rgb, int x, int y) {
    const u8* p = &rgb[(y * 640 + x) * 3];
    return PackRgba(p[0], p[1], p[2]);
  }
};

TEST_F(GXCopy, ClearColourShowsAfterTheCopyAndTheNextFrameStartsClean) {
  struct Case {
    GXColor clear;
  } cases[] = {{{255, 0, 0, 255}}, {{255, 255, 255, 255}}, {{32, 64, 128, 255}}, {{0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.clear.r) << "," << int(c.clear.g) << "," << int(c.clear.b));
    GXStandIn_PokeColor(10, 20, PackRgba(0, 255, 0));  // a pixel pair: the two share their chroma
    GXStandIn_PokeColor(11, 20, PackRgba(0, 255, 0));
    GXStandIn_PokeZ(10, 20, 0x123456);
    GXSetCopyClear(c.clear, 0xFFFFFF);

    // The copy shows what was drawn, then clears colour and depth.
    std::vector<u8> first = CopyAndDecode(1);
    EXPECT_TRUE(Near(RgbAt(first, 10, 20), PackRgba(0, 255, 0), 3));
    const u32 want = PackRgba(c.clear.r, c.clear.g, c.clear.b);
    for (int y : {0, 20, 479})
      for (int x : {0, 10, 639}) {
        EXPECT_EQ(GXStandIn_PeekColor(x, y), want);  // the pixel format keeps no alpha: it reads 255
        EXPECT_EQ(GXStandIn_PeekZ(x, y), 0xFFFFFFu);
      }
    // The next frame shows the clear colour everywhere.
    std::vector<u8> second = CopyAndDecode(1);
    EXPECT_TRUE(Near(RgbAt(second, 10, 20), want, 3));
    EXPECT_TRUE(Near(RgbAt(second, 639, 479), want, 3));
  }
}

TEST_F(GXCopy, DisplayCopyWithoutClearKeepsTheFrame) {
  GXStandIn_PokeColor(5, 5, PackRgba(200, 100, 50));
  GXStandIn_PokeZ(5, 5, 77);
  CopyAndDecode(0);
  EXPECT_EQ(GXStandIn_PeekColor(5, 5), PackRgba(200, 100, 50));
  EXPECT_EQ(GXStandIn_PeekZ(5, 5), 77u);
}

// A pattern that differs in every pixel and channel.
u32 PatternAt(int x, int y) { return PackRgba((x * 7 + y) & 0xFF, (x + y * 13) & 0xFF, (x * y + 3) & 0xFF); }
u8 LumaOf(u32 c) { return (u8)((77 * Chan(c, 0) + 150 * Chan(c, 1) + 29 * Chan(c, 2) + 128) >> 8); }

// The vertical filter coefficients of the video modes.
const u8 kVFilter[7] = {8, 8, 10, 12, 10, 8, 8};

// The colour a copy takes from pixel (x, y) of a source rectangle from row top to row bottom: with
// filter coefficients, the rows above and below mixed in by the grouped coefficients (in 1/64),
// rounded; rows past the rectangle repeat its edge rows.
u32 SourceColor(int x, int y, int top, int bottom, const u8* vfilter) {
  auto at = [x](int yy) { return GXStandIn_PeekColor(std::clamp(x, 0, 639), std::clamp(yy, 0, 479)); };
  if (!vfilter) return at(y);
  const u32 a = at(std::max(y - 1, top)), b = at(y), c = at(std::min(y + 1, bottom));
  const int wa = vfilter[0] + vfilter[1], wb = vfilter[2] + vfilter[3] + vfilter[4], wc = vfilter[5] + vfilter[6];
  int ch[3];
  for (int i = 0; i < 3; ++i)
    ch[i] = std::min(255, (int)std::floor((wa * Chan(a, i) + wb * Chan(b, i) + wc * Chan(c, i)) / 64.0 + 0.5));
  return PackRgba(ch[0], ch[1], ch[2]);
}

// The display copy as floating-point arithmetic defines it: Y per pixel, U and V of the pair's
// mean, after the gamma curve, each rounded.
struct DispCopy {
  int left, top, srcW, srcH, dstW, dstH;
  f32 yScale;
  u32 gamma;
  const u8* vfilter = nullptr;  // vertical filter coefficients, or off
};
std::vector<u8> ReferenceDisplayCopy(const DispCopy& d) {
  std::vector<u8> out((size_t)d.dstW * 2 * d.dstH, 0);
  const int w = std::min(d.dstW, d.srcW), lines = std::min((int)(d.srcH * d.yScale), d.dstH);
  const f64 g = d.gamma == 1 ? 1.7 : (d.gamma == 2 ? 2.2 : 1.0);
  auto to8 = [](f64 f) { return (u8)std::clamp((int)std::floor(f + 0.5), 0, 255); };
  f64 curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = (f64)std::lround(255.0 * std::pow(i / 255.0, 1.0 / g));
  for (int oy = 0; oy < lines; ++oy) {
    const int sy = d.top + (int)(oy / d.yScale);  // rows past the frame repeat its last one
    for (int x = 0; x < w; x += 2) {
      f64 y[2], u = 0, v = 0;
      for (int k = 0; k < 2; ++k) {
        const u32 c = SourceColor(d.left + x + k, sy, d.top, d.top + d.srcH - 1, d.vfilter);
        f64 rgb[3];
        for (int i = 0; i < 3; ++i) rgb[i] = curve[Chan(c, i)];
        y[k] = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        u += (-0.168736 * rgb[0] - 0.331264 * rgb[1] + 0.5 * rgb[2]) / 2;
        v += (0.5 * rgb[0] - 0.418688 * rgb[1] - 0.081312 * rgb[2]) / 2;
      }
      u8* p = &out[(size_t)oy * d.dstW * 2 + x * 2];
      p[0] = to8(y[0]);
      p[1] = to8(128 + u);
      if (x + 1 < w) p[2] = to8(y[1]), p[3] = to8(128 + v);
    }
  }
  return out;
}

TEST_F(GXCopy, DisplayCopyMatchesTheFloatingPointConversion) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      GXStandIn_PokeColor(x, y, PackRgba((x * 7 + y) & 0xFF, (x + y * 13) & 0xFF, (x * y + 3) & 0xFF));
  // Saturated colours, where U and V reach their ends.
  const u32 ends[] = {PackRgba(0, 0, 255),   PackRgba(255, 255, 0),   PackRgba(255, 0, 0),
                      PackRgba(0, 255, 255), PackRgba(255, 255, 255), PackRgba(0, 0, 0)};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 2; ++k) GXStandIn_PokeColor(16 + 2 * i + k, 0, ends[i]);
  const DispCopy cases[] = {
      {0, 0, 640, 480, 640, 480, 1.0f, 0},  // the whole frame
      {3, 5, 101, 50, 101, 60, 1.0f, 0},    // odd start and width
      {8, 16, 64, 40, 64, 60, 1.5f, 0},     // stretched rows
      {0, 0, 640, 480, 640, 480, 1.0f, 1},  // gamma 1.7
      {600, 470, 64, 16, 64, 16, 1.0f, 2},  // past the frame's edges, gamma 2.2
      {100, 7, 320, 9, 320, 9, 1.0f, 0},
  };
  // With the vertical filter of the video modes, and with other coefficients (8, 40, 16 in 1/64).
  const u8 skewed[7] = {4, 4, 12, 16, 12, 8, 8};
  for (const u8* vfilter : {(const u8*)nullptr, kVFilter, skewed})
    for (DispCopy c : cases) {
      c.vfilter = vfilter;
      SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.srcW << "x" << c.srcH << " gamma "
                                      << c.gamma << " filter " << (vfilter ? (int)vfilter[0] : -1));
      GXSetCopyFilter(0, nullptr, vfilter != nullptr, vfilter ? vfilter : kVFilter);
      GXSetDispCopySrc((u16)c.left, (u16)c.top, (u16)c.srcW, (u16)c.srcH);
      GXSetDispCopyDst((u16)c.dstW, (u16)c.dstH);
      GXSetDispCopyYScale(c.yScale);
      GXSetDispCopyGamma(c.gamma);
      std::vector<u8> xfb((size_t)c.dstW * 2 * c.dstH, 0);
      GXCopyDisp(xfb.data(), 0);
      const std::vector<u8> want = ReferenceDisplayCopy(c);
      int wrong = 0;
      for (size_t i = 0; i < xfb.size(); ++i)
        if (std::abs(xfb[i] - want[i]) > 1 && ++wrong <= 5)
          ADD_FAILURE() << "byte " << i << ": " << (int)xfb[i] << ", want " << (int)want[i];
      EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GXCopy, ACopyOfAClearedFrameIsTheSameAsOfADrawnOne) {
  // A frame known to be one colour (cleared) is copied by repeating one converted pair; it must give
  // the bytes of the same colour copied pixel by pixel, with raster off too.
  const GXColor clear = {200, 40, 90, 255};
  const u32 rgb = PackRgba(200, 40, 90);
  for (u32 gamma : {0u, 2u}) {
    SCOPED_TRACE(gamma);
    GXStandIn_Reset();
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyGamma(gamma);
    GXSetCopyClear(clear, 0xFFFFFF);
    std::vector<u8> xfb(640 * 480 * 2, 0), cleared, drawn;
    GXCopyDisp(xfb.data(), 1);
    GXStandIn_SetRasterEnabled(false);
    GXBegin(GX_PRIM_TRIANGLES, 0, 3);  // dropped
    for (int i = 0; i < 3; ++i) GXPosition3f32((f32)(i * 100), (f32)(i * i * 50), 0);
    GXStandIn_SetRasterEnabled(true);
    GXCopyDisp(xfb.data(), 1);
    cleared = xfb;
    EXPECT_EQ(GXStandIn_PeekZ(5, 5), 0xFFFFFFu);
    GXStandIn_PokeColor(5, 5, rgb);  // the same colour, but the frame is no longer known to be one colour
    std::fill(xfb.begin(), xfb.end(), 0);
    GXCopyDisp(xfb.data(), 0);
    drawn = xfb;
    EXPECT_TRUE(cleared == drawn);
    EXPECT_NE(cleared[0], 0);
  }
}

TEST_F(GXCopy, TextureCopyLandsTopRowFirstAndDecodesBack) {
  struct Case {
    u32 format;
    int left, top, width, height;
  } cases[] = {
      {GX_TF_RGBA8, 16, 8, 16, 8},     // whole tiles
      {GX_TF_RGBA8, 3, 5, 13, 7},      // partial tiles at the right and bottom
      {GX_TF_RGBA8, 2, 7, 14, 10},     // whole tiles from an even column, then partial ones
      {GX_TF_RGBA8, 102, 54, 26, 10},  // to the pattern's right edge
      {GX_TF_IA8, 0, 0, 9, 6},        {GX_TF_I8, 100, 40, 17, 9}, {GX_TF_Z8, 7, 1, 8, 4},
  };
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      GXStandIn_PokeColor(x, y, PatternAt(x, y));
      GXStandIn_PokeZ(x, y, (u32)(x * 65536 + y * 3));
    }
  for (const u8* vfilter : {(const u8*)nullptr, kVFilter})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << " at " << c.left << "," << c.top
                                      << (vfilter ? " filtered" : ""));
      GXSetCopyFilter(0, nullptr, vfilter != nullptr, kVFilter);
      std::vector<u8> tex(GXGetTexBufferSize((u16)c.width, (u16)c.height, c.format, 0, 0), 0xCD);
      GXSetTexCopySrc((u16)c.left, (u16)c.top, (u16)c.width, (u16)c.height);
      GXSetTexCopyDst((u16)c.width, (u16)c.height, c.format, 0);
      GXCopyTex(tex.data(), 0);
      std::vector<u32> texels(c.width * c.height);
      ASSERT_TRUE(GXStandIn_DecodeTexture(tex.data(), c.width, c.height, c.format, texels.data()));
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          // Depth is never filtered.
          const u32 src = SourceColor(c.left + x, c.top + y, c.top, c.top + c.height - 1, vfilter);
          u32 want = 0;
          switch (c.format) {
            case GX_TF_RGBA8:
              want = src;
              break;
            case GX_TF_IA8:
              want = PackRgba(LumaOf(src), LumaOf(src), LumaOf(src), 255);
              break;
            case GX_TF_I8: {
              const u8 l = LumaOf(src);
              want = PackRgba(l, l, l, l);
              break;
            }
            case GX_TF_Z8: {
              const u8 z = (u8)(((c.left + x) * 65536 + (c.top + y) * 3) >> 16);
              want = PackRgba(z, z, z, z);
              break;
            }
          }
          ASSERT_EQ(texels[y * c.width + x], want) << "texel " << x << "," << y;
        }
      // The copy without clear leaves the frame as it was.
      EXPECT_EQ(GXStandIn_PeekColor(c.left, c.top), PatternAt(c.left, c.top));
    }
}

// The display copy takes rows from a block's first column sixteen pixels at a time, from other even
// columns eight at a time and from odd ones pair by pair: the same frame content copied from
// columns 16, 2 and 1 gives the same bytes, byte for byte, for rectangles starting at even and odd
// rows, reaching the frame's last row, stretched, with the vertical filter on and off.
TEST_F(GXCopy, DisplayCopyLoopsGiveTheSameBytes) {
  const auto colour = [](int x, int y) {
    return PackRgba((x * 7 + y * 29) & 0xFF, (x * 3 + y * y * 13) & 0xFF, (x * y + 3 * y + 5) & 0xFF);
  };
  struct Case {
    int top, h;
    f32 yScale;
  };
  const Case cases[] = {{0, 480, 1.0f}, {5, 40, 1.0f}, {8, 33, 1.0f}, {451, 29, 1.0f}, {7, 40, 1.5f}};
  for (bool filter : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "top " << c.top << " rows " << c.h << " scale " << c.yScale << " filter "
                                      << filter);
      std::vector<u8> copies[3];
      const int lefts[3] = {16, 2, 1};
      for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 480; ++y)
          for (int x = 0; x < 640; ++x) GXStandIn_PokeColor(x, y, colour(x - lefts[k], y));
        GXSetCopyFilter(0, nullptr, filter, kVFilter);
        GXSetDispCopySrc((u16)lefts[k], (u16)c.top, 608, (u16)c.h);
        const int lines = (int)(c.h * c.yScale);
        GXSetDispCopyDst(608, (u16)lines);
        GXSetDispCopyYScale(c.yScale);
        copies[k].assign((size_t)608 * 2 * lines, 0);
        GXCopyDisp(copies[k].data(), 0);
      }
      EXPECT_TRUE(copies[0] == copies[1]) << "sixteen against eight at a time";
      EXPECT_TRUE(copies[0] == copies[2]) << "sixteen at a time against pair by pair";
    }
}

TEST_F(GXCopy, VerticalFilterSpreadsAOnePixelRow) {
  // A white row on black: filtered, the rows around it take a quarter and it keeps half; at the
  // edge of the source rectangle the edge row stands in for the row beyond it.
  for (int x = 0; x < 640; ++x) GXStandIn_PokeColor(x, 100, PackRgba(255, 255, 255));
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "filter on" : "filter off");
    GXSetCopyFilter(0, nullptr, on, kVFilter);
    const std::vector<u8> rgb = CopyAndDecode(0);
    const int want[5] = {0, on ? 64 : 0, on ? 128 : 255, on ? 64 : 0, 0};
    for (int x : {0, 17, 320, 639})
      for (int k = 0; k < 5; ++k) EXPECT_NEAR(Chan(RgbAt(rgb, x, 98 + k), 0), want[k], 2) << x << "," << 98 + k;

    u8 tex[32];  // one 8 x 4 tile of I8: rows 99 to 102, the white one first of its own rectangle
    GXSetTexCopySrc(300, 99, 8, 4);
    GXSetTexCopyDst(8, 4, GX_TF_I8, 0);
    GXCopyTex(tex, 0);
    const int wantTex[4] = {on ? 64 : 0, on ? 128 : 255, on ? 64 : 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(tex[k * 8 + 3], wantTex[k]) << "row " << 99 + k;
    GXSetTexCopySrc(300, 100, 8, 4);
    GXCopyTex(tex, 0);
    EXPECT_EQ(tex[3], on ? 191 : 255);
  }
}

// The tile loops (baseline and AVX2) against the copy pixel by pixel, byte for byte, over
// rectangles at odd and even columns and rows, whole and partial tiles, the frame's far corner,
// with each kind of filter and the halving on and off.
TEST_F(GXCopy, TileLoopsCopyTheSameBytesAsPixelByPixel) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const u32 h = ((u32)x * 73856093u ^ (u32)y * 19349663u) * 0x9E3779B1u;
      GXStandIn_PokeColor(x, y, h >> 8);
      GXStandIn_PokeZ(x, y, h ^ (h >> 13));
    }
  struct Rect {
    int left, top, width, height;
  } rects[] = {{0, 0, 136, 72}, {4, 2, 24, 12},     {2, 1, 13, 7}, {6, 3, 17, 9},   {10, 6, 8, 4},
               {3, 5, 12, 8},   {626, 470, 14, 10}, {0, 0, 1, 1},  {100, 50, 7, 3}, {2, 6, 30, 22}};
  const u32 formats[] = {GX_TF_RGBA8, GX_TF_IA8, GX_TF_I8, GX_TF_Z8, GX_TF_RGB565};
  // Off, the standard weights, uneven ones that overshoot 255, the largest there are.
  const u8 uneven[7] = {2, 6, 20, 21, 22, 10, 13}, largest[7] = {63, 63, 63, 63, 63, 63, 63};
  const u8* const filters[4] = {nullptr, kVFilter, uneven, largest};
  for (const u32 format : formats)
    for (const Rect& r : rects)
      for (int mode = 0; mode < 8; ++mode) {
        const u8* filter = filters[mode & 3];
        const bool halve = mode & 4;
        const u16 w = (u16)(halve ? r.width / 2 : r.width), h = (u16)(halve ? r.height / 2 : r.height);
        if (!w || !h) continue;
        SCOPED_TRACE(testing::Message() << "format " << format << " at " << r.left << "," << r.top << " size "
                                        << r.width << " x " << r.height << " filter " << (mode & 3)
                                        << (halve ? " halved" : ""));
        GXSetCopyFilter(0, nullptr, filter != nullptr, filter ? filter : kVFilter);
        GXSetTexCopySrc((u16)r.left, (u16)r.top, (u16)r.width, (u16)r.height);
        GXSetTexCopyDst(w, h, format, halve);
        const size_t size = GXGetTexBufferSize(w, h, format, 0, 0);
        auto copy = [&](bool fast, bool avx2) {
          GXStandIn_SetFastTextureCopies(fast);
          GXStandIn_SetTextureCopyAvx2(avx2);
          std::vector<u8> tex(size, 0xCD);
          GXCopyTex(tex.data(), 0);
          return tex;
        };
        const std::vector<u8> want = copy(false, false);
        EXPECT_EQ(copy(true, false), want) << "baseline loops";
        EXPECT_EQ(copy(true, true), want) << "AVX2 loops";
      }
  GXStandIn_SetFastTextureCopies(true);
  GXStandIn_SetTextureCopyAvx2(true);
}

TEST_F(GXCopy, RGBA8TileLayoutHoldsAlphaRedThenGreenBlue) {
  GXStandIn_PokeColor(0, 0, PackRgba(0x11, 0x22, 0x33));
  GXStandIn_PokeColor(1, 0, PackRgba(0x44, 0x55, 0x66));
  GXStandIn_PokeColor(0, 1, PackRgba(0x77, 0x88, 0x99));
  u8 tile[64] = {};
  GXSetTexCopySrc(0, 0, 4, 4);
  GXSetTexCopyDst(4, 4, GX_TF_RGBA8, 0);
  GXCopyTex(tile, 0);
  EXPECT_EQ(tile[0], 0xFF);  // alpha of the first texel
  EXPECT_EQ(tile[1], 0x11);
  EXPECT_EQ(tile[2], 0xFF);
  EXPECT_EQ(tile[3], 0x44);
  EXPECT_EQ(tile[9], 0x77);  // second row starts at texel 4
  EXPECT_EQ(tile[32], 0x22);
  EXPECT_EQ(tile[33], 0x33);
  EXPECT_EQ(tile[34], 0x55);
  EXPECT_EQ(tile[41], 0x99);
}

TEST_F(GXCopy, ClearingCopiesClearOnlyTheirSourceRectangle) {
  GXSetCopyClear(GXColor{9, 8, 7, 255}, 0x000100);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) GXStandIn_PokeColor(x, y, PackRgba(1, 2, 3));
  // A zero-size copy writes nothing and only clears.
  u8 guard[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  GXSetTexCopySrc(2, 2, 4, 3);
  GXSetTexCopyDst(0, 0, GX_TF_RGBA8, 0);
  GXCopyTex(guard, 1);
  EXPECT_EQ(guard[0], 0xAB);
  EXPECT_EQ(GXStandIn_PeekColor(2, 2), PackRgba(9, 8, 7));
  EXPECT_EQ(GXStandIn_PeekColor(5, 4), PackRgba(9, 8, 7));
  EXPECT_EQ(GXStandIn_PeekZ(5, 4), 0x100u);
  EXPECT_EQ(GXStandIn_PeekColor(6, 4), PackRgba(1, 2, 3));
  EXPECT_EQ(GXStandIn_PeekColor(5, 5), PackRgba(1, 2, 3));
  EXPECT_EQ(GXStandIn_PeekColor(1, 2), PackRgba(1, 2, 3));
}

TEST(GXBufferSize, TiledSizesRoundUpToWholeTiles) {
  struct Case {
    u16 w, h;
    u32 format;
    u32 bytes;
  } cases[] = {
      {640, 480, GX_TF_RGBA8, 1228800}, {640, 480, GX_TF_IA8, 614400}, {400, 400, GX_TF_Z8, 160000},
      {5, 5, GX_TF_RGBA8, 256},         {9, 3, GX_TF_I8, 64},          {8, 8, GX_TF_CMPR, 32},
      {16, 16, GX_TF_I4, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.format, 0, 0), c.bytes) << c.w << "x" << c.h;
}

TEST(GXRecorder, KeepsCallsWithTheirArguments) {
  GXStandIn_Reset();
  GXRecord_Start();
  GXSetZMode(1, GX_CMP_LEQUAL, 0);
  GXSetBlendMode(1, 4, 5, 5);
  GXSetCopyClear(GXColor{1, 2, 3, 4}, 0xFFFFFF);
  GXSetViewport(0, 240, 320, 240, 0, 1);
  GXRecord_Stop();
  GXSetCullMode(2);  // not recorded
  const std::vector<std::string> want = {"GXSetZMode(1, 3, 0)", "GXSetBlendMode(1, 4, 5, 5)",
                                         "GXSetCopyClear((1, 2, 3, 4), 0xFFFFFF)",
                                         "GXSetViewport(0, 240, 320, 240, 0, 1)"};
  EXPECT_EQ(GXRecord_Texts(), want);
  EXPECT_EQ(GXRecord_Count("GXSetZMode"), 1);
  EXPECT_EQ(GXRecord_Count("GXSetCullMode"), 0);
}

TEST(GXRecorder, KeepsWholePrimitivesWhenAsked) {
  GXStandIn_Reset();
  GXStandIn_SetRasterEnabled(false);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  auto strip = [] {
    GXBegin(GX_PRIM_TRIANGLESTRIP, 0, 3);
    GXPosition3f32(1, 2, 0);
    GXColor4u8(255, 128, 0, 255);
    GXTexCoord2f32(0, 1);
    GXPosition3f32(3.5f, 4, 0);
    GXColor4u8(255, 128, 0, 255);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(5, -6, 7);
    GXColor4u8(1, 2, 3, 4);
    GXTexCoord2f32(0.5f, 0);
    GXEnd();
  };
  GXRecord_Start(false, true);
  strip();
  std::vector<std::string> prims;
  for (const GXCallRecord& c : GXRecord_Calls())
    if (std::string(c.name) == "GXPrimitive") prims.push_back(c.args);
  EXPECT_EQ(prims, std::vector<std::string>{"0x98, 3: 1 2 0 / 0 1 / 0xFF8000FF; 3.5 4 0 / 1 1 / 0xFF8000FF; "
                                            "5 -6 7 / 0.5 0 / 0x01020304"});
  GXRecord_Start();  // off unless asked
  strip();
  EXPECT_EQ(GXRecord_Count("GXPrimitive"), 0);
  GXRecord_Stop();
  GXStandIn_SetRasterEnabled(true);
}

}  // namespace
