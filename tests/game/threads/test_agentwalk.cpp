// An agent walking across the test level in the whole program, headless at a fixed 60 frames a
// second over the test disc: the test mission is started by the game's road (its start marker
// names the AI map block the AI map cells start in), an agent gets a body like the hero's and a
// plan built here (set the position, then move there at full speed), and walks from the open
// floor by the start over more than twelve portals (a whole route, walked in pieces) into
// cell_0_3, jumping the gap, with the hero beamed along its trail so that the AI map blocks
// load and unload. With the gate closed it takes the long way round; with the lane's exit
// closed too there is no way into the lane. The gate's object closes it by message, and its
// saved setting closes it again. Two agents meeting head on in the corridor south of the start
// turn aside and both get through. And a patrol of the disc's AI class "aiclass_patrol" whose
// goal script, loaded with the level, walks it back and forth through the AI's script
// vocabulary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/actionsmove.h"
#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "components/gameplay/aimapctrlcomponent.h"
#include "core/qorncrc32.h"
#include "game/cutsceneingame.h"
#include "game/mission.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/playerdesc.h"
#include "player/playermgr.h"
#include "resources/aimapstr.h"
#include "resources/descmgr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/support/tempfiles.h"

namespace {

using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::Sub;

constexpr float kDt60 = 1.0f / 60.0f;
constexpr u32 kGate = CrcExact("court_gate"), kLaneExit = 7002;
// Set in the fresh process that repeats the walk: the file its ending goes to.
constexpr const char* kRepeatEnv = "ZENDRABO_AGENT_WALK_OUT";

// Where a walk ended, exactly (hexadecimal floats), and after how many frames.
std::string Ending(const V_t& p, int frames) {
  char text[96];
  std::snprintf(text, sizeof text, "%a %a %a after %d", (double)p.x, (double)p.y, (double)p.z, frames);
  return text;
}

class AgentWalk : public BootFixture {
 protected:
  void TearDown() override {
    Kestrune_vFPS = kFps;
    BootFixture::TearDown();
  }

  // The title, then the test mission from its menu; the rest at 60 frames a second.
  bool StartMission() {
    const UTGame& g = gtheUTGame;
    if (!BootToTitle()) return false;
    Frame(KPAD_BUTTON_PLUS);
    Frame();
    for (int i = 0; i < 20; ++i) Frame();
    Frame(KPAD_BUTTON_A);
    Frame();
    if (!RunUntil([&] { return g.mState == UTGame::kRun; }, 1200)) return false;
    Kestrune_vFPS = 60.0f;
    return true;
  }
  void Frame60() { Frame(0, kDt60); }

  static u32 Sector(const V_t& p) { return MapArea_SectorFind(&p, nullptr, nullptr, 0); }
  // The id of a sector of a loaded block, or none.
  static u32 SectorId(const char* cell, u32 index) {
    for (int i = 0; i < MapCellMgr::spMapCellMgr->mNumBlocks; ++i) {
      AiMapStr* b = MapCellMgr::spMapCellMgr->mpBlocks[i];
      if (b->GetCrc() == Str_Crc32(cell) && b->GetData())
        return (u32)static_cast<const AiMapHeader*>(b->GetData())->cellId | index;
    }
    return kAiMapNone;
  }

  // An agent with a body like the hero's standing at the point, in play, its goals held so
  // that only the plan given runs.
  AiNpc* MakeAgent(V_t at, int id = 11) {
    const auto* desc = static_cast<const PlayerDesc*>(DescMgr::FindID(MissionMgr::CurrentPlayerDesc(), (int)kPlayerDescType));
    EXPECT_NE(desc, nullptr);
    if (!desc) return nullptr;
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)(u32)desc->personDesc, (int)(u32)desc->charDesc, (int)(u32)desc->animDesc);
    PersonSim* body = PersonSimMgr::GetPersonSim(&at, 0.0f, params);
    EXPECT_NE(body, nullptr);
    AiNpc* agent = AiSpatialMgr::AiAlloc(id, 1);
    EXPECT_NE(agent, nullptr);
    if (!body || !agent) return nullptr;
    agent->mVars.mHome = at;
    agent->PersonUse(body, 0);
    agent->ConnectToAreaMap(&at);
    agent->SetPrio(AiNpc::kPrioCritical);
    agent->mVars.mFlags |= kAiVarHoldGoals;
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    m->mapActive[m->mActiveCount++] = agent;
    return agent;
  }
  // The plan: set the target, then move there at full speed (portal tolerance 0.5, arrival
  // within 1.0). The move, or null.
  static MovMoveTo* GiveWalk(AiNpc* agent, V_t target) {
    agent->mGoalMgr.mPlan.Init();
    agent->mGoalMgr.mPlan.AddAction(ActionMemPool::New<MovSetPos>(&agent->mVars, &target));
    MovMoveTo* move = ActionMemPool::New<MovMoveTo>(&agent->mVars, 1.0f, 0.5f, 1.0f);
    agent->mGoalMgr.mPlan.AddAction(move);
    agent->mGoalMgr.mState = AiGoalMgr::kStateRun;
    return move;
  }

  struct Walk {
    int frames = 0;
    int result = 0;  // the move's result
    bool alwaysInSector = true;
    bool jumped = false;
    bool inPieces = false;  // a whole route found, longer than a piece, walked piece by piece
    std::vector<u32> sectors;  // in the order entered
    bool startBlockUnloaded = false;
  };
  // Frames until the plan ends (or maxFrames), the hero beamed 45 grounded frames behind.
  Walk Run(AiNpc* agent, MovMoveTo* move, int maxFrames) {
    Walk w;
    std::vector<V_t> trail;
    PersonSim* p = agent->mVars.mpPerson;
    while (w.frames < maxFrames) {
      Frame60();
      ++w.frames;
      if (agent->mGoalMgr.mState != AiGoalMgr::kStateRun) break;
      const bool airborne = p->mState == PersonSim::kStateAir || p->mState == PersonSim::kStateJump;
      w.jumped = w.jumped || p->mState == PersonSim::kStateJump;
      const u32 s = Sector(p->mPos);
      if (s == kAiMapNone && !airborne) w.alwaysInSector = false;
      if (s != kAiMapNone && (w.sectors.empty() || w.sectors.back() != s)) w.sectors.push_back(s);
      if (agent->mGoalMgr.mPlan.mpCurrent == move && move->mWhole == MovMoveTo::kWholeFound &&
          move->mpWhole->mRouteLength > (u32)MovMoveTo::kPathSteps)
        w.inPieces = true;
      if (!airborne) trail.push_back(p->mPos);
      if (trail.size() > 45)
        if (PersonSim* hero = PlayerMgr::GetPersonSim(0)) hero->Beam(&trail[trail.size() - 45], 0.0f, 0);
      if (SectorId("aimap_1_1", 0) == kAiMapNone) w.startBlockUnloaded = true;
    }
    w.result = move->mResult;
    return w;
  }
};

TEST_F(AgentWalk, AnAgentWalksAcrossTheLevelJumpsTheGapAndTakesTheLongWayOrNoneWhenClosed) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_NE(MapCellMgr::spMapCellMgr, nullptr);
  // The game's start road named the block of the start marker.
  ASSERT_TRUE(RunUntil([] { return MapCellMgr::spMapCellMgr->mCurrent >= 0; }, 600)) << Road();
  const u32 mid = SectorId("aimap_1_1", 1);
  ASSERT_NE(mid, kAiMapNone) << Road();

  const V_t start = {12.5f, 0.0f, 14.6f}, target = {2.5f, 0.0f, 39.0f};
  AiNpc* agent = MakeAgent(start);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ((u32)agent->mVars.mAreaSector, mid);
  MovMoveTo* move = GiveWalk(agent, target);
  PersonSim* p = agent->mVars.mpPerson;
  const float speed = p->mpDesc->speedMax;
  ASSERT_GT(speed, 0.0f);
  // The route: west out of the start strip, north over the strips, the gate, the gap.
  const V_t way[] = {start, {10, 0, 15.4f}, {5, 0, 30}, {2.5f, 0, 36}, {2.5f, 0, 38}, target};
  float length = 0.0f;
  for (size_t i = 1; i < std::size(way); ++i) length += Length(Sub(way[i], way[i - 1]));

  const Walk w = Run(agent, move, 60 * 60);
  EXPECT_EQ(w.result, MovMoveTo::kArrived) << Road();
  EXPECT_LT(LengthSq(Sub(p->mPos, target)), 1.0f + 0.05f) << p->mPos.x << " " << p->mPos.y << " " << p->mPos.z;
  EXPECT_TRUE(w.alwaysInSector);
  EXPECT_TRUE(w.jumped);
  EXPECT_TRUE(w.inPieces);
  EXPECT_TRUE(w.startBlockUnloaded);
  EXPECT_LT(w.frames * kDt60, 1.5f * length / speed) << w.frames << " frames for " << length;
  const u32 far = SectorId("aimap_0_3", 3), lane = SectorId("aimap_0_3", 4), court = SectorId("aimap_0_3", 1);
  EXPECT_EQ(Sector(p->mPos), far);
  EXPECT_NE(std::find(w.sectors.begin(), w.sectors.end(), court), w.sectors.end());
  EXPECT_EQ(std::find(w.sectors.begin(), w.sectors.end(), lane), w.sectors.end());
  const std::string ending = Ending(p->mPos, w.frames);

  // The gate closed: from the entry, the long way round the lane, no jump.
  MapCellMgr::DeactivatePortal(kGate);
  const V_t entry = {5.0f, 0.0f, 31.0f};
  p->Beam(&entry, 0.0f, 1);
  agent->ConnectToAreaMap(&entry);
  move = GiveWalk(agent, target);
  const Walk round = Run(agent, move, 60 * 30);
  EXPECT_EQ(round.result, MovMoveTo::kArrived);
  EXPECT_NE(std::find(round.sectors.begin(), round.sectors.end(), lane), round.sectors.end());
  EXPECT_FALSE(round.jumped);
  EXPECT_EQ(Sector(p->mPos), far);

  // The lane's exit closed too: from "far" no way leads into the lane (far, the gap and the
  // court are all there is), the plan fails.
  MapCellMgr::DeactivatePortal(kLaneExit);
  move = GiveWalk(agent, {9.5f, 0.0f, 35.0f});
  const Walk none = Run(agent, move, 60 * 5);
  EXPECT_EQ(none.result, MovMoveTo::kFailed);
  EXPECT_LT(none.frames, 60);
  MapCellMgr::ActivatePortal(kGate);
  MapCellMgr::ActivatePortal(kLaneExit);

  // The same walk in a fresh process ends at the same place after the same frames.
  if (const char* out = std::getenv(kRepeatEnv)) {
    std::FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(ending.c_str(), f);
    std::fclose(f);
    return;
  }
  const std::string out = TempPath("agent_walk_");
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = std::string(kRepeatEnv) + "=" + out + " " + self + " --gtest_filter=AgentWalk.AnAgentWalksAcross* > " + out + ".log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadWholeFile(out + ".log");
  EXPECT_EQ(ReadWholeFile(out), ending);
  std::remove(out.c_str());
  std::remove((out + ".log").c_str());
}

// The gate's object (testgrid_gate by the gate into the court) switches the walking map's
// gate: its off message sends a walking agent the long way round the lane; opened, the agent
// takes the court again; the object's saved setting, loaded back, closes the gate once more.
TEST_F(AgentWalk, TheGatesObjectClosesTheGateByMessageAndItsSavedSettingClosesItAgain) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_TRUE(RunUntil([] { return MapCellMgr::spMapCellMgr->mCurrent >= 0; }, 600)) << Road();
  const V_t entry = {5.0f, 0.0f, 31.0f}, target = {2.5f, 0.0f, 39.0f};
  // The hero goes ahead into the entry's west corner (out of the agent's way), so that the
  // gate's cell with its objects and AI map block is there.
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const V_t watch = {1.0f, 0.0f, 31.0f};
  hero->Beam(&watch, 0.0f, 1);
  ComponentContainer* gateObject = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        gateObject = ComponentContainerMgr::FindContainer((int)Str_Crc32("testgrid_gate"));
        return gateObject && SectorId("aimap_0_3", 0) != kAiMapNone;
      },
      600))
      << Road();
  auto* gate = static_cast<AiMapCtrlComponent*>(gateObject->GetComponentByType(AiMapCtrlComponent::kType));
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->mActive, 1);
  const u32 lane = SectorId("aimap_0_3", 4), court = SectorId("aimap_0_3", 1);
  const auto walk = [&](AiNpc* agent) {
    PersonSim* p = agent->mVars.mpPerson;
    p->Beam(&entry, 0.0f, 1);
    agent->ConnectToAreaMap(&entry);
    MovMoveTo* move = GiveWalk(agent, target);
    const Walk w = Run(agent, move, 60 * 30);
    EXPECT_EQ(w.result, MovMoveTo::kArrived);
    const bool viaLane = std::find(w.sectors.begin(), w.sectors.end(), lane) != w.sectors.end();
    const bool viaCourt = std::find(w.sectors.begin(), w.sectors.end(), court) != w.sectors.end();
    EXPECT_NE(viaLane, viaCourt);
    return viaLane ? std::string("lane") : std::string("court");
  };
  AiNpc* agent = MakeAgent(entry);
  ASSERT_NE(agent, nullptr);

  gateObject->SendMsg((int)Str_Crc32("testgrid_gateshut"), 0);
  EXPECT_EQ(gate->mActive, 0);
  EXPECT_EQ(walk(agent), "lane");
  u8 saved[4] = {};
  gate->PersistenceSave(saved);

  gateObject->SendMsg((int)Str_Crc32("testgrid_gateopen"), 0);
  EXPECT_EQ(walk(agent), "court");

  gate->PersistenceLoad(saved);
  EXPECT_EQ(gate->mActive, 0);
  EXPECT_EQ(walk(agent), "lane");
  gateObject->SendMsg((int)Str_Crc32("testgrid_gateopen"), 0);
}

// The corridor south of the start (4 units wide): two agents walking toward each other's end
// both arrive, each having turned aside (its avoidance flag set) while the two persons were
// still apart.
TEST_F(AgentWalk, TwoAgentsMeetingHeadOnInTheCorridorTurnAsideAndBothArrive) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_TRUE(RunUntil([] { return SectorId("aimap_1_0", 0) != kAiMapNone; }, 600)) << Road();
  const V_t west = {11.5f, 0.0f, 7.0f}, east = {18.5f, 0.0f, 7.0f};
  AiNpc* a = MakeAgent(west, 21);
  AiNpc* b = MakeAgent(east, 22);
  ASSERT_TRUE(a && b);
  EXPECT_EQ((u32)a->mVars.mAreaSector, SectorId("aimap_1_0", 0));
  EXPECT_EQ((u32)b->mVars.mAreaSector, SectorId("aimap_1_0", 0));
  MovMoveTo* moveA = GiveWalk(a, east);
  MovMoveTo* moveB = GiveWalk(b, west);
  PersonSim* pa = a->mVars.mpPerson;
  PersonSim* pb = b->mVars.mpPerson;
  const float touch = a->GetRadius() + b->GetRadius();
  ASSERT_GT(touch, 0.0f);
  const auto apart = [&] {
    const float dx = pa->mPos.x - pb->mPos.x, dz = pa->mPos.z - pb->mPos.z;
    return std::sqrt(dx * dx + dz * dz);
  };
  float turnedA = -1.0f, turnedB = -1.0f;  // how far apart when each first turned aside
  const u32 corridor = SectorId("aimap_1_0", 0);
  bool inside = true;
  int frames = 0;
  while (frames < 60 * 20 && (moveA->mResult == MovMoveTo::kRunning || moveB->mResult == MovMoveTo::kRunning)) {
    Frame60();
    ++frames;
    if (turnedA < 0.0f && (a->mVars.mFlags & kAiVarAvoiding)) turnedA = apart();
    if (turnedB < 0.0f && (b->mVars.mFlags & kAiVarAvoiding)) turnedB = apart();
    inside = inside && Sector(pa->mPos) == corridor && Sector(pb->mPos) == corridor;
  }
  EXPECT_EQ(moveA->mResult, MovMoveTo::kArrived) << pa->mPos.x << " " << pa->mPos.z;
  EXPECT_EQ(moveB->mResult, MovMoveTo::kArrived) << pb->mPos.x << " " << pb->mPos.z;
  EXPECT_GT(turnedA, touch);
  EXPECT_GT(turnedB, touch);
  EXPECT_TRUE(inside);
  // Both inside the corridor all along, and not much slower than walking straight.
  EXPECT_LT(frames * kDt60, 1.6f * 7.0f / pa->mpDesc->speedMax) << frames;
}

// The patrol's goal script (the disc's "data/scripts/ai_patrol.ds", compiled by the build and
// loaded with the level) builds its plans through the script vocabulary, one way each: at home
// it sets the point 9 west and 6 north of home, else home, walks there and rests. Its agent
// walks there and back three times, each way a plan reported finished (the script counts them).
TEST_F(AgentWalk, APatrolWalksThereAndBackFromItsHomeThroughItsGoalScript) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_TRUE(RunUntil([] { return MapCellMgr::spMapCellMgr->mCurrent >= 0; }, 600)) << Road();
  const auto* patrol = static_cast<const AiClassDesc*>(DescMgr::FindName("aiclass_patrol", (int)kAiClassDescType));
  ASSERT_NE(patrol, nullptr);
  const V_t east = {14.0f, 0.0f, 12.0f}, west = {5.0f, 0.0f, 18.0f};
  AiNpc* agent = MakeAgent(east);
  ASSERT_NE(agent, nullptr);
  agent->mVars.mFlags &= (u16)~kAiVarHoldGoals;
  agent->CreateClass(patrol);
  PersonSim* p = agent->mVars.mpPerson;
  const auto flatSq = [](const V_t& a, const V_t& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
  };
  // The ends in the order reached, and the frames of every walk and rest.
  std::string ends;
  int frames = 0, finishedAt = -1;
  while (frames < 60 * 120 && finishedAt < 0) {
    Frame60();
    ++frames;
    const char last = ends.empty() ? 'e' : ends.back();
    if (last == 'e' && flatSq(p->mPos, west) < 0.3f) ends += 'w';
    if (last == 'w' && flatSq(p->mPos, east) < 0.3f) ends += 'e';
    const VM::VarType* plans = VM::GetVar(Str_Crc32("patrol_plans"));
    if (plans && plans->type == VM::TYPE_NUMBER && VM::GetNumber(plans) >= 6.0f) finishedAt = frames;
  }
  EXPECT_EQ(ends, "wewewe") << Road();
  ASSERT_GT(finishedAt, 0) << "the patrol's six plans never finished";
  // Six walks of 10.8 units each and six rests of half a second.
  const float walk = std::sqrt(flatSq(east, west));
  EXPECT_GT(finishedAt * kDt60, 6.0f * (walk / p->mpDesc->speedMax + 0.5f) * 0.9f);
  EXPECT_LT(finishedAt * kDt60, 6.0f * (walk / p->mpDesc->speedMax + 0.5f) * 1.6f);
  // The patrol goes on: the same goal chosen again and walked.
  for (int i = 0; i < 240; ++i) Frame60();
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateRun);
  EXPECT_GT(flatSq(p->mPos, east), 1.0f);
}

// The test mission's follower class: its goal script plans a walk to where the hero stands,
// and the agent gets there over the walking map.
TEST_F(AgentWalk, TheMissionsFollowerWalksToTheHeroThroughItsGoalScript) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_TRUE(RunUntil([] { return MapCellMgr::spMapCellMgr->mCurrent >= 0; }, 600)) << Road();
  const auto* follower = static_cast<const AiClassDesc*>(DescMgr::FindName("aiclass_follower", (int)kAiClassDescType));
  ASSERT_NE(follower, nullptr);
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  AiNpc* agent = MakeAgent({5.0f, 0.0f, 18.0f});
  ASSERT_NE(agent, nullptr);
  agent->mVars.mFlags &= (u16)~kAiVarHoldGoals;
  agent->CreateClass(follower);
  PersonSim* p = agent->mVars.mpPerson;
  const auto flatSq = [](const V_t& a, const V_t& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
  };
  const float before = flatSq(p->mPos, hero->mPos);
  for (int i = 0; i < 60 * 10 && flatSq(p->mPos, hero->mPos) > 2.0f; ++i) Frame60();
  EXPECT_GT(before, 25.0f);
  EXPECT_LT(flatSq(p->mPos, hero->mPos), 2.0f) << Road();
}

// The test mission's own agent: its script's creation table makes it at "agent_spot" through
// a creation request, tied to the mission and found by its name; its create callback reads
// where it stands, gives it the goal-less pedestrian class at a low priority and asks for its
// removal. On a new start the intro then walks it to its end placement, in the middle sector
// of the start's map cell.
class MissionAgent : public AgentWalk {};

TEST_F(MissionAgent, TheMissionScriptMakesItsAgentAtTheMarkerThenChangesItsClassAndRemovesIt) {
  ASSERT_TRUE(StartMission()) << Road();
  ASSERT_TRUE(RunUntil([] { return ScriptNumber("testgrid_agentz") >= 0.0f; }, 600)) << Road();
  EXPECT_NEAR(ScriptNumber("testgrid_agentx"), 1.0f, 0.05f);
  EXPECT_NEAR(ScriptNumber("testgrid_agentz"), 10.5f, 0.05f);
  AiNpc* agent = AiSpatialMgr::FindAi((int)Str_Crc32("testgrid_agent"));
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(agent->mVars.mpPerson, nullptr);
  EXPECT_EQ(agent->mpMission, nullptr);  // "remove" forgets the mission first
  EXPECT_EQ(agent->mPopKind, AiNpc::kPopOwned);
  EXPECT_EQ(agent->mVars.mpClass, DescMgr::FindID(Str_Crc32("aiclass_pedestrian"), -1));
  EXPECT_EQ(agent->mPrio, AiNpc::kPrioLow);
  ASSERT_TRUE(RunUntil([] { return CutSceneInGameMgr::mpMgr && !CutSceneInGameMgr::mpMgr->mpScene; }, 300)) << Road();
  ASSERT_EQ(AiSpatialMgr::FindAi((int)Str_Crc32("testgrid_agent")), agent);
  EXPECT_NEAR(agent->mVars.mpPerson->mPos.x, 13.0f, 1e-3f);
  EXPECT_NEAR(agent->mVars.mpPerson->mPos.z, 13.5f, 1e-3f);
  EXPECT_EQ(agent->mVars.mAreaSector, (s32)SectorId("aimap_1_1", 1));
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  EXPECT_NE(std::find(m->mapRemoval, m->mapRemoval + m->mRemovalCount, agent), m->mapRemoval + m->mRemovalCount);
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
}

}  // namespace
