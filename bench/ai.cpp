// AI benchmark: 24 patrols of the test disc's class "aiclass_patrol" (data/scripts/ai_descs.ddf)
// thinking with its goal script (data/scripts/ai_patrol.ds, as the build compiled it) on the
// test level's walking map (from the level's source), standing on a flat floor, at 60 Hz on
// this one thread. Each walks the patrol's round trip through the script vocabulary: its
// evaluation proposes the goal, the goal function builds the plan, the plan asks for routes
// portal by portal and steers the agent's person along them.
//
// A frame is what the game does for its agents: the AI's update (perception, goals, plans,
// steering), the physics step, the persons' update and the map cells' route budget. It prints
// the best round's time per frame of the AI's update against the persons' update and the
// physics step of the same frames (the reference), and how far the patrols walked.
//
// Usage: bench_ai [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "bench/personworld.h"
#include "core/qornheap.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "platform/os/os.h"
#include "render/varnis.h"
#include "tests/ai/heldblock.h"
#include "tools/aimapwriter.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kFrames = 1200;
constexpr int kAgents = 24;

struct Result {
  double aiMs = 0.0;
  double personsMs = 0.0;
  double physicsMs = 0.0;
  double mapMs = 0.0;
  int agents = 0;
  float walked = 0.0f;  // by all patrols together
  int plansFinished = 0;
};

// The test level's walking map, every block held by the map cells.
struct LevelMap {
  std::vector<std::unique_ptr<u8[]>> records;
  std::vector<std::unique_ptr<HeldAiMapBlock>> blocks;
  bool Hold() {
    std::ifstream in(Z_LEVEL_SOURCE);
    std::string line, text;
    while (std::getline(in, line))
      if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
    aimap::Map map;
    std::string error;
    if (!aimap::Parse(text, &map, &error) || !aimap::Check(map, &error)) {
      std::printf("ai: the test level's AI map is refused: %s\n", error.c_str());
      return false;
    }
    MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (size_t i = 0; i < map.cells.size() && i < (size_t)MapCellMgr::kMaxBlocks; ++i) {
      const vaps::ByteVec bytes = aimap::BlockBytes(map, i);
      records.emplace_back(new u8[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), records.back().get());
      blocks.push_back(std::make_unique<HeldAiMapBlock>(Str_Crc32(map.cells[i].name.c_str()), records.back().get(),
                                                        (u32)bytes.size()));
      m->mpBlocks[i] = blocks.back().get();
    }
    m->mNumBlocks = (u8)blocks.size();
    m->mCurrent = -1;
    MapCellMgr::Update(0.0f);
    return true;
  }
  ~LevelMap() {
    if (MapCellMgr* m = MapCellMgr::spMapCellMgr) {
      for (int i = 0; i < m->mNumBlocks; ++i) m->mpBlocks[i] = nullptr;
      m->mNumBlocks = 0;
      m->mCurrent = -1;
    }
  }
};

Result RunRound() {
  Result r;
  benchpersons::World world;
  if (!world.ok) return r;
  AiManager::Create();
  MapCellMgr::Create();
  PersonSimMgr::Create();
  AiDesc_Register();
  const std::string classes = persontest::DiscFile("/data/scripts/ai_descs.ddf");
  const std::string goals = persontest::DiscFile("/data/scripts/ai_patrol.ds");
  DescMgr::AddXML(classes.data(), (int)classes.size(), 1);
  const auto* patrol = static_cast<const AiClassDesc*>(DescMgr::FindName("aiclass_patrol", (int)kAiClassDescType));
  LevelMap level;
  if (!patrol || goals.empty() || DScriptMgr::LoadScript(goals.data(), (int)goals.size(), "ai_patrol.ds") != 1 ||
      !level.Hold()) {
    std::printf("ai: the test disc's patrol class or its goal script is missing (%s)\n", Z_TEST_DISC);
    PersonSimMgr::Destroy();
    MapCellMgr::Destroy();
    AiManager::Destroy();
    return r;
  }

  // The floor under the walking map: west of the start, the start strip and the floor east.
  const V_t centre = {10.0f, -0.5f, 15.0f};
  hkShape* box = new hkBoxShape(hkVector4{15.0f, 0.5f, 10.0f, 0.0f}, 0.0f);
  hkRigidBody* floor = HavokPhysics::CreateRigidBody(box, &centre, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                     hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  box->removeReference();
  HavokPhysics::GetWorld()->addEntity(floor);
  floor->removeReference();
  Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
  Varnis_CamToWorldMtx.m[12] = 11.0f;
  Varnis_CamToWorldMtx.m[13] = 2.0f;
  Varnis_CamToWorldMtx.m[14] = 13.0f;

  // The patrols spread along their way, in two rows a unit apart.
  std::vector<AiNpc*> agents;
  std::vector<V_t> last;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  for (int i = 0; i < kAgents; ++i) {
    const V_t at = {5.5f + (float)(i / 2) * 1.0f, 0.0f, 12.5f + (float)(i % 2) * 1.5f};
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    PersonSim* body = PersonSimMgr::GetPersonSim(&at, 0.0f, params);
    AiNpc* agent = body ? AiSpatialMgr::AiAlloc(100 + i, 1) : nullptr;
    if (!agent) break;
    agent->mVars.mHome = at;
    agent->PersonUse(body, 0);
    agent->ConnectToAreaMap(&at);
    agent->SetPrio(AiNpc::kPrioNormal);
    agent->CreateClass(patrol);
    spatial->mapActive[spatial->mActiveCount++] = agent;
    agents.push_back(agent);
    last.push_back(at);
  }
  r.agents = (int)agents.size();
  for (int f = 0; f < 30; ++f) {  // settled (not timed)
    HavokPhysics::Update(kDt);
    PersonSimMgr::Update(kDt);
  }

  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  double ai = 0.0, physics = 0.0, persons = 0.0, cells = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const auto t0 = Clock::now();
    AiManager::Update(kDt);
    const auto t1 = Clock::now();
    HavokPhysics::Update(kDt);
    const auto t2 = Clock::now();
    PersonSimMgr::Update(kDt);
    const auto t3 = Clock::now();
    MapCellMgr::Update(kDt);
    const auto t4 = Clock::now();
    ai += ms(t0, t1);
    physics += ms(t1, t2);
    persons += ms(t2, t3);
    cells += ms(t3, t4);
    for (size_t i = 0; i < agents.size(); ++i) {
      const V_t& p = agents[i]->mVars.mpPerson->mPos;
      r.walked += std::sqrt((p.x - last[i].x) * (p.x - last[i].x) + (p.z - last[i].z) * (p.z - last[i].z));
      last[i] = p;
      if (agents[i]->mGoalMgr.mLastResult == AiGoalMgr::kResultPlanFinished) ++r.plansFinished;
    }
  }
  r.aiMs = ai / kFrames;
  r.physicsMs = physics / kFrames;
  r.personsMs = persons / kFrames;
  r.mapMs = cells / kFrames;
  AiManager::Flush();
  PersonSimMgr::Destroy();
  MapCellMgr::Destroy();
  AiManager::Destroy();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  OSInit();
  Mem_InitMainHeaps();
  Result best;
  best.aiMs = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const Result r = RunRound();
    if (r.agents > 0 && r.aiMs < best.aiMs) best = r;
  }
  if (best.agents == 0) return 1;
  std::printf("ai: %d patrols on the test level's walking map, %d frames of 1/60 s, best of %d rounds, one core\n",
              best.agents, kFrames, rounds);
  std::printf("  walked %.0f units in all, plans finished in %d frames of an agent\n", best.walked,
              best.plansFinished);
  std::printf("  %-40s %8.3f ms per frame, %.1f us an agent\n", "AI update (perception, goals, plans)", best.aiMs,
              1000.0 * best.aiMs / best.agents);
  std::printf("  %-40s %8.3f ms per frame\n", "map cells (routes)", best.mapMs);
  std::printf("  %-40s %8.3f ms per frame\n", "persons' update (reference)", best.personsMs);
  std::printf("  %-40s %8.3f ms per frame\n", "physics step", best.physicsMs);
  std::printf("  AI update against the persons' update: %.2f\n",
              best.personsMs > 0.0 ? best.aiMs / best.personsMs : 0.0);
  return 0;
}
