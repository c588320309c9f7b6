// Event dispatch benchmark: 1,000 contacts between 64 named, layered kit objects, each
// dispatched over its eight keys against 200 subscriptions (object names against anything,
// layer pairs, name pairs and names against layers), on one core. Beside it, in the same rounds,
// taken in turn: the same dispatch written plainly, each contact's eight keys made alike and
// looked for in a list of the 200 subscriptions, one by one. Prints the best round of each; the
// goal: the event manager's dispatch (its subscriptions in buckets by key) at most 0.5 x the
// plain one's, the medians of their rounds.
//
// Usage: bench_events [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/clockprobe.h"
#include "bench/goal.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "platform/physkit/hkshape.h"

namespace {

constexpr double kGoalOverPlain = 0.5;
constexpr int kObjects = 64, kSubscriptions = 200, kContacts = 1000;

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int gCalls = 0;
void Count(void*, void*) { ++gCalls; }

// A subscription of the plain dispatch.
struct Subscription {
  u32 key;
  void (*callback)(void*, void*);
  void* user;
};

// A contact of the plain dispatch: its objects' layers (as layer name CRCs) and names.
struct PlainContact {
  int layerA, layerB, nameA, nameB;
  EventMgr::CollisionEventData* data;
};

// The dispatch written plainly: each contact's eight keys, as the manager makes them, looked for
// in the list of subscriptions one by one.
void DispatchPlainly(const std::vector<PlainContact>& contacts, const std::vector<Subscription>& subscriptions,
                     int any) {
  for (const PlainContact& c : contacts) {
    const u32 keys[8] = {EventMgr::CollisionKey(c.layerA, c.layerB), EventMgr::CollisionKey(c.layerA, any),
                         EventMgr::CollisionKey(any, c.layerB),      EventMgr::CollisionKey(c.nameA, c.layerB),
                         EventMgr::CollisionKey(c.nameB, c.layerA),  EventMgr::CollisionKey(c.nameA, any),
                         EventMgr::CollisionKey(c.nameB, any),       EventMgr::CollisionKey(c.nameA, c.nameB)};
    for (u32 key : keys)
      for (const Subscription& s : subscriptions)
        if (s.key == key) s.callback(s.user, c.data);
  }
}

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
  std::vector<Subscription> subscriptions;
  const auto subscribe = [&subscriptions](int a, int b) {
    EventMgr::RegisterCollisionEvent(a, b, Count, nullptr);
    subscriptions.push_back({EventMgr::CollisionKey(a, b), Count, nullptr});
  };
  for (int i = 0; i < kSubscriptions; ++i) {
    const int a = names[(u32)QornRand_Rand() % kObjects], b = names[(u32)QornRand_Rand() % kObjects];
    const int la = (int)HavokPhysics::CollisionLayerToCrc32(layers[(u32)QornRand_Rand() % 8]);
    const int lb = (int)HavokPhysics::CollisionLayerToCrc32(layers[(u32)QornRand_Rand() % 8]);
    switch (i % 4) {
      case 0: subscribe(a, any); break;
      case 1: subscribe(la, lb); break;
      case 2: subscribe(a, b); break;
      default: subscribe(a, lb); break;
    }
  }
  std::vector<EventMgr::CollisionEventData> contacts(kContacts);
  std::vector<PlainContact> plain;
  for (EventMgr::CollisionEventData& c : contacts) {
    const u32 a = (u32)QornRand_Rand() % kObjects, b = (u32)QornRand_Rand() % kObjects;
    c = {};
    c.mpObjectA = objects[a];
    c.mpObjectB = objects[b];
    c.mProjectedSpeed = 2.0f;
    plain.push_back({(int)HavokPhysics::CollisionLayerToCrc32(layers[a % 8]),
                     (int)HavokPhysics::CollisionLayerToCrc32(layers[b % 8]), names[a], names[b], &c});
  }
  bench::PrintClockProbe("before");
  double best = 1e9, bestPlain = 1e9;
  std::vector<double> managed, plainly;  // every round's
  int calls = 0, plainCalls = 0;
  for (int r = 0; r < rounds; ++r) {
    gCalls = 0;
    const double t0 = Now();
    for (EventMgr::CollisionEventData& c : contacts) EventMgr::CallCollisionEvents(&c);
    const double t1 = Now();
    calls = gCalls;
    DispatchPlainly(plain, subscriptions, any);
    const double t2 = Now();
    plainCalls = gCalls - calls;
    best = std::min(best, t1 - t0);
    bestPlain = std::min(bestPlain, t2 - t1);
    managed.push_back(t1 - t0);
    plainly.push_back(t2 - t1);
  }
  std::printf("bench_events: %d contacts (8 keys each) against %d subscriptions, %d calls, best of %d rounds\n",
              kContacts, EventMgr::mpMgr->mNumEvents, calls, rounds);
  std::printf("  dispatch:        %.4f ms\n", best);
  std::printf("  plain dispatch:  %.4f ms (%d calls)\n", bestPlain, plainCalls);
  if (plainCalls != calls) std::printf("  the plain dispatch made other calls than the manager's\n");
  char how[96];
  std::snprintf(how, sizeof how, "processor time, the medians of %d rounds each, taken in turn", rounds);
  bench::GoalAtMost("the event manager's dispatch", kGoalOverPlain, "the same dispatch written plainly", how,
                    bench::Ratio(bench::Median(managed), bench::Median(plainly)));
  bench::PrintClockProbe("after");
  EventMgr::Destroy();
  for (hkRigidBody* b : objects) b->removeReference();
  shape->removeReference();
  HavokPhysics::Destroy();
  return 0;
}
