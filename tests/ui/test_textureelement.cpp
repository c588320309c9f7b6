// The texture element: the expansion zoom with its shared callback, the texture mode and the
// pixels it draws.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/drawtestutil.h"
#include "ui/textureelement.h"

namespace {

// Drives a texture element through script calls and checks the result from C++. The fixture loads
// a counting callback into the script environment, creates elements that scripts reach as `e`, and
// steps them by frames, so each test compares the rectangle, the call count and the element's
// fields. The callback belongs to the class, not to one element, so a test that sets it affects
// the other elements too. The last test draws instead and reads pixels back.
constexpr u32 kPicture = 0x0123ABCD;

class TextureElementTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    // The callback counts its calls and keeps its argument, so a test can check both how often it
    // ran and for which element.
    const char cb[] = "function cb(t) calls = calls + 1 last = t end";
    ASSERT_EQ(DScriptMgr::LoadScript(cb, (int)std::strlen(cb), "cb.ds"), 1);
    Run("calls = 0");
  }
  void TearDown() override {
    TextureElement::DestroyNomvexClass();
    DrawElementTest::TearDown();
  }
  // A 100 x 50 element at (100, 100).
  TextureElement* Make() {
    // The constructor takes the height before the width: 50, then 100.
    const Corvanth::Crc32 name = Corvanth::Crc32::FromValue(kPicture);
    return Enter(new TextureElement(&name, 100, 100, 50, 100, 1));
  }
  int Calls() { return (int)EvalNumber("calls"); }
  static void ExpectRect(const OverlayElement* e, f32 x, f32 y, f32 w, f32 h) {
    EXPECT_NEAR(e->mX, x, 1e-3f);
    EXPECT_NEAR(e->mY, y, 1e-3f);
    EXPECT_NEAR(e->mWidth, w, 1e-3f);
    EXPECT_NEAR(e->mHeight, h, 1e-3f);
  }
};

TEST_F(TextureElementTest, ExpansionZoomsAboutTheCentreCallingBackEveryStep) {
  TextureElement* e = Make();
  Run("e:enableexpanding(2, 4) e:setexpansioncb(cb) e:setexpanded(true)");
  EXPECT_EQ(Eval("e:isexpanding()").payload, 1u);
  Frames(e, 1);
  EXPECT_EQ(Calls(), 1);
  // The callback receives the element that is zooming.
  EXPECT_TRUE(Eval("last == e").payload);
  // About its centre (150, 125).
  EXPECT_NEAR(e->mX + e->mWidth / 2, 150.0f, 1e-3f);
  EXPECT_NEAR(e->mY + e->mHeight / 2, 125.0f, 1e-3f);
  EXPECT_GT(e->mWidth, 100.0f);
  // A quarter second at 60 frames a second reaches the maximum; then the calls stop.
  Frames(e, 15);
  // Scale 2 doubles 100 x 50 to 200 x 100; keeping the centre (150, 125) puts the corner at 150 -
  // 100 = 50 and 125 - 50 = 75.
  ExpectRect(e, 50, 75, 200, 100);
  const int calls = Calls();
  // Growing from 1 to 2 at 4 per second takes 15 frames; float rounding may add one more step.
  EXPECT_GE(calls, 15);
  EXPECT_LE(calls, 16);
  Frames(e, 5);
  EXPECT_EQ(Calls(), calls);
  // Back again.
  Run("e:setexpanded(false)");
  EXPECT_EQ(Eval("e:isexpanding()").payload, 0u);
  Frames(e, 16);
  ExpectRect(e, 100, 100, 100, 50);
  // Shrinking takes as many steps as growing, give or take one.
  EXPECT_GE(Calls(), 2 * calls - 1);
}

TEST_F(TextureElementTest, DisablingRestoresTheRestRectangleAndASecondEnableChangesNothing) {
  TextureElement* e = Make();
  Run("e:enableexpanding(2, 4) e:enableexpanding(3, 1) e:setexpanded(1)");
  // The first call's values stay; (3, 1) is ignored.
  EXPECT_FLOAT_EQ(e->mpExpansion->mMaxScale, 2.0f);
  EXPECT_FLOAT_EQ(e->mpExpansion->mSpeed, 4.0f);
  Frames(e, 5);
  EXPECT_GT(e->mWidth, 100.0f);
  // Disabled in mid-zoom, so the rectangle must be put back rather than left enlarged.
  Run("e:enableexpanding(nil)");
  EXPECT_EQ(e->mpExpansion, nullptr);
  ExpectRect(e, 100, 100, 100, 50);
  EXPECT_EQ(Eval("e:isexpanding()").payload, 0u);
  EXPECT_EQ(Calls(), 0);  // no callback set
  // Without expansion these change nothing.
  Run("e:setexpanded(true) e:resetrefattributes() e:enableexpanding(nil)");
  Frames(e, 5);
  ExpectRect(e, 100, 100, 100, 50);
  // The rest rectangle follows a move when asked to.
  Run("e:enableexpanding(2, 4) e:setxpos(0.5) e:resetrefattributes() e:setexpanded(true)");
  Frames(e, 20);
  // 0.5 of the 640-wide screen is x = 320, so the centre is 370 and the doubled width starts at
  // 270.
  ExpectRect(e, 320 - 50, 75, 200, 100);
}

TEST_F(TextureElementTest, TheCallbackIsSharedAndANonFunctionClearsIt) {
  TextureElement* a = Make();
  // The next Make rebinds `e`, so the first element needs its own name.
  Run("a = e");
  TextureElement* b = Make();
  Run("a:setexpansioncb(cb) a:enableexpanding(2, 4) e:enableexpanding(2, 4) a:setexpanded(true) e:setexpanded(true)");
  Frames(a, 1);
  Frames(b, 1);
  // Set through `a` alone, the callback still runs for both.
  EXPECT_EQ(Calls(), 2);
  Run("e:setexpansioncb(3)");
  EXPECT_EQ(TextureElement::gp_expansionCB, nullptr);
  // `a` is still growing here, so only the cleared callback keeps the count at 2.
  Frames(a, 1);
  EXPECT_EQ(Calls(), 2);
}

TEST_F(TextureElementTest, TheCallbackMayDeleteItsElement) {
  const char cb[] = "function killer(t) t:enableexpanding(nil) t:remove() end";
  ASSERT_EQ(DScriptMgr::LoadScript(cb, (int)std::strlen(cb), "killer.ds"), 1);
  TextureElement* e = Make();
  Run("e:setexpansioncb(killer) e:enableexpanding(2, 4) e:setexpanded(true)");
  // After this call `e` may dangle, so the check below reads the overlay's layer count instead.
  e->Update(nullptr, kFrame, 0);  // the sanitizers watch what the step touches afterwards
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[1], 0);
}

TEST_F(TextureElementTest, PixelsShowTheTextureInItsMode) {
  // Top half red, bottom half blue.
  auto picture = TestTexture::Build("size 16 16\nformat rgba8\nfill 0000ffff\nrect 0 0 16 8 ff0000ff\n");
  GL_AddTexRom(picture->rom, kPicture);
  TextureElement* e = Make();
  Run("e:show() e:setalpha(1)");
  Draw(e);
  // Red is in the low byte of a pixel, and y grows upwards: 140 is above the centre line at 125.
  EXPECT_EQ(Pixel(150, 140), 0x0000FFu);  // upper half: red
  EXPECT_EQ(Pixel(150, 110), 0xFF0000u);  // lower half: blue
  EXPECT_EQ(Pixel(90, 125), 0u);
  EXPECT_EQ(Pixel(210, 125), 0u);
  // An unknown mode name draws nothing.
  VM::VarType mode = Udata(0x11111111);
  VM::SetVar(Str_Crc32("m"), &mode);
  Run("e:settexturemode(m)");
  EXPECT_EQ(e->mTextureMode, OverlayElement::kModeNone);
  // Without a second argument the second texture is the default.
  EXPECT_EQ(e->mSecondTexture, OverlayElement::kDefaultSecondTexture);
  mode = Udata(0x31E826F0);
  VM::SetVar(Str_Crc32("m"), &mode);
  Run("e:settexturemode(m, 77)");
  EXPECT_EQ(e->mTextureMode, OverlayElement::kModeLeftRightSeparate);
  // The number is kept as its float bit pattern, not converted to an integer.
  EXPECT_EQ(e->mSecondTexture, VM::FloatBits(77.0f));
  GL_RemoveTex(picture->rom, kPicture);
}

}  // namespace
