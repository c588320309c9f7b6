// The AI components on objects made from archetypes: the creation component's range by
// priority, its request, respawning after a removal but not after a death, its messages and
// saved bytes; the avoidance component's obstacle in the AI grid.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/aiavoidcomponent.h"
#include "ai/aicreatecomponent.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "player/vehicle.h"
#include "render/varnis.h"
#include "tests/ai/agentplay.h"

namespace aicomponenttest {

using containertest::Name;

// Parameters known only by their keys are named by them: leave message, person, death
// callback, seat, flags, no physics, respawn.
constexpr char kArchetypes[] = R"(<archetypes>
  <archetype name="creator_low" persistent="false">
    <component name="C" type="aicreate">
      <crc32 name="prio" value="low"/>
      <crc32 name="createmessage" value="go"/>
      <crc32 name="removemessage" value="away"/>
      <crc32 name="destroymessage" value="gone"/>
      <crc32 name="0xA9CE86DB" value="out"/>
      <crc32 name="0x34DCD176" value="zoned"/>
      <crc32 name="character" value="personbody"/>
      <crc32 name="animtable" value="animtable_body"/>
      <crc32 name="0x510BE2DF" value="no_such_global"/>
      <crc32 name="0xEA63F65A" value="no_such_seat"/>
      <crc32 name="visionmode" value="no_such_mode"/>
      <bool name="0x544FEF92" value="true"/>
      <bool name="0x597EBEB0" value="true"/>
      <bool name="0x41F4D233" value="true"/>
    </component>
  </archetype>
  <archetype name="creator_manual" persistent="false">
    <component name="C" type="aicreate">
      <crc32 name="prio" value="manual"/>
      <crc32 name="ainame" value="boss"/>
      <int name="0xEA63F65A" value="1692751514"/>
      <bool name="isactive" value="true"/>
    </component>
  </archetype>
  <archetype name="avoider" persistent="false">
    <component name="A" type="aiavoid">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="start"/>
      <crc32 name="stopmessage" value="stop"/>
      <float name="radius" value="1.5"/>
    </component>
  </archetype>
</archetypes>)";

class AiComponentTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ArchetypeMgr::ParseFile(kArchetypes, (int)sizeof kArchetypes - 1);
    Varnis_CamEye = {0, 0, 0};
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    AiSpatialMgr::InitCamera();
  }
  static AiCreateComponent* Creator(ComponentContainer* c) {
    return c ? static_cast<AiCreateComponent*>(c->GetComponentByType(AiCreateComponent::kType)) : nullptr;
  }
  static AiAvoidComponent* Avoider(ComponentContainer* c) {
    return c ? static_cast<AiAvoidComponent*>(c->GetComponentByType(AiAvoidComponent::kType)) : nullptr;
  }
  static void MoveTo(ComponentContainer* c, float x) {
    const Mtx_t m = At(x, 0, 0);
    c->SetWorldMtx(&m);
  }
  static const AiSpatialMgr::Request* RequestOf(const AiNpc* a) {
    for (int i = 0; i < AiSpatialMgr::snRequests; ++i)
      if (AiSpatialMgr::saRequests[i].agent == a) return &AiSpatialMgr::saRequests[i];
    return nullptr;
  }
};

// A low-priority creator waits beyond its freeze limit (6 cells with no look-ahead) and
// creates at it; a manual one creates anywhere (within 127 cells). The request carries the component's body,
// the data's creation flags with the area map, no callback for a global that does not exist,
// and the seat and vision mode of unknown values as 0.
TEST_F(AiComponentTest, TheCreatorsRangeFollowsItsPriority) {
  ComponentContainer* low = ContainerTest::Make("creator_low", "low", 1, At(7 * 8 + 4, 0, 0));
  AiCreateComponent* c = Creator(low);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mPriority, AiNpc::kPrioLow);
  EXPECT_EQ(c->mSeat, 0);
  EXPECT_EQ(c->mVisionMode, 0);
  c->Update(persontest::kStep);
  EXPECT_EQ(c->mpAgent, nullptr);  // off until its create message
  c->Message((int)Name("go"));
  c->Update(persontest::kStep);
  EXPECT_EQ(c->mpAgent, nullptr);  // 7 cells away
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  MoveTo(low, 6 * 8 + 4);
  c->Update(persontest::kStep);
  ASSERT_NE(c->mpAgent, nullptr);
  const AiSpatialMgr::Request* r = RequestOf(c->mpAgent);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, AiNpc::kPopOwned);
  EXPECT_EQ(r->priority, AiNpc::kPrioLow);
  EXPECT_EQ(r->flags, AiSpatialMgr::kCreatePhysicsOff | AiSpatialMgr::kCreateAreaMap);
  EXPECT_EQ((u32)r->person, Str_Crc32("zoned"));
  EXPECT_EQ(r->deathCb, nullptr);
  EXPECT_FLOAT_EQ(r->position.x, 52.0f);
  EXPECT_EQ(c->mpAgent->mVars.mNameId, Name("low"));
  EXPECT_EQ(c->mpAgent->mpCreator, c);
  c->Update(persontest::kStep);
  EXPECT_EQ(AiSpatialMgr::snRequests, 1);  // one agent at a time

  // 125 cells: a manual (or priority 0) creator's range is 127 cells, beyond any level.
  ComponentContainer* boss = ContainerTest::Make("creator_manual", "far_away", 1, At(1000, 0, 0));
  AiCreateComponent* m = Creator(boss);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mSeat, 1);
  m->PersistenceReset();  // isactive
  m->Update(persontest::kStep);
  ASSERT_NE(m->mpAgent, nullptr);
  EXPECT_EQ(m->mpAgent->mVars.mNameId, Name("boss"));
  EXPECT_EQ(RequestOf(m->mpAgent)->flags, AiSpatialMgr::kCreateAreaMap);
  // Going away, the component's agent forgets it.
  AiNpc* agent = m->mpAgent;
  Destroy(boss);
  EXPECT_EQ(agent->mpCreator, nullptr);
}

// With respawn, an agent removed (for distance) is made again; one that died only after the
// next create message. A remove message switches the creator off and lets the agent go on
// request; a destroy message removes it at once.
TEST_F(AiComponentTest, RespawnAfterRemovalButNotAfterDeath) {
  ComponentContainer* o = ContainerTest::Make("creator_low", "walker", 1, At(4, 0, 4));
  AiCreateComponent* c = Creator(o);
  ASSERT_NE(c, nullptr);
  c->Message((int)Name("go"));
  c->Update(persontest::kStep);
  AiNpc* first = c->mpAgent;
  ASSERT_NE(first, nullptr);
  AiSpatialMgr::AiRemove(first);  // its pending request dropped: the agent is removed
  EXPECT_EQ(c->mpAgent, nullptr);
  EXPECT_EQ(c->mCreate, 1);
  c->Update(persontest::kStep);
  AiNpc* second = c->mpAgent;
  ASSERT_NE(second, nullptr);

  second->mFlags |= AiNpc::kFlagDead;
  AiSpatialMgr::AiRemove(second);
  EXPECT_EQ(c->mDead, 1);
  c->Update(persontest::kStep);
  EXPECT_EQ(c->mpAgent, nullptr);
  c->Message((int)Name("go"));
  c->Update(persontest::kStep);
  ASSERT_NE(c->mpAgent, nullptr);

  AiNpc* third = c->mpAgent;
  c->Message((int)Name("away"));
  EXPECT_EQ(c->mCreate, 0);
  EXPECT_EQ(c->mpAgent, nullptr);
  EXPECT_EQ(third->mpCreator, nullptr);  // it goes later, without its creator
  c->Message((int)Name("go"));
  c->Update(persontest::kStep);
  ASSERT_NE(c->mpAgent, nullptr);
  const int pending = AiSpatialMgr::snRequests;
  c->Message((int)Name("gone"));
  EXPECT_EQ(c->mpAgent, nullptr);
  EXPECT_EQ(AiSpatialMgr::snRequests, pending - 1);
  EXPECT_EQ(c->mCreate, 0);
}

// The leave message sends a seated agent out of its vehicle once; the saved bytes are the
// create, left and dead flags; loading a zero create byte switches it off.
TEST_F(AiComponentTest, LeaveOnceAndTheSavedBytes) {
  ComponentContainer* o = ContainerTest::Make("creator_low", "driver", 1, At(4, 0, 4));
  AiCreateComponent* c = Creator(o);
  ASSERT_NE(c, nullptr);
  PersonSim* body = Body({4, 0, 4});
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)Name("driver"), 4);
  ASSERT_TRUE(body && agent);
  agent->PersonUse(body, 0);
  aitest::PutInPlay(agent);
  c->Message((int)Name("go"));  // adopts the agent of its name
  ASSERT_EQ(c->mpAgent, agent);
  EXPECT_EQ(agent->mpCreator, c);

  Vehicle car;
  const int state = body->mState;
  body->mState = PersonSim::kStateVehicle;
  body->mVehicleSeat = 1;
  agent->mVars.mpVehicle = &car;
  c->Message((int)Name("out"));
  EXPECT_EQ(c->mLeft, 1);
  EXPECT_EQ(agent->mVehicleState, AiNpc::kVehicleLeaving);
  EXPECT_EQ(agent->mSeatToLeave, 1);
  agent->mVehicleState = AiNpc::kVehicleNormal;
  c->Message((int)Name("out"));
  EXPECT_EQ(agent->mVehicleState, AiNpc::kVehicleNormal);
  agent->mVars.mpVehicle = nullptr;
  body->mState = state;

  u8 saved[4] = {9, 9, 9, 9};
  c->mDead = 1;
  EXPECT_EQ(c->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(std::memcmp(saved, "\x01\x01\x01\x00", 4), 0);
  const u8 off[4] = {0, 0, 0, 0};
  c->PersistenceLoad(const_cast<u8*>(off));
  EXPECT_EQ(c->mCreate, 0);
  EXPECT_EQ(c->mLeft, 0);
  EXPECT_EQ(c->mDead, 0);
  EXPECT_EQ(c->mpAgent, nullptr);
  const u8 on[4] = {1, 0, 0, 0};
  c->PersistenceLoad(const_cast<u8*>(on));  // respawn: wanted again
  EXPECT_EQ(c->mCreate, 1);
}

// The obstacle: in the grid after a reset with isactive, out after a stop message (a second
// one does nothing), back after a start message; its position is the object's, still, with
// the component's radius.
TEST_F(AiComponentTest, TheAvoidanceObstacleComesAndGoesWithItsMessages) {
  const int readers = Mgr()->mReaderCount;
  ComponentContainer* o = ContainerTest::Make("avoider", "post", 1, At(3, 0, 4));
  AiAvoidComponent* a = Avoider(o);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->mpReader, nullptr);
  EXPECT_EQ(a->mpReader->mKind, AiSpatialReader::kKindObstacle);
  EXPECT_TRUE(a->mpReader->mFlags & AiAvoidComponent::kReaderFlagAvoid);
  EXPECT_EQ(a->mpReader->GetRadius(), 1.5f);
  EXPECT_EQ(a->mpReader->GetVelocity()->x, 0.0f);
  a->PersistenceReset();
  EXPECT_EQ(Mgr()->mReaderCount, readers + 1);
  const V_t spot = {3.5f, 0, 4};
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0), 0);
  for (int i = 0; i < 2; ++i) {
    a->Message((int)Name("stop"));
    EXPECT_EQ(Mgr()->mReaderCount, readers);
    EXPECT_EQ(a->mRegistered, 0);
  }
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&spot, 0.5f, 0, 0), 1);
  a->Message((int)Name("start"));
  EXPECT_EQ(Mgr()->mReaderCount, readers + 1);
  u8 saved[4];
  a->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  be_store<u32>(saved, 0);
  a->PersistenceLoad(saved);
  EXPECT_EQ(Mgr()->mReaderCount, readers);
  a->Message((int)Name("start"));
  Destroy(o);  // leaves the grid
  EXPECT_EQ(Mgr()->mReaderCount, readers);
}

}  // namespace aicomponenttest
