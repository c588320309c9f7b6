// A small drawing fixture for the graphics stand-in tests: pixel-space orthographic projection
// (x right, y down, z 0 near .. 1 far), vertex colours, optional texture on stage 0.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"
#include "tests/platform/gxtestutil.h"

// An RGBA8 texture of w x h texels (packed as PackRgba) from a function of (x, y), in the tiled layout.
template <typename F>
std::vector<u8> MakeRGBA8(int w, int h, F texel) {
  std::vector<u8> img(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, 0, 0), 0);
  const int tilesX = (w + 3) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const u32 c = texel(x, y);
      u8* tile = &img[((y / 4) * tilesX + x / 4) * 64];
      const int i = (y % 4) * 4 + x % 4;
      tile[2 * i] = (u8)(c >> 24), tile[2 * i + 1] = (u8)c;
      tile[32 + 2 * i] = (u8)(c >> 8), tile[32 + 2 * i + 1] = (u8)(c >> 16);
    }
  return img;
}

struct Vtx {
  f32 x, y, z;
  u32 rgba;  // PackRgba
  f32 s = 0, t = 0;
};

class GXScene : public ::testing::Test {
 protected:
  void SetUp() override {
    GXStandIn_Reset();
    GXStandIn_SetFrontFaceClockwise(true);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    const f32 proj[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(proj);
    const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
    GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
    GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
    GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 2);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
    GXSetTevOp(0, GX_TEV_PASSCLR);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(0, GX_CMP_ALWAYS, 0);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
    GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(0, 0, GX_TF_RGBA8, 0);
    GXCopyTex(nullptr, 1);  // clear colour and depth
  }

  // Stage 0 takes texture map 0 through texture coordinate 0 with the given preset.
  void UseTexture(GXTexObj* obj, u32 preset) {
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
    GXLoadTexObj(obj, 0);
    GXSetTevOrder(0, 0, 0, GX_CHAN_COLOR0A0);
    GXSetTevOp(0, preset);
    textured_ = true;
  }

  void Draw(u32 prim, const std::vector<Vtx>& v) {
    GXBegin(prim, 0, (u16)v.size());
    for (const Vtx& p : v) {
      GXPosition3f32(p.x, p.y, p.z);
      GXColor4u8((u8)Chan(p.rgba, 0), (u8)Chan(p.rgba, 1), (u8)Chan(p.rgba, 2), (u8)Chan(p.rgba, 3));
      if (textured_) GXTexCoord2f32(p.s, p.t);
    }
    GXEnd();
  }
  // A frame of overlapping triangles of every size at random under one state: varying colour,
  // depth and texture coordinates, in perspective or not.
  void RandomTriangles(u32 seed, bool perspective, int count) {
    auto next = [&seed](f32 lo, f32 hi) {
      seed = seed * 1103515245u + 12345u;
      return lo + (hi - lo) * (f32)((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int i = 0; i < count; ++i) {
      const f32 size = i % 3 == 0 ? 300.0f : (i % 3 == 1 ? 40.0f : 5.0f);
      const f32 cx = next(-50, 690), cy = next(-50, 530);
      std::vector<Vtx> tri(3);
      for (Vtx& v : tri) {
        v = {cx + next(-size, size),
             cy + next(-size, size),
             next(0.1f, 0.9f),
             PackRgba((u32)next(0, 255), (u32)next(0, 255), (u32)next(0, 255), (u32)next(0, 255)),
             next(-3, 3),
             next(-3, 3)};
        if (perspective) {  // the same screen position at eye depth 1..20
          const f32 depth = next(1, 20);
          v.x = (v.x / 320 - 1) * depth, v.y = (1 - v.y / 240) * depth / 1.3f, v.z = -depth;
        }
      }
      Draw(GX_PRIM_TRIANGLES, tri);
    }
  }

  // An axis-aligned rectangle as a quad (corners in order top-left, top-right, bottom-right, bottom-left).
  void Rect(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 rgba, f32 s0 = 0, f32 t0 = 0, f32 s1 = 1, f32 t1 = 1) {
    Draw(GX_PRIM_QUADS,
         {{x0, y0, z, rgba, s0, t0}, {x1, y0, z, rgba, s1, t0}, {x1, y1, z, rgba, s1, t1}, {x0, y1, z, rgba, s0, t1}});
  }
  static u32 Px(int x, int y) { return GXStandIn_PeekColor(x, y); }
  // Every pixel's colour (as Px reads it) or depth, row by row.
  static std::vector<u32> Colours() {
    std::vector<u32> v(kGXEfbWidth * kGXEfbHeight);
    GXStandIn_ReadFrame(v.data(), nullptr);
    return v;
  }
  static std::vector<u32> Depths() {
    std::vector<u32> v(kGXEfbWidth * kGXEfbHeight);
    GXStandIn_ReadFrame(nullptr, v.data());
    return v;
  }
  static int CountColor(u32 rgba) {
    const std::vector<u32> frame = Colours();
    const u32* p = frame.data();
    int n = 0;
    for (size_t i = 0; i < frame.size(); ++i) n += p[i] == rgba;
    return n;
  }

  bool textured_ = false;
};
