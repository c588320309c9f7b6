// The ambient crowd at a fixed 1/60 s: targets, budgets and the script table; dummies
// spawned on a road map up to their budgets with one always free; freed by distance;
// promoted one a frame with the in-view flag, stopped by script, fares every so many
// attempts; walking their sections and leaving at a dead end; an agent beamed onto a dummy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/aispatialreader.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/qornrand.h"
#include "person/personsim.h"
#include "render/varnis.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldmap.h"
#include "tests/render/axiscamera.h"

namespace crowdtest {

using persontest::kStep;

// Cell 6: two streets along x end to end, a (x -60 to 0, no start link) and b (0 to 60, no
// end link), and c along z from a crossroads with no other exit, closed to everyone.
const char* kRoads = R"(cell crowd 6
box -200 -10 -200 200 10 200
sector pad walk floor 0 ceiling 3 outline -190 -190 -180 -190 -180 -180 -190 -180
rsection a half 3 walk 2 lanes 0 2 0 1 0 end b points -60 0 0  -40 0 0  -20 0 0  0 0 0
rsection b half 3 walk 2 lanes 0 2 0 1 0 start a points 0 0 0  20 0 0  40 0 0  60 0 0
rsection c half 3 walk 2 lanes 0 0 0 0 0 closed start x points 0 0 105  0 0 120  0 0 135
rcross x at 0 0 100 exits - - c - corners -5 0 95  5 0 95  5 0 105  -5 0 105
rwait 4 6 0 106
rwait 6 -6 0 106
)";
constexpr u32 kCell = 6u << 16;
constexpr u32 kA = kCell | 0, kB = kCell | 1, kC = kCell | 2;

class CrowdTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    MapCellMgr::Create();
    QornRand_Seed(7);
    // The camera at the origin looking along -z.
    SetAxisCamera({0, 2, 0});
    Varnis_CamEye = {0, 2, 0};
    AiSpatialMgr::InitCamera();
    mpCrowd = AiPopulousMgr::spAiPopulousMgr;
    ASSERT_NE(mpCrowd, nullptr);
  }
  void TearDown() override {
    mMap.Release();
    MapCellMgr::Destroy();
    AgentFixture::TearDown();
  }
  // A pedestrian dummy standing at the place, walking toward the camera, on no loaded road.
  AiPopulousMgr::AiDummy* Dummy(V_t at, u8 kind = AiPopulousMgr::kKindPedestrian) {
    AiPopulousMgr::AiDummy* d = mpCrowd->TakeDummy(kind);
    d->position = at;
    d->target = at;
    d->forward = {0, 0, 1};
    d->road = 0x7FFF0000;
    d->lane = 2;
    return d;
  }
  // Runs a script line.
  static void Script(const std::string& line) {
    const std::string text = "function crowdline() " + line + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "crowdline.ds"), 1) << line;
    DScriptMgr::CallWithArgs(Str_Crc32("crowdline"), nullptr, 0);
  }
  static int Requests(int kind) {
    int n = 0;
    for (int i = 0; i < AiSpatialMgr::snRequests; ++i) n += AiSpatialMgr::saRequests[i].kind == kind;
    return n;
  }

  AiPopulousMgr* mpCrowd = nullptr;
  aitest::HeldMap mMap;
};

// Targets are stored up to 30; the budgets follow them; the script table sets them from
// truncated numbers, and a negative count switches the kind off with a target of 0.
TEST_F(CrowdTest, TargetsBudgetsAndTheScriptTable) {
  AiPopulousMgr::SetTargetPeds(20);
  AiPopulousMgr::SetTargetFares(10);
  AiPopulousMgr::SetTargetCars(15);
  EXPECT_EQ(mpCrowd->mPedBudget, 100);
  EXPECT_EQ(mpCrowd->mCarBudget, 50);
  AiPopulousMgr::SetTargetPeds(45);
  EXPECT_EQ(mpCrowd->mTargetPeds, 30);
  EXPECT_EQ(mpCrowd->mFlags, 0);

  Script("aipopulousmgr:numberofpeds(2.9) aipopulousmgr_numberoffares(aipopulousmgr, 1)");
  EXPECT_EQ(mpCrowd->mTargetPeds, 2);
  EXPECT_EQ(mpCrowd->mTargetFares, 1);
  EXPECT_EQ(mpCrowd->mPedBudget, 10);
  Script("aipopulousmgr:numberofpeds(-3)");
  EXPECT_EQ(mpCrowd->mTargetPeds, 0);
  EXPECT_EQ(mpCrowd->mFlags, AiPopulousMgr::kPedsOff);
  EXPECT_EQ(mpCrowd->mPedBudget, 3);
  // Starting by script leaves the target's switch alone only while the target is set.
  Script("aipopulousmgr:spawnpeds(false) aipopulousmgr:numberofpeds(4)");
  EXPECT_EQ(mpCrowd->mFlags, AiPopulousMgr::kPedsStopped);
  Script("aipopulousmgr:spawnpeds(true) aipopulousmgr:spawncars(false)");
  EXPECT_EQ(mpCrowd->mFlags, AiPopulousMgr::kCarsBlocked);

  // The one count helper.
  EXPECT_EQ(AiPopulous_Count(2.9f), 2);
  EXPECT_EQ(AiPopulous_Count(-3.7f), -3);
  EXPECT_EQ(AiPopulous_Count(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(AiPopulous_Count(1e20f), 2147483647);
  EXPECT_EQ(AiPopulous_Count(-1e20f), -2147483647 - 1);
}

// Spawning fills each budget around the camera and never takes the last free dummy; the
// dummies stand on the sidewalks and lanes of the map.
TEST_F(CrowdTest, SpawningFillsTheBudgetsAndKeepsOneDummyFree) {
  ASSERT_TRUE(mMap.Hold(kRoads));
  AiPopulousMgr::SetTargetPeds(5);  // budget 16
  for (int i = 0; i < 4; ++i) mpCrowd->AiDummySpawn();  // picks of c bring nothing
  EXPECT_EQ(mpCrowd->mPedDummies, 16);
  EXPECT_EQ(mpCrowd->mCarDummies, 0);
  for (int i = 0; i < mpCrowd->mActiveCount; ++i) {
    const AiPopulousMgr::AiDummy* d = mpCrowd->mapActive[i];
    EXPECT_TRUE(d->road == kA || d->road == kB) << std::hex << d->road;  // c has no open sidewalk
    EXPECT_TRUE(d->lane == 2 || d->lane == -2);
    EXPECT_GE(std::fabs(d->position.z), 3.0f);  // on a sidewalk, beyond the kerb
    EXPECT_LE(std::fabs(d->position.z), 5.0f);
  }
  // Stopped by script: they walk and refill, none is promoted.
  mpCrowd->mFlags |= AiPopulousMgr::kPedsStopped;
  for (int f = 0; f < 30; ++f) AiPopulousMgr::Update(kStep);
  EXPECT_GE(mpCrowd->mPedDummies, 14);
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);

  AiPopulousMgr::SetTargetPeds(30);
  AiPopulousMgr::SetTargetCars(30);
  for (int f = 0; f < 6; ++f) mpCrowd->AiDummySpawn();
  EXPECT_EQ(mpCrowd->mFreeCount, 1);
  EXPECT_EQ(mpCrowd->mActiveCount, AiPopulousMgr::kNumDummies - 1);
  EXPECT_GT(mpCrowd->mCarDummies, 0);
  for (int i = 0; i < mpCrowd->mActiveCount; ++i) {
    const AiPopulousMgr::AiDummy* d = mpCrowd->mapActive[i];
    if (d->kind == AiPopulousMgr::kKindCar) {
      EXPECT_EQ(d->lane, d->direction == 0 ? 2 : -2);
    }
  }
}

// The distance from the eye is measured flat: 150 stays, 150.01 goes.
TEST_F(CrowdTest, ADummyBeyond150FromTheEyeIsFreed) {
  Dummy({150.0f, 40.0f, 0.0f});
  AiPopulousMgr::AiDummy* far = Dummy({0.0f, 0.0f, 150.01f});
  AiPopulousMgr::Update(kStep);
  ASSERT_EQ(mpCrowd->mActiveCount, 1);
  EXPECT_NE(mpCrowd->mapActive[0], far);
  EXPECT_EQ(mpCrowd->mFreeCount, AiPopulousMgr::kNumDummies - 1);
  EXPECT_EQ(mpCrowd->mPedDummies, 1);
  // A paused frame moves nothing and frees nothing.
  mpCrowd->mapActive[0]->position.x = 500.0f;
  AiPopulousMgr::Update(0.0f);
  EXPECT_EQ(mpCrowd->mActiveCount, 1);
}

// Dummies in view, 4 to 5 cells ahead: one promotion a frame, the request invisible (flag
// 16) at the dummy's place; a stopped kind keeps its dummies, and starting it again
// promotes; the target caps the agents.
TEST_F(CrowdTest, OnePromotionAFrameInViewAndStoppedByScript) {
  AiPopulousMgr::SetTargetPeds(2);
  for (float x : {-4.0f, 0.0f, 4.0f}) Dummy({x, 0.0f, -36.0f});
  Script("aipopulousmgr:spawnpeds(false)");
  AiPopulousMgr::Update(kStep);
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  EXPECT_EQ(mpCrowd->mActiveCount, 3);

  Script("aipopulousmgr:spawnpeds(true)");
  AiPopulousMgr::Update(kStep);
  ASSERT_EQ(AiSpatialMgr::snRequests, 1);
  const AiSpatialMgr::Request& r = AiSpatialMgr::saRequests[0];
  EXPECT_EQ(r.kind, AiNpc::kPopPedestrian);
  EXPECT_EQ(r.flags, AiSpatialMgr::kCreateInvisible);
  EXPECT_EQ((int)r.agent->mVars.mNameId, (int)AiPopulousMgr::kIdPed);
  EXPECT_FLOAT_EQ(r.position.z, -36.0f);
  EXPECT_FLOAT_EQ(r.position.y, 0.1f);
  EXPECT_EQ(mpCrowd->mPedestrians, 1);
  EXPECT_EQ(mpCrowd->mActiveCount, 2);

  AiPopulousMgr::Update(kStep);
  AiPopulousMgr::Update(kStep);
  EXPECT_EQ(AiSpatialMgr::snRequests, 2);  // the target of 2 is reached
  EXPECT_EQ(mpCrowd->mActiveCount, 1);
  // A dropped request gives the count back.
  AiSpatialMgr::AiCreateRequestRemove(0, 1);
  EXPECT_EQ(mpCrowd->mPedestrians, 1);
}

// Out of the view band (beside the camera) and out of range.
TEST_F(CrowdTest, TheBandsAndTheCellLimits) {
  struct Case {
    V_t at;
    int passes;
    int level;
    int inView;
  } cases[] = {
      {{0, 0, -36}, 1, 0, 1},    // in view, 4 cells ahead
      {{0, 0, -20}, 0, 0, 0},    // in view but too near (inside the inner limit)
      {{0, 0, -52}, 0, 0, 0},    // in view but 6 cells: beyond the pedestrian limit
      {{0, 0, 12}, 1, 1, 0},     // behind, 7.5 outside the left plane: the near band
      {{-7, 0, 12}, 1, 2, 0},    // 13 outside it: the far band, 1 cell
      {{0, 0, 20}, 0, 0, 0},     // the far band 2 cells away: its limit is 2
      {{0, 0, 4}, 0, 0, 0},      // the camera's own cell
  };
  for (const Case& c : cases) {
    AiPopulousMgr::AiDummy* d = Dummy(c.at);
    EXPECT_EQ(mpCrowd->AiDummyCheck(d), c.passes) << c.at.z;
    if (c.passes) {
      EXPECT_EQ(d->level, c.level) << c.at.z;
      EXPECT_EQ(d->inView, c.inView) << c.at.z;
    }
    mpCrowd->FreeDummy(mpCrowd->mActiveCount - 1);
  }
  // An obstacle on the spot: the lane is not clear.
  aitest::Registered blocker({0.3f, 0.0f, -36.0f});
  EXPECT_EQ(mpCrowd->AiDummyCheck(Dummy({0, 0, -36})), 0);
}

// A car is not made over a walker: a car dummy of a narrow road's lane 1 where a walker of the
// road map (of its sidewalk's side, lane 2) crosses its lane does not pass its check, nor
// where the walker stands a step beside its body; a walker clear of its body, or in a car,
// lets it pass.
TEST_F(CrowdTest, NoCarIsMadeOverAWalkerWhateverItsLane) {
  const V_t spot = {0, 0, -76};
  AiPopulousMgr::AiDummy* d = Dummy(spot, AiPopulousMgr::kKindCar);
  d->lane = 1;
  ASSERT_EQ(mpCrowd->AiDummyCheck(d), 1) << "nobody about";
  AiNpc* walker = AgentAt(9, spot);
  ASSERT_NE(walker, nullptr);
  walker->mVars.mLane = 2;
  struct Case {
    V_t at;
    int passes;
    const char* what;
  } cases[] = {
      {{0.5f, 0, -76}, 0, "in the car's body"},
      {{2.5f, 0, -76}, 0, "a step beside it"},
      {{0, 0, -73.5f}, 0, "a step ahead of its bumper"},
      {{3.5f, 0, -76}, 1, "clear of its side"},
      {{0, 0, -72}, 1, "clear of its front"},
  };
  for (const Case& c : cases) {
    walker->mVars.mpPerson->mPos = c.at;
    AiSpatialMgr::Update(kStep);  // the walker's cell
    EXPECT_EQ(mpCrowd->AiDummyCheck(d), c.passes) << c.what;
  }
  walker->mVars.mpPerson->mPos = spot;
  walker->mFlags |= AiNpc::kFlagInVehicle;
  EXPECT_EQ(mpCrowd->AiDummyCheck(d), 1) << "a driver in its lane 2";
}

// With a fare rate of 0.25 every fourth promotion attempt in the view band is a fare's: it
// makes no pedestrian even when fares are off. A full timer waits for the view band.
TEST_F(CrowdTest, EveryFourthAttemptIsAFareAttempt) {
  AiPopulousMgr::SetTargetPeds(10);
  mpCrowd->mFareRate = 0.25f;
  AiPopulousMgr::AiDummy* d = Dummy({0, 0, -36});
  d->level = 0;
  for (int attempt = 1; attempt <= 8; ++attempt) {
    const int before = mpCrowd->mPedestrians;
    const int made = mpCrowd->AiDummyTransform2Ai(0);
    EXPECT_EQ(made, attempt % 4 ? 1 : 0) << attempt;
    EXPECT_EQ(mpCrowd->mPedestrians, before + (attempt % 4 ? 1 : 0)) << attempt;
  }
  EXPECT_EQ(mpCrowd->mFares, 0);

  AiPopulousMgr::SetTargetFares(1);
  d->level = 1;
  for (int attempt = 0; attempt < 4; ++attempt) mpCrowd->AiDummyTransform2Ai(0);
  EXPECT_GE(mpCrowd->mFareTimer, 1.0f);  // waiting, not reset
  EXPECT_EQ(mpCrowd->mFares, 0);
  d->level = 0;
  d->inView = 0;
  EXPECT_EQ(mpCrowd->AiDummyTransform2Ai(0), 1);
  EXPECT_EQ(mpCrowd->mFares, 1);
  EXPECT_EQ(mpCrowd->mFareTimer, 0.0f);
  EXPECT_EQ(Requests(AiNpc::kPopFare), 1);
}

// Walking: 5 units a second along the sidewalk; at a section's end the next one by its
// link; a dummy of direction 1 at a start without a link goes; a crossroads without a way
// on for the dummy frees it.
TEST_F(CrowdTest, DummiesWalkTheirSectionsAndLeaveAtDeadEnds) {
  ASSERT_TRUE(mMap.Hold(kRoads));
  AiPopulousMgr::AiDummy* d = Dummy({0, 0, 0});
  d->road = kA;
  d->direction = 0;
  d->lane = 2;
  d->state = AiPopulousMgr::kStateChoose;
  ASSERT_EQ(mpCrowd->AiDummyUpdate(0), 1);
  EXPECT_EQ(d->road, kB);  // a's end link
  EXPECT_EQ(d->segment, 0);
  EXPECT_EQ(d->state, AiPopulousMgr::kStateMoving);
  const V_t start = d->position;
  EXPECT_NEAR(start.x, 0.0f, 0.01f);
  mpCrowd->mFrameTime = kStep;
  for (int f = 0; f < 60; ++f) ASSERT_EQ(mpCrowd->AiDummyUpdate(0), 1);
  EXPECT_NEAR(std::hypot(d->position.x - start.x, d->position.z - start.z), 5.0f, 0.3f);
  for (int f = 0; f < 60 * 14 && d->state != AiPopulousMgr::kStateChoose; ++f) mpCrowd->AiDummyUpdate(0);
  EXPECT_EQ(d->state, AiPopulousMgr::kStateChoose);
  EXPECT_EQ(d->segment, 2);
  EXPECT_GT(d->position.x, 58.0f);
  // b has no end link: back to its start link, a.
  EXPECT_EQ(mpCrowd->AiDummyUpdate(0), 1);
  EXPECT_EQ(d->road, kA);

  d->direction = 1;
  d->state = AiPopulousMgr::kStateChoose;
  EXPECT_EQ(mpCrowd->AiDummyUpdate(0), 0);  // a has no start link

  // The crossroads offers only c, which has no sidewalk open.
  AiPopulousMgr::AiDummy* e = Dummy({0, 0, 110});
  e->road = kC;
  e->direction = 1;
  e->state = AiPopulousMgr::kStateChoose;
  EXPECT_EQ(mpCrowd->AiDummyUpdate(mpCrowd->mActiveCount - 1), 0);
  // c has no lane either: a car there has nowhere to drive.
  AiPopulousMgr::AiDummy* car = Dummy({0, 0, 110}, AiPopulousMgr::kKindCar);
  car->road = kC;
  car->direction = 1;
  car->state = AiPopulousMgr::kStateChoose;
  EXPECT_EQ(mpCrowd->AiDummyUpdate(mpCrowd->mActiveCount - 1), 0);
}

// A dummy whose steps bring it within a hair of its target, short of it, takes the target as
// reached and goes on to the next segment, where one creeping up on it would stay for ever.
TEST_F(CrowdTest, ADummyAHairShortOfItsTargetGoesOn) {
  ASSERT_TRUE(mMap.Hold(kRoads));
  AiPopulousMgr::AiDummy* car = Dummy({0, 0, 0}, AiPopulousMgr::kKindCar);
  car->road = kB;
  car->direction = 0;
  car->lane = 2;
  car->segment = 0;
  car->state = AiPopulousMgr::kStateMoving;
  car->target = {20, 0, -4};  // b's lane 2 at its point 1
  car->position = {19.998f, 0, -4};
  mpCrowd->mFrameTime = kStep;
  for (int f = 0; f < 3; ++f) ASSERT_EQ(mpCrowd->AiDummyUpdate(mpCrowd->mActiveCount - 1), 1);
  EXPECT_EQ(car->segment, 1);
  EXPECT_NEAR(car->target.x, 40.0f, 0.01f);
  EXPECT_GT(car->position.x, 20.0f);
}

// A crowd pedestrian that left the crowd's range is beamed onto a pedestrian dummy ready
// for promotion: its body and home move there, it fades in, and the dummy is freed. Stopped
// pedestrians, or a car agent, take no dummy.
TEST_F(CrowdTest, AnAgentIsBeamedOntoADummy) {
  PersonSim* body = Body({0, 0, 100});
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)AiPopulousMgr::kIdPed, 4);
  ASSERT_TRUE(body && agent);
  agent->PersonUse(body, 0);
  aitest::PutInPlay(agent);
  agent->mPopKind = AiNpc::kPopPedestrian;
  AiPopulousMgr::AiDummy* d = Dummy({2, 0, -36});
  d->forward = {1, 0, 0};

  mpCrowd->mFlags = AiPopulousMgr::kPedsStopped;
  EXPECT_EQ(AiPopulousMgr::BeamAi2AiDummy(agent), 0);
  agent->mPopKind = AiNpc::kPopCar;
  mpCrowd->mFlags = 0;
  EXPECT_EQ(AiPopulousMgr::BeamAi2AiDummy(agent), 0);
  EXPECT_EQ(mpCrowd->mActiveCount, 1);

  agent->mPopKind = AiNpc::kPopPedestrian;
  agent->mOffScreenTime = 3.0f;
  ASSERT_EQ(AiPopulousMgr::BeamAi2AiDummy(agent), 1);
  EXPECT_EQ(mpCrowd->mActiveCount, 0);
  EXPECT_NEAR(body->mPos.x, 2.0f, 0.01f);
  EXPECT_NEAR(body->mPos.z, -36.0f, 0.01f);
  EXPECT_NEAR(agent->mVars.mHome.y, (body->mFlags & 0x2000) ? 0.125f : 0.1f, 0.001f);
  EXPECT_FLOAT_EQ(agent->mVars.mHomeAngle, 0.0f);
  EXPECT_EQ(agent->mOffScreenTime, 0.0f);
  EXPECT_TRUE(agent->mFlags & AiNpc::kFlagReevaluate);
  EXPECT_EQ(body->GetAlpha(), 0.0f);  // in view: it fades in, whole within a second (the fade's rate)
  for (int frame = 0; frame < 61; ++frame) agent->Update(0, 1.0f / 60.0f);
  EXPECT_EQ(body->GetAlpha(), 1.0f);
}

}  // namespace crowdtest
