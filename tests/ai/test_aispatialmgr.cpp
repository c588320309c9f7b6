// The agent pool: cells and levels of detail, the look-ahead of the centre, agents frozen,
// woken, faded and removed by distance, fall and request, reclaiming from an empty pool,
// physics switched near the centre, the spatial queries, and the pool's flush.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/playermgr.h"
#include "render/varnis.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/person/personfixture.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace persontest;
using aitest::AgentList;
using aitest::PutInPlay;
using aitest::Obstacle;
using aitest::Registered;


class AiSpatialTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    Varnis_CamEye = {0, 0, 0};
    Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
    AiSpatialMgr::InitCamera();
  }
  void TearDown() override {
    AiSpatialMgr::spCutScenePlaying = nullptr;
    AgentFixture::TearDown();
  }
  static AiNpc* Agent(int id, V_t at, u8 prio = AiNpc::kPrioManual, AgentList list = AgentList::kActive,
                      u8 kind = AiNpc::kPopOwned) {
    return AgentAt(id, at, prio, list, kind);
  }
  // An agent without a body (seen as off screen), for the pool's bookkeeping.
  static AiNpc* Bodiless(int id, u8 prio, AgentList list) {
    AiNpc* a = AiSpatialMgr::AiAlloc(id, 0);
    if (!a) return nullptr;
    a->mPrio = prio;
    a->mPopKind = AiNpc::kPopOwned;
    PutInPlay(a, list);
    return a;
  }
  static bool InGrid(const AiSpatialReader* r) { return r->mFlags & AiSpatialReader::kFlagInGrid; }
};

// The cell rule, the decisions by distance and the levels of detail, with no look-ahead.
TEST_F(AiSpatialTest, CellsDecisionsAndLevelsByDistance) {
  const struct {
    float v;
    s16 cell;
  } cells[] = {{-8.0f, -2}, {-0.1f, -1}, {7.99f, 0}, {8.0f, 1}, {0.0f, 0}, {-16.5f, -3},
               {1e30f, 32767}, {-1e30f, -32768}, {std::nanf(""), 0}};
  for (const auto& c : cells) EXPECT_EQ(AiSpatialMgr::Cell(c.v), c.cell) << c.v;
  EXPECT_EQ(AiSpatialMgr::CellKey(-1, -2), 0xFFFFFFFEu);  // (-1 << 16) + 0xFFFE, unsigned
  short dx = 0, dz = 0;
  const V_t at = {-8.0f, 0, 17.0f};
  AiSpatialMgr::DeltaPos2Cam(&at, &dx, &dz);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dz, 2);

  using P = AiNpc;
  const struct {
    const char* what;
    u16 dx, dz;
    u8 prio, kind;
    bool offScreen;
    float t;
    char result;
  } decisions[] = {
      {"pedestrian at 7", 7, 0, 0, P::kPopPedestrian, false, 0.0f, 1},
      {"pedestrian at 6", 6, 6, 0, P::kPopPedestrian, false, 0.0f, 3},
      {"pedestrian off screen 1.5 s at 3", 0, 3, 0, P::kPopPedestrian, true, 1.5f, 1},
      {"pedestrian off screen 1.0 s at 3", 3, 0, 0, P::kPopPedestrian, true, 1.0f, 3},
      {"fare at 9", 9, 0, 0, P::kPopFare, false, 0.0f, 0},
      {"fare at 8", 8, 0, 0, P::kPopFare, false, 0.0f, 3},
      {"fare off screen 11 s at 5", 5, 0, 0, P::kPopFare, true, 11.0f, 0},
      {"car at 13", 0, 13, 0, P::kPopCar, false, 0.0f, 1},
      {"car off screen 4 s at 5", 5, 0, 0, P::kPopCar, true, 4.0f, 1},
      {"car off screen 2 s at 5", 5, 0, 0, P::kPopCar, true, 2.0f, 3},
      {"normal at 10", 10, 0, P::kPrioNormal, P::kPopOwned, false, 0.0f, 3},
      {"normal at 11", 11, 0, P::kPrioNormal, P::kPopOwned, false, 0.0f, 2},
      {"normal at 17", 0, 17, P::kPrioNormal, P::kPopOwned, false, 0.0f, 0},
      {"low at 7", 7, 0, P::kPrioLow, P::kPopOwned, false, 0.0f, 2},
      {"low at 13", 13, 0, P::kPrioLow, P::kPopOwned, false, 0.0f, 0},
      {"critical at 15", 15, 0, P::kPrioCritical, P::kPopOwned, false, 0.0f, 2},
      {"critical at 21", 21, 0, P::kPrioCritical, P::kPopOwned, false, 0.0f, 0},
      {"manual at 30", 30, 30, P::kPrioManual, P::kPopOwned, false, 0.0f, 3},
      {"none in the centre's cell", 0, 0, P::kPrioNone, P::kPopOwned, false, 0.0f, 3},
      {"none one cell out", 1, 0, P::kPrioNone, P::kPopOwned, false, 0.0f, 0},
      {"priority 7 one cell out", 0, 1, 7, P::kPopOwned, false, 0.0f, 0},
      {"kindless at 25", 25, 0, 0, P::kPopNone, false, 0.0f, 3},
      {"kindless at 26", 26, 0, 0, P::kPopNone, false, 0.0f, 0},
      {"pedestrian at 26", 26, 0, 0, P::kPopPedestrian, false, 0.0f, 0},
      {"car at 26", 0, 26, 0, P::kPopCar, false, 0.0f, 0},
      {"critical at 26", 26, 0, P::kPrioCritical, P::kPopOwned, false, 0.0f, 0},
      {"kind 9 at 26", 26, 0, 0, 9, false, 0.0f, 0},
  };
  for (const auto& c : decisions)
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(c.dx, c.dz, (char)c.prio, (char)c.kind, c.offScreen ? 1 : 0, c.t),
              c.result)
        << c.what;

  const struct {
    u16 dx, dz;
    char lod;
  } lods[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {5, 5, 1}, {0, 6, 2}, {10, 1, 2}, {11, 0, 3}, {15, 15, 3}, {16, 0, -1}};
  for (const auto& c : lods) EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(c.dx, c.dz), c.lod) << c.dx << "," << c.dz;
}

// In a cut-scene the camera's own motion drives the centre: moving against its view at 20
// units/s gives the full shift of 5 cells; along its view, none.
TEST_F(AiSpatialTest, TheCentreRunsAheadOfTheCameraInACutScene) {
  AiSpatialMgr::spCutScenePlaying = [] { return 1; };
  constexpr float kDt = 1.0f / 32.0f;  // steps that keep the speeds exact
  const struct {
    const char* what;
    float dz;  // camera motion along +z (the view looks along -z), units/s
    float forward;
    int shift;
  } cases[] = {{"backward at 20", 20.0f, 20.0f, 5}, {"backward at 10", 10.0f, 10.0f, 2},
               {"backward at 40", 40.0f, 40.0f, 5}, {"along the view at 20", -20.0f, 0.0f, 0},
               {"still", 0.0f, 0.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Varnis_CamEye = {0, 0, 0};
    AiSpatialMgr::InitCamera();
    for (int i = 0; i < 3; ++i) {
      Varnis_CamEye.z += c.dz * kDt;
      AiSpatialMgr::Update(kDt);
    }
    const AiSpatialMgr* m = Mgr();
    EXPECT_NEAR(m->mForwardSpeed, c.forward, 0.01f);
    EXPECT_EQ(m->Limit(AiSpatialMgr::kLookAhead), c.shift);
    EXPECT_EQ(m->Limit(AiSpatialMgr::kPedLimit), 6 + c.shift);
    EXPECT_EQ(m->Limit(AiSpatialMgr::kCriticalRemove), 20 + c.shift);
    EXPECT_EQ(m->Limit(AiSpatialMgr::kLod3), 15 + c.shift);
    EXPECT_EQ(m->Limit(AiSpatialMgr::kFareOffScreenLimit), 4);  // never shifted
    if (c.shift == 5) {
      // The centre moved toward 40 units ahead of the eye (along -z).
      EXPECT_LT(m->mLodCentre.z, Varnis_CamEye.z - 1.0f);
      EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(11, 0, 0, AiNpc::kPopPedestrian, 0, 0.0f), 3);
    }
  }
}

// Outside cut-scenes the first player's velocity drives the centre; the players are in the grid.
TEST_F(AiSpatialTest, TheFirstPlayerDrivesTheCentreAndStandsInTheGrid) {
  const V_t start = {0, 0, 0};
  Player* p = PlayerMgr::CreatePlayer(&start, 0, 0, 0x1234, 0);  // no record: a player without a person
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->mpPersonSim, nullptr);
  const struct {
    const char* what;
    V_t vel;
    float forward;
    int shift;
  } cases[] = {{"along the view at 20", {0, -3.0f, -20.0f}, 20.0f, 5},
               {"along the view at 12", {0, 0, -12.0f}, 12.0f, 3},
               {"across the view", {20.0f, 0, 0}, 0.0f, 0},
               {"backward", {0, 0, 20.0f}, 0.0f, 0},
               {"standing", {0, 0, 0}, 0.0f, 0},
               // A speed whose square or value no float holds (a vehicle's data) counts as standing.
               {"along the view at 1e30", {0, 0, -1e30f}, -1.0f, 0},
               {"along the view beyond any float", {0, 0, -INFINITY}, -1.0f, 0},
               {"not a number", {NAN, 0, NAN}, -1.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p->mVel = c.vel;
    Frames(1);
    if (c.forward >= 0.0f) {
      EXPECT_NEAR(Mgr()->mForwardSpeed, c.forward, 1e-4f);
    }
    EXPECT_TRUE(std::isfinite(Mgr()->mForwardSpeed) && std::isfinite(Mgr()->mSideSpeed));
    EXPECT_EQ(Mgr()->Limit(AiSpatialMgr::kLookAhead), c.shift);
    EXPECT_EQ(Mgr()->Limit(AiSpatialMgr::kNormalFreeze), 10 + c.shift);
  }
  const V_t nearby = {0.1f, 0, 0};  // a player without a person has no radius
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&nearby, 0.2f, 0, 0), 0);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&nearby, 0.2f, 1, 0), 1);
  // A player that goes leaves the grid.
  PlayerMgr::DestroyPlayer(0);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&nearby, 0.2f, 0, 0), 1);
}

// Distance, death and falling move agents between the lists; a zero step changes nothing;
// FindAi sees active and frozen agents only.
TEST_F(AiSpatialTest, AgentsFreezeWakeFadeAndGo) {
  AiNpc* near = Agent(1, {4, 0, 4}, AiNpc::kPrioNormal);
  AiNpc* far = Agent(2, {8 * 11 + 4, 0, 4}, AiNpc::kPrioNormal);    // cell 11: beyond the freeze limit
  AiNpc* gone = Agent(3, {4, 0, 8 * 17 + 4}, AiNpc::kPrioNormal);   // cell 17: beyond the removal limit
  AiNpc* falling = Agent(4, {4, -1000.5f, 4}, AiNpc::kPrioManual);
  AiNpc* dying = Agent(5, {-4, 0, -4}, AiNpc::kPrioManual);
  ASSERT_TRUE(near && far && gone && falling && dying);
  ASSERT_EQ(Mgr()->mFreeCount, 25);

  // A zero step skips the whole update.
  const u32 clock = near->mClock;
  AiSpatialMgr::Update(0.0f);
  EXPECT_EQ(Mgr()->mFrame, 0u);
  EXPECT_EQ(near->mClock, clock);
  EXPECT_EQ(Mgr()->mActiveCount, 5);
  EXPECT_FALSE(InGrid(near));

  Frames(1);
  EXPECT_EQ(near->mClock, clock + 17);  // whole ms of 1/60 s, plus 1
  EXPECT_TRUE(InGrid(near));
  EXPECT_EQ(near->mLod, 0);
  EXPECT_TRUE(Active(near));
  EXPECT_TRUE(Frozen(far));
  EXPECT_TRUE(Free(gone));
  EXPECT_EQ(gone->mInUse, 0);
  EXPECT_TRUE(Free(falling));
  EXPECT_EQ(AiSpatialMgr::FindAi(2), far);
  EXPECT_EQ(AiSpatialMgr::FindAi(1), near);
  EXPECT_EQ(AiSpatialMgr::FindAi(3), nullptr);

  // The dead agent fades out unseen by FindAi, and goes when its alpha reaches 0.
  PersonSim* body = dying->mVars.mpPerson;
  body->ChangeStateNow(PersonSim::kStateDead);
  body->mDeadSubState = 2;  // the death animation is over
  body->SetFlag(PSF_DEATHNOTE);
  Frames(2);
  EXPECT_TRUE(Fading(dying));
  EXPECT_EQ(AiSpatialMgr::FindAi(5), nullptr);
  body->SetAlpha(0.0f);
  Frames(1);
  EXPECT_TRUE(Free(dying));

  // The centre comes to the frozen agent: it wakes.
  Varnis_CamEye = {8 * 11 + 4, 0, 4};
  AiSpatialMgr::InitCamera();
  Frames(1);
  EXPECT_TRUE(Active(far));
  EXPECT_FALSE(Frozen(far));
  EXPECT_TRUE(Frozen(near));  // now 11 cells away itself
}

// A removal request is carried out on an odd frame once the agent has been off screen for
// more than two seconds, never while it is seen.
TEST_F(AiSpatialTest, ARemovalRequestWaitsUntilTheAgentIsOffScreen) {
  AiNpc* a = Agent(7, {2, 0, 2});
  ASSERT_NE(a, nullptr);
  AiSpatialMgr::AiRemoveRequest(a);
  AiSpatialMgr::AiRemoveRequest(a);
  EXPECT_EQ(Mgr()->mRemovalCount, 1);
  PersonSim* p = a->mVars.mpPerson;
  p->ClrFlag(PSF_CULLED);
  Frames(300);
  EXPECT_TRUE(Active(a));

  p->SetFlag(PSF_CULLED);
  int frames = 0;
  u32 frameOfRemoval = 0;
  while (Active(a) && frames < 400) {
    frameOfRemoval = Mgr()->mFrame;
    Frames(1);
    ++frames;
  }
  EXPECT_FALSE(Active(a));
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(frameOfRemoval % 2, 1u);
  EXPECT_GE(frames, 120);  // more than 2.0 s of 1/60 s frames
  EXPECT_LE(frames, 123);
  EXPECT_EQ(Mgr()->mRemovalCount, 0);
}

// With every agent taken, AiAlloc frees the cheapest agent it may: frozen before fading before
// active, off screen before on screen, low priority before high; priority 0 never.
TEST_F(AiSpatialTest, AnEmptyPoolReclaimsTheCheapestAgentFirst) {
  AiNpc* seen = Agent(100, {1, 0, 1}, AiNpc::kPrioNormal);
  ASSERT_NE(seen, nullptr);
  seen->mVars.mpPerson->ClrFlag(PSF_CULLED);
  AiNpc* frozenLow = Bodiless(101, AiNpc::kPrioLow, AgentList::kFrozen);
  AiNpc* fadingLow = Bodiless(102, AiNpc::kPrioLow, AgentList::kFading);
  AiNpc* activeLow = Bodiless(103, AiNpc::kPrioLow, AgentList::kActive);
  AiNpc* frozenNormal = Bodiless(104, AiNpc::kPrioNormal, AgentList::kFrozen);
  AiNpc* critical = Bodiless(105, AiNpc::kPrioCritical, AgentList::kFrozen);
  while (Mgr()->mFreeCount > 0) ASSERT_NE(Bodiless(0, AiNpc::kPrioNone, AgentList::kActive), nullptr);

  const AiNpc* expected[] = {frozenLow, fadingLow, activeLow, frozenNormal, seen, nullptr};
  for (const AiNpc* e : expected) {
    AiNpc* got = AiSpatialMgr::AiAlloc(200, AiNpc::kPrioNormal);
    EXPECT_EQ(got, e);
    if (got) {
      EXPECT_EQ(got->mVars.mNameId, 200u);
      EXPECT_FALSE(Active(got) || Frozen(got) || Fading(got));
    }
  }
  EXPECT_TRUE(Frozen(critical));  // above the asked priority
  EXPECT_EQ(AiSpatialMgr::AiAlloc(201, AiNpc::kPrioCritical), critical);
  EXPECT_EQ(AiSpatialMgr::TryToReclaimAi(5, AiNpc::kPrioManual), 0);  // only priority 0 is left
}

// Voice slots are keyed by a position: a person that goes, or an agent given back, leaves
// no slot behind for its address.
TEST_F(AiSpatialTest, SpeakersThatGoLeaveNoVoiceSlot) {
  PersonSim* p = Body();
  AiNpc* a = Agent(30, {2, 0, 2});
  ASSERT_TRUE(p && a);
  const AiVoManager::VOInfo* slot = AiVoManager::AddInfo(&p->mPos, 0);
  ASSERT_NE(slot, nullptr);
  PersonSimMgr::ReleasePersonSim(p);
  EXPECT_EQ(p->mActive, 0);
  EXPECT_EQ(slot->key, nullptr);
  EXPECT_EQ(slot->free, 1);
  ASSERT_EQ(AiVoManager::AddInfo(a->GetPosition(), 0), slot);
  AiSpatialMgr::AiRemove(a);
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(slot->key, nullptr);
  EXPECT_EQ(slot->free, 1);
}

// A non-physical person near the centre becomes physical once its spot is clear, tested at
// most every 500 ms; farther out it becomes non-physical.
TEST_F(AiSpatialTest, APersonTurnsPhysicalNearTheCentreAtMostEvery500ms) {
  AiNpc* a = Agent(9, {3, 0, 3});
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->mVars.mpPerson;
  p->SetPhysical(0);
  auto blocker = std::make_unique<Registered>(V_t{3.5f, 0, 3});
  Frames(1);  // the first check: the spot is taken
  const u32 checked = a->mLastPhysicsCheck;
  EXPECT_EQ(checked, a->mClock);
  EXPECT_FALSE(p->Is(PSF_WANTPHYSICAL));
  blocker.reset();
  int frames = 0;
  while (!p->Is(PSF_WANTPHYSICAL) && frames < 60) {
    Frames(1);
    ++frames;
  }
  EXPECT_TRUE(p->Is(PSF_WANTPHYSICAL));
  EXPECT_GE(a->mLastPhysicsCheck, checked + 500);
  EXPECT_LT(a->mLastPhysicsCheck, checked + 500 + 18);
  EXPECT_EQ(frames, 30);  // 30 frames of 17 ms reach 500 ms

  // Three cells out (level 1) it goes back to non-physical at its next check.
  p->mPos = {8 * 3 + 4, 0, 4};
  Frames(31);
  EXPECT_EQ(a->mLod, 1);
  EXPECT_FALSE(p->Is(PSF_WANTPHYSICAL));
  // An agent whose physics is fixed is never switched.
  a->mFlags |= AiNpc::kFlagPhysicsOff;
  p->mPos = {3, 0, 3};
  Frames(31);
  EXPECT_FALSE(p->Is(PSF_WANTPHYSICAL));
}

TEST_F(AiSpatialTest, TheSpatialQueries) {
  Registered obstacle({1.0f, 0, 0}, 0.5f);
  Registered flagged({-1.0f, 0, 0}, 0.5f);
  flagged.reader.mFlags |= AiSpatialReader::kFlagNonPhysical;
  Registered player({0, 0, -3.0f}, 0.5f, AiSpatialReader::kKindPlayer);
  Registered distant({16.1f, 0, 0}, 20.0f);  // two cells over: outside the 3 x 3 window

  const V_t origin = {0, 0, 0}, nearPlayer = {0, 0, -2.5f};
  const struct {
    const char* what;
    const V_t* pos;
    float radius;
    int ignorePlayers;
    unsigned ignoreFlags;
    int clear;
  } clear[] = {
      {"nothing within reach", &origin, 0.4f, 0, AiSpatialReader::kFlagNonPhysical, 1},
      {"the obstacle within reach", &origin, 0.6f, 1, AiSpatialReader::kFlagNonPhysical, 0},
      {"just out of everyone's reach", &origin, 0.45f, 1, 0, 1},
      {"the player within reach", &nearPlayer, 0.2f, 0, 0, 0},
      {"the player ignored", &nearPlayer, 0.2f, 1, 0, 1},
      {"a reader skips its own position", &obstacle.reader.mAt, 0.1f, 1, 0, 1},
  };
  for (const auto& c : clear)
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(c.pos, c.radius, c.ignorePlayers, c.ignoreFlags), c.clear) << c.what;
  const V_t onFlagged = {-1.4f, 0, 0};
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&onFlagged, 0.2f, 1, 0), 0);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&onFlagged, 0.2f, 1, AiSpatialReader::kFlagNonPhysical), 1);

  // Enemies: agents whose class counts the bits among its enemies, alive, within reach.
  AiClassDesc hostile = {}, friendly = {};
  hostile.enemiesFaction = 0x40000001u;
  friendly.enemiesFaction = 0x00000002u;
  AiNpc* enemy = Agent(10, {20.0f, 0, 0});
  AiNpc* friendAgent = Agent(11, {-3.0f, 0, 0});
  AiNpc* deadEnemy = Agent(12, {0, 0, -3.0f});
  ASSERT_TRUE(enemy && friendAgent && deadEnemy);
  enemy->mVars.mpClass = &hostile;
  friendAgent->mVars.mpClass = &friendly;
  deadEnemy->mVars.mpClass = &hostile;
  deadEnemy->mFlags |= AiNpc::kFlagDead;
  Frames(1);
  const struct {
    const char* what;
    V_t pos;
    float radius;
    unsigned bits;
    int clear;
  } enemies[] = {
      {"the enemy in range", {10.0f, 0, 0}, 10.0f, 0x40000000u, 0},
      {"the enemy just out of reach", {8.0f, 0, 0}, 10.0f, 0x40000000u, 1},
      {"other bits", {10.0f, 0, 0}, 10.0f, 0x00000004u, 1},
      {"a friend's bits near it", {-3.0f, 0, 1.0f}, 10.0f, 0x00000002u, 0},
      {"the dead one is no enemy", {0, 0, -3.0f}, 2.0f, 0x40000000u, 1},
      {"a radius below one cell reads one cell", {15.0f, 0, 0}, 5.0f, 0x40000000u, 1},
  };
  for (const auto& c : enemies)
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&c.pos, c.radius, c.bits), c.clear) << c.what;
  EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(enemy->GetPosition(), 10.0f, 0x40000000u), 1);  // itself
  const V_t huge = {0, 0, 0};
  EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&huge, 1e9f, 0x40000000u), 0);

  // Lanes: an agent counts on its lane or its previous one, or when crashed; others always.
  AiNpc* car = Agent(13, {40.0f, 0, 40.0f});
  ASSERT_NE(car, nullptr);
  car->mVars.mLane = 1;
  car->mVars.mPrevLane = 2;
  Frames(1);
  const V_t behind = {40.0f, 0, 41.0f};
  const struct {
    const char* what;
    int lane;
    u16 flags;
    int clear;
  } lanes[] = {{"its lane", 1, 0, 0}, {"its previous lane", 2, 0, 0}, {"another lane", 3, 0, 1},
               {"crashed, any lane", 3, kAiVarCrashed, 0}};
  for (const auto& c : lanes) {
    car->mVars.mFlags = c.flags;
    EXPECT_EQ(AiSpatialMgr::IsLaneClear(&behind, 1.0f, c.lane), c.clear) << c.what;
  }
  car->mVars.mFlags = 0;
  {
    Registered cone({40.0f, 0, 42.5f}, 1.0f);
    EXPECT_EQ(AiSpatialMgr::IsLaneClear(&behind, 1.0f, 3), 0);  // not an agent: always counts
  }
  EXPECT_EQ(AiSpatialMgr::IsLaneClear(car->GetPosition(), 1.0f, 1), 1);  // itself
}

TEST_F(AiSpatialTest, TheReadersAlongALineOfCells) {
  // Cells (x, z): the line runs from (0, 10) to (5, 10).
  const auto at = [](int cx, int cz) { return V_t{cx * 8.0f + 4.0f, 0, cz * 8.0f + 4.0f}; };
  Registered onLine1(at(2, 10)), onLine2(at(5, 10)), side1(at(3, 11)), side2(at(3, 8)), beyond(at(7, 10)),
      diagonal(at(22, 22));
  const V_t from = at(0, 10), to = at(5, 10);
  AiSpatialReader* out[8] = {};
  const struct {
    const char* what;
    float width;
    unsigned max;
    unsigned found;
  } cases[] = {{"the line alone", 0.0f, 8, 2}, {"one side cell each way", 1.0f, 8, 3},
               {"two side cells each way", 2.0f, 8, 4}, {"at most one", 2.0f, 1, 1}, {"none asked", 2.0f, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(AiSpatialMgr::GetCellsAlongLine(&from, &to, out, c.max, c.width), c.found) << c.what;
  }
  EXPECT_EQ(AiSpatialMgr::GetCellsAlongLine(&from, &to, out, 8, 0.0f), 2u);
  EXPECT_TRUE((out[0] == &onLine1.reader && out[1] == &onLine2.reader));  // in walking order
  // A diagonal walk (cells (20, 20) to (24, 24)) and the walk backwards.
  const V_t d0 = at(20, 20), d1 = at(24, 24);
  EXPECT_EQ(AiSpatialMgr::GetCellsAlongLine(&d0, &d1, out, 8, 0.0f), 1u);
  EXPECT_EQ(AiSpatialMgr::GetCellsAlongLine(&d1, &d0, out, 8, 0.0f), 1u);
  EXPECT_EQ(out[0], &diagonal.reader);
  EXPECT_EQ(AiSpatialMgr::GetCellsAlongLine(&to, &from, out, 8, 1.0f), 3u);
}

// The reader list holds 255; a flush empties the grid, gives back every agent (also one
// taken but never put in play) and the grid takes the readers again.
TEST_F(AiSpatialTest, ReadersFlushAndTheScriptGlobals) {
  ConsoleCapture console;
  std::vector<std::unique_ptr<Obstacle>> many;
  for (int i = 0; i < AiSpatialMgr::kMaxReaders + 1; ++i) {
    many.push_back(std::make_unique<Obstacle>(V_t{(float)i, 0, 100.0f}, 0.1f));
    AiSpatialMgr::ReaderAdd(many.back().get());
  }
  EXPECT_EQ(Mgr()->mReaderCount, AiSpatialMgr::kMaxReaders);
  EXPECT_TRUE(console.Contains("AiSpatialMgr::ReaderAdd - Error, all 255 reader slots are taken"));
  EXPECT_FALSE(many.back()->mFlags & AiSpatialReader::kFlagInGrid);
  for (auto& r : many) AiSpatialMgr::ReaderRemove(r.get());
  EXPECT_EQ(Mgr()->mReaderCount, 0);
  EXPECT_FALSE(many[0]->mFlags & AiSpatialReader::kFlagInGrid);

  Registered cone({0.5f, 0, 0}, 0.5f);
  cone.reader.mFlags &= (u8)~AiSpatialReader::kFlagMoving;  // standing still
  const V_t origin = {0, 0, 0};
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&origin, 0.5f, 0, 0), 0);
  AiNpc* inPlay = Agent(20, {2, 0, 2});
  AiNpc* taken = AiSpatialMgr::AiAlloc(21, 1);  // never queued nor put in play
  AiNpc* requested = AiSpatialMgr::AiAlloc(22, 1);
  ASSERT_TRUE(inPlay && taken && requested);
  const AiSpatialMgr::CreateArgs args = {nullptr, 2, 3, 4, 0, 0, -1, nullptr, nullptr, nullptr, nullptr, 1, 4, 0, 0};
  AiSpatialMgr::AiCreateRequestNormal(requested, args, 9);
  Frames(3);
  EXPECT_EQ(AiSpatialMgr::FindAi(22), nullptr);  // a pending request is not found
  AiSpatialMgr::Flush();
  EXPECT_EQ(Mgr()->mFreeCount, AiSpatialMgr::kMaxAgents);
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  EXPECT_EQ(Mgr()->mFrame, 0u);
  for (const AiNpc* a : {inPlay, taken, requested}) EXPECT_EQ(a->mInUse, 0);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&origin, 0.5f, 0, 0), 1);  // the grid is empty
  Frames(1);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&origin, 0.5f, 0, 0), 0);  // and holds the cone again

  // A request refused for want of room gives its agent back.
  AiSpatialMgr::snRequests = AiSpatialMgr::kMaxRequests;
  AiNpc* refused = AiSpatialMgr::AiAlloc(23, 1);
  ASSERT_NE(refused, nullptr);
  AiSpatialMgr::AiCreateRequestNormal(refused, args, 9);
  EXPECT_TRUE(Free(refused));
  AiSpatialMgr::snRequests = 0;

  // The priorities for scripts and the class table.
  for (const auto& [name, value] :
       {std::pair{"prio_manual", 4.0f}, {"prio_critical", 3.0f}, {"prio_normal", 2.0f}, {"prio_low", 1.0f}}) {
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->type, VM::TYPE_NUMBER);
    EXPECT_EQ(VM::GetNumber(v), value) << name;
  }
  const VM::VarType* table = VM::GetVar(AiSpatialMgr::kClassTableKey);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(VM::GetTable(table), AiSpatialMgr::spClassTable);
}

}  // namespace
