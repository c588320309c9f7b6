/*
 * Tests how component factories register and how they create, link and update components through
 * ComponentFactoryMgr. The global factories pre-register themselves while the program's statics
 * are built, and TestComponent writes its updates to gUpdates so that their order and number can
 * be compared. TestFactory::Create enters its type with both managers; the fixture creates the
 * archetype manager first and destroys it last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "tests/support/consolecapture.h"

namespace {

constexpr u32 kParamBytes = 12;

// Every update of a test component, as (factory priority, container depth).
std::vector<std::pair<int, int>> gUpdates;

class TestComponent : public Component {
 public:
  explicit TestComponent(int priority) : mPriority(priority) {}
  int GetType() override { return 1; }
  // The update is logged before the callback runs, so whatever the callback creates cannot get
  // ahead of this entry. A component without a container logs depth -1.
  void Update(float dt) override {
    gUpdates.emplace_back(mPriority, mpContainer ? mpContainer->GetDepth() : -1);
    if (mOnUpdate) mOnUpdate();
    Component::Update(dt);
  }
  int mPriority;
  u8 mParams[kParamBytes];
  std::function<void()> mOnUpdate;
};

ComponentStructDescEntry gTable[] = {{CrcLower("value"), kParamFloat, 0, 0, nullptr, 0}};

class TestFactory : public ComponentFactory {
 public:
  TestFactory(const char* type, int priority) : mType((int)CrcLower(type)), mPriority(priority) {
    ComponentFactoryMgr::PreRegister(this);
  }
  void Create() override {
    ComponentFactory::Create();
    // The factory and the parameter layout go in under the same type hash, so both managers know
    // the type by one key.
    ComponentFactoryMgr::Register(mType, this);
    ArchetypeMgr::RegisterComponent(mType, kParamBytes, gTable, 1);
  }
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
    TestComponent* c = new TestComponent(mPriority);
    if (!c) return nullptr;
    c->mName = (u32)name;
    c->mpContainer = container;
    // mParams has no initialiser, so this call has to fill all 12 bytes; for null params the
    // creation test below expects zeros.
    CopyParams(c->mParams, params, kParamBytes);
    return c;
  }
  int GetPriority() override { return mPriority; }
  int mType;
  int mPriority;
};

// Pre-registered before main, the low priority first: the manager puts them in order.
TestFactory gLow("testlow", 0);
TestFactory gHigh("testhigh", 20);
TestFactory gLowToo("testlowtoo", 0);

class ComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    gUpdates.clear();
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
  }
  // Components go first, while the managers still exist. A test that deletes one itself must also
  // erase it from mMade, or it is deleted twice here.
  void TearDown() override {
    for (Component* c : mMade) delete c;
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
  }
  Component* Make(const char* type, ComponentContainer* container, void* params = nullptr) {
    Component* c = ComponentFactoryMgr::CreateComponent(7, (int)CrcLower(type), container, params);
    // A null result, as for an unknown type, is handed back but not recorded for TearDown.
    if (c) mMade.push_back(c);
    return c;
  }
  std::vector<Component*> mMade;
  static constexpr Mtx_t kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // mRoot lies at depth 0 and mChild, whose parent it is, at depth 1. mRoot must stay declared
  // first because mChild is built from it.
  ComponentContainer mRoot{&kIdentity, nullptr, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0};
  ComponentContainer mChild{&kIdentity, nullptr, nullptr, nullptr, 2, &mRoot, 0, 0, 0, 0};
};

TEST_F(ComponentTest, UpdatesDepthByDepthThenByDescendingPriority) {
  // Equal priorities keep their registration order (the engine's own factories, of
  // priority 0, lie among them).
  auto at = [](ComponentFactory* f) {
    for (int i = 0; i < ComponentFactoryMgr::NumFactories(); ++i)
      if (ComponentFactoryMgr::GetFactory(i) == f) return i;
    // The value -1 for an absent factory fails the checks below: gHigh is pinned to index 0, so
    // each later index has to be above 0.
    return -1;
  };
  EXPECT_EQ(at(&gHigh), 0);
  EXPECT_LT(at(&gHigh), at(&gLow));
  EXPECT_LT(at(&gLow), at(&gLowToo));

  // The components are made in the exact reverse of the expected update order, so a walk in
  // creation order would fail.
  Make("testlow", &mChild);
  Make("testhigh", &mChild);
  Make("testlow", &mRoot);
  Make("testhigh", &mRoot);
  ComponentFactoryMgr::Update(0.1f);
  const std::vector<std::pair<int, int>> expected = {{20, 0}, {0, 0}, {20, 1}, {0, 1}};
  EXPECT_EQ(gUpdates, expected);
  // The base update brought the containers' matrices up to date.
  EXPECT_TRUE(mRoot.GetFlags() & ComponentContainer::kMtxUpToDate);
  EXPECT_TRUE(mChild.GetFlags() & ComponentContainer::kMtxUpToDate);
}

TEST_F(ComponentTest, CreatesWithCopiedOrZeroedParametersAndLinksAtTheFront) {
  u8 params[kParamBytes];
  // The bytes run from 1 to 12 with no zero among them, so a copied block cannot be mistaken for a
  // zeroed one.
  for (u32 i = 0; i < kParamBytes; ++i) params[i] = (u8)(i + 1);
  TestComponent* copied = static_cast<TestComponent*>(Make("testlow", &mRoot, params));
  TestComponent* zeroed = static_cast<TestComponent*>(Make("testlow", &mRoot));
  ASSERT_TRUE(copied && zeroed);
  EXPECT_EQ(std::memcmp(copied->mParams, params, kParamBytes), 0);
  const u8 zeros[kParamBytes] = {};
  EXPECT_EQ(std::memcmp(zeroed->mParams, zeros, kParamBytes), 0);
  EXPECT_EQ(zeroed->GetName(), 7);
  EXPECT_EQ(zeroed->mpContainer, &mRoot);
  // First(0) is the head of this factory's list for depth 0, and the newest component is expected
  // there.
  EXPECT_EQ(gLow.First(0), zeroed);
  EXPECT_EQ(zeroed->mpNext, copied);

  // An unknown type makes nothing and links nothing.
  EXPECT_EQ(Make("nosuchtype", &mRoot), nullptr);
  EXPECT_EQ(gLow.First(0), zeroed);

  // Deleting a component joins its neighbours.
  Component* third = Make("testlow", &mRoot);
  // Index 1 is the zeroed component, the second one made. It leaves mMade before the delete so
  // that TearDown does not delete it again.
  mMade.erase(mMade.begin() + 1);
  delete zeroed;
  EXPECT_EQ(gLow.First(0), third);
  EXPECT_EQ(third->mpNext, copied);
  EXPECT_EQ(copied->mpPrev, third);
}

TEST_F(ComponentTest, ComponentCreatedDuringAnUpdateWaitsForTheNextFrame) {
  TestComponent* first = static_cast<TestComponent*>(Make("testlow", &mRoot));
  TestComponent* born = nullptr;
  first->mOnUpdate = [&] {
    // The check on born limits this to one new component; without it the second update would
    // create another.
    if (!born) born = static_cast<TestComponent*>(Make("testlow", &mRoot));
  };
  ComponentFactoryMgr::Update(0.1f);
  ASSERT_NE(born, nullptr);
  EXPECT_EQ(gUpdates.size(), 1u);
  gUpdates.clear();
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(gUpdates.size(), 2u);
}

TEST_F(ComponentTest, DepthBeyondTheListsIsBounded) {
  // Containers never lie deeper than 15; one that claims to tests the lists' bound.
  struct DeepContainer : ComponentContainer {
    // The base constructor sets the depth from the parent, here null, so the impossible 20 is
    // written afterwards.
    DeepContainer() : ComponentContainer(&kIdentity, nullptr, nullptr, nullptr, 3, nullptr, 0, 0, 0, 0) { mDepth = 20; }
  } deep;
  ConsoleCapture console;
  Component* c = Make("testhigh", &deep);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(console.Contains("depth 20 is outside 0 to 15"));
  // Depth 20 is filed in the last list, 15, and the component still gets its one update there.
  EXPECT_EQ(gHigh.First(15), c);
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(gUpdates.size(), 1u);
}

TEST_F(ComponentTest, ScriptTypeOfComponents) {
  Component c;
  EXPECT_TRUE(c.IsNomvexType(Component::kTypeCrc));
  EXPECT_TRUE(c.IsNomvexType(NomvexObject::kTypeCrc));
  EXPECT_FALSE(c.IsNomvexType(0x12345678));
}

TEST(ComponentPreRegistration, RefusesThe129thFactory) {
  // The pre-registration list is global and the factories entered it before main, so both the list
  // and its count are saved here and put back at the end for the other tests.
  const int saved = Component_nPreRegistered;
  ComponentFactory* savedList[kComponentMaxPreRegistered];
  std::memcpy(savedList, Component_aPreRegistered, sizeof savedList);
  ConsoleCapture console;
  while (Component_nPreRegistered < kComponentMaxPreRegistered) ComponentFactoryMgr::PreRegister(&gLow);
  ComponentFactoryMgr::PreRegister(&gHigh);
  EXPECT_EQ(Component_nPreRegistered, kComponentMaxPreRegistered);
  // The list was filled up with gLow, so finding gLow in the last slot shows that the refused
  // gHigh overwrote nothing.
  EXPECT_EQ(Component_aPreRegistered[kComponentMaxPreRegistered - 1], &gLow);
  EXPECT_TRUE(console.Contains("128 factories are pre-registered already"));
  std::memcpy(Component_aPreRegistered, savedList, sizeof savedList);
  Component_nPreRegistered = saved;
}

}  // namespace
