// Event dispatch benchmark: 1,000 contacts between 64 named, layered kit objects, each
// dispatched over its eight keys against 200 subscriptions (object names against anything,
// layer pairs, name pairs and names against layers), on one core. Prints the best round and
// whether it fits 0.2 ms.
//
// Usage: bench_events [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "platform/physkit/hkshape.h"

namespace {

constexpr double kBudgetMs = 0.2;
constexpr int kObjects = 64, kSubscriptions = 200, kContacts = 1000;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int gCalls = 0;
void Count(void*, void*) { ++gCalls; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  HavokPhysics::Create();
  EventMgr::Create();
  QornRand_Seed(7);
  const u32 layers[] = {1, 5, 9, 18, 19, 20, 17, 13};
  std::vector<hkRigidBody*> objects;
  std::vector<int> names;
  hkShape* shape = new hkSphereShape(0.5f);
  for (int i = 0; i < kObjects; ++i) {
    const V_t at = {(f32)i, 0, 0};
    const u32 layer = layers[i % 8];
    hkRigidBody* b = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(layer, 0),
                                                   hkMotion::MOTION_DYNAMIC, 1, 0.5f, 0, 0, 0, nullptr, nullptr);
    char name[32];
    std::snprintf(name, sizeof name, "object%02d", i % 48);  // some share a name
    names.push_back((int)CrcLower(name));
    HavokPhysics::SetObjectName(b, names.back());
    objects.push_back(b);
  }
  const int any = (int)HavokPhysics::CollisionLayerToCrc32(0);
  for (int i = 0; i < kSubscriptions; ++i) {
    const int a = names[(u32)QornRand_Rand() % kObjects], b = names[(u32)QornRand_Rand() % kObjects];
    const int la = (int)HavokPhysics::CollisionLayerToCrc32(layers[(u32)QornRand_Rand() % 8]);
    const int lb = (int)HavokPhysics::CollisionLayerToCrc32(layers[(u32)QornRand_Rand() % 8]);
    switch (i % 4) {
      case 0: EventMgr::RegisterCollisionEvent(a, any, Count, nullptr); break;
      case 1: EventMgr::RegisterCollisionEvent(la, lb, Count, nullptr); break;
      case 2: EventMgr::RegisterCollisionEvent(a, b, Count, nullptr); break;
      default: EventMgr::RegisterCollisionEvent(a, lb, Count, nullptr); break;
    }
  }
  std::vector<EventMgr::CollisionEventData> contacts(kContacts);
  for (EventMgr::CollisionEventData& c : contacts) {
    c = {};
    c.mpObjectA = objects[(u32)QornRand_Rand() % kObjects];
    c.mpObjectB = objects[(u32)QornRand_Rand() % kObjects];
    c.mProjectedSpeed = 2.0f;
  }
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    gCalls = 0;
    const double t0 = Now();
    for (EventMgr::CollisionEventData& c : contacts) EventMgr::CallCollisionEvents(&c);
    best = std::min(best, Now() - t0);
  }
  std::printf("bench_events: %d contacts (8 keys each) against %d subscriptions, %d calls, best of %d rounds\n",
              kContacts, EventMgr::mpMgr->mNumEvents, gCalls, rounds);
  std::printf("  dispatch:        %.4f ms\n", best);
  std::printf("  budget %.2f ms: %s\n", kBudgetMs, best < kBudgetMs ? "met" : "MISSED");
  EventMgr::Destroy();
  for (hkRigidBody* b : objects) b->removeReference();
  shape->removeReference();
  HavokPhysics::Destroy();
  return 0;
}
