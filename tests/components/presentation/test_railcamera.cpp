// Camera rails over the path track of their rom instance: the current time that snaps onto
// the first request and then follows the target at the rate, the fraction queries, the on
// message, the saved word, and rails without a usable track.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/animkeys.h"
#include "components/presentation/railcameracomponent.h"
#include "core/bigendian.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/rominstance.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/objects/romtext.h"
#include "tools/vapstext.h"

namespace {

using containertest::Name;
using RC = RailCameraComponent;

const char* kRailArchetypes = R"(<archetypes>
  <archetype name="rail" persistent="false">
    <component name="rail" type="railcamera">
      <bool name="isactive" value="true"/>
      <crc32 name="0x8541406C" value="rail_on"/>
      <crc32 name="0xF7BE9018" value="rail_off"/>
      <float name="0x5C6BB259" value="1200"/>
      <float name="0x69230A24" value="8"/>
    </component>
  </archetype>
</archetypes>)";

using romtext::Straight;

class RailCameraTest : public presentationtest::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    ArchetypeMgr::ParseFile(kRailArchetypes, (int)std::strlen(kRailArchetypes));
    for (const char* n : {"rail_on", "rail_off"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mObjects) Destroy(c);
    for (int g : mGroups) DB_Flush(g);
    PresentationTest::TearDown();
  }
  // The rail object of a rom instance at `at` with those path entries (none: empty text).
  RC* Rail(const char* name, V_t at, const std::string& entries) {
    vaps::ByteVec blob;
    std::string error;
    EXPECT_TRUE(vaps::BuildFromText("dataset\nsection 14\n" + romtext::Rom(name, "rail", at, entries), &blob, &error))
        << error;
    const int g = StreamRecords::AddDatasetBlob(blob);
    EXPECT_NE(g, 0);
    mGroups.push_back(g);
    ComponentContainer* c = Place(name);
    if (!c) return nullptr;
    mObjects.push_back(c);
    c->UpdateCompMtx();
    return static_cast<RC*>(c->GetComponentByType(RC::kType));
  }
  // A straight rail of 4800 ticks along z from 0 to 8, in an object at (10, 0, 0).
  RC* Rail8(const char* name) {
    return Rail(name, {10, 0, 0}, romtext::Track(kRomEntryPath, kKeySplV, Straight({{0, 0, 0}, {0, 0, 8}})));
  }
  static V_t At(float z) { return V_t{13, 2, z}; }  // a player beside the rail

  std::vector<ComponentContainer*> mObjects;
  std::vector<int> mGroups;
};

TEST_F(RailCameraTest, TheCameraPointSnapsOnceThenFollowsAtTheRate) {
  RC* r = Rail8("rail_a");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->mpTrack, nullptr);
  EXPECT_EQ(r->GetDuration(), 4800.0f);
  EXPECT_EQ(r->mActive, 1);

  // The first request puts the camera point straight onto the closest rail point.
  V_t out = {};
  const V_t start = At(0);
  r->GetClosestPosition(&out, &start);
  EXPECT_EQ(r->mCurrentTime, 0.0f);
  const V_t far = At(4);
  EXPECT_FLOAT_EQ(r->GetClosestTime(&far), 0.0f);  // the target moved, the camera point not yet
  EXPECT_NEAR(r->mTargetTime, 2400.0f, 1.0f);
  r->Update(1.0f);
  // After one second at 1200 ticks a second: the current time, not the target.
  EXPECT_NEAR(r->GetClosestTime(&far), 0.25f, 1e-4f);
  r->GetClosestPosition(&out, &far);
  EXPECT_NEAR(out.x, 10.0f, 1e-4f);
  EXPECT_NEAR(out.z, 2.0f, 1e-3f);
  r->Update(5.0f);  // stops at the target
  EXPECT_NEAR(r->mCurrentTime, r->mTargetTime, 1e-3f);
  // Back towards the start, stopping there.
  const V_t near = At(-3);
  r->GetClosestTime(&near);
  EXPECT_EQ(r->mTargetTime, 0.0f);
  r->Update(1.0f);
  EXPECT_NEAR(r->mCurrentTime, 1200.0f, 1.0f);
  r->Update(3.0f);
  EXPECT_EQ(r->mCurrentTime, 0.0f);

  // The on message: the next request snaps again.
  r->mpContainer->SendMsg((int)Name("rail_on"), 0);
  EXPECT_EQ(r->mCurrentTime, -1.0f);
  EXPECT_EQ(r->mTargetTime, -1.0f);
  EXPECT_NEAR(r->GetClosestTime(&far), 0.5f, 1e-3f);

  // A rate of 0 keeps the camera point where it first landed.
  be_store<f32>(r->mParams + RC::kRate, 0.0f);
  r->mpContainer->SendMsg((int)Name("rail_on"), 0);
  r->GetClosestTime(&near);
  r->GetClosestTime(&far);
  r->Update(10.0f);
  EXPECT_EQ(r->GetClosestTime(&far), 0.0f);
}

TEST_F(RailCameraTest, PositionAtTimeStoresTheBareFraction) {
  RC* r = Rail8("rail_b");
  ASSERT_NE(r, nullptr);
  V_t out = {};
  r->GetPositionAtTime(&out, 0.5f);
  EXPECT_NEAR(out.x, 10.0f, 1e-4f);
  EXPECT_NEAR(out.z, 4.0f, 1e-3f);
  // Both times hold the fraction itself, as the rail camera's offset query expects.
  EXPECT_EQ(r->mCurrentTime, 0.5f);
  EXPECT_EQ(r->mTargetTime, 0.5f);
  // Set times are left alone.
  r->GetPositionAtTime(&out, 0.75f);
  EXPECT_NEAR(out.z, 6.0f, 1e-3f);
  EXPECT_EQ(r->mCurrentTime, 0.5f);
  float t = 0.0f;
  unsigned short cursor = 0;
  float at = 4800.0f;
  EXPECT_EQ(r->CalcPosition(&at, &cursor, &out), 1);
  EXPECT_NEAR(out.z, 8.0f, 1e-3f);
  float d = 0.0f;
  const V_t p = At(2);
  EXPECT_EQ(r->FindClosestPoint(&p, &t, &d), 1);
  EXPECT_NEAR(t, 1200.0f, 1.0f);
  EXPECT_NEAR(d, 13.0f, 1e-3f);  // squared: 3 across and 2 up
}

TEST_F(RailCameraTest, OnOffAndTheSavedWord) {
  RC* r = Rail8("rail_c");
  ASSERT_NE(r, nullptr);
  u8 word[4] = {};
  r->mpContainer->SendMsg((int)Name("rail_off"), 0);
  EXPECT_EQ(r->mActive, 0);
  EXPECT_EQ(r->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 0u);
  r->mCurrentTime = r->mTargetTime = 100.0f;
  be_store<u32>(word, 1);
  EXPECT_EQ(r->PersistenceLoad(word), word + 4);
  EXPECT_EQ(r->mActive, 1);
  EXPECT_EQ(r->mCurrentTime, -1.0f);
  be_store<u32>(word, 0);
  r->PersistenceLoad(word);
  EXPECT_EQ(r->mActive, 0);
  r->PersistenceReset();  // active after a reset
  EXPECT_EQ(r->mActive, 1);
  be_store<u32>(r->mParams + RC::kActive, 0);
  r->PersistenceReset();
  EXPECT_EQ(r->mActive, 0);
  EXPECT_EQ(r->GetLength(), 8.0f);
}

TEST_F(RailCameraTest, RailsWithoutAUsableTrackAnswerNothing) {
  struct Case {
    const char* name;
    std::string entries;
    bool track;
  } cases[] = {
      {"no_path", "", false},
      // One key: a rail of no duration.
      {"one_key", romtext::Track(kRomEntryPath, kKeySplV, Straight({{0, 0, 0}})), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RC* r = Rail(c.name, {0, 0, 0}, c.entries);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mpTrack != nullptr, c.track);
    const V_t p = {1, 2, 3};
    V_t out = {7, 7, 7};
    EXPECT_EQ(r->GetClosestTime(&p), 0.0f);
    if (!c.track) {
      r->GetClosestPosition(&out, &p);
      r->GetPositionAtTime(&out, 0.5f);
      EXPECT_EQ(out.x, 7.0f);
      EXPECT_EQ(out.z, 7.0f);
      float t = 5.0f;
      EXPECT_EQ(r->FindClosestPoint(&p, &t, nullptr), 0);
      EXPECT_EQ(t, 5.0f);
      EXPECT_EQ(r->CalcPosition(&t, nullptr, &out), 0);
    }
    EXPECT_FALSE(std::isnan(r->mCurrentTime));
  }
}

}  // namespace
