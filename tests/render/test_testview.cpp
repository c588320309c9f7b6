// The renderer's test view run frame by frame with its swaps, as the program runs it.
#include <gtest/gtest.h>

#include "platform/vi/vihost.h"
#include "render/framebuffer.h"
#include "render/testview.h"
#include "render/wiiromfont.h"
#include "tests/render/glfixture.h"

namespace {

class TestView : public GLFixture {
 protected:
  void TearDown() override {
    FreeROMFont();
    GLFixture::TearDown();
  }
  struct Shown {
    std::vector<u8> rgb;
    int w = 0, h = 0;
    // A pixel of the shown frame (y top-down) as {r, g, b}.
    std::vector<int> At(int x, int y) const {
      const u8* p = &rgb[3 * (y * w + x)];
      return {p[0], p[1], p[2]};
    }
    int Bright(int x0, int y0, int x1, int y1) const {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += At(x, y)[0] > 128 && At(x, y)[1] > 128 && At(x, y)[2] > 128;
      return n;
    }
  };
  static Shown Frame() {
    Shown s;
    EXPECT_TRUE(VIHost_GetShownFrame(&s.rgb, &s.w, &s.h));
    return s;
  }
  static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 40) << "channel " << i;
  }
};

TEST_F(TestView, FramesShowTheCardAfterTheBlackStart) {
  GXRecord_Stop();
  TestView_Start();
  static int passRuns = 0;
  EXPECT_TRUE(TestView_AddPass([](f32, void* user) { ++*(int*)user; }, &passRuns));
  for (int frame = 1; frame <= 40; ++frame) {
    TestView_Frame(1.0f / 60.0f);
    wiiglSwapBuffers(false);
    glEffectResetFrameBufferEXT();
    if (frame == 20) {
      EXPECT_EQ(Frame().Bright(0, 0, 640, 480), 0);
    }
  }
  EXPECT_EQ(passRuns, 40);
  const Shown s = Frame();
  // The quad's corners (the shown frame runs top-down).
  ExpectNear(s.At(44, 44), {255, 0, 0});
  ExpectNear(s.At(276, 44), {0, 255, 0});
  ExpectNear(s.At(276, 356), {0, 0, 255});
  ExpectNear(s.At(44, 356), {255, 255, 255});
  // The default pattern's first texel is white, the border line runs round the edge, and the
  // title stands at the bottom left on black.
  ExpectNear(s.At(476, 44), {255, 255, 255});
  // (the display copy's vertical filter spreads the one-pixel line over its neighbours)
  for (int x : {100, 320, 600}) EXPECT_GE(s.At(x, 480 - 8 - 1)[0], 96) << x;
  for (int y : {100, 240, 400}) {
    int left = 0, right = 0;
    for (int x = 6; x < 10; ++x) left = std::max(left, s.At(x, y)[0]), right = std::max(right, s.At(x + 624, y)[0]);
    EXPECT_GE(left, 96) << y;
    EXPECT_GE(right, 96) << y;
  }
  ExpectNear(s.At(400, 240), {0, 0, 0});
  EXPECT_GT(s.Bright(36, 420, 160, 456), 100);
  EXPECT_EQ(s.Bright(300, 420, 420, 456), 0);
}

}  // namespace
