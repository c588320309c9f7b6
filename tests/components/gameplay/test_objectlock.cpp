// Object locks: the message lock (twice asked, once given back), the distance lock with
// its hysteresis band and the timed release, no player, the saved message lock taken
// again on load and at a fresh start, and the release of every lock at once, also when
// the releases delete the objects (and other object locks with them) during the walk and
// during the frame's update.
#include <gtest/gtest.h>

#include "components/gameplay/objectlockcomponent.h"
#include "objects/componentcontainer.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using namespace Corvanth::Math;

// "held" locks by message ("hold" / "letgo") or when the player comes within 5 (let go
// beyond 8); "timed" also gives the distance lock back at once beyond 3 (a cull time of
// 0); "pair" and "pairb" carry two locks of which only one is ever taken.
const char* kLockArchetypes = R"(<archetypes>
  <archetype name="held" persistent="false">
    <component name="lock" type="objectlock">
      <crc32 name="lockmessage" value="hold"/>
      <crc32 name="unlockmessage" value="letgo"/>
      <bool name="isdistance" value="true"/>
      <float name="createdist" value="5"/>
      <float name="deletedist" value="8"/>
      <float name="culldist" value="3"/>
      <float name="culltime" value="10"/>
    </component>
  </archetype>
  <archetype name="timed" persistent="false">
    <component name="lock" type="objectlock">
      <bool name="isdistance" value="true"/>
      <float name="createdist" value="5"/>
      <float name="deletedist" value="8"/>
      <float name="culldist" value="3"/>
      <float name="culltime" value="0"/>
    </component>
  </archetype>
  <archetype name="keeper" persistent="false">
    <component name="lock" type="objectlock">
      <bool name="isactive" value="true"/>
      <crc32 name="lockmessage" value="hold"/>
      <crc32 name="unlockmessage" value="letgo"/>
    </component>
  </archetype>
  <archetype name="pair" persistent="false">
    <component name="first" type="objectlock">
      <crc32 name="lockmessage" value="holdfirst"/>
    </component>
    <component name="second" type="objectlock">
      <crc32 name="lockmessage" value="holdsecond"/>
    </component>
  </archetype>
</archetypes>)";

V_t gPlayer = {0, 0, 0};
bool gHasPlayer = true;
V_t* PlayerPos(int n) { return n == 0 && gHasPlayer ? &gPlayer : nullptr; }

class ObjectLockTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kLockArchetypes);
    gPlayer = Vec(100, 0, 0);
    gHasPlayer = true;
    ObjectLockComponent_pPlayerPos = &PlayerPos;
  }
  void TearDown() override {
    ObjectLockComponent_pPlayerPos = nullptr;
    GameplayTest::TearDown();
  }
  static ObjectLockComponent* LockOf(ComponentContainer* c, int i = 0) {
    Component* found[2] = {};
    const int n = c ? c->GetAllComponentsByType(ObjectLockComponent::kType, found, 2) : 0;
    EXPECT_GT(n, i);
    return i < n ? static_cast<ObjectLockComponent*>(found[i]) : nullptr;
  }
  // An object at x, locked once for the test; a loose one goes when its last lock does.
  static ComponentContainer* Obj(const char* archetype, const char* name, bool loose, float x = 0.0f,
                                 ComponentContainer* parent = nullptr) {
    const Mtx_t m = At(x, 0, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)containertest::Name(archetype), loose ? 1 : 0,
                                                                   (int)containertest::Name(name), 0, parent);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static int CountContainers() {
    int n = 0;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) ++n;
    return n;
  }
};

TEST_F(ObjectLockTest, MessagesHoldOneLockAtMost) {
  ComponentContainer* c = Obj("held", "crate", false);
  ObjectLockComponent* lock = LockOf(c);
  ASSERT_NE(lock, nullptr);
  const int base = c->GetLockCount();
  struct Step {
    const char* msg;
    int locks;  // over the base
    bool dead;
  };
  const Step steps[] = {
      {"hold", 1, false}, {"hold", 1, false}, {"letgo", 0, true}, {"letgo", 0, true}, {"other", 0, true},
      {"hold", 1, false},
  };
  for (const Step& s : steps) {
    c->SendMsg((int)containertest::Name(s.msg), 0);
    EXPECT_EQ(c->GetLockCount(), base + s.locks) << s.msg;
    EXPECT_EQ(lock->IsDead() != 0, s.dead) << s.msg;
    EXPECT_EQ(lock->messagelocked, (u32)s.locks) << s.msg;
  }
  // The operations do the same, each only once.
  lock->MessageUnlock();
  lock->MessageUnlock();
  EXPECT_EQ(c->GetLockCount(), base);
  lock->MessageLock();
  lock->MessageLock();
  EXPECT_EQ(c->GetLockCount(), base + 1);
  lock->ForceUnlock();
  EXPECT_EQ(c->GetLockCount(), base);
  EXPECT_TRUE(lock->IsDead());
}

TEST_F(ObjectLockTest, ThePlayersDistanceTakesAndGivesBackOneLock) {
  ComponentContainer* c = Obj("held", "crate", false);
  ComponentContainer* t = Obj("timed", "barrel", false, 50);
  ObjectLockComponent* lock = LockOf(c);
  ObjectLockComponent* timed = LockOf(t);
  ASSERT_TRUE(lock && timed);
  const int base = c->GetLockCount(), tbase = t->GetLockCount();
  struct Step {
    const char* what;
    V_t player;
    bool has;
    int locks, timedLocks;
  };
  const Step steps[] = {
      {"far", {20, 0, 0}, true, 0, 0},
      {"at the create distance", {5, 0, 0}, true, 0, 0},
      {"inside it", {3, 0, 3}, true, 1, 0},
      {"in the band", {7, 0, 0}, true, 1, 0},
      {"no player", {100, 0, 0}, false, 1, 0},
      {"at the delete distance", {8, 0, 0}, true, 1, 0},
      {"beyond it", {8.5f, 0, 0}, true, 0, 0},
      {"in the band again", {6, 0, 0}, true, 0, 0},
      {"near the other", {46, 0, 0}, true, 0, 1},
      {"the other's timed band", {45.5f, 0, 0}, true, 0, 0},
      {"near it again", {48, 0, 0}, true, 0, 1},
  };
  for (const Step& s : steps) {
    gPlayer = s.player;
    gHasPlayer = s.has;
    Frame();
    EXPECT_EQ(c->GetLockCount(), base + s.locks) << s.what;
    EXPECT_EQ(lock->distancelocked, (u32)s.locks) << s.what;
    EXPECT_EQ(t->GetLockCount(), tbase + s.timedLocks) << s.what;
    EXPECT_EQ(lock->culltimer, 0.0f) << s.what;
  }
  // Without the player manager's position nothing changes either.
  ObjectLockComponent_pPlayerPos = nullptr;
  gPlayer = Vec(0, 0, 0);
  Frame();
  EXPECT_EQ(c->GetLockCount(), base);
  EXPECT_EQ(t->GetLockCount(), tbase + 1);
  // The message lock is independent of the distance lock.
  ObjectLockComponent_pPlayerPos = &PlayerPos;
  c->SendMsg((int)containertest::Name("hold"), 0);
  Frame();
  EXPECT_EQ(c->GetLockCount(), base + 2);
  lock->ForceUnlock();
  EXPECT_EQ(c->GetLockCount(), base);
  EXPECT_TRUE(lock->IsDead());
}

TEST_F(ObjectLockTest, TheMessageLockIsSavedAndTakenAgain) {
  ComponentContainer* a = Obj("held", "saved", false);
  ObjectLockComponent* lock = LockOf(a);
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(lock->PersistenceSize(), 4);
  gPlayer = Vec(1, 0, 0);
  Frame();  // the distance lock is held too; it is not saved
  a->SendMsg((int)containertest::Name("hold"), 0);
  u8 block[4] = {9, 9, 9, 9};
  EXPECT_EQ(lock->PersistenceSave(block), block + 4);
  EXPECT_EQ(be_load<u32>(block), 1u);

  gPlayer = Vec(100, 0, 0);
  ComponentContainer* b = Obj("held", "loaded", false);
  ObjectLockComponent* fresh = LockOf(b);
  ASSERT_NE(fresh, nullptr);
  const int base = b->GetLockCount();
  struct Load {
    u32 word;
    int locks;
  };
  for (const Load& l : {Load{1, 1}, Load{1, 1}, Load{0, 0}, Load{0, 0}, Load{7, 1}}) {
    u8 in[4];
    be_store<u32>(in, l.word);
    EXPECT_EQ(fresh->PersistenceLoad(in), in + 4);
    EXPECT_EQ(b->GetLockCount(), base + l.locks) << l.word;
    EXPECT_EQ(fresh->distancelocked, 0u);
  }
  // A fresh start follows isactive.
  fresh->PersistenceReset();
  EXPECT_EQ(b->GetLockCount(), base);
  ComponentContainer* k = Obj("keeper", "keeper", false);
  ObjectLockComponent* keeper = LockOf(k);
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->messagelocked, 1u);
  EXPECT_FALSE(keeper->IsDead());
  const int kbase = k->GetLockCount();
  keeper->PersistenceReset();
  EXPECT_EQ(k->GetLockCount(), kbase);
}

TEST_F(ObjectLockTest, ForceUnlockAllReleasesEveryLockAlsoWhenObjectsGo) {
  // Objects at two depths whose last lock is ours: releasing it deletes them, and with
  // "pair" objects the other lock component of the same object goes as well.
  ComponentContainer* kept = Obj("held", "kept", false);
  ObjectLockComponent* keptLock = LockOf(kept);
  ASSERT_NE(keptLock, nullptr);
  const int keptBase = kept->GetLockCount();
  kept->SendMsg((int)containertest::Name("hold"), 0);

  const char* names[] = {"p1", "p2", "p3", "p4"};
  for (int i = 0; i < 4; ++i) {
    ComponentContainer* c = Obj("pair", names[i], true, (float)i);
    ASSERT_NE(c, nullptr);
    c->SendMsg((int)containertest::Name(i % 2 ? "holdfirst" : "holdsecond"), 0);
    c->Release();  // the test's own lock: ours keeps the object
  }
  ComponentContainer* parent = Obj("keeper", "parent", false);
  ComponentContainer* child = Obj("held", "child", true, 0.0f, parent);
  ASSERT_TRUE(parent && child);
  child->SendMsg((int)containertest::Name("hold"), 0);
  child->Release();
  gPlayer = Vec(0, 0, 0);
  Frame();  // the child's distance lock too
  ASSERT_EQ(child->GetDepth(), 1);
  ASSERT_EQ(LockOf(child)->distancelocked, 1u);

  const int before = CountContainers();
  ObjectLockComponent_ForceUnlockAll();
  EXPECT_EQ(CountContainers(), before - 5);  // the four pairs and the child
  EXPECT_EQ(ObjectLockComponentFactory::spWalkNext, nullptr);
  EXPECT_EQ(kept->GetLockCount(), keptBase);
  EXPECT_TRUE(keptLock->IsDead());
  EXPECT_TRUE(LockOf(parent)->IsDead());
  // Every object lock left is free.
  ComponentFactory* f = ComponentFactoryMgr::FindFactory(ObjectLockComponent::kType);
  ASSERT_NE(f, nullptr);
  int seen = 0;
  for (int d = 0; d < kComponentDepths; ++d)
    for (Component* c = f->First(d); c; c = c->mpNext, ++seen) EXPECT_TRUE(c->IsDead()) << d;
  EXPECT_EQ(seen, 2);
  ObjectLockComponent_ForceUnlockAll();  // nothing left to give back
  EXPECT_EQ(kept->GetLockCount(), keptBase);
}

TEST_F(ObjectLockTest, AReleaseInTheFrameThatDeletesObjectsKeepsTheUpdateGoing) {
  // Pairs held only by the distance lock of one of their two components.
  gPlayer = Vec(0, 0, 0);
  const char* names[] = {"q1", "q2", "q3"};
  const int before = CountContainers();
  for (int i = 0; i < 3; ++i) {
    ComponentContainer* c = Obj("timed", names[i], true, (float)i);
    ASSERT_NE(c, nullptr);
    Frame();
    ASSERT_EQ(LockOf(c)->distancelocked, 1u);
    c->Release();
  }
  EXPECT_EQ(CountContainers(), before + 3);
  gPlayer = Vec(100, 0, 0);
  Frame();
  EXPECT_EQ(CountContainers(), before);
  EXPECT_EQ(ObjectLockComponentFactory::spWalkNext, nullptr);
}

}  // namespace
