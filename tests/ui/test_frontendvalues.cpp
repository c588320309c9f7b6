// Values of the front-end scripts that would change what a screen shows without a word: an
// arrow prompt whose textures or function name nothing or whose size is no number, a wobble
// that is no number, huge or backwards, a blink with no fade. Each gets one line naming its
// script and line, and the value is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "render/texture.h"
#include "tests/ui/drawtestutil.h"
#include "ui/arrowinputelement.h"

namespace {

class FrontEndValuesTest : public DrawElementTest {
 protected:
  void SetUp() override {
    DrawElementTest::SetUp();
    // A picture the game has, under the name the scripts give it.
    GL_AddTexRom(mFontTexture->rom, Str_Crc32("ov_known"));
    const std::string text = "function answered(v) got = v end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), (int)text.size(), "answer.ds"), 1);
  }
  // The prompt the script made last ("a").
  static ArrowInputElement* Made() {
    const VM::VarType* a = VM::GetVar(Str_Crc32("a"));
    return a ? static_cast<ArrowInputElement*>(NomvexObject::GetThis(a, OverlayElement::kTypeCrc)) : nullptr;
  }
};

TEST_F(FrontEndValuesTest, ValuesThatShowNothingAreNamedWithTheirScriptAndRefused) {
  const std::string prompt = "a = overlay:addarrowinput(";
  auto arrow = [&](const char* backdrop, const char* size, const char* texture, const char* function) {
    return prompt + "'" + backdrop + "', 0.4, 0.1, " + size + ", 0.06, 4, '" + texture + "', 'up_arrow', 3, " +
           function + ")";
  };
  const std::string good = arrow("ov_known", "0.05", "ov_known", "answered");
  struct Row {
    const char* what;
    std::string calls;  // after a good prompt "a" is made, unless the row makes its own
    const char* line;   // "": none
    std::function<void(ArrowInputElement*)> check;
  };
  auto effects = [](int n) { return [n](ArrowInputElement* a) { EXPECT_EQ(a->mnEffects, n); }; };
  const Row rows[] = {
      {"a good prompt", good, "", [](ArrowInputElement* a) { EXPECT_EQ(a->mHeight, 0.05f * 480.0f); }},
      {"an arrow texture that names nothing", arrow("ov_known", "0.05", "ov_arow", "answered"),
       "*** overlay:addarrowinput - Error, its arrow texture 'ov_arow' is no texture of the game: a checker is drawn "
       "in its place *** (script 'f",
       nullptr},
      {"a backdrop that names nothing", arrow("ov_bar_frme", "0.05", "ov_known", "answered"),
       "its backdrop texture 'ov_bar_frme' is no texture of the game", nullptr},
      {"a function that names nothing", arrow("ov_known", "0.05", "ov_known", "answred"),
       "*** overlay:addarrowinput - Error, its completion function is no function: the prompt's answer goes nowhere",
       [](ArrowInputElement* a) { EXPECT_EQ(a->mpCompletion, nullptr); }},
      {"a size of no number", arrow("ov_known", "0/0", "ov_known", "answered"),
       "*** OverlayElement::Constructor - Error, its height ",
       [](ArrowInputElement* a) { EXPECT_EQ(a->mHeight, 0.0f); }},
      {"a wobble", good + " a:addwobbleeffect(3, 12)", "", effects(1)},
      {"a wobble of no number", good + " a:addwobbleeffect(0/0, 12)",
       "*** OverlayElement::DAddWobbleEffect - Error, its amplitude ", effects(0)},
      {"a huge wobble", good + " a:addwobbleeffect(99999999, 12)",
       "its amplitude 1e+08 lies outside 0 to 64: no effect is added", effects(0)},
      {"a wobble below 0", good + " a:addwobbleeffect(-3, 12)", "its amplitude -3 lies outside 0 to 64", effects(0)},
      {"a wobble running backwards", good + " a:addwobbleeffect(3, -12)", "its speed -12 lies outside 0 to 640",
       effects(0)},
      {"a blink", good + " a:addtimereffect(0.4, 0.8, -1)", "", effects(1)},
      {"a blink of no fade", good + " a:addtimereffect(0, 0, 0)",
       "*** OverlayElement::DAddTimerEffect - Error, its fade time 0 lies outside 0.01 to 60: no effect is added",
       [](ArrowInputElement* a) {
         EXPECT_EQ(a->mnEffects, 0);
         EXPECT_EQ(a->mDieWhenEffectsEnd, 0);
       }},
      {"a blink held less than no time", good + " a:addtimereffect(0.4, -1, 2)", "its hold time -1 lies outside",
       effects(0)},
      {"a blink counted below for ever", good + " a:addtimereffect(0.4, 0.8, -5)", "its count -5 lies outside",
       effects(0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    mCapture->Clear();
    Run(r.calls);
    ArrowInputElement* a = Made();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mCapture->Count("\n"), *r.line ? 1 : 0) << mCapture->Text();
    if (*r.line) EXPECT_EQ(mCapture->Count(r.line), 1) << mCapture->Text();
    if (r.check) r.check(a);
    Run("a:remove()");
    VM::ForgetRepeatedErrors();
  }
}

}  // namespace
