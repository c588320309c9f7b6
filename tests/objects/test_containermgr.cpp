#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "physics/havokphysics.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "resources/icsstr.h"
#include "save/gamestate.h"
#include "script/vm.h"
#include "tests/objects/containertestutil.h"

namespace {

using namespace containertest;

typedef std::vector<std::string> Lines;

// More archetypes: "ghost" has a component that reports itself dead, "pair" one dead and
// one live component, "kinded" names the container kind below.
const char* kMoreArchetypes = R"(<archetypes>
  <archetype name="ghost" persistent="false">
    <component name="A" type="probe"><int name="dead" value="1"/></component>
  </archetype>
  <archetype name="pair" persistent="false">
    <component name="A" type="probe"><int name="dead" value="1"/></component>
    <component name="B" type="probe"/>
  </archetype>
  <archetype name="kinded" factory="testkind" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

// A container kind that refuses component overrides and logs what it builds.
class TestKind : public ComponentContainerFactory {
 public:
  ComponentContainer* Create(const Mtx_t* m, Archetype* a, RomInstanceStr* rom, CityGridInstance* city, int name,
                             ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                             unsigned int persistenceId) override {
    Log().push_back(Text((u32)name) + ".kind");
    return new ComponentContainerGeneral(m, a, rom, city, name, parent, deleteWhenUnlocked, persistent, globalSave,
                                         persistenceId);
  }
  int IsModificationAllowed() override { return 0; }
};
TestKind gTestKind;
const bool gTestKindRegistered =
    (ComponentContainerMgr::PreRegisterFactory((int)CrcLower("testkind"), &gTestKind), true);

u32 Start() {
  Names()[(u32)ComponentContainerMgr::kMsgStart] = "start";
  return (u32)ComponentContainerMgr::kMsgStart;
}

int Listed() {
  int n = 0;
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) ++n;
  return n;
}

class ContainerMgrTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kMoreArchetypes, (int)std::strlen(kMoreArchetypes));
    Start();
  }
  // From an archetype, as game code does it.
  static ComponentContainer* New(const char* archetype, const char* name, int deleteWhenUnlocked = 1) {
    Mtx_t m = At(0, 0, 0);
    return ComponentContainerMgr::CreateContainer(&m, (int)Name(archetype), deleteWhenUnlocked, (int)Name(name), 0,
                                                  nullptr);
  }
  static VM::VarType Ud(u32 v) { return VM::MakeValue(VM::TYPE_USERDATA, v); }
  static VM::VarType Bool(int b) { return VM::MakeValue(VM::TYPE_BOOLEAN, (u32)b); }
  static VM::VarType PosTable(float x, float y, float z, float angle) {
    const V_t p = {x, y, z};
    VM::VarType v;
    VM::SetObject(&v, DScriptMgr::PosAngle2Table(&p, angle));
    return v;
  }
};

// ---- Creation and lookup --------------------------------------------------------------------

TEST_F(ContainerMgrTest, FindContainerGivesTheNewerOfTwoWithOneName) {
  ComponentContainer* older = New("quiet", "twin");
  ComponentContainer* newer = New("quiet", "twin");
  ComponentContainer* other = New("quiet", "other");
  ASSERT_TRUE(older && newer && other);
  EXPECT_EQ(ComponentContainerMgr::GetFirstContainer(), other);  // newest first
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("twin")), newer);
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("nobody")), nullptr);
  newer->Release();
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("twin")), older);
  EXPECT_EQ(older->GetLockCount(), 1);  // the creator's lock
  EXPECT_EQ(older->GetCityLockCount(), 1);
  older->Release();
  other->Release();
  EXPECT_EQ(Listed(), 0);

  Mtx_t m = At(0, 0, 0);
  EXPECT_EQ(ComponentContainerMgr::CreateContainer(&m, (int)Name("nothing"), 1, 0, 0, nullptr), nullptr);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(ContainerMgrTest, GetSingleInstanceMakesEachArchetypeOnceAndNeverRetriesAMissingOne) {
  ComponentContainer* a = ComponentContainerMgr::GetSingleInstance((int)Name("quiet"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)Name("quiet")), a);
  EXPECT_EQ(a->GetLockCount(), 1);  // the manager's
  EXPECT_TRUE(a->GetFlags() & ComponentContainer::kDeleteWhenUnlocked);
  EXPECT_EQ(a->GetName(), 0u);
  EXPECT_EQ(a->GetWorldMtx()->m[0], 1.0f);

  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)Name("later")), nullptr);
  EXPECT_EQ(ComponentContainerMgr::GetNumSingleInstances(), 2);
  // Defined afterwards, it is still not made: the first answer stands.
  const char* later =
      R"(<archetypes><archetype name="later"><component name="A" type="probe"/></archetype></archetypes>)";
  ArchetypeMgr::ParseFile(later, (int)std::strlen(later));
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)Name("later")), nullptr);
  EXPECT_EQ(ComponentContainerMgr::GetNumSingleInstances(), 2);
  EXPECT_EQ(Listed(), 1);

  // Room for 32 archetypes; the 33rd is refused.
  for (u32 i = 2; i < ComponentContainerMgr::kMaxSingleInstances; ++i)
    ComponentContainerMgr::GetSingleInstance((int)(0x7000 + i));
  EXPECT_EQ(ComponentContainerMgr::GetNumSingleInstances(), ComponentContainerMgr::kMaxSingleInstances);
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)Name("saved")), nullptr);
  EXPECT_TRUE(mConsole->Contains("single instances exist already"));
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)Name("quiet")), a);

  // The manager's lock goes with it, and the delete-when-unlocked instance with that.
  ComponentContainerMgr::Destroy();
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "?.A.gone"), 1);
}

TEST_F(ContainerMgrTest, RomInstancesChooseTheirKindUnlessTheyOverrideComponents) {
  Rom plainRom("statue", "kinded", {0, 0, 0});
  Rom changedRom("bust", "kinded", {0, 0, 0});
  changedRom.Entry(kRomEntryComponents, Records().Component("A", "probe").Param("value", 9).Bytes());
  RomInstanceStr* plain = plainRom.Make();
  RomInstanceStr* changed = changedRom.Make();
  Mtx_t m = At(1, 2, 3);

  ComponentContainer* byName = New("kinded", "byname");
  ComponentContainer* a = ComponentContainerMgr::CreateContainer(&m, plain, 1, 0, nullptr);
  ComponentContainer* b = ComponentContainerMgr::CreateContainer(&m, changed, 1, 0, nullptr);
  ASSERT_TRUE(byName && a && b);
  const Lines kinds = {"byname.kind", "statue.kind"};
  Lines seen;
  for (const std::string& s : Log())
    if (s.ends_with(".kind")) seen.push_back(s);
  EXPECT_EQ(seen, kinds);
  EXPECT_EQ(ProbeOf(b, 0)->Word(kProbeValue), 9u);  // the general kind took the override
  EXPECT_EQ(a->GetName(), Name("statue"));
  EXPECT_EQ(a->GetWorldMtx()->m[13], 2.0f);  // placed by the caller
  EXPECT_EQ(plain->GetRefCount(), 1);        // the container's own reference

  // An entry whose record has not arrived makes nothing.
  // (A city-data entry nobody references is kept without resolving it.)
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionInstances, Name("later"), RomInstanceBytes(Name("later"), {})));
  RomInstanceStr* pending = RomInstanceStr::Create(Name("later"), 1, 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(ComponentContainerMgr::CreateContainer(&m, pending, 1, 0, nullptr), nullptr);
  pending->Delete(1);
  for (ComponentContainer* c : {byName, a, b}) c->Release();
  EXPECT_EQ(plain->GetRefCount() + changed->GetRefCount(), 0);
}

TEST_F(ContainerMgrTest, GridObjectsAreHeldByCountAndLetGoWhenTheirInstanceIsUnused) {
  CityMgrPub grid(nullptr);
  Rom rom("lamp", "quiet", {5, 0, 0});
  RomInstanceStr* entry = rom.Make();
  CityGridInstance inst = {};
  inst.crc = Name("lamp");
  inst.useCount = 1;  // a cell view holds it
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(entry, &inst, 1, 1, nullptr, 2, 0);
  ASSERT_NE(c, nullptr);
  inst.object = c;
  EXPECT_EQ(c->GetLockCount(), 1);
  EXPECT_EQ(c->GetCityLockCount(), 0);  // the grid's lock passes nothing to the instance
  EXPECT_EQ(inst.useCount, 1);
  EXPECT_EQ(c->GetPersistenceId(), 2u);
  EXPECT_EQ(c->GetWorldMtx()->m[12], 5.0f);  // the record's placement

  // An archetype override replaces the record's.
  ComponentContainer* ghost =
      ComponentContainerMgr::CreateContainer(entry, nullptr, 0, 0, nullptr, 0, (int)Name("ghost"));
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->GetArchetype(), ArchetypeMgr::Find((int)Name("ghost")));
  ghost->UnlockByCityMgrNoDelete();  // unlocked and dead: the next update takes it

  ComponentContainerMgr::Update(0.0f);
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("lamp")), c);
  inst.useCount = 0;  // the last cell let go
  ComponentContainerMgr::Update(0.0f);
  EXPECT_EQ(Listed(), 0);
  EXPECT_EQ((ComponentContainer*)inst.object, nullptr);
  EXPECT_EQ(entry->GetRefCount(), 0);
}

// ---- Per-frame update and deletion ----------------------------------------------------------

TEST_F(ContainerMgrTest, UpdateDeletesUnlockedContainersThatAreMarkedOrDead) {
  struct Case {
    const char* archetype;
    int deleteWhenUnlocked;
    bool release;
    bool gone;
  } cases[] = {
      {"quiet", 1, false, false},  // locked
      {"quiet", 0, true, false},   // unlocked, not marked, alive
      {"ghost", 0, true, true},    // unlocked and dead
      {"ghost", 0, false, false},  // dead but locked
      {"pair", 0, true, false},    // one live component keeps it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.archetype);
    ComponentContainer* c = New(k.archetype, "it", k.deleteWhenUnlocked);
    ASSERT_NE(c, nullptr);
    if (k.release) c->Release();
    ComponentContainerMgr::Update(0.0f);
    EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("it")) == nullptr, k.gone);
    ComponentContainerMgr::Flush();
    EXPECT_EQ(Listed(), k.release ? 0 : 1);
    if (!k.release) c->Release();
    ComponentContainerMgr::Flush();
    EXPECT_EQ(Listed(), 0);
  }
  // Marked and released by its creator: gone at once, before any update.
  ComponentContainer* c = New("quiet", "it", 1);
  c->Release();
  EXPECT_EQ(Listed(), 0);
}

// Scripts that delete containers while the manager walks its list: the walk never looks
// at a deleted container again (the sanitizers check that nothing freed is read).
TEST_F(ContainerMgrTest, UpdateScriptsMayDeleteAnyContainerDuringTheWalk) {
  struct Case {
    const char* name;
    std::vector<const char*> victims;  // released by the newest container's update script
    Lines updated;
    int left;
  } cases[] = {
      {"the next one", {"middle"}, {"newest.update", "oldest.update"}, 2},
      {"itself", {"newest"}, {"newest.update", "middle.update", "oldest.update"}, 2},
      {"all three", {"middle", "oldest", "newest"}, {"newest.update"}, 0},
      {"the last one", {"oldest"}, {"newest.update", "middle.update"}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::map<std::string, ComponentContainer*> held;
    for (const char* n : {"oldest", "middle", "newest"}) held[n] = New("thing", n);
    std::vector<ComponentContainer*> victims;
    for (const char* v : k.victims) victims.push_back(held[v]);
    OnUpdate() = [&](ComponentContainer* self) {
      if (self != held["newest"]) return;
      for (ComponentContainer* v : victims) Call("componentcontainer_release", {Table(v)});
      victims.clear();
      New("thing", "born");  // goes to the front: first updated next frame
    };
    Log().clear();
    ComponentContainerMgr::Update(0.0f);
    Lines updated;
    for (const std::string& s : Log())
      if (s.ends_with(".update")) updated.push_back(s);
    EXPECT_EQ(updated, k.updated);
    EXPECT_EQ(Listed(), k.left + 1);
    OnUpdate() = nullptr;
    Log().clear();
    ComponentContainerMgr::Update(0.0f);
    EXPECT_EQ(Log().front(), "born.update");
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
      c->UnlockByCityMgrNoDelete();
    ComponentContainerMgr::Flush();
    ASSERT_EQ(Listed(), 0);
  }
}

TEST_F(ContainerMgrTest, FlushDeletesAnUnlockedParentFirstAndItsOwnedChildAtOnceOrInTheNextPass) {
  struct Case {
    int childDeleteWhenUnlocked;
    Lines gone;
  } cases[] = {
      // Marked: the child goes while its parent is deleted.
      {1, {"child.A.gone", "parent.A.gone"}},
      // Unmarked: the parent's deletion only unlocks it; the second pass takes it.
      {0, {"parent.A.gone", "child.A.gone"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.childDeleteWhenUnlocked);
    ComponentContainer* held = New("quiet", "held", 0);
    ComponentContainer* parent = New("quiet", "parent", 0);
    ComponentContainer* child = New("quiet", "child", k.childDeleteWhenUnlocked);
    parent->AddChild(child, 1, 1);
    child->Release();
    parent->Release();
    ASSERT_EQ(ComponentContainerMgr::GetFirstContainer(), child);  // listed before its parent
    // A pending creation goes too, without its callback.
    static int calls;
    calls = 0;
    Mtx_t m = At(0, 0, 0);
    ComponentContainerMgr::CreateContainer((int)Name("nowhere"), &m, 1, [](void*, ComponentContainer*) { ++calls; },
                                           nullptr, 0, nullptr);
    Log().clear();
    ComponentContainerMgr::Flush();
    EXPECT_EQ(Log(), k.gone);
    EXPECT_EQ(Listed(), 1);  // the locked one stays
    EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
    EXPECT_EQ(calls, 0);
    held->Release();
    ComponentContainerMgr::Flush();
  }
}

// ---- Deferred creation ------------------------------------------------------------------------

struct Created {
  std::vector<ComponentContainer*> containers;
  static void Callback(void* user, ComponentContainer* c) {
    Log().push_back("callback");
    static_cast<Created*>(user)->containers.push_back(c);
  }
};

TEST_F(ContainerMgrTest, ADeferredCreationWaitsForItsRomInstanceThenStartsTheObjectAndLetsItGo) {
  struct Case {
    const char* name;
    int deleteWhenUnlocked;
    bool withCallback;
    std::function<void(ComponentContainer*, int)> onEvent;
    Lines log;  // of the call that creates it
    int locks;  // -1: deleted within that call
  } cases[] = {
      {"nobody keeps it",
       1,
       false,
       nullptr,
       {"door.A.init", "door.A.msg start", "door.event start", "door.A.gone"},
       -1},
      {"its start handling locks it",
       1,
       false,
       [](ComponentContainer* c, int) { c->Lock(); },
       {"door.A.init", "door.A.msg start", "door.event start"},
       1},
      {"its start handling lets go of it",
       1,
       false,
       [](ComponentContainer* c, int) { Call("componentcontainer_release", {Table(c)}); },
       {"door.A.init", "door.A.msg start", "door.event start", "door.A.gone"},
       -1},
      {"not marked", 0, false, nullptr, {"door.A.init", "door.A.msg start", "door.event start"}, 0},
      {"a callback takes it", 1, true, nullptr, {"door.A.init", "callback"}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rom doorRom("door", "plain", {0, 0, 0});
    doorRom.Children({"hinge"});
    Rom hingeRom("hinge", "quiet", {0, 1, 0});
    RomInstanceStr* door = doorRom.Make();
    Created created;
    Mtx_t m = At(4, 0, 0);
    ComponentContainerMgr::CreateContainer((int)Name("door"), &m, k.deleteWhenUnlocked,
                                           k.withCallback ? &Created::Callback : nullptr, &created, 0, nullptr);
    EXPECT_EQ(door->GetRefCount(), 1);  // the request's
    OnEvent() = k.onEvent;
    Log().clear();
    ComponentContainerMgr::UpdateInternalForCreateContainer();
    EXPECT_TRUE(Log().empty());  // its child has not arrived
    EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 1);

    RomInstanceStr* hinge = hingeRom.Make();
    ComponentContainerMgr::UpdateInternalForCreateContainer();
    Lines log;
    for (const std::string& s : Log())
      if (!s.starts_with("hinge.")) log.push_back(s);
    EXPECT_EQ(log, k.log);
    EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Name("door"));
    if (k.locks < 0) {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(Listed(), 0);  // with its owned child
      EXPECT_EQ(door->GetRefCount() + hinge->GetRefCount(), 0);
    } else {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->GetLockCount(), k.locks);
      EXPECT_EQ(c->GetWorldMtx()->m[12], 4.0f);
      if (!k.withCallback) {
        // The start message went down to the child too.
        EXPECT_NE(std::find(Log().begin(), Log().end(), "hinge.A.msg start"), Log().end());
      } else {
        EXPECT_EQ(created.containers, std::vector<ComponentContainer*>{c});
      }
      EXPECT_EQ(door->GetRefCount(), 1);  // the container's own
    }
    OnEvent() = nullptr;
    for (ComponentContainer* x = ComponentContainerMgr::GetFirstContainer(); x; x = x->GetNext())
      while (x->GetLockCount() > (x->GetFlags() & ComponentContainer::kOwnedByParent ? 1 : 0))
        x->UnlockByCityMgrNoDelete();
    ComponentContainerMgr::Flush();
    ASSERT_EQ(Listed(), 0);
  }
}

TEST_F(ContainerMgrTest, PendingCreationsAreCancelledByCallbackAndUserdataAndLimitedToThirtyTwo) {
  Rom doorRom("door", "quiet", {0, 0, 0});
  RomInstanceStr* door = doorRom.Make();
  Created mine, theirs;
  Mtx_t m = At(0, 0, 0);
  auto request = [&](Created* who, const char* name) {
    ComponentContainerMgr::CreateContainer((int)Name(name), &m, 1, &Created::Callback, who, 0, nullptr);
  };
  // Adjacent records of one caller, records of another, an unknown name.
  request(&mine, "door");
  request(&mine, "door");
  request(&theirs, "door");
  request(&mine, "nowhere");
  request(&theirs, "nowhere");
  EXPECT_EQ(door->GetRefCount(), 3);
  ComponentContainerMgr::CancelStreamingContainer(&mine, &Created::Callback);
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 2);
  EXPECT_EQ(door->GetRefCount(), 1);
  ComponentContainerMgr::CancelStreamingContainer(&theirs, nullptr);  // another callback: nothing
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 2);

  ComponentContainerMgr::UpdateInternalForCreateContainer();
  EXPECT_TRUE(mine.containers.empty());
  ASSERT_EQ(theirs.containers.size(), 1u);
  ASSERT_NE(theirs.containers[0], nullptr);
  theirs.containers[0]->Release();
  // The unknown name never becomes ready.
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 1);

  // 31 more fill the table; the next is refused and its caller hears so at once.
  for (int i = 0; i < 31; ++i) request(&theirs, "nowhere");
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, ComponentContainerMgr::kMaxStreamingContainers);
  request(&mine, "door");
  EXPECT_EQ(mine.containers, std::vector<ComponentContainer*>{nullptr});
  EXPECT_TRUE(mConsole->Contains("creations are pending already"));
  EXPECT_EQ(door->GetRefCount(), 0);
  ComponentContainerMgr::CancelStreamingContainer(&theirs, &Created::Callback);
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);

  // A creation whose archetype is unknown calls back with null.
  Rom oddRom("odd", "unknown", {0, 0, 0});
  RomInstanceStr* odd = oddRom.Make();
  request(&mine, "odd");
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  EXPECT_EQ(mine.containers, (std::vector<ComponentContainer*>{nullptr, nullptr}));
  EXPECT_EQ(odd->GetRefCount(), 0);
}

TEST_F(ContainerMgrTest, PendingChildrenOfADeletedParentAndOfAnEndedLevelAreDropped) {
  Rom doorRom("door", "quiet", {0, 0, 0});
  RomInstanceStr* door = doorRom.Make();
  Created created;
  Mtx_t m = At(0, 0, 0);
  ComponentContainer* parent = New("quiet", "parent");
  ComponentContainerMgr::CreateContainer((int)Name("door"), &m, 1, &Created::Callback, &created, 0, parent);
  ComponentContainerMgr::CreateContainer((int)Name("door"), &m, 1, &Created::Callback, &created, 0, nullptr);
  parent->Release();
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 1);
  EXPECT_EQ(door->GetRefCount(), 1);
  ComponentContainerMgr::Destroy();
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
  EXPECT_EQ(door->GetRefCount(), 0);
  EXPECT_TRUE(created.containers.empty());
}

// ---- Drawing, queries and saved state -------------------------------------------------------

TEST_F(ContainerMgrTest, RenderDrawsRootsWithRenderingEnabledOutsideTheGrid) {
  CityGridInstance inst = {};
  inst.useCount = 1;
  ComponentContainer* root = New("quiet", "root");
  ComponentContainer* hidden = New("quiet", "hidden");
  hidden->EnableRendering(0);
  ComponentContainer* parent = New("quiet", "parent");
  ComponentContainer* child = New("quiet", "child");
  parent->AddChild(child, 1, 1);
  child->Release();
  Rom rom("gridobj", "quiet", {0, 0, 0});
  ComponentContainer* gridObj = ComponentContainerMgr::CreateContainer(rom.Make(), &inst, 1, 0, nullptr, 0, 0);
  ComponentContainerMgr::Render();
  // A container that drew nothing is marked so by its render.
  auto drawn = [](ComponentContainer* c) { return (c->GetFlags() & ComponentContainer::kNothingRendered) != 0; };
  EXPECT_TRUE(drawn(root));
  EXPECT_FALSE(drawn(hidden));
  EXPECT_TRUE(drawn(parent));
  EXPECT_TRUE(drawn(child));  // through its parent
  EXPECT_FALSE(drawn(gridObj));
  for (ComponentContainer* c : {root, hidden, parent}) c->Release();
  gridObj->UnlockByCityMgrNoDelete();
  ComponentContainerMgr::Flush();
  EXPECT_EQ(Listed(), 0);
}

TEST_F(ContainerMgrTest, GetAllComponentsByTypeGoesNewestContainerFirstUpToTheLimit) {
  ComponentContainer* a = New("thing", "a");
  ComponentContainer* b = New("pair", "b");
  Component* out[8] = {};
  struct Case {
    int max;
    std::vector<Component*> want;
  } cases[] = {
      {8, {b->GetComponent(0), b->GetComponent(1), a->GetComponent(0), a->GetComponent(1)}},
      {3, {b->GetComponent(0), b->GetComponent(1), a->GetComponent(0)}},
      {1, {b->GetComponent(0)}},
      {0, {}},
  };
  for (const Case& k : cases) {
    const int n = ComponentContainerMgr::GetAllComponentsByType((int)Probe::Type(), out, k.max);
    EXPECT_EQ(std::vector<Component*>(out, out + n), k.want) << k.max;
  }
  EXPECT_EQ(ComponentContainerMgr::GetAllComponentsByType((int)Name("other"), out, 8), 0);
  a->Release();
  b->Release();
}

TEST_F(ContainerMgrTest, ForcedSaveAndLoadGoThroughTheStores) {
  Heap* heap = Heap_NewInMem1(64 * 1024, "forced persistence", 3);
  {
    GameStores stores(heap);
    PersistenceMgr& mission = stores.mission;
    Mtx_t m = At(0, 0, 0);
    ComponentContainer* chest =
        ComponentContainerMgr::CreateContainer(&m, (int)Name("saved"), 1, (int)Name("chest"), 1, nullptr);
    // Without a name an object of a persistent archetype keeps nothing.
    ComponentContainer* anon = ComponentContainerMgr::CreateContainer(&m, (int)Name("saved"), 1, 0, 1, nullptr);
    ComponentContainer* plain = New("quiet", "plain");
    ASSERT_TRUE(chest && anon && plain);
    EXPECT_TRUE(chest->GetFlags() & ComponentContainer::kPersistent);
    EXPECT_FALSE(anon->GetFlags() & ComponentContainer::kPersistent);
    for (ComponentContainer* c : {chest, anon, plain}) ProbeOf(c, 0)->mState = 5;
    ComponentContainerMgr::ForcePersistenceSave();
    EXPECT_EQ(mission.GetNumBlocks(), 1u);
    ASSERT_NE(mission.Load(Name("chest")), nullptr);
    EXPECT_EQ(be_load<u32>(mission.Load(Name("chest"))), 5u);

    for (ComponentContainer* c : {chest, anon, plain}) ProbeOf(c, 0)->mState = 7;
    ComponentContainerMgr::ForcePersistenceLoad();
    EXPECT_EQ(ProbeOf(chest, 0)->mState, 5u);
    EXPECT_EQ(ProbeOf(anon, 0)->mState, 0xEEEEu);  // reset
    EXPECT_EQ(ProbeOf(plain, 0)->mState, 0xEEEEu);

    // A block cut short by a save (a valid image of shorter records) is not read: the
    // object starts afresh with a console line, and its next save writes a whole block.
    u8 image[4 + 8 + 2] = {};
    be_store<u32>(image, 1);
    be_store<u32>(image + 4, Name("chest"));
    be_store<u32>(image + 8, 2);
    ASSERT_EQ(mission.SavegameLoad(image, sizeof image), 1);
    ProbeOf(chest, 0)->mState = 7;
    ComponentContainerMgr::ForcePersistenceLoad();
    EXPECT_EQ(ProbeOf(chest, 0)->mState, 0xEEEEu);
    EXPECT_TRUE(mConsole->Contains("has 2 bytes, not 4: it starts afresh")) << mConsole->Text();
    ProbeOf(chest, 0)->mState = 9;
    ComponentContainerMgr::ForcePersistenceSave();
    EXPECT_EQ(PersistenceMgr::SizeOf(mission.Load(Name("chest"))), 4u);
    EXPECT_EQ(be_load<u32>(mission.Load(Name("chest"))), 9u);

    for (ComponentContainer* c : {chest, anon, plain}) c->Release();
  }
  Heap_Delete(heap);
}

// A reset may give back the last lock of a container that goes when unlocked: its own (an
// object held by its lock component alone, as a mission's key is) or another's, ahead in the
// list or behind. The forced load goes on past them: each container still listed is reset
// once, the one whose own reset let it go goes after its reset, one let go before its turn is
// never reset.
TEST_F(ContainerMgrTest, AForcedLoadSurvivesTheContainersItsResetsDelete) {
  ComponentContainer* tail = New("quiet", "tail");
  ComponentContainer* victim = New("quiet", "victim");
  ComponentContainer* killer = New("quiet", "killer");
  ComponentContainer* self = New("quiet", "self");
  ComponentContainer* early = New("quiet", "early");
  ASSERT_TRUE(tail && victim && killer && self && early);
  ASSERT_EQ(ComponentContainerMgr::GetFirstContainer(), early);  // newest first
  std::vector<std::string> resets;
  Probe::OnReset() = [&](Probe* p) {
    resets.push_back(Text(p->mpContainer->GetName()));
    if (p->mpContainer == self) {
      self->Release();
      EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Name("self")), self);  // not while it loads
    } else if (p->mpContainer == killer) {
      victim->Release();
      early->Release();
    }
  };
  ComponentContainerMgr::ForcePersistenceLoad();
  Probe::OnReset() = nullptr;
  EXPECT_EQ(resets, (std::vector<std::string>{"early", "self", "killer", "tail"}));
  std::vector<std::string> listed;
  for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
    listed.push_back(Text(c->GetName()));
  EXPECT_EQ(listed, (std::vector<std::string>{"killer", "tail"}));
  for (const char* gone : {"early.A.gone", "self.A.gone", "victim.A.gone"})
    EXPECT_EQ(std::count(Log().begin(), Log().end(), gone), 1) << gone;
  killer->Release();
  tail->Release();
}

// ---- The script object "componentmgr" ---------------------------------------------------------

TEST_F(ContainerMgrTest, ScriptsCreateFromArchetypesAndResidentRomInstances) {
  VM::VarType mgr = *VM::GetVar(CrcExact("componentmgr"));
  ASSERT_EQ(mgr.type, VM::TYPE_TABLE);
  VM::VarType made = Call("componentmgr_create", {mgr, Ud(Name("quiet")), PosTable(1, 2, 3, 90), Bool(1)});
  ASSERT_EQ(made.type, VM::TYPE_TABLE);
  ComponentContainer* c = static_cast<ComponentContainer*>(NomvexObject::GetThis(&made, ComponentContainer::kTypeCrc));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetLockCount(), 1);
  EXPECT_EQ(c->GetName(), 0u);
  EXPECT_TRUE(c->GetFlags() & ComponentContainer::kDeleteWhenUnlocked);
  const float* w = c->GetWorldMtx()->m;
  EXPECT_EQ(w[12], 1.0f);
  EXPECT_EQ(w[13], 2.0f);
  EXPECT_EQ(w[14], 3.0f);
  EXPECT_NEAR(w[0], 1.0f, 1e-6f);  // facing 90 degrees: no turn
  // Facing 0 degrees: a right-angle turn about y.
  made = Call("componentmgr_create", {mgr, Ud(Name("quiet")), PosTable(0, 0, 0, 0), Bool(0)});
  ComponentContainer* turned =
      static_cast<ComponentContainer*>(NomvexObject::GetThis(&made, ComponentContainer::kTypeCrc));
  ASSERT_NE(turned, nullptr);
  EXPECT_NEAR(turned->GetWorldMtx()->m[0], 0.0f, 1e-6f);
  EXPECT_NEAR(turned->GetWorldMtx()->m[8], 1.0f, 1e-6f);
  EXPECT_FALSE(turned->GetFlags() & ComponentContainer::kDeleteWhenUnlocked);

  Rom lampRom("lamp", "quiet", {0, 0, 0});
  lampRom.Children({"bulb"});
  RomInstanceStr* lamp = lampRom.Make();
  Rom shadeRom("shade", "thing", {9, 9, 9});
  RomInstanceStr* shade = shadeRom.Make();
  made = Call("componentmgr_createfromrominstance", {mgr, Ud(Name("shade")), PosTable(7, 0, 0, 90), Bool(1)});
  ComponentContainer* fromRom =
      static_cast<ComponentContainer*>(NomvexObject::GetThis(&made, ComponentContainer::kTypeCrc));
  ASSERT_NE(fromRom, nullptr);
  EXPECT_EQ(fromRom->GetName(), Name("shade"));
  EXPECT_EQ(fromRom->GetWorldMtx()->m[12], 7.0f);
  EXPECT_EQ(shade->GetRefCount(), 1);  // the request's reference was given back

  struct Case {
    const char* global;
    std::vector<VM::VarType> args;
    const char* error;
  } cases[] = {
      {"componentmgr_create",
       {mgr, Ud(Name("quiet")), PosTable(0, 0, 0, 0), Ud(1)},
       "Syntax is componentmgr:create('archetype', position, instantdelete)"},
      {"componentmgr_create", {mgr, Bool(1), PosTable(0, 0, 0, 0), Bool(1)}, "Syntax is componentmgr:create("},
      {"componentmgr_create", {mgr, Ud(Name("quiet")), Ud(0), Bool(1)}, "Syntax is componentmgr:create("},
      {"componentmgr_create",
       {mgr, Ud(Name("nothing")), PosTable(0, 0, 0, 0), Bool(1)},
       "DCreate - Error, Couldn't create container, no space left in pool"},
      {"componentmgr_createfromrominstance",
       {mgr, Ud(Name("shade")), PosTable(0, 0, 0, 0)},
       "Syntax is componentmgr:createfromrominstance('name', position, instantdelete)"},
      {"componentmgr_createfromrominstance",
       {mgr, Ud(Name("nowhere")), PosTable(0, 0, 0, 0), Bool(1)},
       "Error, couldn't find rom instance '"},
      // Its child has not arrived.
      {"componentmgr_createfromrominstance",
       {mgr, Ud(Name("lamp")), PosTable(0, 0, 0, 0), Bool(1)},
       "' isn't resident yet"},
  };
  const int before = Listed();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    VM::ForgetRepeatedErrors();  // each case's line printed anew
    mConsole->Clear();
    EXPECT_EQ(Call(k.global, k.args).payload, 0xDEADBEEFu);  // no result
    EXPECT_TRUE(mConsole->Contains(k.error)) << mConsole->Text();
  }
  EXPECT_EQ(Listed(), before);
  EXPECT_EQ(lamp->GetRefCount(), 0);

  // The methods on the object table are the same natives.
  VM::VMObject* cls = ComponentContainerMgr::GetClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(VM::GetTable(&mgr)->parent, cls);
  EXPECT_EQ(VM::GetFunction(VM::GetTableVar(cls, CrcExact("create")))->func->native, &ComponentContainerMgr::DCreate);
  EXPECT_EQ(VM::GetFunction(VM::GetTableVar(cls, CrcExact("createfromrominstance")))->func->native,
            &ComponentContainerMgr::DCreateFromRomInstance);

  for (ComponentContainer* x : {c, turned, fromRom}) x->Release();
  ComponentContainerMgr::Flush();
  EXPECT_EQ(shade->GetRefCount(), 0);
}

}  // namespace

// ---- Physical objects ---------------------------------------------------------------------------

namespace {

struct CountedBody : hkRigidBody {
  explicit CountedBody(int* deaths) : hkRigidBody(hkRigidBodyCinfo()), mDeaths(deaths) {}
  ~CountedBody() override { ++*mDeaths; }
  int* mDeaths;
};

TEST(ContainerMgrPhysical, DeletePhysicalDropsBodyAndCollision) {
  struct Case {
    bool inWorld;
    int removeFromWorld;
    bool dead;         // the body is gone afterwards
    bool leftInWorld;  // still an entity of the world
  } cases[] = {
      {true, 1, true, false},
      {true, 0, false, true},  // the world's reference keeps it
      {false, 0, true, false},
      {false, 1, true, false},
  };
  StreamRecords stream;  // the collision entry comes from a data set
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionCollision, 0x1234, vaps::ByteVec(64, 0)));  // a blob of no meshes
  HavokPhysics::Create();
  hkWorld* world = HavokPhysics::GetWorld();
  for (const Case& c : cases) {
    int deaths = 0;
    CountedBody* body = new CountedBody(&deaths);
    if (c.inWorld) world->addEntity(body);
    IcsStr* collision = IcsStr::Create(0x1234, 0, 0);
    ASSERT_NE(collision, nullptr);
    collision->AddRef();
    ComponentContainerMgr::DeletePhysical(body, collision, c.removeFromWorld);
    EXPECT_EQ(deaths, c.dead ? 1 : 0) << c.inWorld << c.removeFromWorld;
    EXPECT_EQ(world->getNumEntities(), c.leftInWorld ? 1 : 0);
    EXPECT_EQ(collision->GetRefCount(), 1);
    if (c.leftInWorld) world->removeEntity(body);
    collision->Delete(0);
  }

  // Neither a body nor a collision entry: nothing to do.
  ComponentContainerMgr::DeletePhysical(nullptr, nullptr, 1);
  HavokPhysics::Destroy();

  // Without a physics world the body is left alone and the fact reported.
  int deaths = 0;
  CountedBody* orphan = new CountedBody(&deaths);
  {
    ConsoleCapture console;
    ComponentContainerMgr::DeletePhysical(orphan, nullptr, 1);
    EXPECT_TRUE(console.Contains("DeletePhysical"));
  }
  EXPECT_EQ(deaths, 0);
  orphan->removeReference();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
