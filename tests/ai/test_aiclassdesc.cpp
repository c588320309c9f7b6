// The AI class descriptor: its registration, the defaults of a bare class, the test disc's
// classes, the compiled form against the text form; the agent variables' start values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "physics/triggermgr.h"
#include "resources/descmgr.h"
#include "tests/fuzz/descfuzz.h"
#include "tools/ddfwriter.h"

namespace {

std::string DiscText() {
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/ai_descs.ddf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const AiClassDesc* Class(const char* name) {
  return static_cast<const AiClassDesc*>(DescMgr::FindName(name, (int)kAiClassDescType));
}

TEST(AiClassDesc, TheDiscsClassesTheDefaultsAndTheCompiledForm) {
  DescMgr::Create(kDescMgrHeapSize);
  AiDesc_Register();
  const DescMgr::DescType* t = DescMgr::GetType((int)0xB43F283F);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 60u);
  EXPECT_EQ(t->entryCount, 24);
  const DescMgr::DescType* lights = DescMgr::GetType((int)0xEDFF2DF3);
  ASSERT_NE(lights, nullptr);
  EXPECT_EQ(lights->size, 3592u);
  EXPECT_EQ(lights->parse, AiStopLightDesc_ParseXML);

  const std::string text = DiscText();
  ASSERT_FALSE(text.empty()) << "the test disc's ai_descs.ddf is missing";
  DescMgr::AddXML(text.data(), (int)text.size(), 1);
  static const char kLight[] =
      "<descriptors><aistoplight name=\"corner\"><light state=\"red\"/></aistoplight>"
      "<aiclass name=\"after\"/></descriptors>";
  DescMgr::AddXML(kLight, (int)sizeof kLight - 1, 1);
  EXPECT_NE(DescMgr::FindName("corner", (int)kAiStopLightDescType), nullptr);
  ASSERT_NE(Class("after"), nullptr);  // the light's rows were passed over whole

  const AiClassDesc* bare = Class("aiclass_pedestrian");
  const AiClassDesc* guard = Class("aiclass_guard");
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(guard, nullptr);
  EXPECT_FLOAT_EQ(bare->hfov, 0.70710677f);
  EXPECT_FLOAT_EQ(bare->vfovUpper, std::cos(30.0f * std::numbers::pi_v<f32> / 180.0f));
  EXPECT_FLOAT_EQ(bare->vfovLower, 0.5f);
  EXPECT_EQ(bare->range, 50.0f);
  EXPECT_EQ(bare->fadeTime, 1.0f);
  EXPECT_EQ(bare->lookahead, 2.0f);
  EXPECT_EQ(bare->useTurnAnimations, 0);
  EXPECT_EQ(bare->enemiesFaction, 0u);
  EXPECT_EQ(bare->function, 0u);

  EXPECT_FLOAT_EQ(guard->hfov, 0.5f);  // 120 degrees: the cosine of 60
  EXPECT_FLOAT_EQ(guard->vfovLower, std::cos(45.0f * std::numbers::pi_v<f32> / 180.0f));
  EXPECT_EQ(guard->range, 30.0f);
  EXPECT_EQ(guard->fadeTime, 2.0f);
  EXPECT_EQ(guard->lookahead, 3.0f);
  EXPECT_EQ(guard->useTurnAnimations, 1);
  EXPECT_EQ(guard->enemiesFaction, TriggerMgr::ParseCollisionFilterStr("player"));
  EXPECT_NE(guard->enemiesFaction, 0u);
  EXPECT_EQ(guard->friendsFaction, TriggerMgr::ParseCollisionFilterStr("enemies"));
  EXPECT_EQ(guard->function, Str_Crc32("guard_goals"));
  EXPECT_EQ(guard->init, Str_Crc32("guard_init"));
  const AiClassDesc* patrol = Class("aiclass_patrol");
  ASSERT_NE(patrol, nullptr);
  EXPECT_EQ(patrol->function, Str_Crc32("patrol_goals"));
  EXPECT_EQ(patrol->init, 0u);
  const AiClassDesc* walker = Class("aiclass_walker");
  ASSERT_NE(walker, nullptr);
  EXPECT_EQ(walker->function, Str_Crc32("walker_goals"));

  // Compiled and loaded back, the classes are the same bytes.
  std::vector<std::vector<u8>> before = descfuzz::Take();
  std::vector<u8> file;
  // The crowd's classes, named by their CRCs.
  const AiClassDesc* crowdPed = static_cast<const AiClassDesc*>(DescMgr::FindID(0xACEE5E79, (int)kAiClassDescType));
  ASSERT_NE(crowdPed, nullptr);
  EXPECT_EQ(crowdPed->function, Str_Crc32("testgrid_crowdgoals"));
  EXPECT_NE(DescMgr::FindID(0x64F808DE, (int)kAiClassDescType), nullptr);
  // The crowd's cars perceive the cars that are the level's objects (a car object's trigger
  // is of the neutral group, or the player's for the taxi, and marked "vehiclepos"), so that
  // a car on a collision course brakes them; the town's driver finds its car the same way.
  for (u32 id : {0x91FCEACBu, Str_Crc32("aiclass_driver")}) {
    SCOPED_TRACE(id);
    const auto* cars = static_cast<const AiClassDesc*>(DescMgr::FindID(id, (int)kAiClassDescType));
    ASSERT_NE(cars, nullptr);
    EXPECT_GE(cars->range, 20.0f);
    const u32 seen = cars->neutralFaction | cars->neutralObjects;
    EXPECT_TRUE(seen & TriggerMgr::ParseCollisionFilterStr("vehiclepos"));
    EXPECT_TRUE(seen & TriggerMgr::ParseCollisionFilterStr("neutral"));
  }
  const auto* traffic = static_cast<const AiClassDesc*>(DescMgr::FindID(0x91FCEACB, (int)kAiClassDescType));
  EXPECT_TRUE((traffic->neutralFaction | traffic->neutralObjects) & TriggerMgr::ParseCollisionFilterStr("player"));
  EXPECT_EQ(traffic->function, Str_Crc32("traffic_goals"));
  ASSERT_EQ(DdfWriter_Write(file, -1), 25);  // twenty-two classes, the town's light, the test's, "after"
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  AiDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  EXPECT_EQ(descfuzz::Take(), before);
  DescMgr::Destroy();
}

TEST(AiNpcVariables, InitGivesTheStartValuesAndClearKeepsTheIndexAndDirections) {
  AiNpcVariables v;
  v.mPoolIndex = 7;
  v.mAvoidDir = {1, 0, 0};
  v.mMoveTargetDir = {0, 0, 1};
  v.Init();
  v.mAreaSector = 3;
  v.mFlags = kAiVarBusy | kAiVarStuck;
  v.mSidewalk = 0.1f;
  v.mGndPlane = {{1, 0, 0}, 2};
  v.Clear();
  EXPECT_EQ(v.mPoolIndex, 7);
  EXPECT_EQ(v.mAvoidDir.x, 1.0f);
  EXPECT_EQ(v.mMoveTargetDir.z, 1.0f);
  EXPECT_EQ(v.mAreaSector, -1);
  EXPECT_EQ(v.mMapId, -1);
  EXPECT_EQ(v.mRoadSection, -1);
  EXPECT_EQ(v.mIntersection, -1);
  EXPECT_EQ(v.mSidewalk, 0.5f);
  EXPECT_EQ(v.mFlags, 0);
  EXPECT_FLOAT_EQ(v.mTurnRate, 2.0f * std::numbers::pi_v<f32>);
  EXPECT_EQ(v.mpClass, nullptr);
  EXPECT_EQ(v.mGndPlane.normal.y, 1.0f);
  EXPECT_EQ(v.mGndPlane.d, 0.0f);
}

}  // namespace
