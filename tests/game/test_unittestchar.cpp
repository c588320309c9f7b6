// The character viewer's parts that need no level: the stands, the list of characters and its
// limit, the script functions and their syntax lines, and the console that, while it shows,
// lets typed keys press no remote button.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "anim/characterdesc.h"
#include "core/console.h"
#include "core/dynarray.h"
#include "core/input.h"
#include "game/unittestchar.h"
#include "platform/pad/padhost.h"
#include "resources/descmgr.h"
#include "script/nomvexconsole.h"
#include "tests/script/scriptmgrtestutil.h"
#include "tests/support/consolecapture.h"
#include "tests/support/systemfixture.h"

namespace {

// Checks the table of stands by itself, then the script functions and the character list against a
// live script VM, and last the console against simulated remotes. The script functions write to
// globals, gClearColor and gtheUTChar, while the list is built in the fixture's own mViewer from
// descriptor records made up as XML. The console test needs a Frame after each change before
// Sys_Input1 shows it.
TEST(UTCharStands, TheFirstTwentyStandInTheMiddleOfTheFrontRowsAndAllTwoHundredDiffer) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(gaPositions[i].z, 10.0f) << i;
    EXPECT_FLOAT_EQ(gaPositions[i].x, -4.5f + (float)i) << i;
    EXPECT_FLOAT_EQ(gaPositions[10 + i].z, 8.0f) << i;
    EXPECT_FLOAT_EQ(gaPositions[10 + i].x, -4.5f + (float)i) << i;
  }
  // Places 20 to 39 fill the sides of the two front rows, five columns left and five right: 20 to
  // 24 run from -9.5 to -5.5, 25 to 29 from 5.5 to 9.5. From 40 on each row has all twenty
  // columns, so the remaining 160 places make eight rows, z 6 down to -8.
  const struct {
    int index;
    float x, z;
  } cases[] = {{20, -9.5f, 10}, {24, -5.5f, 10}, {25, 5.5f, 10}, {29, 9.5f, 10}, {30, -9.5f, 8},
               {39, 9.5f, 8},   {40, -9.5f, 6},  {49, -0.5f, 6}, {50, 0.5f, 6},  {199, 9.5f, -8}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(gaPositions[c.index].x, c.x) << c.index;
    EXPECT_FLOAT_EQ(gaPositions[c.index].z, c.z) << c.index;
  }
  // Two equal stands would fall together in the set and leave fewer than 200 pairs. Height is left
  // out of the pair because it is 0 throughout.
  std::set<std::pair<float, float>> seen;
  for (int i = 0; i < kUTCharPositions; ++i) {
    EXPECT_EQ(gaPositions[i].y, 0.0f);
    seen.insert({gaPositions[i].x, gaPositions[i].z});
  }
  EXPECT_EQ(seen.size(), 200u);
}

class UTCharScript : public ScriptMgrTest {
 protected:
  void SetUp() override {
    ScriptMgrTest::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    CharacterDesc_Register();
    UTChar::AddScriptFunctions();
    // bgcolor writes this global, which outlives the fixture, so TearDown puts the saved colour
    // back.
    mSaved[0] = gClearColor[0], mSaved[1] = gClearColor[1], mSaved[2] = gClearColor[2];
  }
  void TearDown() override {
    gClearColor[0] = mSaved[0], gClearColor[1] = mSaved[1], gClearColor[2] = mSaved[2];
    // Only the list test makes the array; in the others the pointer is still null.
    if (mViewer.mpChars) DynArray_Delete(mViewer.mpChars);
    mViewer.mpChars = nullptr;
    DescMgr::Destroy();
    ScriptMgrTest::TearDown();
  }
  // Names run from c0 to c(count-1), so a second call in the same test uses the earlier names
  // again. The cape, if asked for, comes last.
  static void AddCharacters(int count, bool cape) {
    std::string xml = "<descriptors>";
    for (int i = 0; i < count; ++i) xml += "<character name=\"c" + std::to_string(i) + "\" mesh=\"m\"/>";
    if (cape) xml += std::string("<character name=\"") + UTChar::kCape + "\" mesh=\"m\"/>";
    xml += "</descriptors>";
    DescMgr::AddXML(xml.c_str(), (int)xml.size(), 10);
  }
  float mSaved[3];
  UTChar mViewer;
  ConsoleCapture mCapture;
};

TEST_F(UTCharScript, BgColorAndLodRangeTakeThreeNumbersElseTheirSyntaxLine) {
  CallGlobal("bgcolor", {Num(255), Num(0), Num(0)});
  EXPECT_FLOAT_EQ(gClearColor[0], 1.0f);
  EXPECT_FLOAT_EQ(gClearColor[1], 0.0f);
  EXPECT_FLOAT_EQ(gClearColor[2], 0.0f);
  // Green becomes 102 / 255 = 0.4, a value the refused calls below must leave as it is.
  CallGlobal("bgcolor", {Num(51), Num(102), Num(255)});
  EXPECT_FLOAT_EQ(gClearColor[1], 0.4f);
  // Too few numbers, a nil in the third place, and no arguments at all.
  const std::initializer_list<VM::VarType> wrong[] = {{Num(1), Num(2)}, {Num(1), Num(2), Nil()}, {}};
  for (const auto& args : wrong) {
    mCapture.Clear();
    CallGlobal("bgcolor", args);
    EXPECT_TRUE(mCapture.Contains("*** Error: Syntax is cv.bgcolor(r,g,b) ***\n"));
    EXPECT_FLOAT_EQ(gClearColor[1], 0.4f);
    mCapture.Clear();
    CallGlobal("lodrange", args);
    EXPECT_TRUE(mCapture.Contains("*** Error: Syntax is cv.lodarrange(lod1,lod2,lod3) ***\n"));
  }
  CallGlobal("lodrange", {Num(1), Num(2), Num(3)});
  EXPECT_FLOAT_EQ(gtheUTChar.maLodRange[2], 3.0f);
  // The automatic level of detail follows the ranges.
  const struct {
    // The distance is squared, so the ranges 1, 2 and 3 act as limits 1, 4 and 9. A value on a
    // limit belongs to the farther level: 4.0 gives 2 and 9.0 gives 3, while 8.9 is still 2.
    float d2;
    int lod;
  } cases[] = {{0.5f, 0}, {1.5f, 1}, {4.0f, 2}, {8.9f, 2}, {9.0f, 3}, {100.0f, 3}};
  for (const auto& c : cases) EXPECT_EQ(gtheUTChar.AutoLod(c.d2), c.lod) << c.d2;
  // The ranges live in the global viewer and TearDown does not restore them, so the test does not
  // leave 1, 2, 3 behind.
  CallGlobal("lodrange", {Num(7.5f), Num(20), Num(40)});

  // printbones: wrong arguments, and a name no record has.
  CallGlobal("printbones", {Num(1), Num(0)});
  EXPECT_TRUE(mCapture.Contains("Error, syntax is printbones(\"char_name\", lod)\n"));
  mCapture.Clear();
  CallGlobal("printbones", {Str("nobody"), Num(0)});
  EXPECT_TRUE(mCapture.Contains("Error, couldn't find character descriptor 'nobody'\n"));
}

TEST_F(UTCharScript, TheListTakesEveryCharacterButTheCapeUpToTwoHundred) {
  AddCharacters(5, true);
  mViewer.mpChars = DynArray_New(sizeof(UTChar::CharEntry));
  mViewer.AddAll();
  ASSERT_EQ(DynArray_NumElements(mViewer.mpChars), 5);
  const void* cape = DescMgr::FindName(UTChar::kCape, (int)kCharacterDescType);
  // The cape's record must be there, or a count of five would not show that it was left out.
  ASSERT_NE(cape, nullptr);
  for (int i = 0; i < 5; ++i) {
    const auto* e = static_cast<const UTChar::CharEntry*>(DynArray_Element(mViewer.mpChars, i));
    EXPECT_NE(e->desc, cape);
    EXPECT_FLOAT_EQ(e->pos.x, gaPositions[i].x);
    EXPECT_FLOAT_EQ(e->pos.z, gaPositions[i].z);
  }
  EXPECT_FALSE(mCapture.Contains("Too many"));
  // A 201st character is refused with a console line.
  AddCharacters(201, false);
  mViewer.AddAll();
  EXPECT_EQ(DynArray_NumElements(mViewer.mpChars), UTChar::kMaxCharacters);
  // Count rather than Contains: the line may come once only, not again for further characters.
  EXPECT_EQ(mCapture.Count("*** Too many characters.\n"), 1);
}

class UTCharConsole : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    DScriptMgr::Create();
    NomvexConsole::Create(UTChar::kConsoleBuild);
  }
  void TearDown() override {
    // Also runs after the test has destroyed the console itself, so Destroy must accept that there
    // is none.
    NomvexConsole::Destroy();
    DScriptMgr::Destroy();
    SystemFixture::TearDown();
  }
};

TEST_F(UTCharConsole, WhileTheConsoleShowsTheRemoteHoldsNoButtonAndTheKeyboardOnlyTypes) {
  PadHostState pad;
  pad.buttons = KPAD_BUTTON_A;
  pad.stickX = 1.0f;
  Plug(0, pad);
  Frame(1.0f / 60);
  ASSERT_NE(Sys_Input1, nullptr);
  ASSERT_TRUE(Sys_Input1->held & kInputA);
  EXPECT_FALSE(PadHost_KeyboardTyping());

  NomvexConsole::Show(true);
  EXPECT_TRUE(NomvexConsole::IsOn());
  EXPECT_TRUE(PadHost_KeyboardTyping());
  pad.buttons = KPAD_BUTTON_A | KPAD_BUTTON_PLUS;
  // Plus goes down while the console shows. It must stay unseen until the console is hidden, and
  // then count because it is still held.
  PadHost_SetState(0, pad);
  for (int i = 0; i < 3; ++i) {
    Frame(1.0f / 60);
    EXPECT_EQ(Sys_Input1->held, 0u);
    EXPECT_EQ(Sys_Input1->pressed, 0u);
    EXPECT_EQ(Sys_Input1->axes[0].cur, 0.0f);
  }
  // Typed text reaches the console's edit row.
  PadHost_TypeText("ab");
  for (int i = 0; i < 3; ++i) {
    Frame(1.0f / 60);
    NomvexConsole::Update(1.0f / 60);
  }
  EXPECT_STREQ(Console_CurrentRow(NomvexConsole::mpConsole->mpText), "ab");

  // Hidden again, the remote's buttons count from the next update.
  NomvexConsole::Show(false);
  // The keyboard is released by Show itself, but the held buttons come back only with the next
  // Frame.
  EXPECT_FALSE(PadHost_KeyboardTyping());
  Frame(1.0f / 60);
  EXPECT_TRUE(Sys_Input1->held & kInputPlus);
  // Destroying a shown console gives the remotes back too.
  NomvexConsole::Show(true);
  // Destroyed without Show(false) first, so Destroy has to end the typing mode on its own.
  NomvexConsole::Destroy();
  EXPECT_FALSE(PadHost_KeyboardTyping());
  Frame(1.0f / 60);
  EXPECT_TRUE(Sys_Input1->held & kInputA);
}

}  // namespace
