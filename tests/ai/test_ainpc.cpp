// An agent taking a person from the person manager as its body, noticing its death and
// giving it back, and the game flow's calls on the AI managers.
#include <gtest/gtest.h>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

class AiNpcTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    PersonSimMgr::Create();
    AiManager::Create();
  }
  void TearDown() override {
    AiManager::Flush();
    AiManager::Destroy();
    PersonSimMgr::Destroy();
    PersonFixture::TearDown();
  }
  static PersonSim* Body() {
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    const V_t at = {0, 0, 0};
    return PersonSimMgr::GetPersonSim(&at, 0.0f, params);
  }
};

TEST_F(AiNpcTest, AnAgentTakesAPersonAsItsBodyAndGivesItBack) {
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  p->SetFlag(PSF_FORCERAYCAST);
  struct Case {
    int invisible;
    float alpha;
  } cases[] = {{1, 0.0f}, {0, 1.0f}};
  for (const Case& k : cases) {
    p->Loaded();
    agent->PersonUse(p, k.invisible);
    EXPECT_EQ(p->GetAlpha(), k.alpha);
  }
  EXPECT_EQ(p->mRefCount, 3);  // the getter's lock and two uses
  EXPECT_EQ(p->mName, Str_Crc32("guard"));
  EXPECT_EQ(p->mpAiNpc, agent);
  EXPECT_FALSE(p->Is(PSF_FORCERAYCAST));
  EXPECT_TRUE(p->Is(PSF_EXTERNALGROUND));
  const V_t dest = {3, 0, 0};
  ASSERT_NE(p->mpConstraintCB, nullptr);
  EXPECT_EQ(p->mpConstraintCB(p, &dest), 1.0f);

  // The death notice is taken once.
  p->ChangeStateNow(PersonSim::kStateDead);
  p->SetFlag(PSF_DEATHNOTE);
  AiManager::Update(kStep);
  EXPECT_TRUE(agent->mFlags & AiNpc::kFlagDeathNoted);
  EXPECT_FALSE(p->Is(PSF_DEATHNOTE));
  AiManager::Update(kStep);
  EXPECT_FLOAT_EQ(agent->mDeathTimer, kStep);

  // Flushed, the agent lets go; the person goes once nobody holds it.
  p->Unlock();
  p->Unlock();
  AiManager::Flush();
  EXPECT_EQ(agent->mInUse, 0);
  EXPECT_EQ(p->mActive, 0);
  EXPECT_EQ(PersonSimMgr::mpMgr->maPools[0].mNumInUse, 0);
}

// What the grid holds before it places a reader, for each kind, and what an agent answers of
// its body.
TEST_F(AiNpcTest, AReaderNeverPlacedAndTheAgentSeenThroughItsBody) {
  struct Obstacle : AiSpatialReader {
    explicit Obstacle(int kind) : AiSpatialReader(kind) {}
    const V_t* GetPosition() const override { return nullptr; }
    const V_t* GetVelocity() const override { return nullptr; }
    f32 GetRadius() const override { return 0.5f; }
  };
  Obstacle player(AiSpatialReader::kKindPlayer), obstacle(AiSpatialReader::kKindObstacle);
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  AiSpatialReader* readers[] = {&player, agent, &obstacle};
  for (int kind = 0; kind < 3; ++kind) {
    AiSpatialReader* r = readers[kind];
    EXPECT_EQ(r->mKind, kind);
    EXPECT_EQ(r->mCellX, -1);
    EXPECT_EQ(r->mCellZ, -1);
    EXPECT_EQ(r->mFlags, AiSpatialReader::kFlagMoving);
    EXPECT_EQ(r->mLod, -1);
    EXPECT_EQ(r->mEdgeCount, 0);
    EXPECT_EQ(r->GetAngle(), 0.0f);
    EXPECT_EQ(r->GetHullPoints(), nullptr);
    EXPECT_EQ(r->GetNumOfHullPoints(), 0);
  }
  EXPECT_EQ(agent->GetPosition(), nullptr);
  EXPECT_EQ(agent->GetVelocity(), nullptr);
  EXPECT_EQ(agent->GetRadius(), 0.0f);

  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  p->mPos = {1.0f, 2.0f, 3.0f};
  p->mVel = {0.0f, -4.0f, 0.5f};
  const AiSpatialReader* r = agent;
  ASSERT_NE(r->GetPosition(), nullptr);
  EXPECT_EQ(r->GetPosition()->z, 3.0f);
  EXPECT_EQ(r->GetVelocity()->y, -4.0f);
  EXPECT_GT(r->GetRadius(), 0.0f);
  EXPECT_EQ(r->GetRadius(), p->GetBallRadius());
  p->Unlock();
}

TEST_F(AiNpcTest, ThePoolOfThirtyAgentsAndTheKeptRequests) {
  AiNpc* agents[AiSpatialMgr::kMaxAgents];
  for (AiNpc*& a : agents) {
    a = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(a, nullptr);
  }
  EXPECT_EQ(AiSpatialMgr::AiAlloc(7, 1), nullptr);
  Mission* mission = reinterpret_cast<Mission*>(agents);
  agents[0]->AddMission(mission);
  EXPECT_EQ(AiSpatialMgr::AiCreateRequestNormal(agents[0], 1, 2, 3, 4, 0, 0, -1, nullptr, nullptr, nullptr, nullptr,
                                                1, 0, 0, 0, 9),
            1);
  EXPECT_EQ(AiSpatialMgr::saRequests[0].marker, 9);
  AiSpatialMgr::AiCreateRequestPurgeMission(mission);
  EXPECT_EQ(agents[0]->mpMission, nullptr);
  AiManager::Flush();
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  EXPECT_NE(AiSpatialMgr::AiAlloc(7, 1), nullptr);
}

}  // namespace
