// The arrow input prompt: what its completion function hears and when, the fill it draws for
// each direction, its hold on the function, and its scale methods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/input.h"
#include "tests/ui/drawtestutil.h"
#include "ui/arrowinputelement.h"

namespace {

constexpr u32 kUp = 0x40000000, kRight = 0x20000000, kDown = 0x10000000, kLeft = 0x80000000;
constexpr u32 kBackdrop = 0x0A0A0001, kArrow = 0x0A0A0002;

class ArrowInputTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    // The completion function counts its calls and keeps its argument.
    const std::string text = "function answered(v) calls = calls + 1 got = v end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "answer.ds"), 1);
    Reset();
  }
  void Reset() {
    const VM::VarType zero = Num(0.0f), nil = Nil();
    VM::SetVar(Str_Crc32("calls"), &zero);
    VM::SetVar(Str_Crc32("got"), &nil);
  }
  static VM::VMObject* Answered() { return VM::GetFunction(VM::GetVar(Str_Crc32("answered"))); }
  // A 100 x 40 prompt at (100, 200) in layer 1 with a time limit.
  ArrowInputElement* Make(const char* direction, f32 limit, VM::VMObject* completion = Answered()) {
    const Corvanth::Crc32 backdrop = Corvanth::Crc32::FromValue(kBackdrop), arrow = Corvanth::Crc32::FromValue(kArrow);
    return Enter(new ArrowInputElement(&backdrop, 100, 200, 40, 100, 1, &arrow, (int)Str_Crc32(direction), limit,
                                       completion));
  }
  // One frame with the buttons newly pressed.
  void Press(ArrowInputElement* e, u32 buttons, f32 dt = 0.5f) {
    mInput.pressed = buttons;
    e->Update(&mInput, dt, 0);
  }
  int Calls() { return (int)Number(*Global("calls")); }
  VM::VarType Got() { return *Global("got"); }

  Input mInput{};
};

TEST_F(ArrowInputTest, TheFunctionHearsTheProgressForTheAskedDirectionAndMinusOneOtherwise) {
  struct Case {
    const char* what;
    const char* direction;
    std::vector<u32> frames;  // pressed buttons, one frame of 0.5 s each
    int answeredAt;           // the frame (from 1) of the call, 0 for none
    f32 answer;
  };
  const Case cases[] = {
      {"right after 0.5 s", "right_button", {kRight}, 1, 0.25f},
      {"up after 1.5 s", "up_button", {0, 0, kUp}, 3, 0.75f},
      {"down at the limit", "down_button", {0, 0, 0, kDown}, 4, 1.0f},
      {"left", "left_button", {kLeft}, 1, 0.25f},
      {"a wrong direction", "right_button", {0, kLeft}, 2, -1.0f},
      {"a button that is no direction", "up_button", {0x00080000, kUp}, 2, 0.5f},
      {"no press: past the limit", "up_button", {0, 0, 0, 0, 0}, 5, -1.0f},
      {"up and right at once count as up", "up_button", {kUp | kRight}, 1, 0.25f},
      {"up and right at once for right", "right_button", {kUp | kRight}, 1, -1.0f},
      {"down and left at once count as down", "left_button", {kDown | kLeft}, 1, -1.0f},
      // The names the error line asks for name the same directions.
      {"up_arrow", "up_arrow", {0, kUp}, 2, 0.5f},
      {"right_arrow", "right_arrow", {kRight}, 1, 0.25f},
      {"down_arrow", "down_arrow", {0, 0, kDown}, 3, 0.75f},
      {"left_arrow", "left_arrow", {kUp}, 1, -1.0f},
      {"left_arrow pressed", "left_arrow", {kLeft}, 1, 0.25f},
      {"an unknown direction name: every press answers -1", "sideways", {kUp}, 1, -1.0f},
      {"an unknown direction name: so does the time", "sideways", {0, 0, 0, 0, 0}, 5, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ArrowInputElement* e = Make(c.direction, 2.0f);
    int frame = 0;
    for (const u32 buttons : c.frames) {
      ++frame;
      Press(e, buttons);
      EXPECT_EQ(Calls(), frame >= c.answeredAt ? 1 : 0) << frame;
    }
    EXPECT_EQ(e->mAnswered, 1);
    EXPECT_FLOAT_EQ(Number(Got()), c.answer);
    // Answered for good: later presses and time change nothing.
    const f32 progress = e->mProgress;
    Press(e, kUp | kRight | kDown | kLeft);
    Press(e, 0);
    EXPECT_EQ(Calls(), 1);
    EXPECT_EQ(e->mProgress, progress);
    Run("e:remove()");
  }

  // The direction names' error line, misspelt as it is.
  EXPECT_TRUE(mCapture->Contains("***ArrowInputeElement::Constructor - Error: arguement needs to be changed to "
                                 "'up_arrow', 'right_arrow', 'down_arrow' or 'left_arrow'."));

  // Frames of 1/60 s: no press gives -1 on the first update past 2 s.
  Reset();
  ArrowInputElement* slow = Make("up_button", 2.0f);
  int frames = 0;
  while (Calls() == 0 && frames < 1000) {
    Press(slow, 0, kFrame);
    ++frames;
  }
  EXPECT_EQ(Number(Got()), -1.0f);
  EXPECT_GT(slow->mElapsed, 2.0f);
  EXPECT_LE(slow->mElapsed - kFrame, 2.0f);
  EXPECT_GT(slow->mProgress, 1.0f);

  // Without an input record nothing counts; no time at all answers -1 at once.
  Reset();
  ArrowInputElement* idle = Make("up_button", 2.0f);
  Frames(idle, 300);
  EXPECT_EQ(idle->mElapsed, 0.0f);
  EXPECT_EQ(Calls(), 0);
  // Time limits out of range: no time (0, -3, not a number) answers -1 at once; 1e30 and
  // 1e-30 are clamped to 60 and 0.1 seconds; each with one line.
  const struct {
    f32 limit, kept;
    const char* line;
  } limits[] = {
      {0.0f, 0.0f, "time limit 0 is no time, the prompt is out of time at once."},
      {-3.0f, 0.0f, "time limit -3 is no time"},
      {std::nanf(""), 0.0f, "time limit nan is no time"},
      {1e30f, 60.0f, "time limit 1e+30 lies outside 0.1 to 60 seconds, 60 taken."},
      {1e-30f, 0.1f, "time limit 1e-30 lies outside 0.1 to 60 seconds, 0.1 taken."},
      {60.0f, 60.0f, nullptr},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.limit);
    Reset();
    mCapture->Clear();
    ArrowInputElement* e = Make("up_button", c.limit);
    EXPECT_EQ(e->mTimeLimit, c.kept);
    EXPECT_EQ(mCapture->Count("***ArrowInputElement::Constructor - Error: time limit "), c.line ? 1 : 0);
    if (c.line) EXPECT_TRUE(mCapture->Contains(c.line)) << mCapture->Text();
    if (c.kept == 0.0f) {
      Press(e, kUp, 0.0f);
      EXPECT_EQ(Number(Got()), -1.0f);
      EXPECT_EQ(e->mProgress, 1.0f);
    }
    Run("e:remove()");
  }
  // No function: answered all the same, nothing called.
  Reset();
  ArrowInputElement* mute = Make("up_button", 2.0f, nullptr);
  Press(mute, kUp);
  EXPECT_EQ(mute->mAnswered, 1);
  EXPECT_EQ(Calls(), 0);
}

TEST_F(ArrowInputTest, TheFunctionIsHeldUntilCalledOrTheElementGoesAndMayRemoveIt) {
  // The function the prompt is made with is then forgotten by its global: only the element
  // holds it.
  const std::string text =
      "function once(v) got = v calls = calls + 1 end "
      "function make() a = overlay:addarrowinput('bd', 0.1, 0.1, 0.1, 0.1, 1, 'ar', 'up_button', 2, once) "
      "once = nil end "
      "function removing(v) got = v a:remove() calls = calls + 1 end "
      "function drop() a:remove() end";
  Overlay* o = Overlay::mpOverlay;
  auto made = [&] { return static_cast<ArrowInputElement*>(o->mapLayer[1][o->manLayerCount[1] - 1]); };
  auto load = [&] { ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "hold.ds"), 1); };

  // It outlives a collection and is let go once called.
  load();
  DScriptMgr::Call(Str_Crc32("make"), 0, -1);
  ArrowInputElement* e = made();
  ASSERT_NE(e->mpCompletion, nullptr);
  VM::CollectGarbage();
  const s32 freeHeld = VM::mnFreeObjects;
  Press(e, kUp);
  EXPECT_EQ(Calls(), 1);
  EXPECT_FLOAT_EQ(Number(Got()), 0.25f);
  EXPECT_EQ(e->mpCompletion, nullptr);
  VM::CollectGarbage();
  EXPECT_EQ(VM::mnFreeObjects, freeHeld + 1);  // the function is gone
  DScriptMgr::Call(Str_Crc32("drop"), 0, -1);

  // Removed unanswered: the function goes with it.
  load();
  DScriptMgr::Call(Str_Crc32("make"), 0, -1);
  ASSERT_NE(made()->mpCompletion, nullptr);
  VM::CollectGarbage();
  const s32 freeHeld2 = VM::mnFreeObjects;
  DScriptMgr::Call(Str_Crc32("drop"), 0, -1);
  VM::CollectGarbage();
  EXPECT_EQ(VM::mnFreeObjects, freeHeld2 + 1);

  // A function that removes its own element while the overlay walks its layers: the call is
  // the last thing the update does, and the element goes when the walk ends.
  Reset();
  const Corvanth::Crc32 backdrop = Corvanth::Crc32::FromValue(kBackdrop), arrow = Corvanth::Crc32::FromValue(kArrow);
  ArrowInputElement* self = Enter(new ArrowInputElement(&backdrop, 0, 0, 10, 10, 1, &arrow,
                                                        (int)Str_Crc32("up_button"), 2.0f,
                                                        VM::GetFunction(VM::GetVar(Str_Crc32("removing")))));
  Run("a = e");
  const int before = o->manLayerCount[1];
  mInput.pressed = kUp;
  Overlay::Update(&mInput, nullptr, 0.5f);
  EXPECT_EQ(Calls(), 1);
  EXPECT_FLOAT_EQ(Number(Got()), 0.25f);
  EXPECT_EQ(o->manLayerCount[1], before - 1);
  for (int i = 0; i < o->manLayerCount[1]; ++i) EXPECT_NE(o->mapLayer[1][i], self);
}

TEST_F(ArrowInputTest, TheFillGrowsFromTheEdgeOfItsDirection) {
  // The corners of a 100 x 40 rectangle at (100, 200): c0 bottom-left, c1 bottom-right, c2
  // top-left, c3 top-right; the fill at progress 0.25.
  const f32 c[4][2] = {{100, 200}, {200, 200}, {100, 240}, {200, 240}};
  struct Case {
    const char* direction;
    f32 fill[4][2];
  };
  const Case cases[] = {
      {"up_button", {{100, 200}, {200, 200}, {100, 210}, {200, 210}}},
      {"right_button", {{100, 200}, {125, 200}, {100, 240}, {125, 240}}},
      {"down_button", {{100, 230}, {200, 230}, {100, 240}, {200, 240}}},
      {"left_button", {{175, 200}, {200, 200}, {175, 240}, {200, 240}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.direction);
    const int direction = ArrowInputElement::DirectionOf((int)Str_Crc32(k.direction));
    f32 got[4][2];
    ASSERT_TRUE(ArrowInputElement::FillCorners(direction, 0.25f, c, got));
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(got[i][0], k.fill[i][0]) << i;
      EXPECT_FLOAT_EQ(got[i][1], k.fill[i][1]) << i;
    }
    // Drawn: the backdrop over the whole rectangle, then the fill with the whole texture.
    ArrowInputElement* e = Make(k.direction, 2.0f);
    e->mProgress = 0.25f;
    const std::vector<std::vector<StripVertex>> strips = DrawnStrips(e);
    ASSERT_EQ(strips.size(), 2u);
    const std::vector<StripVertex>&back = strips[0], &fill = strips[1];
    ASSERT_EQ(back.size(), 4u);
    ASSERT_EQ(fill.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(back[i].x, c[i][0]);
      EXPECT_FLOAT_EQ(back[i].y, c[i][1]);
      EXPECT_FLOAT_EQ(fill[i].x, k.fill[i][0]);
      EXPECT_FLOAT_EQ(fill[i].y, k.fill[i][1]);
      EXPECT_EQ(fill[i].s, (f32)(i & 1));
      EXPECT_EQ(fill[i].t, i < 2 ? 1.0f : 0.0f);
    }
  }
  // No direction: no fill.
  f32 none[4][2];
  EXPECT_FALSE(ArrowInputElement::FillCorners(ArrowInputElement::kNoDirection, 0.5f, c, none));
  ArrowInputElement* e = Make("sideways", 2.0f);
  EXPECT_EQ(DrawnStrips(e).size(), 1u);
}

TEST_F(ArrowInputTest, ScaleMethodsClampAndReportMisuse) {
  ArrowInputElement* e = Make("up_button", 2.0f);
  struct Case {
    const char* call;
    f32 want;
  };
  const Case cases[] = {
      {"e:setscale(1.7)", 1.0f}, {"e:setscale(0.4)", 0.4f}, {"e:addscale(-5)", 0.0f},
      {"e:addscale(0.3)", 0.3f}, {"e:setscale(-2)", 0.0f},  {"e:addscale(3)", 1.0f},
  };
  for (const Case& c : cases) {
    Run(c.call);
    EXPECT_FLOAT_EQ(EvalNumber("e:getscale()"), c.want) << c.call;
  }
  // The shared element methods under the class's name.
  EXPECT_EQ(EvalNumber("e:getlayer()"), 1.0f);

  Run("ar = e");
  ElementTest::Make(0, 0, 10, 10);
  Run("other = e");
  ExpectLines({
      {"ar:setscale('x')", "*** ArrowInputElement::DSetScale - Error, value passed in is not a number ***"},
      {"ar:addscale(nil)", "*** ArrowInputElement::DModScale - Error, value passed in is not a number ***"},
      {"r = ar.getscale(other)", "*** ArrowInputElement::DGetScale - Error, could not find Nomvex Object ***"},
      {"ar.setscale(other, 0)", "*** ArrowInputElement::DSetScale - Error, could not find Nomvex Object ***"},
      {"ar.addscale(3, 0)", "*** ArrowInputElement::DModScale - Error, could not find Nomvex Object ***"},
  });
  EXPECT_EQ(e->mProgress, 1.0f);
  EXPECT_EQ(Eval("ar.getscale(other)").type, VM::TYPE_NIL);
  Run("ar:remove()");
  EXPECT_EQ(Eval("ar:getscale()").type, VM::TYPE_NIL);
}

}  // namespace
