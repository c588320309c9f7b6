// The person and hair descriptors: registration, the defaults of a record without
// attributes, the test disc's values in groups and lists, trigger bits from names, the
// cosine of angles, and the compiled form against the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/qorncrc32.h"
#include "person/personsimdesc.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"
#include "tools/ddfwriter.h"

namespace {

// Reads in binary, so the bytes arrive as they are on the disc. A file that cannot be opened gives
// an empty string, which SetUp turns into a failure.
std::string DiscText() {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/chars/persontest.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PersonSimDescTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order is fixed: the manager has to exist before types are registered, and the types have
    // to be known before AddXML reads records of them.
    DescMgr::Create(kDescMgrHeapSize);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    PersonSimDesc_Register();
    const std::string text = DiscText();
    ASSERT_FALSE(text.empty()) << "the test disc's persontest.ddf is missing";
    DescMgr::AddXML(text.data(), (int)text.size(), 3);
  }
  void TearDown() override { DescMgr::Destroy(); }

  // The lookup is limited to the person type, which is what makes the downcast valid. It gives
  // null for an unknown name, so the tests assert the result first.
  static const PersonSimDesc* Person(const char* name) {
    return static_cast<const PersonSimDesc*>(DescMgr::FindName(name, (int)kPersonSimDescType));
  }
};

TEST_F(PersonSimDescTest, RegistersBothTypes) {
  const DescMgr::DescType* p = DescMgr::GetType(0x34DCD176);
  ASSERT_NE(p, nullptr);
  // Size and entry count pin the layout: a field added to the record or an entry added to the
  // table shows up here.
  EXPECT_EQ(p->size, 1072u);
  EXPECT_EQ(p->parse, nullptr);
  EXPECT_EQ(p->fixup, nullptr);
  EXPECT_EQ(p->entryCount, 248);
  EXPECT_EQ(p->entries, aPersonSimDescriptor);
  const DescMgr::DescType* h = DescMgr::GetType((int)CrcExact("personhair"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->size, 204u);
  EXPECT_EQ(h->entryCount, 6);
  int groups = 0, lists = 0;
  // Groups and lists share one entry kind. A length of 0 means a plain group and any other length
  // a list, which splits them into 30 and 5.
  for (const DescriptorEntry& e : aPersonSimDescriptor)
    if (e.kind == kDescGroup) ++(e.length ? lists : groups);
  EXPECT_EQ(groups, 30);
  EXPECT_EQ(lists, 5);
}

TEST_F(PersonSimDescTest, DefaultsOfARecordWithoutAttributes) {
  const PersonSimDesc* d = Person("plain");
  ASSERT_NE(d, nullptr);
  const u8* bytes = reinterpret_cast<const u8*>(d);
  // Read by byte offset and as big-endian, which ties the attribute to its place in the record and
  // not just to a member name.
  EXPECT_EQ(be_load<f32>(bytes + 0x00c), 0.4f);  // "proxyradius"
  EXPECT_EQ(be_load<f32>(bytes + 0x010), 4.0f);  // "max"
  // Angles are stored as cosines: 0.70710677 is cos 45. The next line converts 30 degrees the same
  // way, with 0.017453292 as pi / 180.
  EXPECT_FLOAT_EQ(d->speedStrafeangle, 0.70710677f);
  EXPECT_FLOAT_EQ(d->ledgeGrabangle, std::cos(30.0f * 0.017453292f));
  EXPECT_EQ(d->airExtragravity, -10.0f);
  EXPECT_EQ(d->groundExtragravity, -5.0f);
  EXPECT_EQ(d->groundMaxgrounddist, 1.5f);
  EXPECT_EQ(d->triggersGroup, 0x10000000u);
  EXPECT_EQ(d->meleeAffectedgroup, 0x10000000u);
  EXPECT_EQ(d->shadowTexture, 0xBA619BBAu);
  EXPECT_EQ(d->movementmodeMode, 0u);  // none of the three modes
  EXPECT_EQ(d->meleeEffectsCount, 0);
  EXPECT_EQ(d->spinAttacksCount, 0);
  EXPECT_EQ(d->spinAttacks[2].damage, 1.0f);  // list elements get their defaults too
  // Every boolean is 0 but "shockwavedamageable" and "analogmovespd".
  for (const DescriptorEntry& e : aPersonSimDescriptor) {
    // Going through the table covers every boolean entry, and a new one that defaults to 1 has to
    // be named below. Each takes a 32-bit word, hence the s32 load.
    if (e.kind != kDescBool) continue;
    const bool one = std::string(e.name) == "shockwavedamageable" || std::string(e.name) == "analogmovespd";
    EXPECT_EQ(be_load<s32>(bytes + e.offset), one ? 1 : 0) << e.name;
  }
}

TEST_F(PersonSimDescTest, ReadsTheDiscValues) {
  const PersonSimDesc* d = Person("hero");
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->objectProxylength, 1.2f);
  EXPECT_FLOAT_EQ(d->objectProxyradius, 0.3f);
  EXPECT_EQ(d->speedMax, 6.0f);
  EXPECT_FLOAT_EQ(d->speedStrafeangle, 0.5f);  // cos 60
  EXPECT_EQ(d->airExtragravity, -12.0f);
  EXPECT_EQ(d->groundExtragravity, -4.0f);
  EXPECT_EQ(d->groundMaxgrounddist, 1.0f);
  // Two groups become two bits of one word, 30 and 29, in place of the default 0x10000000, which
  // is bit 28. "attract" is a field of its own.
  EXPECT_EQ(d->triggersGroup, (1u << 30) | (1u << 29));
  EXPECT_EQ(d->triggersAttract, 1);
  EXPECT_EQ(d->meleeAffectedgroup, 1u << 27);
  // The count is asserted first because list elements beyond it still hold defaults and could be
  // read as if they were entries.
  ASSERT_EQ(d->meleeEffectsCount, 2);
  EXPECT_EQ(d->meleeEffects[1].effect, Str_Crc32("flash"));
  EXPECT_EQ(d->meleeEffects[1].marker, Str_Crc32("foot"));
  EXPECT_EQ(d->meleeEffects[1].note, Str_Crc32("hit2"));
  ASSERT_EQ(d->spinAttacksCount, 1);
  EXPECT_EQ(d->spinAttacks[0].animation, 2);
  EXPECT_EQ(d->spinAttacks[0].damage, 3.0f);
  EXPECT_EQ(d->spinRadius, 2.0f);
  EXPECT_EQ(d->movementmodeMode, Str_Crc32("normal"));
  // The person keeps only the id of its hair descriptor; the record itself is found through the
  // manager by id and type.
  const auto* hair =
      static_cast<const PersonSimHairDesc*>(DescMgr::FindID(d->hairHairdesc, (int)kPersonSimHairDescType));
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(hair->hairHairchardesc, Str_Crc32("hair_body"));
  ASSERT_EQ(hair->animationXrefsCount, 2);
  EXPECT_EQ(hair->animationXrefs[1].characterAnim, Str_Crc32("idle"));
  EXPECT_EQ(hair->animationXrefs[1].hairAnim, Str_Crc32("hair_idle"));
}

TEST_F(PersonSimDescTest, CompiledFormIsByteIdentical) {
  // A snapshot of the three records as the text form made them, to compare with after the reload.
  const std::vector<std::vector<u8>> text = descfuzz::Take();
  ASSERT_EQ(text.size(), 3u);
  std::vector<u8> file;
  // Written while the manager still holds the records. It is then destroyed and built again, so
  // that nothing of the text form is left when the compiled file is loaded.
  ASSERT_EQ(DdfWriter_Write(file, -1), 3);
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  PersonSimDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  EXPECT_EQ(descfuzz::Take(), text);
}

}  // namespace
