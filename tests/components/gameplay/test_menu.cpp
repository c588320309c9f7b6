// In-world menus: the highlight over the grid (clamped and wrapped, diagonal, skipping
// disabled items), opening, selecting and closing, the selection kept over a save, the
// script methods and menus whose data does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/gameplay/menucomponent.h"
#include "components/gameplay/scriptclasses.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// Parameters whose keys are not the CRCs of their names appear by key: 0xA5781D44
// "selectionstartedmessage", 0xF26257B1 "selectionendedmessage", 0x6AFAED44 "closemessage",
// 0x3FE1C4E4 "defaultitem".
const char* kMenuArchetypes = R"(<archetypes>
  <archetype name="panel" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="menu" type="menu">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="power"/>
      <crc32 name="destroymessage" value="unpower"/>
      <crc32 name="0xA5781D44" value="opened"/>
      <crc32 name="0xF26257B1" value="ended"/>
      <crc32 name="0x6AFAED44" value="shut"/>
      <int name="numrows" value="1"/>
      <int name="numcolumns" value="4"/>
      <int name="0x3FE1C4E4" value="1"/>
      <list name="highlightmessages"><item value="h0"/><item value="h1"/><item value="h2"/><item value="h3"/></list>
      <list name="unhighlightmessages"><item value="u0"/><item value="u1"/><item value="u2"/><item value="u3"/></list>
      <list name="selectmessages"><item value="s0"/><item value="s1"/><item value="s2"/><item value="s3"/></list>
    </component>
  </archetype>
  <archetype name="board" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="menu" type="menu">
      <int name="numrows" value="2"/>
      <int name="numcolumns" value="2"/>
      <list name="highlightmessages"><item value="h0"/><item value="h1"/><item value="h2"/><item value="h3"/></list>
      <list name="unhighlightmessages"><item value="u0"/><item value="u1"/><item value="u2"/><item value="u3"/></list>
      <list name="selectmessages"><item value="s0"/><item value="s1"/><item value="s2"/><item value="s3"/></list>
    </component>
  </archetype>
  <archetype name="flatboard" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="menu" type="menu">
      <int name="numrows" value="2"/>
      <int name="numcolumns" value="0"/>
      <int name="0x3FE1C4E4" value="7"/>
      <list name="highlightmessages"><item value="h0"/><item value="h1"/></list>
      <list name="unhighlightmessages"><item value="u0"/><item value="u1"/><item value="u2"/><item value="u3"/></list>
      <list name="selectmessages"><item value="s0"/><item value="s1"/><item value="s2"/><item value="s3"/></list>
    </component>
  </archetype>
  <archetype name="blank" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="menu" type="menu">
      <int name="numrows" value="1"/>
      <int name="numcolumns" value="1"/>
      <crc32 name="0xA5781D44" value="opened"/>
      <crc32 name="0xF26257B1" value="ended"/>
      <list name="highlightmessages"><item value="h0"/></list>
    </component>
  </archetype>
</archetypes>)";

// A test makes its objects with Make, drives the menu component directly and compares the words
// Heard returns with the messages it expects. The objects belong to the test until TearDown
// releases them.
class MenuTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kMenuArchetypes);
    // The results are dropped: the calls only make the message names known, since the expected
    // texts are written in these words.
    for (const char* n : {"power", "unpower", "opened", "ended", "shut", "h0", "h1", "h2", "h3", "u0", "u1", "u2",
                          "u3", "s0", "s1", "s2", "s3"})
      Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) c->Release();
    // The update runs between the releases and the end of the script class, so the manager can
    // finish with the released objects while the class still exists.
    ComponentContainerMgr::Update(kStep);
    MenuComponent::DestroyNomvexClass();
    GameplayTest::TearDown();
  }
  // The number of objects made so far gives both the name and the place: the first is at x 0, the
  // second at x 10. That keeps names unique and objects well outside each other's trigger range of
  // 2.
  ComponentContainer* Make(const char* archetype) {
    const std::string name = std::string(archetype) + std::to_string(mMade.size());
    ComponentContainer* c = Object(archetype, name.c_str(), At((float)mMade.size() * 10.0f, 0, 0));
    mMade.push_back(c);
    return c;
  }
  static MenuComponent* MenuOf(ComponentContainer* c) {
    return static_cast<MenuComponent*>(c->GetComponentByType(MenuComponent::kType));
  }
  // Reading also empties the log, so a bare Heard(c) in a test discards whatever was sent up to
  // that point.
  static std::string Heard(ComponentContainer* c) { return containertest::Heard(c); }
  // Calls "enableitem" or "disableitem" of the menu class on the menu.
  static VM::VarType SetItem(const char* method, MenuComponent* m, VM::VarType arg) {
    // The result slot must stay clear of slots 0 and 1, which hold the arguments.
    constexpr int kResult = 40;
    const VM::VarType* fn = VM::GetTableVar(m->GetNomvexClass(), Str_Crc32(method));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
    // EXPECT does not leave the function, so this return keeps a missing method from being called.
    // The value is not nil, so a caller that expects nil fails as well.
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_USERDATA, 0);
    // The menu's own table goes first, as in menu:enableitem(number), which is why the call passes
    // two arguments.
    VM::SetObject(&VM::mpStack[0], m->GetNomvexTable());
    VM::mpStack[1] = arg;
    // Filled with something other than nil, so a nil result has to come from the call itself.
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetObject(fn), 2, kResult);
    return VM::mpStack[kResult];
  }
  static VM::VarType Number(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }

  // Holds one reference for each object made, given up in TearDown. Its size also numbers the next
  // object.
  std::vector<ComponentContainer*> mMade;
};

// These are separate bits, so they can be combined into a diagonal step.
constexpr u32 kUp = MenuComponent::kDirPrevRow, kDown = MenuComponent::kDirNextRow;
constexpr u32 kLeft = MenuComponent::kDirPrevColumn, kRight = MenuComponent::kDirNextColumn;

// Items are numbered row by row, so in the board of two by two item 3 is the second row's second
// column. Any direction bit sends the old item's unhighlight and then the new item's highlight,
// even when the highlight ends where it began.
TEST_F(MenuTest, DirectionInputMovesTheHighlightOverTheGrid) {
  struct Case {
    const char* what;
    const char* archetype;
    int from;
    bool wrap;
    // With 3 and 0 disabled, a step right from 2 wraps and passes both to reach 1. Without
    // wrapping, a disabled 3 leaves nothing to reach from 2, so the highlight stays instead of
    // resting on 3. On the board, down from 1 meets the disabled 3, wraps and comes back to 1.
    std::vector<int> disabled;
    u32 bits;
    int to;
    const char* heard;
  } cases[] = {
      {"clamped at the left edge", "panel", 0, false, {}, kLeft, 0, "u0 h0"},
      {"wrapped from the left edge", "panel", 0, true, {}, kLeft, 3, "u0 h3"},
      {"wrapped from the right edge", "panel", 3, true, {}, kRight, 0, "u3 h0"},
      {"one step right", "panel", 1, false, {}, kRight, 2, "u1 h2"},
      {"rows of a one-row menu stay", "panel", 2, false, {}, kUp | kDown, 2, "u2 h2"},
      {"a disabled item is skipped", "panel", 1, false, {2}, kRight, 3, "u1 h3"},
      {"disabled items skipped while wrapping", "panel", 2, true, {3, 0}, kRight, 1, "u2 h1"},
      {"against a clamped edge it stays", "panel", 2, false, {3}, kRight, 2, "u2 h2"},
      {"every item disabled: it stays", "panel", 1, true, {0, 1, 2, 3}, kLeft, 1, "u1 h1"},
      {"no bits: nothing", "panel", 1, false, {}, 0, 1, ""},
      {"two bits move diagonally", "board", 0, false, {}, kDown | kRight, 3, "u0 h3"},
      {"up and left from the corner", "board", 3, false, {}, kUp | kLeft, 0, "u3 h0"},
      {"down wraps to the top row", "board", 2, true, {}, kDown, 0, "u2 h0"},
      {"down onto a disabled item goes on", "board", 1, true, {3}, kDown, 1, "u1 h1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets an object of its own, so disabled items do not carry over.
    ComponentContainer* c = Make(k.archetype);
    MenuComponent* m = MenuOf(c);
    ASSERT_NE(m, nullptr);
    // Written for both values, so no case relies on a default. Parameters are stored big-endian.
    be_store<u32>(m->mParams + MenuComponent::kAtWrap, k.wrap ? 1u : 0u);
    m->mCurrent = k.from;
    // Written directly rather than through the script method, which would move the highlight off a
    // disabled current item and spoil the starting point.
    for (int i : k.disabled) m->mpEnabled[i] = 0;
    Heard(c);
    m->UpdateDirInput((int)k.bits);
    EXPECT_EQ(m->mCurrent, k.to);
    EXPECT_EQ(Heard(c), k.heard);
  }
}

TEST_F(MenuTest, OpeningSelectingAndClosing) {
  ComponentContainer* c = Make("panel");
  MenuComponent* m = MenuOf(c);
  EXPECT_EQ(m->mOn, 1);  // "isactive" at the reset
  // The archetype gives no text, so the default one is returned.
  EXPECT_EQ(m->GetActivateText(), MenuComponent::kDefaultActivateText);
  // Closed and on item 3, so that opening has to change both to pass.
  m->mClosed = 1;
  m->mCurrent = 3;
  Heard(c);
  // Opening goes to the default item and lights it alone, in item order.
  m->StartSelection();
  EXPECT_EQ(m->mCurrent, 1);
  EXPECT_EQ(m->IsClosed(), 0);
  // One message per item in item order, a highlight for the current item and an unhighlight for
  // the others, and the opening message last.
  EXPECT_EQ(Heard(c), "u0 h1 u2 u3 opened");
  // Without a limit the menu stays open.
  m->ActivateSelection();
  m->ActivateSelection();
  EXPECT_EQ(Heard(c), "s1 s1");
  EXPECT_EQ(m->mSelections, 2);
  EXPECT_EQ(m->IsClosed(), 0);
  // One selection allowed: the select message, every unhighlight, the ended message.
  be_store<s32>(m->mParams + MenuComponent::kAtMaxSelections, 1);
  m->StartSelection();
  Heard(c);
  m->UpdateDirInput((int)kRight);
  m->ActivateSelection();
  // Opening put the highlight on item 1, and the step right gives u1 h2. The selection then sends
  // s2, all four unhighlights and the ended message, in that order.
  EXPECT_EQ(Heard(c), "u1 h2 s2 u0 u1 u2 u3 ended");
  EXPECT_EQ(m->IsClosed(), 1);
  // Closing by message and by the hero's cancel.
  m->StartSelection();
  Heard(c);
  c->SendMsg((int)Name("shut"), 0);
  // The menu reacts before the object's event script hears the message, so "shut" comes after
  // everything the closing sends.
  EXPECT_EQ(Heard(c), "u0 u1 u2 u3 ended shut");
  EXPECT_EQ(m->IsClosed(), 1);
  m->StartSelection();
  m->StopSelection();
  EXPECT_EQ(m->IsClosed(), 1);
  // The on flag follows its messages.
  c->SendMsg((int)Name("unpower"), 0);
  EXPECT_EQ(m->mOn, 0);
  c->SendMsg((int)Name("power"), 0);
  EXPECT_EQ(m->mOn, 1);
  // With "sendtochildren" the messages reach the children too: a child hears them.
  ComponentContainer* child = Make("board");
  ASSERT_EQ(c->AddChild(child, 0, 0), 1);
  be_store<s32>(m->mParams + MenuComponent::kAtSendToChildren, 1);
  Heard(c);
  m->Highlight(0);
  // The current item is still 1 from the last opening, so h1 is expected: the 0 passed to
  // Highlight is not an item number.
  EXPECT_EQ(Heard(child), "h1");
  // The child is detached again because TearDown releases both objects separately.
  EXPECT_EQ(c->RemoveChild(child), 1);
}

TEST_F(MenuTest, KeepSelectionKeepsTheItemAcrossASaveAndLoad) {
  ComponentContainer* c = Make("panel");
  MenuComponent* m = MenuOf(c);
  be_store<u32>(m->mParams + MenuComponent::kAtKeepSelection, 1u);
  m->StartSelection();  // the current item after the reset: the default item
  EXPECT_EQ(m->mCurrent, 1);
  m->UpdateDirInput((int)kRight);
  m->mpEnabled[0] = 0;
  m->StopSelection();
  // Two words of 4 bytes, then one word for each of the four items: 24 bytes, the exact size of
  // the buffer below.
  ASSERT_EQ(m->PersistenceSize(), 8 + 4 * 4);
  u8 saved[24];
  // The returned pointer is the end of what was written, and loading returns the same end.
  EXPECT_EQ(m->PersistenceSave(saved), saved + 24);
  // Read as big-endian words: 1, the current item 2, then the enabled state of each item, 0 for
  // the disabled item 0 and 1 for the rest.
  const u8 expected[24] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::vector<u8>(saved, saved + 24), std::vector<u8>(expected, expected + 24));

  // A new visit of the level: the reset, then the saved block.
  ComponentContainer* again = Make("panel");
  MenuComponent* n = MenuOf(again);
  // Set on the new object as well, because it decides at the opening whether the loaded item stays
  // or the default one returns.
  be_store<u32>(n->mParams + MenuComponent::kAtKeepSelection, 1u);
  EXPECT_EQ(n->PersistenceLoad(saved), saved + 24);
  EXPECT_EQ(n->IsItemEnabled(0), 0);
  EXPECT_EQ(n->IsItemEnabled(1), 1);
  Heard(again);
  n->StartSelection();
  EXPECT_EQ(n->mCurrent, 2);
  // Item 0 is disabled and still gets its unhighlight. Only item 2, the loaded one, is lit.
  EXPECT_EQ(Heard(again), "u0 u1 h2 u3 opened");
  // Without keepselection the default item comes back.
  be_store<u32>(n->mParams + MenuComponent::kAtKeepSelection, 0u);
  n->StartSelection();
  EXPECT_EQ(n->mCurrent, 1);
  // The reset enables every item and goes to the default item.
  n->PersistenceReset();
  EXPECT_EQ(n->IsItemEnabled(0), 1);
  EXPECT_EQ(n->mCurrent, 1);
  // A saved item outside the items becomes 0.
  be_store<s32>(saved + 4, 9);
  n->PersistenceLoad(saved);
  EXPECT_EQ(n->mCurrent, 0);
  be_store<s32>(saved + 4, -1);
  n->PersistenceLoad(saved);
  EXPECT_EQ(n->mCurrent, 0);
}

TEST_F(MenuTest, ScriptsEnableAndDisableItems) {
  ComponentContainer* c = Make("panel");
  MenuComponent* m = MenuOf(c);
  m->mCurrent = 3;
  Heard(c);
  // Disabling the current item moves it on, wrapping, and sends nothing.
  EXPECT_EQ(SetItem("disableitem", m, Number(3.7f)).type, VM::TYPE_NIL);
  // The number is cut to a whole one, so 3.7 means item 3.
  EXPECT_EQ(m->IsItemEnabled(3), 0);
  EXPECT_EQ(m->mCurrent, 0);
  EXPECT_EQ(Heard(c), "");
  // Item 0 is the current one now, so the highlight moves on to 1.
  SetItem("disableitem", m, Number(0));
  EXPECT_EQ(m->mCurrent, 1);
  // Disabling another item leaves the current one.
  SetItem("disableitem", m, Number(2));
  EXPECT_EQ(m->mCurrent, 1);
  SetItem("enableitem", m, Number(0));
  // Enabling an item leaves the highlight where it is.
  EXPECT_EQ(m->IsItemEnabled(0), 1);
  EXPECT_EQ(m->mCurrent, 1);

  // Misuse: the texts, nil, and the items as they were.
  VM::VarType text;
  VM::SetObject(&text, VM::NewString("two"));
  // The line only has to occur somewhere in the console text. For 3e10, far beyond a 32-bit
  // integer, just the end of the message is checked.
  struct Case {
    const char* method;
    VM::VarType arg;
    const char* line;
  } cases[] = {
      {"disableitem", Number(4), "Item number 4 does not exist!"},
      {"enableitem", Number(-1), "Item number -1 does not exist!"},
      {"enableitem", Number(3e10f), "does not exist!"},
      {"enableitem", text, "Error, syntax is menu:enableitem(number)"},
      {"disableitem", text, "Error, syntax is menu:disableitem(number)"},
      {"disableitem", VM::MakeValue(VM::TYPE_NIL, 0), "Error, syntax is menu:disableitem(number)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // The last two cases expect the same text, and a repeated error might otherwise not be printed
    // again.
    VM::ForgetRepeatedErrors();
    mConsole->Clear();
    EXPECT_EQ(SetItem(k.method, m, k.arg).type, VM::TYPE_NIL);
    EXPECT_TRUE(mConsole->Contains(k.line));
    // Items 0 and 1 are enabled and 2 and 3 disabled from the steps above, so this shows that the
    // refused calls changed nothing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->IsItemEnabled(i), i == 1 || i == 0 ? 1 : 0) << i;
    EXPECT_EQ(m->mCurrent, 1);
  }
  EXPECT_EQ(m->IsNomvexType(MenuComponent::kTypeCrc), 1);
  // The menu also answers to the type of its base class.
  EXPECT_EQ(m->IsNomvexType(Component::kTypeCrc), 1);
}

// Both objects must come out usable although their parameters contradict each other: the number of
// items follows the select messages, and the grid and the default item are brought into line with
// it.
TEST_F(MenuTest, DataThatDoesNotFitGivesALineAndADefinedMenu) {
  // No columns: one row of all four items; the default item 7 is item 0; the highlight
  // list ends after item 1, so items 2 and 3 light nothing.
  ComponentContainer* flat = Make("flatboard");
  EXPECT_TRUE(mConsole->Contains("do not hold its 4 items, read as one row"));
  EXPECT_TRUE(mConsole->Contains("2 highlight and 4 unhighlight messages for 4 items"));
  MenuComponent* m = MenuOf(flat);
  // Two rows of no columns hold 0 items while the select list has 4, so the grid becomes one row
  // of 4.
  EXPECT_EQ(m->mNumRows, 1);
  EXPECT_EQ(m->mNumColumns, 4);
  EXPECT_EQ(m->mCurrent, 0);
  Heard(flat);
  m->StartSelection();
  EXPECT_EQ(m->mCurrent, 0);
  // Only item 0 is lit. Nothing follows the item messages, since this archetype names no opening
  // message.
  EXPECT_EQ(Heard(flat), "h0 u1 u2 u3");
  m->UpdateDirInput((int)kLeft);
  // A step left from item 0 is clamped, but both messages go out again.
  EXPECT_EQ(Heard(flat), "u0 h0");
  m->mCurrent = 2;
  m->UpdateDirInput((int)kRight);
  EXPECT_EQ(m->mCurrent, 3);
  EXPECT_EQ(Heard(flat), "u2");  // item 3 has no highlight message

  // No select list: no items; opening and closing still answer the hero.
  ComponentContainer* blank = Make("blank");
  EXPECT_TRUE(mConsole->Contains("has no select messages, it does nothing"));
  MenuComponent* b = MenuOf(blank);
  // The one by one grid and the highlight list do not create an item.
  EXPECT_EQ(b->mNumItems, 0);
  EXPECT_EQ(b->PersistenceSize(), 8);
  Heard(blank);
  b->StartSelection();
  // From here to StopSelection each call runs with no items. None of them may send an item message
  // or touch an item that does not exist.
  b->UpdateDirInput((int)kRight);
  b->ActivateSelection();
  b->Highlight(0);
  b->FindEnabledItem();
  b->StopSelection();
  EXPECT_EQ(Heard(blank), "opened ended");
  EXPECT_EQ(b->IsClosed(), 1);
  // The saved current item is 5. With no items it becomes 0, as in a menu that has some.
  u8 block[8] = {0, 0, 0, 1, 0, 0, 0, 5};
  b->PersistenceLoad(block);
  EXPECT_EQ(b->mCurrent, 0);
  // The current item reads 0, yet no item 0 exists, so the script call is refused like any number
  // out of range.
  EXPECT_EQ(SetItem("disableitem", b, Number(0)).type, VM::TYPE_NIL);
  EXPECT_TRUE(mConsole->Contains("Item number 0 does not exist!"));
}

}  // namespace
