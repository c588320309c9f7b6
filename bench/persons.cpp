// Persons benchmark: every slot of the person pools in use (62 persons, one of them the
// player's) with the test disc's body, standing, running in changing directions and now
// and then jumping on the physics benchmark's 20,000-triangle floor, at 60 Hz on this one
// thread. The camera
// stands in the middle, so the bodies' levels of detail are mixed by distance.
//
// A frame is what the game does for its persons: the owners steer them (wanted movement
// and facing), the physics step, then the person manager's update. It prints the best round's mean
// time per frame, and the physics step alone, measured in the same frames, as the reference: the
// persons' proxies moving on the floor, what their update rides on. The goal: the whole frame at
// most 3 x its physics step (the steering and the persons' update, their animation among it, at
// most twice the step).
//
// Usage: bench_persons [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/skelanimcache.h"
#include "bench/clockprobe.h"
#include "bench/floor.h"
#include "bench/goal.h"
#include "bench/personworld.h"
#include "core/memdelay.h"
#include "core/node.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "render/varnis.h"
#include "resources/database.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "tests/person/persondisc.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kFrames = 600;
constexpr int kPersons = 62;  // the three pools: 30 + 31 + 1
constexpr double kGoalOverPhysics = 3.0;
constexpr float kPi = 3.14159265358979f;

struct Result {
  double frameMs = 0.0;
  double physicsMs = 0.0;
  int lods[4] = {};
  int running = 0;  // persons in the run state at the end
  int jumps = 0;    // jumps started
  int persons = 0;
  int loaded = 0;  // bodies with their data in
};

// What an owner asks of its person: stand, or run a heading for a few seconds; at a
// quarter of its choices it jumps as well.
struct Steering {
  float heading = 0.0f;
  float left = 0.0f;  // seconds until the next choice
  bool run = false;
};

Result RunRound() {
  Result r;
  benchpersons::World world;
  if (!world.ok) {
    std::printf("persons: the test disc is missing (%s)\n", Z_TEST_DISC);
    return r;
  }
  hkShape* floorShape = benchfloor::MakeFloor();
  const V_t origin = {0, 0, 0};
  hkRigidBody* floor =
      HavokPhysics::CreateRigidBody(floorShape, &origin, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                    hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  floorShape->removeReference();
  HavokPhysics::GetWorld()->addEntity(floor);
  floor->removeReference();

  // The camera in the middle, 2 m up.
  Corvanth::Math::Identity(&Varnis_CamToWorldMtx);
  Varnis_CamToWorldMtx.m[13] = 2.0f;

  // The pools handed out whole: pool 0's 30, the player and 30 more from pool 1, pool 2's one.
  PersonSimMgr::Create();
  PersonSimCreateParams params;
  std::vector<PersonSim*> persons;
  for (int i = 0; i < kPersons; ++i) {
    // An 8 x 8 grid 10 m apart: from beside the camera to 50 m away.
    const float x = -35.0f + (float)(i % 8) * 10.0f, z = -35.0f + (float)(i / 8) * 10.0f;
    const V_t at = {x, benchfloor::FloorHeight(x, z) + 0.02f, z};
    const int pool = i == 0 ? 1 : i <= 30 ? 0 : i <= 60 ? 1 : 2;
    params.Init();
    params.Init(pool, (int)Str_Crc32("zoned"), (int)Str_Crc32("lodperson"), (int)Str_Crc32("animtable_person"), 0,
                0, 0, 1);
    PersonSim* p = i == 0 ? PersonSimMgr::GetPersonSimPlayer(&at, (float)i * 2.39996f, params)
                          : PersonSimMgr::GetPersonSim(&at, (float)i * 2.39996f, params);
    if (!p) {
      std::printf("persons: the manager gave no person %d (pool %d)\n", i, pool);
      continue;
    }
    persons.push_back(p);
  }
  // Until the bodies' data is in (not timed). The test disc's body has no mesh for its
  // third level of detail, so the manager never counts its data whole: each body is told
  // here that its data is in, as the manager does with data it has.
  for (int f = 0; f < 120; ++f) {
    StreamMgr::Update(kDt);
    HavokPhysics::Update(kDt);
    PersonSimMgr::Update(kDt);
    int loaded = 0;
    for (PersonSim* p : persons) {
      if (p->mpCharacter && !p->mpCharacter->IsLoaded()) p->Loaded();
      loaded += p->mpCharacter && p->mpCharacter->IsLoaded() ? 1 : 0;
    }
    r.loaded = loaded;
    if (loaded == (int)persons.size()) break;
  }
  std::vector<Steering> steer(persons.size());

  using Clock = std::chrono::steady_clock;
  double total = 0.0, physics = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < persons.size(); ++i) {
      PersonSim& p = *persons[i];
      Steering& s = steer[i];
      s.left -= kDt;
      bool jump = false;
      if (s.left <= 0.0f) {
        s.run = (QornRand_Rand() % 3) != 0;
        s.heading = (float)(QornRand_Rand() % 628) * 0.01f;
        s.left = 1.0f + (float)(QornRand_Rand() % 200) * 0.01f;
        // Not in the last second, so that every person stands on the floor at the end.
        jump = (QornRand_Rand() % 4) == 0 && f < kFrames - 60;
      }
      // Back towards the middle near the edge of the floor.
      if (std::fabs(p.mPos.x) > 45.0f || std::fabs(p.mPos.z) > 45.0f) s.heading = std::atan2(-p.mPos.z, -p.mPos.x);
      s.heading += 0.3f * kDt;
      const float push = s.run ? 1.0f : 0.0f;
      const V_t dir = {push * std::cos(s.heading), 0.0f, push * std::sin(s.heading)};
      p.SetMoveDirection(&dir);
      if (s.run) p.SetAngle(std::fmod(s.heading, 2.0f * kPi), 0);
      if (jump) r.jumps += p.DoJump();
    }
    const auto t1 = Clock::now();
    HavokPhysics::Update(kDt);
    const auto t2 = Clock::now();
    PersonSimMgr::Update(kDt);
    const auto t3 = Clock::now();
    total += std::chrono::duration<double, std::milli>(t3 - t0).count();
    physics += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  r.frameMs = total / kFrames;
  r.physicsMs = physics / kFrames;

  int lost = 0;
  for (PersonSim* person : persons) {
    PersonSim& p = *person;
    if (p.mpCharacter) ++r.lods[std::clamp(p.mpCharacter->GetLod(), 0, 3)];
    if (p.mState == PersonSim::kStateRun) ++r.running;
    if (std::fabs(p.mPos.y - benchfloor::FloorHeight(p.mPos.x, p.mPos.z)) > 0.5f) ++lost;
  }
  r.persons = (int)persons.size();
  PersonSimMgr::Destroy();
  if (lost) std::printf("persons: %d persons left the floor\n", lost);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  OSInit();
  Mem_InitMainHeaps();
  bench::PrintClockProbe("before");
  Result best;
  best.frameMs = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const Result r = RunRound();
    if (r.frameMs > 0.0 && r.frameMs < best.frameMs) best = r;
  }
  std::printf("persons: %d persons on a %d-triangle floor, %d frames of 1/60 s, best of %d rounds, one core\n",
              kPersons, benchfloor::kGrid * benchfloor::kGrid * 2, kFrames, rounds);
  std::printf("  persons %d, bodies loaded %d, levels of detail 0/1/2/3: %d/%d/%d/%d, running at the end: %d, "
              "jumps: %d\n",
              best.persons, best.loaded, best.lods[0], best.lods[1], best.lods[2], best.lods[3], best.running,
              best.jumps);
  std::printf("  %-36s %8.3f ms per frame\n", "steering, physics step, person update", best.frameMs);
  std::printf("  %-36s %8.3f ms per frame (%.0f%% of the frame)\n", "of which the physics step", best.physicsMs,
              best.frameMs > 0.0 ? 100.0 * best.physicsMs / best.frameMs : 0.0);
  char how[96];
  std::snprintf(how, sizeof how, "the means of %d frames of the best of %d rounds, in the same frames", kFrames,
                rounds);
  bench::GoalAtMost("the persons' frame", kGoalOverPhysics, "its physics step", how,
                    bench::Ratio(best.frameMs, best.physicsMs));
  bench::PrintClockProbe("after");
  return 0;
}
