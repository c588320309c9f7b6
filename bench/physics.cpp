// Physics benchmark: a 20,000-triangle floor built here, capsule proxies walking about it
// (the player's integrating every step, the others every fourth step in four phases,
// each carrying the velocities it was handed meanwhile), dynamic boxes, and downward rays,
// in steps of 1/60 s on this one thread. Each row is one scene; it prints the best
// round's mean time per frame.
//
// A row is a name and a function that builds its scene and runs it, and where it has a goal a
// peer scene timed in the same rounds, in turn, and the most its time may be of the peer's; add
// rows to the table in main. The persons row runs 64 persons' locomotions (one the player's) in
// the engine's world as the person update drives them: CalcNewPosition, the step (with the
// persons' contact listeners), UpdateMotion and CheckSupport, beside the kit's 64 proxies in the
// same scene (at most 1.5 x). The trigger row moves 200 listeners through 200 trigger spheres,
// beside the same spheres' boxes tested every pair a frame, written plainly (at most 1.5 x). The
// resting row lets 20 boxes come to rest on the floor and fall asleep, then times the steps that
// follow, beside a bare Bullet world of the same shapes and bodies (at most 1.0 x). The goals are
// printed last.
//
// A clock-probe reading (bench/clockprobe.h) comes before the rows and another after them.
//
// Usage: bench_physics [rounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/floor.h"
#include "bench/goal.h"
#include "core/bigendian.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/physkit/hkcharacter.h"

#include <btBulletDynamicsCommon.h>

namespace {

constexpr f32 kDt = 1.0f / 60.0f;
constexpr int kSteps = 600;
using benchfloor::FloorHeight;
using benchfloor::kGrid;
using benchfloor::MakeFloor;

hkVector4 Vec(f32 x, f32 y, f32 z) { return hkVector4{x, y, z, 0.0f}; }

// A proxy integrated after each step once every period + 1 steps, with the sum of the
// velocities handed to it meanwhile, the way persons drive theirs.
struct Walker : hkWorldPostCollideListener {
  hkCharacterProxy* proxy = nullptr;
  int period = 0, counter = 0;
  hkVector4 wanted = {0, 0, 0, 0}, accumulated = {0, 0, 0, 0};
  f32 heading = 0.0f;

  void postCollideCallback(hkWorld* world, const hkStepInfo& step) override {
    accumulated.x += wanted.x, accumulated.y += wanted.y, accumulated.z += wanted.z;
    if (++counter <= period) return;
    counter = 0;
    proxy->setLinearVelocity(accumulated);
    proxy->integrate(step, world->getGravity());
    accumulated.setZero();
  }
};

struct SceneSize {
  int proxies;
  int boxes;
  int rays;
};

// A world of the benchmarks' floor; the floor in *floorOut when asked for.
hkWorld* MakeFloorWorld(hkRigidBody** floorOut = nullptr) {
  hkWorldCinfo info;
  info.setBroadPhaseWorldSize(400.0f);
  hkWorld* world = new hkWorld(info);
  hkRigidBodyCinfo fi;
  fi.m_shape = MakeFloor();
  fi.m_motionType = hkMotion::MOTION_FIXED;
  hkRigidBody* floor = new hkRigidBody(fi);
  fi.m_shape->removeReference();
  world->addEntity(floor);
  floor->removeReference();
  if (floorOut) *floorOut = floor;
  return world;
}

// A dynamic box of 0.6 m, mass 1, in the world, which holds it.
hkRigidBody* AddBox(hkWorld* world, const hkVector4& at) {
  hkRigidBodyCinfo bi;
  bi.m_shape = new hkBoxShape(Vec(0.3f, 0.3f, 0.3f));
  bi.m_position = at;
  bi.m_inertiaTensor.setDiagonal(0.06f, 0.06f, 0.06f);
  hkRigidBody* box = new hkRigidBody(bi);
  bi.m_shape->removeReference();
  world->addEntity(box);
  box->removeReference();
  return box;
}

// Builds the scene, runs kSteps frames and gives the mean milliseconds per frame.
double RunScene(const SceneSize& size) {
  hkWorld* world = MakeFloorWorld();
  for (int i = 0; i < size.boxes; ++i)
    AddBox(world, Vec(-20.0f + (i % 5) * 10.0f, 1.0f + (i / 5) * 0.7f, -15.0f + (i / 5) * 10.0f));

  std::vector<Walker> walkers((size_t)size.proxies);
  for (int i = 0; i < size.proxies; ++i) {
    Walker& w = walkers[(size_t)i];
    const f32 x = -30.0f + (i % 8) * 8.0f, z = -30.0f + (i / 8) * 8.0f;
    hkShape* capsule = new hkCapsuleShape(Vec(0, 0, 0), Vec(0, 1, 0), 0.4f);
    hkTransform t;
    t.setIdentity();
    t.m_translation = Vec(x, FloorHeight(x, z) + 0.42f, z);
    hkShapePhantom* phantom = new hkCachingShapePhantom(capsule, t, 0);
    capsule->removeReference();
    world->addPhantom(phantom);
    phantom->removeReference();
    hkCharacterProxyCinfo ci;
    ci.m_position = t.m_translation;
    ci.m_shapePhantom = phantom;
    w.proxy = new hkCharacterProxy(ci);
    w.period = i == 0 ? 0 : 3;
    w.counter = i == 0 ? 0 : i % 4;
    w.heading = i * 2.39996f;  // the golden angle: every direction once
    world->addWorldPostCollideListener(&w);
  }

  std::vector<hkVector4> start;
  for (Walker& w : walkers) start.push_back(w.proxy->getPosition());
  hkWorldRayCastInput ray;
  hkWorldRayCastOutput out;
  int hits = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kSteps; ++f) {
    world->stepDeltaTime(kDt);
    for (int r = 0; r < size.rays; ++r) {
      const f32 x = -40.0f + (r % 8) * 11.0f + f * 0.01f, z = -40.0f + (r / 8) * 11.0f;
      ray.m_from = Vec(x, 5.0f, z);
      ray.m_to = Vec(x, -5.0f, z);
      out.reset();
      world->castRay(ray, out);
      hits += out.hasHit();
    }
    // Each walker turns slowly and back at the edge, pulled down to the ground.
    for (Walker& w : walkers) {
      const hkVector4& p = w.proxy->getPosition();
      w.heading += 0.002f;
      if (std::fabs(p.x) > 40.0f || std::fabs(p.z) > 40.0f) w.heading = std::atan2(-p.z, -p.x);
      w.wanted = Vec(3.0f * std::cos(w.heading), -2.0f, 3.0f * std::sin(w.heading));
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  // Sanity: the walkers stay on the floor.
  int lost = 0, stuck = 0;
  for (size_t i = 0; i < walkers.size(); ++i) {
    Walker& w = walkers[i];
    const hkVector4& p = w.proxy->getPosition();
    if (p.y < FloorHeight(p.x, p.z) + 0.3f || p.y > FloorHeight(p.x, p.z) + 1.0f) ++lost;
    if (std::hypot(p.x - start[i].x, p.z - start[i].z) < 2.0f) ++stuck;
    world->removeWorldPostCollideListener(&w);
    w.proxy->removeReference();
  }
  if (lost) std::printf("physics: %d walkers left the floor\n", lost);
  if (stuck) std::printf("physics: %d walkers hardly moved\n", stuck);
  if (size.rays && hits == 0) std::printf("physics: no ray hit the floor\n");
  world->removeReference();
  return ms / kSteps;
}

// Where the resting row's boxes start, above the floor they fall onto.
hkVector4 RestingBoxStart(int i) {
  const f32 x = -20.0f + (i % 5) * 10.0f, z = -15.0f + (i / 5) * 10.0f;
  return Vec(x, FloorHeight(x, z) + 0.5f, z);
}

constexpr int kSettleSteps = 300;  // at rest, and asleep after the simulation's two seconds

// kSteps frames of the step; the mean milliseconds per frame.
[[gnu::noinline]] double TimeSteps(const std::function<void()>& step) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kSteps; ++f) step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kSteps;
}

// 20 boxes that fell onto the floor of the kit's world and came to rest, stepped on.
double RunRestingBoxes() {
  hkRigidBody* floor = nullptr;
  hkWorld* world = MakeFloorWorld(&floor);
  std::vector<hkRigidBody*> boxes;
  for (int i = 0; i < 20; ++i) boxes.push_back(AddBox(world, RestingBoxStart(i)));
  for (int f = 0; f < kSettleSteps; ++f) world->stepDeltaTime(kDt);
  const double ms = TimeSteps([world] { world->stepDeltaTime(kDt); });
  int awake = 0;
  for (hkRigidBody* b : boxes) awake += b->isActive();
  if (awake) std::printf("physics: %d resting boxes still awake\n", awake);
  if (floor->isActive()) std::printf("physics: the floor is awake\n");
  world->removeReference();
  return ms;
}

// The same floor and boxes in a bare Bullet world: the same shapes, mass properties,
// materials and broadphase, one step of 1/60 s a frame.
double RunRestingBoxesBare() {
  ConsoleMem::HostAllocScope host;
  hkShape* floorShape = MakeFloor();
  hkShape* boxShape = new hkBoxShape(Vec(0.3f, 0.3f, 0.3f));
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  bt32BitAxisSweep3 broadphase(btVector3(-200, -200, -200), btVector3(200, 200, 200), 8193);
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.8f, 0));
  btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, floorShape->getBulletShape()));
  world.addRigidBody(&floor);
  std::vector<btRigidBody*> boxes;
  for (int i = 0; i < 20; ++i) {
    btRigidBody::btRigidBodyConstructionInfo ci(1.0f, nullptr, boxShape->getBulletShape(), btVector3(0.06f, 0.06f, 0.06f));
    ci.m_friction = 0.5f;
    ci.m_restitution = 0.4f;
    ci.m_angularDamping = 1.0f - std::exp(-0.05f);
    const hkVector4 at = RestingBoxStart(i);
    ci.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
    btRigidBody* box = new btRigidBody(ci);
    world.addRigidBody(box);
    boxes.push_back(box);
  }
  for (int f = 0; f < kSettleSteps; ++f) world.stepSimulation(kDt, 0);
  const double ms = TimeSteps([&world] { world.stepSimulation(kDt, 0); });
  int awake = 0;
  for (btRigidBody* b : boxes) {
    awake += b->isActive();
    world.removeRigidBody(b);
    delete b;
  }
  if (awake) std::printf("physics: %d boxes of the bare world still awake\n", awake);
  world.removeRigidBody(&floor);
  boxShape->removeReference();
  floorShape->removeReference();
  return ms;
}

// 64 persons on the floor of the engine's world, with 20 boxes and 64 rays as in the
// first row.
double RunPersons() {
  static const char kDesc[] = R"(<person name="walker"><object proxylength="1"/></person>)";
  DescMgr::Create(kDescMgrHeapSize);
  PersonSimDesc_Register();
  DescMgr::AddXML(kDesc, (int)sizeof kDesc - 1, 1);
  const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindName("walker", (int)kPersonSimDescType));
  HavokPhysics::Create();
  hkWorld* world = HavokPhysics::GetWorld();
  hkShape* floorShape = MakeFloor();
  const V_t origin = {0, 0, 0};
  hkRigidBody* floor =
      HavokPhysics::CreateRigidBody(floorShape, &origin, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                    hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  floorShape->removeReference();
  world->addEntity(floor);
  floor->removeReference();
  for (int i = 0; i < 20; ++i) {
    hkShape* box = new hkBoxShape(Vec(0.3f, 0.3f, 0.3f));
    const V_t at = {-20.0f + (i % 5) * 10.0f, 1.0f + (i / 5) * 0.7f, -15.0f + (i / 5) * 10.0f};
    const V_t inertia = {0.06f, 0.06f, 0.06f};
    hkRigidBody* body =
        HavokPhysics::CreateRigidBody(box, &at, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                      hkMotion::MOTION_DYNAMIC, 1, 0.5f, 0.4f, 0, 0.05f, &inertia, nullptr);
    box->removeReference();
    world->addEntity(body);
    body->removeReference();
  }
  QornRand_Seed(1);
  PersonSim::RegisterContactReactions();
  std::vector<PersonSim> persons(64);
  std::vector<f32> headings;
  for (size_t i = 0; i < persons.size(); ++i) {
    PersonSim& p = persons[i];
    const f32 x = -30.0f + (i % 8) * 8.0f, z = -30.0f + (i / 8) * 8.0f;
    p.mpDesc = desc;
    p.mFlags =
        PSF_GROUNDPROBE | PSF_FORCERAYCAST | PSF_FOLLOWGROUND | PSF_WANTPHYSICAL | (i == 0 ? (u64)PSF_PLAYER : 0ull);
    p.mPos = V_t{x, FloorHeight(x, z) + 0.02f, z};
    p.mDt = kDt;
    p.mpLocoMotion = CreateHavokLocoMotion(&p);
    p.mpLocoMotion->InitPhysical(1);
    headings.push_back((f32)i * 2.39996f);
  }
  const V_t start = persons[10].mPos;
  int hits = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kSteps; ++f) {
    for (size_t i = 0; i < persons.size(); ++i) {
      PersonSim& p = persons[i];
      headings[i] += 0.002f;
      if (std::fabs(p.mPos.x) > 40.0f || std::fabs(p.mPos.z) > 40.0f) headings[i] = std::atan2(-p.mPos.z, -p.mPos.x);
      V_t v = {3.0f * std::cos(headings[i]), -2.0f, 3.0f * std::sin(headings[i])};
      p.mpLocoMotion->SetVelocity(&v);
      p.mpLocoMotion->CalcNewPosition(kDt);
    }
    HavokPhysics::Update(kDt);
    for (int r = 0; r < 64; ++r) {
      const f32 x = -40.0f + (r % 8) * 11.0f + f * 0.01f, z = -40.0f + (r / 8) * 11.0f;
      const V_t from = {x, 5.0f, z}, to = {x, -5.0f, z};
      hits += HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(0, 0), nullptr, nullptr, nullptr);
    }
    for (PersonSim& p : persons) {
      p.mpLocoMotion->UpdateMotion(kDt);
      p.mpLocoMotion->CheckSupport(kDt);
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  int lost = 0;
  for (PersonSim& p : persons) {
    if (std::fabs(p.mPos.y - FloorHeight(p.mPos.x, p.mPos.z)) > 0.3f) ++lost;
    delete p.mpLocoMotion;
  }
  if (lost) std::printf("physics: %d persons left the floor\n", lost);
  if (std::hypot(persons[10].mPos.x - start.x, persons[10].mPos.z - start.z) < 2.0f)
    std::printf("physics: a person hardly moved\n");
  if (hits == 0) std::printf("physics: no ray hit the floor\n");
  HavokPhysics::Destroy();
  DescMgr::Destroy();
  return ms / kSteps;
}

int gTriggerCalls = 0;
void CountTriggerCall(TriggerComponent*, void*) { ++gTriggerCalls; }

// The trigger rows' scene: 200 trigger spheres on a grid and 200 listeners circling through them.
constexpr int kTriggers = 200, kListeners = 200;
constexpr f32 kTriggerRange = 1.5f, kListenerRadius = 0.5f;
V_t TriggerAt(int i) { return V_t{-70.0f + (i % 20) * 7.0f, 0.0f, -35.0f + (i / 20) * 7.0f}; }
V_t ListenerAt(int i, int frame) {
  const f32 a = i * 2.39996f + frame * 0.02f, r = 10.0f + (i % 30) * 2.0f;
  return V_t{r * std::cos(a), 0.0f, 0.5f * r * std::sin(a)};
}

// The trigger manager alone: each listener moved and the manager updated once a frame.
double RunTriggers() {
  constexpr u32 kMask = 0x40000080;  // player, interact
  TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
  std::vector<TriggerComponent*> triggers;
  for (int i = 0; i < kTriggers; ++i) {
    u8 params[TriggerComponent::kParamBytes] = {};
    be_store<f32>(params + TriggerComponent::kAtRange, kTriggerRange);
    be_store<f32>(params + TriggerComponent::kAtOffset, TriggerAt(i).x);
    be_store<f32>(params + TriggerComponent::kAtOffset + 8, TriggerAt(i).z);
    TriggerComponent* t = new TriggerComponent(0, nullptr, params);
    t->Init();
    t->mPendingMask = kMask;
    t->ApplyMasks();
    t->TurnOn();
    triggers.push_back(t);
  }
  std::vector<TriggerListener*> listeners;
  for (int i = 0; i < kListeners; ++i) {
    const V_t at = {0, 0, 0};
    TriggerListener* l =
        TriggerListener::Create(&at, kListenerRadius, CountTriggerCall, CountTriggerCall, nullptr, nullptr, nullptr, 0);
    l->maMasks[0].pending = kMask;
    l->ApplyMasks();
    l->Add();
    listeners.push_back(l);
  }
  gTriggerCalls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kSteps; ++f) {
    for (int i = 0; i < kListeners; ++i) {
      TriggerListener* l = listeners[(size_t)i];
      l->mPos = ListenerAt(i, f);
      l->UpdateAABB();
    }
    TriggerMgr::Update(kDt);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (gTriggerCalls == 0) std::printf("physics: no listener met a trigger\n");
  for (TriggerListener* l : listeners) l->Destroy();
  for (TriggerComponent* t : triggers) delete t;
  TriggerMgr::Destroy();
  return ms / kSteps;
}

// The same spheres moved alike, every listener's box (as the manager pairs them) tested against
// every trigger's a frame, written plainly, with the call at every meeting and parting.
double RunTriggersPlain() {
  std::vector<V_t> triggers;
  for (int i = 0; i < kTriggers; ++i) triggers.push_back(TriggerAt(i));
  std::vector<u8> inside((size_t)kTriggers * kListeners, 0);
  constexpr f32 kMeet = kTriggerRange + kListenerRadius;
  gTriggerCalls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kSteps; ++f)
    for (int i = 0; i < kListeners; ++i) {
      const V_t p = ListenerAt(i, f);
      u8* in = &inside[(size_t)i * kTriggers];
      for (int j = 0; j < kTriggers; ++j) {
        const u8 now = std::fabs(triggers[j].x - p.x) < kMeet && std::fabs(triggers[j].y - p.y) < kMeet &&
                       std::fabs(triggers[j].z - p.z) < kMeet;
        if (now != in[j]) {
          in[j] = now;
          CountTriggerCall(nullptr, nullptr);
        }
      }
    }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (gTriggerCalls == 0) std::printf("physics: no listener met a trigger in the plain test\n");
  return ms / kSteps;
}

struct Row {
  const char* name;
  std::function<double()> run;
  // With a reference scene, timed in the same rounds: the goal is the ratio to it.
  std::function<double()> reference = nullptr;
  const char* referenceName = nullptr;
  double goalRatio = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  OSInit();
  Mem_InitMainHeaps();
  const std::vector<Row> rows = {
      {"64 proxies, 20 boxes, 64 rays",
       [] {
         return RunScene({64, 20, 64});
       }},
      {"64 proxies",
       [] {
         return RunScene({64, 0, 0});
       }},
      {"20 boxes",
       [] {
         return RunScene({0, 20, 0});
       }},
      {"64 rays",
       [] {
         return RunScene({0, 0, 64});
       }},
      {"64 persons, 20 boxes, 64 rays", RunPersons,
       [] {
         return RunScene({64, 20, 64});
       },
       "the kit's proxies in the same scene", 1.5},
      {"TriggerMgr::Update, 200 + 200", RunTriggers, RunTriggersPlain, "every pair of boxes tested plainly", 1.5},
      {"20 boxes resting on the level", RunRestingBoxes, RunRestingBoxesBare, "bare Bullet", 1.0},
  };
  bench::PrintClockProbe("before");
  std::printf("physics: %d-triangle floor, %d steps of 1/60 s, best of %d rounds, one core\n", kGrid * kGrid * 2,
              kSteps, rounds);
  std::vector<std::pair<const Row*, double>> goals;  // the rows with a peer and their ratios, printed last
  for (const Row& row : rows) {
    double best = 1e30, bestReference = 1e30;
    for (int r = 0; r < rounds; ++r) {
      best = std::min(best, row.run());
      if (row.reference) bestReference = std::min(bestReference, row.reference());
    }
    if (row.reference) {
      const double ratio = best / bestReference;
      std::printf("  %-36s %8.4f ms per frame, %s %.4f ms: %.2f x\n", row.name, best, row.referenceName,
                  bestReference, ratio);
      goals.push_back({&row, ratio});
    } else {
      std::printf("  %-36s %8.3f ms per frame\n", row.name, best);
    }
  }
  char how[64];
  std::snprintf(how, sizeof how, "the best of %d rounds each, in turn", rounds);
  for (const auto& [row, ratio] : goals) {
    const std::string what = std::string("physics, ") + row->name + ",";
    bench::GoalAtMost(what.c_str(), row->goalRatio, row->referenceName, how, ratio);
  }
  bench::PrintClockProbe("after");
  return 0;
}
