// Zip lines over the path track of their rom instance: the time range, world positions and
// the direction in the world of a turned object, the grab test only between the on and the
// off message, the saved on flag, and lines whose path is missing or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animkeys.h"
#include "components/gameplay/ziplinecomponent.h"
#include "core/dynarray.h"
#include "physics/pathmgr.h"
#include "resources/rominstancestr.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/objects/romtext.h"
#include "tools/vapstext.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// Riding at 480 ticks a second, grabbed within 0.5; one line on from the start, one not.
const char* kZipLineArchetypes = R"(<archetypes>
  <archetype name="zipon" persistent="false">
    <component name="line" type="zipline">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="zip_on"/>
      <crc32 name="destroymessage" value="zip_off"/>
      <float name="0x0F26FEF6" value="480"/>
      <float name="0x7913BE01" value="0.5"/>
    </component>
  </archetype>
  <archetype name="zipoff" persistent="false">
    <component name="line" type="zipline">
      <crc32 name="createmessage" value="zip_on"/>
      <crc32 name="destroymessage" value="zip_off"/>
      <float name="0x7913BE01" value="0.5"/>
    </component>
  </archetype>
</archetypes>)";

// From (0, 3, 0) at 4800 to (8, 3, 0) at 9600 in the object's frame.
const std::vector<vaps::TrackKey> kZipKeys = {{4800, {0, 3, 0}}, {9600, {8, 3, 0}}};

class ZipLineTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    PathMgr::Create();
    Parse(kZipLineArchetypes);
    Name("zip_on");
    Name("zip_off");
  }
  void TearDown() override {
    GameplayTest::TearDown();
    PathMgr::Destroy();
  }
  void LoadZip(const std::string& records) {
    vaps::ByteVec blob;
    std::string error;
    ASSERT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + records, &blob, &error)) << error;
    ASSERT_NE(StreamRecords::AddDatasetBlob(blob), 0);
  }
  // The object of the record at (10, 0, 0), turned a quarter round about y: its x axis
  // points along -z of the world.
  static ComponentContainer* PlaceTurned(const char* rom) {
    RomInstanceStr* e = RomInstanceStr::Create(CrcLower(rom), 0, 0);
    EXPECT_NE(e, nullptr) << rom;
    if (!e) return nullptr;
    const Mtx_t m = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}};
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, e, 0, 0, nullptr);
    e->Delete(0);
    if (c) c->UpdateCompMtx();
    return c;
  }
  static ZipLineComponent* LineOf(ComponentContainer* c) {
    auto* z = c ? static_cast<ZipLineComponent*>(c->GetComponentByType(ZipLineComponent::kType)) : nullptr;
    EXPECT_NE(z, nullptr);
    return z;
  }
  static void ExpectNearV(const V_t& a, const V_t& b, const char* what, float e = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
  }
};

TEST_F(ZipLineTest, TimesPositionsAndTheDirectionAreThoseOfThePathInTheWorld) {
  LoadZip(romtext::Rom("zip", "zipon", {10, 0, 0}, romtext::Track(kRomEntryPath, kKeyLinV, kZipKeys)));
  ComponentContainer* c = PlaceTurned("zip");
  ZipLineComponent* z = LineOf(c);
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->GetPath(), nullptr);
  EXPECT_EQ(DynArray_NumElements(PathMgr::mpMgr->mpPaths), 1);
  EXPECT_EQ(z->mOn, 1);
  EXPECT_EQ(z->IsTestable(), 1);
  EXPECT_EQ(z->GetSpeed(), 480.0f);
  EXPECT_EQ(z->mpRiders, nullptr);
  EXPECT_EQ(z->GetStart(), 4800.0f);
  EXPECT_EQ(z->GetStop(), 9600.0f);
  const struct {
    float t;
    int range;
  } ranges[] = {{9600, 1}, {12000, 1}, {4800, 0}, {7000, 0}, {4799, -1}};
  for (const auto& r : ranges) EXPECT_EQ(z->RangeCheck(r.t), r.range) << r.t;
  // The end lies 8 along the object's x axis, world -z: the line runs back along +z.
  ExpectNearV(z->mDirection, {0, 0, 1}, "direction");
  V_t p;
  z->GetPosVec(&p, 7200.0f, 0);
  ExpectNearV(p, {10, 3, -4}, "middle");
  z->GetPosVec(&p, 9600.0f, 1);
  ExpectNearV(p, {10, 3, -8}, "end");
}

TEST_F(ZipLineTest, TheGrabTestAnswersOnlyBetweenTheOnAndTheOffMessage) {
  LoadZip(romtext::Rom("zip", "zipoff", {10, 0, 0}, romtext::Track(kRomEntryPath, kKeyLinV, kZipKeys)));
  ComponentContainer* c = PlaceTurned("zip");
  ZipLineComponent* z = LineOf(c);
  ASSERT_NE(z, nullptr);
  const V_t near = {10, 3.2f, -4};  // 0.2 above the middle
  const V_t far = {10, 3.2f, -12};  // beyond the end, outside the box
  float t = -1.0f, d = -1.0f;
  EXPECT_EQ(z->mOn, 0);
  EXPECT_EQ(z->TestPoint(&near, &t, &d), 0);
  c->SendMsg((int)Name("zip_on"), 0);
  EXPECT_EQ(z->mOn, 1);
  EXPECT_EQ(z->TestPoint(&near, &t, &d), 1);
  EXPECT_NEAR(t, 7200.0f, 0.5f);
  EXPECT_NEAR(d, 0.04f, 1e-4f);
  EXPECT_EQ(z->TestPoint(&far, &t, &d), 0);
  // The base's nearest-point test never reports a zip line.
  V_t hit;
  EXPECT_EQ(z->TestPoint(&near, &hit, &d), 0);
  c->SendMsg((int)Name("zip_off"), 0);
  EXPECT_EQ(z->mOn, 0);
  EXPECT_EQ(z->TestPoint(&near, &t, &d), 0);

  // The saved word is the on flag; loading and resetting set it and leave the test alone.
  ASSERT_EQ(z->PersistenceSize(), 4);
  u8 word[4] = {9, 9, 9, 9};
  EXPECT_EQ(z->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 0u);
  be_store<u32>(word, 5);
  EXPECT_EQ(z->PersistenceLoad(word), word + 4);
  EXPECT_EQ(z->mOn, 1);
  EXPECT_EQ(z->TestPoint(&near, &t, &d), 0);
  z->PersistenceReset();
  EXPECT_EQ(z->mOn, 0);
}

TEST_F(ZipLineTest, ALineWithoutASoundPathIsNeverTestableAndSitsAtItsObject) {
  // No path entry, and one whose track claims five keys and stores none.
  LoadZip(romtext::Rom("nopath", "zipon", {10, 0, 0}, "") +
          romtext::Rom("badpath", "zipon", {10, 0, 0}, "entry 24\nu8 1 4 0 0\nu16 5 5\nend\n"));
  for (const char* name : {"nopath", "badpath"}) {
    ComponentContainer* c = PlaceTurned(name);
    ZipLineComponent* z = LineOf(c);
    ASSERT_NE(z, nullptr) << name;
    EXPECT_EQ(z->GetPath(), nullptr) << name;
    c->SendMsg((int)Name("zip_on"), 0);
    EXPECT_EQ(z->mOn, 1) << name;
    EXPECT_EQ(z->IsTestable(), 0) << name;
    const V_t at = {10, 0, 0};
    float t, d;
    EXPECT_EQ(z->TestPoint(&at, &t, &d), 0) << name;
    EXPECT_EQ(z->RangeCheck(0.0f), 0) << name;
    EXPECT_EQ(z->RangeCheck(-5.0f), 0) << name;
    EXPECT_EQ(z->GetStart(), 0.0f) << name;
    EXPECT_EQ(z->GetStop(), 0.0f) << name;
    V_t p = {1, 1, 1};
    z->GetPosVec(&p, 100.0f, 0);
    ExpectNearV(p, at, name);
  }
}

}  // namespace
