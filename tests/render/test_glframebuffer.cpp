// Frame buffer, black start, swaps and the full-screen effects.
#include <gtest/gtest.h>

#include "platform/vi/vihost.h"
#include "render/framebuffer.h"
#include "render/texture.h"
#include "tests/render/glfixture.h"

namespace {

class GLFrameBuffer : public GLFixture {
 protected:
  static void Fill(u32 rgba) {
    for (int y = 0; y < kGXEfbHeight; ++y)
      for (int x = 0; x < kGXEfbWidth; ++x) GXStandIn_PokeColor(x, y, rgba);
  }
  // Channels of an embedded-frame-buffer pixel.
  static std::vector<int> Rgb(int x, int y) {
    // Red is the lowest byte and alpha is dropped: 0xFF0000FF reads as {255, 0, 0}.
    const u32 c = GXStandIn_PeekColor(x, y);
    return {(int)(c & 0xFF), (int)(c >> 8 & 0xFF), (int)(c >> 16 & 0xFF)};
  }
  // Whether the shown frame has any pixel that is not black.
  static bool ShownAnything() {
    std::vector<u8> rgb;
    int w = 0, h = 0;
    // No shown frame counts as black too.
    if (!VIHost_GetShownFrame(&rgb, &w, &h)) return false;
    for (u8 v : rgb)
      if (v > 16) return true;
    return false;
  }
  static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
  }
};

TEST_F(GLFrameBuffer, TheFirstThirtySwapsShowBlack) {
  for (bool noEffects : {false, true}) {
    SCOPED_TRACE(noEffects);
    // Start-up has to restart the count of black swaps; otherwise the second pass would show white
    // at swap 1.
    wiiglInit();
    for (int swap = 1; swap <= 31; ++swap) {
      // Refilled for each swap, since the copy out clears the buffer and a cleared frame would
      // look black for the wrong reason.
      Fill(0xFFFFFFFF);
      wiiglSwapBuffers(noEffects);
      ASSERT_EQ(ShownAnything(), swap == 31) << "swap " << swap;
      EXPECT_EQ(__gl.blackScreen, swap < 31);
    }
    // The copy to the external frame buffer cleared the embedded one.
    EXPECT_EQ(GXStandIn_PeekColor(320, 240) & 0xFFFFFF, 0u);
  }
}

TEST_F(GLFrameBuffer, TheTvFormatChoosesTheRenderMode) {
  struct Case {
    u32 format;
    u32 tvMode;
    u16 xfbHeight;
  };
  // The embedded buffer stays at 480 lines in all four cases; formats 1 and 5 reach 574 only in
  // the external buffer and the video height.
  for (const Case& c : {Case{0, 0, 480}, Case{1, 4, 574}, Case{5, 4, 574}, Case{2, 0, 480}}) {
    SCOPED_TRACE(c.format);
    VIHost_SetTvFormat(c.format);
    wiiglInit();
    const GXRenderModeObj* m = wiiglGetRenderModePtr();
    EXPECT_EQ(m->tvMode, c.tvMode);
    EXPECT_EQ(m->xfbHeight, c.xfbHeight);
    EXPECT_EQ(m->viHeight, c.xfbHeight);
    EXPECT_EQ(m->efbHeight, 480);
  }
  // Puts format 0 back and starts again, so that later tests do not inherit the last case's
  // format.
  VIHost_SetTvFormat(0);
  wiiglInit();
}

TEST_F(GLFrameBuffer, FrameCopyCallbackRunsAtEveryRetrace) {
  // Static because a lambda converted to a plain function pointer cannot capture. The argument
  // starts non-null, so finding null at the end proves that the callback was handed null.
  static int calls = 0;
  static void* argument = &calls;
  glRegisterFrameCopyFuncEXT([](void* p) {
    ++calls;
    argument = p;
  });
  wiiglSwapBuffers(false);
  wiiglSwapBuffers(false);
  // Registering null ends the callbacks: the third swap leaves the count at 2.
  glRegisterFrameCopyFuncEXT(nullptr);
  wiiglSwapBuffers(false);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(argument, nullptr);
}

TEST_F(GLFrameBuffer, MotionBlurCapturesFirstAndBlendsFromTheSecondSwap) {
  glSetMotionBlurExt(0.5f);
  EXPECT_EQ(__gl.effect.blurAlpha, 116u);
  Calls();
  // The first swap has no earlier frame to blend, so it captures without drawing. The second draws
  // one primitive with the stored alpha 116 and captures again.
  wiiglSwapBuffers(false);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 1);
  Calls();
  wiiglSwapBuffers(false);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 1);
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 1);
  EXPECT_EQ(__gl.vertex.stageClr[3], 116);
  Calls();
  wiiglSwapBuffers(true);  // the HOME-button menu: no blur
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 0);
  glSetMotionBlurExt(0.0f);
  Calls();
  wiiglSwapBuffers(false);
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 0);
}

TEST_F(GLFrameBuffer, GelTintsTheFrameAndLaysALightVeilOverIt) {
  Fill(0xFFFFFFFF);
  // The current colour is set to red so that the checks after the pass can tell whether it was
  // restored.
  glColor3f(1.0f, 0.0f, 0.0f);
  glFrameBufferEffectSetFadeColorExt(1.0f, 0.0f, 0.0f, 1.0f);
  glFrameBufferEffectSetStrengthExt(0.5f);
  glFrameBufferEffectExt(5);
  // Rows near the top, middle and bottom show that the pass covers the full height.
  for (int y : {10, 240, 470}) ExpectNear(Rgb(320, y), {251, 155, 155}, 2);
  // The state the pass changed is back.
  EXPECT_EQ(__gl.vertex.color[0], 255);
  EXPECT_EQ(__gl.vertex.color[1], 0);
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
}

TEST_F(GLFrameBuffer, EffectsThatDoNothing) {
  Fill(0xFF808080);
  // 0.003 * 255 is 0.765, which drops to 0, so effects 1 and 2 must make no GX call. Effect 5 is
  // tried with a strength of exactly zero.
  glFrameBufferEffectSetStrengthExt(0.003f);  // alpha 0
  Calls();
  glFrameBufferEffectExt(1);
  glFrameBufferEffectExt(2);
  glFrameBufferEffectSetStrengthExt(0.0f);
  glFrameBufferEffectExt(5);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Rgb(320, 240), (std::vector<int>{128, 128, 128}));
}

TEST_F(GLFrameBuffer, FadeCoversNearGeometryAndLeavesTexturingOn) {
  // A red patch nearer than the pass's quad, with the depth test on.
  Fill(0xFF0000FF);
  for (int y = 200; y < 280; ++y)
    for (int x = 280; x < 360; ++x) GXStandIn_PokeZ(x, y, 0);
  glEnable(kGLDepthTest);
  // Texturing is off before the pass and on after it, whereas the depth test comes back as it was.
  glDisable(kGLTexture2D);
  glColor3f(0.0f, 1.0f, 0.0f);
  glFrameBufferEffectSetStrengthExt(1.0f);
  glFrameBufferEffectExt(1);
  // The greyscale frame tinted green, fully opaque: red's grey in the green channel only.
  const std::vector<int> outside = Rgb(100, 100), inside = Rgb(320, 240);
  EXPECT_EQ(outside[0], 0);
  EXPECT_GT(outside[1], 0);
  // The patch has depth 0; if the quad were depth-tested against it, the centre would still be
  // red.
  EXPECT_EQ(inside, outside);
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 1);
  EXPECT_EQ(glIsEnabled(kGLDepthTest), 1);
}

TEST_F(GLFrameBuffer, FrameGrabsCopyOncePerFrame) {
  Calls();
  glEffectAcquireFameBufferEXT();
  // The second acquire in a frame reuses the first copy until the reset.
  // glEffectCopyFrameBufferEXT copies even right after an acquire.
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 1);
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 2);
  glEffectCopyFrameBufferEXT();
  EXPECT_EQ(GXRecord_Count("GXCopyTex"), 3);
  EXPECT_EQ(__gl.texturing.bound->image, __gl.effect.copyBuffer[0]);
}

}  // namespace
