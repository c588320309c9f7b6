/*
 * Exercises the descriptor manager from XML text and from its compiled binary form, and checks the
 * records, console lines and heap use that result. The fixture builds a new manager for each test
 * and registers four types: two described by field tables, one plain block of bytes and one with
 * its own parser. Tests feed text through Add or bytes through LoadFile, then read the records
 * back by name, id or type. The manager is static state, so creating it must come before
 * registering types, and registering before loading. Records carry a group number, which flushing
 * and replacing work by.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/reportfile.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

// A test type that has a field of every kind, a list and a selectable group.
struct Shot {
  be_f32 delay;
  be_s32 damage;
};
// The numbers beside the fields are their field kinds. numShots counts the rows read into shots;
// fireModes needs no counter, because its elements are picked by name.
struct Weapon {
  be_f32 range;       // 1
  be_s32 ammo;        // 2
  be_f32 arc;         // 3
  be_f32 cosArc;      // 4
  be_f32 cosHalfArc;  // 5
  be_f32 offset[3];   // 6
  be_s32 automatic;   // 7
  be_f32 spare;       // 8
  be_u32 sound;       // 9
  be_u32 mesh[4];     // 10
  char label[8];      // 11
  be_f32 colour[4];   // 12
  be_s32 mode;        // 13
  be_s32 flags;       // 14
  be_u32 converted;   // 15
  be_s32 numShots;
  Shot shots[10];
  Shot fireModes[3];
};
// Pins the big-endian layout. label starts at 20 + 12 + 4 + 4 + 4 + 16 = 60, and shots (80 bytes)
// and fireModes (24 bytes) follow numShots, so 100 + 80 + 24 = 204. The compiled-file cases rely
// on that 204.
static_assert(offsetof(Weapon, label) == 60 && offsetof(Weapon, numShots) == 96 && sizeof(Weapon) == 204);

constexpr s32 kWeaponId = (s32)CrcExact("weapon");
constexpr s32 kCameraId = (s32)CrcExact("camera");
constexpr s32 kBlobId = (s32)CrcExact("blob");
constexpr s32 kCustomId = (s32)CrcExact("custom");

// The position in the list is the value: "burst" is enum value 1, and "auto" is also element 2 of
// fireModes.
const char* kModeNames[] = {"single", "burst", "auto"};
// The position is the bit number, so "a" is 1, "b" is 2 and "c" is 4.
const char* kFlagNames[] = {"a", "b", "c"};

// Matches only the lower-case spelling. The test gives "X12" and expects 1234, which shows that
// the text is lower-cased before it gets here; other text gives 1.
unsigned Convert(const char* text) { return std::strcmp(text, "x12") == 0 ? 1234u : 1u; }

// The entry is value-initialised, so defaults, names, select and convert stay zero or null until
// the caller sets them through t.back().
DescriptorEntry Field(u32 kind, u32 offset, const char* name) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  return e;
}
// Starts a group: the entries after it, up to the next group, are its fields. With the default
// arguments the fields sit directly in the record; with a stride and count they sit in each
// element of an array that starts at offset.
DescriptorEntry Group(const char* tag, u32 offset = 0, u32 stride = 0, s32 count = 0, u32 countOffset = 0) {
  DescriptorEntry e = Field(kDescGroup, offset, tag);
  e.length = stride;
  e.count = count;
  e.countOffset = countOffset;
  return e;
}

// The table is static because Register hands out its data pointer, which has to stay valid in
// every test. Order matters: a field belongs to the group entry before it, so "delay" and "damage"
// can appear under both "shot" and "firemode" with different defaults.
const std::vector<DescriptorEntry>& WeaponTable() {
  static const std::vector<DescriptorEntry> table = [] {
    std::vector<DescriptorEntry> t;
    t.push_back(Group("stats"));
    t.push_back(Field(kDescFloat, offsetof(Weapon, range), "range"));
    t.back().defaultFloat = 12.5f;
    t.push_back(Field(kDescInt, offsetof(Weapon, ammo), "ammo"));
    t.back().defaultWord = 30;
    t.push_back(Field(kDescAngle, offsetof(Weapon, arc), "arc"));
    // An angle default is stored as it stands, in radians, whereas the attribute text is in
    // degrees. The cosine kinds below differ: their default of 60 is in degrees and goes through
    // the cosine, giving about 0.5 and, for the half angle, cos 30 = 0.866.
    t.back().defaultFloat = 0.25f;
    t.push_back(Field(kDescCosAngle, offsetof(Weapon, cosArc), "cosarc"));
    t.back().defaultFloat = 60.0f;
    t.push_back(Field(kDescCosHalfAngle, offsetof(Weapon, cosHalfArc), "cosharc"));
    t.back().defaultFloat = 60.0f;
    t.push_back(Field(kDescVector, offsetof(Weapon, offset), "offset"));
    t.back().defaultVector[0] = 1.0f, t.back().defaultVector[1] = 2.0f, t.back().defaultVector[2] = 3.0f;
    t.push_back(Field(kDescBool, offsetof(Weapon, automatic), "automatic"));
    t.back().defaultWord = 1;
    t.push_back(Field(kDescFloatNoDefault, offsetof(Weapon, spare), "spare"));
    // A value that must not show up: the defaults test expects spare to be 0, not 99.
    t.back().defaultFloat = 99.0f;
    t.push_back(Field(kDescCrc, offsetof(Weapon, sound), "sound"));
    t.back().defaultWord = 0xABCD;
    t.push_back(Field(kDescLodCrc, offsetof(Weapon, mesh), "mesh"));
    t.back().length = 4;
    t.push_back(Field(kDescString, offsetof(Weapon, label), "label"));
    t.back().length = 8;
    t.push_back(Field(kDescColour, offsetof(Weapon, colour), "colour"));
    // Packed with alpha in the top byte, then red, green and blue. 0x80FF0033 becomes red 1.0,
    // green 0.0, blue 0x33/255 = 0.2 and alpha 128/255, stored in red, green, blue, alpha order.
    t.back().defaultWord = 0x80FF0033;
    t.push_back(Field(kDescEnum, offsetof(Weapon, mode), "mode"));
    // The enum default is an index, here "auto". For the bit field below, the same 2 is a mask,
    // here just "b".
    t.back().names = kModeNames, t.back().count = 3, t.back().defaultWord = 2;
    t.push_back(Field(kDescBitField, offsetof(Weapon, flags), "flags"));
    t.back().names = kFlagNames, t.back().count = 3, t.back().defaultWord = 2;
    t.push_back(Field(kDescConverted, offsetof(Weapon, converted), "converted"));
    t.back().convert = Convert, t.back().defaultWord = 7;
    // Offsets of the following fields are relative to one Shot, not to the Weapon. Rows fill the
    // elements in turn and numShots receives how many were read, at most 10.
    t.push_back(Group("shot", offsetof(Weapon, shots), sizeof(Shot), 10, offsetof(Weapon, numShots)));
    t.push_back(Field(kDescFloat, offsetof(Shot, delay), "delay"));
    t.back().defaultFloat = 0.5f;
    t.push_back(Field(kDescInt, offsetof(Shot, damage), "damage"));
    t.back().defaultWord = 5;
    t.push_back(Group("firemode", offsetof(Weapon, fireModes), sizeof(Shot), 3));
    // The row's "kind" attribute is looked up in names and the index picks the element, so
    // kind="Auto" writes fireModes[2] whichever row it stands in.
    t.back().select = "kind", t.back().names = kModeNames;
    t.push_back(Field(kDescFloat, offsetof(Shot, delay), "delay"));
    t.back().defaultFloat = 1.0f;
    t.push_back(Field(kDescInt, offsetof(Shot, damage), "damage"));
    t.back().defaultWord = 9;
    return t;
  }();
  return table;
}

// A second small type; its fix-up counts its calls.
struct Camera {
  be_f32 fov;
  be_s32 fixed;
};
const std::vector<DescriptorEntry>& CameraTable() {
  static const std::vector<DescriptorEntry> table = [] {
    std::vector<DescriptorEntry> t;
    t.push_back(Group("view"));
    t.push_back(Field(kDescFloat, offsetof(Camera, fov), "fov"));
    t.back().defaultFloat = 60.0f;
    return t;
  }();
  return table;
}

// Filled by the fix-up functions in call order and cleared in SetUp, so that a test sees only its
// own calls.
std::vector<std::string> gFixups;
void FixWeapon(void* r) { gFixups.push_back("weapon " + std::to_string(static_cast<Weapon*>(r)->ammo.get())); }
void FixCamera(void* r) {
  Camera* c = static_cast<Camera*>(r);
  c->fixed = 1;  // the same result however often it runs
  gFixups.push_back("camera");
}

// A type with its own parser: reads "id" as the name CRC and "value" into the record.
Heap* gParserHeap = nullptr;
// The returned id becomes the name CRC of the record, so a look-up by id 77 finds an element with
// id="77". An attribute that is left out keeps the 0 set here. The current core heap is noted so a
// test can compare it with the manager's own heap.
int ParseCustom(XML* xml, void* record) {
  gParserHeap = Mem_pCore1Heap;
  int id = 0, value = 0;
  XML_Tag1i(xml, "id", &id);
  XML_Tag1i(xml, "value", &value);
  be_store<s32>(record, value);
  // Moves the reader past the rest of the element, so that loading carries on with the next one.
  XML_SkipSection(xml);
  return id;
}

struct Descs : testing::Test {
  void SetUp() override {
    gFixups.clear();
    DescMgr::Create(kDescMgrHeapSize);
    // A fatal assertion, so that Register does not run without a manager.
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    Register();
  }
  void TearDown() override { DescMgr::Destroy(); }
  // Kept apart from SetUp because the round-trip test destroys the manager and has to register the
  // types again. The order counts too: fix-ups run by type in registration order, weapons before
  // cameras.
  static void Register() {
    DescMgr::RegisterType(kWeaponId, "weapon", nullptr, FixWeapon, sizeof(Weapon), WeaponTable().data(),
                          (int)WeaponTable().size(), nullptr);
    DescMgr::RegisterType(kCameraId, "camera", nullptr, FixCamera, sizeof(Camera), CameraTable().data(),
                          (int)CameraTable().size(), nullptr);
    DescMgr::RegisterType(kBlobId, "blob", nullptr, nullptr, 16, nullptr, 0, nullptr);
    DescMgr::RegisterType(kCustomId, "custom", ParseCustom, nullptr, 4, nullptr, 0, nullptr);
  }
  static void Add(const std::string& body, int group = 1) {
    const std::string text = "<?xml version=\"1.0\"?>\n<descriptors>\n" + body + "\n</descriptors>\n";
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  static Weapon* Find(const char* name) { return static_cast<Weapon*>(DescMgr::FindName(name, kWeaponId)); }
  static u32 FreeBytes() { return Heap_FreeBytes(DescMgr::GetHeap()); }
};

std::vector<f32> Floats(const be_f32* p, int n) {
  std::vector<f32> v;
  for (int i = 0; i < n; ++i) v.push_back(p[i]);
  return v;
}

// Each case loads a weapon of the same name into the same group and so replaces the one before.
// Fields the case does not name are back at their defaults, which is why "sideways" gives 2 and
// not the 1 left by "BURST".
TEST_F(Descs, EveryFieldKindReadsItsAttribute) {
  struct Case {
    const char* attributes;
    std::function<void(const Weapon&)> check;
  };
  const Case cases[] = {
      {"range=\"2.5\"", [](const Weapon& w) { EXPECT_EQ(w.range, 2.5f); }},
      {"ammo=\"-7\"", [](const Weapon& w) { EXPECT_EQ(w.ammo, -7); }},
      {"arc=\"90\" cosarc=\"90\" cosharc=\"90\"",
       [](const Weapon& w) {
         // 90 degrees is converted to radians. The cosine is taken of that rounded float, so it
         // comes out as a tiny negative number instead of 0; the half angle gives cos 45.
         EXPECT_EQ(w.arc, 1.5707964f);
         EXPECT_EQ(w.cosArc, -4.37113883e-08f);
         EXPECT_EQ(w.cosHalfArc, 0.70710677f);
       }},
      {"offset=\"4 -5 6.5\"",
       [](const Weapon& w) {
         EXPECT_EQ(Floats(w.offset, 3), (std::vector<f32>{4, -5, 6.5f}));
       }},
      {"automatic=\"no\"", [](const Weapon& w) { EXPECT_EQ(w.automatic, 0); }},
      {"spare=\"3\"", [](const Weapon& w) { EXPECT_EQ(w.spare, 3.0f); }},
      {"sound=\"Boom\"", [](const Weapon& w) { EXPECT_EQ(w.sound, CrcExact("boom")); }},
      {"mesh=\"Gun_A\"",
       [](const Weapon& w) {
         // The name is hashed in lower case; the three words after it hold the hashes of the same
         // name with "_lod1" to "_lod3" added.
         EXPECT_EQ(w.mesh[0], CrcExact("gun_a"));
         EXPECT_EQ(w.mesh[1], CrcExact("gun_a_lod1"));
         EXPECT_EQ(w.mesh[2], CrcExact("gun_a_lod2"));
         EXPECT_EQ(w.mesh[3], CrcExact("gun_a_lod3"));
       }},
      // Seven characters and the terminator; case as written.
      {"label=\"LongLabelText\"",
       [](const Weapon& w) { EXPECT_EQ(std::string(w.label, 8), std::string("LongLab\0", 8)); }},
      {"colour=\"300 -5 128 255\"",
       [](const Weapon& w) {
         // Components are given as 0 to 255, clamped and divided by 255: 300 becomes 1.0, -5
         // becomes 0.0 and 128 becomes 0.5019608.
         EXPECT_EQ(Floats(w.colour, 4), (std::vector<f32>{1.0f, 0.0f, 0.5019608f, 1.0f}));
       }},
      {"mode=\"BURST\"", [](const Weapon& w) { EXPECT_EQ(w.mode, 1); }},
      {"mode=\"sideways\"", [](const Weapon& w) { EXPECT_EQ(w.mode, 2); }},  // no match: the default stays
      {"flags=\"A|c unknown\"", [](const Weapon& w) { EXPECT_EQ(w.flags, 5); }},
      {"converted=\"X12\"", [](const Weapon& w) { EXPECT_EQ(w.converted, 1234u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Add(std::string("<weapon name=\"w\"><stats ") + c.attributes + "/></weapon>");
    ASSERT_NE(Find("w"), nullptr);
    c.check(*Find("w"));
  }
}

TEST_F(Descs, DefaultsFillEveryFieldAndElement) {
  // An element closed in its own row ends the descriptor there.
  Add("<weapon name=\"empty\"/><weapon name=\"plain\"></weapon>");
  for (const char* name : {"plain", "empty"}) {
    SCOPED_TRACE(name);
    const Weapon* w = Find(name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->range, 12.5f);
    EXPECT_EQ(w->ammo, 30);
    EXPECT_EQ(w->arc, 0.25f);  // already in radians
    EXPECT_EQ(w->cosArc, 0.49999997f);
    EXPECT_EQ(w->cosHalfArc, 0.866025388f);
    EXPECT_EQ(Floats(w->offset, 3), (std::vector<f32>{1, 2, 3}));
    EXPECT_EQ(w->automatic, 1);
    EXPECT_EQ(w->spare, 0.0f);  // kinds 8 and 10 write no default
    EXPECT_EQ(w->mesh[0], 0u);
    EXPECT_EQ(w->sound, 0xABCDu);
    EXPECT_EQ(w->label[0], 0);
    EXPECT_EQ(Floats(w->colour, 4), (std::vector<f32>{1.0f, 0.0f, 0.2f, 128 / 255.0f}));
    EXPECT_EQ(w->mode, 2);
    EXPECT_EQ(w->flags, 2);
    EXPECT_EQ(w->converted, 7u);
    EXPECT_EQ(w->numShots, 0);
    // Defaults go into all ten elements although numShots is 0, so an element has sensible values
    // before any row reaches it.
    for (const Shot& s : w->shots) EXPECT_TRUE(s.delay == 0.5f && s.damage == 5);
    for (const Shot& s : w->fireModes) EXPECT_TRUE(s.delay == 1.0f && s.damage == 9);
  }
}

TEST_F(Descs, ListsKeepTheirCapacityAndSelectGroupsPickTheirElement) {
  ConsoleCapture console;
  std::string rows;
  // Twelve rows for a list of ten, with damage 100 to 111. The first ten are kept and rows 110 and
  // 111 are dropped with a console line each, so numShots never passes the array.
  for (int i = 0; i < 12; ++i) rows += "<shot damage=\"" + std::to_string(100 + i) + "\"/>";
  Add("<weapon name=\"w\">" + rows +
      "<firemode kind=\"Auto\" damage=\"77\"/><firemode kind=\"none\" damage=\"1\"/><firemode damage=\"2\"/>"
      "<unknown><stats ammo=\"1\"/></unknown><stats ammo=\"3\" range=\"1\"/><stats ammo=\"4\"/>"
      "</weapon>");
  const Weapon* w = Find("w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->numShots, 10);
  // Each row past the list's capacity gets a line naming the descriptor and the list.
  EXPECT_EQ(console.Count("weapon 'w': a list holds 10 'shot' rows, one more is not read"), 2) << console.Text();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(w->shots[i].damage, 100 + i);
  EXPECT_EQ(w->shots[9].delay, 0.5f);  // attributes a row leaves out keep their defaults
  EXPECT_EQ(w->fireModes[2].damage, 77);
  EXPECT_EQ(w->fireModes[0].damage, 9);  // rows naming no element are ignored
  EXPECT_EQ(w->fireModes[1].damage, 9);
  // An unknown group is skipped with its contents; a later row of a group overwrites
  // only the attributes it has.
  EXPECT_EQ(w->ammo, 4);
  // The first stats row set range to 1; the second gives only ammo and must not put range back to
  // its default of 12.5.
  EXPECT_EQ(w->range, 1.0f);
}

TEST_F(Descs, NamesTypesAndUnknownTags) {
  // A table without groups: only defaults, and the element's rows are passed over.
  static const DescriptorEntry flat[] = {Field(kDescInt, 0, "value")};
  DescMgr::RegisterType(CrcExact("flat"), "flat", nullptr, nullptr, 4, flat, 1, nullptr);
  Add("<flat name=\"f\" value=\"3\"><weapon name=\"inflat\"/></flat><weapon name=\"after\"/>", 2);
  ASSERT_NE(DescMgr::FindName("f", CrcExact("flat")), nullptr);
  // The text says value="3", but a field outside any group is never matched to an attribute, so
  // the entry's default of 0 remains.
  EXPECT_EQ(be_load<s32>(DescMgr::FindName("f", CrcExact("flat"))), 0);
  EXPECT_EQ(Find("inflat"), nullptr);
  EXPECT_NE(Find("after"), nullptr);
  DescMgr::Flush(2);

  Add("<weapon><stats ammo=\"1\"/></weapon>"
      "<weapon name=\"Rifle\"><stats ammo=\"2\"/></weapon>"
      "<camera name=\"cam\"/>"
      "<gadget name=\"g\"><weapon name=\"inside\"/></gadget>"
      "<blob name=\"b\"><weapon name=\"inblob\"/></blob>"
      "<custom id=\"77\" value=\"5\"/>");
  // A nameless descriptor is stored under CRC 0, which no look-up accepts.
  EXPECT_EQ(DescMgr::FindID(0, -1), nullptr);
  // ... and the nameless blob further down took its place.
  EXPECT_EQ(DescMgr::CountByType(kWeaponId), 1);
  // Names are hashed lower-cased.
  ASSERT_NE(Find("rifle"), nullptr);
  EXPECT_EQ(Find("rifle")->ammo, 2);
  // Lower-casing happens when the text is loaded, not in the look-up, so callers have to pass the
  // lower-case name.
  EXPECT_EQ(Find("Rifle"), nullptr);
  EXPECT_EQ(DescMgr::FindID(CrcExact("rifle"), -1), Find("rifle"));
  EXPECT_EQ(DescMgr::FindID(CrcExact("rifle"), kCameraId), nullptr);
  EXPECT_NE(DescMgr::FindName("cam", kCameraId), nullptr);
  // Unknown types are skipped with their contents; a type without a table keeps no name.
  EXPECT_EQ(Find("inside"), nullptr);
  EXPECT_EQ(Find("inblob"), nullptr);
  // The blob is held under CRC 0 in spite of its name="b", so it can only be counted by type.
  EXPECT_EQ(DescMgr::FindName("b", -1), nullptr);
  EXPECT_EQ(DescMgr::CountByType(kBlobId), 1);
  // An own parser names the descriptor and allocates from the caller's heap.
  const void* custom = DescMgr::FindID(77, kCustomId);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(be_load<s32>(custom), 5);
  // While the parser runs, the current core heap must not be the manager's heap, or the parser's
  // own allocations would use up room meant for descriptors.
  EXPECT_NE(gParserHeap, DescMgr::GetHeap());
}

TEST_F(Descs, LookupsByTypeAndFixups) {
  std::string body;
  const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  for (int i = 0; i < 5; ++i)
    body += std::string("<weapon name=\"") + names[i] + "\"><stats ammo=\"" + std::to_string(i) + "\"/></weapon>";
  Add(body + "<camera name=\"cam\"/>");
  void* out[8];
  ASSERT_EQ(DescMgr::FindAllByType(kWeaponId, out, 8), 5);
  EXPECT_EQ(DescMgr::CountByType(kWeaponId), 5);
  // The result is the number of pointers written, capped by the size of the array, not the number
  // that exist.
  EXPECT_EQ(DescMgr::FindAllByType(kWeaponId, out, 3), 3);
  // Table order: by bucket (name CRC modulo 97).
  ASSERT_EQ(DescMgr::FindAllByType(kWeaponId, out, 8), 5);
  u32 lastBucket = 0;
  for (void* p : std::vector<void*>(out, out + 5)) {
    // ammo was set to the index in names, so each record leads back to its name and from there to
    // its bucket. The comparison allows equal buckets, because two names may share one.
    const u32 crc = CrcExact(names[static_cast<Weapon*>(p)->ammo]);
    EXPECT_GE(crc % kDescBuckets, lastBucket);
    lastBucket = crc % kDescBuckets;
  }
  // Types in registration order; running twice gives the same records.
  DescMgr::Fixup();
  DescMgr::Fixup();
  // Two passes over five weapons and one camera: 2 * 6 = 12 calls.
  ASSERT_EQ(gFixups.size(), 12u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gFixups[i].substr(0, 6), "weapon");
  EXPECT_EQ(gFixups[5], "camera");
  EXPECT_EQ(static_cast<Camera*>(DescMgr::FindName("cam", kCameraId))->fixed, 1);
}

TEST_F(Descs, ReplacingAndFlushingByGroup) {
  // Taken before anything is loaded, so that equal free bytes at the end prove that nothing was
  // left allocated.
  const u32 empty = FreeBytes();
  // Gives -1 when no such weapon is found; none of the steps uses -1 as a real ammo value.
  auto ammo = [](const char* name) { return Find(name) ? Find(name)->ammo.get() : -1; };
  // Steps of (text, group) or a flush (group with no text); then what "a" and "b" hold.
  struct Step {
    const char* text;
    int group;
    s32 a, b;
  };
  const Step steps[] = {
      {"<weapon name=\"a\"><stats ammo=\"1\"/></weapon><weapon name=\"b\"><stats ammo=\"10\"/></weapon>", 1, 1, 10},
      {"<weapon name=\"a\"><stats ammo=\"2\"/></weapon>", 2, 2, 10},  // another group: the newer is found
      {nullptr, 2, 1, 10},                                            // ... and its flush shows the older again
      {"<weapon name=\"a\"><stats ammo=\"3\"/></weapon>", 2, 3, 10},
      {"<weapon name=\"a\"><stats ammo=\"4\"/></weapon>", 1, 4, 10},  // replaces group 1's "a"
      {nullptr, 1, 3, -1},                                            // only group 1 goes
      {nullptr, 1, 3, -1},
      {nullptr, 2, -1, -1},
  };
  // A record replaces one of the same name only within its own group; across groups both stay and
  // the newer hides the older. After step five group 1 holds a=4 and b=10 while group 2 still
  // holds a=3, so flushing group 1 leaves a=3 and no b. Flushing an empty group changes nothing.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text ? s.text : "flush");
    if (s.text)
      Add(s.text, s.group);
    else
      DescMgr::Flush(s.group);
    EXPECT_EQ(ammo("a"), s.a);
    EXPECT_EQ(ammo("b"), s.b);
  }
  EXPECT_EQ(DescMgr::CountByType(kWeaponId), 0);
  EXPECT_EQ(FreeBytes(), empty);  // every replaced and flushed record was freed

  // The newest is found whatever type the older one of the same name had.
  Add("<weapon name=\"x\"/>", 1);
  Add("<camera name=\"x\"/>", 1);
  EXPECT_EQ(DescMgr::FindName("x", kWeaponId), nullptr);
  EXPECT_NE(DescMgr::FindName("x", kCameraId), nullptr);
  // Both were loaded into group 1, so the camera replaced the weapon outright and did not merely
  // hide it.
  EXPECT_EQ(DescMgr::CountByType(kWeaponId), 0);
}

// Bytes of every loaded record, in table order.
struct Snapshot {
  std::vector<u32> crcs;
  std::vector<s32> groups, owned, types;
  std::vector<std::vector<u8>> data;
};
// Copies the bytes instead of keeping pointers, because the snapshot is compared after the manager
// that held the records has been destroyed. A record whose type is not registered contributes no
// bytes.
Snapshot Take() {
  Snapshot s;
  DescMgr::ForEachRecord(
      [](const DescMgr::DescRecord* r, void* user) {
        Snapshot* snap = static_cast<Snapshot*>(user);
        const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
        snap->crcs.push_back(r->nameCrc);
        snap->groups.push_back(r->group);
        snap->owned.push_back(r->owned);
        snap->types.push_back(r->typeId);
        const u8* d = static_cast<const u8*>(r->data);
        snap->data.emplace_back(d, d + (t ? t->size : 0));
      },
      &s);
  return s;
}

// "Rifle" and "rifle" hash to the same name. Loaded into different groups, the second text hides
// the first one's rifle, so the round trip also covers a hidden record.
const char* kRoundTripText[] = {
    "<weapon name=\"Rifle\"><stats range=\"3\" arc=\"45\" mesh=\"Rifle\" label=\"rf\" colour=\"1 2 3 4\" flags=\"b\"/>"
    "<shot damage=\"4\"/><shot delay=\"2\"/><firemode kind=\"burst\" damage=\"8\"/></weapon>"
    "<weapon name=\"pistol\"/><camera name=\"cam\"><view fov=\"45\"/></camera>",
    "<weapon name=\"rifle\"><stats ammo=\"99\"/></weapon><camera name=\"cam2\"/>",
};

TEST_F(Descs, CompiledFormRoundTrip) {
  Add(kRoundTripText[0], 3);
  Add(kRoundTripText[1], 4);
  const Snapshot before = Take();
  ASSERT_EQ(before.crcs.size(), 5u);
  std::vector<u8> file;
  // Group -1 writes the records of all groups, hidden ones included: three from the first text and
  // two from the second.
  ASSERT_EQ(DdfWriter_Write(file, -1), 5);
  std::vector<u8> group3;
  ASSERT_EQ(DdfWriter_Write(group3, 3), 3);

  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  // Types have to be registered again before the load: the size check and Take both use the
  // registered size.
  Register();
  // Measured after registering, so that only the loaded records count in the comparison below.
  const u32 empty = FreeBytes();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  const Snapshot after = Take();
  EXPECT_EQ(after.crcs, before.crcs);  // the same table order, hidden records included
  EXPECT_EQ(after.groups, before.groups);
  EXPECT_EQ(after.owned, before.owned);
  EXPECT_EQ(after.types, before.types);
  EXPECT_EQ(after.data, before.data);
  // The order within the table decides which rifle is found, so it must survive the file: group
  // 4's rifle still hides group 3's, and shows it again once group 4 is flushed.
  EXPECT_EQ(Find("rifle")->ammo, 99);
  // Compiled records carry the group written into the file.
  DescMgr::Flush(4);
  EXPECT_EQ(Find("rifle")->range, 3.0f);
  EXPECT_EQ(DescMgr::FindName("cam2", kCameraId), nullptr);
  DescMgr::Flush(3);
  EXPECT_EQ(FreeBytes(), empty);
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(group3.data()), (int)group3.size()), 1);
  EXPECT_EQ(DescMgr::CountByType(kWeaponId), 2);
  EXPECT_EQ(DescMgr::CountByType(kCameraId), 1);
}

// A compiled file of records {crc, type, group, owned, size, data byte}.
struct Rec {
  u32 crc;
  s32 type;
  s32 group;
  s16 owned;
  u32 size;
};
// Builds a file by hand: a 4-byte magic, then for each record a 24-byte header followed directly
// by its data, all big-endian. There is no padding, so a 3-byte record leaves the next header at
// an odd offset.
std::vector<u8> Compiled(const std::vector<Rec>& recs) {
  std::vector<u8> out(4);
  be_store<u32>(out.data(), 0x1BADBABEu);
  for (const Rec& r : recs) {
    const size_t at = out.size();
    // Growing fills header and data with 0xA5; the stores below then overwrite the header only,
    // and the data keeps the pattern that the test looks for.
    out.resize(at + 24 + r.size, 0xA5);
    be_store<u32>(&out[at], r.crc);
    be_store<s32>(&out[at + 4], r.type);
    be_store<s32>(&out[at + 8], r.group);
    be_store<s16>(&out[at + 12], r.owned);
    be_store<s16>(&out[at + 14], 0);
    be_store<u32>(&out[at + 16], 0xDEADBEEF);  // ignored
    be_store<u32>(&out[at + 20], r.size);
  }
  return out;
}

TEST_F(Descs, CompiledFilesAreCheckedAgainstTheirSize) {
  // 4 + (24 + 8) + (24 + 3) + (24 + 204) = 291 bytes. Type 0x777 is not registered, yet its record
  // is still loaded, as there is no size to check it against.
  const std::vector<u8> good = Compiled({{1, kCameraId, 5, 1, 8}, {2, 0x777, 5, 0, 3}, {3, kWeaponId, 5, 1, 204}});
  struct Case {
    const char* what;
    std::vector<u8> file;
    int result;
    int loaded;  // of the three names
    const char* line;
  };
  auto cut = [&](size_t n) { return std::vector<u8>(good.begin(), good.begin() + n); };
  std::vector<u8> badMagic = good;
  badMagic[0] = 0;
  std::vector<u8> past = good;
  // Skips the magic (4) and the first record (32) to reach the size field at offset 20 of the
  // second header. A size of 1000 runs past the 291 bytes.
  be_store<u32>(&past[4 + 32 + 20], 1000);
  const Case cases[] = {
      {"whole", good, 1, 3, nullptr},
      {"magic", badMagic, 0, 0, "not a compiled descriptor file"},
      {"three bytes", cut(3), 0, 0, "not a compiled descriptor file"},
      {"only the magic", cut(4), 1, 0, nullptr},
      {"header cut", cut(4 + 32 + 10), 0, 1, "cut short"},
      {"data cut", cut(good.size() - 1), 0, 2, "past the end"},
      {"size past the end", past, 0, 1, "past the end"},
      {"record smaller than its type", Compiled({{1, kCameraId, 5, 1, 8}, {3, kWeaponId, 5, 1, 100}}), 0, 1,
       "100 bytes, 204 needed"},
      // The later of two records of one name replaces the earlier, and is named.
      {"one name twice",
       Compiled({{1, kCameraId, 5, 1, 8}, {2, 0x777, 5, 0, 3}, {3, kWeaponId, 5, 1, 204}, {1, kCameraId, 5, 1, 8}}), 1,
       3, "a second record named '0x00000001(reverse lookup n/a)' (a camera after a camera): it replaces the first"},
  };
  // Loading stops at the first bad record but keeps those before it: "data cut" returns 0 with two
  // records loaded. A file with only the magic is a valid empty one and returns 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 empty = FreeBytes();
    ConsoleCapture console;
    EXPECT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(c.file.data()), (int)c.file.size()), c.result);
    int loaded = 0;
    for (u32 crc : {1u, 2u, 3u}) loaded += DescMgr::FindID(crc, -1) != nullptr;
    EXPECT_EQ(loaded, c.loaded);
    if (c.line) {
      EXPECT_TRUE(console.Contains(c.line)) << console.Text();
    }
    if (loaded) {
      // Record 1 comes first in these files, so whenever something was loaded it is there, with
      // its data bytes unchanged.
      EXPECT_EQ(be_load<u32>(DescMgr::FindID(1, kCameraId)), 0xA5A5A5A5u);
    }
    // Everything loaded belongs to group 5 and goes with it, the data of a record
    // marked not owned included.
    DescMgr::Flush(5);
    EXPECT_EQ(FreeBytes(), empty);
  }
}

TEST_F(Descs, LimitsGiveConsoleLinesAndKeepWhatFits) {
  ConsoleCapture console;
  // The record pool.
  std::string body;
  // One more than the pool holds. The names differ, so none replaces another and the last one has
  // to be refused.
  for (int i = 0; i < kDescMaxRecords + 1; ++i) body += "<camera name=\"c" + std::to_string(i) + "\"/>";
  Add(body, 1);
  EXPECT_EQ(DescMgr::CountByType(kCameraId), kDescMaxRecords);
  EXPECT_TRUE(console.Contains("1000 descriptors are loaded already"));
  DescMgr::Flush(1);
  // The heap.
  constexpr s32 kBigId = 0x1234;
  DescMgr::RegisterType(kBigId, "big", ParseCustom, nullptr, 0x20000, nullptr, 0, nullptr);
  body.clear();
  // Forty records of 0x20000 bytes ask for 5 MiB. The test only requires that some fit and some do
  // not, so it does not depend on the exact heap size.
  for (int i = 1; i <= 40; ++i) body += "<big id=\"" + std::to_string(i) + "\"/>";
  Add(body, 2);
  const int big = DescMgr::CountByType(kBigId);
  EXPECT_GT(big, 0);
  EXPECT_LT(big, 40);
  EXPECT_TRUE(console.Contains("no room for a big descriptor"));
  DescMgr::Flush(2);
  EXPECT_EQ(DescMgr::CountByType(kBigId), 0);
  // Types: 64 at most, and tables must fit their records.
  for (int i = 5; i < kDescMaxTypes; ++i)
    DescMgr::RegisterType(1000 + i, "filler", nullptr, nullptr, 4, nullptr, 0, nullptr);
  // Register added four types and "big" is the fifth; the fillers from 5 to 63 add 59 more, which
  // makes 64. This one is the 65th.
  DescMgr::RegisterType(99, "late", nullptr, nullptr, 4, nullptr, 0, nullptr);
  EXPECT_EQ(DescMgr::GetType(99), nullptr);
  EXPECT_TRUE(console.Contains("type late refused"));
  EXPECT_EQ(DescMgr::GetType(1000 + kDescMaxTypes - 1)->size, 4u);
}

// An element that gives an attribute twice leaves it unknown which value the writer meant (the
// universe record's world with two missions): the record is not taken, with a line naming the
// file and the line; the records beside it are.
TEST_F(Descs, ARecordWithAnAttributeGivenTwiceIsNotTaken) {
  const struct {
    const char* what;
    std::string body;
    const char* line;  // "": taken
  } rows[] = {
      {"its own element", "<weapon name=\"a\">\n<stats ammo=\"1\"/></weapon>", ""},
      {"its own element twice", "<weapon name=\"a\" name=\"b\">\n<stats ammo=\"1\"/></weapon>",
       "DescMgr: data/scripts/universe.ddf line 3: weapon 'a': an element gives 'name' twice, the record is not taken"},
      {"a part's element", "<weapon name=\"a\">\n<stats ammo=\"1\"\n range=\"2\" AMMO=\"3\"/></weapon>",
       "DescMgr: data/scripts/universe.ddf line 4: weapon 'a': an element gives 'ammo' twice, the record is not taken"},
      {"an own parser's element", "<custom id=\"77\" value=\"5\" value=\"6\"/>",
       "DescMgr: data/scripts/universe.ddf line 3: custom '': an element gives 'value' twice, the record is not taken"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ConsoleCapture console;
    {
      // The scope supplies the file name for the console lines, so it has to be alive while Add
      // runs.
      ReportFileScope file("data/scripts/universe.ddf");
      Add(r.body + "<camera name=\"beside\"/>");
    }
    const bool taken = !r.line[0];
    EXPECT_EQ(Find("a") != nullptr || DescMgr::FindID(77, kCustomId) != nullptr, taken);
    EXPECT_NE(DescMgr::FindName("beside", kCameraId), nullptr);
    if (!taken) EXPECT_EQ(console.Count(r.line), 1) << console.Text();
    // A record that is taken must print nothing at all.
    if (taken) EXPECT_EQ(console.Text(), "");
    DescMgr::Flush(1);
  }
}

TEST_F(Descs, TablesThatWriteOutsideTheirRecordAreRefused) {
  ConsoleCapture console;
  struct Case {
    const char* what;
    std::vector<DescriptorEntry> table;
    u32 size;
  };
  // Four words from offset 4 end at 20, past the 16-byte record.
  DescriptorEntry lod = Field(kDescLodCrc, 4, "mesh");
  lod.length = 4;
  // Two elements of 8 bytes fit the 16-byte record exactly, so the only reason left to refuse this
  // table is that select is set without names.
  DescriptorEntry select = Group("g", 0, 8, 2);
  select.select = "kind";
  // The others overrun by a little: the vector ends at 8 + 12 = 20, the list at 8 + 3 * 4 = 20 and
  // the counter at 16 + 4 = 20, each for a size of 16. "field in element" has ample room in its 64
  // bytes, but a 16-byte colour does not fit a 4-byte element.
  const Case cases[] = {
      {"field", {Group("g"), Field(kDescVector, 8, "v")}, 16},
      {"lod words", {Group("g"), lod}, 16},
      {"list elements", {Group("g", 8, 4, 3, 0), Field(kDescInt, 0, "i")}, 16},
      {"list counter", {Group("g", 0, 4, 3, 16), Field(kDescInt, 0, "i")}, 16},
      {"field in element", {Group("g", 4, 4, 3, 0), Field(kDescColour, 0, "c")}, 64},
      {"select without names", {select, Field(kDescInt, 0, "i")}, 16},
  };
  int id = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescMgr::RegisterType(id, "bad", nullptr, nullptr, (int)c.size, c.table.data(), (int)c.table.size(), nullptr);
    // The id moves on with each case, so a null result concerns this table alone.
    EXPECT_EQ(DescMgr::GetType(id++), nullptr);
  }
  EXPECT_EQ(console.Count("type bad refused"), 6);
}

}  // namespace
