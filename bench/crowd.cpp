// Crowd benchmark: the ambient crowd and the traffic on a street grid built in code (320 x 320
// units, streets every 40, lights at the crossings), at 60 Hz on this one thread. Each row
// prints its best round's time per frame (this thread's processor time), and the rows of the
// crowd, the agents and the traffic their slowest frame beside their mean frame. No row has a
// goal: none has a peer doing the same work another way, and their work comes in bursts (a
// pedestrian promoted to an agent, a route asked for), so that a slowest frame 5 to 15 times
// the mean is their nature, not a fault.
//
// Usage: bench_crowd [rounds] [row name part]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "bench/clockprobe.h"
#include "bench/crowdbench.h"
#include "bench/goal.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "script/dscriptmgr.h"
#include "tests/render/axiscamera.h"

namespace crowdbench {

namespace {

struct Row {
  const char* name;
  RowFn run;
};
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

}  // namespace

bool AddRow(const char* name, RowFn run) {
  Rows().push_back({name, run});
  return true;
}

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

double AiFrameMs() {
  const double t0 = NowMs();
  AiManager::Update(kDt);
  MapCellMgr::Update(kDt);
  return NowMs() - t0;
}

void Print(const char* what, double ms) { std::printf("  %-58s %8.4f ms per frame\n", what, ms); }

void PrintSlowest(const std::vector<std::vector<double>>& rounds) {
  const bench::Slowest s = bench::SlowestOverMean(bench::StepMedians(rounds));
  std::printf("  each frame the median of its %zu rounds: slowest %.4f ms (frame %d), %.1f x the mean frame\n",
              rounds.size(), s.slowest, s.at, s.Ratio());
}

AiNpc* NewAgent(int id, V_t at) {
  PersonSimCreateParams params;
  params.Init();
  params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
  PersonSim* body = PersonSimMgr::GetPersonSim(&at, 0.0f, params);
  AiNpc* agent = body ? AiSpatialMgr::AiAlloc(id, 1) : nullptr;
  if (!agent) return nullptr;
  agent->PersonUse(body, 0);
  agent->mPrio = AiNpc::kPrioManual;
  agent->mPopKind = AiNpc::kPopOwned;
  return agent;
}

bool LoadNoEvaluation() {
  static const char kEval[] = "function crowdbench_noeval(self, r) end\n";
  return DScriptMgr::LoadScript(kEval, (int)sizeof kEval - 1, "crowdbench_noeval.ds") == 1;
}

bool RunPlan(AiNpc* agent, std::initializer_list<ActionBase*> actions) {
  for (ActionBase* a : actions)
    if (!a) return false;
  agent->mGoalMgr.Init(agent, (int)Str_Crc32("crowdbench_noeval"), 0);
  for (ActionBase* a : actions) agent->mGoalMgr.mPlan.AddAction(a);
  agent->mVars.mFlags |= kAiVarHoldGoals;
  agent->mGoalMgr.mState = AiGoalMgr::kStateRun;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  spatial->mapActive[spatial->mActiveCount++] = agent;
  return true;
}

void Scene::SetCamera(V_t eye) {
  SetAxisCamera(eye);
  Varnis_CamEye = eye;
}

Scene::Scene(V_t eye) {
  if (!mWorld.ok) return;
  AiManager::Create();
  MapCellMgr::Create();
  PersonSimMgr::Create();
  AiDesc_Register();
  if (!mTown.Hold()) return;
  // The floor: one box under the whole town, its top at height 0.
  const V_t centre = {streetgrid::kSize * 0.5f, -0.5f, streetgrid::kSize * 0.5f};
  hkShape* box = new hkBoxShape(hkVector4{streetgrid::kSize * 0.5f, 0.5f, streetgrid::kSize * 0.5f, 0.0f}, 0.0f);
  hkRigidBody* floor = HavokPhysics::CreateRigidBody(box, &centre, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                     hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  box->removeReference();
  HavokPhysics::GetWorld()->addEntity(floor);
  floor->removeReference();
  SetCamera(eye);
  AiSpatialMgr::InitCamera();
  ok = true;
}

Scene::~Scene() {
  if (!mWorld.ok) return;
  AiManager::Flush();
  AiStopLightMgr::Destroy();
  mTown.Release();
  PersonSimMgr::Destroy();
  MapCellMgr::Destroy();
  AiManager::Destroy();
}

}  // namespace crowdbench

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* only = argc > 2 ? argv[2] : nullptr;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  std::printf("crowd: street grid of %.0f x %.0f units, streets every %.0f, %d lit crossings; frames of 1/60 s, "
              "best of %d rounds, one core\n",
              streetgrid::kSize, streetgrid::kSize, streetgrid::kStreetStep,
              streetgrid::kStreets * streetgrid::kStreets, rounds);
  bench::PrintClockProbe("before");
  int failed = 0;
  for (const auto& row : crowdbench::Rows()) {
    if (only && !std::strstr(row.name, only)) continue;
    std::printf("%s\n", row.name);
    if (!row.run(rounds)) {
      std::printf("  (failed)\n");
      ++failed;
    }
  }
  bench::PrintClockProbe("after");
  return failed ? 1 : 0;
}
