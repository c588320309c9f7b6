// Console-font text: lines, wrapping, length limits, and the font buffer.
#include <gtest/gtest.h>

#include <cstdio>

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
  EXPECT_EQ(GXRecord_Count("GXSetProjectionv"), 1);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 4);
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
