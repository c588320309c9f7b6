// The counter element: its format (checked and cut), its script methods and its pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/fontpage.h"
#include "tests/ui/drawtestutil.h"
#include "ui/counterelement.h"

namespace {

constexpr u32 kBackground = 0x0000BACC;
constexpr int kLeft = 0x35D3B237;

class CounterElementTest : public DrawElementTest {
 protected:
  CounterElement* Make(const char* format) {
    const Corvanth::Crc32 background = Corvanth::Crc32::FromValue(kBackground);
    return Enter(new CounterElement(1, &background, 100, 100, 80, 40, format, 10, 30, kLeft, 1.0f, 0.0f, 0.0f));
  }
  // The number of glyphs drawn; the last one is `last`.
  int Drawn(CounterElement* e, char last) {
    Rewind();
    e->RenderElement();
    EXPECT_EQ(__gl.vertex.clientTex, FontPage_CharST(mFont->base, (u8)last));
    return Glyphs();
  }
};

TEST_F(CounterElementTest, PrintsTheCounterWithItsFormat) {
  CounterElement* e = Make("%03.0f");
  Run("e:setcounter(7)");
  EXPECT_EQ(Drawn(e, '7'), 3);  // "007"
  Run("e:incrcounter(-2)");
  EXPECT_EQ(Drawn(e, '5'), 3);  // "005"
  EXPECT_FLOAT_EQ(EvalNumber("e:getcounter()"), 5.0f);
  Run("e:setcounter('x') e:incrcounter(nil)");  // not numbers: nothing changes
  EXPECT_FLOAT_EQ(e->mCounter, 5.0f);
  // Text at (x + text x, y + text y), in slot 1.
  EXPECT_FLOAT_EQ(Glyph(0)[0].x, 110.0f);
  EXPECT_EQ(glTextMgr::CurrentSlot(), 1);
  Run("c = e e:remove()");
  EXPECT_EQ(Eval("c:getcounter()").type, VM::TYPE_NIL);
}

TEST_F(CounterElementTest, FormatsAreCutAndChecked) {
  const std::string forty = "%03.0f" + std::string(34, 'x');
  EXPECT_EQ(std::strlen(Make(forty.c_str())->mFormat), 31u);
  // A string conversion, or a second number, is drawn as it stands.
  CounterElement* e = Make("%s%n%.0f%f");
  Run("e:setcounter(4)");
  EXPECT_EQ(Drawn(e, 'f'), 7);  // "%s%n4%f"
}

TEST_F(CounterElementTest, PixelsShowTheNumberOverTheBackground) {
  auto background = TestTexture::Build("size 8 8\nformat rgba8\nfill 00ff00ff\n");
  GL_AddTexRom(background->rom, kBackground);
  CounterElement* e = Make("%.0f");
  Run("e:show() e:setalpha(1) e:setcounter(8)");
  Draw(e);
  const V_t* g = Glyph(0);
  const f32 cx = (g[0].x + g[2].x) / 2, cy = (g[0].y + g[1].y) / 2;
  EXPECT_EQ(Pixel(cx, cy), 0x0000FFu);        // the digit: red
  EXPECT_EQ(Pixel(170, 105), 0x00FF00u);      // the background: green
  EXPECT_EQ(Pixel(190, 150), 0u);             // outside both
  GL_RemoveTex(background->rom, kBackground);
}

}  // namespace
