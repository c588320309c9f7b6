// The check box and the slider: their script methods and misuse, and what they draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/drawtestutil.h"
#include "ui/checkboxelement.h"
#include "ui/sliderelement.h"

namespace {

// Exercises two on-screen controls by building each with fixed geometry, driving it through script
// text, and comparing its C++ fields with the vertex strips and pixels it draws. Each new element
// takes over the script global "e", so a test copies it to another global before building the next
// one. State carries through a test: refused calls are checked against the value left by the
// accepted calls before them, so the order of the steps matters.
constexpr u32 kBox = 0x0C0C0001, kCheck = 0x0C0C0002, kTrack = 0x0C0C0003, kKnob = 0x0C0C0004;

class ValueElementTest : public DrawElementTest {
 protected:
  // A 100 x 40 box or track at (100, 200) in layer 1.
  CheckBoxElement* Box(int on) {
    // Height comes before width in this constructor: 40 then 100 gives the quad 100..200 by
    // 200..240 that the drawing checks rely on.
    const Corvanth::Crc32 box = Corvanth::Crc32::FromValue(kBox), check = Corvanth::Crc32::FromValue(kCheck);
    return Enter(new CheckBoxElement(&box, 100, 200, 40, 100, 1, &check, on));
  }
  SliderElement* Slider(f32 value, f32 knobHalfWidth = 5.0f) {
    const Corvanth::Crc32 track = Corvanth::Crc32::FromValue(kTrack), knob = Corvanth::Crc32::FromValue(kKnob);
    return Enter(new SliderElement(&track, 100, 200, 40, 100, 1, &knob, value, knobHalfWidth));
  }
};

TEST_F(ValueElementTest, TheCheckBoxTurnsOnlyByItsMethods) {
  CheckBoxElement* box = Box(1);
  EXPECT_EQ(Eval("e:ison()").payload, 1u);
  EXPECT_EQ(Eval("e:ison()").type, VM::TYPE_BOOLEAN);
  Run("e:toggle()");
  EXPECT_EQ(box->mOn, 0);
  Run("e:toggle()");
  EXPECT_EQ(box->mOn, 1);  // twice: as it was
  Run("e:set(false)");
  EXPECT_EQ(box->mOn, 0);
  Run("e:set(true)");
  EXPECT_EQ(box->mOn, 1);
  EXPECT_EQ(EvalNumber("e:getlayer()"), 1.0f);  // the shared methods under the class's name

  Run("b = e");
  Slider(0.5f);
  Run("s = e");
  // Calling with a dot passes the self argument by hand, which is how a method is given the
  // slider's table or a plain number.
  ExpectLines({
      {"b:set('on')", "*** CheckBoxElement::DIsOn - Error, parameter needs to be a boolean value ***"},
      {"b:set(0)", "*** CheckBoxElement::DIsOn - Error, parameter needs to be a boolean value ***"},
      // Another element's table: refused, whatever element it is.
      {"r = b.ison(s)", "*** CheckBoxElement::DIsOn - Error, could not find Nomvex Object ***"},
      {"b.set(s, false)", "*** CheckBoxElement::DIsOn - Error, could not find Nomvex Object ***"},
      {"b.toggle(s)", "*** CheckBoxElement::DToggle - Error, could not find Nomvex Object ***"},
      {"b.toggle(5)", "*** CheckBoxElement::DToggle - Error, could not find Nomvex Object ***"},
  });
  // The box was on before the refused calls, so b.set(s, false) would show here had it reached the
  // box.
  EXPECT_EQ(box->mOn, 1);
  EXPECT_EQ(Eval("b.ison(s)").type, VM::TYPE_NIL);

  // Drawn: the box, and the check mark over the same quad while on.
  const std::vector<std::vector<StripVertex>> on = DrawnStrips(box);
  ASSERT_EQ(on.size(), 2u);
  for (const auto& quad : on) {
    ASSERT_EQ(quad.size(), 4u);
    // Corner 0 is the top left and corner 3 the bottom right: 100 + 100 = 200 across and 200 + 40
    // = 240 down. The check mark must match the box in both.
    EXPECT_EQ(quad[0].x, 100.0f);
    EXPECT_EQ(quad[3].x, 200.0f);
    EXPECT_EQ(quad[3].y, 240.0f);
  }
  Run("b:toggle()");
  EXPECT_EQ(DrawnStrips(box).size(), 1u);

  // In pixels, with the element's alpha.
  auto boxTex = TestTexture::Build("size 8 8\nformat rgba8\nfill 00ff00ff\n");
  auto checkTex = TestTexture::Build("size 8 8\nformat rgba8\nfill ff0000ff\n");
  GL_AddTexRom(boxTex->rom, kBox);
  GL_AddTexRom(checkTex->rom, kCheck);
  Run("b:show() b:setalpha(1)");
  // The box is off at this point, so the first draw must leave the green box texture uncovered.
  Clear(0, 0, 0);
  Draw(box);
  EXPECT_EQ(Pixel(150, 220), 0x00FF00u);
  Run("b:toggle()");
  Draw(box);
  // Pixel puts red in the low byte, so the ff0000ff check texture reads back as 0x0000FF.
  EXPECT_EQ(Pixel(150, 220), 0x0000FFu);
  EXPECT_EQ(Pixel(250, 220), 0u);
  GL_RemoveTex(boxTex->rom, kBox);
  GL_RemoveTex(checkTex->rom, kCheck);
}

TEST_F(ValueElementTest, TheSliderKeepsItsValueUntilAScaleMethodClampsIt) {
  SliderElement* slider = Slider(1.5f);
  EXPECT_EQ(slider->mValue, 1.5f);
  EXPECT_FLOAT_EQ(EvalNumber("e:getscale()"), 1.5f);
  struct Case {
    const char* call;
    f32 want;
  };
  // The rows run in order on one slider, each starting from the value before it: 1.5 + 0 clamps to
  // 1, 1 - 5 clamps to 0, and 0.25 + 0.5 gives 0.75. The last row leaves 0, which the misuse check
  // below expects.
  const Case cases[] = {
      {"e:addscale(0)", 1.0f},    {"e:setscale(1.7)", 1.0f}, {"e:addscale(-5)", 0.0f},
      {"e:setscale(0.25)", 0.25f}, {"e:addscale(0.5)", 0.75f}, {"e:setscale(-1)", 0.0f},
  };
  for (const Case& c : cases) {
    Run(c.call);
    EXPECT_EQ(Eval("e:getscale()").type, VM::TYPE_NUMBER) << c.call;
    EXPECT_FLOAT_EQ(EvalNumber("e:getscale()"), c.want) << c.call;
  }
  // Scripts see the width as a fraction of a 640-wide screen, so 100 becomes 0.15625.
  EXPECT_EQ(EvalNumber("e:getwidth()"), 100.0f / 640.0f);

  Run("sl = e");
  Box(0);
  Run("b = e");
  ExpectLines({
      {"sl:setscale('x')", "*** SliderElement::DSetScale - Error, value passed in is not a number ***"},
      {"sl:addscale({})", "*** SliderElement::DModScale - Error, value passed in is not a number ***"},
      {"r = sl.getscale(b)", "*** SliderElement::DGetScale - Error, could not find Nomvex Object ***"},
      {"sl.setscale(b, 1)", "*** SliderElement::DSetScale - Error, could not find Nomvex Object ***"},
      {"sl.addscale(nil, 1)", "*** SliderElement::DModScale - Error, could not find Nomvex Object ***"},
  });
  EXPECT_EQ(slider->mValue, 0.0f);
  EXPECT_EQ(Eval("sl.getscale(b)").type, VM::TYPE_NIL);

  // Drawn: the track, then the knob 10 wide centred at the value's place along it.
  struct Knob {
    f32 value, centre;
  };
  for (const Knob& k : {Knob{0.0f, 100.0f}, Knob{0.25f, 125.0f}, Knob{1.0f, 200.0f}, Knob{1.5f, 250.0f}}) {
    SCOPED_TRACE(k.value);
    // Writing the field directly bypasses the clamp, so 1.5 reaches the drawing code and puts the
    // knob at 100 + 1.5 * 100 = 250, beyond the track's right end at 200.
    slider->mValue = k.value;
    const std::vector<std::vector<StripVertex>> s = DrawnStrips(slider);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(s[1].size(), 4u);
    const f32 want[4][2] = {{k.centre - 5, 200}, {k.centre + 5, 200}, {k.centre - 5, 240}, {k.centre + 5, 240}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(s[1][i].x, want[i][0]) << i;
      EXPECT_FLOAT_EQ(s[1][i].y, want[i][1]) << i;
      // Odd corners are the right-hand ones, so s runs from 0 to 1 and the knob shows its whole
      // texture width wherever it stands.
      EXPECT_EQ(s[1][i].s, (f32)(i & 1));
    }
  }
  // Its methods carry the bar element's labels; removing goes through the shared method.
  Run("sl:remove()");
  EXPECT_EQ(Eval("sl:getscale()").type, VM::TYPE_NIL);
}

}  // namespace
