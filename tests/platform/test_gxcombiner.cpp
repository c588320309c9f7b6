// Graphics stand-in: general combiner programs (several stages, konst colours, registers, swap
// tables, comparisons) and several texture coordinates and maps per draw, drawn as full-screen
// quads straight through GX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/platform/gxscene.h"

namespace {

void GXCombinerStage(u32 stage, u32 coord, u32 map, u32 chan, const u32 cin[4], const u32 ain[4], u8 clamp = 1) {
  GXSetTevOrder(stage, coord, map, chan);
  GXSetTevColorIn(stage, cin[0], cin[1], cin[2], cin[3]);
  GXSetTevAlphaIn(stage, ain[0], ain[1], ain[2], ain[3]);
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
}

class GXCombiner : public GXScene {
 protected:
  // A full-screen quad with texture coordinate 0 running 0..1 over it.
  void FullScreen(u32 rgba = PackRgba(255, 255, 255)) { Corner(rgba, 640, 480); }
  // The same over the top-left w x h pixels only (the tests that draw many programs).
  void Corner(u32 rgba, f32 w, f32 h) {
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
    textured_ = true;
    Rect(0, 0, w, h, 0, rgba);
  }
  // Stage `stage` takes no texture and no colour and passes on the previous alpha as its colour
  // (the frame keeps no alpha: this shows it).
  static void ShowAlpha(u32 stage) {
    GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_APREV);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  }
  static void Stage(u32 stage, u32 coord, u32 map, u32 chan, const u32 cin[4], const u32 ain[4], u8 clamp = 1,
                    u32 cop = GX_TEV_ADD, u32 aop = GX_TEV_ADD, u32 cscale = GX_CS_SCALE_1) {
    GXSetTevOrder(stage, coord, map, chan);
    GXSetTevColorIn(stage, cin[0], cin[1], cin[2], cin[3]);
    GXSetTevAlphaIn(stage, ain[0], ain[1], ain[2], ain[3]);
    GXSetTevColorOp(stage, cop, GX_TB_ZERO, cscale, clamp, GX_TEVPREV);
    GXSetTevAlphaOp(stage, aop, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
  }
  // A textured triangle with texture coordinate 0 running over a few repeats and colours varying,
  // drawn with the current state; then every third pixel of every third row.
  std::vector<u32> TriangleFrame() {
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
    textured_ = true;
    Draw(GX_PRIM_TRIANGLES, {{10, 20, 0.5f, PackRgba(255, 20, 90, 200), 0.1f, 0.2f},
                             {600, 60, 0.5f, PackRgba(30, 250, 120, 40), 2.7f, 0.1f},
                             {200, 470, 0.5f, PackRgba(140, 90, 255, 255), 0.6f, 3.3f}});
    std::vector<u32> frame;
    for (int y = 0; y < 480; y += 3)
      for (int x = 0; x < 640; x += 3) frame.push_back(Px(x, y));
    return frame;
  }
  // Texture coordinate n as a 2 x 4 transform of input coordinate 0 by the identity.
  static void PlainCoords(u8 count) {
    GXSetNumTexGens(count);
    for (u32 i = 0; i < count; ++i) GXSetTexCoordGen2(i, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  }
};

// An 8 x 4 texture of one byte per texel (I8 or C8), every texel `value`.
struct ByteTexture {
  alignas(32) u8 data[32];
  GXTexObj obj;
  ByteTexture(u8 value, u32 format, u32 tlut = 0) {
    std::memset(data, value, sizeof data);
    if (format == GX_TF_C8)
      GXInitTexObjCI(&obj, data, 8, 4, GX_TF_C8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0, tlut);
    else
      GXInitTexObj(&obj, data, 8, 4, format, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  }
};

// The palettised program of the GL layer on maps 0 and 1 (texture coordinate 0).
void PalettisedProgram() {
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevSwapMode(1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevSwapMode(2, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode(3, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevKColor(0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(1, GXColor{0, 0, 255, 255});
  GXSetTevColor(GX_TEVREG2, GXColor{255, 255, 255, 255});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  const u32 zeroA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
  const u32 a0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO};
  GXCombinerStage(0, 0, 0, GX_COLOR_NULL, a0, zeroA, 0);
  const u32 b0[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV};
  const u32 b1[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO};
  GXCombinerStage(1, 0, 1, GX_COLOR_NULL, b0, b1);
  const u32 c0[4] = {GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO};
  const u32 c1[4] = {GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO};
  GXCombinerStage(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0, c0, c1);
  const u32 d0[4] = {GX_CC_ZERO, GX_CC_CPREV, GX_CC_C2, GX_CC_ZERO};
  const u32 d1[4] = {GX_CA_ZERO, GX_CA_APREV, GX_CA_A2, GX_CA_ZERO};
  GXCombinerStage(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, d0, d1);
  GXSetNumTevStages(4);
}

// The palettised program for textures with 32-bit palette entries: map 0's palette holds red and
// green (as intensity and alpha), map 1's blue and alpha, put together by the palette swap tables
// and the konst colour masks, then modulated by the vertex colour and register 2.
TEST_F(GXCombiner, PalettisedModulateBuildsTheColourFromTwoPalettes) {
  alignas(32) static u8 pal0[512], pal1[512];
  for (int i = 0; i < 256; ++i) pal0[2 * i] = pal0[2 * i + 1] = pal1[2 * i] = pal1[2 * i + 1] = (u8)(255 - i);
  pal0[14] = 20, pal0[15] = 10;  // entry 7: alpha 20, intensity 10
  pal1[14] = 40, pal1[15] = 30;
  GXTlutObj t0, t1;
  GXInitTlutObj(&t0, pal0, GX_TL_IA8, 256);
  GXInitTlutObj(&t1, pal1, GX_TL_IA8, 256);
  GXLoadTlut(&t0, 0);
  GXLoadTlut(&t1, 1);
  ByteTexture map0(7, GX_TF_C8, 0), map1(7, GX_TF_C8, 1);
  GXLoadTexObj(&map0.obj, 0);
  GXLoadTexObj(&map1.obj, 1);
  PlainCoords(1);
  PalettisedProgram();
  FullScreen();
  EXPECT_EQ(Px(320, 240), PackRgba(10, 20, 30));
  EXPECT_EQ(CountColor(PackRgba(10, 20, 30)), 640 * 480);
  // Alpha 40: only a test for exactly 40 lets the pixels through.
  for (u8 ref : {39, 40, 41}) {
    GXCopyTex(nullptr, 1);
    GXSetAlphaCompare(GX_CMP_EQUAL, ref, GX_AOP_AND, GX_CMP_ALWAYS, 0);
    Corner(PackRgba(255, 255, 255), 32, 32);
    EXPECT_EQ(Px(10, 10), ref == 40 ? PackRgba(10, 20, 30) : PackRgba(0, 0, 0)) << (int)ref;
  }
  // Register 2 and the vertex colour modulate it.
  GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
  GXSetTevColor(GX_TEVREG2, GXColor{255, 128, 255, 255});
  FullScreen(PackRgba(128, 255, 255));
  EXPECT_EQ(Px(5, 5), PackRgba(5, 10, 30));
}

// The palettised program is drawn through the modulate loops on a merged texture: the same pixels
// as the general loop, with filtering, varying colours, and masks that take other channels.
TEST_F(GXCombiner, PalettisedShortcutDrawsAsTheGeneralLoop) {
  alignas(32) static u8 indices[32 * 32], pal0[512], pal1[512];
  for (int i = 0; i < 32 * 32; ++i) indices[i] = (u8)(i * 37 ^ i >> 3);
  for (int i = 0; i < 512; ++i) pal0[i] = (u8)(i * 11 + 3), pal1[i] = (u8)(i * 29 ^ 0x5A);
  GXTlutObj t0, t1;
  GXInitTlutObj(&t0, pal0, GX_TL_IA8, 256);
  GXInitTlutObj(&t1, pal1, GX_TL_RGB5A3, 256);
  for (int masks = 0; masks < 2; ++masks) {
    std::vector<u32> frames[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
      SetUp();
      GXStandIn_SetProgramShortcuts(shortcut != 0);
      GXLoadTlut(&t0, 0);
      GXLoadTlut(&t1, 1);
      GXTexObj m0, m1;
      GXInitTexObjCI(&m0, indices, 32, 32, GX_TF_C8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0, 0);
      GXInitTexObjCI(&m1, indices, 32, 32, GX_TF_C8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0, 1);
      GXLoadTexObj(&m0, 0);
      GXLoadTexObj(&m1, 1);
      PlainCoords(1);
      PalettisedProgram();
      if (masks) {
        GXSetTevKColor(0, GXColor{0, 255, 0, 0});
        GXSetTevKColor(1, GXColor{255, 0, 255, 0});
      }
      frames[shortcut] = TriangleFrame();
    }
    GXStandIn_SetProgramShortcuts(true);
    EXPECT_EQ(frames[0], frames[1]) << "masks " << masks;
  }
}

// One stage set up input by input as the GL layer sets up its modulate, decal, blend, replace and
// pass-colour programs (with the clamp on and off) draws through the preset loops; programs a step
// from them do not. Each draws the same pixels as the general loop: opaque, blended over a frame
// of varying colour, and alpha-tested (greater than 127) and fogged as the courtyard draws.
TEST_F(GXCombiner, OneStageProgramsDrawAsTheGeneralLoop) {
  const std::vector<u8> img =
      MakeRGBA8(16, 16, [](int x, int y) { return PackRgba(x * 16, y * 16, (x * y) & 255, 255 - x * 13 - y); });
  GXTexObj obj;
  GXInitTexObj(&obj, (void*)img.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  const u32 texRas[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO};
  const u32 texKonst[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO};
  const u32 texRasA[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO};
  const u32 texA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA};
  const u32 rasA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
  const u32 tex[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC};
  const u32 ras[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
  const u32 konst[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST};
  const u32 decal[4] = {GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO};
  const u32 blendIn[4] = {GX_CC_RASC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO};
  const u32 decalByRas[4] = {GX_CC_RASC, GX_CC_TEXC, GX_CC_RASA, GX_CC_ZERO};
  struct Program {
    const char* name;
    const u32 *cin, *ain;
    u8 clamp;
    u32 scale;
  };
  const Program kPrograms[] = {{"modulate", texRas, texRasA, 1, GX_CS_SCALE_1},
                               {"modulate unclamped", texRas, texRasA, 0, GX_CS_SCALE_1},
                               {"decal", decal, rasA, 0, GX_CS_SCALE_1},
                               {"blend", blendIn, texRasA, 0, GX_CS_SCALE_1},
                               {"replace", tex, texA, 0, GX_CS_SCALE_1},
                               {"replace clamped", tex, texA, 1, GX_CS_SCALE_1},
                               {"pass colour", ras, rasA, 0, GX_CS_SCALE_1},
                               {"texture x konst", texKonst, texRasA, 1, GX_CS_SCALE_1},
                               {"alpha of texture alone", texRas, texA, 1, GX_CS_SCALE_1},
                               {"modulate x 2", texRas, texRasA, 1, GX_CS_SCALE_2},
                               {"konst colour", konst, rasA, 0, GX_CS_SCALE_1},
                               {"decal by colour alpha", decalByRas, rasA, 0, GX_CS_SCALE_1},
                               {"replace x 2", tex, texA, 0, GX_CS_SCALE_2}};
  for (const Program& pr : kPrograms)
    for (int state = 0; state < 3; ++state) {
      std::vector<u32> frames[2];
      for (int shortcut = 0; shortcut < 2; ++shortcut) {
        SetUp();
        GXStandIn_SetProgramShortcuts(shortcut != 0);
        textured_ = false;
        Draw(GX_PRIM_QUADS, {{0, 0, 0.5f, PackRgba(20, 200, 90)},
                             {640, 0, 0.5f, PackRgba(250, 30, 160)},
                             {640, 480, 0.5f, PackRgba(90, 90, 250)},
                             {0, 480, 0.5f, PackRgba(210, 240, 10)}});
        GXLoadTexObj(&obj, 0);
        PlainCoords(1);
        Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CHAN_COLOR0A0, pr.cin, pr.ain, pr.clamp, GX_TEV_ADD, GX_TEV_ADD,
              pr.scale);
        GXSetTevKColor(0, GXColor{200, 60, 120, 255});
        GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
        if (state == 1) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 5);
        if (state == 2) {
          GXSetZMode(1, GX_CMP_LEQUAL, 1);
          GXSetAlphaCompare(GX_CMP_GREATER, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
          GXSetFog(2, 0.2f, 0.8f, 0.1f, 1.0f, GXColor{150, 160, 170, 255});
        }
        frames[shortcut] = TriangleFrame();
      }
      GXStandIn_SetProgramShortcuts(true);
      EXPECT_EQ(frames[0], frames[1]) << pr.name << " in state " << state;
    }
}

// Texture 0 times the vertex colour, then texture 1 (through a coordinate of its own) laid over it
// by its alpha, as the GL layer sets up a detail layer: in perspective, depth tested and written,
// with and without the alpha test, fog and a varying colour, drawn through the simple loops, it
// gives the same colours and depths as the general loop.
TEST_F(GXCombiner, DetailProgramDrawsAsTheGeneralLoop) {
  std::vector<u8> img0(GXGetTexBufferSize(16, 16, GX_TF_RGBA8, 0, 0)),
      img1(GXGetTexBufferSize(8, 8, GX_TF_RGB5A3, 0, 0));
  u32 seed = 99;
  for (u8& b : img0) b = (u8)((seed = seed * 1664525u + 1013904223u) >> 24);
  for (u8& b : img1) b = (u8)((seed = seed * 1664525u + 1013904223u) >> 24);
  const u32 base[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO};
  const u32 baseA[4] = {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO};
  const u32 over[4] = {GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO};
  const u32 overA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV};
  for (int c = 0; c < 8; ++c) {
    const bool alphaTest = c & 1, fog = c & 2, flat = c & 4;
    std::vector<u32> frames[2], depths[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
      SetUp();
      GXStandIn_SetProgramShortcuts(shortcut != 0);
      Mtx44 p = {{1, 0, 0, 0}, {0, 1.3f, 0, 0}, {0, 0, -1.0f / 99, -100.0f / 99}, {0, 0, -1, 0}};
      GXSetProjection(p, GX_PROJ_PERSPECTIVE);
      GXTexObj tex0, tex1;
      GXInitTexObj(&tex0, img0.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
      GXInitTexObjLOD(&tex0, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
      GXInitTexObj(&tex1, img1.data(), 8, 8, GX_TF_RGB5A3, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      const u32 filter1 = flat ? GX_FILTER_NEAR : GX_FILTER_LINEAR;  // the second texture nearest or filtered
      GXInitTexObjLOD(&tex1, filter1, filter1, 0, 0, 0, 0, 0, 0);
      GXLoadTexObj(&tex0, 0);
      GXLoadTexObj(&tex1, 2);
      // Coordinate 1 is coordinate 0 scaled by 3 and moved.
      const f32 m[3][4] = {{3, 0, 0, 0.25f}, {0, 3, 0, -0.5f}, {0, 0, 1, 0}};
      GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX_2x4);
      GXSetNumTexGens(2);
      GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
      GXSetTexCoordGen2(1, GX_MTX_2x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
      Stage(0, GX_TEXCOORD0, GX_TEXMAP0, GX_CHAN_COLOR0A0, base, baseA, 0);
      Stage(1, 1, 2, GX_CHAN_COLOR0A0, over, overA);
      GXSetNumTevStages(2);
      GXSetZMode(1, GX_CMP_LEQUAL, 1);
      GXSetAlphaCompare(alphaTest ? GX_CMP_GREATER : GX_CMP_ALWAYS, 127, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      GXSetFog(fog ? 2 : 0, 2.0f, 15.0f, 1, 100, GXColor{150, 160, 170, 255});
      GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
      textured_ = true;
      if (flat) {  // one colour over each triangle
        for (int i = 0; i < 40; ++i) {
          const f32 d = 2.0f + (f32)(i % 7), x = (f32)(i % 8) * 0.3f - 1.2f, y = (f32)(i / 8) * 0.25f - 0.6f;
          const u32 rgba = PackRgba(255 - i * 5, 90 + i * 3, 40 + i * 4, 140 + i * 2);
          Draw(GX_PRIM_TRIANGLES, {{x * d, y * d, -d, rgba, -0.3f, 0.1f},
                                   {(x + 0.9f) * d, (y + 0.2f) * d, -d - 3, rgba, 2.1f, 0.4f},
                                   {(x + 0.2f) * d, (y + 0.7f) * d, -d - 1, rgba, 0.5f, 1.9f}});
        }
      } else {
        RandomTriangles(4242, true, 60);
      }
      frames[shortcut] = Colours();
      depths[shortcut] = Depths();
    }
    GXStandIn_SetProgramShortcuts(true);
    size_t differing = 0, drawn = 0;
    const u32 *c0 = frames[0].data(), *c1 = frames[1].data(), *z0 = depths[0].data(), *z1 = depths[1].data();
    for (size_t i = 0; i < frames[0].size(); ++i) {
      differing += c0[i] != c1[i] || z0[i] != z1[i];
      drawn += z1[i] != 0xFFFFFF;
    }
    EXPECT_EQ(differing, 0u) << "alpha test " << alphaTest << ", fog " << fog << ", flat " << flat;
    EXPECT_GT(drawn, 20000u) << "alpha test " << alphaTest << ", fog " << fog << ", flat " << flat;
  }
}

// The movie's YUV program: Y, U and V planes on maps 0, 2 and 4, converted to RGB by four stages.
struct Yuv {
  int y, u, v;
};
void YuvProgram() {
  GXSetNumChans(0);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXSetTexCoordGen2(1, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
  GXSetTevKColor(0, GXColor{0, 0, 226, 88});
  GXSetTevKColor(1, GXColor{179, 0, 0, 182});
  GXSetTevKColor(2, GXColor{255, 0, 255, 128});
  for (u32 s = 0; s < 4; ++s) GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevOrder(0, 1, 2, GX_COLOR_NULL);
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
  GXSetTevAlphaOp(0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
  GXSetTevOrder(1, 1, 4, GX_COLOR_NULL);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
  GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 0, GX_TEVPREV);
  GXSetTevAlphaOp(1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
  GXSetTevOrder(2, 0, 0, GX_COLOR_NULL);
  GXSetTevColorIn(2, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
  GXSetTevAlphaIn(2, GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetTevAlphaOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetTevOrder(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevKColorSel(3, GX_TEV_KCSEL_K2);
  GXSetTevColorIn(3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
  GXSetTevAlphaIn(3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevColorOp(3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetTevAlphaOp(3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  GXSetNumTevStages(4);
}
// The same stages computed in floats.
u32 YuvReference(const Yuv& p) {
  const double u = p.u / 255.0, v = p.v / 255.0;
  const double r = -90.0, b = -114.0 + 226.0 * u, a = 135.0 - 88.0 * u;
  const double r1 = 2 * (r + 179.0 * v), g1 = 0.0, b1 = 2 * b, a1 = a - 182.0 * v;
  auto clamp = [](double x) { return std::fmin(255.0, std::fmax(0.0, x)); };
  const double r2 = clamp(r1 + p.y), g2 = clamp(g1 + p.y), b2 = clamp(b1 + p.y), a2 = clamp(a1 + p.y);
  (void)g2;
  return PackRgba((u32)std::lround(r2), (u32)std::lround(a2), (u32)std::lround(b2));
}

TEST_F(GXCombiner, YuvProgramConvertsThePlanes) {
  YuvProgram();
  auto draw = [&](const Yuv& p) {
    ByteTexture y((u8)p.y, GX_TF_I8), u((u8)p.u, GX_TF_I8), v((u8)p.v, GX_TF_I8);
    GXLoadTexObj(&y.obj, 0);
    GXLoadTexObj(&u.obj, 2);
    GXLoadTexObj(&v.obj, 4);
    GXInvalidateTexAll();  // the planes of every draw lie at the same addresses
    Corner(PackRgba(255, 255, 255), 32, 32);
    return Px(21, 13);
  };
  // A grey plane stays grey (the whole screen once).
  ByteTexture grey(100, GX_TF_I8), uv(128, GX_TF_I8);
  GXLoadTexObj(&grey.obj, 0);
  GXLoadTexObj(&uv.obj, 2);
  GXLoadTexObj(&uv.obj, 4);
  FullScreen();
  EXPECT_EQ(CountColor(Px(0, 0)), 640 * 480);
  EXPECT_TRUE(Near(Px(0, 0), PackRgba(100, 100, 100), 2)) << std::hex << Px(0, 0);
  for (int y : {0, 16, 81, 128, 200, 235, 255}) {
    const u32 c = draw({y, 128, 128});
    EXPECT_TRUE(Near(c, PackRgba(y, y, y), 2)) << y << ": " << std::hex << c;
  }
  // A saturated red.
  const u32 red = draw({81, 90, 240});
  EXPECT_TRUE(Near(red, PackRgba(238, 14, 13), 4)) << std::hex << red;
  for (const Yuv& p : {Yuv{81, 90, 240}, Yuv{145, 54, 34}, Yuv{41, 240, 110}, Yuv{210, 16, 146}, Yuv{170, 166, 16}})
    EXPECT_TRUE(Near(draw(p), YuvReference(p), 4)) << p.y << " " << p.u << " " << p.v;
}

// The YUV program is drawn from one texture holding the three planes (or the U and V planes, when
// Y is larger) and its own arithmetic, or from each plane's 2 x 2 neighbourhoods: the same pixels as
// the general loop over varied planes, with filtering or without, for planes of one size, half-size
// U and V, a Y coordinate of its own, in perspective, with each colour scale of stage 1 and register
// 0 values beyond the range its stages clamp to.
TEST_F(GXCombiner, YuvShortcutDrawsAsTheGeneralLoop) {
  alignas(32) static u8 planes[3][32 * 32];
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 32 * 32; ++i) planes[p][i] = (u8)((i * (37 + 22 * p)) ^ (i >> 3) * (p + 5));
  const struct {
    u16 uvSize;
    bool ownCoord;  // Y through texture matrix 0 (doubling it), U and V through the identity
    bool nearest;
    bool perspective;
    u32 scale;  // stage 1's colour scale
    GXColorS10 reg0;
  } cases[] = {
      {32, false, false, false, GX_CS_SCALE_2, {-90, 0, -114, 135}},
      {16, false, false, false, GX_CS_SCALE_2, {-90, 0, -114, 135}},
      {32, true, false, false, GX_CS_SCALE_2, {-90, 0, -114, 135}},
      {16, false, true, false, GX_CS_SCALE_2, {-90, 0, -114, 135}},
      {16, true, false, true, GX_CS_SCALE_2, {-90, 0, -114, 135}},
      {16, false, false, false, GX_CS_SCALE_4, {-300, 200, -20, 400}},
      {32, false, false, false, GX_CS_DIVIDE_2, {-7, 301, 5, -3}},
      {16, false, false, false, GX_CS_SCALE_1, {-60, 30000, 32700, -32700}},
  };
  for (const auto& c : cases) {
    std::vector<u32> frames[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
      SetUp();
      GXStandIn_SetProgramShortcuts(shortcut != 0);
      GXTexObj y, u, v;
      GXInitTexObj(&y, planes[0], 32, 32, GX_TF_I8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0);
      GXInitTexObj(&u, planes[1], c.uvSize, c.uvSize, GX_TF_I8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0);
      GXInitTexObj(&v, planes[2], c.uvSize, c.uvSize, GX_TF_I8, GX_WRAP_REPEAT, GX_WRAP_CLAMP, 0);
      if (c.nearest)
        for (GXTexObj* o : {&y, &u, &v}) GXInitTexObjLOD(o, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
      GXLoadTexObj(&y, 0);
      GXLoadTexObj(&u, 2);
      GXLoadTexObj(&v, 4);
      YuvProgram();
      GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, c.scale, 0, GX_TEVPREV);
      GXSetTevColorS10(GX_TEVREG0, c.reg0);
      if (c.ownCoord) {
        const f32 m[2][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}};
        GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX_2x4);
        GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
      }
      GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
      textured_ = true;
      const u32 white = PackRgba(255, 255, 255);
      if (c.perspective) {
        // Eye space, near 1 and far 100: the corners 2 to 9 away.
        const f32 n = 1.0f, f = 100.0f;
        const Mtx44 p = {{1, 0, 0, 0}, {0, 4.0f / 3, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
        GXSetProjection(p, GX_PROJ_PERSPECTIVE);
        Draw(GX_PRIM_TRIANGLES, {{-1.9f, -1.2f, -2, white, 0.1f, 0.2f},
                                 {8, 3, -9, white, 2.7f, 0.1f},
                                 {1, 5, -6, white, 0.6f, 3.3f}});
      } else {
        Draw(GX_PRIM_TRIANGLES, {{10, 20, 0.5f, white, 0.1f, 0.2f},
                                 {600, 60, 0.5f, white, 2.7f, 0.1f},
                                 {200, 470, 0.5f, white, 0.6f, 3.3f}});
      }
      for (int y0 = 0; y0 < 480; y0 += 3)
        for (int x = 0; x < 640; x += 3) frames[shortcut].push_back(Px(x, y0));
    }
    GXStandIn_SetProgramShortcuts(true);
    EXPECT_EQ(frames[0], frames[1]) << "U and V " << c.uvSize << ", own coordinate " << c.ownCoord << ", nearest "
                                    << c.nearest << ", perspective " << c.perspective << ", scale " << c.scale
                                    << ", register 0 red " << c.reg0.r;
    // Most of the screen is drawn, in more than a few colours.
    std::vector<u32> colours = frames[1];
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20) << "U and V " << c.uvSize;
  }
}

// The comparisons: 8 (red greater) gives one where the previous red is greater than the texture
// red, whatever the other channels; 14 on alpha gives c where a's alpha is greater than b's.
TEST_F(GXCombiner, ComparisonsPickWhereAIsGreater) {
  // Texture red rises along x (0, 32, ... 224), green and blue stay at 255, alpha falls.
  std::vector<u8> img = MakeRGBA8(8, 8, [](int x, int) { return PackRgba(32 * x, 255, 255, 255 - 32 * x); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 8, 8, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  GXLoadTexObj(&obj, 0);
  PlainCoords(1);
  const u32 pass[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
  const u32 passA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
  Stage(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0, pass, passA);
  GXSetTevKColor(1, GXColor{0, 0, 0, 99});
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  const u32 cmp[4] = {GX_CC_CPREV, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO};
  const u32 cmpA[4] = {GX_CA_APREV, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO};
  Stage(1, 0, 0, GX_COLOR_NULL, cmp, cmpA, 1, GX_TEV_COMP_R8_GT, GX_TEV_COMP_A8_GT);
  GXSetNumTevStages(2);
  // Previous red 100 and alpha 150: red greater for texels 0..3 (red 0..96), alpha greater for
  // texels 4..7 (alpha 127..31).
  FullScreen(PackRgba(100, 0, 0, 150));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(x * 80 + 40, 240), x < 4 ? PackRgba(255, 255, 255) : PackRgba(0, 0, 0)) << x;
  ShowAlpha(2);
  GXSetNumTevStages(3);
  FullScreen(PackRgba(100, 0, 0, 150));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(x * 80 + 40, 240), x >= 4 ? PackRgba(99, 99, 99) : PackRgba(0, 0, 0)) << x;
  // 14 on colour compares each channel on its own.
  GXSetNumTevStages(2);
  GXSetTevColorOp(1, GX_TEV_COMP_RGB8_GT, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
  FullScreen(PackRgba(100, 0, 0, 150));
  EXPECT_EQ(Px(40, 240), PackRgba(255, 0, 0));
  EXPECT_EQ(Px(600, 240), PackRgba(0, 0, 0));
}

// Small programs, each one thing: texel (200, 0, 0, 255), vertex colour (60, 70, 80, 90).
TEST_F(GXCombiner, SmallPrograms) {
  std::vector<u8> img = MakeRGBA8(4, 4, [](int, int) { return PackRgba(200, 0, 0, 255); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  struct Case {
    const char* name;
    std::function<void()> program;
    u32 expect;
  };
  const Case cases[] = {
      {"swap table (R, R, R, A) on the texture",
       [] {
         GXSetTevOp(0, GX_TEV_REPLACE);
         GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
         GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP1);
       },
       PackRgba(200, 200, 200)},
      {"swap table on the rasterised colour",
       [] {
         GXSetTevOp(0, GX_TEV_PASSCLR);
         GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_ALPHA, GX_CH_RED, GX_CH_GREEN);
         GXSetTevSwapMode(0, GX_TEV_SWAP3, GX_TEV_SWAP0);
       },
       PackRgba(80, 90, 60)},
      {"konst alpha selection",
       [] {
         GXSetTevKColor(2, GXColor{1, 2, 3, 77});
         GXSetTevKAlphaSel(0, GX_TEV_KASEL_K2_A);
         GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
         GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
         ShowAlpha(1);
         GXSetNumTevStages(2);
       },
       PackRgba(77, 77, 77)},
      {"konst colour selections: one half, and a channel of a konst colour",
       [] {
         GXSetTevKColor(3, GXColor{1, 2, 33, 4});
         GXSetTevKColorSel(0, GX_TEV_KCSEL_1_2);
         GXSetTevKColorSel(1, GX_TEV_KCSEL_K0_B + 3);
         GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
         GXSetTevOrder(1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
         GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
         GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG1);
         GXSetTevOrder(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
         GXSetTevColorIn(2, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1);
         GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
         GXSetNumTevStages(3);
       },
       PackRgba(33, 33, 33)},
      {"a stage writes register 0, the next reads it",
       [] {
         GXSetTevColor(GX_TEVPREV, GXColor{9, 9, 9, 9});
         GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
         GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVREG0);
         GXSetTevOrder(1, 0, 0, GX_COLOR_NULL);
         GXSetTevColorIn(1, GX_CC_C0, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV);
         GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
         GXSetNumTevStages(2);
       },
       // 9 + (c0 x 127 + texel x 128) / 255
       PackRgba(9 + (60 * 127 + 200 * 128 + 127) / 255, 9 + (70 * 127 + 127) / 255, 9 + (80 * 127 + 127) / 255)},
      {"subtract with clamp stops at 0",
       [] {
         GXSetTevColorIn(0, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
         GXSetTevColorOp(0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
       },
       PackRgba(0, 70, 80)},
      {"subtract without clamp goes below 0, the next stage adds it back",
       [] {
         GXSetTevColorIn(0, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
         GXSetTevColorOp(0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, 0, GX_TEVPREV);
         GXSetTevOrder(1, 0, 0, GX_COLOR_NULL);
         GXSetTevColorIn(1, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
         GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV);
         GXSetNumTevStages(2);
       },
       PackRgba(60, 70, 80)},
      {"scale 2 doubles, clamped",
       [] {
         GXSetTevColorIn(0, GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
         GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, 1, GX_TEVPREV);
       },
       PackRgba(255, 140, 160)},
      {"bias and scale 1/2",
       [] {
         GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
         GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_DIVIDE_2, 1, GX_TEVPREV);
       },
       PackRgba(94, 99, 104)},
  };
  for (const Case& c : cases) {
    SetUp();
    GXLoadTexObj(&obj, 0);
    PlainCoords(1);
    GXSetTevOrder(0, 0, 0, GX_CHAN_COLOR0A0);
    c.program();
    Corner(PackRgba(60, 70, 80, 90), 32, 32);
    EXPECT_EQ(Px(20, 30), c.expect) << c.name << ": " << std::hex << Px(20, 30);
  }
}

// Each preset drawn as one stage of a general program (a second stage passing the colour on)
// gives the same pixels as the preset loops: linear filter and varying colours.
TEST_F(GXCombiner, PresetsAsGeneralProgramsDrawTheSamePixels) {
  std::vector<u8> img =
      MakeRGBA8(16, 16, [](int x, int y) { return PackRgba(x * 16, y * 16, (x * y) & 255, 255 - x * 9); });
  GXTexObj obj;
  GXInitTexObj(&obj, img.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  GXInitTexObjLOD(&obj, GX_FILTER_LINEAR, GX_FILTER_LINEAR, 0, 0, 0, 0, 0, 0);
  for (u32 preset = GX_TEV_MODULATE; preset <= GX_TEV_PASSCLR; ++preset) {
    std::vector<u32> frames[2];
    for (int general = 0; general < 2; ++general) {
      SetUp();
      UseTexture(&obj, preset);
      GXSetNumTevStages(general ? 2 : 1);
      GXSetTevOrder(1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
      GXSetTevOp(1, GX_TEV_PASSCLR);
      Draw(GX_PRIM_TRIANGLES, {{10, 20, 0.5f, PackRgba(255, 20, 90, 200), 0.1f, 0.2f},
                               {600, 60, 0.5f, PackRgba(30, 250, 120, 40), 2.7f, 0.1f},
                               {200, 470, 0.5f, PackRgba(140, 90, 255, 255), 0.6f, 3.3f}});
      for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3) frames[general].push_back(Px(x, y));
    }
    EXPECT_EQ(frames[0], frames[1]) << "preset " << preset;
  }
}

// Two coordinates and two maps in one draw: map 1 through a 3 x 4 matrix (42) from the position,
// projective (q = 2 everywhere), map 0 through coordinate 0; the product of the two.
TEST_F(GXCombiner, SeveralCoordinatesAndMaps) {
  std::vector<u8> ramp = MakeRGBA8(16, 16, [](int x, int y) { return PackRgba(x * 16 + 8, y * 16 + 8, 0); });
  std::vector<u8> flat = MakeRGBA8(4, 4, [](int, int) { return PackRgba(255, 255, 128); });
  GXTexObj rampObj, flatObj;
  GXInitTexObj(&rampObj, ramp.data(), 16, 16, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXInitTexObjLOD(&rampObj, GX_FILTER_NEAR, GX_FILTER_NEAR, 0, 0, 0, 0, 0, 0);
  GXInitTexObj(&flatObj, flat.data(), 4, 4, GX_TF_RGBA8, GX_WRAP_CLAMP, GX_WRAP_CLAMP, 0);
  GXLoadTexObj(&flatObj, 0);
  GXLoadTexObj(&rampObj, 3);
  const f32 m[3][4] = {{2.0f / 640, 0, 0, 0}, {0, 2.0f / 480, 0, 0}, {0, 0, 0, 2}};
  GXLoadTexMtxImm(m, 42, GX_MTX_3x4);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXSetTexCoordGen2(1, GX_MTX_3x4, GX_TG_POS, 42, 0, GX_PTIDENTITY);
  const u32 tex[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC};
  const u32 texA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA};
  Stage(0, 1, 3, GX_COLOR_NULL, tex, texA);
  const u32 mod[4] = {GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO};
  const u32 modA[4] = {GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO};
  Stage(1, 0, 0, GX_COLOR_NULL, mod, modA);
  GXSetNumTevStages(2);
  FullScreen();
  for (int py : {5, 130, 470})
    for (int px : {3, 321, 639}) {
      const int tx = px * 16 / 640, ty = py * 16 / 480;
      EXPECT_EQ(Px(px, py), PackRgba(tx * 16 + 8, ty * 16 + 8, 0)) << px << ", " << py;
    }
}

}  // namespace
