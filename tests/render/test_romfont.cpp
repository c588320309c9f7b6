// Console-font text: lines, wrapping, length limits, and the font buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/qornheap.h"
#include "platform/os/osfont.h"
#include "render/wiiromfont.h"
#include "tests/render/glfixture.h"

namespace {

struct Glyph {
  int x, bottom;  // sixteenths of a pixel: left edge and lower edge of the quad
};

class ROMFont : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    InitROMFont();
    GXRecord_Start(true);
  }
  void TearDown() override {
    FreeROMFont();
    GLFixture::TearDown();
  }
  // The first corner of every glyph quad drawn since the last look.
  static std::vector<Glyph> Glyphs() {
    std::vector<Glyph> out;
    bool first = false;
    for (const GXCallRecord& c : GXRecord_Calls()) {
      const std::string name = c.name;
      if (name == "GXBegin") first = true;
      if (name == "GXPosition3s16" && first) {
        Glyph g{};
        std::sscanf(c.args.c_str(), "%d, %d", &g.x, &g.bottom);
        out.push_back(g);
        first = false;
      }
    }
    GXRecord_Clear();
    return out;
  }
  static int Width(char c) {
    const char text[2] = {c, 0};
    void* sheet;
    s32 s, t, w;
    OSGetFontTexture(text, &sheet, &s, &t, &w);
    return w;
  }
};

constexpr int kLeading = 26 * 16, kAscent = 18 * 16;

TEST_F(ROMFont, NewlineStartsAtTheLeftMarginOneLeadingLower) {
  Glyphs();
  const int width = ROMFontPutsEx(10, 100, 0, "A\nB", 500, 3);
  EXPECT_EQ(width, (16 * Width('B') - 16 + 15) / 16);
  const std::vector<Glyph> g = Glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].x, 160);
  EXPECT_EQ(g[0].bottom, 1600 - kAscent);
  EXPECT_EQ(g[1].x, 160);
  EXPECT_EQ(g[1].bottom, 1600 - kLeading - kAscent);
}

TEST_F(ROMFont, CharactersAdvanceByTheirWidthLessOnePixelAndWrap) {
  Glyphs();
  ROMFontPutsEx(0, 200, 0, "Wi", 500, 100);
  std::vector<Glyph> g = Glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].x - g[0].x, 16 * (Width('W') - 1));
  EXPECT_EQ(g[1].bottom, g[0].bottom);

  // A wrap width of 0 puts every character, the first too, on a line of its own.
  ROMFontPutsEx(0, 200, 0, "ABC", 0, 3);
  g = Glyphs();
  ASSERT_EQ(g.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g[i].x, 0);
    EXPECT_EQ(g[i].bottom, 3200 - (i + 1) * kLeading - kAscent);
  }
}

TEST_F(ROMFont, LengthLimitsTheBytesRead) {
  Glyphs();
  ROMFontPutsEx(0, 200, 0, "ABCDEF", 500, 2);
  EXPECT_EQ(Glyphs().size(), 2u);
  ROMFontPutsEx(0, 200, 0, "AB", 500, 100);  // the zero byte ends it first
  EXPECT_EQ(Glyphs().size(), 2u);
  // Codes without a glyph draw the invalid character; the accented letters of the messages exist.
  EXPECT_EQ(Width('\x7F'), Width('?'));
  for (const char* letters : {"\xe4\xf6\xfc\xdf\xc4\xd6\xdc", "\xe9\xe8\xea\xe0\xe7\xf4\xee\xfb\xf9\xc9",
                              "\xe1\xed\xf3\xfa\xf1\xbf\xa1\xec\xf2"})
    for (const char* p = letters; *p; ++p) EXPECT_GT(Width(*p), 0) << (int)(u8)*p;
}

TEST_F(ROMFont, TheGlyphSheetIsSetUpOncePerCall) {
  Calls();
  ROMFontPutsEx(0, 200, 0, "ABCD", 500, 4);
  EXPECT_EQ(GXRecord_Count("GXLoadTexObj"), 1);
  EXPECT_EQ(GXRecord_Count("GXInvalidateTexAll"), 1);  // the sheet is read afresh
  EXPECT_EQ(GXRecord_Count("GXSetProjectionv"), 1);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 4);
}

TEST_F(ROMFont, TextEveryFrameLeavesTheDecodedTexturesAlone) {
  // A level texture drawn in every frame, with text over it.
  std::vector<u8> image(GXGetTexBufferSize(64, 64, GX_TF_RGB565, 0, 0), 0x5A);
  GXTexObj level;
  GXInitTexObj(&level, image.data(), 64, 64, GX_TF_RGB565, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
  std::vector<u8> xfb(640 * 480 * 2);
  const auto frame = [&] {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_ATTR_POS, GX_DESC_DIRECT);
    GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_DIRECT);
    GXSetVtxAttrFmt(0, GX_ATTR_POS, GX_CNT_POS_XYZ, GX_COMP_F32, 0);
    GXSetVtxAttrFmt(0, GX_ATTR_TEX0, GX_CNT_TEX_ST, GX_COMP_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
    GXLoadTexObj(&level, GX_TEXMAP0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(0, GX_TEV_REPLACE);
    GXBegin(GX_PRIM_QUADS, 0, 4);
    const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      GXPosition3f32(c[0], c[1], -0.5f);
      GXTexCoord2f32(c[0], c[1]);
    }
    GXEnd();
    ROMFontPutsEx(20, 40, 0, "Score 100", 500, 9);
    ROMFontPutsEx(20, 80, 0, "Lives 3", 500, 7);
    GXCopyDisp(xfb.data(), 0);
  };
  frame();
  const u64 first = GXStandIn_TextureDecodeCount();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(GXStandIn_TextureDecodeCount(), first);
}

TEST_F(ROMFont, ASecondInitKeepsTheFirstBufferAndAFailedOneDrawsNothing) {
  const auto sheet = [] {
    void* image;
    s32 s, t, w;
    OSGetFontTexture("A", &image, &s, &t, &w);
    return image;
  };
  void* first = sheet();
  InitROMFont();
  EXPECT_EQ(sheet(), first);
  // Each user gives the font back once: it stays while the fixture's hold lasts (the test
  // view's text keeps drawing after the disc-error screen is gone).
  FreeROMFont();
  EXPECT_EQ(sheet(), first);
  EXPECT_EQ(ROMFontPutsEx(0, 200, 0, "A", 500, 1) > 0, true);
  FreeROMFont();
  // Gone: the OS font stand-in no longer reads the freed buffer.
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(ROMFontPutsEx(0, 200, 0, "A", 500, 1), 0);
  FreeROMFont();  // nothing left to free

  // MEM2 filled up: the font cannot be loaded.
  std::vector<void*> blocks;
  for (u32 size = 64u << 20; size >= 4096;) {
    void* p = _Mem2_Alloc(size);
    if (p)
      blocks.push_back(p);
    else
      size /= 2;
  }
  InitROMFont();
  for (void* p : blocks) Mem_Free(p);
  EXPECT_TRUE(mCapture->Contains("InitROMFont: no room"));
  Calls();
  EXPECT_EQ(ROMFontPutsEx(0, 200, 0, "ABC", 500, 3), 0);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
