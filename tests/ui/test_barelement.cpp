// The bar element: the fill cropped in each direction, its script methods, the fill following
// an elastic quad, and its pixels.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/ui/drawtestutil.h"
#include "ui/barelement.h"

namespace {

constexpr u32 kFrame = 0x0000F4A3, kFill = 0x0000F111;
constexpr int kUp = 0x1DB0EC64, kRight = 0xA1D0F8B5, kDown = 0xDC5F7866, kLeft = 0xBAC70F35;

class BarElementTest : public DrawElementTest {
 protected:
  // A 200 x 40 frame at (100, 100); the fill rectangle 110..290 x 105..135.
  BarElement* Make(int direction, float fill = 0.25f) {
    const Corvanth::Crc32 frame = Corvanth::Crc32::FromValue(kFrame), fillTexture = Corvanth::Crc32::FromValue(kFill);
    return Enter(new BarElement(&frame, 100, 100, 200, 40, 1, &fillTexture, 10, 5, 180, 30, fill, direction));
  }
  // The strips the element draws.
  static std::vector<std::string> Strips(BarElement* e) {
    GXRecord_Start(false, true);
    Draw(e);
    std::vector<std::string> strips = RecordedStrips();
    GXRecord_Stop();
    return strips;
  }
  static void ExpectVertices(const std::vector<StripVertex>& got, const std::vector<StripVertex>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-3f) << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-3f) << i;
      EXPECT_NEAR(got[i].s, want[i].s, 1e-4f) << i;
      EXPECT_NEAR(got[i].t, want[i].t, 1e-4f) << i;
    }
  }
};

TEST_F(BarElementTest, EachDirectionDrawsItsShownPartWithItsPartOfTheTexture) {
  struct Case {
    int direction;
    std::vector<StripVertex> fill;
  };
  const Case cases[] = {
      {kUp, {{110, 105, 0, 1}, {290, 105, 1, 1}, {110, 112.5f, 0, 0.75f}, {290, 112.5f, 1, 0.75f}}},
      {kRight, {{110, 105, 0, 1}, {155, 105, 0.25f, 1}, {110, 135, 0, 0}, {155, 135, 0.25f, 0}}},
      {kDown, {{110, 127.5f, 0, 0.25f}, {290, 127.5f, 1, 0.25f}, {110, 135, 0, 0}, {290, 135, 1, 0}}},
      {kLeft, {{245, 105, 0.75f, 1}, {290, 105, 1, 1}, {245, 135, 0.75f, 0}, {290, 135, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    const std::vector<std::string> strips = Strips(Make(c.direction));
    ASSERT_EQ(strips.size(), 2u);
    ExpectVertices(StripVertices(strips[0]), c.fill);
    // Then the frame over it.
    ExpectVertices(StripVertices(strips[1]), {{100, 100, 0, 1}, {300, 100, 1, 1}, {100, 140, 0, 0}, {300, 140, 1, 0}});
  }
  // A direction outside the table: no fill, only the frame.
  BarElement* odd = Make(0x12345);
  EXPECT_EQ(odd->mDirection, BarElement::kNoDirection);
  EXPECT_EQ(Strips(odd).size(), 1u);
}

TEST_F(BarElementTest, ScaleMethodsClampTheFill) {
  BarElement* e = Make(kRight, 0.8f);
  EXPECT_FLOAT_EQ(EvalNumber("e:getscale()"), 0.8f);
  Run("e:addscale(0.5)");
  EXPECT_FLOAT_EQ(e->mFill, 1.0f);
  Run("e:setscale(-3)");
  EXPECT_FLOAT_EQ(e->mFill, 0.0f);
  Run("e:setscale(0.5) e:addscale(-0.25)");
  EXPECT_FLOAT_EQ(e->mFill, 0.25f);
  Run("e:setscale('x') e:addscale(nil)");  // not numbers: nothing changes
  EXPECT_FLOAT_EQ(e->mFill, 0.25f);
  EXPECT_FLOAT_EQ(Make(kUp, 7.0f)->mFill, 1.0f);
  // The shared methods come first, "remove" among them.
  Run("b = e e:remove()");
  EXPECT_EQ(Eval("b:getscale()").type, VM::TYPE_NIL);
}

TEST_F(BarElementTest, AnElasticScalesTheFillWithTheQuad) {
  BarElement* e = Make(kRight, 1.0f);
  Run("e:addelasticeffect(20, 20, 1)");
  Frames(e, 3);
  const std::vector<std::string> strips = Strips(e);
  ASSERT_EQ(strips.size(), 2u);
  const std::vector<StripVertex> fill = StripVertices(strips[0]), frame = StripVertices(strips[1]);
  ASSERT_EQ(fill.size(), 4u);
  ASSERT_EQ(frame.size(), 4u);
  const f32 w = frame[1].x - frame[0].x, h = frame[2].y - frame[0].y;
  ASSERT_GT(w, 1.0f);
  ASSERT_LT(w, 190.0f);  // still popping in
  // The fill keeps its place in the quad: 5% .. 95% across, 12.5% .. 87.5% up.
  // (The recorder prints six digits.)
  EXPECT_NEAR((fill[0].x - frame[0].x) / w, 0.05f, 1e-3f);
  EXPECT_NEAR((fill[1].x - frame[0].x) / w, 0.95f, 1e-3f);
  EXPECT_NEAR((fill[0].y - frame[0].y) / h, 0.125f, 1e-3f);
  EXPECT_NEAR((fill[2].y - frame[0].y) / h, 0.875f, 1e-3f);
}

TEST_F(BarElementTest, PixelsShowTheFillInsideTheFrame) {
  auto fill = TestTexture::Build("size 8 8\nformat rgba8\nfill ff0000ff\n");
  auto frame = TestTexture::Build("size 8 8\nformat rgba8\nfill 00000000\nrect 0 0 8 1 00ff00ff\n");
  GL_AddTexRom(fill->rom, kFill);
  GL_AddTexRom(frame->rom, kFrame);
  BarElement* e = Make(kRight, 0.5f);
  Run("e:show() e:setalpha(1)");
  Draw(e);
  EXPECT_EQ(Pixel(150, 120), 0x0000FFu);  // the filled half: red
  EXPECT_EQ(Pixel(250, 120), 0u);         // the empty half: the frame is clear there
  EXPECT_EQ(Pixel(200, 138), 0x00FF00u);  // the frame's top row: green
  GL_RemoveTex(fill->rom, kFill);
  GL_RemoveTex(frame->rom, kFrame);
}

}  // namespace
