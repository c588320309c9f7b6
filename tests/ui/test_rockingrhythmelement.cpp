// The rocking rhythm meter: the swing of the target, the progress the stick earns, the tilted
// picture and the lamps, its script methods and their misuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/input.h"
#include "tests/ui/drawtestutil.h"
#include "ui/rockingrhythmelement.h"

namespace {

constexpr u32 kPicture = 0x00012345, kLampOff = 0x00054321, kLampOn = 0x00067890;
constexpr f32 kPi = 3.14159265358979f;

struct Meter {
  f32 rhythm = kPi;  // one swing a second
  f32 growth = 0.5f;
  f32 decay = 0.0f;
  f32 threshold = 0.5f;
  f32 progress = 0.0f;
};

class RockingRhythmTest : public DrawElementTest {
 protected:
  // A 100 x 200 picture standing at (320, 100); 40 x 30 lamps whose right one starts at
  // (380, 150).
  RockingRhythmElement* Make(const Meter& m) {
    const Corvanth::Crc32 picture = Corvanth::Crc32::FromValue(kPicture);
    return Enter(new RockingRhythmElement(&picture, (int)kLampOff, (int)kLampOn, 320, 100, 100, 200, 60, 50, 40, 30,
                                          m.rhythm, m.growth, m.decay, m.threshold, m.progress, 1));
  }
  // Runs frames of dt with the stick at x, or following the swing (the stick pushed to the
  // side of the target, right while it is at the centre) when follow is set.
  void Run(RockingRhythmElement* e, f32 seconds, f32 stickX, bool follow = false, f32 dt = 1.0f / 60.0f) {
    const int frames = (int)std::lround(seconds / dt);
    for (int i = 0; i < frames; ++i) {
      mInput.axes[0].cur = follow ? (e->mTarget < 0.0f ? -1.0f : 1.0f) : stickX;
      e->Update(&mInput, dt, 0);
    }
  }
  static std::vector<std::string> Strips(RockingRhythmElement* e) {
    GXRecord_Start(false, true);
    Draw(e);
    std::vector<std::string> strips = RecordedStrips();
    GXRecord_Stop();
    return strips;
  }
  using DrawElementTest::Run;

  Input mInput{};
};

TEST_F(RockingRhythmTest, TheProgressGrowsOnlyWhileTheStickFollowsTheSwing) {
  // The stick at rest (|s| at 0.5 or less) earns nothing: the progress only decays.
  for (const f32 s : {0.0f, 0.5f, -0.5f, 0.3f}) {
    SCOPED_TRACE(s);
    RockingRhythmElement* e = Make({kPi, 1.0f, 0.25f, 0.5f, 0.5f});
    Run(e, 1.0f, s);
    EXPECT_NEAR(e->mProgress, 0.25f, 1e-4f);
  }
  // Following the swing with no decay fills the meter in 2 s, and it stays full.
  RockingRhythmElement* full = Make({kPi, 0.5f, 0.0f, 0.5f, 0.0f});
  Run(full, 1.9f, 0, true);
  EXPECT_NEAR(full->mProgress, 0.95f, 1e-3f);
  Run(full, 0.15f, 0, true);
  EXPECT_EQ(full->mProgress, 1.0f);
  Run(full, 3.0f, 0, true);
  EXPECT_EQ(full->mProgress, 1.0f);

  // The match test as it stands: a stick hard against the target at the far end earns
  // nothing, one on the other side of a centred target still does.
  RockingRhythmElement* against = Make({kPi, 1.0f, 0.0f, 0.4f, 0.0f});
  Run(against, 0.2f, 0.0f);  // the target reaches the right end
  ASSERT_EQ(against->mTarget, 1.0f);
  Run(against, 0.1f, -1.0f);
  EXPECT_EQ(against->mProgress, 0.0f);
  // (No rhythm: the target stays in the middle.)
  RockingRhythmElement* centred = Make({0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
  Run(centred, 0.5f, -1.0f);  // 2 - 1 - 1 is not above 0
  EXPECT_EQ(centred->mProgress, 0.0f);
  RockingRhythmElement* loose = Make({0.0f, 1.0f, 0.0f, 0.9f, 0.0f});
  Run(loose, 0.05f, -1.0f);  // 2 - 1 - 0.9 is
  EXPECT_NEAR(loose->mProgress, 0.05f, 1e-4f);
}

TEST_F(RockingRhythmTest, TheProgressStaysBetweenZeroAndOne) {
  struct Case {
    const char* what;
    Meter meter;
    f32 stick;
    f32 want;
  };
  const Case cases[] = {
      {"negative decay", {kPi, 0.0f, -5.0f, 0.5f, 0.2f}, 0.0f, 1.0f},
      {"negative decay from full", {kPi, 0.0f, -5.0f, 0.5f, 1.0f}, 0.0f, 1.0f},
      {"fast decay", {kPi, 0.0f, 5.0f, 0.5f, 0.8f}, 0.0f, 0.0f},
      {"negative growth", {kPi, -3.0f, 0.0f, 0.5f, 0.5f}, 1.0f, 0.0f},
      {"over full at creation", {kPi, 0.0f, 0.0f, 0.5f, 4.0f}, 0.0f, 1.0f},
      {"NaN decay", {kPi, 0.0f, std::nanf(""), 0.5f, 0.5f}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RockingRhythmElement* e = Make(c.meter);
    for (int i = 0; i < 30; ++i) {
      Run(e, 1.0f / 60.0f, c.stick);
      ASSERT_GE(e->mProgress, 0.0f);
      ASSERT_LE(e->mProgress, 1.0f);
    }
    EXPECT_EQ(e->mProgress, c.want);
  }
  // Without an input record the swing and the progress stand still.
  RockingRhythmElement* still = Make({kPi, 1.0f, 1.0f, 0.5f, 0.5f});
  Frames(still, 30);
  EXPECT_EQ(still->mPhase, 0.0f);
  EXPECT_EQ(still->mTarget, 0.0f);
  EXPECT_EQ(still->mProgress, 0.5f);
}

TEST_F(RockingRhythmTest, TheTargetSwingsWithTheRhythm) {
  // Rhythm pi: the phase turns once in 2 s; the target rests at an end while the cosine is
  // beyond the threshold and crosses over in 0.2 s.
  RockingRhythmElement* e = Make({kPi, 0.0f, 0.0f, 0.5f, 0.0f});
  const f32 dt = 1.0f / 1000.0f;
  f32 t = 0.0f, leftEnd = -1.0f, rightEnd = -1.0f;
  f32 lowest = 0.0f;
  while (t < 2.5f) {
    Run(e, dt, 0.0f, false, dt);
    t += dt;
    ASSERT_LE(std::fabs(e->mTarget), 1.0f);
    ASSERT_LE(e->mPhase, 2.0f * kPi + 1e-4f);
    lowest = std::min(lowest, e->mTarget);
    if (leftEnd < 0 && t > 1.0f && e->mTarget > -1.0f && lowest == -1.0f) leftEnd = t;
    if (leftEnd >= 0 && rightEnd < 0 && e->mTarget == 1.0f) rightEnd = t;
  }
  // cos(phase) rises above 0.5 at phase 5 pi / 3, 1.667 s in.
  EXPECT_NEAR(leftEnd, 5.0f / 3.0f, 2e-3f);
  EXPECT_NEAR(rightEnd - leftEnd, 0.2f, 2e-3f);

  // A threshold of 1 or more: the cosine never gets beyond it, so the target stays in the
  // middle, no lamp lights and the picture stands upright.
  for (const f32 threshold : {1.0f, 1.5f}) {
    SCOPED_TRACE(threshold);
    RockingRhythmElement* calm = Make({kPi, 1.0f, 0.0f, threshold, 0.0f});
    Run(calm, 3.0f, 1.0f);
    EXPECT_EQ(calm->mTarget, 0.0f);
    EXPECT_FALSE(calm->LampLit(0));
    EXPECT_FALSE(calm->LampLit(1));
    const std::vector<std::string> strips = Strips(calm);
    ASSERT_EQ(strips.size(), 3u);
    const std::vector<StripVertex> picture = StripVertices(strips[0]);
    ASSERT_EQ(picture.size(), 4u);
    EXPECT_NEAR(picture[0].x, 270.0f, 1e-3f);
    EXPECT_NEAR(picture[3].x, 370.0f, 1e-3f);
    EXPECT_NEAR(picture[3].y, 300.0f, 1e-3f);
  }
}

TEST_F(RockingRhythmTest, ThePictureLeansWithTheTargetAndTheLampsLightOnItsSide) {
  struct Case {
    f32 target;
    // bottom-left, bottom-right, top-left, top-right
    std::vector<StripVertex> picture;
    bool rightLit, leftLit;
  };
  const f32 r = 100.0f * std::sqrt(0.5f) * 2.0f;  // the 200-high side at 45 degrees
  const f32 b = 50.0f * std::sqrt(0.5f);         // the half width at 45 degrees
  const Case cases[] = {
      {0.0f, {{270, 100, 0, 1}, {370, 100, 1, 1}, {270, 300, 0, 0}, {370, 300, 1, 0}}, false, false},
      // Leaning right: the top moves right and down.
      {1.0f,
       {{320 - b, 100 + b, 0, 1}, {320 + b, 100 - b, 1, 1}, {320 - b + r, 100 + b + r, 0, 0}, {320 + b + r, 100 - b + r, 1, 0}},
       true, false},
      {-1.0f,
       {{320 - b, 100 - b, 0, 1}, {320 + b, 100 + b, 1, 1}, {320 - b - r, 100 - b + r, 0, 0}, {320 + b - r, 100 + b + r, 1, 0}},
       false, true},
      // Inside the threshold (0.5): no lamp yet.
      {0.4f, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RockingRhythmElement* e = Make({});
    e->mTarget = c.target;
    EXPECT_EQ(e->LampLit(1), c.rightLit);
    EXPECT_EQ(e->LampLit(0), c.leftLit);
    const std::vector<std::string> strips = Strips(e);
    ASSERT_EQ(strips.size(), 3u);
    if (!c.picture.empty()) {
      const std::vector<StripVertex> got = StripVertices(strips[0]);
      ASSERT_EQ(got.size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, c.picture[i].x, 1e-2f) << i;
        EXPECT_NEAR(got[i].y, c.picture[i].y, 1e-2f) << i;
        EXPECT_EQ(got[i].s, c.picture[i].s) << i;
        EXPECT_EQ(got[i].t, c.picture[i].t) << i;
      }
    }
    // The right lamp from (380, 150), the left its mirror image with its texture mirrored.
    const std::vector<StripVertex> right = StripVertices(strips[1]), left = StripVertices(strips[2]);
    ASSERT_EQ(right.size(), 4u);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_NEAR(right[0].x, 380.0f, 1e-3f);
    EXPECT_NEAR(right[3].x, 420.0f, 1e-3f);
    EXPECT_NEAR(right[0].y, 150.0f, 1e-3f);
    EXPECT_NEAR(right[3].y, 180.0f, 1e-3f);
    EXPECT_EQ(right[0].s, 0.0f);
    EXPECT_NEAR(left[0].x, 220.0f, 1e-3f);
    EXPECT_NEAR(left[3].x, 260.0f, 1e-3f);
    EXPECT_EQ(left[0].s, 1.0f);
    EXPECT_EQ(left[3].s, 0.0f);
  }
}

TEST_F(RockingRhythmTest, PixelsShowTheLitLampOnTheTargetsSide) {
  auto picture = TestTexture::Build("size 8 8\nformat rgba8\nfill ff0000ff\n");
  auto off = TestTexture::Build("size 8 8\nformat rgba8\nfill 00ff00ff\n");
  auto on = TestTexture::Build("size 8 8\nformat rgba8\nfill 0000ffff\n");
  GL_AddTexRom(picture->rom, kPicture);
  GL_AddTexRom(off->rom, kLampOff);
  GL_AddTexRom(on->rom, kLampOn);
  RockingRhythmElement* e = Make({});
  e->mTarget = 1.0f;
  DrawElementTest::Run("e:show() e:setalpha(1)");
  Draw(e);
  EXPECT_EQ(Pixel(400, 165), 0xFF0000u);  // right lamp: on (blue)
  EXPECT_EQ(Pixel(240, 165), 0x00FF00u);  // left lamp: off (green)
  EXPECT_EQ(Pixel(330, 130), 0x0000FFu);  // the leaning picture (red) right of its foot
  EXPECT_EQ(Pixel(300, 250), 0u);         // where the upright picture would be
  GL_RemoveTex(picture->rom, kPicture);
  GL_RemoveTex(off->rom, kLampOff);
  GL_RemoveTex(on->rom, kLampOn);
}

TEST_F(RockingRhythmTest, ScriptMethodsTuneTheMeterAndReportMisuse) {
  RockingRhythmElement* e = Make({kPi, 0.5f, 0.1f, 0.5f, 0.25f});
  EXPECT_FLOAT_EQ(EvalNumber("e:getprogress()"), 0.25f);
  Run("e:setrhythm(2) e:setdecayrate(0.3) e:setgrowthrate(-1)");
  EXPECT_FLOAT_EQ(e->mRhythm, 2.0f * kPi);
  EXPECT_FLOAT_EQ(e->mDecayRate, 0.3f);
  EXPECT_FLOAT_EQ(e->mGrowthRate, -1.0f);
  // The shared element methods follow under the class's name.
  EXPECT_EQ(EvalNumber("e:getlayer()"), 1.0f);
  EXPECT_EQ(EvalNumber("e:getwidth()"), 100.0f / 640.0f);

  // Not a number: a line naming the method, nothing changes.
  struct Case {
    const char* call;
    const char* line;
  };
  const Case notNumbers[] = {
      {"e:setrhythm('fast')", "RockingRhythmElement::DSetRhythm - Error, value passed in is not a number"},
      {"e:setdecayrate(nil)", "RockingRhythmElement::DSetDecayRate - Error, value passed in is not a number"},
      {"e:setgrowthrate(e)", "RockingRhythmElement::DSetGrowthRate - Error, value passed in is not a number"},
  };
  for (const Case& c : notNumbers) {
    SCOPED_TRACE(c.call);
    mCapture->Clear();
    Run(c.call);
    EXPECT_TRUE(mCapture->Contains(c.line)) << mCapture->Text();
    VM::ForgetRepeatedErrors();
  }
  EXPECT_FLOAT_EQ(e->mRhythm, 2.0f * kPi);
  EXPECT_FLOAT_EQ(e->mDecayRate, 0.3f);
  EXPECT_FLOAT_EQ(e->mGrowthRate, -1.0f);

  // Another element's table, or one whose meter is gone: a line and nil.
  Run("rr = e");
  ElementTest::Make(0, 0, 10, 10);  // its table now in "e"
  Run("m = e");
  const Case notMeters[] = {
      {"r = rr.getprogress(m)", "RockingRhythmElement::DGetProgress - Error, could not find Nomvex Object"},
      {"rr.setrhythm(m, 1)", "RockingRhythmElement::DSetRhythm - Error, could not find Nomvex Object"},
      {"rr.setdecayrate(3, 1)", "RockingRhythmElement::DSetDecayRate - Error, could not find Nomvex Object"},
      {"rr.setgrowthrate(nil, 1)", "RockingRhythmElement::DSetGrowthRate - Error, could not find Nomvex Object"},
  };
  for (const Case& c : notMeters) {
    SCOPED_TRACE(c.call);
    mCapture->Clear();
    Run(c.call);
    EXPECT_TRUE(mCapture->Contains(c.line)) << mCapture->Text();
    VM::ForgetRepeatedErrors();
  }
  EXPECT_EQ(Eval("rr.getprogress(m)").type, VM::TYPE_NIL);
  EXPECT_FLOAT_EQ(e->mRhythm, 2.0f * kPi);
  // Removed: the methods find no meter.
  Run("rr:remove()");
  EXPECT_EQ(Eval("rr:getprogress()").type, VM::TYPE_NIL);
}

TEST_F(RockingRhythmTest, TheOverlayLetsGoOfTheMetersClassTable) {
  Overlay::Destroy();
  VM::CollectGarbage();
  const s32 freeBefore = VM::mnFreeObjects;
  for (int round = 0; round < 2; ++round) {
    Overlay::Create();
    Overlay::mpOverlay->mState = 1;
    RockingRhythmElement* e = Make({});
    ASSERT_NE(e->GetNomvexClass(), nullptr);
    const VM::VarType nil = Nil();
    VM::SetVar(Str_Crc32("e"), &nil);
    Overlay::Destroy();
    VM::CollectGarbage();
    EXPECT_EQ(VM::mnFreeObjects, freeBefore) << round;
  }
  Overlay::Create();
}

}  // namespace
