// Lighting channels and fog of the graphics stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/platform/gxscene.h"

namespace {

class GXLighting : public GXScene {
 protected:
  void SetUp() override {
    GXScene::SetUp();
    GXSetVtxDesc(GX_ATTR_NRM, GX_DESC_DIRECT);
    GXSetVtxAttrFmt(0, GX_ATTR_NRM, GX_CNT_NRM_XYZ, GX_COMP_F32, 0);
    const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadNrmMtxImm(id, GX_PNMTX0);
  }
  // A rectangle in pixel space with one normal and one vertex colour.
  static void LitRect(f32 x0, f32 y0, f32 x1, f32 y1, const f32 n[3], u32 rgba) {
    const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    GXBegin(GX_PRIM_QUADS, 0, 4);
    for (const auto& c : corners) {
      GXPosition3f32(c[0], c[1], 0);
      GXNormal3f32(n[0], n[1], n[2]);
      GXColor4u8((u8)Chan(rgba, 0), (u8)Chan(rgba, 1), (u8)Chan(rgba, 2), (u8)Chan(rgba, 3));
    }
  }
  static void LoadLight(u32 bit, f32 x, f32 y, f32 z, GXColor color) {
    GXLightObj light;
    GXInitLightPos(&light, x, y, z);
    GXInitLightColor(&light, color);
    GXLoadLightObjImm(&light, bit);
  }
};

struct LightCase {
  const char* name;
  f32 normal[3];
  int lights;  // 1: light 0 only, 2: lights 0 and 1
  u32 mask;
  GXColor material;
  u32 matSrc, ambSrc, diffFn;
  u32 vertex;  // vertex colour
  u32 want;
  int tol;
};

TEST_F(GXLighting, ChannelColourIsMaterialTimesAmbientPlusLights) {
  // Light 0 far up the y axis, (200, 100, 50); light 1 the same way, (100, 200, 10); ambient 20.
  const GXColor white = {255, 255, 255, 255}, grey = {128, 128, 128, 255};
  const u32 vtx = PackRgba(255, 0, 255, 255);
  const LightCase cases[] = {
      {"facing the light", {0, 1, 0}, 1, 1, white, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(220, 120, 70), 0},
      {"turned away", {0, -1, 0}, 1, 1, white, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(20, 20, 20), 0},
      {"normal not of unit length", {0, 5, 0}, 1, 1, white, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(220, 120, 70), 0},
      {"sixty degrees off",
       {0.8660254f, 0.5f, 0},
       1,
       1,
       white,
       GX_SRC_REG,
       GX_SRC_REG,
       2,
       vtx,
       PackRgba(120, 70, 45),
       1},
      {"two lights clamp at 255", {0, 1, 0}, 2, 3, white, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(255, 255, 80), 0},
      {"light outside the mask", {0, 1, 0}, 2, 2, white, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(120, 220, 30), 0},
      {"register material halves it", {0, 1, 0}, 1, 1, grey, GX_SRC_REG, GX_SRC_REG, 2, vtx, PackRgba(110, 60, 35), 1},
      {"material from the vertex", {0, 1, 0}, 1, 1, grey, GX_SRC_VTX, GX_SRC_REG, 2, vtx, PackRgba(220, 0, 70), 0},
      {"ambient from the vertex",
       {0, -1, 0},
       1,
       1,
       white,
       GX_SRC_REG,
       GX_SRC_VTX,
       2,
       PackRgba(40, 50, 60, 255),
       PackRgba(40, 50, 60),
       0},
      {"diffuse none lights a turned face",
       {0, -1, 0},
       1,
       1,
       white,
       GX_SRC_REG,
       GX_SRC_REG,
       0,
       vtx,
       PackRgba(220, 120, 70),
       0},
      {"signed diffuse takes light away",
       {0, -1, 0},
       2,
       3,
       white,
       GX_SRC_REG,
       GX_SRC_VTX,
       1,
       PackRgba(250, 250, 250, 255),
       PackRgba(0, 0, 190),
       0},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LoadLight(1, 0, 100000, 0, GXColor{200, 100, 50, 255});
    if (c.lights > 1) LoadLight(2, 0, 100000, 0, GXColor{100, 200, 10, 255});
    GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{20, 20, 20, 255});
    GXSetChanMatColor(GX_CHAN_COLOR0A0, c.material);
    GXSetChanCtrl(GX_CHAN_COLOR0, 1, c.ambSrc, c.matSrc, c.mask, c.diffFn, 2);
    LitRect(100, 100, 164, 140, c.normal, c.vertex);
    for (int y : {100, 120, 139})
      for (int x : {100, 130, 163})
        EXPECT_TRUE(Near(Px(x, y), c.want, c.tol)) << x << "," << y << ": " << std::hex << Px(x, y);
  }
}

TEST_F(GXLighting, NormalsGoThroughTheNormalMatrixAndLightsSitAtTheirPositions) {
  // A normal along x turned onto y by the normal matrix faces the light.
  const Mtx turn = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  GXLoadNrmMtxImm(turn, GX_PNMTX0);
  LoadLight(1, 0, 100000, 0, GXColor{200, 100, 50, 255});
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{20, 20, 20, 255});
  GXSetChanCtrl(GX_CHAN_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, 1, 2, 2);
  const f32 alongX[3] = {1, 0, 0};
  LitRect(0, 0, 64, 64, alongX, 0xFFFFFFFFu);
  EXPECT_EQ(Px(32, 32), PackRgba(220, 120, 70));

  // A near light over one corner of a facing rectangle: the direction to the light differs per
  // vertex, so the colour runs from the lit corner (N.L = 1) to the far one (N.L = 1/sqrt(3)).
  SetUp();
  LoadLight(1, 0, 0, 200, GXColor{200, 200, 200, 255});
  GXSetChanCtrl(GX_CHAN_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, 1, 2, 2);
  const f32 facing[3] = {0, 0, 1};
  LitRect(0, 0, 200, 200, facing, 0xFFFFFFFFu);
  EXPECT_TRUE(Near(Px(0, 0), PackRgba(200, 200, 200), 2)) << std::hex << Px(0, 0);
  const int far = (int)std::lround(200 / std::sqrt(3.0));
  EXPECT_TRUE(Near(Px(199, 199), PackRgba(far, far, far), 2)) << std::hex << Px(199, 199);
}

TEST_F(GXLighting, AlphaChannelAndUnlitChannels) {
  // A lit alpha channel: 20 + 100 = 120, seen through source-alpha blending over black.
  LoadLight(1, 0, 100000, 0, GXColor{200, 100, 50, 100});
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{20, 20, 20, 20});
  GXSetChanCtrl(GX_CHAN_ALPHA0, 1, GX_SRC_REG, GX_SRC_REG, 1, 2, 2);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
  const f32 up[3] = {0, 1, 0};
  LitRect(0, 0, 16, 16, up, PackRgba(255, 255, 255, 0));
  EXPECT_TRUE(Near(Px(8, 8), PackRgba(120, 120, 120), 1)) << std::hex << Px(8, 8);

  // The unlit channel passes the vertex colour, lights or not; no channels draw colour 0.
  SetUp();
  LoadLight(1, 0, 100000, 0, GXColor{200, 100, 50, 255});
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_VTX, GX_SRC_VTX, 1, 2, 2);
  LitRect(0, 0, 16, 16, up, PackRgba(10, 20, 30));
  EXPECT_EQ(Px(8, 8), PackRgba(10, 20, 30));
  GXSetNumChans(0);
  GXStandIn_PokeColor(40, 8, PackRgba(9, 9, 9));
  LitRect(32, 0, 48, 16, up, PackRgba(10, 20, 30));
  EXPECT_EQ(Px(40, 8), PackRgba(0, 0, 0));
}

// Vertices transformed four at a time give the frames (colour and depth) of one at a time: lit by
// one, three or six lights (two lane groups) with each diffuse function and a lit alpha, or unlit;
// a texture coordinate from the texture coordinate through a 3 x 4 matrix (projective) or from the
// normal; perspective with vertices behind the eye and past the guard band, and orthographic;
// primitives of every kind with 1 to 9 vertices (every remainder of four).
TEST_F(GXLighting, VerticesFourAtATimeGiveTheValuesOfOneAtATime) {
  const std::vector<u8> img = MakeRGBA8(8, 8, [](int x, int y) { return PackRgba(x * 32, y * 32, 128, 200); });
  GXTexObj obj;
  GXInitTexObj(&obj, (void*)img.data(), 8, 8, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  u32 seed = 0;
  auto next = [&seed](f32 lo, f32 hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * (f32)((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  const u32 prims[] = {GX_PRIM_TRIANGLES, GX_PRIM_TRIANGLESTRIP, GX_PRIM_TRIANGLEFAN, GX_PRIM_QUADS,
                       GX_PRIM_LINES,     GX_PRIM_LINESTRIP,     GX_PRIM_POINTS};
  for (int state = 0; state < 6; ++state) {
    SCOPED_TRACE(state);
    std::vector<u32> frames[2];
    for (int lanes = 0; lanes < 2; ++lanes) {
      SetUp();
      GXStandIn_SetVertexLanes(lanes != 0);
      seed = 7 + (u32)state;  // the same primitives both times
      UseTexture(&obj, GX_TEV_MODULATE);
      GXSetZMode(1, GX_CMP_LEQUAL, 1);
      const int lights = state % 3 == 0 ? 0 : state % 3 == 1 ? 3 : 6;
      for (int l = 0; l < lights; ++l)
        LoadLight(1u << l, next(-50, 50), next(-50, 50), next(-50, 50),
                  GXColor{(u8)(40 * l), (u8)(200 - 30 * l), 90, (u8)(60 + 20 * l)});
      GXSetChanAmbColor(GX_CHAN_COLOR0A0, GXColor{20, 30, 40, 50});
      GXSetChanMatColor(GX_CHAN_COLOR0A0, GXColor{230, 200, 170, 255});
      GXSetChanCtrl(GX_CHAN_COLOR0, lights > 0, GX_SRC_REG, GX_SRC_VTX, (1u << lights) - 1, (u32)state % 3, 2);
      GXSetChanCtrl(GX_CHAN_ALPHA0, lights > 3, GX_SRC_VTX, GX_SRC_REG, 0x3F, 1, 2);
      const Mtx skew = {{0.9f, 0.2f, 0.1f, 0.3f}, {-0.1f, 1.1f, 0.2f, 0.1f}, {0.3f, 0.1f, 0.7f, 0.6f}};
      GXLoadTexMtxImm(skew, GX_TEXMTX0, GX_MTX_3x4);
      GXSetTexCoordGen2(0, GX_MTX_3x4, state < 3 ? GX_TG_TEX0 : GX_TG_NRM, GX_TEXMTX0, 0, GX_PTIDENTITY);
      const bool perspective = state != 4;
      if (perspective) {
        const Mtx44 p = {{1, 0, 0, 0}, {0, 1.3f, 0, 0}, {0, 0, -0.1f, -1.1f}, {0, 0, -1, 0}};
        GXSetProjection(p, GX_PROJ_PERSPECTIVE);
      }
      GXSetLineWidth(12, 0);
      GXSetPointSize(18, 0);
      for (int k = 0; k < 28; ++k) {
        const u32 prim = prims[k % 7];
        const int count = 1 + k % 9;
        GXBegin(prim, 0, (u16)count);
        for (int i = 0; i < count; ++i) {
          const f32 depth = next(-2, 30);  // some behind the eye
          f32 x = next(-700, 1400), y = next(-500, 1000), z = next(0, 1);
          if (perspective) x = (x / 320 - 1) * depth, y = (1 - y / 240) * depth / 1.3f, z = -depth;
          GXPosition3f32(x, y, z);
          GXNormal3f32(next(-1, 1), next(-1, 1), next(-1, 1));
          GXColor4u8((u8)next(0, 255), (u8)next(0, 255), (u8)next(0, 255), (u8)next(0, 255));
          GXTexCoord2f32(next(-2, 2), next(-2, 2));
        }
      }
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          frames[lanes].push_back(Px(x, y));
          frames[lanes].push_back(GXStandIn_PeekZ(x, y));
        }
    }
    GXStandIn_SetVertexLanes(true);
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_LT(std::count(frames[1].begin(), frames[1].end(), PackRgba(0, 0, 0)), 640 * 480 - 5000);
  }
}

// ---- Fog -------------------------------------------------------------------------------------

// Perspective with near 1 and far 4000; a white rectangle across the middle of the screen at a
// view distance, fogged linearly from 100 to 200 toward red.
class GXFog : public GXScene {
 protected:
  static constexpr f32 kNear = 1.0f, kFar = 4000.0f;
  void SetUp() override {
    GXScene::SetUp();
    const Mtx44 p = {{1, 0, 0, 0},
                     {0, 4.0f / 3, 0, 0},
                     {0, 0, -kNear / (kFar - kNear), -kFar * kNear / (kFar - kNear)},
                     {0, 0, -1, 0}};
    GXSetProjection(p, GX_PROJ_PERSPECTIVE);
  }
  void WhiteAt(f32 dist) { Rect(-dist / 2, dist / 2, dist / 2, -dist / 2, -dist, 0xFFFFFFFFu); }
};

TEST_F(GXFog, LinearFogMixesTowardTheFogColourByViewDistance) {
  struct Case {
    u32 type;
    f32 dist;
    u32 want;
  } cases[] = {
      {2, 150, PackRgba(255, 128, 128)}, {2, 125, PackRgba(255, 191, 191)},
      {2, 50, PackRgba(255, 255, 255)},  {2, 900, PackRgba(255, 0, 0)},
      {0, 150, PackRgba(255, 255, 255)}, {4, 150, PackRgba(255, 128, 128)},  // other types draw as linear fog
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.dist);
    SetUp();
    GXSetFog(c.type, 100, 200, kNear, kFar, GXColor{255, 0, 0, 255});
    WhiteAt(c.dist);
    for (int x : {300, 320, 339}) EXPECT_TRUE(Near(Px(x, 240), c.want, 2)) << std::hex << Px(x, 240);
  }
}

TEST_F(GXFog, FogLeavesAlphaForBlending) {
  // Half-transparent white fogged fully red over blue: red blended by the vertex alpha.
  GXSetFog(2, 100, 200, kNear, kFar, GXColor{255, 0, 0, 0});
  GXStandIn_PokeColor(320, 240, PackRgba(0, 0, 255));
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
  Rect(-300, 300, 300, -300, -300, PackRgba(255, 255, 255, 128));
  EXPECT_TRUE(Near(Px(320, 240), PackRgba(128, 0, 127), 1)) << std::hex << Px(320, 240);
}

}  // namespace
