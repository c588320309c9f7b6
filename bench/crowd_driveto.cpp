// Crowd benchmark row: the whole agent pool (30) driving cars to targets across the town over
// road routes (each agent's plan one MovDriveTo), timed as the game runs them:
// AiManager::Update and MapCellMgr::Update per frame. The cars are the AI tests' car double,
// stepped outside the timing; each agent is in its car (as the game's drivers are, their ground
// the car's; not on foot, probing the ground it rides over) and its person rides along so the
// grid sees it where its car is. Its slowest frame beside its mean frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aispatialmgr.h"
#include "bench/crowdbench.h"
#include "person/personsim.h"
#include "tests/ai/drivecar.h"

namespace {

constexpr int kFrames = 1200;
constexpr int kAgents = AiSpatialMgr::kMaxAgents;
constexpr float kSpeed = 50.0f / 3.6f;  // "mov_driveto" speeds are given in km/h
constexpr float kApproach = 10.0f / 3.6f;

struct Round {
  double ms = 0.0;
  std::vector<double> frameMs;  // each frame's
  int drivers = 0;
  int arrived = 0;
  int failed = 0;
  double driven = 0.0;
  int active = 0;  // agents thinking at the end
};

// Agent k starts mid-block on an east-west street heading east and drives to a mid-block
// point on the street across the town.
void Trip(int k, V_t* from, V_t* to) {
  const int row = k % streetgrid::kStreets, col = (k / streetgrid::kStreets) % (streetgrid::kStreets - 1);
  const float half = streetgrid::kStreetStep * 0.5f;
  *from = {streetgrid::Street(col) + half, 0.0f, streetgrid::Street(row) + 1.5f};
  *to = {streetgrid::Street(streetgrid::kStreets - 2 - col) + half, 0.0f,
         streetgrid::Street(streetgrid::kStreets - 1 - row) - 1.5f};
}

bool RunOnce(Round* out) {
  const float centre = streetgrid::kSize * 0.5f;
  crowdbench::Scene scene({centre, 2.0f, centre});
  if (!scene.ok) return false;
  if (!crowdbench::LoadNoEvaluation()) return false;

  std::vector<drivetest::DriveCar> cars(kAgents);
  std::vector<AiNpc*> agents;
  for (int k = 0; k < kAgents; ++k) {
    V_t from, to;
    Trip(k, &from, &to);
    AiNpc* agent = crowdbench::NewAgent(200 + k, from);
    if (!agent) break;
    cars[k].Put(from, 1.5707964f);
    agent->mVars.mpVehicle = &cars[k];
    agent->mFlags |= AiNpc::kFlagInVehicle;  // in its car as an agent that drives is: its ground the car's
    agent->mVars.mpCarSim = cars[k].AcquireSim();
    if (!crowdbench::RunPlan(agent,
                             {ActionMemPool::New<MovDriveTo>(&agent->mVars, agent, &to, kSpeed, kApproach, (short)0)}))
      break;
    agents.push_back(agent);
  }
  out->drivers = (int)agents.size();

  double timed = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const double ms = crowdbench::AiFrameMs();
    timed += ms;
    out->frameMs.push_back(ms);
    for (size_t i = 0; i < agents.size(); ++i) {
      const V_t before = cars[i].GetPosition();
      cars[i].Step(crowdbench::kDt);
      const V_t after = cars[i].GetPosition();
      out->driven += std::hypot(after.x - before.x, after.z - before.z);
      agents[i]->mVars.mpPerson->mPos = after;
    }
  }
  out->ms = timed / kFrames;
  out->active = AiSpatialMgr::spAiSpatialMgr->mActiveCount;
  for (AiNpc* agent : agents) {
    // What the plan's action reported last: the plan is empty once it ended.
    const ActionBase* left = agent->mGoalMgr.mPlan.mpFirst;
    const auto* drive = left ? static_cast<const MovDriveTo*>(left) : nullptr;
    if (!drive || drive->mResult == kActionDone)
      ++out->arrived;
    else if (drive->mResult == kActionFailedBar)
      ++out->failed;
    agent->mVars.mpVehicle = nullptr;
    agent->mVars.mpCarSim = nullptr;
    agent->mFlags &= ~AiNpc::kFlagInVehicle;
  }
  return true;
}

bool RunDriveTo(int rounds) {
  Round best;
  std::vector<std::vector<double>> frames;  // every round's
  if (!crowdbench::PlayRounds(rounds, &RunOnce, &best, &frames)) return false;
  crowdbench::Print("30 agents driving to targets (AiManager, MapCellMgr)", best.ms);
  std::printf("  %d drivers (%d thinking at the end) drove %.0f units in %d frames; %d arrived, %d failed\n",
              best.drivers, best.active, best.driven, kFrames, best.arrived, best.failed);
  crowdbench::PrintSlowest(frames);
  return best.drivers == kAgents && best.failed == 0 && best.driven > 0.0;
}

const bool kAdded = crowdbench::AddRow("drive to", &RunDriveTo);

}  // namespace
