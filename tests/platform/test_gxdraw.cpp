// Triangles, coverage, depth, alpha compare and blending of the graphics stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/os/consolemem.h"
#include "platform/os/oscache.h"
#include "tests/platform/gxscene.h"

namespace {

const u32 kRed = PackRgba(255, 0, 0);
const u32 kBlack = PackRgba(0, 0, 0);

// Pixel centre strictly inside a convex polygon given clockwise on the screen (y down).
bool InsideConvex(const std::vector<Vtx>& p, double px, double py) {
  for (size_t i = 0; i < p.size(); ++i) {
    const Vtx& a = p[i];
    const Vtx& b = p[(i + 1) % p.size()];
    if ((b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x) <= 0) return false;
  }
  return true;
}

using GXDraw = GXScene;

// The triangles of a 10 x 10 grid of vertices (vertex j x 10 + i), two a cell, by their indices:
// each inner vertex is sent six times.
std::vector<u16> GridTriangles() {
  std::vector<u16> order;
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      const u16 p = (u16)(j * 10 + i);
      order.insert(order.end(), {p, (u16)(p + 1), (u16)(p + 11), p, (u16)(p + 11), (u16)(p + 10)});
    }
  return order;
}

TEST_F(GXDraw, TrianglesCoverExactlyTheirPixelsAndSharedEdgesDrawOnce) {
  // Additive blending counts how often each pixel is drawn.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
  const u32 step = PackRgba(0, 40, 0);
  struct Case {
    const char* name;
    std::vector<Vtx> quad;  // clockwise on the screen
    bool centresOnEdges;    // corners on pixel centres: the fill rule decides
  } cases[] = {
      {"integer rectangle", {{10, 10, 0, step}, {20, 10, 0, step}, {20, 15, 0, step}, {10, 15, 0, step}}, false},
      {"rectangle through pixel centres",
       {{0.5f, 0.5f, 0, step}, {8.5f, 0.5f, 0, step}, {8.5f, 8.5f, 0, step}, {0.5f, 8.5f, 0, step}},
       true},
      {"rotated quad",
       // On the 1/16-pixel grid that positions snap to.
       {{100.25f, 40.125f, 0, step},
        {160.75f, 70.1875f, 0, step},
        {130.1875f, 130.9375f, 0, step},
        {70.625f, 100.4375f, 0, step}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
    Draw(GX_PRIM_QUADS, c.quad);
    int drawn = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const u32 p = Px(x, y);
        ASSERT_TRUE(p == kBlack || p == step) << "pixel " << x << "," << y << " drawn twice";
        drawn += p == step;
        if (!c.centresOnEdges) {
          ASSERT_EQ(p == step, InsideConvex(c.quad, x + 0.5, y + 0.5)) << x << "," << y;
        }
      }
    if (c.centresOnEdges) {
      // Top and left edges include their centres, bottom and right ones do not: 8 x 8 pixels from (0, 0).
      EXPECT_EQ(drawn, 64);
      EXPECT_EQ(Px(0, 0), step);
      EXPECT_EQ(Px(7, 7), step);
      EXPECT_EQ(Px(8, 3), kBlack);
      EXPECT_EQ(Px(3, 8), kBlack);
    }
  }
}

TEST_F(GXDraw, TriangleEdgeThroughPixelCentresTakesItsSideOnce) {
  // Two triangles sharing a diagonal through pixel centres: every pixel of the square exactly once.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 5);
  const u32 a = PackRgba(0, 0, 40), b = PackRgba(0, 40, 0);
  Draw(GX_PRIM_TRIANGLES, {{0.5f, 0.5f, 0, a}, {8.5f, 0.5f, 0, a}, {0.5f, 8.5f, 0, a}});
  Draw(GX_PRIM_TRIANGLES, {{8.5f, 0.5f, 0, b}, {8.5f, 8.5f, 0, b}, {0.5f, 8.5f, 0, b}});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Px(x, y), x + y < 8 ? a : b) << x << "," << y;
  EXPECT_EQ(CountColor(a), 36);
  EXPECT_EQ(CountColor(b), 28);
}

TEST_F(GXDraw, EveryPrimitiveKindFillsTheSameRectangle) {
  const u32 c = PackRgba(10, 200, 30);
  struct Case {
    u32 prim;
    std::vector<Vtx> v;
  } cases[] = {
      {GX_PRIM_QUADS, {{4, 4, 0, c}, {36, 4, 0, c}, {36, 20, 0, c}, {4, 20, 0, c}}},
      {GX_PRIM_TRIANGLES, {{4, 4, 0, c}, {36, 4, 0, c}, {36, 20, 0, c}, {4, 4, 0, c}, {36, 20, 0, c}, {4, 20, 0, c}}},
      {GX_PRIM_TRIANGLESTRIP, {{4, 4, 0, c}, {36, 4, 0, c}, {4, 20, 0, c}, {36, 20, 0, c}}},
      {GX_PRIM_TRIANGLEFAN, {{4, 4, 0, c}, {36, 4, 0, c}, {36, 20, 0, c}, {4, 20, 0, c}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.prim);
    SetUp();
    Draw(k.prim, k.v);
    EXPECT_EQ(CountColor(c), 32 * 16);
    EXPECT_EQ(Px(4, 4), c);
    EXPECT_EQ(Px(35, 19), c);
    EXPECT_EQ(Px(36, 19), kBlack);
  }
}

TEST_F(GXDraw, LinesAndPointsDrawTheirWidth) {
  GXSetLineWidth(12, 5);  // two pixels
  Draw(GX_PRIM_LINES, {{10, 50, 0, kRed}, {30, 50, 0, kRed}});
  EXPECT_EQ(Px(20, 49), kRed);
  EXPECT_EQ(Px(20, 50), kRed);
  EXPECT_EQ(Px(20, 51), kBlack);
  EXPECT_EQ(Px(9, 50), kBlack);
  GXSetPointSize(24, 5);  // four pixels
  Draw(GX_PRIM_POINTS, {{100, 100, 0, kRed}});
  EXPECT_EQ(Px(98, 98), kRed);
  EXPECT_EQ(Px(101, 101), kRed);
  EXPECT_EQ(Px(102, 101), kBlack);
}

TEST_F(GXDraw, DepthCompareFunctionsAndWriteFlag) {
  // A near quad at depth 0.5, then a second quad nearer, equal or farther.
  const f32 kFirst = 0.5f;
  struct Case {
    u32 func;
    bool nearer, equal, farther;  // whether the second quad is drawn
  } cases[] = {
      {GX_CMP_NEVER, false, false, false}, {GX_CMP_LESS, true, false, false},    {GX_CMP_EQUAL, false, true, false},
      {GX_CMP_LEQUAL, true, true, false},  {GX_CMP_GREATER, false, false, true}, {GX_CMP_NEQUAL, true, false, true},
      {GX_CMP_GEQUAL, false, true, true},  {GX_CMP_ALWAYS, true, true, true},
  };
  const u32 first = PackRgba(0, 0, 255), second = kRed;
  for (const Case& c : cases)
    for (int rel = 0; rel < 3; ++rel) {
      SCOPED_TRACE(testing::Message() << "func " << c.func << " relation " << rel);
      SetUp();
      GXSetZMode(1, GX_CMP_ALWAYS, 1);
      Rect(0, 0, 16, 16, kFirst, first);
      const f32 z2 = rel == 0 ? 0.25f : (rel == 1 ? kFirst : 0.75f);
      GXSetZMode(1, c.func, 1);
      Rect(0, 0, 16, 16, z2, second);
      const bool want = rel == 0 ? c.nearer : (rel == 1 ? c.equal : c.farther);
      EXPECT_EQ(Px(8, 8), want ? second : first);
      const u32 wantZ = (u32)std::lround((want ? z2 : kFirst) * 16777215.0);
      EXPECT_NEAR((double)GXStandIn_PeekZ(8, 8), (double)wantZ, 2.0);
    }
  // Without the write flag the colour passes but the depth stays.
  SetUp();
  GXSetZMode(1, GX_CMP_ALWAYS, 1);
  Rect(0, 0, 16, 16, 0.5f, first);
  GXSetZMode(1, GX_CMP_LESS, 0);
  Rect(0, 0, 16, 16, 0.25f, second);
  EXPECT_EQ(Px(3, 3), second);
  EXPECT_NEAR((double)GXStandIn_PeekZ(3, 3), 0.5 * 16777215.0, 2.0);
  // Depth test off: no compare, no write.
  GXSetZMode(0, GX_CMP_NEVER, 1);
  Rect(0, 0, 16, 16, 0.9f, first);
  EXPECT_EQ(Px(3, 3), first);
  EXPECT_NEAR((double)GXStandIn_PeekZ(3, 3), 0.5 * 16777215.0, 2.0);
}

TEST_F(GXDraw, DepthAtTheFarEndAndInTheBackHalfKeepsItsValue) {
  // A quad at the far end passes less-or-equal against the cleared depth, and depths in the back
  // half keep their exact odd values.
  GXSetZMode(1, GX_CMP_LEQUAL, 1);
  Rect(0, 0, 8, 8, 1.0f, kRed);
  EXPECT_EQ(Px(3, 3), kRed);
  EXPECT_EQ(GXStandIn_PeekZ(3, 3), 16777215u);
  for (u32 want : {8388609u, 12582913u, 16777213u}) {
    SCOPED_TRACE(want);
    GXSetZMode(1, GX_CMP_ALWAYS, 1);
    Rect(0, 0, 8, 8, (f32)want / 16777215.0f, kRed);
    EXPECT_NEAR((double)GXStandIn_PeekZ(3, 3), (double)want, 1.0);
  }
}

TEST_F(GXDraw, DepthOffsetMovesTheDepth) {
  GXSetZMode(1, GX_CMP_ALWAYS, 1);
  GXSetZScaleOffset(1.0f, 0.125f);
  Rect(0, 0, 8, 8, 0.5f, kRed);
  EXPECT_NEAR((double)GXStandIn_PeekZ(1, 1), 0.625 * 16777215.0, 2.0);
}

TEST_F(GXDraw, AlphaCompareDropsTexelsAndTheirDepth) {
  // A 8 x 4 IA8 texture: left half alpha 127 (0.5 of 255, truncated), right half 255.
  alignas(32) u8 tex[64];
  for (int i = 0; i < 32; ++i) {  // two 4 x 4 tiles
    const bool right = i >= 16;
    tex[2 * i] = right ? 255 : 127;
    tex[2 * i + 1] = 200;
  }
  GXTexObj obj;
  GXInitTexObj(&obj, tex, 8, 4, GX_TF_IA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  // Depth always passing (the general loop) and less (the alpha-tested loops of the opaque state).
  for (u32 func : {GX_CMP_ALWAYS, GX_CMP_LESS}) {
    SCOPED_TRACE(func);
    SetUp();
    UseTexture(&obj, GX_TEV_REPLACE);
    GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
    GXSetZCompLoc(0);  // depth after texturing, as the engine sets it with alpha test on
    GXSetZMode(1, func, 1);
    Rect(0, 0, 32, 16, 0.25f, PackRgba(255, 255, 255));
    EXPECT_EQ(Px(4, 4), kBlack);
    EXPECT_EQ(GXStandIn_PeekZ(4, 4), 0xFFFFFFu);
    EXPECT_EQ(Px(20, 4), PackRgba(200, 200, 200));
    EXPECT_LT(GXStandIn_PeekZ(20, 4), 0xFFFFFFu);
  }

  // Two references joined by OR: either test lets the texel through.
  SetUp();
  UseTexture(&obj, GX_TEV_REPLACE);
  GXSetAlphaCompare(GX_CMP_EQUAL, 127, GX_AOP_OR, GX_CMP_NEVER, 0);
  Rect(0, 0, 32, 16, 0.25f, PackRgba(255, 255, 255));
  EXPECT_EQ(Px(4, 4), PackRgba(200, 200, 200));
  EXPECT_EQ(Px(20, 4), kBlack);
}

TEST_F(GXDraw, BlendFactorsOverAKnownBackground) {
  const u32 bg = PackRgba(200, 100, 50);
  const int sr = 0, sg = 128, sb = 255, sa = 64;
  const double a = sa / 255.0;
  struct Case {
    u32 type, src, dst;
    double r, g, b;
  } cases[] = {
      {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, sr * a + 200 * (1 - a), sg * a + 100 * (1 - a),
       sb * a + 50 * (1 - a)},
      {GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, 200, 228, 255},
      {GX_BM_BLEND, GX_BL_CLR, GX_BL_ZERO, 0, 128 * 100 / 255.0, 255 * 50 / 255.0},  // source x destination
      {GX_BM_BLEND, GX_BL_ZERO, GX_BL_INVCLR, 200, 100 * (127 / 255.0), 0},          // darkened by the source
      {GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA, sr, sg, sb},                  // destination alpha 255
      {GX_BM_NONE, GX_BL_ZERO, GX_BL_ONE, sr, sg, sb},
      {GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.src << " " << c.dst);
    SetUp();
    Rect(0, 0, 8, 8, 0, bg);
    GXSetBlendMode(c.type, c.src, c.dst, 5);
    Rect(0, 0, 8, 8, 0, PackRgba(sr, sg, sb, sa));
    const u32 p = Px(3, 3);
    EXPECT_NEAR(Chan(p, 0), c.r, 1.0);
    EXPECT_NEAR(Chan(p, 1), c.g, 1.0);
    EXPECT_NEAR(Chan(p, 2), c.b, 1.0);
  }
}

TEST_F(GXDraw, ColourUpdateOffKeepsColourButWritesDepth) {
  GXSetColorUpdate(0);
  GXSetZMode(1, GX_CMP_ALWAYS, 1);
  Rect(0, 0, 8, 8, 0.5f, kRed);
  EXPECT_EQ(Px(2, 2), kBlack);
  EXPECT_NEAR((double)GXStandIn_PeekZ(2, 2), 0.5 * 16777215.0, 2.0);
}

TEST_F(GXDraw, CullModesFollowTheFrontWindingSwitch) {
  // Clockwise on the screen.
  const std::vector<Vtx> cw = {{0, 0, 0, kRed}, {16, 0, 0, kRed}, {0, 16, 0, kRed}};
  const std::vector<Vtx> ccw = {{0, 0, 0, kRed}, {0, 16, 0, kRed}, {16, 0, 0, kRed}};
  struct Case {
    bool frontClockwise;
    u32 mode;
    bool cwDrawn, ccwDrawn;
  } cases[] = {
      {true, GX_CULL_NONE, true, true},  {true, GX_CULL_FRONT, false, true},  {true, GX_CULL_BACK, true, false},
      {true, GX_CULL_ALL, false, false}, {false, GX_CULL_FRONT, true, false}, {false, GX_CULL_BACK, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frontClockwise << " mode " << c.mode);
    SetUp();
    GXStandIn_SetFrontFaceClockwise(c.frontClockwise);
    GXSetCullMode(c.mode);
    Draw(GX_PRIM_TRIANGLES, cw);
    EXPECT_EQ(Px(2, 2) == kRed, c.cwDrawn);
    SetUp();
    GXStandIn_SetFrontFaceClockwise(c.frontClockwise);
    GXSetCullMode(c.mode);
    Draw(GX_PRIM_TRIANGLES, ccw);
    EXPECT_EQ(Px(2, 2) == kRed, c.ccwDrawn);
  }
  GXStandIn_SetFrontFaceClockwise(true);
}

TEST_F(GXDraw, ScissorAndTheRasterSwitch) {
  GXSetScissor(10, 20, 5, 6);
  Rect(0, 0, 64, 64, 0, kRed);
  EXPECT_EQ(CountColor(kRed), 30);
  EXPECT_EQ(Px(10, 20), kRed);
  EXPECT_EQ(Px(14, 25), kRed);
  EXPECT_EQ(Px(15, 25), kBlack);
  EXPECT_EQ(Px(14, 26), kBlack);
  // On the rasteriser's 8 x 8 blocks (whole blocks inside the rectangle are drawn without edge
  // tests) and off them.
  for (const u32 sc : {0x08102018u, 0x0B11150Du}) {
    SetUp();
    const u32 x = sc >> 24, y = (sc >> 16) & 0xFF, w = (sc >> 8) & 0xFF, h = sc & 0xFF;
    GXSetScissor(x, y, w, h);
    Rect(-50, -40, 700, 500, 0, kRed);
    EXPECT_EQ(CountColor(kRed), (int)(w * h)) << std::hex << sc;
    EXPECT_EQ(Px((int)x, (int)y), kRed);
    EXPECT_EQ(Px((int)(x + w - 1), (int)(y + h - 1)), kRed);
    EXPECT_EQ(Px((int)(x + w), (int)(y + h - 1)), kBlack);
    EXPECT_EQ(Px((int)x, (int)(y - 1)), kBlack);
  }

  SetUp();
  GXStandIn_SetRasterEnabled(false);
  Rect(0, 0, 64, 64, 0, kRed);
  GXStandIn_SetRasterEnabled(true);
  EXPECT_EQ(Px(5, 5), kBlack);

  // With the raster off a primitive's values are only counted: whether it was completed, left
  // short or sent by indices, the next primitive drawn with the raster on starts at its own
  // first value.
  const f32 corners[4][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
  for (int sent : {4, 2, 0, 5}) {
    SetUp();
    GXStandIn_SetRasterEnabled(false);
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
    GXSetArray(GX_ATTR_POS, corners, 12);
    GXBegin(GX_PRIM_QUADS, 0, 4);
    for (int i = 0; i < sent; ++i) {
      GXPosition1x16((u16)(i & 3));
      GXColor4u8(255, 0, 0, 255);
    }
    GXStandIn_SetRasterEnabled(true);
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
    Rect(16, 16, 20, 19, 0, kRed);
    EXPECT_EQ(CountColor(kRed), 12) << sent;
  }

  // A record of the calls still holds every vertex and primitive drawn with the raster off.
  SetUp();
  GXStandIn_SetRasterEnabled(false);
  GXRecord_Start(true, true);
  Rect(0, 0, 64, 64, 0, kRed);
  GXRecord_Stop();
  GXStandIn_SetRasterEnabled(true);
  EXPECT_EQ(GXRecord_Count("GXPosition3f32"), 4);
  EXPECT_EQ(GXRecord_Count("GXColor4u8"), 4);
  EXPECT_EQ(GXRecord_Count("GXPrimitive"), 1);
  GXRecord_Clear();
}

TEST_F(GXDraw, NearAndFarPlanesClipInPerspective) {
  // Perspective projection with near 1 and far 10 (depth -1..0 as the console maps it).
  const f32 n = 1.0f, f = 10.0f;
  Mtx44 p = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PROJ_PERSPECTIVE);
  GXSetZMode(1, GX_CMP_ALWAYS, 1);
  // A floor plane from in front of the eye to beyond the far plane, and behind the eye.
  Draw(GX_PRIM_QUADS, {{-2, -1, 0.5f, kRed}, {2, -1, 0.5f, kRed}, {2, -1, -20, kRed}, {-2, -1, -20, kRed}});
  // The far plane cuts it at y = -1/10 in ndc, 24 pixels below the centre; the near plane at the
  // bottom of the screen; the part behind the eye is gone.
  EXPECT_EQ(Px(320, 263), kBlack);
  EXPECT_EQ(Px(320, 264), kRed);
  EXPECT_EQ(Px(320, 479), kRed);
  EXPECT_EQ(Px(0, 479), kRed);
  EXPECT_EQ(Px(320, 100), kBlack);
  const u32 zFar = GXStandIn_PeekZ(320, 264), zNear = GXStandIn_PeekZ(320, 479);
  EXPECT_GT(zFar, 0xFF0000u);  // depth grows towards the far plane
  EXPECT_LT(zNear, 0x100000u);
}

TEST_F(GXDraw, IndexedHostOrderArraysAndFixedPointPositions) {
  // Four corners as host-order floats in an array, drawn by 16-bit indices.
  const f32 corners[4][3] = {{40, 40, 0}, {56, 40, 0}, {56, 48, 0}, {40, 48, 0}};
  const u8 colors[4] = {0, 255, 0, 255};
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_INDEX16);
  GXSetArray(GX_ATTR_POS, corners, 12);
  GXSetArray(GX_ATTR_CLR0, colors, 0);
  GXBegin(GX_PRIM_QUADS, 0, 4);
  for (u16 i = 0; i < 4; ++i) {
    GXPosition1x16(i);
    GXColor1x16(0);
  }
  EXPECT_EQ(CountColor(PackRgba(0, 255, 0)), 16 * 8);
  EXPECT_EQ(Px(40, 40), PackRgba(0, 255, 0));

  // 16-bit components are host-order values too: signed positions with 4 fraction bits, RGB565
  // and RGBA4 colours (red in the top bits).
  SetUp();
  const s16 fixed[4][3] = {{80 * 16, 40 * 16, 0}, {96 * 16, 40 * 16, 0}, {96 * 16, 48 * 16, 0}, {80 * 16, 48 * 16, 0}};
  const u16 packed[2] = {0xF81F, 0x0F0E};  // magenta in RGB565; green in RGBA4
  GXSetVtxAttrFmt(2, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_S16, 4);
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX8);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_INDEX16);
  GXSetArray(GX_ATTR_POS, fixed, 6);
  GXSetArray(GX_ATTR_CLR0, packed, 2);
  for (u32 comp : {GX_COMP_RGB565, GX_COMP_RGBA4}) {
    GXSetVtxAttrFmt(2, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, comp, 0);
    GXBegin(GX_PRIM_QUADS, 2, 4);
    for (u8 i = 0; i < 4; ++i) {
      GXPosition1x8(i);
      GXColor1x16(comp == GX_COMP_RGB565 ? 0 : 1);
    }
    const u32 want = comp == GX_COMP_RGB565 ? PackRgba(255, 0, 255) : PackRgba(0, 255, 0);
    EXPECT_EQ(CountColor(want), 16 * 8) << comp;
  }

  // Signed 16-bit positions with 4 fraction bits: 16 units = 1 pixel.
  SetUp();
  GXSetVtxAttrFmt(1, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_S16, 4);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_NONE);
  GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{0, 0, 255, 255});
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, 0, 2);
  GXBegin(GX_PRIM_TRIANGLESTRIP, 1, 4);
  GXPosition3s16(0, 0, 0);
  GXPosition3s16(160, 0, 0);
  GXPosition3s16(0, 80, 0);
  GXPosition3s16(160, 80, 0);
  EXPECT_EQ(CountColor(PackRgba(0, 0, 255)), 10 * 5);
}

TEST_F(GXDraw, IndexedVerticesAreSharedOnlyWhereEveryValueMatches) {
  // A 10 x 10 grid of positions and colours drawn as triangles by indices (each inner vertex sent
  // six times) gives the frame the same vertices sent directly give.
  f32 pos[100][3];
  u32 clr[100];
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const int k = j * 10 + i;
      pos[k][0] = 30.0f + i * 37.3f + (j & 1) * 5.0f, pos[k][1] = 20.0f + j * 41.7f, pos[k][2] = 0;
      clr[k] = PackRgba(i * 25, j * 25, (i * j * 7) & 255);
    }
  const std::vector<u16> order = GridTriangles();
  std::vector<u32> frames[2];
  for (int indexed = 0; indexed < 2; ++indexed) {
    SetUp();
    GXSetVtxDesc(GX_ATTR_POS, indexed ? GX_DESC_INDEX16 : GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_CLR0, indexed ? GX_DESC_INDEX16 : GX_DESC_DIRECT);
    GXSetArray(GX_ATTR_POS, pos, 12);
    GXSetArray(GX_ATTR_CLR0, clr, 4);
    GXBegin(GX_PRIM_TRIANGLES, 0, (u16)order.size());
    for (u16 k : order) {
      if (indexed) {
        GXPosition1x16(k);
        GXColor1x16(k);
      } else {
        GXPosition3f32(pos[k][0], pos[k][1], pos[k][2]);
        GXColor4u8((u8)Chan(clr[k], 0), (u8)Chan(clr[k], 1), (u8)Chan(clr[k], 2), (u8)Chan(clr[k], 3));
      }
    }
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) frames[indexed].push_back(Px(x, y));
  }
  EXPECT_TRUE(frames[0] == frames[1]);
  EXPECT_GT(640 * 480 - std::count(frames[1].begin(), frames[1].end(), 0u), 100000);

  // The same position index with another direct colour is another vertex: two triangles sharing
  // an edge, one red, one green.
  SetUp();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetArray(GX_ATTR_POS, pos, 12);
  const u32 red = PackRgba(255, 0, 0), green = PackRgba(0, 255, 0);
  GXBegin(GX_PRIM_TRIANGLES, 0, 6);
  for (u16 k : {0, 1, 11}) GXPosition1x16(k), GXColor4u8(255, 0, 0, 255);
  for (u16 k : {0, 11, 10}) GXPosition1x16(k), GXColor4u8(0, 255, 0, 255);
  const int reds = CountColor(red), greens = CountColor(green);
  EXPECT_GT(reds, 600);
  EXPECT_NEAR(reds, greens, 60);

  // A new primitive reads the arrays as they are then, whatever indices it repeats.
  f32 moved[100][3];
  for (int k = 0; k < 100; ++k) moved[k][0] = pos[k][0] + 300, moved[k][1] = pos[k][1], moved[k][2] = 0;
  GXSetArray(GX_ATTR_POS, moved, 12);
  GXBegin(GX_PRIM_TRIANGLES, 0, 3);
  for (u16 k : {0, 1, 11}) GXPosition1x16(k), GXColor4u8(0, 0, 255, 255);
  EXPECT_EQ(CountColor(PackRgba(0, 0, 255)), reds);

  // A vertex whose values stray from the descriptor (a normal where the colour goes) takes the
  // default colour, white, not the colour of the vertex before: the triangle shades from red to
  // white, and only its edge away from that vertex stays red.
  SetUp();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetArray(GX_ATTR_POS, pos, 12);
  GXBegin(GX_PRIM_TRIANGLES, 0, 3);
  GXPosition1x16(0), GXColor4u8(255, 0, 0, 255);
  GXPosition1x16(1), GXNormal3f32(0, 0, 1);
  GXPosition1x16(11), GXColor4u8(255, 0, 0, 255);
  EXPECT_LT(CountColor(red), reds / 4);
}

// A whole primitive handed over at once draws the frame, and leaves the record, that its writes
// one by one do: by indices (each inner vertex of a grid sent six times) or by indices that follow
// one another from a first one, with colours and texture coordinates from arrays or a direct
// colour. A descriptor it does not take (a direct position) is declined and nothing is drawn.
TEST_F(GXDraw, WholePrimitivesDrawAsTheirWritesOneByOne) {
  f32 pos[100][3];
  f32 tex[100][2];
  u32 clr[100];
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const int k = j * 10 + i;
      pos[k][0] = 30.0f + i * 37.3f + (j & 1) * 5.0f, pos[k][1] = 20.0f + j * 41.7f, pos[k][2] = 0.1f * (f32)(k % 7);
      tex[k][0] = i * 0.31f, tex[k][1] = j * 0.17f;
      clr[k] = PackRgba(i * 25, j * 25, (i * j * 7) & 255);
    }
  const std::vector<u16> grid = GridTriangles();
  const std::vector<u8> img = MakeRGBA8(8, 8, [](int x, int y) { return PackRgba(x * 32, y * 32, 200, 255); });
  GXTexObj obj;
  GXInitTexObj(&obj, (void*)img.data(), 8, 8, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  const u32 direct = PackRgba(200, 150, 100, 255);
  struct Case {
    const char* name;
    u32 prim;
    bool indexed, colourArray;
    u32 first;
  };
  const Case cases[] = {{"grid by indices, colour array", GX_PRIM_TRIANGLES, true, true, 0},
                        {"grid by indices, direct colour", GX_PRIM_TRIANGLES, true, false, 0},
                        {"strip from index 40", GX_PRIM_TRIANGLESTRIP, false, true, 40},
                        {"fan from index 0, direct colour", GX_PRIM_TRIANGLEFAN, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u16 count = c.indexed ? (u16)grid.size() : (u16)12;
    std::vector<u32> frames[2];
    std::vector<std::string> records[2];
    for (int whole = 0; whole < 2; ++whole) {
      SetUp();
      UseTexture(&obj, GX_TEV_MODULATE);
      GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
      GXSetVtxDesc(GX_ATTR_CLR0, c.colourArray ? GX_DESC_INDEX16 : GX_DESC_DIRECT);
      GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_INDEX16);
      GXSetArray(GX_ATTR_POS, pos, 12);
      GXSetArray(GX_ATTR_CLR0, clr, 4);
      GXSetArray(GX_ATTR_TEX0, tex, 8);
      GXRecord_Start(true, true);
      if (whole) {
        ASSERT_TRUE(GXStandIn_DrawIndexed(c.prim, 0, count, c.indexed ? grid.data() : nullptr, c.first, direct));
      } else {
        GXBegin(c.prim, 0, count);
        for (u32 i = 0; i < count; ++i) {
          const u16 k = c.indexed ? grid[i] : (u16)(c.first + i);
          GXPosition1x16(k);
          if (c.colourArray)
            GXColor1x16(k);
          else
            GXColor4u8((u8)Chan(direct, 0), (u8)Chan(direct, 1), (u8)Chan(direct, 2), (u8)Chan(direct, 3));
          GXTexCoord1x16(k);
        }
        GXEnd();
      }
      GXRecord_Stop();
      records[whole] = GXRecord_Texts();
      GXRecord_Clear();
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) frames[whole].push_back(Px(x, y));
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_GT(640 * 480 - std::count(frames[1].begin(), frames[1].end(), kBlack), 1000);
    EXPECT_EQ(records[0], records[1]);
  }

  // A direct position is declined: nothing is drawn nor recorded.
  SetUp();
  GXSetArray(GX_ATTR_POS, pos, 12);
  GXRecord_Start(true, true);
  EXPECT_FALSE(GXStandIn_DrawIndexed(GX_PRIM_TRIANGLES, 0, (u16)grid.size(), grid.data(), 0, direct));
  GXRecord_Stop();
  EXPECT_TRUE(GXRecord_Calls().empty());
  GXRecord_Clear();
  EXPECT_EQ(CountColor(kBlack), 640 * 480);
}

// The vertices kept of static arrays last through the frames drawn with rasterising off (which
// draw nothing) and are dropped after a frame drawn without them: a mesh drawn in each frame with
// rasterising on is transformed once, the same pixels each time.
TEST_F(GXDraw, KeptVerticesLastThroughFramesWithRasterisingOff) {
  f32 pos[100][3];
  for (int k = 0; k < 100; ++k) pos[k][0] = 30.0f + (k % 10) * 37.3f, pos[k][1] = 20.0f + (k / 10) * 41.7f, pos[k][2] = 0;
  const std::vector<u16> grid = GridTriangles();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
  GXSetArray(GX_ATTR_POS, pos, 12);
  GXStandIn_SetStaticArrays(true);
  std::vector<u32> first, later;
  {
    ConsoleMem::HostAllocScope host;
    first.reserve(640 * 480);
    later.reserve(640 * 480);
  }
  struct Frame {
    bool raster, mesh;
    bool transformed;  // the mesh's vertices made (else drawn from those kept, or not drawn)
  };
  const Frame frames[] = {
      {true, true, true},    {false, true, false}, {true, true, false}, {false, false, false},
      {false, true, false},  {true, true, false},  {true, false, false}, {true, true, true},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(i);
    GXStandIn_SetRasterEnabled(f.raster);
    const u64 before = GXStandIn_VerticesTransformed();
    if (f.mesh) EXPECT_TRUE(GXStandIn_DrawIndexed(GX_PRIM_TRIANGLES, 0, (u16)grid.size(), grid.data(), 0, kRed));
    EXPECT_EQ(GXStandIn_VerticesTransformed() - before, f.transformed ? 100u : 0u);
    if (f.raster && f.mesh) {
      std::vector<u32>& px = first.empty() ? first : later;
      px.clear();
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) px.push_back(Px(x, y));
      if (&px == &later) EXPECT_TRUE(later == first);
    }
    GXCopyDisp(nullptr, 1);
  }
  EXPECT_GT(std::count(first.begin(), first.end(), kRed), 100000);
  GXStandIn_SetRasterEnabled(true);
  GXStandIn_SetStaticArrays(false);
}

// Static arrays keep their transformed vertices from one draw to the next: each frame, the second
// of two in a row, gives the frame that the same draws from arrays not declared static do, after
// each change of what the vertices depend on (the matrix, the normal matrix and a light of a lit
// channel, the material, the projection, the viewport, the texture matrix of the generated
// coordinates), after new positions are stored from the data cache, and with most triangles
// clipped. Each frame draws the mesh at two places.
TEST_F(GXDraw, KeptVerticesFollowTheStateAndStoredArrays) {
  constexpr u32 kSecondMtx = GX_PNMTX0 + 3;  // the second position and normal matrix
  f32 pos[100][3], nrm[100][3], tex[100][2];
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) {
      const int k = j * 10 + i;
      pos[k][0] = 30.0f + i * 37.3f + (j & 1) * 5.0f, pos[k][1] = 20.0f + j * 41.7f, pos[k][2] = 0.1f * (f32)(k % 7);
      nrm[k][0] = 0.1f * (f32)(i - 5), nrm[k][1] = 0.1f * (f32)(j - 5), nrm[k][2] = 1.0f;
      tex[k][0] = i * 0.31f, tex[k][1] = j * 0.17f;
    }
  const std::vector<u16> grid = GridTriangles();
  const std::vector<u8> img = MakeRGBA8(8, 8, [](int x, int y) { return PackRgba(x * 32, y * 32, 200, 255); });
  GXTexObj obj;
  GXInitTexObj(&obj, (void*)img.data(), 8, 8, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const auto light = [](f32 x, GXColor c) {
    GXLightObj l;
    GXInitLightPos(&l, x, 200, 300);
    GXInitLightColor(&l, c);
    GXLoadLightObjImm(&l, 1);
  };
  const auto setUp = [&] {
    SetUp();
    UseTexture(&obj, GX_TEV_MODULATE);
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_INDEX16);
    GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_INDEX16);
    GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_INDEX16);
    GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
    GXSetArray(GX_ATTR_POS, pos, 12);
    GXSetArray(GX_ATTR_NRM, nrm, 12);
    GXSetArray(GX_ATTR_TEX0, tex, 8);
    GXLoadNrmMtxImm(id, GX_PNMTX0);
    const Mtx shifted = {{1, 0, 0, 90}, {0, 1, 0, 40}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(shifted, kSecondMtx);
    GXLoadNrmMtxImm(id, kSecondMtx);
    GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
    GXLoadTexMtxImm(id, GX_TEXMTX0, GX_MTX_2x4);
    GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{30, 30, 30, 255});
    GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{250, 240, 200, 255});
    GXSetChanCtrl(GX_CHAN_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, 1, 2, 2);
    light(100, GXColor{255, 200, 150, 255});
  };
  struct Step {
    const char* name;
    void (*change)(f32 (*pos)[3]);
  };
  const Step steps[] = {
      {"as set up", [](f32(*)[3]) {}},
      {"matrix", [](f32(*)[3]) {
         const Mtx m = {{0.9f, 0.1f, 0, 20}, {-0.1f, 0.9f, 0, 15}, {0, 0, 1, 0}};
         GXLoadPosMtxImm(m, GX_PNMTX0);
       }},
      {"normal matrix", [](f32(*)[3]) {
         const Mtx m = {{0.8f, 0, 0.6f, 0}, {0, 1, 0, 0}, {-0.6f, 0, 0.8f, 0}};
         GXLoadNrmMtxImm(m, GX_PNMTX0);
       }},
      {"light", [](f32(*)[3]) {
         GXLightObj l;
         GXInitLightPos(&l, 500, 100, 200);
         GXInitLightColor(&l, GXColor{100, 255, 100, 255});
         GXLoadLightObjImm(&l, 1);
       }},
      {"material", [](f32(*)[3]) { GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{120, 240, 250, 255}); }},
      {"projection", [](f32(*)[3]) {
         const f32 proj[7] = {1.0f, 1.7f / 640, -0.8f, -1.8f / 480, 0.9f, 1.0f, -1.0f};
         GXSetProjectionv(proj);
       }},
      {"viewport", [](f32(*)[3]) { GXSetViewport(40, 30, 560, 420, 0, 1); }},
      {"texture matrix", [](f32(*)[3]) {
         const Mtx m = {{2, 0, 0, 0.3f}, {0, 1.5f, 0, 0.1f}, {0, 0, 1, 0}};
         GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX_2x4);
       }},
      {"positions stored", [](f32 (*p)[3]) {
         for (int k = 0; k < 100; ++k) p[k][0] += 25.0f, p[k][1] += (f32)(k % 3);
         DCStoreRange(p, sizeof(f32) * 300);
       }},
      {"matrix past the guard band", [](f32(*)[3]) {  // the corner cell fills the screen, clipped
         const Mtx m = {{500, 0, 0, -27600}, {0, 500, 0, -10050}, {0, 0, 1, 0}};
         GXLoadPosMtxImm(m, GX_PNMTX0);
       }},
  };
  const u32 white = PackRgba(255, 255, 255);
  std::vector<u32> frames[2];
  {
    ConsoleMem::HostAllocScope host;  // ten frames each: more than the console heaps hold
    for (std::vector<u32>& f : frames) f.reserve(std::size(steps) * 640 * 480);
  }
  // A frame: the mesh at two places (two matrices), as a mesh drawn twice a frame.
  const auto draw = [&] {
    GXCopyTex(nullptr, 1);  // clear
    for (const u32 m : {GX_PNMTX0, kSecondMtx}) {
      GXSetCurrentMtx(m);
      ASSERT_TRUE(GXStandIn_DrawIndexed(GX_PRIM_TRIANGLES, 0, (u16)grid.size(), grid.data(), 0, white));
    }
    GXSetCurrentMtx(GX_PNMTX0);
  };
  for (int kept = 0; kept < 2; ++kept) {
    f32 start[100][3];
    std::memcpy(start, pos, sizeof pos);
    setUp();
    GXStandIn_SetStaticArrays(kept == 1);
    draw();
    for (const Step& st : steps) {
      // Each step's changes are kept (they build on one another).
      st.change(pos);
      draw();
      draw();
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) frames[kept].push_back(Px(x, y));
    }
    std::memcpy(pos, start, sizeof pos);
  }
  GXStandIn_SetStaticArrays(false);
  ASSERT_EQ(frames[0].size(), frames[1].size());
  for (size_t i = 0; i < std::size(steps); ++i) {
    const size_t at = i * 640 * 480;
    EXPECT_TRUE(std::equal(frames[0].begin() + at, frames[0].begin() + at + 640 * 480, frames[1].begin() + at))
        << steps[i].name;
    if (i > 0) {
      EXPECT_FALSE(std::equal(frames[0].begin() + at, frames[0].begin() + at + 640 * 480, frames[0].begin() + at - 640 * 480))
          << steps[i].name << " changes nothing";
    }
  }
}

}  // namespace
