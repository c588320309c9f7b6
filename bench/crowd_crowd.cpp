// Crowd benchmark rows: the ambient crowd on the street grid, the viewer walking north along
// a street through the town at 6 units a second (from z 300 to 90 over the rows' frames).
// - "crowd dummies": 99 dummies (one always stays free) walking with promotion stopped; the
//   crowd's update alone.
// - "crowd and agents": the full crowd of pedestrians, its dummies and the 30-agent pool of
//   promoted pedestrians walking the sidewalks with the test disc's crowd class; the map
//   cells', the AI's and the lights' updates.
// - "crowd, agents, persons and physics": the same frames with the persons' update and the
//   physics step.
// Each with its slowest frame beside its mean frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "bench/crowdbench.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"

namespace {

constexpr int kWarmFrames = 900;
constexpr int kFrames = 1200;

// The crowd pedestrians' goal: walk the sidewalks (the test disc's class names it).
constexpr char kGoals[] =
    "function testgrid_crowdgoals(self, result) mov_creategoal(0, 1, crowdbench_walk) end\n"
    "function crowdbench_walk(self) mov_walksection(0.6) end\n";

constexpr float kWalkSpeed = 6.0f;  // the viewer's, units a second

V_t Eye(int frame) {
  return {streetgrid::Street(3), 2.0f, streetgrid::Street(7) - kWalkSpeed * crowdbench::kDt * (float)frame};
}

struct Figures {
  double ms = 0.0;
  std::vector<double> frameMs;  // each timed frame's
  int dummies = 0;
  int agents = 0;
  int frozen = 0;
  int crowdAgents = 0;  // the crowd's count of its pedestrians
  int mostAgents = 0;   // the most it had at once
  int persons = 0;      // persons in use
  int ownerless = 0;    // of those, persons no agent drives
};

enum class Frame { kCrowd, kAi, kAll };

// One round: the crowd's classes and the pedestrians' person set, targets for a full crowd,
// settled, then the timed frames.
Figures Round(Frame what, bool ok[1]) {
  Figures r;
  crowdbench::Scene scene(Eye(0));
  ok[0] = scene.ok;
  if (!scene.ok) return r;
  const std::string classes = persontest::DiscFile("/data/scripts/ai_descs.ddf");
  DescMgr::AddXML(classes.data(), (int)classes.size(), 1);
  if (DScriptMgr::LoadScript(kGoals, (int)std::strlen(kGoals), "crowdbench.ds") != 1 ||
      !DescMgr::FindID(AiPopulousMgr::kPedClass, -1)) {
    std::printf("crowd: the test disc's crowd class is missing\n");
    ok[0] = false;
    return r;
  }
  // The crowd looks its classes up when it is made: again, now that they are loaded.
  AiPopulousMgr::Destroy();
  AiPopulousMgr* crowd = AiPopulousMgr::Create();
  int person = (int)Str_Crc32("zoned"), character = (int)Str_Crc32("personbody"),
      anims = (int)Str_Crc32("animtable_body"), none = 0;
  unsigned int vo = 0;
  PersonSimMgr::SetCurrentSet(1, &person, &character, &anims, &vo, &none, &none);
  if (what == Frame::kCrowd) {
    AiPopulousMgr::SetTargetPeds(30);
    AiPopulousMgr::SetTargetCars(30);
    crowd->mFlags |= AiPopulousMgr::kPedsStopped | AiPopulousMgr::kFaresStopped | AiPopulousMgr::kCarsStopped;
  } else {
    AiPopulousMgr::SetTargetPeds(30);
  }
  int frames = 0;
  auto frame = [&](bool timed, double* spent) {
    // The viewer walks north along the street x = 140 (looking where it goes).
    crowdbench::Scene::SetCamera(Eye(frames++));
    const double t0 = timed ? crowdbench::NowMs() : 0.0;
    if (what == Frame::kCrowd) {
      AiPopulousMgr::Update(crowdbench::kDt);
    } else {
      MapCellMgr::Update(crowdbench::kDt);
      AiManager::Update(crowdbench::kDt);
      AiStopLightMgr::Update(crowdbench::kDt);
    }
    const double t1 = timed ? crowdbench::NowMs() : 0.0;
    // The persons and physics run in every round (the agents need them); timed in the last.
    if (what != Frame::kCrowd) {
      PersonSimMgr::Update(crowdbench::kDt);
      HavokPhysics::Update(crowdbench::kDt);
    }
    if (timed) {
      const double ms = (what == Frame::kAll ? crowdbench::NowMs() : t1) - t0;
      *spent += ms;
      r.frameMs.push_back(ms);
    }
    r.mostAgents = std::max(r.mostAgents, (int)crowd->mPedestrians);
  };
  double spent = 0.0;
  for (int f = 0; f < kWarmFrames; ++f) frame(false, &spent);
  for (int f = 0; f < kFrames; ++f) frame(true, &spent);
  r.ms = spent / kFrames;
  r.dummies = crowd->mActiveCount;
  if (const AiSpatialMgr* s = AiSpatialMgr::spAiSpatialMgr) r.agents = s->mActiveCount, r.frozen = s->mFrozenCount;
  r.crowdAgents = crowd->mPedestrians;
  for (const PersonSimMgr::Pool& pool : PersonSimMgr::mpMgr->maPools)
    for (int i = 0; i < pool.mCapacity; ++i)
      if (pool.mpSlots[i].mInUse) {
        ++r.persons;
        r.ownerless += pool.mpSlots[i].mpPerson->mpAiNpc == nullptr;
      }
  return r;
}

bool Run(Frame what, int rounds, const char* label) {
  Figures best;
  best.ms = 1e30;
  std::vector<std::vector<double>> frames;  // every round's
  for (int i = 0; i < rounds; ++i) {
    bool ok[1] = {false};
    Figures f = Round(what, ok);
    if (!ok[0]) return false;
    frames.push_back(f.frameMs);
    if (f.ms < best.ms) best = std::move(f);
  }
  crowdbench::Print(label, best.ms);
  std::printf("  at the end: %d dummies, %d crowd pedestrians (%d agents active, %d frozen; at most %d); %d persons "
              "in use, %d of them no agent's\n",
              best.dummies, best.crowdAgents, best.agents, best.frozen, best.mostAgents, best.persons, best.ownerless);
  crowdbench::PrintSlowest(frames);
  return best.dummies > 0 && best.ownerless == 0 && (what == Frame::kCrowd || best.agents > 0);
}

bool RunDummies(int rounds) {
  return Run(Frame::kCrowd, rounds, "crowd update, promotion stopped (AiPopulousMgr)");
}
bool RunAgents(int rounds) {
  return Run(Frame::kAi, rounds, "map cells, AI and lights (MapCellMgr, AiManager, AiStopLightMgr)");
}
bool RunAll(int rounds) {
  return Run(Frame::kAll, rounds, "the same with persons and physics (PersonSimMgr, physics step)");
}

const bool kAdded = crowdbench::AddRow("crowd dummies", &RunDummies) &&
                    crowdbench::AddRow("crowd and agents", &RunAgents) &&
                    crowdbench::AddRow("crowd, agents, persons and physics", &RunAll);

}  // namespace
