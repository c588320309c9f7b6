// The character descriptor: the test disc's characters read as text, their levels of
// detail, skins, damage variants and defaults; the fix-up run twice; the compiled form
// against the text form; the palette sections.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/characterdesc.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "resources/descmgr.h"
#include "tests/support/consolecapture.h"
#include "tools/ddfwriter.h"

namespace {

// Exercises the character and palette descriptors through a descriptor manager that the fixture
// builds anew for each test. XML text goes in through Add, and records come back by name and are
// checked field by field or as raw bytes. Names are held in the records as CRCs, so an expected
// value is the CRC of the same string. Damage links start as such CRCs and become record pointers
// in the fix-up. The order is create, register, add, then fix up; tests that recreate the manager
// register the types again.
constexpr int kGroup = 7;

// A file that can't be opened yields an empty string, not an error, so a missing disc file first
// shows up as a record that isn't found.
std::string DiscText() {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/chars/chartest.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CharacterDescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    CharacterDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }

  static void Add(const std::string& text, int group = kGroup) {
    DescMgr::AddXML(text.data(), (int)text.size(), group);
  }
  // The static_cast is unchecked; asking FindName for the character type is what makes it valid. A
  // name with no record gives null.
  static CharacterDesc* Char(const char* name) {
    return static_cast<CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
  }
  // Copies the bytes, so a snapshot outlives later changes to the record and the destruction of
  // the manager.
  static std::vector<u8> Bytes(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    return std::vector<u8>(b, b + n);
  }
  // Every loaded record's bytes, in table order.
  static std::vector<std::vector<u8>> All() {
    std::vector<std::vector<u8>> out;
    // The lambda captures nothing, so the output vector travels through the user pointer. A record
    // of an unregistered type would add an empty entry, which keeps the number of entries equal to
    // the number of records.
    DescMgr::ForEachRecord(
        [](const DescMgr::DescRecord* r, void* user) {
          const DescMgr::DescType* t = DescMgr::GetType(r->typeId);
          static_cast<std::vector<std::vector<u8>>*>(user)->push_back(Bytes(r->data, t ? t->size : 0));
        },
        &out);
    return out;
  }
};

TEST_F(CharacterDescTest, RegistersBothTypes) {
  const DescMgr::DescType* c = DescMgr::GetType((int)CrcExact("character"));
  ASSERT_NE(c, nullptr);
  // The size is pinned as a plain number, so a change to the record's layout fails here.
  EXPECT_EQ(c->size, 376u);
  EXPECT_EQ(c->parse, CharacterDesc_XML);
  EXPECT_EQ(c->fixup, CharacterDesc_Fixup);
  const DescMgr::DescType* p = DescMgr::GetType((int)CrcExact("characterpalette"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->size, 100u);
  EXPECT_EQ(p->entryCount, 4);
  EXPECT_EQ(p->entries, aPaletteSectionsDescriptor);
}

TEST_F(CharacterDescTest, ReadsTheDiscCharacters) {
  Add(DiscText());
  const CharacterDesc* hero = Char("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->name, "hero");
  // Without "uselod" only level 0, named by its "_lod0" form.
  EXPECT_EQ((u32)hero->uselod, 0u);
  EXPECT_EQ((u32)hero->mesh[0], CrcExact("hero_body_lod0"));
  EXPECT_EQ((u32)hero->limbs[0], CrcExact("hero_limbs_lod0"));
  EXPECT_EQ((u32)hero->skeleton[0], CrcExact("skel_hero_lod0"));
  for (int l = 1; l < 4; ++l) {
    EXPECT_EQ((u32)hero->mesh[l], 0u);
    EXPECT_EQ((u32)hero->limbs[l], 0u);
    EXPECT_EQ((u32)hero->skeleton[l], 0u);
  }
  EXPECT_EQ((f32)hero->scale, 1.0f);
  ASSERT_EQ((u32)hero->numSkins, 2u);
  EXPECT_EQ((u32)hero->skinTexture[1], CrcExact("hero_skin_b"));
  EXPECT_EQ((u32)hero->skinGroup[1], 2u);
  EXPECT_EQ((u32)hero->skinBillboard[1], CrcExact("hero_bb_b"));
  // Slots from numSkins upwards stay zero.
  EXPECT_EQ((u32)hero->skinTexture[2], 0u);
  EXPECT_EQ((f32)hero->skeletonOffset, 0.25f);
  EXPECT_EQ((u32)hero->collision, CrcExact("hero_capsules"));
  EXPECT_EQ((u32)hero->gender, CrcExact("male"));
  EXPECT_EQ((u32)hero->defaultAnimTable, CrcExact("animtable_player"));  // "0"
  EXPECT_EQ((u32)hero->ragdoll, CrcExact("ragdoll_hero"));  // the one inside the skipped section is not read
  // The third damage row is ignored.
  ASSERT_EQ((u32)hero->numDamage, 2u);
  // Before the fix-up a damage slot holds the CRC of the character's name, whether or not that
  // character exists: "hero_gone" has no record, yet its CRC is kept here.
  EXPECT_EQ(hero->damage[0].addr(), CrcExact("hero_hurt"));
  EXPECT_EQ(hero->damage[1].addr(), CrcExact("hero_gone"));

  const CharacterDesc* hurt = Char("hero_hurt");
  ASSERT_NE(hurt, nullptr);
  EXPECT_EQ((u32)hurt->uselod, 1u);
  // With "uselod" set, each level hashes the name plus its own suffix: level 2 of the mesh is the
  // CRC of "hero_hurt_lod2".
  for (int l = 0; l < 4; ++l) {
    const std::string suffix = "_lod" + std::to_string(l);
    EXPECT_EQ((u32)hurt->mesh[l], CrcExact("hero_hurt" + suffix));
    EXPECT_EQ((u32)hurt->skeleton[l], CrcExact("skel_hero" + suffix));
    EXPECT_EQ((u32)hurt->limbs[l], 0u);  // no limbs named
  }
  EXPECT_EQ((u32)hurt->gender, 0u);  // "0"
  EXPECT_EQ((u32)hurt->defaultAnimTable, CrcExact("animtable_thug"));

  const CharacterDesc* plain = Char("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ((u32)plain->defaultAnimTable, 0u);  // absent: no table
  EXPECT_EQ((u32)plain->gender, 0u);
  EXPECT_EQ((u32)plain->collision, 0u);
  EXPECT_EQ((u32)plain->numSkins, 0u);
  EXPECT_EQ((u32)plain->numDamage, 0u);
}

TEST_F(CharacterDescTest, BloodRowsChangeNothing) {
  // The skeleton offset comes after the slot for the blood row, so the test also shows that
  // reading carries on past that row.
  const char* body =
      "<character name=\"b\" mesh=\"m\" skeleton=\"s\"><skin name=\"t\" group=\"1\"/>%s"
      "<skeleton offset=\"2\"/></character>";
  char with[512], without[512];
  std::snprintf(with, sizeof with, body, "<blood location=\"neck\" uv=\"0.1 0.9\"/>");
  std::snprintf(without, sizeof without, body, "");
  Add(with);
  const std::vector<u8> a = Bytes(Char("b"), sizeof(CharacterDesc));
  Add(without);
  EXPECT_EQ(Bytes(Char("b"), sizeof(CharacterDesc)), a);
  EXPECT_EQ((f32)Char("b")->skeletonOffset, 2.0f);
}

TEST_F(CharacterDescTest, FixupResolvesDamageAndGivesTheSameRecordTwice) {
  Add(DiscText());
  DescMgr::Fixup();
  CharacterDesc* hero = Char("hero");
  CharacterDesc* hurt = Char("hero_hurt");
  EXPECT_EQ(hero->damage[0].get(), hurt);
  EXPECT_EQ(hero->damage[1].addr(), 0u);  // no "hero_gone": null
  // The two characters name each other, so the fix-up has to cope with a cycle of links.
  EXPECT_EQ(hurt->damage[0].get(), hero);
  // Taken after the first pass, when the slots already hold pointers. A second pass that mistook a
  // pointer for a name's CRC would change these bytes.
  const std::vector<std::vector<u8>> once = All();
  DescMgr::Fixup();
  EXPECT_EQ(All(), once);
  CharacterDesc_Fixup(hero);
  EXPECT_EQ(hero->damage[0].get(), hurt);

  // Once the damage character is flushed, a later fix-up forgets it rather than
  // keeping the freed record.
  DescMgr::Flush(kGroup);
  // The two records go into separate groups so that flushing group 2 frees "gone" and leaves "a",
  // with its resolved link, in place.
  Add("<character name=\"a\"><damage character=\"gone\"/></character>", 1);
  Add("<character name=\"gone\"/>", 2);
  DescMgr::Fixup();
  ASSERT_NE(Char("a")->damage[0].get(), nullptr);
  DescMgr::Flush(2);
  DescMgr::Fixup();
  EXPECT_EQ(Char("a")->damage[0].addr(), 0u);
}

TEST_F(CharacterDescTest, CompiledFormIsByteIdentical) {
  Add(DiscText());
  const std::vector<std::vector<u8>> text = All();
  // Three characters and the palette record.
  ASSERT_EQ(text.size(), 4u);
  std::vector<u8> file;
  // Written without a fix-up, so the damage slots still hold CRCs. Resolved addresses would differ
  // from one load to the next and spoil the byte comparison.
  ASSERT_EQ(DdfWriter_Write(file, -1), 4);
  // Starting again with an empty manager means that the records compared below can only have come
  // from the compiled file.
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  CharacterDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  EXPECT_EQ(All(), text);
}

TEST_F(CharacterDescTest, PaletteSections) {
  // Starting from -1 shows that a failed lookup really writes 0 to both outputs.
  int first = -1, count = -1;
  EXPECT_EQ(GetPaletteSection(CrcExact("hair"), &first, &count), 0);  // nothing loaded
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 0);
  Add(DiscText());
  struct Row {
    const char* section;
    int found, first, count;
  } rows[] = {{"hair", 1, 16, 32}, {"shirt", 1, 48, 208}, {"shoes", 0, 0, 0}};  // the default count runs to the end
  // "shirt" starts at 48 and gives no count, so it gets 256 - 48 = 208.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.section);
    first = count = -1;
    EXPECT_EQ(GetPaletteSection(CrcExact(r.section), &first, &count), r.found);
    EXPECT_EQ(first, r.first);
    EXPECT_EQ(count, r.count);
  }
  // Crafted sections outside the 256 entries (as a compiled file could hold them) are
  // refused, naming the record.
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  CharacterDesc_Register();
  Add("<descriptors><characterpalette name=\"defaultpalettesection\">"
      "<palsection name=\"a\"/><palsection name=\"b\"/><palsection name=\"c\"/><palsection name=\"d\"/>"
      "</characterpalette></descriptors>");
  auto* pal =
      static_cast<CharacterPaletteDesc*>(DescMgr::FindName("defaultpalettesection", (int)kCharacterPaletteType));
  ASSERT_NE(pal, nullptr);
  ASSERT_EQ((s32)pal->numSections, 4);
  // In turn: a start below 0; a start just past the last index, 255; a valid start with a count of
  // 0; and a valid start whose count runs too far. The first three are refused, while the last is
  // cut to 256 - 250 = 6.
  const s32 crafted[4][2] = {{-4, 8}, {256, 1}, {250, 0}, {250, 100}};
  for (int i = 0; i < 4; ++i) {
    pal->sections[i].first = crafted[i][0];
    pal->sections[i].num = crafted[i][1];
  }
  for (const char* bad : {"a", "b", "c"}) {
    SCOPED_TRACE(bad);
    // A new capture for each section, so the message for one can't satisfy the check for the next.
    ConsoleCapture console;
    first = count = -1;
    EXPECT_EQ(GetPaletteSection(CrcExact(bad), &first, &count), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(console.Contains("of \"defaultpalettesection\"")) << console.Text();
  }
  EXPECT_EQ(GetPaletteSection(CrcExact("d"), &first, &count), 1);
  EXPECT_EQ(first, 250);
  EXPECT_EQ(count, 6);
}

TEST_F(CharacterDescTest, BuiltAtRunTime) {
  CharacterDesc d;
  // A name longer than any row buffer still gets the CRC of its whole "_lod" form.
  const std::string longName(5000, 'x');
  CharacterDesc_Init(&d, longName.c_str(), "", "skel", 1);
  EXPECT_EQ((u32)d.mesh[3], Str_Crc32((longName + "_lod3").c_str()));
  EXPECT_EQ((u32)d.limbs[0], 0u);
  EXPECT_EQ((u32)d.skeleton[2], CrcExact("skel_lod2"));
  EXPECT_EQ(d.name[0], 0);
  // Replaces the names of one level only; the suffix comes from the level passed in.
  CharacterDesc_SetMesh(&d, 1, "other", "arms");
  EXPECT_EQ((u32)d.mesh[1], CrcExact("other_lod1"));
  EXPECT_EQ((u32)d.limbs[1], CrcExact("arms_lod1"));
  // Valid levels are 0 to 3. Comparing the whole record catches a write for level 4 that lands in
  // a neighbouring field.
  const std::vector<u8> before = Bytes(&d, sizeof d);
  CharacterDesc_SetMesh(&d, 4, "past", "the end");  // no such level
  EXPECT_EQ(Bytes(&d, sizeof d), before);

  // 21 skins; the 22nd is ignored with a console line.
  ConsoleCapture console;
  for (int i = 0; i < 22; ++i) CharacterDesc_AddSkin(&d, 100 + i, i % 5, 200 + i);
  EXPECT_EQ((u32)d.numSkins, 21u);
  EXPECT_EQ((u32)d.skinTexture[20], 120u);
  // The last skin kept has i = 20: texture 120, billboard 220 and group 20 % 5 = 0, so this zero
  // was stored by the call.
  EXPECT_EQ((u32)d.skinGroup[20], 0u);
  EXPECT_EQ((u32)d.skinBillboard[20], 220u);
  EXPECT_EQ((u32)d.skeletonOffset, 0u);  // the next field is untouched
  EXPECT_TRUE(console.Contains("CharacterDesc_AddSkin"));
}

}  // namespace
