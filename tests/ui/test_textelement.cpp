// The text element: "@" fields, the draw-time arguments and the checked format, scales,
// font height, alignment, what it leaves of the text manager's state, and its pixels.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/drawtestutil.h"
#include "ui/textelement.h"

namespace {

constexpr int kLeft = 0x35D3B237, kCentre = 0x66D24070, kRight = 0x4F518D24;

std::string Parsed(const char* in, std::initializer_list<float> numbers) {
  char out[TextElement::kTextSize];
  TextElement::ParseString(out, in, numbers.begin(), (int)numbers.size());
  return out;
}

TEST(TextElementParse, FieldsTakeTheirNumberOrStandAsTheyAre) {
  struct Case {
    const char* in;
    std::initializer_list<float> numbers;
    const char* out;
  };
  const Case cases[] = {
      {"@0%4.f", {12.0f}, "  12"},
      {"@0%4.f", {3.6f}, "   4"},
      {"a@1%.1fb", {0.0f, 2.5f}, "a2.5b"},
      {"@2%.0f", {1.0f, 2.0f}, "@2%.0f"},  // no third number
      {"@0%s..", {1.0f}, "@0%s.."},        // not a float conversion
      {"@0%d%f", {1.0f}, "@0%d%f"},
      {"@0%.f", {1.0f}, "@0%.f"},  // the field runs out
      {"@x@", {1.0f}, "@x@"},
      {"%d@0%.0f%%", {7.0f}, "%d7%%"},  // the rest is the draw-time format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Parsed(c.in, c.numbers), c.out);
  }
}

TEST(TextElementParse, TheResultIsCutAt255Bytes) {
  const std::string longText(300, 'x');
  EXPECT_EQ(Parsed(longText.c_str(), {1.0f}).size(), 255u);
  // A wide number near the end is cut with the rest.
  const std::string nearEnd = std::string(250, 'y') + "@0%99f";
  const std::string got = Parsed(nearEnd.c_str(), {1.0f});
  EXPECT_EQ(got.size(), 255u);
  EXPECT_EQ(got.substr(250), "     ");
}

class TextElementTest : public DrawElementTest {
 protected:
  TextElement* Make(const char* text, int align = kLeft, float x = 100, float y = 200, float width = 200,
                    int font = 1, int numberCount = 0, const float* numbers = nullptr) {
    return Enter(new TextElement(x, y, 1, text, width, 20, align, 1.0f, 0.0f, 0.0f, font, numberCount, numbers));
  }
  // The first line the element draws, and the number of glyphs.
  std::string Drawn(TextElement* e, int* glyphs = nullptr) {
    Rewind();
    e->RenderElement();
    if (glyphs) *glyphs = Glyphs();
    return glTextMgr::WrappedLines() > 0 ? glTextMgr::WrappedLine(0) : "";
  }
};

TEST_F(TextElementTest, ConstructionStoresTheTextItsNumbersAndAlignment) {
  const float numbers[2] = {12.0f, 3.6f};
  TextElement* e = Make("@0%4.f/@1%4.f", kCentre, 100, 200, 200, 0, 2, numbers);
  EXPECT_STREQ(e->mText, "  12/   4");
  EXPECT_EQ(e->mAlignment, TextElement::kCentred);
  EXPECT_FLOAT_EQ(e->mLineHeight, kLineHeight);
  EXPECT_EQ(e->mName.Value(), 0u);
  EXPECT_EQ(TextElement::AlignmentOf(kRight), TextElement::kRight);
  EXPECT_EQ(TextElement::AlignmentOf(0x12345678), TextElement::kLeft);
  EXPECT_STREQ(Make(nullptr)->mText, "");
  const std::string longText(400, 'z');
  EXPECT_EQ(std::string(Make(longText.c_str())->mText).size(), 255u);
}

TEST_F(TextElementTest, SetArgsFillsTheIntegerConversionsItGives) {
  TextElement* e = Make("%d and %d");
  struct Case {
    const char* call;
    const char* line;
  };
  const Case cases[] = {
      {"e:setargs(3, 7)", "3 and 7"},
      {"e:setargs()", "%d and %d"},  // no values: the text with none
      {"e:setargs(-2)", "0 and %d"},
      {"e:setargs(2.9, 70000.5)", "2 and 70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Run(c.call);
    EXPECT_EQ(Drawn(e), c.line);
  }
  int glyphs = -1;
  Run("e:setargs(1, 2, 3, 4, 5)");
  EXPECT_EQ(e->mnArgs, 5);
  Drawn(e, &glyphs);
  EXPECT_EQ(glyphs, 0);  // more than four: nothing
}

TEST_F(TextElementTest, ConversionsWithoutArgumentsAreDrawnAsTheyStand) {
  TextElement* e = Make("%s%n%d");
  Run("e:setargs(5)");
  int glyphs = 0;
  EXPECT_EQ(Drawn(e, &glyphs), "%s%n5");
  EXPECT_EQ(glyphs, 5);
}

TEST_F(TextElementTest, ScalesFontHeightAndColour) {
  TextElement* e = Make("abc");
  EXPECT_FLOAT_EQ(EvalNumber("e:getfontheight()"), kLineHeight / 480.0f);
  Run("e:settempscale(2, 2) e:settempscale(2, 2)");
  EXPECT_FLOAT_EQ(e->mScaleX, 4.0f);
  EXPECT_FLOAT_EQ(e->mScaleY, 4.0f);
  Run("e:restore()");
  EXPECT_FLOAT_EQ(e->mScaleX, 1.0f);  // no "setscale" yet
  Run("e:setscale(1.5, 2) e:settempscale(2, 3)");
  EXPECT_FLOAT_EQ(EvalNumber("e:getfontheight()"), 6.0f * kLineHeight / 480.0f);
  Run("e:restore()");
  EXPECT_FLOAT_EQ(e->mScaleX, 1.5f);
  EXPECT_FLOAT_EQ(EvalNumber("e:getfontheight()"), 2.0f * kLineHeight / 480.0f);
  Run("e:setcolor(0.25, 0.5, 0.75)");
  EXPECT_FLOAT_EQ(e->mRed, 0.25f);
  EXPECT_FLOAT_EQ(e->mBlue, 0.75f);
  // The shared methods are there too.
  EXPECT_FLOAT_EQ(EvalNumber("e:getxpos()"), 100.0f / 640.0f);
  // Without its element a method changes nothing and the height is nil.
  Overlay::RemoveElement(e);
  Run("e:setscale(9, 9)");
  EXPECT_EQ(Eval("e:getfontheight()").type, VM::TYPE_NIL);
}

TEST_F(TextElementTest, DrawingUsesItsScaleAndFontAndRestoresTheManagers) {
  TextElement* e = Make("aB", kLeft, 100, 200, 200, 0);
  Run("e:setscale(2, 1)");
  glTextMgr::SetScale(0.5f, 0.5f);
  int glyphs = 0;
  Drawn(e, &glyphs);
  ASSERT_EQ(glyphs, 2);
  // Slot 0 draws capitals twice as wide; the element's scale 2 doubles that.
  EXPECT_FLOAT_EQ(Glyph(1)[2].x - Glyph(1)[0].x, 32.0f);
  EXPECT_FLOAT_EQ(Glyph(0)[0].x, 100.0f);
  f32 sx = 0, sy = 0;
  glTextMgr::GetScale(sx, sy);
  EXPECT_FLOAT_EQ(sx, 0.5f);
  EXPECT_FLOAT_EQ(sy, 0.5f);
  EXPECT_EQ(glTextMgr::CurrentSlot(), 1);
}

TEST_F(TextElementTest, AlignmentPlacesEveryLineInTheWidth) {
  struct Case {
    int align;
    f32 left, right;  // of the line "abc"
  };
  const Case cases[] = {{kLeft, 100, 124}, {kRight, 276, 300}, {kCentre, 188, 212}};
  for (const Case& c : cases) {
    TextElement* e = Make("abc\\nabc", c.align);
    int glyphs = 0;
    Drawn(e, &glyphs);
    ASSERT_EQ(glyphs, 6);
    for (int line = 0; line < 2; ++line) {
      EXPECT_FLOAT_EQ(Glyph(3 * line)[0].x, c.left) << c.align;
      EXPECT_FLOAT_EQ(Glyph(3 * line + 2)[2].x, c.right) << c.align;
    }
    EXPECT_FLOAT_EQ(Glyph(0)[0].y - Glyph(3)[0].y, 20.0f);  // one line step (the height) apart
  }
}

TEST_F(TextElementTest, PixelsShowTheTextInItsColourAndAlpha) {
  TextElement* e = Make("AB", kLeft, 100, 200);
  Run("e:show() e:setalpha(1)");
  Draw(e);
  // Each glyph is a solid block in the text's colour (red).
  const V_t* g = Glyph(0);
  const f32 cx = (g[0].x + g[2].x) / 2, cy = (g[0].y + g[1].y) / 2;
  EXPECT_EQ(Pixel(cx, cy), 0x0000FFu);
  EXPECT_EQ(Pixel(cx + 8, cy), 0x0000FFu);
  EXPECT_EQ(Pixel(cx + 16, cy), 0u);  // past the text
  EXPECT_EQ(Pixel(cx, cy + 20), 0u);
}

}  // namespace
