// The pointer button: hover, leave and click through the overlay's frame, its script
// methods and their error lines.
#include <cstring>

#include "tests/ui/overlayupdatetestutil.h"
#include "ui/buttonelement.h"

namespace {

using namespace overlaytest;

class ButtonTest : public OverlayFrameTest {
 protected:
  void SetUp() override {
    OverlayFrameTest::SetUp();
    Start();
    Frame();
    Overlay::SetCursorEnable(0, 1);
    Overlay::SetCursorEnable(1, 1);
  }
  // A button over (100, 100)..(200, 150) in the overlay's list, its table in "b".
  ButtonElement* Add(int choice = ButtonElement::kChoiceA, const char* hover = "hover", const char* click = "click") {
    ButtonElement* b = new ButtonElement(100, 100, 100, 50, hover ? (int)Str_Crc32(hover) : 0,
                                         click ? (int)Str_Crc32(click) : 0, choice);
    Overlay* o = Overlay::mpOverlay;
    o->mapButtons[o->mnButtons++] = b;
    const VM::VarType v = Obj(b->GetNomvexTable());
    VM::SetVar(Str_Crc32("b"), &v);
    for (const char* name : {"hover", "click"}) DScriptMgr::AddFunction(name, -1, &Record, const_cast<char*>(name));
    return b;
  }
  // Points a pad at screen position (x, y), or off screen.
  static void Point(Input& pad, float x, float y, bool valid = true) {
    pad.pointerValid = valid ? 1 : 0;
    pad.pointerX = x / 320.0f - 1.0f;
    pad.pointerY = 1.0f - y / 240.0f;
  }
  // The calls so far as "name(args)" texts, numbers and userdata written out.
  static std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const Logged& l : gLog) {
      std::string s = l.name + "(";
      for (size_t i = 0; i < l.args.size(); ++i) {
        if (i) s += ",";
        const VM::VarType& a = l.args[i];
        if (a.type == VM::TYPE_NUMBER)
          s += std::to_string((int)VM::BitsFloat(a.payload));
        else if (a.type == VM::TYPE_USERDATA)
          s += "u" + std::to_string(a.payload);
        else
          s += VM::TypeName(a.type);
      }
      out.push_back(s + ")");
    }
    return out;
  }
  using Texts = std::vector<std::string>;
};

TEST_F(ButtonTest, HoverOnceLeaveOnceAndTheUserDataWhenSet) {
  Add();
  Point(mPad1, 150, 125);
  Frame();
  Frame();
  Point(mPad1, 250, 125);
  Frame();
  Frame();
  EXPECT_EQ(Calls(), (Texts{"hover(0)", "hover(1)"}));
  // The closed rectangle: its edges count as inside. With user data it follows the number.
  Run("b:setuserdata(7)");
  gLog.clear();
  Point(mPad1, 200, 150);
  Frame();
  Point(mPad1, 200.5f, 150);
  Frame();
  EXPECT_EQ(Calls(), (Texts{"hover(0,7)", "hover(1,7)"}));
  // "setuserdata" without a value unsets it.
  Run("b:setuserdata()");
  gLog.clear();
  Point(mPad1, 100, 120);  // the left edge
  Frame();
  EXPECT_EQ(Calls(), (Texts{"hover(0)"}));
}

TEST_F(ButtonTest, ClicksByChoiceOnEitherRemoteWhicheverPointerIsInside) {
  struct Row {
    int choice;
    u32 bit;
    bool clicks;
  } rows[] = {{0, kInputA, true},  {1, kInputB, true},  {2, kInputZ, true}, {3, kInputC, true},
              {0, kInputB, false}, {4, kInputA, false}, {4, 0xFFFFFFFF, false}, {-1, kInputA, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.choice);
    Overlay::RemoveAllElements();
    ButtonElement* b = Add(r.choice);
    Run("b:setuserdata(\"x\")");
    // Player 1 points at it, player 2 presses.
    Point(mPad1, 150, 125);
    Point(mPad2, 0, 0, false);
    mPad2.pressed = r.bit;
    gLog.clear();
    Frame();
    EXPECT_EQ(b->mHovered, 1);
    EXPECT_EQ(Calls(), r.clicks ? (Texts{"hover(0,String)", "click(String)"}) : (Texts{"hover(0,String)"}));
  }
  // Without user data the click function gets no argument; no click function, no call.
  Overlay::RemoveAllElements();
  Add(ButtonElement::kChoiceA, nullptr, "click");
  Point(mPad1, 150, 125);
  mPad1.pressed = kInputA;
  gLog.clear();
  Frame();
  EXPECT_EQ(Calls(), (Texts{"click()"}));
  Overlay::RemoveAllElements();
  Add(ButtonElement::kChoiceA, "hover", nullptr);
  mPad1.pressed = kInputA;
  gLog.clear();
  Frame();
  EXPECT_EQ(Calls(), (Texts{"hover(0)"}));
}

TEST_F(ButtonTest, ADisabledButtonKeepsItsHoverAndNoCursorMeansALeave) {
  ButtonElement* b = Add();
  Point(mPad1, 150, 125);
  Frame();
  Run("b:setenabled(false)");
  EXPECT_EQ(b->mHovered, 0);
  b->mHovered = 1;  // a button disabled while hovered, without the script method
  Point(mPad1, 0, 0);
  mPad1.pressed = kInputA;
  gLog.clear();
  Frame();
  EXPECT_TRUE(gLog.empty());
  EXPECT_EQ(b->mHovered, 1);
  Run("b:setenabled(true)");
  EXPECT_EQ(b->mEnabled, 1);
  EXPECT_EQ(b->mHovered, 0);
  // A flag that is no boolean changes nothing.
  Run("b:setenabled(0)");
  EXPECT_EQ(b->mEnabled, 1);
  EXPECT_TRUE(mConsole.Contains("*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***"));

  // Hovered, then both cursors are switched off: the overlay passes no input, one leave.
  Point(mPad1, 150, 125);
  Frame();
  Overlay::SetCursorEnable(0, 0);
  Overlay::SetCursorEnable(1, 0);
  gLog.clear();
  Frame();
  Frame();
  EXPECT_EQ(Calls(), (Texts{"hover(1)"}));
}

TEST_F(ButtonTest, AClickFunctionThatRemovesItsButtonRunsClean) {
  const char* text = "function click() b:remove() end function hover(n) if n == 0 then other:remove() end end";
  ASSERT_EQ(DScriptMgr::LoadScript(text, (int)std::strlen(text), "buttons.ds"), 1);
  ButtonElement* first = new ButtonElement(100, 100, 100, 50, 0, (int)Str_Crc32("click"), 0);
  ButtonElement* second = new ButtonElement(0, 0, 640, 480, (int)Str_Crc32("hover"), 0, 0);
  ButtonElement* third = new ButtonElement(0, 0, 640, 480, 0, 0, 0);
  Overlay* o = Overlay::mpOverlay;
  for (ButtonElement* b : {first, second, third}) o->mapButtons[o->mnButtons++] = b;
  VM::VarType v = Obj(first->GetNomvexTable());
  VM::SetVar(Str_Crc32("b"), &v);
  v = Obj(third->GetNomvexTable());
  VM::SetVar(Str_Crc32("other"), &v);
  Point(mPad1, 150, 125);
  mPad1.pressed = kInputA;
  Frame();
  // The first removed itself, the second removed the third: only the second is left.
  ASSERT_EQ(o->mnButtons, 1);
  EXPECT_EQ(o->mapButtons[0], second);
  EXPECT_FALSE(NomvexObject::IsCreated(Global("b")));
  EXPECT_FALSE(NomvexObject::IsCreated(Global("other")));
  Frame();
}

TEST_F(ButtonTest, ScriptMethodsAndTheirErrorLines) {
  ButtonElement* b = Add();
  Run("b:setpos(0.5, 0.25) b:setwidth(0.25) b:setheight(0.5)");
  EXPECT_EQ(b->mX, 320.0f);
  EXPECT_EQ(b->mY, 120.0f);
  EXPECT_EQ(b->mWidth, 160.0f);
  EXPECT_EQ(b->mHeight, 240.0f);
  Run("b:setxpos(0.125) b:setypos(0.125)");
  EXPECT_EQ(b->mX, 80.0f);
  EXPECT_EQ(b->mY, 60.0f);
  // Callbacks: only userdata arguments replace a function.
  Run("b:setcallbacks('newhover', 3)");
  EXPECT_EQ(b->mHoverFunc, Str_Crc32("newhover"));
  EXPECT_EQ(b->mClickFunc, Str_Crc32("click"));
  Run("b:setcallbacks(nil, 'newclick')");
  EXPECT_EQ(b->mHoverFunc, Str_Crc32("newhover"));
  EXPECT_EQ(b->mClickFunc, Str_Crc32("newclick"));
  // A table as user data is kept alive by the button until it is replaced.
  Run("b:setuserdata({})");
  VM::CollectGarbage();
  ASSERT_EQ(b->mUserData.type, VM::TYPE_TABLE);
  VM::VMObject* data = VM::GetObject(&b->mUserData);
  EXPECT_EQ(data->locks, 1);
  Run("b:setuserdata(1, 2)");  // more than one value: unset
  EXPECT_EQ(b->mUserData.type, VM::TYPE_NIL);

  struct Case {
    const char* call;
    const char* line;
  } cases[] = {
      {"b:setpos('a', 0.5)", "*** ButtonElement::DSetXPos - Error, value passed in is not a number ***"},
      {"b:setxpos(nil)", "*** ButtonElement::DSetXPos - Error, value passed in is not a number ***"},
      {"b:setypos({})", "*** ButtonElement::DSetYPos - Error, value passed in is not a number ***"},
      {"b:setheight(true)", "*** ButtonElement::DSetHeight - Error, value passed in is not a number ***"},
      {"b:setwidth()", "*** ButtonElement::DSetWidth - Error, value passed in is not a number ***"},
      {"t = {} t.setxpos = b.setxpos t:setxpos(1)",
       "*** ButtonElement::DSetXPos - Error, could not find Nomvex Object ***"},
      {"t = {} t.setpos = b.setpos t:setpos(1, 1)",
       "*** ButtonElement::DSetXPos - Error, could not find Nomvex Object ***"},
      {"t = {} t.f = b.setypos t:f(1)", "*** ButtonElement::DSetYPos - Error, could not find Nomvex Object ***"},
      {"t = {} t.f = b.setheight t:f(1)", "*** ButtonElement::DSetHeight - Error, could not find Nomvex Object ***"},
      {"t = {} t.f = b.setwidth t:f(1)", "*** ButtonElement::DSetWidth - Error, could not find Nomvex Object ***"},
      {"t = {} t.f = b.setenabled t:f(true)",
       "*** ButtonElement::DSetEnabled - Error, could not find Nomvex Object ***"},
      {"t = {} t.f = b.remove t:f()", "*** ButtonElement::DRemove - Error, could not find Nomvex Object ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole.Clear();
    Run(c.call);
    EXPECT_TRUE(mConsole.Contains(c.line));
    EXPECT_EQ(b->mX, 80.0f);
    EXPECT_EQ(b->mY, 60.0f);
    EXPECT_EQ(b->mWidth, 160.0f);
    EXPECT_EQ(b->mHeight, 240.0f);
    EXPECT_EQ(b->mEnabled, 1);
  }
  // "remove" takes the button out of the overlay's list and deletes it.
  Run("b:remove()");
  EXPECT_EQ(Overlay::mpOverlay->mnButtons, 0);
  EXPECT_FALSE(NomvexObject::IsCreated(Global("b")));
}

}  // namespace
