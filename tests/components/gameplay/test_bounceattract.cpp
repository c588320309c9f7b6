// Bouncing and attracted objects: the ballistic arc and its landing, start and stop, bad
// arcs refused; the eased flight to an attracting trigger, its end when the trigger
// leaves, the speed-up behind a fast target, and what is saved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/gameplay/bouncecomponent.h"
#include "core/bigendian.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;
using Corvanth::Math::MtxRow;

const char* kMoverArchetypes = R"(<archetypes>
  <archetype name="ball" eventscript="thingevent" persistent="false">
    <component name="bounce" type="bounce">
      <crc32 name="startmessage" value="go"/>
      <crc32 name="stopmessage" value="halt"/>
      <crc32 name="0x4F526E60" value="landed"/>
      <vector name="targetpos" value="4 0 0"/>
      <float name="archeight" value="2"/>
    </component>
  </archetype>
  <archetype name="dropball" eventscript="thingevent" persistent="false">
    <component name="bounce" type="bounce">
      <bool name="isactive" value="true"/>
      <crc32 name="0x4F526E60" value="landed"/>
      <vector name="targetpos" value="0 -3 2"/>
      <float name="archeight" value="0"/>
    </component>
  </archetype>
  <archetype name="magnet" eventscript="thingevent" persistent="false">
    <component name="attract" type="attract">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="pull"/>
      <crc32 name="stopmessage" value="letgo"/>
      <crc32 name="0x9E7F5994" value="flying"/>
      <float name="radius" value="3"/>
    </component>
  </archetype>
  <archetype name="shymagnet" eventscript="thingevent" persistent="false">
    <component name="attract" type="attract">
      <bool name="isactive" value="true"/>
      <crc32 name="stopmessage" value="letgo"/>
      <crc32 name="0x9E7F5994" value="letgo"/>
      <float name="radius" value="3"/>
    </component>
  </archetype>
  <archetype name="lure" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="0.5"/>
      <list name="0xCEE85D67"><item value="attract"/><item value="data"/></list>
    </component>
  </archetype>
</archetypes>)";

// Balls whose arcs cannot reach their landing: below the start, under the landing, flat.
const char* kBadArchetypes = R"(<archetypes>
  <archetype name="bad0" persistent="false">
    <component name="bounce" type="bounce">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="go"/>
      <vector name="targetpos" value="1 -2 0"/>
      <float name="archeight" value="-1"/>
    </component>
  </archetype>
  <archetype name="bad1" persistent="false">
    <component name="bounce" type="bounce">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="go"/>
      <vector name="targetpos" value="1 2 0"/>
      <float name="archeight" value="1"/>
    </component>
  </archetype>
  <archetype name="bad2" persistent="false">
    <component name="bounce" type="bounce">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="go"/>
      <vector name="targetpos" value="1 0 0"/>
    </component>
  </archetype>
</archetypes>)";

class MoverTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kMoverArchetypes);
    for (const char* n : {"go", "halt", "landed", "pull", "letgo", "flying"}) Name(n);
  }
  static V_t Pos(ComponentContainer* c) { return MtxRow(*c->GetWorldMtx(), 3); }
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(T::kType));
  }
  // One frame with the trigger manager's step.
  static void Step(float dt = kStep) {
    TriggerMgr::Update(dt);
    Frame(dt);
  }
  // A trigger at p whose object moves; offering "attract" unless told otherwise.
  static ComponentContainer* Lure(const char* name, V_t p, bool attract = true) {
    ComponentContainer* c = Object("lure", name, At(p.x, p.y, p.z));
    c->SetFlags(ComponentContainer::kMovable);
    auto* t = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType));
    EXPECT_EQ(t->mOn, 1);
    if (attract) {
      t->mPendingMask |= kTriggerAttract;
      t->ApplyMasks();
    }
    return c;
  }
  static void MoveTo(ComponentContainer* c, V_t p) {
    const Mtx_t m = At(p.x, p.y, p.z);
    c->SetLocalMtx(&m);
    c->ClearFlags(ComponentContainer::kMtxUpToDate);
  }
};

void ExpectNear(const V_t& got, const V_t& want, float tolerance, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(MoverTest, ABounceFliesItsArcAndLandsOnce) {
  ComponentContainer* c = Object("ball", "ball1", At(1, 2, 3));
  BounceComponent* b = Of<BounceComponent>(c);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(c->GetFlags() & ComponentContainer::kMovable);
  // Idle: it stays and announces nothing.
  for (int i = 0; i < 10; ++i) Frame();
  ExpectNear(Pos(c), {1, 2, 3}, 0.0f, "idle");
  EXPECT_EQ(Events("ball1", "landed"), 0);

  c->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(b->mBouncing, 1);
  const float up = std::sqrt(39.2f);
  EXPECT_FLOAT_EQ(b->mUpSpeed, up);
  EXPECT_FLOAT_EQ(b->mDuration, 2.0f * up / 9.8f);
  ExpectNear(b->mVelocity, {4.0f / b->mDuration, 0, 0}, 1e-6f, "velocity");
  const int frames = (int)std::ceil(b->mDuration / kStep);
  for (int i = 0; i < frames / 2; ++i) Frame();
  // Half way the object is near the arc's top.
  EXPECT_NEAR(Pos(c).y, 4.0f, 0.01f);
  // A start message while bouncing does not start again.
  const float elapsed = b->mElapsed;
  c->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(b->mElapsed, elapsed);
  EXPECT_EQ(b->mStartPos.x, 1.0f);
  for (int i = frames / 2; i < frames; ++i) Frame();
  ExpectNear(Pos(c), {5, 2, 3}, 1e-4f, "landed 4 along x at the start height");
  EXPECT_EQ(Events("ball1", "landed"), 1);
  for (int i = 0; i < 30; ++i) Frame();
  ExpectNear(Pos(c), {5, 2, 3}, 1e-4f, "held at the landing point");
  EXPECT_EQ(Events("ball1", "landed"), 1);
  EXPECT_EQ(b->mBouncing, 1);
}

TEST_F(MoverTest, AStopFreezesTheObjectAndAStartBouncesFromThere) {
  ComponentContainer* c = Object("ball", "ball1", At(0, 0, 0));
  BounceComponent* b = Of<BounceComponent>(c);
  c->SendMsg((int)Name("go"), 0);
  for (int i = 0; i < 20; ++i) Frame();
  const V_t frozen = Pos(c);
  EXPECT_GT(frozen.y, 0.5f);
  c->SendMsg((int)Name("halt"), 0);
  EXPECT_EQ(b->mBouncing, 0);
  for (int i = 0; i < 30; ++i) Frame();
  ExpectNear(Pos(c), frozen, 1e-5f, "frozen");
  EXPECT_EQ(Events("ball1", "landed"), 0);
  c->SendMsg((int)Name("go"), 0);
  ExpectNear(b->mStartPos, frozen, 1e-5f, "a new bounce from there");
  EXPECT_EQ(b->mElapsed, 0.0f);
  for (int i = 0; i < 200; ++i) Frame();
  ExpectNear(Pos(c), {frozen.x + 4, frozen.y, frozen.z}, 1e-4f, "landed");
  EXPECT_EQ(Events("ball1", "landed"), 1);

  // Saved: whether it bounces; a load starts again from where it stands.
  u8 saved[4];
  ASSERT_EQ(b->PersistenceSize(), 4);
  EXPECT_EQ(b->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  EXPECT_EQ(b->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(b->mBouncing, 1);
  ExpectNear(b->mStartPos, {frozen.x + 4, frozen.y, frozen.z}, 1e-4f, "restart");
  EXPECT_EQ(b->mLanded, 0);
  // A fresh start without isactive leaves it still.
  b->PersistenceReset();
  EXPECT_EQ(b->mBouncing, 0);
}

TEST_F(MoverTest, ADropFromAFreshStartFallsToItsLowerLanding) {
  // archeight 0 with a landing below: only the fall.
  ComponentContainer* c = Object("dropball", "drop1", At(0, 5, 0));
  BounceComponent* b = Of<BounceComponent>(c);
  EXPECT_EQ(b->mBouncing, 1);
  EXPECT_EQ(b->mUpSpeed, 0.0f);
  EXPECT_FLOAT_EQ(b->mDuration, std::sqrt(3.0f / 4.9f));
  for (int i = 0; i < 60; ++i) Frame();
  ExpectNear(Pos(c), {0, 2, 2}, 1e-4f, "landed");
  EXPECT_EQ(Events("drop1", "landed"), 1);
}

TEST_F(MoverTest, BadArcsAreRefusedAndTheObjectStaysStill) {
  Parse(kBadArchetypes);
  for (const char* archetype : {"bad0", "bad1", "bad2"}) {
    SCOPED_TRACE(archetype);
    mConsole->Clear();
    ComponentContainer* c = Object(archetype, archetype, At(1, 1, 1));
    ASSERT_NE(c, nullptr);
    BounceComponent* b = Of<BounceComponent>(c);
    EXPECT_TRUE(mConsole->Contains("cannot reach targetpos height")) << mConsole->Text();
    EXPECT_EQ(b->mBouncing, 0);
    c->SendMsg((int)Name("go"), 0);
    EXPECT_EQ(b->mBouncing, 0);
    for (int i = 0; i < 30; ++i) Frame();
    ExpectNear(Pos(c), {1, 1, 1}, 0.0f, "still");
    EXPECT_TRUE(std::isfinite(Pos(c).y));
  }
}

TEST_F(MoverTest, AnAttractorFliesToAStillTargetInOneSecond) {
  ComponentContainer* m = Object("magnet", "magnet1", At(0, 0, 0));
  AttractComponent* a = Of<AttractComponent>(m);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->mpListener, nullptr);
  EXPECT_TRUE(m->GetFlags() & ComponentContainer::kMovable);
  EXPECT_EQ(a->mOn, 1);
  // Until its first flight it follows whatever moves it.
  MoveTo(m, {0, 1, 0});
  Step();
  ExpectNear(Pos(m), {0, 1, 0}, 0.0f, "follows");
  // A trigger without "attract" does not draw it.
  Lure("plain1", {1, 1, 0}, false);
  Step();
  EXPECT_EQ(a->mpTarget, nullptr);

  ComponentContainer* lure = Lure("lure1", {2, 1, 0});
  ASSERT_NE(a->mpTarget, nullptr);  // found as the trigger came
  Step();
  EXPECT_EQ(Events("magnet1", "flying"), 1);
  ExpectNear(a->mStartPos, {0, 1, 0}, 0.0f, "start");
  for (int i = 1; i < 60; ++i) {
    Step();
    EXPECT_EQ(Events("magnet1", "flying"), 1);
  }
  // 60 steps of 1/60: exactly there (eased: a quarter of the way at half time).
  ExpectNear(Pos(m), {2, 1, 0}, 1e-4f, "arrived");
  EXPECT_NEAR(a->mFlightTime, 1.0f, 1e-5f);
  for (int i = 0; i < 10; ++i) Step();
  ExpectNear(Pos(m), {2, 1, 0}, 1e-4f, "stays");

  // The target goes: the object stays where its flight left it, even when its placement
  // would have it elsewhere.
  Of<TriggerComponent>(lure)->TurnOff();
  EXPECT_EQ(a->mpTarget, nullptr);
  MoveTo(m, {-5, 0, 0});
  for (int i = 0; i < 10; ++i) Step();
  ExpectNear(Pos(m), {2, 1, 0}, 1e-4f, "left where it was");
}

TEST_F(MoverTest, ATargetLeavingTheSphereEndsTheFlightWhereTheObjectIs) {
  ComponentContainer* m = Object("magnet", "magnet1", At(0, 0, 0));
  AttractComponent* a = Of<AttractComponent>(m);
  ComponentContainer* lure = Lure("lure1", {2, 0, 0});
  Step();
  ASSERT_EQ(a->mpTarget, Of<TriggerComponent>(lure));
  for (int i = 0; i < 30; ++i) Step();
  const V_t half = Pos(m);
  EXPECT_NEAR(half.x, 2.0f * (31.0f / 60.0f) * (31.0f / 60.0f), 1e-3f);
  // The lure jumps far away: out of the sphere at the trigger manager's next step.
  MoveTo(lure, {50, 0, 0});
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(a->mpTarget, nullptr);
  // Moved at most the one step before the exit was seen.
  EXPECT_LT(Pos(m).x, half.x + 1.0f);
  const V_t stopped = Pos(m);
  for (int i = 0; i < 10; ++i) Step();
  ExpectNear(Pos(m), stopped, 0.0f, "stopped");
}

TEST_F(MoverTest, AFastTargetSpeedsTheFlightUp) {
  ComponentContainer* m = Object("magnet", "magnet1", At(0, 0, 0));
  AttractComponent* a = Of<AttractComponent>(m);
  ComponentContainer* lure = Lure("lure1", {1, 0, 0});
  for (int i = 0; i < 10; ++i) Step();
  // The target moves 0.5 within one step of 1/60: k = 0.25 x 60 / 5 = 3. The attractor
  // updates before the trigger, so it sees the step one update later.
  MoveTo(lure, {1.5f, 0, 0});
  Step();
  const float t = a->mFlightTime;
  Step();
  const float s = 3.0f * (t + kStep) * (t + kStep);
  EXPECT_NEAR(Pos(m).x, 1.5f * s, 1e-3f);
  EXPECT_GT(s, (t + kStep) * (t + kStep));
}

TEST_F(MoverTest, SwitchingAndSavingTheListener) {
  ComponentContainer* m = Object("magnet", "magnet1", At(0, 0, 0));
  AttractComponent* a = Of<AttractComponent>(m);
  ASSERT_NE(a->mpListener, nullptr);
  m->SendMsg((int)Name("letgo"), 0);
  EXPECT_EQ(a->mOn, 0);
  // Off: a lure in reach is not found.
  Lure("lure1", {1, 0, 0});
  Step();
  EXPECT_EQ(a->mpTarget, nullptr);
  u8 saved[4];
  ASSERT_EQ(a->PersistenceSize(), 4);
  EXPECT_EQ(a->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  // On again: the lure enters at once.
  m->SendMsg((int)Name("pull"), 0);
  EXPECT_EQ(a->mOn, 1);
  EXPECT_NE(a->mpTarget, nullptr);
  a->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  be_store<u32>(saved, 0u);
  EXPECT_EQ(a->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(a->mOn, 0);
  EXPECT_EQ(a->mpTarget, nullptr);
  a->PersistenceReset();  // isactive
  EXPECT_EQ(a->mOn, 1);

  // An attract message that switches the listener off ends the flight before it starts.
  ComponentContainer* shy = Object("shymagnet", "shy1", At(10, 0, 0));
  AttractComponent* s = Of<AttractComponent>(shy);
  Lure("lure2", {11, 0, 0});
  Step();
  EXPECT_EQ(s->mOn, 0);
  EXPECT_EQ(s->mpTarget, nullptr);
  ExpectNear(Pos(shy), {10, 0, 0}, 0.0f, "did not move");
}

}  // namespace
