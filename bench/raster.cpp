// Fill-rate benchmark of the software graphics stand-in at 640 x 480: full-screen textured,
// depth-tested quads (16 layers back to front; 1 visible + 15 rejected by depth) and 9,600 small
// 32-pixel triangles per frame, on and off the rasteriser's 8 x 8 pixel blocks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"

namespace {

std::vector<u8> MakeTexture(int w, int h) {
  std::vector<u8> img(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_RGBA8, 0, 0));
  const int tilesX = w / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      u8* tile = &img[((y / 4) * tilesX + x / 4) * 64];
      const int i = (y % 4) * 4 + x % 4;
      tile[2 * i] = 255, tile[2 * i + 1] = (u8)(x ^ y);
      tile[32 + 2 * i] = (u8)(x * 3), tile[32 + 2 * i + 1] = (u8)(y * 5);
    }
  return img;
}

void SetUpState(GXTexObj* tex, u32 filter) {
  GXStandIn_Reset();
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  const f32 proj[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(proj);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_CLR0, GX_DESC_DIRECT);
  GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
  GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_CLR0, GX_CNT_CLR_RGBA, GX_COMP_RGBA8, 0);
  GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_CHAN_COLOR0A0, 0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 2);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXInitTexObjLOD(tex, filter, filter, 0, 0, 0, 0, 0, 0);
  GXLoadTexObj(tex, 0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0, 0, GX_CHAN_COLOR0A0);
  GXSetTevOp(0, GX_TEV_MODULATE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(1, GX_CMP_LESS, 1);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
}

void Clear() {
  GXSetTexCopySrc(0, 0, 640, 480);
  GXSetTexCopyDst(0, 0, GX_TF_RGBA8, 0);
  GXCopyTex(nullptr, 1);
}

void Vertex(f32 x, f32 y, f32 z, f32 s, f32 t) {
  GXPosition3f32(x, y, z);
  GXColor4u8(255, 230, 200, 255);
  GXTexCoord2f32(s, t);
}

void FullScreenQuad(f32 z) {
  GXBegin(GX_PRIM_QUADS, 0, 4);
  Vertex(0, 0, z, 0, 0);
  Vertex(640, 0, z, 2.5f, 0);
  Vertex(640, 480, z, 2.5f, 1.875f);
  Vertex(0, 480, z, 0, 1.875f);
}

// 9,600 right triangles of 32 pixels: every 8 x 8 cell split in two. The cells either line up with
// the rasteriser's 8 x 8 pixel blocks or sit (3, 5) pixels off them, as most triangles of a mesh do
// (the last row and column then run off the screen).
void SmallTriangles(f32 z, f32 offset = 0) {
  for (int cy = 0; cy < 60; ++cy)
    for (int cx = 0; cx < 80; ++cx) {
      const f32 x = cx * 8.0f + offset * 3, y = cy * 8.0f + offset * 5, s = cx / 32.0f, t = cy / 32.0f, d = 8.0f / 256;
      GXBegin(GX_PRIM_TRIANGLES, 0, 6);
      Vertex(x, y, z, s, t);
      Vertex(x + 8, y, z, s + d, t);
      Vertex(x, y + 8, z, s, t + d);
      Vertex(x + 8, y, z, s + d, t);
      Vertex(x + 8, y + 8, z, s + d, t + d);
      Vertex(x, y + 8, z, s, t + d);
    }
}

int gTrials = 7;  // the first argument changes it (1 for instruction counting under a profiler)

// Frames per second of the best of several short runs (the machine may be busy with other work).
template <typename F>
double Run(F frame, int* framesOut) {
  using clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int trial = 0; trial < gTrials; ++trial) {
    const auto start = clock::now();
    for (int f = 0; f < 4; ++f) {
      Clear();
      frame();
    }
    best = std::min(best, std::chrono::duration<double>(clock::now() - start).count());
  }
  *framesOut = 4;
  return best;
}

}  // namespace

// Arguments (both optional): the number of timed trials per row (1 for counting instructions under
// a profiler) and the one row to run (1..8, in the order printed; 0 runs them all).
int main(int argc, char** argv) {
  if (argc > 1) gTrials = std::max(1, std::atoi(argv[1]));
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  std::vector<u8> texels = MakeTexture(256, 256);
  GXTexObj tex;
  GXInitTexObj(&tex, texels.data(), 256, 256, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  const double px = 640.0 * 480.0;
  std::printf("software rasteriser, 640 x 480, one core, 256 x 256 RGBA8 texture, modulate, depth less\n");
  int row = 0;
  for (u32 filter : {GX_FILTER_LINEAR, GX_FILTER_NEAR}) {
    const char* fname = filter == GX_FILTER_LINEAR ? "linear" : "nearest";
    SetUpState(&tex, filter);
    int frames;
    double s;
    if (only == 0 || only == ++row) {
      s = Run(
          [] {
            for (int l = 0; l < 16; ++l) FullScreenQuad(0.9f - l * 0.05f);
          },
          &frames);
      std::printf("  16 full-screen layers back to front (%s): %7.1f Mpixels/s  (%.1f frames/s)\n", fname,
                  16 * px * frames / s / 1e6, frames / s);
    }
    if (only == 0 || only == ++row) {
      s = Run(
          [] {
            for (int l = 0; l < 16; ++l) FullScreenQuad(0.1f + l * 0.05f);
          },
          &frames);
      std::printf("  1 visible + 15 rejected by depth (%s):  %7.1f Mpixels/s  (%.1f frames/s)\n", fname,
                  16 * px * frames / s / 1e6, frames / s);
    }
    if (only == 0 || only == ++row) {
      s = Run([] { SmallTriangles(0.5f); }, &frames);
      std::printf("  9,600 triangles of 32 pixels (%s):      %7.2f Mtriangles/s, %7.1f Mpixels/s  (%.1f frames/s)\n",
                  fname, 9600.0 * frames / s / 1e6, px * frames / s / 1e6, frames / s);
    }
    if (only == 0 || only == ++row) {
      s = Run([] { SmallTriangles(0.5f, 1); }, &frames);
      std::printf("  9,600 triangles of 32 pixels off the blocks (%s): %7.2f Mtriangles/s  (%.1f frames/s)\n", fname,
                  9600.0 * frames / s / 1e6, frames / s);
    }
  }
  return 0;
}
