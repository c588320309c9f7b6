// The collision and bullet event dispatcher: which subscriptions a contact of two named,
// layered kit objects calls (and how often), chain order and removal, bullet hits, callbacks
// that unregister during the dispatch, a real contact through the world listener, and the
// debug page's selection.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornsys_wii.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"
#include "tests/support/fixedbody.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

u32 Layer(const char* name) { return Str_Crc32(name); }

struct Call {
  std::string tag;
  void* data;
};
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
void Record(void* user, void* data) { Calls().push_back({static_cast<const char*>(user), data}); }
void Other(void* user, void* data) { Calls().push_back({std::string("other:") + static_cast<const char*>(user), data}); }

std::map<std::string, int> Counts() {
  std::map<std::string, int> counts;
  for (const Call& c : Calls()) ++counts[c.tag];
  return counts;
}

class Events : public testing::Test {
 protected:
  void SetUp() override {
    Calls().clear();
    HavokPhysics::Create();
    EventMgr::Create();
    ASSERT_NE(EventMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    EventMgr::Destroy();
    HavokPhysics::Destroy();
    for (hkRigidBody* b : mBodies) b->removeReference();
  }
  // A body of the layer and name, outside the world.
  hkRigidBody* Object(const char* layer, u32 name, V_t at = {0, 0, 0}) {
    hkShape* shape = new hkSphereShape(0.5f);
    const u32 filter = HavokPhysics::GetCollisionFilter(HavokPhysics::Crc32ToCollisionLayer(Layer(layer)), 0);
    hkRigidBody* b = HavokPhysics::CreateRigidBody(shape, &at, nullptr, filter, hkMotion::MOTION_DYNAMIC, 1.0f, 0.5f,
                                                   0, 0, 0, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::SetObjectName(b, (int)name);
    mBodies.push_back(b);
    return b;
  }
  std::vector<hkRigidBody*> mBodies;
};

TEST_F(Events, ContactCallsEachSubscriptionOncePerMatchingKey) {
  const u32 n = CrcLower("crate"), m = CrcLower("guard"), f = CrcLower("floor");
  const int any = (int)Layer("layer_none");
  hkRigidBody* crate = Object("layer_dynamic", n);
  hkRigidBody* crate2 = Object("layer_dynamic", n);
  hkRigidBody* guard = Object("layer_ai", m);
  hkRigidBody* floor = Object("layer_static", f);
  EventMgr::RegisterCollisionEvent((int)n, any, Record, (void*)"crate-any");
  EventMgr::RegisterCollisionEvent((int)n, (int)n, Record, (void*)"crate-crate");
  EventMgr::RegisterCollisionEvent((int)Layer("layer_static"), (int)Layer("layer_dynamic"), Record,
                                   (void*)"dynamic-static");
  EventMgr::RegisterCollisionEvent((int)m, (int)Layer("layer_static"), Record, (void*)"guard-static");
  EXPECT_EQ(EventMgr::mpMgr->mNumEvents, 4);

  const struct {
    const char* what;
    hkRigidBody *a, *b;
    std::map<std::string, int> expected;
  } cases[] = {
      {"crate on the floor", crate, floor, {{"crate-any", 1}, {"dynamic-static", 1}}},
      {"the floor under the crate", floor, crate, {{"crate-any", 1}, {"dynamic-static", 1}}},
      // Both (N1, any) and (N2, any) give the key: called twice.
      {"two crates", crate, crate2, {{"crate-any", 2}, {"crate-crate", 1}}},
      {"guard on the floor", guard, floor, {{"guard-static", 1}}},
      {"the floor under the guard", floor, guard, {{"guard-static", 1}}},
      {"guard and crate", guard, crate, {{"crate-any", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    EventMgr::CollisionEventData data = {c.a, c.b, {0, 1, 0}, {1, 2, 3}, 4.0f};
    EventMgr::CallCollisionEvents(&data);
    EXPECT_EQ(Counts(), c.expected);
    for (const Call& call : Calls()) EXPECT_EQ(call.data, &data);
  }
  // The key is the pair's CRC, the smaller identifier first, most significant byte first.
  const u8 bytes[8] = {0x80, 0, 0, 1, 0, 0, 0, 2};
  EXPECT_EQ(EventMgr::CollisionKey(2, (int)0x80000001), qorncrc32(0, bytes, 8));
  EXPECT_EQ(EventMgr::CollisionKey((int)0x80000001, 2), qorncrc32(0, bytes, 8));
}

TEST_F(Events, ChainOrderRemovalAndBuckets) {
  const u32 key = 1000, sameBucket = key + EventMgr::kNumBuckets;
  EXPECT_EQ(EventMgr::RegisterEvent(0, Record, (void*)"zero"), nullptr);  // would read as empty
  EventMgr::RegisterEvent(key, Record, (void*)"u1");  // the head
  EventMgr::RegisterEvent(key, Record, (void*)"u2");  // second
  EventMgr::RegisterEvent(key, Record, (void*)"u3");  // second, before u2
  EventMgr::RegisterEvent(sameBucket, Record, (void*)"neighbour");
  EventMgr::RegisterEvent(key, Other, (void*)"o");
  EXPECT_EQ(EventMgr::mpMgr->mNumEvents, 5);
  auto order = [&](u32 k) {
    Calls().clear();
    // Dispatch one key the way the bullet path does, through a kit object named by it.
    hkRigidBody* b = Object("layer_none", k);
    EventMgr::BulletEventData hit = {b, nullptr, 1.0f, 0.0f, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
    EventMgr::CallBulletEvents(&hit);
    std::vector<std::string> tags;
    for (const Call& c : Calls()) tags.push_back(c.tag);
    return tags;
  };
  EXPECT_EQ(order(key), (std::vector<std::string>{"u1", "other:o", "u3", "u2"}));
  EXPECT_EQ(order(sameBucket), (std::vector<std::string>{"neighbour"}));

  // Unregistering removes the first of that key and callback in chain order: the head,
  // whose follower takes its place; the rest stays reachable.
  EventMgr::UnregisterEvent(key, Record);
  EXPECT_EQ(order(key), (std::vector<std::string>{"other:o", "u3", "u2"}));
  EventMgr::UnregisterEvent(key, Record);
  EXPECT_EQ(order(key), (std::vector<std::string>{"other:o", "u2"}));
  EventMgr::UnregisterEvent(key + 1, Record);  // not there: nothing
  EventMgr::UnregisterEvent(key, Other);
  EventMgr::UnregisterEvent(key, Record);
  EXPECT_TRUE(order(key).empty());
  EXPECT_EQ(order(sameBucket), (std::vector<std::string>{"neighbour"}));
  EXPECT_EQ(EventMgr::mpMgr->mNumEvents, 1);
  // The emptied head takes the next subscription.
  EventMgr::RegisterEvent(key, Record, (void*)"again");
  EXPECT_EQ(order(key), (std::vector<std::string>{"again"}));
}

// A subscription that removes itself (or another) when called, as a homing fume ending on
// contact does.
struct SelfRemoving {
  u32 key;
  u32 removeKey;
  EventMgr::Callback removeCallback;
  const char* tag;
};
void RemoveOnCall(void* user, void*) {
  auto* s = static_cast<SelfRemoving*>(user);
  Calls().push_back({s->tag, nullptr});
  EventMgr::UnregisterEvent(s->removeKey, s->removeCallback);
}
void RemoveOnCall2(void* user, void* data) { RemoveOnCall(user, data); }

TEST_F(Events, BulletHitsCallLayerThenNameAndCallbacksMayUnregister) {
  const u32 name = CrcLower("target");
  const u32 layer = Layer("layer_ai");
  hkRigidBody* target = Object("layer_ai", name);
  EventMgr::RegisterBulletEvent((int)name, Record, (void*)"name");
  EventMgr::RegisterBulletEvent((int)layer, Record, (void*)"layer");
  EventMgr::BulletEventData hit = {target, nullptr, 10.0f, 0.0f, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
  EventMgr::CallBulletEvents(&hit);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].tag, "layer");
  EXPECT_EQ(Calls()[1].tag, "name");
  EXPECT_EQ(Calls()[0].data, &hit);
  EventMgr::UnregisterBulletEvent((int)layer, Record);
  EventMgr::UnregisterBulletEvent((int)name, Record);

  // Chains of one key: a head removing itself (its followers still run in this dispatch),
  // a follower removing itself, and one removing a later follower (which is not called).
  const u32 k = name;
  SelfRemoving head = {k, k, RemoveOnCall, "head"};
  SelfRemoving middle = {k, k, RemoveOnCall2, "middle"};
  EventMgr::RegisterEvent(k, RemoveOnCall, &head);
  EventMgr::RegisterEvent(k, Record, (void*)"last");
  EventMgr::RegisterEvent(k, RemoveOnCall2, &middle);  // chain: head, middle, last
  Calls().clear();
  EventMgr::CallBulletEvents(&hit);
  std::vector<std::string> tags;
  for (const Call& c : Calls()) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"head", "middle", "last"}));
  EXPECT_EQ(EventMgr::mpMgr->mNumEvents, 1);
  Calls().clear();
  EventMgr::CallBulletEvents(&hit);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].tag, "last");

  // The emptied head takes the next subscription, its chain staying behind it.
  SelfRemoving first = {k, k, Record, "first"};      // removes the first Record event
  EventMgr::RegisterEvent(k, RemoveOnCall, &first);  // chain: first, last
  EventMgr::RegisterEvent(k, Record, (void*)"later");  // chain: first, later, last
  Calls().clear();
  EventMgr::CallBulletEvents(&hit);
  tags.clear();
  for (const Call& c : Calls()) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"first", "last"}));  // "later" went before its turn
  EXPECT_EQ(EventMgr::mpMgr->mNumEvents, 2);
  EventMgr::RegisterEvent(k, Record, (void*)"new");  // chain: first, new, last
  // Outside a dispatch the head takes its follower's place.
  EventMgr::UnregisterEvent(k, RemoveOnCall);
  Calls().clear();
  EventMgr::CallBulletEvents(&hit);
  tags.clear();
  for (const Call& c : Calls()) tags.push_back(c.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"new", "last"}));
}

float gSpeed = 0.0f;

TEST_F(Events, WorldContactsReachTheListenerUntilDestroy) {
  const u32 n = CrcLower("crate");
  EventMgr::RegisterCollisionEvent((int)n, (int)Layer("layer_none"), Record, (void*)"crate-any");
  hkRigidBody* floor = AddFixedBody(new hkBoxShape(hkVector4{5, 0.5f, 5, 0}, 0.0f), V_t{0, -0.5f, 0});
  hkRigidBody* crate = Object("layer_dynamic", n, {0, 2, 0});
  HavokPhysics::GetWorld()->addEntity(crate);
  gSpeed = 0.0f;
  EventMgr::RegisterCollisionEvent(
      (int)n, (int)Layer("layer_static"),
      [](void*, void* data) {
        auto* d = static_cast<EventMgr::CollisionEventData*>(data);
        if (HavokPhysics::GetObjectName(d->mpObjectA) == (int)CrcLower("crate") ||
            HavokPhysics::GetObjectName(d->mpObjectB) == (int)CrcLower("crate"))
          gSpeed = d->mProjectedSpeed;
      },
      nullptr);
  for (int i = 0; i < 90 && Calls().empty(); ++i) HavokPhysics::Update(kStep);
  ASSERT_FALSE(Calls().empty());
  EXPECT_GT(gSpeed, 1.0f);  // it fell about 1.5 m
  EXPECT_NE(floor, nullptr);
  // Once the manager is gone, new contacts no longer reach its listener (the sanitizers
  // would catch a listener left on the world).
  EventMgr::Destroy();
  hkRigidBody* second = Object("layer_dynamic", n, {2, 2, 0});
  HavokPhysics::GetWorld()->addEntity(second);
  for (int i = 0; i < 90; ++i) HavokPhysics::Update(kStep);
  EXPECT_LT(second->getPosition().y, 1.0f);
}

TEST_F(Events, DebugPageSelectionWrapsAndTheWindowFollowsIt) {
  Input pad = {};
  Input* saved = Sys_Input1;
  Sys_Input1 = &pad;
  EXPECT_EQ(EventMgr::UpdateDebugInfo(), 0);  // no event: the selection stays
  EXPECT_EQ(EventMgr::mpMgr->mSelected, 0);
  for (u32 k = 1; k <= 3; ++k) EventMgr::RegisterEvent(k, Record, nullptr);
  pad.pressed = kInputUp;
  EventMgr::UpdateDebugInfo();
  EXPECT_EQ(EventMgr::mpMgr->mSelected, 2);
  pad.pressed = kInputDown;
  EventMgr::UpdateDebugInfo();
  EXPECT_EQ(EventMgr::mpMgr->mSelected, 0);
  pad.pressed = 0;
  pad.held = kInputA;
  EXPECT_NE(EventMgr::UpdateDebugInfo(), 0);
  pad.held = kInputB;
  EXPECT_NE(EventMgr::UpdateDebugInfo(), 0);
  Sys_Input1 = saved;
  const struct {
    int selected, count, first;
  } rows[] = {{0, 5, 0}, {3, 30, 0}, {10, 30, 4}, {29, 30, 17}, {12, 13, 0}};
  for (const auto& r : rows) EXPECT_EQ(EventMgr::DebugFirstRow(r.selected, r.count), r.first) << r.selected;
  EventMgr::RenderDebugInfo();  // queues its text without a text manager: nothing breaks
}

}  // namespace
