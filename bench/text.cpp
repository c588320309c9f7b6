// Cost of the frame's text pass, one core, rasteriser on: 20 queued lines of 40 glyphs (8 x 8 texels
// of an intensity texture, drawn 8 pixels wide) through glTextMgr::Render, each glyph six vertices
// from the vertex heap and one array draw. The reference row draws the same 800 quads as textured
// array draws straight through the GL layer, its frames taken in turn with the text pass's; the
// text path's own cost is the difference. The goal: the text pass at most 1.5 x the reference
// quads, the medians of their frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/fontset.h"
#include "render/framebuffer.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "render/texture.h"
#include "render/varnis.h"
#include "resources/texrom.h"

namespace {

constexpr int kLines = 20, kPerLine = 40, kFrames = 60;
constexpr u32 kTexName = 0x7E57F047;
constexpr PixType_t kI8 = 0x10800000;
constexpr double kGoalOverQuads = 1.5;

const char kLine[kPerLine + 1] = "The quick brown fox jumps over a lazy do";

// A figure of a row: its best and median frame.
struct Figures {
  double best, median;
};

// kFrames frames of each function, taken in turn.
template <typename A, typename B>
void Measure(A a, B b, Figures* aFigures, Figures* bFigures) {
  std::vector<double> ms[2];
  const auto time = [](auto frame, std::vector<double>* out) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    const auto t1 = std::chrono::steady_clock::now();
    out->push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    wiiglSwapBuffers(true);
  };
  for (int f = 0; f < kFrames; ++f) {
    time(a, &ms[0]);
    time(b, &ms[1]);
  }
  for (int i = 0; i < 2; ++i) {
    std::sort(ms[i].begin(), ms[i].end());
    *(i ? bFigures : aFigures) = {ms[i].front(), ms[i][ms[i].size() / 2]};
  }
}

void TextPass() {
  for (int i = 0; i < kLines; ++i)
    glTextMgr::print(16.0f, 460.0f - 16.0f * (f32)i, 1.0f, 1.0f, 0.8f, 1.0f, 0x11, "%s", kLine);
  glTextMgr::Render(nullptr);
}

const f32 kPos[4][3] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
const f32 kTex[4][2] = {{0, 0}, {1.0f / 16, 0}, {1.0f / 16, 1.0f / 16}, {0, 1.0f / 16}};

void ReferenceQuads() {
  GL_PushOrtho();
  glEnable(kGLTexture2D);
  glEnable(kGLBlend);
  glBindTexture(kGLTexture2D, kTexName);
  glVertexPointer(3, 6, 0, kPos);
  glTexCoordPointer(2, 6, 0, kTex);
  glEnableClientState(kGLTexCoordArray);
  glMatrixMode(kGLModelView);
  for (int i = 0; i < kLines * kPerLine; ++i) {
    glLoadIdentity();
    glTranslatef(16.0f + (f32)(i % kPerLine) * 8.0f, 460.0f - 16.0f * (f32)(i / kPerLine), 0.0f);
    glDrawArrays(GX_PRIM_QUADS, 0, 4);
  }
  glDisableClientState(kGLTexCoordArray);
  glDisable(kGLBlend);
  glDisable(kGLTexture2D);
  GL_PopOrtho();
}

}  // namespace

int main() {
  OSSetReportQuiet(true);
  Mem_InitMainHeaps();
  wiiglInit();
  Varnis_Open(0x40000);
  GXStandIn_SetRasterEnabled(true);

  // A 128 x 128 intensity texture of 16 x 16 glyph cells.
  TexRom* tex = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom) + 128 * 128, 5));
  std::memset(tex, 0, sizeof(TexRom));
  tex->pixType = kI8;
  tex->width = 128;
  tex->height = 128;
  u8* texels = reinterpret_cast<u8*>(tex + 1);
  for (int i = 0; i < 128 * 128; ++i) texels[i] = (u8)((i * 37) ^ (i >> 7));
  GL_AddTexRom(tex, kTexName);
  static MyBitmapST cells[256];
  for (int i = 0; i < 256; ++i) {
    const f32 u = (f32)(i % 16) / 16.0f, v = (f32)(i / 16) / 16.0f;
    cells[i] = {u, v, u + 1.0f / 16.0f, v + 1.0f / 16.0f};
  }
  Fontset* ingame = Fontset_New2("font_ingame", tex, (int)kTexName, cells);
  Fontset* header = Fontset_New2("font_header", tex, (int)kTexName, cells);
  glTextMgr::AddFont(ingame);
  glTextMgr::AddFont(header);
  glTextMgr::SetFont(ingame);

  bench::PrintClockProbe("before");
  Figures ref, text;
  Measure(ReferenceQuads, TextPass, &ref, &text);

  std::printf("Text pass, rasteriser on, %d lines of %d glyphs a frame, %d frames (ms a frame)\n", kLines, kPerLine,
              kFrames);
  std::printf("  %-46s best %6.3f   median %6.3f\n", "reference: 800 textured array quads", ref.best, ref.median);
  std::printf("  %-46s best %6.3f   median %6.3f   text path %+6.3f\n", "glTextMgr::Render, 800 glyphs", text.best,
              text.median, text.median - ref.median);
  char how[96];
  std::snprintf(how, sizeof how, "the medians of %d frames each, taken in turn", kFrames);
  bench::GoalAtMost("the text pass", kGoalOverQuads, "the same quads as bare array draws", how,
                    bench::Ratio(text.median, ref.median));
  bench::PrintClockProbe("after");
  glTextMgr::Destroy();
  Fontset_Delete(ingame);
  Fontset_Delete(header);
  return 0;
}
