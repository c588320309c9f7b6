// Crowd benchmark row: the whole agent pool (30) on foot, walking along the sidewalks to a point
// across the next crossing (each agent's plan a MovSetPos and a MovMoveTo), pairs on the two
// sidewalks of a street heading opposite ways. Timed as the game runs them: AiManager::Update
// (their goals, plans, steering and the probes of the ground under their persons, as agents on
// foot have) and MapCellMgr::Update per frame; the persons' update and the physics step run
// outside the timing and move them. Its slowest frame beside its mean frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/actionsmove.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aispatialmgr.h"
#include "bench/crowdbench.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"

namespace {

constexpr int kFrames = 1200;
constexpr int kAgents = AiSpatialMgr::kMaxAgents;
constexpr float kWalk = 1.5f;
constexpr float kSidewalk = 4.5f;  // a sidewalk's middle from its street's

struct Round {
  double ms = 0.0;
  std::vector<double> frameMs;  // each frame's
  int walkers = 0;
  int arrived = 0;
  int failed = 0;
  double walked = 0.0;
};

// Pair k / 2 on the sidewalks of an east-west street, mid-block: the even one on the south side
// walking east, the odd one on the north side walking west, each 24 units, over a crossing.
void Trip(int k, V_t* from, V_t* to) {
  const int pair = k / 2, row = pair % streetgrid::kStreets, col = 1 + 2 * (pair / streetgrid::kStreets);
  const bool east = k % 2 == 0;
  const float z = streetgrid::Street(row) + (east ? -kSidewalk : kSidewalk);
  const float x = streetgrid::Street(col) + (east ? -12.0f : 12.0f);
  *from = {x, 0.0f, z};
  *to = {x + (east ? 24.0f : -24.0f), 0.0f, z};
}

bool RunOnce(Round* out) {
  const float centre = streetgrid::kSize * 0.5f;
  crowdbench::Scene scene({centre, 2.0f, centre});
  if (!scene.ok) return false;
  if (!crowdbench::LoadNoEvaluation()) return false;

  std::vector<AiNpc*> agents;
  std::vector<V_t> last;
  for (int k = 0; k < kAgents; ++k) {
    V_t from, to;
    Trip(k, &from, &to);
    AiNpc* agent = crowdbench::NewAgent(300 + k, from);
    if (!agent) break;
    agent->ConnectToAreaMap(&from);
    if (!crowdbench::RunPlan(agent, {ActionMemPool::New<MovSetPos>(&agent->mVars, &to),
                                     ActionMemPool::New<MovMoveTo>(&agent->mVars, kWalk)}))
      break;
    agents.push_back(agent);
    last.push_back(from);
  }
  out->walkers = (int)agents.size();

  double timed = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const double ms = crowdbench::AiFrameMs();
    timed += ms;
    out->frameMs.push_back(ms);
    HavokPhysics::Update(crowdbench::kDt);
    PersonSimMgr::Update(crowdbench::kDt);
    for (size_t i = 0; i < agents.size(); ++i) {
      const V_t& p = agents[i]->mVars.mpPerson->mPos;
      out->walked += std::hypot(p.x - last[i].x, p.z - last[i].z);
      last[i] = p;
    }
  }
  out->ms = timed / kFrames;
  for (AiNpc* agent : agents) {
    // What the plan's action reported last: the plan is empty once it ended.
    const ActionBase* left = agent->mGoalMgr.mPlan.mpLast;
    const auto* walk = static_cast<const MovMoveTo*>(left);
    if (!left || walk->mResult == MovMoveTo::kArrived)
      ++out->arrived;
    else if (walk->mResult == MovMoveTo::kFailed || walk->mResult == MovMoveTo::kStuck)
      ++out->failed;
  }
  return true;
}

bool RunWalkTo(int rounds) {
  Round best;
  std::vector<std::vector<double>> frames;  // every round's
  if (!crowdbench::PlayRounds(rounds, &RunOnce, &best, &frames)) return false;
  crowdbench::Print("30 agents walking to targets (AiManager, MapCellMgr)", best.ms);
  std::printf("  %d walkers walked %.0f units in %d frames; %d arrived, %d failed\n", best.walkers, best.walked,
              kFrames, best.arrived, best.failed);
  crowdbench::PrintSlowest(frames);
  return best.walkers == kAgents && best.failed == 0 && best.walked > 0.0;
}

const bool kAdded = crowdbench::AddRow("walk to", &RunWalkTo);

}  // namespace
