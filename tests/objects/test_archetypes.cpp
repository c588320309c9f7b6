/*
 * Checks how archetypes get from XML text or the compiled binary form into the manager, and what
 * is refused on the way. Most tests parse a short text, find an archetype by its full name and
 * read parameter words at fixed byte offsets, comparing them and the captured console lines with
 * what is expected. The "gadget" type has fields of many codes and "sound" has two plain ones. The
 * manager is global state: the fixture creates it and registers both types before each test, and a
 * test that destroys it midway must create it and register again before parsing. The last test
 * covers the separate registry of container kinds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "components/gameplay/interactcomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "physics/triggercomponent.h"
#include "platform/os/reportfile.h"
#include "resources/database.h"
#include "resources/db_fix.h"
#include "tests/objects/archetypesnapshot.h"
#include "tests/support/consolecapture.h"
#include "tools/atwriter.h"

namespace {

// Converter of the "total" field: the field stores what this returns instead of the list. The
// factor 100 makes a converted value easy to tell from a plain count, so two items give 200.
int CountItems(const ComponentListHeader* list) { return (int)(u32)list->count * 100; }

// A component type with a field of every code.
constexpr int kGadgetSize = 164;
// Each entry gives name, code, byte offset, flag mask, converter and item size. The fields lie end
// to end: "mark" takes 7 floats from 92 to 120, "box" 6 floats from 120 to 144, "label" 12 bytes
// up to 156, and the last word ends at 164, which is kGadgetSize. "visible" and "solid" share the
// word at 24 through different masks. The tests use these offsets as plain numbers, so moving a
// field means changing them too.
ComponentStructDescEntry gGadget[] = {
    {CrcLower("radius"), kParamFloat, 0, 0, nullptr, 0},
    {CrcLower("count"), kParamInt, 4, 0, nullptr, 0},
    {CrcLower("sound"), kParamInt, 8, 0, nullptr, 0},
    {CrcLower("tex"), kParamInt, 12, 0, nullptr, 0},
    {CrcLower("tint"), kParamInt, 16, 0, nullptr, 0},
    {CrcLower("enabled"), kParamInt, 20, 0, nullptr, 0},
    {CrcLower("visible"), kParamFlag, 24, 0x4, nullptr, 0},
    {CrcLower("solid"), kParamFlag, 24, 0x1, nullptr, 0},
    {CrcLower("offset"), kParamVector, 28, 0, nullptr, 0},
    {CrcLower("targets"), kParamList, 40, 0, nullptr, 4},
    {CrcLower("waypoints"), kParamTable, 44, 0, nullptr, 12},
    {CrcLower("total"), kParamConverted, 48, 0, CountItems, 0},
    {CrcLower("spin"), kParamAngle, 52, 0, nullptr, 0},
    {CrcLower("cone"), kParamCosAngle, 56, 0, nullptr, 0},
    {CrcLower("halfcone"), kParamCosHalfAngle, 60, 0, nullptr, 0},
    {CrcLower("rgb"), kParamColour, 64, 0, nullptr, 0},
    {CrcLower("rgba"), kParamColourAlpha, 76, 0, nullptr, 0},
    {CrcLower("mark"), kParamMarker, 92, 0, nullptr, 0},
    {CrcLower("box"), kParamBox, 120, 0, nullptr, 0},
    {CrcLower("label"), kParamString, 144, 0, nullptr, 12},
    {CrcLower("w"), kParamWord, 156, 0, nullptr, 0},
    {CrcLower("other"), 20, 160, 0, nullptr, 0},
};
ComponentStructDescEntry gSound[] = {
    {CrcLower("volume"), kParamFloat, 0, 0, nullptr, 0},
    {CrcLower("loop"), kParamInt, 4, 0, nullptr, 0},
};

// Type keys are CRCs of the lower-cased name, so type="Gadget" and type="gadget" in the texts find
// the same type.
const u32 kGadget = CrcLower("gadget");
const u32 kSound = CrcLower("sound");

// A container kind that makes nothing. The tests only compare its address with the factory pointer
// stored in an archetype.
class TestKind : public ComponentContainerFactory {
 public:
  ComponentContainer* Create(const Mtx_t*, Archetype*, RomInstanceStr*, CityGridInstance*, int, ComponentContainer*,
                             int, int, int, unsigned int) override {
    return nullptr;
  }
};
TestKind gGfxKind;
// The comma expression makes the registration run during static initialisation, before any test
// starts, and leaves true in the variable for the registry test to check.
const bool gKindRegistered = (ComponentContainerMgr::PreRegisterFactory((int)CrcLower("archetypekind"), &gGfxKind), true);

// Takes the whole name, with the parents in front: a child is found as "base|derived", not as
// "derived".
Archetype* FindByName(const char* name) { return ArchetypeMgr::Find((int)CrcLower(name)); }

// F, W and L read the parameter at a byte offset of one component's block, as a float, a word and
// a list. None of them checks its range, so a test first asserts that the archetype exists and has
// the component.
f32 F(const Archetype* a, int comp, u32 at) { return be_load<f32>(a->components[comp].params + at); }
u32 W(const Archetype* a, int comp, u32 at) { return be_load<u32>(a->components[comp].params + at); }
// The field holds a guest address, not a host pointer. A zero word comes back as null, which
// stands for "no list".
const ComponentListHeader* L(const Archetype* a, int comp, u32 at) {
  return fromGuest<ComponentListHeader>(W(a, comp, at));
}

class ArchetypeTest : public testing::Test {
 protected:
  void SetUp() override {
    ArchetypeMgr::Create();
    Register();
  }
  void TearDown() override { ArchetypeMgr::Destroy(); }
  // Kept apart from SetUp so that tests which destroy and recreate the manager can register the
  // types again. Rows of an unregistered type would be ignored and the component left out.
  static void Register() {
    ArchetypeMgr::RegisterComponent((int)kGadget, kGadgetSize, gGadget, sizeof gGadget / sizeof gGadget[0]);
    ArchetypeMgr::RegisterComponent((int)kSound, 8, gSound, 2);
  }
  static void Parse(const std::string& text) { ArchetypeMgr::ParseFile(text.data(), (int)text.size()); }
};

// One row for nearly every row form, with names in mixed case to show that keys are made from
// lower-cased text. The unknown type and the unknown parameter near the end must not disturb the
// rows before them.
const char* kGadgets = R"(<?xml version="1.0"?>
<archetypes>
  <!-- every row form -->
  <archetype name="Gadgets" updatescript="Tick" eventscript="OnEvent" factory="archetypekind" globalsave="true">
    <component name="Main" type="Gadget">
      <float name="radius" value="2.5"/>
      <int name="count" value="-7"/>
      <crc32 name="sound" value="Boom"/>
      <texture name="tex" value="Wall01"/>
      <color name="tint" value="1 2 3 4"/>
      <bool name="enabled" value="yes"/>
      <bool name="visible" value="true"/>
      <bool name="solid" value="false"/>
      <vector name="offset" value="1 2 3"/>
      <list name="targets">
        <item value="Alpha"/>
        <item value="Beta"/>
        <item value="Gamma"/>
      </list>
      <multilist name="waypoints" numlists="3" numitems="2">
        <mllist type="float"><mlitem value="1.5"/><mlitem value="2.5"/></mllist>
        <mllist type="crc32"><mlitem value="Left"/><mlitem value="Right"/></mllist>
        <mllist type="other"><mlitem value="9"/><mlitem value="9"/></mllist>
      </multilist>
      <list name="total"><item value="a"/><item value="b"/></list>
      <float name="spin" value="90"/>
      <float name="cone" value="120"/>
      <float name="halfcone" value="90"/>
      <color name="rgb" value="255 0 51 7"/>
      <color name="rgba" value="32 64 255 128"/>
      <markmtx name="mark" pos="1 2 3" quat="0 0 0 1"/>
      <boundbox name="box" min="-1 -2 -3" max="4 5 6"/>
      <string32 name="label" value="A Very Long Label"/>
      <float name="w" value="0.5"/>
      <float name="other" value="-1"/>
      <float name="unknownparameter" value="3"/>
    </component>
    <component name="Ignored" type="NoSuchType">
      <float name="radius" value="9"/>
    </component>
  </archetype>
</archetypes>
)";

// Checks that the code in the field table, and not the XML tag alone, decides how a value is
// stored. "spin", "cone" and "radius" are all float rows, yet they end up as radians, a cosine and
// the plain number.
TEST_F(ArchetypeTest, ReadsEveryParameterRowByItsFieldCode) {
  Parse(kGadgets);
  const Archetype* a = FindByName("gadgets");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->persistent, 1);
  EXPECT_EQ(a->globalSave, 1);
  EXPECT_EQ(a->factory, &gGfxKind);
  EXPECT_EQ(a->updateScript, CrcLower("tick"));
  EXPECT_EQ(a->eventScript, CrcLower("onevent"));
  ASSERT_EQ(a->numComponents, 1);  // the unknown type is left out
  EXPECT_EQ(a->components[0].name, CrcLower("main"));
  EXPECT_EQ(a->components[0].type, kGadget);

  struct FloatCase {
    const char* what;
    u32 at;
    f32 expected;
  };
  // Angles are given in degrees: 90 becomes pi/2 = 1.5708, "cone" stores cos 120 = -0.5 and
  // "halfcone" stores cos(90 / 2) = 0.7071. Colour parts are divided by 255, so 51 gives 0.2 and
  // 128 gives 0.5020. The fourth number of "rgb" has no place in its three floats and must not
  // reach "rgba" at 76.
  const FloatCase floats[] = {
      {"radius", 0, 2.5f},
      {"offset x", 28, 1.0f},
      {"offset z", 36, 3.0f},
      {"spin", 52, 1.5707963f},
      {"cone", 56, -0.5f},
      {"halfcone", 60, 0.70710677f},
      {"rgb r", 64, 1.0f},
      {"rgb g", 68, 0.0f},
      {"rgb b", 72, 0.2f},
      {"rgba r", 76, 0.1255f},
      {"rgba g", 80, 0.2510f},
      {"rgba b", 84, 1.0f},
      {"rgba a", 88, 0.5020f},
      {"mark x", 92, 1.0f},
      {"mark z", 100, 3.0f},
      {"mark w", 116, 1.0f},
      {"box min x", 120, -1.0f},
      {"box max z", 140, 6.0f},
      {"code 0 as a float", 156, 0.5f},
      {"code above 16 as a float", 160, -1.0f},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.what);
    // The tolerance covers the expected values written to four decimals, such as 0.1255 for 32 /
    // 255.
    EXPECT_NEAR(F(a, 0, c.at), c.expected, 1e-4);
  }
  struct WordCase {
    const char* what;
    u32 at;
    u32 expected;
  };
  // The integer colour packs its first number into the lowest byte, so "1 2 3 4" is 0x04030201. In
  // the flag word, "visible" sets mask 0x4 while "solid", given as false, leaves bit 0 clear. The
  // converted list is 2 items times 100.
  const WordCase words[] = {
      {"int", 4, (u32)-7},
      {"crc32", 8, CrcLower("boom")},
      {"texture", 12, CrcLower("wall01")},
      {"color", 16, 1u + (2u << 8) + (3u << 16) + (4u << 24)},
      {"bool", 20, 1},
      {"flags", 24, 0x4},
      {"converted list", 48, 200},
  };
  for (const WordCase& c : words) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(W(a, 0, c.at), c.expected);
  }
  // The field has 12 bytes, so the text is cut to 11 characters and a terminator, and it is
  // lower-cased.
  EXPECT_STREQ(reinterpret_cast<const char*>(a->components[0].params + 144), "a very long");

  const ComponentListHeader* targets = L(a, 0, 40);
  ASSERT_NE(targets, nullptr);
  ASSERT_EQ((u32)targets->count, 3u);
  EXPECT_EQ((u32)targets->Items()[0], CrcLower("alpha"));
  EXPECT_EQ((u32)targets->Items()[2], CrcLower("gamma"));

  // Two rows of three columns: float, CRC and a column type that writes nothing.
  const ComponentListHeader* table = L(a, 0, 44);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ((u32)table->count, 2u);
  // The text gives the table column by column, but the store holds it row by row: column k of row
  // r is cells[3 * r + k]. Row 0 is therefore 1.5, Left, 0 and row 1 starts at cells[3] with 2.5.
  const be_u32* cells = table->Items();
  EXPECT_EQ(be_load<f32>(&cells[0]), 1.5f);
  EXPECT_EQ((u32)cells[1], CrcLower("left"));
  EXPECT_EQ((u32)cells[2], 0u);
  EXPECT_EQ(be_load<f32>(&cells[3]), 2.5f);
  EXPECT_EQ((u32)cells[4], CrcLower("right"));

  // The converted list took no place in the store.
  EXPECT_EQ(ArchetypeMgr::NumLists(), 2);
}

// A float row whose text is not finite numbers is not taken, with a line naming the row; the
// field keeps its value (the archetype's zero here).
TEST_F(ArchetypeTest, FloatRowsThatAreNotFiniteNumbersAreRefusedWithALine) {
  // For rows with several numbers, one bad number refuses the whole row: "1 x 3" leaves even the x
  // part at 0. Trailing text ("12abc"), a second number for a single float and a value too large
  // for a float (1e999) are refused too, while surrounding blanks are accepted.
  const struct {
    const char* row;
    u32 at;
    const char* line;  // null: taken without a line
    f32 kept;
  } cases[] = {
      {R"(<float name="radius" value="fast"/>)", 0, "parameter radius: \"fast\" is not made of finite numbers", 0},
      {R"(<float name="radius" value="nan"/>)", 0, "parameter radius: \"nan\" is not made of finite numbers", 0},
      {R"(<float name="radius" value="-inf"/>)", 0, "parameter radius: \"-inf\" is not made of finite numbers", 0},
      {R"(<float name="radius" value="1e999"/>)", 0, "parameter radius: \"1e999\" is not made of finite numbers", 0},
      {R"(<float name="radius" value="2.5 3"/>)", 0, "parameter radius: \"2.5 3\" is not made of finite numbers", 0},
      {R"(<float name="radius" value="12abc"/>)", 0, "parameter radius: \"12abc\" is not made of finite numbers", 0},
      {R"(<float name="spin" value="nan"/>)", 52, "parameter spin: \"nan\"", 0},
      {R"(<vector name="offset" value="1 x 3"/>)", 28, "parameter offset: \"1 x 3\"", 0},
      {R"(<markmtx name="mark" pos="1 2 3" quat="0 0 0 nan"/>)", 92, "parameter mark: ", 0},
      {R"(<boundbox name="box" min="0 0 0" max="inf 1 1"/>)", 120, "parameter box: ", 0},
      {R"(<float name="radius" value=" -1.5e3 "/>)", 0, nullptr, -1500.0f},
      {R"(<vector name="offset" value="7"/>)", 28, nullptr, 7.0f},  // the rest 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh manager for each row, so a value kept from the row before cannot pass for the
    // expected one.
    ArchetypeMgr::Destroy();
    ArchetypeMgr::Create();
    Register();
    ConsoleCapture console;
    Parse(std::string(R"(<?xml version="1.0"?><archetypes><archetype name="g"><component name="m" type="Gadget">)") +
          c.row + "</component></archetype></archetypes>");
    const Archetype* a = FindByName("g");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(F(a, 0, c.at), c.kept);
    // Counting the prefix rather than only looking for the text also catches a second, unexpected
    // line.
    EXPECT_EQ(console.Count("ArchetypeMgr: "), c.line ? 1 : 0) << console.Text();
    if (c.line) EXPECT_TRUE(console.Contains(std::string("archetype 'g', component 'm', ") + c.line)) << console.Text();
  }
}

// An archetype's own rows get the checks a level's records get: a value past the bound of a
// trigger's or an interact component's parameter (the map table's interact mode of -1 left it
// unusable without a word) and a float no parameter holds are not taken, with a line naming
// the file, its line, the archetype, the component and the parameter; the parameter keeps what
// it held (0, or the parent's value).
TEST_F(ArchetypeTest, RowsPastTheirParametersBoundsAreRefusedWithALine) {
  // These two types have bounds on their parameters, which the gadget does not, so their real
  // field tables are registered here.
  ArchetypeMgr::RegisterComponent(TriggerComponent::kType, TriggerComponent::kParamBytes, aTriggerComponentStructDesc, 8);
  ArchetypeMgr::RegisterComponent(InteractComponent::kType, InteractComponent::kParamBytes, aInteractComponentStructDesc,
                                  InteractComponent::kNumParams);
  const u32 normal = (u32)InteractComponent::kModeUse;
  // The console lines quote both the text of the row and the word it gave, so 5000 appears as
  // 00001388 and -1.0 as bf800000. A refused row leaves 0, and an accepted one leaves its own
  // word: 2.5 is 0x40200000. The text 1e-45 is a number, but smaller than the 1e-10 that a
  // non-zero parameter must reach.
  const struct {
    const char* type;
    const char* row;
    u32 at;
    u32 kept;          // the word after
    const char* line;  // null: taken without a line
  } cases[] = {
      {"interact", R"(<int name="interactmode" value="-1"/>)", 96, 0,
       "parameter interactmode: \"-1\" (ffffffff) is an interact mode other than the hero's \"normal\" (Z) or "
       "\"magic\" (C), not taken"},
      {"interact", R"(<crc32 name="interactmode" value="jump"/>)", 96, 0, "is an interact mode other than"},
      {"interact", R"(<crc32 name="interactmode" value="normal"/>)", 96, normal, nullptr},
      {"interact", R"(<int name="animloops" value="5000"/>)", 16, 0,
       "parameter animloops: \"5000\" (00001388) is a count outside 0 to 1000, not taken"},
      {"interact", R"(<int name="animloops" value="-1"/>)", 16, 0, "is a count outside 0 to 1000"},
      {"interact", R"(<int name="isauto" value="2"/>)", 0, 0, "parameter isauto: \"2\" (00000002) is a flag's word"},
      {"interact", R"(<bool name="isauto" value="true"/>)", 0, 1, nullptr},
      {"interact", R"(<int name="0x1ea3b16c" value="3"/>)", 52, 0, "parameter 0x1ea3b16c: \"3\" (00000003) is a flag"},
      {"trigger", R"(<float name="range" value="-1"/>)", 16, 0,
       "parameter range: \"-1\" (bf800000) lies outside 0 to 1000, not taken"},
      {"trigger", R"(<float name="range" value="5000"/>)", 16, 0, "lies outside 0 to 1000"},
      {"trigger", R"(<float name="range" value="1e-45"/>)", 16, 0,
       "parameter range: \"1e-45\" is not made of finite numbers a parameter holds (0, or 1e-10 to 1e10 in size)"},
      {"trigger", R"(<float name="range" value="2.5"/>)", 16, 0x40200000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ConsoleCapture console;
    ReportFileScope file("data/objects/table.at");
    Parse(std::string("<archetypes>\n<archetype name=\"table\">\n<component name=\"Use\" type=\"") + c.type +
          "\">\n" + c.row + "\n</component></archetype></archetypes>");
    const Archetype* a = FindByName("table");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(W(a, 0, c.at), c.kept);
    EXPECT_EQ(console.Count("\n"), c.line ? 1 : 0) << console.Text();
    if (!c.line) continue;
    EXPECT_EQ(console.Count(c.line), 1) << console.Text();
    EXPECT_EQ(console.Count("ArchetypeMgr: data/objects/table.at line 4: archetype 'table', component 'use', "), 1)
        << console.Text();
  }
  // A child's row past the bound keeps the parent's value.
  ConsoleCapture console;
  // The child starts from a copy of the parent's parameters, so refusing its row leaves "magic" in
  // place and not 0. The line names the child by its own name, although it is found as
  // "lever|stiff".
  Parse(R"(<archetypes><archetype name="lever"><component name="use" type="interact">
      <crc32 name="interactmode" value="magic"/></component></archetype>
    <archetype name="stiff" parent="lever"><component name="use" type="interact">
      <int name="interactmode" value="-1"/></component></archetype></archetypes>)");
  EXPECT_EQ(W(FindByName("lever|stiff"), 0, 96), (u32)InteractComponent::kModeC);
  EXPECT_EQ(console.Count("archetype 'stiff', component 'use', parameter interactmode: "), 1) << console.Text();

  // The compiled form: the words a row could not give become 0, each with a line.
  constexpr u32 kRecordWords = sizeof(ArchetypeFileRecord) / 4;
  // Builds a compiled file by hand: the magic, the number of archetypes, then one record with its
  // name, flags and number of components. Stored big-endian, 0x00010000 becomes the bytes 00 01 00
  // 00, and the second byte is the persistent flag.
  std::vector<u32> words = {kArchetypeMagic, 1, CrcLower("handmade"), 0x00010000, 2};
  words.resize(2 + kRecordWords, 0);
  // Index of the first word of the parameter block, past the four header words added next. A
  // parameter at byte 96 is then words[use + 96 / 4]. "reach" below is found the same way.
  const size_t use = words.size() + 4;
  words.insert(words.end(), {CrcLower("use"), (u32)InteractComponent::kType, 0, InteractComponent::kParamBytes});
  words.resize(words.size() + InteractComponent::kParamBytes / 4, 0);
  const size_t reach = words.size() + 4;
  words.insert(words.end(), {CrcLower("reach"), (u32)TriggerComponent::kType, 0, TriggerComponent::kParamBytes});
  words.resize(words.size() + TriggerComponent::kParamBytes / 4, 0);
  words[use + 96 / 4] = 0xFFFFFFFF;           // interactmode -1
  words[use + 16 / 4] = 5000;                 // animloops
  words[use + 20 / 4] = 0x7FC00000;           // animpos x: NaN
  words[use + 88 / 4] = 0xFFFFFFFF;           // sound: any word
  words[reach + 16 / 4] = 0x3F800000;         // range 1
  // As a float this bit pattern is about 4e-45, far below the smallest size accepted, so a whole
  // number stored in a float field is noticed.
  words[reach + 28 / 4] = 0x00000003;         // offset x: a whole number's bits
  std::vector<u8> bytes(4 * words.size());
  // The words were built in host order, and the file form is big-endian.
  for (size_t k = 0; k < words.size(); ++k) be_store<u32>(bytes.data() + 4 * k, words[k]);
  console.Clear();
  ReportFileScope file("data/objects/handmade.at");
  ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), (int)bytes.size()), 1);
  const Archetype* a = FindByName("handmade");
  ASSERT_NE(a, nullptr);
  // One line for each of the four bad words: interactmode, animloops, the NaN and the whole
  // number's bits. The sound word has all bits set but no bound, so it is kept without a line.
  EXPECT_EQ(console.Count("\n"), 4) << console.Text();
  // The compiled form holds names as keys only: a name a text gave is given, the others by key.
  EXPECT_EQ(console.Count("ArchetypeMgr::LoadFile: data/objects/handmade.at: archetype '"), 4) << console.Text();
  EXPECT_EQ(console.Count("component 'use', parameter 'interactmode': ffffffff is an interact mode other than"), 1);
  EXPECT_EQ(console.Count("parameter 'animloops': 00001388 is a count outside 0 to 1000, 0 taken"), 1);
  EXPECT_EQ(console.Count("': 00000003 is no float a parameter holds"), 1);
  EXPECT_EQ(console.Count("': 7fc00000 is no float a parameter holds"), 1);
  EXPECT_EQ(W(a, 0, 96), 0u);
  EXPECT_EQ(W(a, 0, 16), 0u);
  EXPECT_EQ(W(a, 0, 20), 0u);
  EXPECT_EQ(W(a, 0, 88), 0xFFFFFFFFu);
  EXPECT_EQ(F(a, 1, 16), 1.0f);
  EXPECT_EQ(W(a, 1, 28), 0u);
}

// A file read again (each mission load reads its archetype file) does not print its lines
// again nor take more room in the list store, as long as its bytes are the same and no other
// archetype was read since; otherwise it is read again.
TEST_F(ArchetypeTest, TheSameFileReadAgainIsNotReadTwice) {
  // The text has one bad float and one list, so a real read shows twice: it prints one line and
  // adds one list to the store. A read that is passed over does neither.
  const std::string text = R"(<archetypes><archetype name="again"><component name="g" type="gadget">
    <float name="radius" value="nan"/><list name="targets"><item value="x"/></list></component></archetype>
    </archetypes>)";
  // The rounds share one manager and depend on their order. The store grows to 1, stays there for
  // two repeats, then goes to 2 for the other file, 3 because that file was read in between, 4 for
  // the added blank, and 5 and 6 for the unnamed texts.
  const struct {
    const char* file;
    std::string text;
    int lines;  // the radius line
    int lists;  // the store's lists after
  } reads[] = {
      {"data/objects/again.at", text, 1, 1},
      {"data/objects/again.at", text, 0, 1},      // the same again: passed over
      {"data/objects/again.at", text, 0, 1},
      {"data/objects/other.at", text, 1, 2},      // another file of the same bytes is read
      {"data/objects/again.at", text, 1, 3},      // an archetype was read since: read again
      {"data/objects/again.at", text + " ", 1, 4},  // other bytes
      {nullptr, text, 1, 5},                      // a text no file names: always read
      {nullptr, text, 1, 6},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.file ? r.file : "unnamed");
    ConsoleCapture console;
    ReportFileScope file(r.file);
    Parse(r.text);
    EXPECT_EQ(console.Count("parameter radius: \"nan\""), r.lines) << console.Text();
    EXPECT_EQ(ArchetypeMgr::NumLists(), r.lists);
    ASSERT_NE(FindByName("again"), nullptr);
  }
}

// The full name is the parent attribute, a bar and the archetype's own name. "surfaces" under
// "root" becomes "root|surfaces", and "default" must give that full name to inherit from it.
TEST_F(ArchetypeTest, ParentNamesPrefixAndInheritance) {
  Parse(R"(<archetypes>
    <archetype name="surfaces" parent="root" persistent="0" deprecated="1" updatescript="u" factory="archetypekind">
      <component name="snd" type="sound"><float name="volume" value="0.5"/></component>
    </archetype>
    <archetype name="default" parent="root|surfaces">
      <component name="snd" type="sound"><int name="loop" value="3"/></component>
      <component name="extra" type="sound"/>
    </archetype>
    <archetype name="orphan" parent="nowhere"><component name="snd" type="sound"/></archetype>
    <archetype name="plain"/>
  </archetypes>)");
  const Archetype* parent = FindByName("root|surfaces");
  const Archetype* child = FindByName("root|surfaces|default");
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  // The short name alone finds nothing, since only the full name is a key.
  EXPECT_EQ(FindByName("default"), nullptr);
  // Flags and scripts are inherited, the container kind is not.
  EXPECT_EQ(child->persistent, 0);
  EXPECT_EQ(child->deprecated, 1);
  EXPECT_EQ(child->updateScript, CrcLower("u"));
  EXPECT_EQ(parent->factory, &gGfxKind);
  EXPECT_EQ(child->factory, nullptr);
  // The override changed only its own parameter, in the child's own block.
  ASSERT_EQ(child->numComponents, 2);
  // The child has its own block, otherwise its "loop" row would change the parent as well. The
  // volume of 0.5 came along in the copy, loop is 3 in the child and still 0 in the parent.
  EXPECT_NE(child->components[0].params, parent->components[0].params);
  EXPECT_EQ(F(child, 0, 0), 0.5f);
  EXPECT_EQ(W(child, 0, 4), 3u);
  EXPECT_EQ(W(parent, 0, 4), 0u);
  EXPECT_EQ(child->components[1].name, CrcLower("extra"));
  // An unknown parent gives no inheritance, but its name still prefixes.
  const Archetype* orphan = FindByName("nowhere|orphan");
  ASSERT_NE(orphan, nullptr);
  // With no parent found, the flags start from their defaults, and persistent is 1 by default.
  EXPECT_EQ(orphan->persistent, 1);
  EXPECT_EQ(orphan->numComponents, 1);
  // A self-closing archetype row is a whole archetype.
  EXPECT_NE(FindByName("plain"), nullptr);
}

// An override copies the parameter block but not the lists it points to. Code that changed a
// list's contents through one archetype would therefore change it for its relatives too.
TEST_F(ArchetypeTest, ChildOverrideLeavesTheParentsBlockAndSharesItsLists) {
  Parse(R"(<archetypes>
    <archetype name="base">
      <component name="g" type="gadget">
        <float name="radius" value="1"/>
        <bool name="visible" value="1"/>
        <list name="targets"><item value="x"/></list>
      </component>
    </archetype>
    <archetype name="derived" parent="base">
      <component name="g" type="gadget"><float name="radius" value="2"/></component>
    </archetype>
  </archetypes>)");
  const Archetype* base = FindByName("base");
  const Archetype* derived = FindByName("base|derived");
  ASSERT_TRUE(base && derived);
  // The expected block is the parent's with only the first word replaced. Comparing all 164 bytes
  // shows that the flag at 24 and the list address at 40 came through the copy unchanged.
  std::vector<u8> expected(base->components[0].params, base->components[0].params + kGadgetSize);
  be_store<f32>(expected.data(), 2.0f);
  EXPECT_EQ(std::memcmp(derived->components[0].params, expected.data(), kGadgetSize), 0);
  EXPECT_EQ(F(base, 0, 0), 1.0f);
  EXPECT_EQ(L(derived, 0, 40), L(base, 0, 40));
}

// Finding a name follows renames until an archetype turns up, so "a" goes through "b" to "c". "x"
// and "y" point at each other, and that search must end with null and a line instead of running
// on.
TEST_F(ArchetypeTest, RenamesChainAndLoopsEnd) {
  Parse(R"(<archetypes>
    <renaming>
      <rename from="A" to="B"/>
      <rename from="B" to="C"/>
      <rename from="X" to="Y"/>
      <rename from="Y" to="X"/>
    </renaming>
    <archetype name="C"/>
  </archetypes>)");
  const Archetype* c = FindByName("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FindByName("a"), c);
  EXPECT_EQ(FindByName("b"), c);
  ConsoleCapture console;
  EXPECT_EQ(FindByName("x"), nullptr);
  EXPECT_TRUE(console.Contains("go round in a loop"));
  EXPECT_EQ(FindByName("nothing"), nullptr);

  std::string many = "<archetypes><renaming>";
  // Renames from the earlier file are still in the table, so only part of these 40 fit. With 4
  // kept before, old0 to old27 bring it to 32, and the remaining 12 each get a line.
  for (int i = 0; i < 40; ++i) many += "<rename from=\"old" + std::to_string(i) + "\" to=\"c\"/>";
  many += "</renaming></archetypes>";
  console.Clear();
  Parse(many);
  EXPECT_EQ(FindByName("old27"), c);
  EXPECT_EQ(FindByName("old28"), nullptr);  // 4 + 28 renames fill the table
  EXPECT_EQ(console.Count("renames are kept already"), 12);
}

// Goes past the limits in one text and checks that what fits is still kept: an overrun drops the
// excess with a console line, not the whole archetype.
TEST_F(ArchetypeTest, CapacitiesAreRefusedWithAConsoleLine) {
  std::string text = "<archetypes><archetype name=\"big\"><component name=\"g\" type=\"gadget\">";
  text += "<list name=\"targets\">";
  for (int i = 0; i < 25; ++i) text += "<item value=\"i" + std::to_string(i) + "\"/>";
  text += "</list>";
  // The table is declared as one list of two items. The third item has no row to go to and the
  // second list no column, and both together give a single line.
  text += "<multilist name=\"waypoints\" numlists=\"1\" numitems=\"2\"><mllist type=\"float\">";
  text += "<mlitem value=\"1\"/><mlitem value=\"2\"/><mlitem value=\"3\"/></mllist>";
  text += "<mllist type=\"float\"><mlitem value=\"4\"/></mllist></multilist>";
  // 100000 times 100000 cells is more than 32 bits can count. The table is refused, and the one
  // read just before stays in the field.
  text += "<multilist name=\"waypoints\" numlists=\"100000\" numitems=\"100000\"></multilist>";
  text += "</component>";
  // "g" is the first component, so s0 to s14 fill the sixteen places and s15 and s16 are refused.
  for (int i = 0; i < 17; ++i) text += "<component name=\"s" + std::to_string(i) + "\" type=\"sound\"/>";
  // Same name as the first component but another type. Volume and radius both lie at offset 0, so
  // the check that this word is still 0 shows that the row was not written into the gadget's
  // block.
  text += "<component name=\"g\" type=\"sound\"><float name=\"volume\" value=\"1\"/></component>";
  text += "</archetype></archetypes>";
  ConsoleCapture console;
  Parse(text);
  const Archetype* a = FindByName("big");
  ASSERT_NE(a, nullptr);
  const ComponentListHeader* targets = L(a, 0, 40);
  ASSERT_NE(targets, nullptr);
  EXPECT_EQ((u32)targets->count, 20u);
  EXPECT_TRUE(console.Contains("a list holds 20 items at most"));
  const ComponentListHeader* table = L(a, 0, 44);
  ASSERT_NE(table, nullptr);
  // Item 1 is the second row's only cell. It keeps 2, so the dropped cells did not overwrite the
  // table.
  EXPECT_EQ(be_load<f32>(&table->Items()[1]), 2.0f);
  EXPECT_EQ(console.Count("has more cells, they are dropped"), 1);
  EXPECT_TRUE(console.Contains("table waypoints of 100000 lists of 100000 items refused"));
  // Sixteen components are kept; an inherited name with another type is refused.
  EXPECT_EQ(a->numComponents, 16);
  EXPECT_EQ(a->components[15].name, CrcLower("s14"));
  EXPECT_TRUE(console.Contains("s15 not kept"));
  EXPECT_TRUE(console.Contains("has the name of a component of type"));
  EXPECT_EQ(W(a, 0, 0), 0u);

  // The store holds 256 lists; the 257th is refused.
  console.Clear();
  std::string lists = "<archetypes>";
  // "targets" and "waypoints" of the archetype above already hold two places, so 254 of these 260
  // lists fit and 260 + 2 - 256 = 6 are refused.
  for (int i = 0; i < 260; ++i)
    lists += "<archetype name=\"l" + std::to_string(i) +
             "\"><component name=\"g\" type=\"gadget\"><list name=\"targets\"><item value=\"x\"/></list>"
             "</component></archetype>";
  lists += "</archetypes>";
  Parse(lists);
  EXPECT_EQ(ArchetypeMgr::NumLists(), kArchetypeMaxLists);
  EXPECT_EQ(console.Count("the list store holds 256 lists already"), 260 + 2 - kArchetypeMaxLists);
  ASSERT_NE(FindByName("l259"), nullptr);
  // An archetype whose list was refused is still made, with 0 in the field, which reads as no
  // list.
  EXPECT_EQ(W(FindByName("l259"), 0, 40), 0u);
}

// An archetype counts only once its closing tag is read. "whole" is complete and stays, while
// "cut" is dropped although its component and list had been started.
TEST_F(ArchetypeTest, AFileThatEndsInsideAnArchetypeDropsIt) {
  ConsoleCapture console;
  ReportFileScope file("data/objects/cut.at");  // as the data base names the file it hands on
  Parse(
      "<archetypes><archetype name=\"whole\"/><archetype name=\"cut\"><component name=\"g\" type=\"gadget\">"
      "\n<list name=\"targets\"><item value=\"x\"/>");
  EXPECT_NE(FindByName("whole"), nullptr);
  EXPECT_EQ(FindByName("cut"), nullptr);
  // The line names the archetype by the name the file gave, not by its key.
  EXPECT_TRUE(
      console.Contains("ArchetypeMgr: data/objects/cut.at line 2: the file ends inside archetype 'cut', which "
                       "is dropped"))
      << console.Text();
}

// A value given twice, where the last one is taken without a word (a parameter row twice for
// one component, a component twice in one archetype, an archetype again with other rows than
// before by the same file or another), and a component of a type no component has (a misspelt type, whose rows are
// ignored), each get a line naming the file, its lines, the archetype and the component.
TEST_F(ArchetypeTest, RowsGivenTwiceAndUnknownTypesAreNamed) {
  const char* kBefore = R"(<archetypes><archetype name="g"><component name="m" type="gadget">
<float name="radius" value="1"/><list name="targets"><item value="a"/></list></component></archetype></archetypes>)";
  // "Again" is judged by the resulting values, not by the text: other spacing, another order of
  // rows or 1.0 for 1 count as the same, while a different list item does not. Repeats are
  // accepted without a line when a child overrides its parent, or when the same file is read anew.
  // Two cases are used again by index after the loop, so cases 0 and 3 must keep their places.
  const struct {
    const char* what;
    std::string text;  // read after kBefore (read as data/objects/before.at), as the file below
    const char* line;  // null: none
    f32 radius;        // archetype g's, after
    const char* file = "data/objects/twice.at";
  } cases[] = {
      {"a parameter row twice",
       "<archetypes><archetype name=\"h\">\n<component name=\"m\" type=\"gadget\">\n<float name=\"radius\" "
       "value=\"2\"/>\n<float name=\"radius\" value=\"3\"/>\n</component></archetype></archetypes>",
       "ArchetypeMgr: data/objects/twice.at line 4: archetype 'h', component 'm', parameter radius is given twice "
       "(first at line 3): the last one is taken\n",
       1},
      {"a list twice",
       "<archetypes><archetype name=\"h\"><component name=\"m\" type=\"gadget\">\n<list name=\"targets\"/>\n"
       "<list name=\"targets\"><item value=\"b\"/></list></component></archetype></archetypes>",
       "ArchetypeMgr: data/objects/twice.at line 3: archetype 'h', component 'm', parameter targets is given twice "
       "(first at line 2)",
       1},
      {"a component twice",
       "<archetypes><archetype name=\"h\">\n<component name=\"m\" type=\"gadget\"/>\n<component name=\"m\" "
       "type=\"gadget\"><float name=\"radius\" value=\"2\"/></component></archetype></archetypes>",
       "ArchetypeMgr: data/objects/twice.at line 3: archetype 'h', component 'm' is given twice (first at line 2): the "
       "rows of both go to the one component\n",
       1},
      {"a misspelt type",
       "<archetypes><archetype name=\"h\">\n<component name=\"m\" type=\"Gadgte\"><float name=\"radius\" "
       "value=\"2\"/></component></archetype></archetypes>",
       "ArchetypeMgr: data/objects/twice.at line 2: archetype 'h', component 'm': type 'gadgte' is no component type, "
       "the component and its rows are ignored\n",
       1},
      {"an archetype again with other rows",
       "<archetypes>\n<archetype name=\"g\"><component name=\"m\" type=\"gadget\"><float name=\"radius\" "
       "value=\"4\"/><list name=\"targets\"><item value=\"a\"/></list></component></archetype></archetypes>",
       "ArchetypeMgr: archetype 'g' (data/objects/twice.at line 2) is given again with other rows than in "
       "data/objects/before.at line 1: the later one is taken\n",
       4},
      {"an archetype given twice by one file",
       "<archetypes><archetype name=\"h\"/>\n<archetype name=\"h\" persistent=\"false\"/></archetypes>",
       "ArchetypeMgr: archetype 'h' (data/objects/twice.at line 2) is given again with other rows than in "
       "data/objects/twice.at line 1: the later one is taken\n",
       1},
      // A file read anew may change what it gives.
      {"the same file read anew with other rows",
       "<archetypes>\n<archetype name=\"g\"><component name=\"m\" type=\"gadget\"><float name=\"radius\" "
       "value=\"6\"/></component></archetype></archetypes>",
       nullptr, 6, "data/objects/before.at"},
      {"an archetype again with another list",
       "<archetypes><archetype name=\"g\"><component name=\"m\" type=\"gadget\"><float name=\"radius\" "
       "value=\"1\"/><list name=\"targets\"><item value=\"b\"/></list></component></archetype></archetypes>",
       "is given again with other rows than in data/objects/before.at line 1", 1},
      {"an archetype again with the same rows",
       "<archetypes>\n\n<archetype name=\"g\">  <component name=\"m\" type=\"gadget\"><list name=\"targets\">"
       "<item value=\"a\"/></list><float name=\"radius\" value=\"1.0\"/></component></archetype></archetypes>",
       nullptr, 1},
      {"a child giving an inherited component and parameter again",
       "<archetypes><archetype name=\"h\" parent=\"g\"><component name=\"m\" type=\"gadget\"><float "
       "name=\"radius\" value=\"5\"/></component></archetype></archetypes>",
       nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchetypeMgr::Destroy();
    ArchetypeMgr::Create();
    Register();
    {
      ReportFileScope file("data/objects/before.at");
      Parse(kBefore);
    }
    ConsoleCapture console;
    ReportFileScope file(c.file);
    Parse(c.text);
    // Counts line breaks, so any extra message fails the case, not only a repeat of the expected
    // one.
    EXPECT_EQ(console.Count("\n"), c.line ? 1 : 0) << console.Text();
    if (c.line) EXPECT_EQ(console.Count(c.line), 1) << console.Text();
    ASSERT_NE(FindByName("g"), nullptr);
    EXPECT_EQ(F(FindByName("g"), 0, 0), c.radius);
  }
  // The last row is the one taken; the misspelt type's component is not made.
  ConsoleCapture console;
  // Read again outside the loop, because the loop only checks archetype "g" while these two texts
  // define "h".
  Parse(cases[0].text);
  EXPECT_EQ(F(FindByName("h"), 0, 0), 3.0f);
  Parse(cases[3].text);
  EXPECT_EQ(FindByName("h")->numComponents, 0);
}

// Reading a known name fills the existing record in place. Pointers to an archetype taken before
// the second read stay valid and see the new flags, components and values.
TEST_F(ArchetypeTest, ReadingAnArchetypeAgainKeepsItsRecord) {
  Parse(R"(<archetypes><archetype name="again"><component name="s" type="sound">
    <float name="volume" value="1"/></component></archetype></archetypes>)");
  const Archetype* first = FindByName("again");
  ASSERT_NE(first, nullptr);
  Parse(R"(<archetypes><archetype name="again" persistent="no"><component name="s" type="sound">
    <float name="volume" value="2"/></component><component name="t" type="sound"/></archetype></archetypes>)");
  EXPECT_EQ(FindByName("again"), first);
  EXPECT_EQ(first->persistent, 0);
  EXPECT_EQ(first->numComponents, 2);
  EXPECT_EQ(F(first, 0, 0), 2.0f);
}

TEST_F(ArchetypeTest, TextAndCompiledFormsGiveTheSameArchetypes) {
  Parse(kGadgets);
  Parse(R"(<archetypes>
    <archetype name="base" eventscript="e">
      <component name="g" type="gadget"><list name="targets"><item value="x"/><item value="y"/></list>
        <multilist name="waypoints" numlists="2" numitems="1"><mllist type="crc32"><mlitem value="p"/></mllist>
        </multilist></component>
      <component name="s" type="sound"><float name="volume" value="0.25"/></component>
    </archetype>
    <archetype name="derived" parent="base" deprecated="yes">
      <component name="s" type="sound"><int name="loop" value="1"/></component>
    </archetype>
    <archetype name="empty"/>
  </archetypes>)");
  // Taken by value before the manager is destroyed. It holds list contents in place of addresses,
  // since the lists lie elsewhere after loading and a plain comparison of the blocks would differ.
  const ArchetypeSnapshot text = ArchetypeSnapshot::Take();
  // "gadgets", "base", "base|derived" and "empty".
  ASSERT_EQ(text.archetypes.size(), 4u);

  std::vector<u8> compiled;
  // The writer takes its input from the manager, so it must run before Destroy, and it returns the
  // number of archetypes written.
  EXPECT_EQ(AtWriter_Write(compiled), 4);
  ArchetypeMgr::Destroy();
  ArchetypeMgr::Create();
  // The compiled form does not bring the component types with it. Without this, the load would
  // stop at the first component as "not registered".
  Register();
  ASSERT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(compiled.data()), (int)compiled.size()), 1);
  EXPECT_EQ(ArchetypeSnapshot::Take(), text);
  // The list shared by base and derived is one list again.
  EXPECT_EQ(L(FindByName("base"), 0, 40), L(FindByName("base|derived"), 0, 40));
}

TEST_F(ArchetypeTest, BadCompiledFilesAreRefusedWhereTheyGoWrong) {
  Parse(kGadgets);
  std::vector<u8> good;
  AtWriter_Write(good);
  ArchetypeMgr::Destroy();
  ArchetypeMgr::Create();
  Register();

  // Every cut short file is refused without reading past its end.
  for (size_t n = 0; n < good.size(); ++n) {
    ConsoleCapture console;
    // The magic alone, 4 bytes, is taken as a file with nothing in it and gives 1. Every other
    // shorter length gives 0.
    EXPECT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(good.data()), (int)n), n <= 4 ? (n == 4) : 0) << n;
  }
  EXPECT_EQ(FindByName("gadgets"), nullptr);

  // Hand-made files: one archetype with one gadget component and its two list references.
  struct Case {
    const char* what;
    std::vector<u32> change;  // word index, value, ...
    std::vector<u32> tail;    // words that replace the two list references
    int result;
    const char* line;
    bool kept;  // the archetype was read
  };
  constexpr u32 kRecordWords = sizeof(ArchetypeFileRecord) / 4;
  constexpr u32 kEntry = 2 + kRecordWords;  // word index of the entry
  const u32 none = (u32)kArchetypeListNone, inl = (u32)kArchetypeListInline;
  // Word 1 is the number of archetypes, word 4 the number of components, and kEntry + 1 the
  // component's type. The result and "kept" are separate: a bad list reference costs only that
  // list, so the load gives 1, whereas claiming two archetypes gives 0 but leaves the first one
  // loaded. In the disagreeing list the reference says 1 item and the list itself says 5.
  const Case cases[] = {
      {"sound file", {}, {none, none}, 1, nullptr, true},
      {"unknown type", {kEntry + 1, 0x1234}, {none, none}, 0, "is not registered", false},
      {"list position not in the store", {}, {77, none}, 1, "list reference 77 is not in the store", true},
      {"inline list whose count disagrees", {}, {inl, 1, 4, 5, 0xAB, none}, 1, "a list says 5 items where 1", true},
      {"inline list past the end", {}, {inl, 1000, 4, 1000}, 0, "passes the end", false},
      {"negative component count", {4, 0xFFFFFFFF}, {none, none}, 0, "has -1 components", false},
      {"wrong magic", {0, 0x12345678}, {none, none}, 0, "not a compiled archetype file", false},
      {"more archetypes than the file holds", {1, 2}, {none, none}, 0, "needs 88 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchetypeMgr::Destroy();
    ArchetypeMgr::Create();
    Register();
    std::vector<u32> words = {kArchetypeMagic, 1, CrcLower("handmade"), 0x00010000, 1};
    words.resize(2 + kRecordWords, 0);
    words.insert(words.end(), {CrcLower("g"), kGadget, 0, (u32)kGadgetSize});
    words.resize(words.size() + kGadgetSize / 4, 0);
    words.insert(words.end(), c.tail.begin(), c.tail.end());
    // Walks the pairs of index and value. An empty list of changes does nothing, because k + 1 is
    // compared and not size - 1, which would wrap around.
    for (size_t k = 0; k + 1 < c.change.size(); k += 2) words[c.change[k]] = c.change[k + 1];
    std::vector<u8> bytes(4 * words.size());
    for (size_t k = 0; k < words.size(); ++k) be_store<u32>(bytes.data() + 4 * k, words[k]);
    ConsoleCapture console;
    ReportFileScope file("data/objects/handmade.at");
    EXPECT_EQ(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), (int)bytes.size()), c.result);
    if (c.line) {
      EXPECT_TRUE(console.Contains(c.line)) << console.Text();
      EXPECT_TRUE(console.Contains("ArchetypeMgr::LoadFile: data/objects/handmade.at: ")) << console.Text();
    }
    const Archetype* a = FindByName("handmade");
    EXPECT_EQ(a != nullptr, c.kept);
    if (!a) continue;
    ASSERT_EQ(a->numComponents, 1);
    EXPECT_EQ(a->persistent, 1);
    const ComponentListHeader* targets = L(a, 0, 40);
    // Of the inline cases only the disagreeing one gets this far. The count of the reference wins
    // over the list's own, so the list has 1 item and not 5, and nothing past 0xAB is read as an
    // item.
    if (c.tail[0] == inl) {
      ASSERT_NE(targets, nullptr);
      EXPECT_EQ((u32)targets->count, 1u);
      EXPECT_EQ((u32)targets->Items()[0], 0xABu);
    } else {
      // A reference to no list and one to position 77, which is not in the store, both leave the
      // field at 0.
      EXPECT_EQ(targets, nullptr);
    }
  }
}

TEST_F(ArchetypeTest, TheDataBaseHandsArchetypeFilesToTheManager) {
  // Plays the data base's part: puts the bytes in a heap buffer, fills a queue entry and calls the
  // handler of the ".at" extension. Text and compiled bytes take the same way in, so the choice
  // between them is made from the contents.
  auto handle = [](const std::string& bytes) {
    DBFileQEntry e = {};
    e.buffer = _Mem_Alloc((u32)bytes.size());
    std::memcpy(e.buffer, bytes.data(), bytes.size());
    e.length = (u32)bytes.size();
    std::strcpy(e.name, "test.at");
    Dataset_ExtensionCB_at(&e, ".at", nullptr);
  };
  handle(R"(<archetypes><archetype name="fromtext"><component name="s" type="sound"/></archetype></archetypes>)");
  ASSERT_NE(FindByName("fromtext"), nullptr);
  std::vector<u8> compiled;
  AtWriter_Write(compiled);
  ArchetypeMgr::Destroy();
  // The data base reaches the manager through this pointer, and Destroy clears it so that no file
  // is handed to a manager that is gone. Create must come before the next file.
  EXPECT_EQ(DBFix_Loaders.parseArchetypes, nullptr);
  ArchetypeMgr::Create();
  Register();
  // Built from a range, so zero bytes inside the compiled data do not end the string early.
  handle(std::string(compiled.begin(), compiled.end()));
  EXPECT_NE(FindByName("fromtext"), nullptr);
}

TEST(ContainerKinds, RegistryFindsKindsAndRefusesThe65th) {
  ASSERT_TRUE(gKindRegistered);
  EXPECT_EQ(ComponentContainerMgr::FindFactory((int)CrcLower("archetypekind")), &gGfxKind);
  EXPECT_EQ(ComponentContainerMgr::FindFactory((int)CrcLower("nosuchkind")), nullptr);
  // The search from factory back to key has to come before the filling below, which registers the
  // same factory under key 1 many more times.
  EXPECT_EQ(ComponentContainerMgr::FindFactoryName(&gGfxKind), (int)CrcLower("archetypekind"));
  // The registry is global and outlives this test, so its count is saved here and put back at the
  // end. Otherwise it would stay full for whatever runs later in the process.
  const int saved = ComponentContainerMgr_nPreRegistered;
  ConsoleCapture console;
  while (ComponentContainerMgr_nPreRegistered < kContainerKindsMax)
    ComponentContainerMgr::PreRegisterFactory(1, &gGfxKind);
  // The table is full now. Key 2 was not used before, so finding nothing under it shows that this
  // registration was refused.
  ComponentContainerMgr::PreRegisterFactory(2, &gGfxKind);
  EXPECT_EQ(ComponentContainerMgr::FindFactory(2), nullptr);
  EXPECT_TRUE(console.Contains("64 kinds are registered already"));
  // Lowering the count drops the entries added here, while those registered at start-up lie below
  // it and stay.
  ComponentContainerMgr_nPreRegistered = saved;
}

}  // namespace
