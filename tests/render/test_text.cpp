// Fonts, text strings and the text manager: measuring, drawing into the vertex heap, the item
// cycle, wrapping and the "font" descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "render/fontset.h"
#include "render/gltextmgr.h"
#include "render/mffontdesc.h"
#include "render/texstr.h"
#include "render/vtxheap.h"
#include "resources/texrom.h"
#include "tests/render/glfixture.h"

namespace {

// Checks text from the measuring of a string down to the vertices written for each glyph. The
// fixture points the global vertex heap at its own buffer, so a test rewinds the heap, draws, and
// then reads glyph count and corners straight from memory. The manager tests add the queue of
// printed items, which reaches that buffer only in the render pass, while the print-now calls
// write to it at once. The last tests parse a font descriptor and turn its texel cells into
// texture coordinates.
constexpr u32 kVtxBytes = 64 * 1024;
constexpr u32 kGlyphStride = 128;  // six vertices rounded up to eight, 64-byte aligned

// A font over a 128 x 128 texture of 16 x 16 cells, each 8 x 8 texels: every glyph is 8 pixels
// wide and the line height is 7 (1.05 x 8 - 0.5).
class Text : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    mVtx = static_cast<u8*>(_Mem_AllocAlign(kVtxBytes, 6));
    VtxHeap_Init(mVtx, kVtxBytes);
    mTex = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
    std::memset(mTex, 0, sizeof(TexRom));
    mTex->width = 128;
    mTex->height = 128;
    mCells = static_cast<MyBitmapST*>(_Mem_Alloc(256 * sizeof(MyBitmapST)));
    // Cell i stands in column i % 16 and row i / 16, so code 17 is column 1, row 1 and starts at
    // 1/16 in both directions. A cell is 1/16 of 128 texels, which is 8.
    for (int i = 0; i < 256; ++i) {
      const f32 u = (f32)(i % 16) / 16.0f, v = (f32)(i / 16) / 16.0f;
      mCells[i] = {u, v, u + 1.0f / 16.0f, v + 1.0f / 16.0f};
    }
    mSet = Fontset_New2("Font_Test", mTex, 0x1234, mCells);
    ASSERT_NE(mSet, nullptr);
  }
  void TearDown() override {
    // The manager holds pointers to font sets, so it goes before the set is deleted.
    glTextMgr::Destroy();
    Fontset_Delete(mSet);
    GLFixture::TearDown();
  }

  // Only the pen of the heap moves back; the old vertices stay in the buffer. Check the glyph
  // count before reading a glyph, or a stale one may be read.
  static void Rewind() { Varnis_VtxHeap.current = Varnis_VtxHeap.base; }
  // Rounding up counts the last glyph whether or not its padding is included: 224 and 256 used
  // bytes both give 2.
  int Glyphs() const { return (int)((Varnis_VtxHeap.current - mVtx + kGlyphStride - 1) / kGlyphStride); }
  // Glyph k's six vertices.
  const V_t* Glyph(int k) const { return reinterpret_cast<const V_t*>(mVtx + k * kGlyphStride); }
  // A glyph is two triangles: top left, bottom left, top right, then bottom left, bottom right,
  // top right. Vertices 0, 1 and 2 are therefore enough for all four edges. The y axis points up,
  // so top is the larger value.
  static f32 Left(const V_t* g) { return g[0].x; }
  static f32 Right(const V_t* g) { return g[2].x; }
  static f32 Top(const V_t* g) { return g[0].y; }
  static f32 Bottom(const V_t* g) { return g[1].y; }

  // Draws text with a fresh TexStr and returns the glyphs drawn.
  int Draw(const char* text, f32 x, f32 y, u32 flags = kTexStrLeft | kTexStrTop, int style = kTexStrPlain,
           f32 reveal = 0.0f, u32 colour = 0xFFFFFFFF) {
    // Starting at the base makes the returned count that of this text alone. The vertices stay
    // readable after the string is deleted, since they lie in the fixture's buffer.
    Rewind();
    TexStr* s = TexStr_New(mSet, text, x, y, 0.0f);
    s->flags = flags;
    s->colour = colour;
    TexStr_RenderSJIS(s, reveal, style);
    TexStr_Delete(s);
    return Glyphs();
  }

  u8* mVtx = nullptr;
  TexRom* mTex = nullptr;
  MyBitmapST* mCells = nullptr;
  Fontset* mSet = nullptr;
};

TEST_F(Text, PagesAndSetsAnswerWidthsGridAndGlyphs) {
  const FontPage* base = Fontset_GetPage(mSet, 0);
  EXPECT_EQ(mSet->name, Str_Crc32("Font_Test"));
  EXPECT_FLOAT_EQ(mSet->lineSpacing, 1.05f);
  EXPECT_EQ(FontPage_GridW(base), 1);
  EXPECT_EQ(FontPage_GridH(base), 8);
  EXPECT_FLOAT_EQ(FontPage_SpaceX(base, 'A'), 8.0f);
  const f32* st = FontPage_CharST(base, 17);  // column 1, row 1
  // Six u, v pairs in the order of the glyph's six vertices, so they can be handed over as the
  // texture coordinate array unchanged.
  const f32 want[12] = {1 / 16.f, 1 / 16.f, 1 / 16.f, 2 / 16.f, 2 / 16.f, 1 / 16.f,
                        1 / 16.f, 2 / 16.f, 2 / 16.f, 2 / 16.f, 2 / 16.f, 1 / 16.f};
  for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(st[k], want[k]) << k;
  // No lead-byte page exists: every look-up lands on the base page.
  EXPECT_EQ(Fontset_GetPage(mSet, 0x81), base);
  CharInfo info;
  Fontset_GetChar(mSet, 0x8141, &info);
  // With no page for lead byte 0x81, the low byte 0x41 picks the glyph from the base page.
  EXPECT_EQ(info.st, FontPage_CharST(base, 0x41));
  EXPECT_EQ(info.texName, 0x1234u);
  EXPECT_FLOAT_EQ(info.width, 8.0f);
  EXPECT_FLOAT_EQ(Fontset_CharW(mSet, -63), 8.0f);  // a signed 0xC1
}

// Cells are fractions of a texture: 1/16 of 128 gives the 8 pixels of the other tests, and with no
// texture the widths and the grid height come out as 0.
TEST_F(Text, FontsetWithoutTextureHasEmptyGlyphs) {
  Fontset* set = Fontset_New2("blank", nullptr, 0, mCells);
  ASSERT_NE(set, nullptr);
  EXPECT_FLOAT_EQ(Fontset_CharW(set, 'A'), 0.0f);
  EXPECT_EQ(FontPage_GridH(set->base), 0);
  Fontset_Delete(set);
}

TEST_F(Text, CalcSizeMeasuresLinesEscapesAndCapitals) {
  struct Case {
    const char* text;
    int style;
    f32 width, height;
  };
  const Case cases[] = {
      {"ab", kTexStrPlain, 16, 7},        {"ab\\n", kTexStrPlain, 24, 14},  // the backslash's own width counts
      {"abc\nd", kTexStrPlain, 32, 14},                                     // so does the line feed's
      {"a\\tb", kTexStrPlain, 24, 7},                                       // the escaped byte is not measured
      {"ab\\", kTexStrPlain, 24, 7},                                        // a closing backslash is measured as itself
      {"\x80\x41z", kTexStrPlain, 16, 7},                                   // 0x80 joins the next byte
      {"aB", kTexStrCapitals, 32, 7},  // the first letter of a line and capitals count twice
      {"1aB", kTexStrCapitals, 32, 7},    {"xB", kTexStrCapitals, 32, 7},  {"1B", kTexStrCapitals, 24, 7},
  };
  // In the capitals style "1aB" measures 8 + 8 + 16 = 32. Only the first character of a line is
  // doubled for its place, and only if it is a letter, so the a after the digit keeps its 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TexStr* s = TexStr_New(mSet, c.text, 0, 0, 0);
    TexStr_CalcSize(s, TexStr_LineHeight(s), c.style);
    EXPECT_FLOAT_EQ(s->width, c.width);
    EXPECT_FLOAT_EQ(s->height, c.height);
    TexStr_Delete(s);
  }
}

// The pen drops the fractions of its start, 100.3 and 200.7, before drawing. A covers 100 to 108,
// so B starts at 108, and both reach from 200 down to 200 - 7 = 193.
TEST_F(Text, GlyphsAreQuadsFromThePenPosition) {
  ASSERT_EQ(Draw("AB", 100.3f, 200.7f), 2);
  const V_t* g = Glyph(1);
  EXPECT_EQ(Left(g), 108.0f);
  EXPECT_EQ(Right(g), 116.0f);
  EXPECT_EQ(Top(g), 200.0f);
  EXPECT_EQ(Bottom(g), 193.0f);
  EXPECT_EQ(g[3].x, 108.0f);
  EXPECT_EQ(g[4].x, 116.0f);
  EXPECT_EQ(g[4].y, 193.0f);
  EXPECT_EQ(g[5].y, 200.0f);
  // The last glyph's coordinates are those of B.
  EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mSet->base, 'B'));
}

TEST_F(Text, EscapesSpacesAndLineFeedsMoveThePen) {
  ASSERT_EQ(Draw("\\tA", 100, 200), 1);
  EXPECT_EQ(Left(Glyph(0)), 124.0f);  // three space widths, nothing drawn
  ASSERT_EQ(Draw("A B", 100, 200), 2);
  EXPECT_EQ(Left(Glyph(1)), 116.0f);
  ASSERT_EQ(Draw("AB\\nC", 100, 200), 3);
  // A line feed takes the pen back to the x the text started at and down by one line height, 200 -
  // 7.
  EXPECT_EQ(Left(Glyph(2)), 100.0f);
  EXPECT_EQ(Top(Glyph(2)), 193.0f);
  ASSERT_EQ(Draw("A\\qB", 100, 200), 3);  // any other escaped byte is drawn as itself
  ASSERT_EQ(Draw("A\\", 100, 200), 2);    // so is a closing backslash
  EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mSet->base, '\\'));
  Draw("\xC1", 100, 200);  // bytes from 0x80 draw the base page's glyph
  EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mSet->base, 0xC1));
  EXPECT_EQ(Draw("", 100, 200), 0);
}

TEST_F(Text, RevealLimitStopsAfterTheGlyphThatCrossesIt) {
  // A ends at 8, still within 10, and B ends at 16, past it, so B is drawn and nothing after it. A
  // limit of 0 means no limit.
  EXPECT_EQ(Draw("ABCDEF", 0, 100, kTexStrLeft | kTexStrTop, kTexStrPlain, 10.0f), 2);
  EXPECT_EQ(Draw("ABCDEF", 0, 100, kTexStrLeft | kTexStrTop, kTexStrPlain, 0.0f), 6);
}

TEST_F(Text, AlignmentPlacesTheMeasuredBlock) {
  ASSERT_EQ(Draw("ABC", 200, 100, kTexStrRight | kTexStrTop), 3);
  EXPECT_EQ(Right(Glyph(2)), 200.0f);
  ASSERT_EQ(Draw("ABCD", 200, 100, 0), 4);  // centred both ways
  // Four glyphs are 32 wide, so the block starts at 200 - 16 = 184. Half the line height above 100
  // is 103.5, and the fraction is dropped.
  EXPECT_EQ(Left(Glyph(0)), 184.0f);
  EXPECT_EQ(Top(Glyph(0)), 103.0f);
  ASSERT_EQ(Draw("A\\nB", 200, 100, kTexStrLeft | kTexStrBottom), 2);
  EXPECT_EQ(Bottom(Glyph(1)), 100.0f);
  // Two lines are 14 high and stand on y 100, so the first one starts at 114.
  EXPECT_EQ(Top(Glyph(0)), 114.0f);
}

TEST_F(Text, ScaledTextIsPlacedByTheWidthItIsDrawnWith) {
  // Scaled advances are rounded and spaces doubled in the capitals style: centred text still has
  // its glyphs centred on the given x (within a pixel), and right-aligned text ends at it.
  struct Case {
    const char* text;
    int style;
    f32 scale;
  } cases[] = {{"MAIN MENU", kTexStrCapitals, 1.75f},
               {"New Game", kTexStrPlain, 1.5f},
               {"A b\tC", kTexStrCapitals, 1.3f},
               {"ab cd", kTexStrPlain, 0.7f}};
  // At 1.3 and 0.7 a cell is 10.4 and 5.6 pixels wide. Placing by the sum of these instead of the
  // rounded advances would shift the text further with each glyph.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (u32 align : {0u, (u32)kTexStrRight}) {
      Rewind();
      TexStr* s = TexStr_New(mSet, c.text, 320, 100, 0.0f);
      s->flags = align | kTexStrTop;
      s->scale[0] = s->scale[1] = c.scale;
      TexStr_RenderSJIS(s, 0.0f, c.style);
      TexStr_Delete(s);
      const int n = Glyphs();
      ASSERT_GE(n, 2);
      const f32 left = Left(Glyph(0)), right = Right(Glyph(n - 1));
      if (align == 0)
        EXPECT_NEAR((left + right) / 2, 320.0f, 1.0f) << left << " to " << right;
      else
        EXPECT_EQ(right, 320.0f);
    }
  }
}

TEST_F(Text, CapitalsStyleDrawsLettersThatWereCapitalsLarge) {
  ASSERT_EQ(Draw("aB", 100, 200, kTexStrLeft | kTexStrTop, kTexStrCapitals), 2);
  const V_t* a = Glyph(0);
  EXPECT_EQ(Right(a) - Left(a), 8.0f);
  EXPECT_EQ(Top(a) - Bottom(a), 7.0f);
  // The letter that was a capital is drawn at twice the size, from 199 down to 185, while the
  // small one spans 200 to 193. Both take the capital's cell, as the single b below shows.
  const V_t* b = Glyph(1);
  EXPECT_EQ(Left(b), 108.0f);
  EXPECT_EQ(Right(b) - Left(b), 16.0f);
  EXPECT_EQ(Top(b), 199.0f);  // y + h - 8
  EXPECT_EQ(Top(b) - Bottom(b), 14.0f);
  EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mSet->base, 'B'));
  ASSERT_EQ(Draw("b", 100, 200, kTexStrLeft | kTexStrTop, kTexStrCapitals), 1);
  EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mSet->base, 'B'));
  ASSERT_EQ(Draw("A B", 100, 200, kTexStrLeft | kTexStrTop, kTexStrCapitals), 2);
  EXPECT_EQ(Left(Glyph(1)), 132.0f);  // large A, then a doubled space
}

TEST_F(Text, IconCodesAreWhiteAndTheStateIsRestored) {
  glEnable(kGLCullFace);
  glDisable(kGLBlend);
  glDisable(kGLTexture2D);
  Draw("A", 0, 100, kTexStrLeft, kTexStrPlain, 0.0f, 0x11223344);
  EXPECT_EQ(__gl.vertex.color[0], 0x11);
  EXPECT_EQ(__gl.vertex.color[3], 0x44);
  // The colour is packed with red in the top byte and alpha in the lowest. Code 2 ignores it,
  // alpha included, so an icon keeps the colours of its texture.
  Draw("\x02", 0, 100, kTexStrLeft, kTexStrPlain, 0.0f, 0x11223344);
  EXPECT_EQ(__gl.vertex.color[0], 0xFF);
  EXPECT_EQ(__gl.vertex.color[3], 0xFF);
  EXPECT_TRUE(glIsEnabled(kGLCullFace));
  EXPECT_FALSE(glIsEnabled(kGLBlend));
  EXPECT_FALSE(glIsEnabled(kGLTexture2D));
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.vertex.clientBits & 4, 0);
}

// ---- The text manager ------------------------------------------------------------------------

class TextMgr : public Text {
 protected:
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  void SetUp() override {
    Text::SetUp();
    mHeader = Fontset_New2("font_header", mTex, 0x1234, mCells);
    // The order decides the slots: the first set added goes to slot 1, the second to slot 0, and
    // the tests rely on slot 0 being the header font.
    glTextMgr::AddFont(mSet);
    glTextMgr::AddFont(mHeader);
    glTextMgr::SetFont(mSet);
  }
  void TearDown() override {
    // The base teardown destroys the manager again, so Destroy must bear being called twice in a
    // row.
    glTextMgr::Destroy();
    Fontset_Delete(mHeader);
    Text::TearDown();
  }
  // Draws what was queued since the last pass and returns its glyph count, not its number of
  // items.
  int Pass() {
    Rewind();
    glTextMgr::Render(nullptr);
    return Glyphs();
  }
  Fontset* mHeader = nullptr;
};

TEST_F(TextMgr, FirstFontTakesSlotOneAndASetFillsOneSlot) {
  glTextMgr::Destroy();
  glTextMgr::AddFont(mSet);
  glTextMgr::AddFont(mSet);
  EXPECT_EQ(glTextMgr::SlotFont(1), mSet);
  EXPECT_EQ(glTextMgr::SlotFont(0), nullptr);
  EXPECT_EQ(glTextMgr::CurrentSlot(), 0);
  glTextMgr::SetFont(mSet);
  EXPECT_EQ(glTextMgr::CurrentSlot(), 1);
  glTextMgr::AddFont(mHeader);
  EXPECT_EQ(glTextMgr::SlotFont(0), mHeader);
  Fontset* third = Fontset_New2("third", mTex, 1, mCells);
  glTextMgr::AddFont(third);  // both slots taken
  EXPECT_NE(glTextMgr::SlotFont(0), third);
  EXPECT_NE(glTextMgr::SlotFont(1), third);
  glTextMgr::SetFont(third);
  // Choosing a set that is in no slot leaves the current slot as it was.
  EXPECT_EQ(glTextMgr::CurrentSlot(), 1);
  Fontset_Delete(third);
}

TEST_F(TextMgr, AHundredItemsAFrameCycleThroughTheTextPass) {
  // There are 100 items, so the last of these 101 prints is dropped. Each text is one digit, which
  // makes the glyph count equal to the item count.
  for (int i = 0; i < 101; ++i) glTextMgr::print(10, 400, 1, 1, 1, 1, 1, "%d", i % 10);
  EXPECT_EQ(glTextMgr::ActiveCount(), 100);
  EXPECT_EQ(glTextMgr::FreeCount(), 0);
  EXPECT_EQ(Pass(), 100);
  EXPECT_EQ(glTextMgr::DrawnCount(), 100);
  // Drawn items go back to the free list only when the next pass begins, so this print finds none
  // and is lost.
  glTextMgr::print(10, 400, 1, 1, 1, 1, 1, "x");  // nothing free until the next pass
  EXPECT_EQ(glTextMgr::ActiveCount(), 0);
  EXPECT_EQ(Pass(), 0);
  EXPECT_EQ(glTextMgr::FreeCount(), 100);
}

TEST_F(TextMgr, QueuedTextIsCutAndDrawnOnlyWithAFontInSlotZero) {
  ConsoleCapture console;
  // The count is kept across managers, so an earlier test could have left some behind.
  glTextMgr::ResetCutItems();
  // 63 characters fit; a text of 80 shows its first 63, is counted and told once while it comes
  // again and again, a next text of 64 told in turn. The count outlives the manager.
  glTextMgr::print(0, 400, 1, 1, 1, 1, 1, "%s", std::string(63, 'y').c_str());
  EXPECT_EQ(Pass(), 63);
  EXPECT_EQ(glTextMgr::CutItems(), 0);
  // The tail of other letters shows which end is cut.
  const std::string eighty = std::string(63, 'x') + std::string(17, 'z');
  for (int frame = 0; frame < 3; ++frame) {
    glTextMgr::print(0, 400, 1, 1, 1, 1, 1, "%s", eighty.c_str());
    EXPECT_EQ(Pass(), 63);
  }
  EXPECT_STREQ(glTextMgr::DrawnItem(0)->mText, std::string(63, 'x').c_str());
  glTextMgr::printText(0, 400, 1, 1, 1, 1, 1, std::string(64, 'w').c_str());
  EXPECT_EQ(Pass(), 63);
  // Three frames of the long text and one of 64 characters make 4: each cut item counts, while the
  // console tells a repeated text once.
  EXPECT_EQ(glTextMgr::CutItems(), 4);
  const std::string said = console.Text();
  EXPECT_EQ(Count(said, "glTextMgr::print - a text of 80 characters shows its first 63: \"" + std::string(63, 'x') + "\""), 1)
      << said;
  EXPECT_EQ(Count(said, "glTextMgr::print - a text of 64 characters shows its first 63"), 1) << said;
  EXPECT_EQ(Count(said, "glTextMgr::print"), 2) << said;
  glTextMgr::Destroy();
  glTextMgr::AddFont(mSet);  // slot 1 only
  glTextMgr::print(0, 400, 1, 1, 1, 1, 1, "abc");
  // With slot 0 empty the pass draws nothing and keeps the item queued instead of using it up.
  EXPECT_EQ(Pass(), 0);
  EXPECT_EQ(glTextMgr::ActiveCount(), 1);
  EXPECT_EQ(glTextMgr::CutItems(), 4);
  glTextMgr::ResetCutItems();
  EXPECT_EQ(glTextMgr::CutItems(), 0);
}

TEST_F(TextMgr, QueuedItemsKeepPlacementColourAndScale) {
  glTextMgr::SetScale(2.0f, 1.0f);
  glTextMgr::print(300, 400, 1.0f, 0.5f, 0.0f, 1.0f, 2 | 0x10, "AB");
  // The scale is stored with the item when it is printed, so setting it back before the pass must
  // not change the 16 pixel glyphs.
  glTextMgr::SetScale(1.0f, 1.0f);
  ASSERT_EQ(Pass(), 2);
  EXPECT_EQ(Right(Glyph(1)), 300.0f);
  EXPECT_EQ(Right(Glyph(1)) - Left(Glyph(1)), 16.0f);
  EXPECT_EQ(Top(Glyph(0)), 400.0f);
  EXPECT_EQ(__gl.vertex.color[0], 255);
  // 0.5 x 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(__gl.vertex.color[1], 127);
  EXPECT_EQ(__gl.vertex.color[2], 0);
}

TEST_F(TextMgr, WrappedLinesArePlainText) {
  glTextMgr::printWrap(0, 400, 20, 600, 1, 1, 1, 1, 1, "%s", "100%");
  // The arguments are formatted once, before the wrapping. If a wrapped line were used as a format
  // again, its %n and %s would read arguments that do not exist.
  glTextMgr::printWrap(0, 400, 20, 600, 1, 1, 1, 1, 1, "%s", "%s%n%d");
  EXPECT_EQ(Pass(), 4 + 6);
  Rewind();
  glTextMgr::printNowText(0, 400, 1, 1, 1, 1, 1, "5%d");
  EXPECT_EQ(Glyphs(), 3);
}

TEST_F(TextMgr, WordWrapBreaksAfterSpacesAndAtLineEnds) {
  struct Case {
    const char* text;
    f32 width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"aaa bbb", 33, {"aaa ", "bbb"}},                // "aaa " is 32 wide, "aaa b" 40
      {"a bbbbbbbb c", 33, {"a ", "bbbbbbbb ", "c"}},  // a long word stays whole
      {"aa\\nbb", 600, {"aa", "bb"}},
      {"aa\nbb", 600, {"aa", "bb"}},
      {"a\\tb", 600, {"a\\tb"}},  // other escapes stay for the drawing
      {"", 600, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int n = glTextMgr::WordWrap(c.text, c.width);
    std::vector<std::string> got;
    // The lines are read back by index from the last wrap, so they are copied before the next case
    // wraps its own text.
    for (int i = 0; i < n; ++i) got.push_back(glTextMgr::WrappedLine(i));
    EXPECT_EQ(got, c.lines);
  }
}

TEST_F(TextMgr, WordWrapKeepsSixteenLinesOf127Characters) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::string(1, (char)('a' + i)) + "\\n";
  ASSERT_EQ(glTextMgr::WordWrap(many.c_str(), 600), 16);
  // Of twenty lines a to t the first sixteen are kept, and the sixteenth is p.
  EXPECT_STREQ(glTextMgr::WrappedLine(15), "p");
  const std::string longWord(300, 'x');
  // The width is too large to matter, so the length alone breaks the word: 127 + 127 + 46 = 300.
  ASSERT_EQ(glTextMgr::WordWrap(longWord.c_str(), 1.0e9f), 3);
  EXPECT_EQ(std::strlen(glTextMgr::WrappedLine(0)), 127u);
  EXPECT_EQ(std::strlen(glTextMgr::WrappedLine(2)), 46u);
}

TEST_F(TextMgr, CalcWidthTakesTheWidestLineWithItsEscapes) {
  EXPECT_FLOAT_EQ(glTextMgr::CalcWidth("abc", 1.0f), 24.0f);
  // The lines measure 24 and 32; the wider one times 0.5 gives 16.
  EXPECT_FLOAT_EQ(glTextMgr::CalcWidth("ab\\ncdef", 0.5f), 16.0f);
  EXPECT_FLOAT_EQ(glTextMgr::CalcWidth("abc\\n", 1.0f), 32.0f);  // the backslash's width counts
  EXPECT_FLOAT_EQ(glTextMgr::CalcWidth("ab\\", 1.0f), 24.0f);
  EXPECT_FLOAT_EQ(glTextMgr::CalcHeight(2.0f), 14.0f);
}

TEST_F(TextMgr, PagesOfWrappedTextFollowTheTime) {
  struct Case {
    f32 time;
    int glyphs;
    f32 firstTop;
  };
  // Lines of 1, 2, 3 and 4 glyphs, two a page, shown over 4 seconds.
  const Case cases[] = {{0.0f, 3, 300}, {1.9f, 3, 300}, {2.0f, 7, 300}, {3.9f, 7, 300}, {4.0f, 0, 0}, {-1.0f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Rewind();
    glTextMgr::printWrapNowWithTime(0, 300, 20, 600, 1, 1, 1, 1, 1 | 0x10, 2, 4.0f, c.time, "%s",
                                    "a\\nbb\\nccc\\ndddd");
    ASSERT_EQ(Glyphs(), c.glyphs);
    if (c.glyphs) {
      EXPECT_EQ(Top(Glyph(0)), c.firstTop);
      EXPECT_EQ(Top(Glyph(c.glyphs - 1)), c.firstTop - 20);
    }
  }
}

TEST_F(TextMgr, PrintNowDrawsInTheCurrentSlotsStyle) {
  Rewind();
  glTextMgr::printNow(100, 200, 1, 1, 1, 1, 1 | 0x10, "aB");
  ASSERT_EQ(Glyphs(), 2);
  EXPECT_EQ(Right(Glyph(1)) - Left(Glyph(1)), 8.0f);  // slot 1: plain
  glTextMgr::SetFont(0);
  Rewind();
  glTextMgr::printNow(100, 200, 1, 1, 1, 1, 1 | 0x10, "aB");
  ASSERT_EQ(Glyphs(), 2);
  EXPECT_EQ(Right(Glyph(1)) - Left(Glyph(1)), 16.0f);  // slot 0: capitals
}

// ---- The "font" descriptor -------------------------------------------------------------------

TEST(MFFontDesc, ParsesCharRowsAndSkipsBadOnes) {
  ConsoleCapture console;
  const char text[] =
      "<font name=\"Font_Test\" tex_ps2=\"FontTex\">\n"
      "  <char id=\"65\" st=\"8 15 0 7\"/>\n"
      "  <kerning first=\"65\"/>\n"
      "  <char id=\"300\" st=\"1 2 3 4\"/>\n"
      "</font>\n"
      "<font name=\"next\"/>\n";
  XML xml;
  XML_Init(&xml, 1.0f, text, (int)sizeof text - 1);
  ASSERT_EQ(XML_GetRow(&xml, nullptr), 1);
  static MFFontDesc d;
  // The fill makes leftovers visible: cell 66 and the texture address read as 0 below only if the
  // parser clears the descriptor first.
  std::memset(&d, 0xAB, sizeof d);
  EXPECT_EQ((u32)MFFontDesc_ParseXML(&xml, &d), Str_Crc32("font_test"));
  EXPECT_STREQ(d.name, "font_test");
  EXPECT_EQ((u32)d.textureName, Str_Crc32("fonttex"));
  EXPECT_EQ(d.texture.addr(), 0u);
  // The four numbers of st are u0, u1, v0, v1, not the order of the cell's fields.
  EXPECT_FLOAT_EQ(d.cells[65].u0, 8.0f);
  EXPECT_FLOAT_EQ(d.cells[65].v0, 0.0f);
  EXPECT_FLOAT_EQ(d.cells[65].u1, 15.0f);
  EXPECT_FLOAT_EQ(d.cells[65].v1, 7.0f);
  EXPECT_FLOAT_EQ(d.cells[66].u1, 0.0f);
  EXPECT_TRUE(console.Contains("300"));
  // The next descriptor is left for the registry.
  ASSERT_EQ(XML_GetRow(&xml, nullptr), 1);
  EXPECT_STREQ(xml.tag, "font");
}

TEST(MFFontDesc, FixupTurnsTexelsIntoCoordinatesOnce) {
  // This test has no fixture, so it sets up the heaps itself before the first allocation.
  Mem_InitMainHeaps();
  ConsoleCapture console;
  TexRom* tex = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
  std::memset(tex, 0, sizeof *tex);
  tex->width = 128;
  tex->height = 64;
  MFFontDesc* d = static_cast<MFFontDesc*>(_Mem_Alloc(sizeof(MFFontDesc)));
  std::memset(d, 0, sizeof *d);
  std::strcpy(d->name, "font_test");
  d->cells[65] = {8.0f, 0.0f, 15.0f, 7.0f};
  d->cells[66] = {1e30f, -1e30f, 3.0f, 5.0f};  // out of range, kept in range
  MFFontDesc_FixupTexture(d, tex);
  EXPECT_EQ(d->texture.get(), tex);
  EXPECT_FLOAT_EQ(d->cells[65].u0, 0.0625f);
  EXPECT_FLOAT_EQ(d->cells[65].v0, 0.0f);
  // The far edge names the last texel inside the cell, so one is added before dividing: (15 + 1) /
  // 128 across and (7 + 1) / 64 down both give 0.125.
  EXPECT_FLOAT_EQ(d->cells[65].u1, 0.125f);
  EXPECT_FLOAT_EQ(d->cells[65].v1, 0.125f);
  EXPECT_FLOAT_EQ(d->cells[0].u1, 8.0f / 1024.0f);  // an empty cell is one texel
  // 512 is texel 65536 over the width of 128, the bound at which the huge value is held.
  EXPECT_FLOAT_EQ(d->cells[66].u0, 512.0f);
  // The texture already set in the descriptor marks it as done; dividing again would shrink the
  // cells to almost nothing.
  MFFontDesc_FixupTexture(d, tex);  // a second fix-up leaves it alone
  EXPECT_FLOAT_EQ(d->cells[65].u1, 0.125f);

  // Clearing the address makes the descriptor count as not fixed up, so the next call runs in
  // full. With no texture it names the font on the console and empties the cells.
  d->texture.setAddr(0);
  MFFontDesc_FixupTexture(d, nullptr);
  EXPECT_TRUE(console.Contains("font_test"));
  EXPECT_FLOAT_EQ(d->cells[65].u1, 0.0f);
  EXPECT_EQ(d->texture.addr(), 0u);
  Mem_Free(d);
  Mem_Free(tex);
}

}  // namespace
