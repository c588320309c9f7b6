// The element base: construction, the shared script methods with their error lines, the
// layer moves, the effect list (insertion, the single fade, the update walk, death) and the
// corners after the effects.
#include <cmath>
#include <cstring>

#include "core/qornrand.h"
#include "tests/ui/elementtestutil.h"
#include "ui/elasticeffect.h"
#include "ui/fadeeffect.h"
#include "ui/timereffect.h"
#include "ui/wobbleeffect.h"

namespace {

using Element = ElementTest;

// Searches the overlay's own layer array instead of trusting the element's mLayer, since the two
// can disagree. There is no range check, so the layer must be a valid index.
bool InLayer(const OverlayElement* e, int layer) {
  const Overlay* o = Overlay::mpOverlay;
  for (int i = 0; i < o->manLayerCount[layer]; ++i)
    if (o->mapLayer[layer][i] == e) return true;
  return false;
}

TEST_F(Element, ANewElementAnswersInScriptUnitsAndStaysHiddenUntilShown) {
  // Make takes height before width. Scripts see fractions of a 640 by 480 screen: 320 / 640 is
  // 0.5, 120 / 480 is 0.25, and 48 / 480 and 64 / 640 are both 0.1.
  TestElement* e = Make(320.0f, 120.0f, 48.0f, 64.0f, 3);
  EXPECT_EQ(EvalNumber("e:getxpos()"), 0.5f);
  EXPECT_EQ(EvalNumber("e:getypos()"), 0.25f);
  EXPECT_EQ(EvalNumber("e:getheight()"), 0.1f);
  EXPECT_EQ(EvalNumber("e:getwidth()"), 0.1f);
  EXPECT_EQ(EvalNumber("e:getlayer()"), 3.0f);
  EXPECT_EQ(EvalNumber("e:getalpha()"), 0.0f);
  // An element without a name still answers with userdata, whose payload is 0, and not with nil.
  const VM::VarType name = Eval("e:getname()");
  EXPECT_EQ(name.type, VM::TYPE_USERDATA);
  EXPECT_EQ(name.payload, 0u);
  EXPECT_FALSE(e->IsVisisble());
  Run("e:show()");
  EXPECT_TRUE(e->IsVisisble());
  Run("e:hide()");
  EXPECT_FALSE(e->IsVisisble());
  EXPECT_EQ(console.Text(), "");

  // A named element; the default one.
  const Corvanth::Crc32 crc("Logo");
  TestElement named(0, 0, 1, 1);
  named.mName = crc;
  EXPECT_EQ(named.mName.Value(), Str_Crc32("logo"));
  OverlayElement* plain = new TestElement(0, 0, 1, 1);
  EXPECT_EQ(plain->mLayer, 1);
  EXPECT_EQ(plain->mnEffects, 0);
  // The flag is 1 because the overlay is in no menu state when this element is constructed.
  EXPECT_EQ(plain->mFrozenInMenus, 1);
  EXPECT_TRUE(plain->IsNomvexType(OverlayElement::kTypeCrc));
  EXPECT_TRUE(plain->IsNomvexType(NomvexObject::kTypeCrc));
  EXPECT_FALSE(plain->IsNomvexType(0x1234));
  delete plain;
}

TEST_F(Element, MethodsAreLabelledByClassAndMakeNoGlobals) {
  TestElement* e = Make(0, 0, 1, 1);
  VM::VMObject* cls = e->GetNomvexClass();
  for (const char* m : {"getname", "setpos", "addfadeeffect", "cleareffects", "show", "remove"}) {
    SCOPED_TRACE(m);
    const VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(cls, Str_Crc32(m)));
    ASSERT_NE(fn, nullptr);
    // The label is the CRC of the class name, an underscore and the method name. It lives only in
    // the function; a global of that name must not appear.
    EXPECT_EQ(fn->func->name, Str_Crc32((std::string("testelement_") + m).c_str()));
    EXPECT_EQ(Global((std::string("testelement_") + m).c_str()), nullptr);
  }
  // The fade's die argument may be left out, so its parameter count is not fixed and shows as -1.
  // The elastic's 4 are self and its three numbers.
  EXPECT_EQ(VM::GetFunction(VM::GetTableVar(cls, Str_Crc32("addfadeeffect")))->func->params, -1);
  EXPECT_EQ(VM::GetFunction(VM::GetTableVar(cls, Str_Crc32("addelasticeffect")))->func->params, 4);
}

TEST_F(Element, SettersScaleAndTellTheEffectsAddersDoNot) {
  TestElement* e = Make(0, 0, 48, 64);
  Run("e:setpos(0.5, 0.5)");
  EXPECT_EQ(e->mX, 320.0f);
  EXPECT_EQ(e->mY, 240.0f);
  Run("e:setheight(0.25) e:setwidth(0.25) e:setalpha(1.5)");
  EXPECT_EQ(e->mHeight, 120.0f);
  EXPECT_EQ(e->mWidth, 160.0f);
  EXPECT_EQ(e->mAlpha, 1.5f);  // not clamped
  // Adders use the same scale as the setters: x is 320 + 0.25 * 640 = 480, y is 240 - 0.25 * 480 =
  // 120, and height is 120 + 0.5 * 480 = 360. Alpha is not scaled, and 1.5 - 2 stays at -0.5.
  Run("e:addxpos(0.25) e:addypos(-0.25) e:addheight(0.5) e:addwidth(0.5) e:addalpha(-2)");
  EXPECT_EQ(e->mX, 480.0f);
  EXPECT_EQ(e->mY, 120.0f);
  EXPECT_EQ(e->mHeight, 360.0f);
  EXPECT_EQ(e->mWidth, 480.0f);
  EXPECT_EQ(e->mAlpha, -0.5f);
  Run("e:setxpos(0.125) e:setypos(0.125)");
  EXPECT_EQ(e->mX, 80.0f);
  EXPECT_EQ(e->mY, 60.0f);
  EXPECT_EQ(console.Text(), "");
  // Unlike setypos(nil), which changes nothing, setpos turns the missing y into 0, so the earlier
  // 60 is lost.
  Run("e:setpos(0.25)");  // a missing argument counts as nil
  EXPECT_EQ(e->mX, 160.0f);
  EXPECT_EQ(e->mY, 0.0f);
}

// Six is the answer for a CRC that matches no mode, 0 included. The argument is a signed int, so a
// CRC such as 0x8369B1E6 arrives negative and must still match.
TEST_F(Element, ModeNamesMapToTheSixModesAndNothingElse) {
  const std::pair<u32, int> cases[] = {{0x32C8975D, 0}, {0x640A6A12, 1}, {0x8369B1E6, 2}, {0x7D41DCD0, 3},
                                       {0x427D1D44, 4}, {0x31E826F0, 5}, {0, 6},          {0x12345678, 6}};
  for (const auto& [crc, mode] : cases) EXPECT_EQ(OverlayElement::ModeCrc2Enum((int)crc), mode) << std::hex << crc;
}

TEST_F(Element, NonNumbersChangeNothingAndAreReported) {
  TestElement* e = Make(64, 48, 48, 64);
  struct Case {
    const char* call;
    const char* function;
  };
  // Strings that look like numbers, such as "1", are refused too: there is no conversion from
  // text. A missing argument is reported just like an explicit nil.
  const Case cases[] = {
      {"e:setxpos(\"a\")", "DSetXPos"},  {"e:setypos(nil)", "DSetYPos"},     {"e:setheight({})", "DSetHeight"},
      {"e:setwidth(true)", "DSetWidth"}, {"e:setlayer('two')", "DSetLayer"}, {"e:setalpha()", "DSetAlpha"},
      {"e:addxpos(\"1\")", "DAddXPos"},  {"e:addypos(false)", "DAddYPos"},   {"e:addheight()", "DAddHeight"},
      {"e:addwidth(nil)", "DAddWidth"},  {"e:addalpha('a')", "DAddAlpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Clearing before each call makes sure the error found belongs to this case and not to an
    // earlier one.
    console.Clear();
    Run(c.call);
    EXPECT_TRUE(console.Contains(std::string("*** OverlayElement::") + c.function +
                                 " - Error, value passed in is not a number ***"));
    EXPECT_EQ(e->mX, 64.0f);
    EXPECT_EQ(e->mY, 48.0f);
    EXPECT_EQ(e->mHeight, 48.0f);
    EXPECT_EQ(e->mWidth, 64.0f);
    EXPECT_EQ(e->mLayer, 1);
    EXPECT_EQ(e->mAlpha, 0.0f);
  }
}

TEST_F(Element, SetLayerTruncatesAndTakesOnlyTheNormalAndFirstSystemLayers) {
  TestElement* e = Make(0, 0, 1, 1);
  ASSERT_TRUE(InLayer(e, 1));
  Run("e:setlayer(2.7)");
  // A layer change has two halves that must agree: the element's mLayer and its entry in the layer
  // arrays. 2.7 truncates to 2, and the element must also leave layer 1.
  EXPECT_EQ(e->mLayer, 2);
  EXPECT_TRUE(InLayer(e, 2));
  EXPECT_FALSE(InLayer(e, 1));
  // The refused values are one past the last layer, a negative one, a number too large for a
  // 32-bit int, and NaN. The range has to be checked before the conversion, because converting
  // such floats to int is undefined in C++. Refusal is silent, as the empty console at the end
  // shows.
  for (const char* v : {"6", "-1", "5990000000", "0 / 0"}) {
    SCOPED_TRACE(v);
    Run(std::string("e:setlayer(") + v + ")");
    EXPECT_EQ(e->mLayer, 2);
    EXPECT_TRUE(InLayer(e, 2));
  }
  Run("e:setlayer(-0.5)");  // truncates to 0
  EXPECT_EQ(e->mLayer, 0);
  EXPECT_TRUE(InLayer(e, 0));
  Run("e:setlayer(5)");
  EXPECT_TRUE(InLayer(e, 5));
  EXPECT_EQ(console.Text(), "");
}

TEST_F(Element, ADeletedElementsTableChangesNothing) {
  TestElement* e = Make(64, 48, 48, 64);
  // The second variable keeps the script table alive after the C++ object is deleted, so later
  // calls reach a table with no object behind it.
  Run("keep = e e:remove()");
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[1], 0);  // gone from its layer, and deleted
  (void)e;
  console.Clear();
  // Each method must notice the missing object itself and print its own name. The second remove
  // must also stop there, or it would delete the element twice.
  Run("keep:setxpos(0.5) keep:setpos(0.5, 0.5) keep:show() keep:addfadeeffect(1, 'in') keep:remove()");
  for (const char* fn : {"DSetXPos", "DSetPos", "DShow", "DAddFadeEffect", "DRemove"})
    EXPECT_TRUE(
        console.Contains(std::string("*** OverlayElement::") + fn + " - Error, could not find Nomvex Object ***"))
        << fn;
  EXPECT_EQ(Eval("keep:getxpos()").type, VM::TYPE_NIL);
  EXPECT_TRUE(console.Contains("OverlayElement::DGetXPos - Error, could not find Nomvex Object"));
  // A table that never had an object, and a call without self.
  console.Clear();
  EXPECT_EQ(Eval("keep.getalpha()").type, VM::TYPE_NIL);
  EXPECT_TRUE(console.Contains("OverlayElement::DGetAlpha - Error, could not find Nomvex Object"));
}

TEST_F(Element, RemoveLeavesAnElementOfAnotherLayerAlone) {
  TestElement* e = Make(0, 0, 1, 1, 2);
  TestElement* other = Make(0, 0, 1, 1, 2);
  other->mLayer = 3;  // names a layer it is not in
  // The search uses mLayer, so with the wrong layer nothing is found and both elements stay in
  // layer 2.
  Overlay::RemoveElement(other);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[2], 2);
  other->mLayer = 2;
  // Filling the gap with the last element keeps the used slots contiguous but does not preserve
  // the order within the layer.
  Overlay::RemoveElement(e);  // the last element moves into the freed slot
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[2], 1);
  EXPECT_EQ(Overlay::mpOverlay->mapLayer[2][0], other);
}

// ---- Effects in the element --------------------------------------------------------

TEST_F(Element, EffectsEnterByPriorityAndTheSecondFadeReplacesTheFirst) {
  TestElement* e = Make(100, 100, 50, 100);
  // The effects are added as wobble, timer, elastic but stored as timer, elastic, wobble, so
  // position follows priority and not the order of the calls. The timer also sets the die flag.
  Run("e:addwobbleeffect(1, 10) e:addtimereffect(0.5, 1, 2) e:addelasticeffect(10, 10, 0.1)");
  ASSERT_EQ(e->mnEffects, 3);
  EXPECT_EQ(e->mapEffects[0]->GetName(), TimerEffect::kName);
  EXPECT_EQ(e->mapEffects[1]->GetName(), ElasticEffect::kName);
  EXPECT_EQ(e->mapEffects[2]->GetName(), WobbleEffect::kName);
  EXPECT_EQ(e->mDieWhenEffectsEnd, 1);

  Run("e:addfadeeffect(1, 'in', true)");
  ASSERT_EQ(e->mnEffects, 4);
  ElementEffects* first = e->mapEffects[0];
  EXPECT_EQ(first->GetName(), FadeEffect::kName);
  EXPECT_EQ(e->mDieWhenEffectsEnd, 1);
  // The list is already full here, yet the fade is accepted because it takes the place of the
  // existing one and the count stays at 4.
  Run("e:addfadeeffect(2, 'out', 0)");  // any non-nil value but false dies
  ASSERT_EQ(e->mnEffects, 4);
  FadeEffect* fade = static_cast<FadeEffect*>(e->mapEffects[0]);
  EXPECT_EQ(fade->GetName(), FadeEffect::kName);
  EXPECT_EQ(fade->mDirection, 1);
  EXPECT_EQ(fade->mTime, 2.0f);
  EXPECT_EQ(e->mDieWhenEffectsEnd, 1);
  for (const char* die : {"", ", nil", ", false"}) {
    Run(std::string("e:addfadeeffect(1, 'in'") + die + ")");
    EXPECT_EQ(e->mDieWhenEffectsEnd, 0) << die;
    // Sets the flag back to 1, so each following pass proves that its own die argument clears it.
    Run("e:addfadeeffect(1, 'in', 1)");
    EXPECT_EQ(e->mDieWhenEffectsEnd, 1);
  }
  EXPECT_EQ(e->mnEffects, 4);
  EXPECT_EQ(console.Text(), "");

  // A fifth effect is refused; so is a fade of another direction.
  const int dieBefore = e->mDieWhenEffectsEnd;
  // The pointers are kept so that a refused call can be shown to leave the same effects in the
  // same order, not just the same count.
  ElementEffects* before[4];
  for (int i = 0; i < 4; ++i) before[i] = e->mapEffects[i];
  // The false in the last call would clear the die flag, so the direction must be checked before
  // the flag is written.
  Run("e:addwobbleeffect(1, 10) e:addelasticeffect(1, 1, 1) e:addtimereffect(1, 1, 1) e:addfadeeffect(1, 'up', false)");
  EXPECT_TRUE(console.Contains("OverlayElement::DAddWobbleEffect - Error, the element already has 4 effects"));
  EXPECT_TRUE(console.Contains("OverlayElement::DAddElasticEffect - Error, the element already has 4 effects"));
  EXPECT_TRUE(console.Contains("OverlayElement::DAddTimerEffect - Error, the element already has 4 effects"));
  EXPECT_TRUE(console.Contains("is not a fade direction"));
  EXPECT_EQ(e->mnEffects, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->mapEffects[i], before[i]);
  EXPECT_EQ(e->mDieWhenEffectsEnd, dieBefore);

  Run("e:cleareffects()");
  EXPECT_EQ(e->mnEffects, 0);
  // A full list without a fade refuses a fade; with a bad direction the die flag stays.
  Run("e:addwobbleeffect(1, 10) e:addwobbleeffect(1, 10) e:addwobbleeffect(1, 10) e:addtimereffect(1, 1, 1)");
  ASSERT_EQ(e->mnEffects, 4);
  console.Clear();
  Run("e:addfadeeffect(1, 'in')");
  EXPECT_TRUE(console.Contains("OverlayElement::DAddFadeEffect - Error, the element already has 4 effects"));
  // The refused fade had no die argument, which would have set the flag to 0. It keeps the timer's
  // 1 because a refusal must come before any change.
  EXPECT_EQ(e->mDieWhenEffectsEnd, 1);
  EXPECT_EQ(e->mapEffects[0]->GetName(), TimerEffect::kName);
}

TEST_F(Element, AFadeWithoutDieCancelsTheTimersDeath) {
  TestElement* e = Make(0, 0, 10, 10);
  Run("e:addtimereffect(0.1, 0.1, 1)");
  EXPECT_EQ(e->mDieWhenEffectsEnd, 1);
  // The flag belongs to the element and not to the effect, so the last accepted fade or timer
  // decides. Leaving out the die argument writes 0 over the timer's 1.
  Run("e:addfadeeffect(0.1, 'in')");
  EXPECT_EQ(e->mDieWhenEffectsEnd, 0);
  // Checked after every frame, so that even a single frame of readiness while an effect finishes
  // would be caught.
  for (int i = 0; i < 120; ++i) {
    Frames(e, 1);
    EXPECT_FALSE(e->IsReadyToDie());
  }
  EXPECT_EQ(e->mnEffects, 0);  // both finished and went
}

TEST_F(Element, AShortFadeEndsInItsFirstUpdateAndGoesInTheNext) {
  TestElement* e = Make(0, 0, 10, 10);
  // The fade is shorter than one frame of 1/60 second, so the first update overshoots its end and
  // alpha must stop at exactly 1.
  Run("e:addfadeeffect(0.005, 'in', true)");
  EXPECT_FALSE(e->IsReadyToDie());
  Frames(e, 1);
  EXPECT_EQ(e->mAlpha, 1.0f);
  // A finished effect is deleted at the start of the next update. Readiness to die therefore looks
  // at whether the effects have finished, not only at whether the list is empty.
  ASSERT_EQ(e->mnEffects, 1);  // still counts for one frame
  EXPECT_TRUE(e->IsReadyToDie());
  Frames(e, 1);
  EXPECT_EQ(e->mnEffects, 0);
  EXPECT_TRUE(e->IsReadyToDie());
  // A quarter of a second is 15 frames. After 14 some alpha is left, and after 16 the fade is over
  // with a frame to spare for rounding.
  Run("e:setalpha(1) e:addfadeeffect(0.25, 'out', true)");
  Frames(e, 14);
  EXPECT_GT(e->mAlpha, 0.0f);
  EXPECT_FALSE(e->IsReadyToDie());
  Frames(e, 2);
  EXPECT_EQ(e->mAlpha, 0.0f);
  EXPECT_TRUE(e->IsReadyToDie());
}

TEST_F(Element, ARunningElasticHoldsTheWobbleBehindIt) {
  TestElement* e = Make(100, 100, 50, 100);
  // A fixed seed makes the wobble's random motion the same on each run.
  QornRand_Seed(7);
  Run("e:addwobbleeffect(10, 100) e:addelasticeffect(10, 10, 0.1)");
  ASSERT_EQ(e->mnEffects, 2);
  // This pointer stays usable after the elastic goes, since only the elastic is deleted and the
  // wobble moves down to slot 0.
  const WobbleEffect* wobble = static_cast<const WobbleEffect*>(e->mapEffects[1]);
  const WobblePoint start = wobble->maPoints[2];
  // The elastic finishes in one frame and is deleted at the start of the next, whose
  // walk then goes on to the wobble.
  int frames = 0;
  // The limit of 3600 frames, one minute, turns an elastic that never settles into a failure
  // instead of an endless loop.
  while (frames < 60 * 60) {
    Frames(e, 1);
    ++frames;
    // Leaves before the comparison, because the wobble already moves in the frame that deletes the
    // elastic.
    if (e->mnEffects != 2) break;
    ASSERT_EQ(std::memcmp(&wobble->maPoints[2], &start, sizeof start), 0) << "frame " << frames;
  }
  ASSERT_EQ(e->mnEffects, 1) << "the elastic never settled";
  EXPECT_EQ(e->mapEffects[0], wobble);
  EXPECT_NE(std::memcmp(&wobble->maPoints[2], &start, sizeof start), 0);
}

TEST_F(Element, CornersAfterSeveralEffectsAreTheirAverage) {
  TestElement* e = Make(100, 100, 50, 100);
  float x = -1, y = -1;
  // With no effects the outputs are not written, so a caller must put the plain corner in them
  // beforehand.
  e->GetPostEffectPos(3, &x, &y);  // no effect: what the caller put in
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, -1.0f);
  Run("e:addelasticeffect(10, 10, 0.1)");
  // The elastic starts with its corners together at the rectangle's centre: 100 + 100 / 2 = 150
  // across and 100 + 50 / 2 = 125 down.
  e->GetPostEffectPos(0, &x, &y);  // the elastic alone: a point at the centre
  EXPECT_EQ(x, 150.0f);
  EXPECT_EQ(y, 125.0f);
  Run("e:setxpos(0.5) e:addfadeeffect(1, 'in')");  // the fade keeps the moved rectangle
  Frames(e, 10);
  const ElasticEffect* elastic = static_cast<const ElasticEffect*>(e->mapEffects[1]);
  // The fade sits in slot 0 and the elastic in slot 1. Each corner is the plain mean of both, so a
  // fade's undistorted rectangle halves the elastic's visible deflection.
  for (int corner = 0; corner < 4; ++corner) {
    float ex, ey, fx, fy;
    e->mapEffects[1]->GetVert(corner, &ex, &ey);
    e->mapEffects[0]->GetVert(corner, &fx, &fy);
    e->GetPostEffectPos(corner, &x, &y);
    EXPECT_EQ(x, (ex + fx) / 2.0f) << corner;
    EXPECT_EQ(y, (ey + fy) / 2.0f) << corner;
  }
  float fx, fy;
  e->mapEffects[0]->GetVert(3, &fx, &fy);
  // Corner 3 is the far corner of the moved rectangle: 320 + 100 = 420 and 100 + 50 = 150.
  EXPECT_EQ(fx, 420.0f);
  EXPECT_EQ(fy, 150.0f);
  EXPECT_EQ(elastic->mSpring.mX, 320.0f);
}

TEST_F(Element, AdderMovesLeaveTheElasticsRestWhereItWasSettersMoveIt) {
  TestElement* e = Make(100, 100, 50, 100);
  Run("e:addelasticeffect(10, 10, 0.1)");
  const ElasticEffect* elastic = static_cast<const ElasticEffect*>(e->mapEffects[0]);
  Frames(e, 5);
  // The element moves by 0.25 * 640 = 160 to 260, but the spring is not told and keeps resting at
  // 100.
  Run("e:addxpos(0.25)");
  EXPECT_EQ(e->mX, 260.0f);
  EXPECT_EQ(elastic->mSpring.mX, 100.0f);
  const float anchor = elastic->mSpring.mAnchorX;
  Frames(e, 30);
  EXPECT_LT(elastic->mSpring.mAnchorX, 150.0f);  // still springing about the old rectangle
  // The setter passes the new rectangle to the spring. Only x changes, so the resting y and width
  // must stay as they were.
  Run("e:setxpos(0.5)");
  EXPECT_EQ(elastic->mSpring.mX, 320.0f);
  EXPECT_EQ(elastic->mSpring.mY, 100.0f);
  EXPECT_EQ(elastic->mSpring.mWidth, 100.0f);
  // From where it is toward the new rectangle.
  const float from = elastic->mSpring.mAnchorX;
  Frames(e, 1);
  // The setter changes where the spring rests without moving it there: the next frame has to show
  // it travelling right, toward 320.
  EXPECT_GT(elastic->mSpring.mVelocityX, 0.0f);
  EXPECT_NE(from, anchor);
  int frames = 0;
  while (e->mnEffects && frames++ < 60 * 60) Frames(e, 1);
  EXPECT_EQ(e->mnEffects, 0);
}

TEST_F(Element, HudElementsHoldTheirEffectsInMenusMenuElementsDoNot) {
  // Whether an element freezes in menus is settled when it is constructed, from the overlay's
  // state at that moment. This one is made before the pause menu comes up and so keeps the flag at
  // 1.
  TestElement* hud = Make(0, 0, 10, 10);
  Overlay::mpOverlay->mState = 7;  // the pause menu comes up
  TestElement* menu = Make(0, 0, 10, 10);
  EXPECT_EQ(hud->mFrozenInMenus, 1);
  EXPECT_EQ(menu->mFrozenInMenus, 0);
  hud->AddFadeEffect(1.0f, (int)FadeEffect::kDirectionIn, 0);
  menu->AddFadeEffect(1.0f, (int)FadeEffect::kDirectionIn, 0);
  // The last argument tells the update that a menu is up. The frozen element's fade does not
  // advance, while the other reaches 30 / 60 = 0.5.
  Frames(hud, 30, 1);
  Frames(menu, 30, 1);
  EXPECT_EQ(hud->mAlpha, 0.0f);
  EXPECT_NEAR(menu->mAlpha, 0.5f, 1e-4f);
  // Once the menu is gone the held fade carries on from its start and reaches 0.5. Had time passed
  // while it was held, it would be at 1.
  Frames(hud, 30, 0);
  EXPECT_NEAR(hud->mAlpha, 0.5f, 1e-4f);

  // The main menu, its profile load and a system message count as menus too.
  for (int state : {6, 5}) {
    Overlay::mpOverlay->mState = state;
    EXPECT_EQ(TestElement(0, 0, 1, 1).mFrozenInMenus, 0) << state;
  }
  Overlay::mpOverlay->mState = 1;
  // State 1 is not a menu state, so the system condition alone must be enough to make a new
  // element count as a menu element.
  Overlay::mpOverlay->mSystemCondition = 1;
  EXPECT_EQ(TestElement(0, 0, 1, 1).mFrozenInMenus, 0);
  Overlay::mpOverlay->mSystemCondition = 0;
  EXPECT_EQ(TestElement(0, 0, 1, 1).mFrozenInMenus, 1);
}

TEST_F(Element, ATimerBlinksItsCountThenTheElementMayDie) {
  struct Case {
    const char* count;
    int blinks;
    float seconds;
  };
  // A count of 0 still blinks once, and 2.9 truncates to 2. With these times one blink takes 2
  // seconds, so two take 4.
  for (const Case& c : {Case{"2", 2, 4.0f}, Case{"0", 1, 2.0f}, Case{"1", 1, 2.0f}, Case{"2.9", 2, 4.0f}}) {
    SCOPED_TRACE(c.count);
    TestElement* e = Make(0, 0, 10, 10);
    e->mAlpha = 0.7f;
    Run(std::string("e:addtimereffect(0.5, 1, ") + c.count + ")");
    EXPECT_EQ(e->mAlpha, 0.0f);  // at once
    int blinks = 0, frames = 0;
    bool lit = false;
    while (!e->IsReadyToDie() && frames < 600) {
      Frames(e, 1);
      ++frames;
      // Alpha stays at 1 for many frames, so only the change from unlit to lit counts as a blink.
      if (e->mAlpha == 1.0f && !lit) ++blinks;
      lit = e->mAlpha == 1.0f;
    }
    EXPECT_EQ(blinks, c.blinks);
    EXPECT_NEAR(frames * kFrame, c.seconds, 3 * kFrame);
    // Removes the element before the next case makes its own.
    Run("e:remove()");
  }
  // -1 blinks for ever.
  TestElement* e = Make(0, 0, 10, 10);
  Run("e:addtimereffect(0.5, 1, -1)");
  // Thirty seconds is far longer than any of the counted cases above, and the effect must still be
  // in the list.
  Frames(e, 60 * 30);
  EXPECT_FALSE(e->IsReadyToDie());
  EXPECT_EQ(e->mnEffects, 1);
}

}  // namespace
