// The script console: lines run and forgotten, "cprint", keys, history, completion and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/console.h"
#include "core/input.h"
#include "core/qornheap.h"
#include "core/qornsys_wii.h"
#include "core/reversecrc32mgr.h"
#include "platform/gx/gxstandin.h"
#include "platform/pad/padhost.h"
#include "render/gl.h"
#include "render/gltextmgr.h"
#include "script/debugobjmenu.h"
#include "script/nomvexconsole.h"
#include "tests/script/scriptmgrtestutil.h"

namespace {

// Gives each test a fresh, shown console and a keyboard made of plain memory. Tests press keys by
// writing into mKeys and running one console update, then read the result back from the console's
// rows or from script globals.
class ScriptConsole : public ScriptMgrTest {
 protected:
  // The console comes last, when the heaps, the drawing layer, the script manager and the keyboard
  // are all in place.
  void SetUp() override {
    Mem_InitMainHeaps();
    wiiglInit();
    ScriptMgrTest::SetUp();
    std::memset(&mKeys, 0, sizeof mKeys);
    Sys_Keyboard = &mKeys;
    NomvexConsole::Create(7);
    ASSERT_NE(NomvexConsole::mpConsole, nullptr);
    // A console that is not shown ignores typing, so without this flag the Key helper would have
    // no effect.
    Con()->flags |= CONSOLE_SHOWN;
  }
  // Undoes SetUp from the console backwards. The keyboard pointer must be cleared because it
  // points into this fixture, which is about to go away.
  void TearDown() override {
    NomvexConsole::Destroy();
    glTextMgr::Destroy();
    Sys_Keyboard = nullptr;
    ScriptMgrTest::TearDown();
  }
  // Valid only between Create and Destroy, as it goes through mpConsole unchecked.
  static Console* Con() { return NomvexConsole::mpConsole->mpText; }
  static std::string Row() { return Console_CurrentRow(Con()); }
  static std::string Row(int i) { return Console_Row(Con(), i); }
  // The console's rows above the edit row, joined by line breaks from the first non-empty one.
  static std::string Shown() {
    std::string out;
    // The last row is the edit row and is left out. Empty rows are skipped only until something
    // has been found; later ones stay as bare line breaks.
    for (int i = 0; i < Console_NumRows(Con()) - 1; ++i)
      if (!out.empty() || Row(i)[0]) out += Row(i) + "\n";
    return out;
  }
  // Plays one frame at 50 frames per second with the key newly pressed, then releases it so that a
  // later update does not see the press again. The code stays in flags; only the key's state is
  // cleared.
  void Key(u8 code) {
    mKeys.flags = code;
    mKeys.keys[code] = NomvexConsole::kKeyPressed;
    NomvexConsole::Update(1.0f / 50.0f);
    mKeys.keys[code] = 0;
  }
  void Type(const char* text) {
    // The cast keeps characters above 127 from becoming negative indexes into the key array.
    for (const char* p = text; *p; ++p) Key((u8)*p);
  }
  void Enter(const char* text) {
    Type(text);
    Key(NomvexConsole::kKeyReturn);
  }
  Keyboard mKeys;
};

TEST_F(ScriptConsole, CreatePrintsTheWelcomeOnce) {
  EXPECT_EQ(Shown(), "Welcome to The Nomvex magical console interface\nyour link to the future...\n\n\n");
  NomvexConsole* first = NomvexConsole::mpConsole;
  // A second Create leaves the existing console alone, so the build number stays 7.
  NomvexConsole::Create(8);
  EXPECT_EQ(NomvexConsole::mpConsole, first);
  EXPECT_EQ(first->mBuild, 7);
}

TEST_F(ScriptConsole, LinesRunAndTheirFunctionIsForgotten) {
  Enter("x = 5");
  EXPECT_EQ(Number(*Global("x")), 5.0f);
  // The typed line is compiled into a function held in the global "_console". Once it has run, the
  // global may be either absent or nil.
  const VM::VarType* fn = Global("_console");
  EXPECT_TRUE(!fn || fn->type == VM::TYPE_NIL);
  EXPECT_EQ(Row(), "");
  Enter("s = \"abc\"");
  // The string came from the line's function, which is no longer held, and must survive a
  // collection through the global alone.
  VM::CollectGarbage();
  EXPECT_EQ(Text(*Global("s")), "abc");
  // A line that does not compile reports its error on the console and runs nothing, so y never
  // comes into being.
  Enter("y = x +");
  EXPECT_NE(Shown().find("*** ERROR ***\n"), std::string::npos);
  EXPECT_EQ(Global("y"), nullptr);
}

TEST_F(ScriptConsole, CprintTakesOnlyStrings) {
  CallGlobal("cprint", {Str("hi")});
  EXPECT_EQ(Shown().substr(Shown().size() - 3), "hi\n");
  const std::string before = Shown();
  CallGlobal("cprint", {Num(3)});
  EXPECT_EQ(Shown(), before);
  // The line break in the text searched for matters: in the typed line itself a quote follows the
  // words, so an echo of it could not match.
  Enter("cprint(\"from a line\")");
  EXPECT_NE(Shown().find("from a line\n"), std::string::npos);
}

TEST_F(ScriptConsole, KeysEditTheRowUnlessBlockedOrOff) {
  Type("ab");
  Key(NomvexConsole::kKeyBack);
  EXPECT_EQ(Row(), "a");
  mKeys.keys[NomvexConsole::kKeyBlock] = NomvexConsole::kKeyHeld;
  Type("c");
  EXPECT_EQ(Row(), "a");
  mKeys.keys[NomvexConsole::kKeyBlock] = 0;
  // Set by hand because Key would mark the key as newly pressed.
  mKeys.flags = 'd';
  mKeys.keys[int{'d'}] = NomvexConsole::kKeyHeld;  // held only: not a new press
  NomvexConsole::Update(0.02f);
  EXPECT_EQ(Row(), "a");
  Console_TurnOff(Con());
  Type("e");
  EXPECT_FALSE(NomvexConsole::IsOn());
  Con()->flags |= CONSOLE_SHOWN;
  EXPECT_EQ(Row(), "a");
}

// Takes the full path from the host keyboard through the pad update to the console, in that order
// within each frame.
TEST_F(ScriptConsole, ALineTypedOnTheHostKeyboardRuns) {
  PadHost_Reset();
  auto frames = [](int n) {
    for (int f = 0; f < n; ++f) {
      PadHost_Frame();
      System_UpdatePad(0.02f);
      NomvexConsole::Update(0.02f);
    }
  };
  // Eight keystrokes, with twelve frames to deliver them. The backspace removes the 7, so the line
  // that runs is "z = 6".
  PadHost_TypeText("z = 7\b6\n");
  frames(12);
  EXPECT_EQ(Number(*Global("z")), 6.0f);
  // While the key left of 1 is down, typing goes nowhere.
  PadHost_KeyDown('`', false);
  PadHost_TypeText("`w = 1\n");
  frames(10);
  PadHost_KeyUp('`');
  frames(1);
  EXPECT_EQ(Global("w"), nullptr);
  EXPECT_EQ(Row(), "");
  // Recalls the last line from the history: the edited "z = 6", with nothing of the blocked
  // typing.
  PadHost_KeyDown(229, false);
  frames(1);
  EXPECT_EQ(Row(), "z = 6");
  // Key 229 is still down, and the host keyboard's state would outlive this test.
  PadHost_Reset();
}

TEST_F(ScriptConsole, HistoryStepsThroughEarlierLines) {
  Enter("a1 = 1");
  Enter("a2 = 2");
  Key(NomvexConsole::kKeyHistoryUp);
  EXPECT_EQ(Row(), "a2 = 2");
  Key(NomvexConsole::kKeyHistoryUp);
  EXPECT_EQ(Row(), "a1 = 1");
  Key(NomvexConsole::kKeyHistoryDown);
  EXPECT_EQ(Row(), "a2 = 2");
}

TEST_F(ScriptConsole, TabCompletesGlobalsAndTableFields) {
  // Globals and fields named by a script: the compiler notes their names.
  static const char kSetup[] =
      "function setup() base = {} base.fine = 1 t = {} t.first = 2 alphabet = 1 alpine = 2 zulu_only = 3 end";
  // Loading only defines setup; the globals and tables exist once it has been called.
  ASSERT_EQ(DScriptMgr::LoadScript(kSetup, (int)std::strlen(kSetup), "setup.ds"), 1);
  CallGlobal("setup");
  // t's parent is base.
  VM::GetTable(Global("t"))->parent = VM::GetTable(Global("base"));
  struct Case {
    const char* typed;
    const char* row;
    const char* listed;  // what the console shows afterwards, or null for nothing
  };
  const Case cases[] = {
      {"zulu_o", "zulu_only", nullptr},
      {"alp", "alp", "alphabet\n"},  // both listed, the row keeps the common beginning
      {"alpha", "alphabet", nullptr},
      {"print(zul", "print(zulu_only", nullptr},
      {"v = t.fi", "v = t.fi", "t.first\n"},  // the table's own field and its parent's
      {"t.firs", "t.first", nullptr},
      {"nothing_like_it", "nothing_like_it", nullptr},
      {"zulu_only.x", "zulu_only.x", nullptr},  // not a table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Console_SetCurrentRow(Con(), c.typed);
    const std::string before = Shown();
    Key(NomvexConsole::kKeyTab);
    EXPECT_EQ(Row(), c.row);
    // Only text added by this key press counts, since earlier listings stay on the console. The
    // start is capped at the current length because substr throws when it lies beyond the end.
    const std::string added = Shown().substr(before.size() < Shown().size() ? before.size() : Shown().size());
    if (c.listed)
      EXPECT_NE(added.find(c.listed), std::string::npos) << added;
    else
      EXPECT_EQ(NomvexConsole::mpConsole->mMatchCount > 1, false);
  }
}

TEST_F(ScriptConsole, PanelAndTextArePlacedOnTheScreen) {
  GXStandIn_SetRasterEnabled(true);
  // On a white screen, dark pixels can only come from the drawn panel.
  for (int y = 0; y < kGXEfbHeight; ++y)
    for (int x = 0; x < kGXEfbWidth; ++x) GXStandIn_PokeColor(x, y, 0xFFFFFFFF);
  // The "%d" must reach the screen as it stands, not be treated as a format.
  NomvexConsole::Print("50%d done\n");
  // A step of 0.02 seconds gives the "fps 50" in the header.
  NomvexConsole::Update(0.02f);
  NomvexConsole::RenderCB(NomvexConsole::mpConsole);
  // Frame-buffer rows run top down: screen y 456 is row 24, y 36 row 444.
  auto dark = [](int x, int row) { return (GXStandIn_PeekColor(x, row) & 0xFF) < 100; };
  // Points lie in pairs on both sides of each edge: x 40 is inside and 28 outside, x 600 inside
  // and 612 outside, and likewise rows 40 and 20, 430 and 448.
  EXPECT_TRUE(dark(40, 40));
  EXPECT_TRUE(dark(600, 430));
  EXPECT_FALSE(dark(28, 40));
  EXPECT_FALSE(dark(40, 20));
  EXPECT_FALSE(dark(612, 430));
  EXPECT_FALSE(dark(40, 448));
  // Row 480 - 430.8 = 49.2, so the light line covers row 49 while row 44 is plain panel.
  EXPECT_FALSE(dark(300, 49));  // the separator at y 430.8
  EXPECT_TRUE(dark(300, 44));
  // Without a font the text pass keeps the queued lines: the header, the rows, the edit row.
  const glTextBase* header = glTextMgr::ActiveItem(0);
  ASSERT_NE(header, nullptr);
  EXPECT_FLOAT_EQ(header->mMtx[12], 38.4f);
  EXPECT_FLOAT_EQ(header->mMtx[13], 447.6f);
  EXPECT_STREQ(header->mText, "console v0.2, Dec  6 2007, 11:09:27, build 7, fps 50");
  bool found = false;
  for (int i = 1; const glTextBase* item = glTextMgr::ActiveItem(i); ++i)
    found |= std::strcmp(item->mText, "50%d done") == 0;
  EXPECT_TRUE(found);
  const glTextBase* edit = glTextMgr::ActiveItem(glTextMgr::ActiveCount() - 1);
  EXPECT_STREQ(edit->mText, "> #");
  // The edit row is 21 steps of 16.8 below 414, at y 61.2.
  EXPECT_NEAR(edit->mMtx[13], 414.0f - 21 * 16.8f, 1e-3f);
}

// Passes when every call returns, even with null arguments and no console or script manager set
// up.
TEST(DebugObjMenu, OperationsDoNothing) {
  DebugObjMenu::Create();
  DebugObjMenu::RegisterDefaultMenu(nullptr, nullptr);
  DebugObjMenu::Register(nullptr, nullptr, nullptr, nullptr, nullptr);
  DebugObjMenu::Update(0.1f);
  DebugObjMenu::Render();
  DebugObjMenu::Destroy();
}

}  // namespace
