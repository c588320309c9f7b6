// The effects on their own: the fade's and the timer's alpha, the elastic's spring and its
// settling test, the wobble's bounds, the elastic piece, and the numbers that would divide
// by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/qornrand.h"
#include "ui/elasticeffect.h"
#include "ui/elasticspring.h"
#include "ui/fadeeffect.h"
#include "ui/overlayelement.h"
#include "ui/timereffect.h"
#include "ui/wobbleeffect.h"

namespace {

// Steps effects by hand at sixty frames a second and compares the corners, alpha and flags they
// show with worked-out numbers. The cases build an effect, call Update in a loop with a frame cap,
// then read its public fields. The fades write through a pointer to the caller's alpha, while the
// elastic and wobble effects follow a bare element whose position a case may change between calls.
// Zero, negative and NaN inputs run through the same checks, since they must end in finite,
// settled values.
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The effects read only the element's rectangle: a bare element without script table.
class Bare : public OverlayElement {
 public:
  // Height comes before width here, as in OverlayElement's constructor, whereas the elastic effect
  // takes width first. Bare(100, 200, 50, 100) is therefore 100 wide and 50 high.
  Bare(float x, float y, float height, float width) : OverlayElement(nullptr, x, y, height, width, 1) {}
  VM::VMObject* GetNomvexClass() override { return nullptr; }
  void RenderElement() override {}
};

// Bit 0 of the corner number picks the far x and bit 1 the far y, so the order is (x, y), (x + w,
// y), (x, y + h), (x + w, y + h).
void Corners(ElementEffects& e, float out[4][2]) {
  for (int c = 0; c < 4; ++c) e.GetVert(c, &out[c][0], &out[c][1]);
}

TEST(FadeEffect, MovesTheAlphaToItsEndAndFinishes) {
  float alpha = 0.0f;
  FadeEffect in(10, 20, 30, 40, &alpha, 0.5f, (int)FadeEffect::kDirectionIn);
  EXPECT_EQ(in.mFinished, 0);
  EXPECT_EQ(in.mPriority, 4);
  EXPECT_EQ(in.mBlocking, 0);
  // 29 frames make 0.483 s, just short of the 0.5 s. The two updates further down pass the end, so
  // alpha must stop at exactly 1 and not run beyond it.
  for (int i = 0; i < 29; ++i) in.Update(kFrame);
  EXPECT_LT(alpha, 1.0f);
  EXPECT_EQ(in.mFinished, 0);
  in.Update(kFrame);
  in.Update(kFrame);
  EXPECT_EQ(alpha, 1.0f);
  EXPECT_EQ(in.mFinished, 1);
  EXPECT_EQ(in.mRemove, 1);
  float c[4][2];
  Corners(in, c);
  const float want[4][2] = {{10, 20}, {40, 20}, {10, 60}, {40, 60}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i][0], want[i][0]);
    EXPECT_EQ(c[i][1], want[i][1]);
  }

  // Out, and times too short to step (or no number at all) end at once.
  for (float time : {0.5f, 0.005f, -0.005f, 0.0f, kNaN}) {
    SCOPED_TRACE(time);
    alpha = 1.0f;
    FadeEffect out(0, 0, 1, 1, &alpha, time, (int)FadeEffect::kDirectionOut);
    EXPECT_EQ(out.mDirection, 1);
    int frames = 0;
    // The cap turns a fade that never ends into a failed expectation instead of a hang.
    while (!out.mFinished && frames < 100) {
      out.Update(kFrame);
      ++frames;
    }
    EXPECT_EQ(alpha, 0.0f);
    // 0.5 s at 60 frames a second is 30 updates. The other times, NaN among them, compare unequal
    // to 0.5 and must end in a single update.
    EXPECT_EQ(frames, time == 0.5f ? 30 : 1);
  }
  EXPECT_EQ(FadeEffect::DirectionOf(0x12345678), -1);
}

TEST(TimerEffect, BlinksWithoutFadeTimeJumpToTheEndOfEachFade) {
  for (float fadeTime : {0.0f, -1.0f, kNaN}) {
    SCOPED_TRACE(fadeTime);
    float alpha = 0.5f;
    TimerEffect t(0, 0, 1, 1, &alpha, fadeTime, 0.1f, 2);
    // Alpha was 0.5 before, so the zero shows that the constructor itself writes the starting
    // value.
    EXPECT_EQ(alpha, 0.0f);
    t.Update(kFrame);
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_EQ(t.mState, TimerEffect::kHolding);
    int frames = 0;
    while (!t.mFinished && frames < 100) {
      t.Update(kFrame);
      // Without a fade there is nothing between dark and full. A NaN from dividing by the fade
      // time would fail both comparisons.
      EXPECT_TRUE(alpha == 0.0f || alpha == 1.0f);
      ++frames;
    }
    EXPECT_EQ(t.mBlinks, 2);
    EXPECT_EQ(t.mState, TimerEffect::kDone);
    EXPECT_EQ(alpha, 0.0f);
  }
}

TEST(ElasticEffect, GrowsFromTheCentreAndFinishesOnlyOnceSettled) {
  Bare element(100, 200, 50, 100);
  ElasticEffect e(&element, 100, 200, 100, 50, 10.0f, 10.0f, 0.1f);
  EXPECT_EQ(e.mBlocking, 1);
  EXPECT_EQ(e.mPriority, 2);
  EXPECT_EQ(e.mFinished, 0);
  float c[4][2];
  Corners(e, c);
  for (int i = 0; i < 4; ++i) {
    // The quad starts with no size at the rectangle's centre: 100 + 100 / 2 = 150 and 200 + 50 / 2
    // = 225.
    EXPECT_EQ(c[i][0], 150.0f);
    EXPECT_EQ(c[i][1], 225.0f);
  }
  int frames = 0;
  bool overshot = false;
  while (!e.mFinished && frames < 60 * 60) {
    // Worked out before Update because the effect judges the spring as the previous frame left it;
    // read afterwards, the answer would be a frame off. At the start the velocity is 0, yet the
    // anchor is 50 from rest, so both tests are needed.
    const bool settled = std::fabs(e.mSpring.mVelocityX) < 20 && std::fabs(e.mSpring.mVelocityY) < 20 &&
                         std::fabs(e.mSpring.mAnchorX - 100) < 1 && std::fabs(e.mSpring.mAnchorY - 200) < 1;
    e.Update(kFrame);
    ++frames;
    EXPECT_EQ(e.mFinished != 0, settled) << frames;
    // The anchor travels from 150 down to 100. Below 99 the quad has been wider than its
    // rectangle, which proves a real spring and not a plain approach.
    overshot |= e.mSpring.mAnchorX < 99.0f;
    // The quad stays centred on the rectangle.
    Corners(e, c);
    EXPECT_NEAR((c[0][0] + c[3][0]) / 2, 150.0f, 1e-3f);
    EXPECT_NEAR((c[0][1] + c[3][1]) / 2, 225.0f, 1e-3f);
  }
  ASSERT_EQ(e.mFinished, 1);
  EXPECT_EQ(e.mRemove, 1);
  EXPECT_TRUE(overshot);
  Corners(e, c);
  // The anchor may still be up to a unit from rest when the spring counts as settled, and as the
  // quad is centred its size can be twice that off.
  EXPECT_NEAR(c[3][0] - c[0][0], 100.0f, 2.0f);
  EXPECT_NEAR(c[3][1] - c[0][1], 50.0f, 2.0f);

  // A long frame steps 0.04 s at most.
  ElasticEffect slow(&element, 100, 200, 100, 50, 10.0f, 10.0f, 0.1f);
  slow.Update(1.0f);
  // The anchor starts 50 from rest without velocity, so the acceleration is -10 * 50 / 0.1 = -5000
  // and 0.04 s of it gives -200. The full second would give -5000.
  EXPECT_FLOAT_EQ(slow.mSpring.mVelocityX, 0.04f * (-10.0f * 50.0f) / 0.1f);
}

TEST(ElasticEffect, AMassThatCannotBeSteppedStandsAtRestAndFinishesAtOnce) {
  Bare element(10, 20, 30, 40);
  for (float mass : {0.0f, -1.0f, kNaN, kInf}) {
    SCOPED_TRACE(mass);
    ElasticEffect e(&element, 10, 20, 40, 30, 10.0f, 10.0f, mass);
    // Finished straight from the constructor, before any Update; the update that follows must
    // leave the corners on the rectangle.
    EXPECT_EQ(e.mFinished, 1);
    EXPECT_EQ(e.mRemove, 1);
    e.Update(kFrame);
    float c[4][2];
    Corners(e, c);
    const float want[4][2] = {{10, 20}, {50, 20}, {10, 50}, {50, 50}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(c[i][0], want[i][0]);
      EXPECT_EQ(c[i][1], want[i][1]);
    }
    element.mX = 110;
    e.UpdatePosition();
    e.GetVert(1, &c[1][0], &c[1][1]);
    EXPECT_EQ(c[1][0], 150.0f);
    // The element is shared by the masses, so it returns to the x that the next effect is built
    // with.
    element.mX = 10;
  }
}

TEST(WobbleEffect, CornersStayWithinTheAmplitudeOfTheRestCorners) {
  QornRand_Seed(1234);
  Bare element(100, 100, 50, 200);
  WobbleEffect w(&element, 10.0f, 40.0f);
  EXPECT_EQ(w.mBlocking, 1);
  EXPECT_EQ(w.mPriority, 1);
  EXPECT_EQ(w.mFinished, 0);
  const float rest[4][2] = {{100, 100}, {300, 100}, {100, 150}, {300, 150}};
  float first[4][2], c[4][2];
  Corners(w, first);
  bool moved = false;
  for (int frame = 0; frame < 600; ++frame) {
    // Read before Update, so the first pass checks the starting corners as well.
    Corners(w, c);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(std::fabs(c[i][0] - rest[i][0]), 10.0f + 1e-3f) << frame << " corner " << i;
      EXPECT_LE(std::fabs(c[i][1] - rest[i][1]), 10.0f + 1e-3f) << frame << " corner " << i;
      moved |= c[i][0] != first[i][0];
    }
    w.Update(kFrame);
  }
  EXPECT_TRUE(moved);

  // Moving the element moves the points with it, at once.
  element.mX = 400;
  w.UpdatePosition();
  Corners(w, c);
  EXPECT_LE(std::fabs(c[0][0] - 400.0f), 10.0f);
  EXPECT_LE(std::fabs(c[3][0] - 600.0f), 10.0f);

  // The same seed gives the same wobble.
  QornRand_Seed(1234);
  element.mX = 100;
  // The generator must be reseeded and the element put back at 100 before this is built, or its
  // corners could not equal those of the first wobble.
  WobbleEffect again(&element, 10.0f, 40.0f);
  Corners(again, c);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i][0], first[i][0]);
}

TEST(WobbleEffect, MovesWithoutLengthOrSpeedStandAtTheirStart) {
  Bare element(100, 100, 50, 200);
  struct Case {
    float amplitude, speed;
  };
  for (const Case& k : {Case{0, 40}, Case{10, 0}, Case{0, 0}, Case{10, -5}, Case{0, kNaN}}) {
    SCOPED_TRACE(std::to_string(k.amplitude) + " " + std::to_string(k.speed));
    WobbleEffect w(&element, k.amplitude, k.speed);
    for (int frame = 0; frame < 10; ++frame) {
      float c[4][2];
      Corners(w, c);
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(c[i][0]) && std::isfinite(c[i][1]));
        // Odd corners rest at 100 + 200 = 300. With an amplitude of 0 the bound is 0 too, so x
        // must match exactly.
        EXPECT_LE(std::fabs(c[i][0] - (i & 1 ? 300.0f : 100.0f)), k.amplitude);
      }
      w.Update(kFrame);
    }
  }
}

TEST(ElasticPiece, SpringsLikeTheEffectWithoutSettling) {
  Bare element(0, 0, 50, 100);
  ElasticPiece piece(0, 0, 100, 50, 10.0f, 10.0f, 0.1f);
  ElasticEffect effect(&element, 0, 0, 100, 50, 10.0f, 10.0f, 0.1f);
  EXPECT_EQ(piece.mAnchorX, 50.0f);
  EXPECT_EQ(piece.mAnchorY, 25.0f);
  EXPECT_EQ(piece.mVelocityThreshold, 20.0f);
  EXPECT_EQ(piece.mDistanceThreshold, 1.0f);
  for (int frame = 0; frame < 600; ++frame) {
    piece.Update(kFrame);
    if (!effect.mFinished) {
      effect.Update(kFrame);
      // Compared for equality, since both step the same spring with the same numbers. The
      // comparison stops with the frame that finishes the effect, while the piece keeps stepping.
      if (!effect.mFinished) {
        EXPECT_EQ(piece.mAnchorX, effect.mSpring.mAnchorX);
        EXPECT_EQ(piece.mExtentY, effect.mSpring.mExtentY);
      }
    }
  }
  EXPECT_EQ(effect.mFinished, 1);
  // Reset returns to the starting state, at the centre without size or velocity, so the piece can
  // spring again.
  piece.Reset();
  EXPECT_EQ(piece.mAnchorX, 50.0f);
  EXPECT_EQ(piece.mVelocityX, 0.0f);
  EXPECT_EQ(piece.mExtentX, 0.0f);

  for (float mass : {0.0f, kNaN}) {
    ElasticPiece still(5, 6, 100, 50, 10.0f, 10.0f, mass);
    still.Update(kFrame);
    // A mass that cannot be stepped puts the piece at its full rectangle at once, not at the
    // centre (55, 31) where a springing one starts.
    EXPECT_EQ(still.mAnchorX, 5.0f);
    EXPECT_EQ(still.mAnchorY, 6.0f);
    EXPECT_EQ(still.mExtentX, 100.0f);
    EXPECT_EQ(still.mExtentY, 50.0f);
  }
}

}  // namespace
