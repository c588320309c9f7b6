// Crowd benchmark row: traffic. The whole agent pool (30) as traffic cars on the street grid,
// each agent's person seated in a car of the benchmark's own pool (the driving tests' car) and
// its plan the traffic driving action, spread over the town's streets both ways, with the
// crossings' light changing. Two figures per frame: the AI's update and the light
// (AiManager::Update, AiStopLightMgr::Update); the same with the cars' persons and the physics
// step (PersonSimMgr::Update, HavokPhysics::Update and the cars' own steps), each with its
// slowest frame beside its mean frame. The camera stands at a crossing in the middle of the
// town.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "bench/crowdbench.h"
#include "core/qorncrc32.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "tests/ai/drivecar.h"

namespace {

constexpr int kFrames = 1200;
constexpr int kCars = AiSpatialMgr::kMaxAgents;
constexpr float kPi = 3.14159265f;

struct Driven {
  AiNpc* agent;
  drivetest::DriveCar* car;
  V_t last;
};

// Car k's place: even k on a street along x, odd k on one along z, in the middle of the street
// between two crossings, on the lane of its direction (lane 2 along the points, -2 against).
void PlaceOf(int k, V_t* at, float* heading, int* lane, int* direction) {
  const int a = k % streetgrid::kStreets, b = (k / streetgrid::kStreets) * 2;
  *direction = (k / 2) % 2;
  *lane = *direction ? -2 : 2;
  const float mid = streetgrid::Street(b) + streetgrid::kStreetStep * 0.5f;
  if (k % 2 == 0) {  // forward +x, side (0, 0, -1)
    *at = {mid, 0.0f, streetgrid::Street(a) - 2.0f * (float)*lane};
    *heading = *direction ? -kPi / 2 : kPi / 2;
  } else {  // forward +z, side (1, 0, 0)
    *at = {streetgrid::Street(a) + 2.0f * (float)*lane, 0.0f, mid};
    *heading = *direction ? kPi : 0.0f;
  }
}

struct Figures {
  double aiMs = 1e30, allMs = 1e30;
  std::vector<std::vector<double>> aiFrames, allFrames;  // every round's frames
  float driven = 0.0f;
  int driving = 0, cars = 0;
};

bool RunRound(Figures* best) {
  // The cars outlive the scene, whose agents let go of them when it goes.
  std::vector<std::unique_ptr<drivetest::DriveCar>> pool;
  crowdbench::Scene scene({streetgrid::Street(3) + 20.0f, 2.0f, streetgrid::Street(4) + 20.0f});
  if (!scene.ok) return false;
  std::vector<Driven> cars;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  for (int k = 0; k < kCars; ++k) {
    V_t at;
    float heading;
    int lane, direction;
    PlaceOf(k, &at, &heading, &lane, &direction);
    u8 segment = 0;
    const MapRoadSection* s = MapRoad_FindSection(&at, &segment);
    if (!s) {
      std::printf("  car %d has no street under it\n", k);
      break;
    }
    pool.push_back(std::make_unique<drivetest::DriveCar>(at, heading));
    drivetest::DriveCar* car = pool.back().get();
    car->sim_active = 0;  // driven directly
    AiNpc* agent = AiSpatialMgr::AiAlloc(200 + k, 1);
    if (!agent) break;
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    agent->VehicleUse(car, 0, 0);
    PersonSim* body = PersonSimMgr::GetPersonSimInVehicle(car, 0, params);
    if (!body) break;
    agent->PersonUse(body, 0);
    agent->mVars.mHome = at;
    agent->mVars.mRoadSection = (s32)s->id;
    agent->mVars.mIntersection = -1;
    agent->mVars.mSegment = segment;
    agent->mVars.mLane = agent->mVars.mPrevLane = (s8)lane;
    agent->mVars.mDirection = (u8)direction;
    agent->SetPrio(AiNpc::kPrioNormal);
    // The plan: traffic driving alone, the goals held so that only it runs.
    agent->mGoalMgr.Init(agent, 0, 0);
    agent->mGoalMgr.mPlan.AddAction(ActionMemPool::New<ActionDriveSection>(&agent->mVars));
    agent->mVars.mFlags |= kAiVarHoldGoals;
    agent->mGoalMgr.mState = AiGoalMgr::kStateRun;
    spatial->mapActive[spatial->mActiveCount++] = agent;
    cars.push_back({agent, car, at});
  }
  const auto stepCars = [&] {
    for (auto& c : pool) c->Step(crowdbench::kDt);
  };
  for (int f = 0; f < 60; ++f) {  // settled (not timed)
    AiManager::Update(crowdbench::kDt);
    AiStopLightMgr::Update(crowdbench::kDt);
    HavokPhysics::Update(crowdbench::kDt);
    PersonSimMgr::Update(crowdbench::kDt);
    stepCars();
    MapCellMgr::Update(crowdbench::kDt);
  }
  for (auto& c : cars) c.last = c.car->GetPosition();
  double ai = 0.0, rest = 0.0;
  float driven = 0.0f;
  std::vector<double>& aiFrames = best->aiFrames.emplace_back();
  std::vector<double>& allFrames = best->allFrames.emplace_back();
  for (int f = 0; f < kFrames; ++f) {
    const double t0 = crowdbench::NowMs();
    AiManager::Update(crowdbench::kDt);
    AiStopLightMgr::Update(crowdbench::kDt);
    const double t1 = crowdbench::NowMs();
    PersonSimMgr::Update(crowdbench::kDt);
    HavokPhysics::Update(crowdbench::kDt);
    stepCars();
    const double t2 = crowdbench::NowMs();
    MapCellMgr::Update(crowdbench::kDt);
    ai += t1 - t0;
    rest += t2 - t1;
    aiFrames.push_back(t1 - t0);
    allFrames.push_back(t2 - t0);
    for (auto& c : cars) {
      const V_t p = c.car->GetPosition();
      driven += std::hypot(p.x - c.last.x, p.z - c.last.z);
      c.last = p;
    }
  }
  int driving = 0;
  for (auto& c : cars)
    if (c.agent->mGoalMgr.mPlan.mpFirst && c.agent->mGoalMgr.mState == AiGoalMgr::kStateRun) ++driving;
  best->aiMs = std::min(best->aiMs, ai / kFrames);
  best->allMs = std::min(best->allMs, (ai + rest) / kFrames);
  best->driven = driven;
  best->driving = driving;
  best->cars = (int)cars.size();
  return (int)cars.size() == kCars;
}

bool RunTraffic(int rounds) {
  Figures best;
  for (int r = 0; r < rounds; ++r)
    if (!RunRound(&best)) return false;
  crowdbench::Print("30 traffic cars: AI and light (AiManager, AiStopLightMgr)", best.aiMs);
  crowdbench::Print("the same with persons, physics and the cars' steps", best.allMs);
  std::printf("  %d cars, %d still driving after %d frames, %.0f units driven together\n", best.cars, best.driving,
              kFrames, best.driven);
  crowdbench::PrintSlowest(best.aiFrames);
  crowdbench::PrintSlowest(best.allFrames);
  return best.driving == best.cars && best.driven > 1000.0f;
}

const bool kAdded = crowdbench::AddRow("traffic", &RunTraffic);

}  // namespace
