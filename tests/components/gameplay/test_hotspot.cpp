// Hotspots and grapple targets: the hotspot's area, its stand position and facing on a
// fixed and a moving object, its switches and saved flags; the grapple point of a turned
// object; and the capability bits that menus, animation controls and hotspots put on
// their object's triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/grappletargetcomponent.h"
#include "components/gameplay/hotspotcomponent.h"
#include "components/gameplay/menucomponent.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

constexpr float kPi = 3.14159265358979f;

// Parameters whose keys are not the CRCs of their names appear by key: 0x48730431
// "hotspotvalue", 0xEC0A7F24 "hotspotflag1", 0xF0576111 "grapplepos", 0xC69866FE "hang",
// 0x37410113 "hangtime"; the trigger's list by key, 0xCEE85D67.
const char* kHotspotArchetypes = R"(<archetypes>
  <archetype name="cover" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="hotspot" type="hotspot">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="on"/>
      <crc32 name="stopmessage" value="off"/>
      <crc32 name="entermessage" value="taken"/>
      <float name="angleleft" value="90"/>
      <float name="angleright" value="45"/>
      <float name="rangemax" value="5"/>
      <float name="rangemin" value="1"/>
      <float name="heightmax" value="2"/>
      <float name="heightmin" value="-1"/>
      <int name="type" value="3"/>
      <float name="0x48730431" value="8"/>
      <bool name="0xEC0A7F24" value="true"/>
      <markmtx name="personpos" pos="0 0 1" quat="0 0.70710678 0 0.70710678"/>
    </component>
  </archetype>
  <archetype name="hook" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="grapple" type="grappletarget">
      <markmtx name="0xF0576111" pos="0 1 2" quat="0 0 0 1"/>
      <bool name="isactive" value="true"/>
      <crc32 name="start" value="grab"/>
      <crc32 name="stop" value="ungrab"/>
      <int name="0xC69866FE" value="1"/>
      <float name="0x37410113" value="0.75"/>
    </component>
  </archetype>
  <archetype name="bare" persistent="false">
    <component name="hotspot" type="hotspot"/>
  </archetype>
  <archetype name="post" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="2"/>
      <list name="0xCEE85D67"><item value="data"/></list>
    </component>
  </archetype>
  <archetype name="twopost" persistent="false">
    <component name="near" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="1"/>
      <list name="0xCEE85D67"><item value="data"/></list>
    </component>
    <component name="far" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="3"/>
      <list name="0xCEE85D67"><item value="data"/></list>
    </component>
  </archetype>
</archetypes>)";

class HotspotTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kHotspotArchetypes);
    for (const char* n : {"on", "off", "taken", "grab", "ungrab"}) Name(n);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) c->Release();
    ComponentContainerMgr::Update(kStep);
    GameplayTest::TearDown();
  }
  ComponentContainer* Make(const char* archetype, const Mtx_t& m) {
    const std::string name = std::string(archetype) + std::to_string(mMade.size());
    ComponentContainer* c = Object(archetype, name.c_str(), m);
    mMade.push_back(c);
    return c;
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(T::kType));
  }
  // A matrix turned about the up axis so that its z axis points along (sin a, 0, cos a).
  static Mtx_t Turned(float a, V_t at) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    m.m[0] = std::cos(a), m.m[2] = -std::sin(a);
    m.m[8] = std::sin(a), m.m[10] = std::cos(a);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    return m;
  }
  static void Move(ComponentContainer* c, const Mtx_t& m) {
    c->SetLocalMtx(&m);
    c->SetWorldMtx(&m);
  }

  std::vector<ComponentContainer*> mMade;
};

void ExpectNear(const V_t& a, const V_t& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(HotspotTest, TheAreaIsABandOfDistancesAndHeightsInASector) {
  ComponentContainer* c = Make("cover", At(0, 0, 0));
  HotspotComponent* h = Of<HotspotComponent>(c);
  ASSERT_NE(h, nullptr);
  // From data: the half-angles as cosines, the unread values kept.
  EXPECT_NEAR(h->ParamF(HotspotComponent::kAtAngleLeft), 0.0f, 1e-6f);
  EXPECT_NEAR(h->ParamF(HotspotComponent::kAtAngleRight), std::cos(kPi / 4), 1e-6f);
  EXPECT_EQ(h->Param(HotspotComponent::kAtKind), 3u);
  EXPECT_EQ(h->Param(HotspotComponent::kAtFlags), 1u);
  EXPECT_EQ(h->GetHotspotValue(), 8.0f);

  struct Case {
    const char* what;
    float left, right;  // half-angles in degrees
    float rmin, rmax, hmin, hmax;
    V_t pos;
    int in;
  } cases[] = {
      {"in front", 90, 45, 1, 5, -1, 2, {0, 0, 3}, 1},
      {"behind, on the dividing plane: the right angle", 180, 90, 1, 5, -1, 2, {0, 0, -3}, 0},
      {"behind, on the dividing plane, right 180", 90, 180, 1, 5, -1, 2, {0, 0, -3}, 1},
      {"+x side: the left angle", 90, 0, 1, 5, -1, 2, {3, 0, 0.01f}, 1},
      {"-x side: the right angle", 90, 0, 1, 5, -1, 2, {-3, 0, 0.01f}, 0},
      {"180 degrees: the whole band", 180, 180, 1, 5, -1, 2, {-2, 0, -2}, 1},
      {"0 degrees: the axis", 0, 0, 1, 5, -1, 2, {0, 0, 4}, 1},
      {"0 degrees: beside the axis", 0, 0, 1, 5, -1, 2, {0.1f, 0, 4}, 0},
      {"nearer than rangemin", 180, 180, 1, 5, -1, 2, {0, 0, 0.5f}, 0},
      {"beyond rangemax", 180, 180, 1, 5, -1, 2, {0, 0, 5.5f}, 0},
      {"on the range limits", 180, 180, 1, 5, -1, 2, {0, 0, 5}, 1},
      {"rangemin above rangemax", 180, 180, 5, 1, -1, 2, {0, 0, 3}, 0},
      {"rangemin above rangemax, at rangemin", 180, 180, 5, 1, -1, 2, {0, 0, 5}, 0},
      {"above heightmax", 180, 180, 1, 5, -1, 2, {0, 2.5f, 3}, 0},
      {"below heightmin", 180, 180, 1, 5, -1, 2, {0, -1.5f, 3}, 0},
      {"on the height limits", 180, 180, 1, 5, -1, 2, {0, 2, 3}, 1},
      {"at the centre: along +x", 90, 0, 0, 5, -1, 2, {0, 0, 0}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    be_store<f32>(h->mParams + HotspotComponent::kAtAngleLeft, std::cos(k.left * kPi / 180.0f));
    be_store<f32>(h->mParams + HotspotComponent::kAtAngleRight, std::cos(k.right * kPi / 180.0f));
    be_store<f32>(h->mParams + HotspotComponent::kAtRangeMin, k.rmin);
    be_store<f32>(h->mParams + HotspotComponent::kAtRangeMax, k.rmax);
    be_store<f32>(h->mParams + HotspotComponent::kAtHeightMin, k.hmin);
    be_store<f32>(h->mParams + HotspotComponent::kAtHeightMax, k.hmax);
    EXPECT_EQ(h->TstArea(&k.pos), k.in);
  }

  // A turned object turns its sector: its z axis now points along +x.
  ComponentContainer* turned = Make("cover", Turned(kPi / 2, {10, 0, 0}));
  HotspotComponent* t = Of<HotspotComponent>(turned);
  be_store<f32>(t->mParams + HotspotComponent::kAtAngleLeft, 1.0f);
  be_store<f32>(t->mParams + HotspotComponent::kAtAngleRight, 1.0f);
  const V_t ahead = {13, 0, 0}, aside = {10, 0, 3};
  EXPECT_EQ(t->TstArea(&ahead), 1);
  EXPECT_EQ(t->TstArea(&aside), 0);
}

TEST_F(HotspotTest, StandPositionAndFacingFollowAMovingObject) {
  ComponentContainer* c = Make("cover", At(10, 0, 0));
  HotspotComponent* h = Of<HotspotComponent>(c);
  ExpectNear(*h->GetPersonPos(), {10, 0, 1}, "stand position");
  ExpectNear(h->mCentre, {10, 0, 0}, "centre");
  // The object's yaw is pi / 2 (atan2 of its z axis's z and x); the stand pose's yaw is a
  // quarter turn on, so the offset is minus that quarter turn.
  EXPECT_NEAR(h->mYaw, kPi / 2, 1e-5f);
  EXPECT_NEAR(h->mFacingOffset, -kPi / 2, 1e-5f);
  EXPECT_NEAR(h->GetPersonAngle(), 0.0f, 1e-5f);

  // Fixed: moving its matrix changes nothing.
  Move(c, Turned(kPi / 2, {20, 0, 0}));
  ExpectNear(*h->GetPersonPos(), {10, 0, 1}, "fixed stand position");
  EXPECT_NEAR(h->GetPersonAngle(), 0.0f, 1e-5f);

  // Movable: stand position and facing at each call, the centre at the update.
  c->SetFlags(ComponentContainer::kMovable);
  ExpectNear(*h->GetPersonPos(), {21, 0, 0}, "moved stand position");
  EXPECT_NEAR(h->GetPersonAngle(), -kPi / 2, 1e-5f);  // the object's yaw is 0 now
  ExpectNear(h->mCentre, {10, 0, 0}, "centre before the update");
  const V_t near = {21, 0, 0};
  EXPECT_EQ(h->TstArea(&near), 0);  // measured from the old centre: 11 away
  Frame();
  ExpectNear(h->mCentre, {20, 0, 0}, "centre after the update");
  EXPECT_EQ(h->TstArea(&near), 1);

  // Wrapped once: only one turn comes off or on.
  c->ClearFlags(ComponentContainer::kMovable);
  const struct {
    float yaw, offset, angle;
  } wraps[] = {{kPi / 2, kPi, -kPi / 2}, {-kPi / 2, -kPi, kPi / 2}, {kPi / 2, 3 * kPi, 1.5f * kPi},
               {-kPi / 2, -3 * kPi, -1.5f * kPi}, {0.25f, 0.5f, 0.75f}};
  for (const auto& w : wraps) {
    h->mYaw = w.yaw;
    h->mFacingOffset = w.offset;
    EXPECT_NEAR(h->GetPersonAngle(), w.angle, 1e-5f) << w.yaw << " + " << w.offset;
  }
}

TEST_F(HotspotTest, SwitchesEnteringLocksAndTheSavedWords) {
  ComponentContainer* c = Make("cover", At(0, 0, 0));
  HotspotComponent* h = Of<HotspotComponent>(c);
  EXPECT_EQ(h->IsOn(), 1);  // "isactive" at the reset
  c->SendMsg((int)Name("off"), 0);
  EXPECT_EQ(h->IsOn(), 0);
  c->SendMsg((int)Name("on"), 0);
  EXPECT_EQ(h->IsOn(), 1);
  containertest::Log().clear();
  h->Enter();
  EXPECT_EQ(h->IsEntered(), 1);
  EXPECT_EQ(Events(containertest::Text(c->GetName()).c_str(), "taken"), 1);

  const int locks = c->GetLockCount();
  h->Lock();
  h->Lock();
  EXPECT_EQ(h->mLockCount, 2);
  EXPECT_EQ(c->GetLockCount(), locks + 2);
  h->Unlock();
  h->Unlock();
  EXPECT_EQ(h->mLockCount, 0);
  EXPECT_EQ(c->GetLockCount(), locks);

  ASSERT_EQ(h->PersistenceSize(), 4);
  u8 block[4] = {9, 9, 9, 9};
  EXPECT_EQ(h->PersistenceSave(block), block + 4);
  const u8 both[4] = {0, 1, 0, 1};
  EXPECT_EQ(std::memcmp(block, both, 4), 0);
  const u8 enteredOnly[4] = {0, 0, 0, 1};
  std::memcpy(block, enteredOnly, 4);
  EXPECT_EQ(h->PersistenceLoad(block), block + 4);
  EXPECT_EQ(h->IsOn(), 0);
  EXPECT_EQ(h->IsEntered(), 1);
  u8 again[4];
  h->PersistenceSave(again);
  EXPECT_EQ(std::memcmp(again, enteredOnly, 4), 0);
  h->PersistenceReset();
  EXPECT_EQ(h->IsOn(), 1);
  EXPECT_EQ(h->IsEntered(), 0);
  be_store<u32>(h->mParams + HotspotComponent::kAtIsActive, 0u);
  h->PersistenceReset();
  EXPECT_EQ(h->IsOn(), 0);
}

TEST_F(HotspotTest, GrappleTargetsGiveTheirPointAndSwitch) {
  ComponentContainer* c = Make("hook", Turned(kPi / 2, {5, 0, 0}));
  auto* g = Of<GrappleTargetComponent>(c);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Hangs(), 1);
  EXPECT_EQ(g->HangTime(), 0.75f);
  // The point (0, 1, 2) in the turned object's space: 2 along its z axis (+x).
  Mtx_t m;
  g->GetGrappleMtx(&m);
  ExpectNear(Corvanth::Math::MtxRow(m, 3), {7, 1, 0}, "grapple point");
  ExpectNear(Corvanth::Math::MtxRow(m, 2), {1, 0, 0}, "grapple z axis");
  ExpectNear(Corvanth::Math::MtxRow(m, 0), {0, 0, -1}, "grapple x axis");
  // Without an object: the pose alone.
  GrappleTargetComponent loose(0, nullptr, g->mParams);
  loose.GetGrappleMtx(&m);
  ExpectNear(Corvanth::Math::MtxRow(m, 3), {0, 1, 2}, "loose point");
  ExpectNear(Corvanth::Math::MtxRow(m, 0), {1, 0, 0}, "loose x axis");

  // Its own Init leaves the trigger alone.
  auto* trigger = Of<TriggerComponent>(c);
  EXPECT_EQ(trigger->mActiveMask, 0u);
  EXPECT_EQ(trigger->mPendingMask, 0u);

  EXPECT_EQ(g->mEnabled, 1);
  c->SendMsg((int)Name("ungrab"), 0);
  EXPECT_EQ(g->mEnabled, 0);
  c->SendMsg((int)Name("ungrab"), 0);
  EXPECT_EQ(g->mEnabled, 0);
  c->SendMsg((int)Name("grab"), 0);
  EXPECT_EQ(g->mEnabled, 1);
  u8 block[4];
  EXPECT_EQ(g->PersistenceSave(block), block + 4);
  EXPECT_EQ(be_load<s32>(block), 1);
  be_store<s32>(block, 0);
  EXPECT_EQ(g->PersistenceLoad(block), block + 4);
  EXPECT_EQ(g->mEnabled, 0);
  g->PersistenceReset();
  EXPECT_EQ(g->mEnabled, 1);
}

// The listener's callback: counts the triggers it meets.
void CountEnter(TriggerComponent*, void* user) { ++*static_cast<int*>(user); }

TEST_F(HotspotTest, UsableAndHotspotBitsReachTheTriggerRightAfterInit) {
  constexpr u32 kGroups = 0xF8000000;
  struct Case {
    const char* what;
    u32 bits;
    std::function<std::unique_ptr<Component>(ComponentContainer*)> make;
  } cases[] = {
      {"menu", 0x80, [](ComponentContainer* c) { return std::make_unique<MenuComponent>(0, c, nullptr); }},
      {"animation control", 0x80,
       [](ComponentContainer* c) { return std::make_unique<AnimationControlComponent>(0, c, nullptr); }},
      {"hotspot", 0x600, [](ComponentContainer* c) { return std::make_unique<HotspotComponent>(0, c, nullptr); }},
  };
  float x = 0.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A trigger already in the broadphase, with a listener inside it that wants the bits.
    ComponentContainer* c = Make("post", At(x += 20.0f, 0, 0));
    auto* trigger = Of<TriggerComponent>(c);
    ASSERT_EQ(trigger->mOn, 1);
    const u32 before = trigger->mActiveMask;
    EXPECT_EQ(before, 0x80000000u);  // "data"
    int enters = 0;
    const V_t at = {x, 0, 0};
    TriggerListener* l = TriggerListener::Create(&at, 0.5f, CountEnter, nullptr, &enters, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    l->maMasks[0].pending = kGroups | k.bits;
    l->ApplyMasks();
    l->Add();
    EXPECT_EQ(enters, 0);
    std::unique_ptr<Component> offering = k.make(c);
    offering->Init();
    EXPECT_EQ(trigger->mActiveMask, before | k.bits);
    EXPECT_EQ(enters, 1);  // paired at once
    l->Destroy();
  }
  // An object with two triggers: both get the bits.
  ComponentContainer* two = Make("twopost", At(-40, 0, 0));
  Component* triggers[2] = {};
  ASSERT_EQ(two->GetAllComponentsByType(TriggerComponent::kType, triggers, 2), 2);
  MenuComponent menu(0, two, nullptr);
  menu.Init();
  for (Component* t : triggers) EXPECT_EQ(static_cast<TriggerComponent*>(t)->mActiveMask, 0x80000080u);
  // On an object without a trigger: a console line, and the hotspot still works.
  ComponentContainer* bare = Make("bare", At(-20, 0, 0));
  EXPECT_TRUE(mConsole->Contains("HotspotComponent::Init - object"));
  EXPECT_TRUE(mConsole->Contains("has no trigger component, nothing finds it"));
  ExpectNear(*Of<HotspotComponent>(bare)->GetPersonPos(), {-20, 0, 0}, "bare stand position");
}

}  // namespace
