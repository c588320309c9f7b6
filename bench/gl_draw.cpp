// Cost of the GL layer's draw calls, one core, with the rasteriser off (primitives are taken and
// dropped), so that what is timed is the layer: matrix checks and uploads, the texture-unit flush,
// the combiner program, descriptors and array registrations, and the vertex writes.
//
// A frame is 10,000 small textured array draws (a quad of positions and texture coordinates), or
// 10,000 immediate-mode quads (colour, coordinate and position per vertex, a pipeline wait at each
// glEnd), or 10,000 console-font glyphs. The array draws are timed with the modelview unchanged and
// with a new modelview before every draw. The reference row sends the same quads straight to GX
// (index writes only), measured in the same run; the layer's own cost is the difference.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/texture.h"
#include "render/wiiromfont.h"

namespace {

constexpr int kDraws = 10000;
constexpr int kFrames = 30;

const f32 kPos[4][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
const f32 kTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

template <typename Fn>
double BestNsPerDraw(Fn frame) {
  double best = 1e30;
  for (int f = 0; f < kFrames; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / kDraws);
    wiiglSwapBuffers(true);
    glEffectResetFrameBufferEXT();
  }
  return best;
}

void RawGX() {
  for (int i = 0; i < kDraws; ++i) {
    GXBegin(GX_PRIM_QUADS, 0, 4);
    for (u16 k = 0; k < 4; ++k) {
      GXPosition1x16(k);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord1x16(k);
    }
    GXEnd();
  }
}

void ArrayDraws(bool moveEach) {
  glMatrixMode(kGLModelView);
  for (int i = 0; i < kDraws; ++i) {
    if (moveEach) {
      glLoadIdentity();
      glTranslatef((f32)(i % 80) * 8.0f, (f32)(i / 80 % 60) * 8.0f, 0.0f);
    }
    glDrawArrays(GX_PRIM_QUADS, 0, 4);
  }
}

void ImmediateQuads() {
  for (int i = 0; i < kDraws; ++i) {
    const f32 x = (f32)(i % 80) * 8.0f, y = (f32)(i / 80 % 60) * 8.0f;
    glBegin(GX_PRIM_QUADS);
    glVertex_V3f_C3f_T2f(x, y, 0, 1, 1, 1, 0, 0);
    glVertex_V3f_C3f_T2f(x + 8, y, 0, 1, 1, 1, 1, 0);
    glVertex_V3f_C3f_T2f(x + 8, y + 8, 0, 1, 1, 1, 1, 1);
    glVertex_V3f_C3f_T2f(x, y + 8, 0, 1, 1, 1, 0, 1);
    glEnd();
  }
}

void Glyphs() {
  static const char kLine[] = "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ!?.";
  constexpr int kPerLine = sizeof kLine - 1;
  for (int drawn = 0; drawn < kDraws; drawn += kPerLine)
    ROMFontPutsEx(16, 400, 0, kLine, 10000, std::min(kPerLine, kDraws - drawn));
  wiigl_HomeMenu_Reset();
}

}  // namespace

int main() {
  OSSetReportQuiet(true);
  Mem_InitMainHeaps();
  wiiglInit();
  InitROMFont();
  GXStandIn_SetRasterEnabled(false);

  GL_PushOrtho();
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, 0);
  glVertexPointer(3, 6, 0, kPos);
  glTexCoordPointer(2, 6, 0, kTex);
  glEnableClientState(kGLTexCoordArray);

  // The raw rows need the arrays registered and the descriptors as the layer leaves them.
  glDrawArrays(GX_PRIM_QUADS, 0, 4);
  const double raw = BestNsPerDraw(RawGX);
  const double still = BestNsPerDraw([] { ArrayDraws(false); });
  const double moved = BestNsPerDraw([] { ArrayDraws(true); });
  const double immediate = BestNsPerDraw(ImmediateQuads);
  const double glyphs = BestNsPerDraw(Glyphs);
  GL_PopOrtho();

  std::printf("GL layer draws, rasteriser off, %d draws a frame, best of %d frames (ns per draw)\n", kDraws, kFrames);
  std::printf("  %-52s %8.1f\n", "reference: the quad straight to GX", raw);
  std::printf("  %-52s %8.1f   layer %6.1f\n", "textured array draw, modelview unchanged", still, still - raw);
  std::printf("  %-52s %8.1f   layer %6.1f\n", "textured array draw, new modelview each", moved, moved - raw);
  std::printf("  %-52s %8.1f   layer %6.1f\n", "immediate-mode quad (4 x glVertex_V3f_C3f_T2f)", immediate,
              immediate - raw);
  std::printf("  %-52s %8.1f\n", "console-font glyph", glyphs);
  return 0;
}
