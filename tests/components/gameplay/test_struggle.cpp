// Struggles and their animations: the trigger marked usable, the stand point and facing in
// the world, refused and forced starts, the phases' animations (the struggling one driven by
// the progress, played back to its start when the event ends), the won and lost messages
// sent once with the children, struggle animations found in a child, lists that name
// nothing usable, and the saved blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/strugglecomponent.h"
#include "components/gameplay/struggleanimationcomponent.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/objects/standinfactory.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// The animation layer's animator as the struggle drives it.
class StruggleTestAnimator : public Component {
 public:
  int GetType() override { return StruggleAnimationComponent::kAnimatorType; }
  int on = 0, ons = 0, offs = 0;
  float time = -1.0f, speed = -1.0f, target = -1.0f, startTime = 0.0f;
};

StruggleTestAnimator* AsStruggleAnimator(Component* c) { return static_cast<StruggleTestAnimator*>(c); }

const AnimatorDriveCalls kStruggleAnimatorCalls = {
    [](Component* c) { return AsStruggleAnimator(c)->time; },
    [](Component* c, float t) { AsStruggleAnimator(c)->time = t; },
    [](Component* c, float s) { AsStruggleAnimator(c)->speed = s; },
    [](Component* c, float t) { AsStruggleAnimator(c)->target = t; },
    [](Component* c) { AsStruggleAnimator(c)->on = 0; },
    [](Component* c) {
      AsStruggleAnimator(c)->on = 1;
      ++AsStruggleAnimator(c)->ons;
    },
    [](Component* c) {
      AsStruggleAnimator(c)->on = 0;
      ++AsStruggleAnimator(c)->offs;
    },
    [](Component* c) { return AsStruggleAnimator(c)->startTime; },
};

using StruggleAnimatorFactory = StandInFactory<StruggleTestAnimator, StruggleAnimationComponent::kAnimatorType>;

StruggleAnimatorFactory& TheStruggleAnimatorFactory() {
  static StruggleAnimatorFactory factory;
  return factory;
}

// A lever held by a struggle: refused unless forced, lost with animation 5, its stand point
// 1 in front (+z) facing back at it (turned half round about y), two struggle animations
// listed (the second with only its struggling animator) and one that is nowhere. "kid"
// holds a struggle animation of its own, with an animator for each phase.
const char* kStruggleArchetypes = R"(<archetypes>
  <archetype name="strugglelever" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="struggle" type="struggle">
      <bool name="isactive" value="true"/>
      <crc32 name="createmessage" value="s_on"/>
      <crc32 name="destroymessage" value="s_off"/>
      <crc32 name="0x9A75E56A" value="s_won"/>
      <crc32 name="0xDB406595" value="s_lost"/>
      <crc32 name="0x9DE92BD6" value="s_start"/>
      <crc32 name="0x575BA7F9" value="s_refused"/>
      <int name="0x0F21507B" value="1"/>
      <int name="0xF5A8D046" value="5"/>
      <markmtx name="0x3680C556" pos="0 0 1" quat="0 1 0 0"/>
      <list name="0x6E1EB4F0"><item value="anims_a"/><item value="anims_b"/><item value="anims_gone"/></list>
    </component>
    <component name="anims_a" type="struggle_animation">
      <crc32 name="0x7A418DEC" value="a_starting"/>
      <crc32 name="0xA13AA7F2" value="a_struggling"/>
      <crc32 name="0xDE6DF337" value="a_won"/>
      <crc32 name="0x457D2ED6" value="a_lost"/>
    </component>
    <component name="anims_b" type="struggle_animation">
      <crc32 name="0xA13AA7F2" value="b_struggling"/>
      <crc32 name="0xDE6DF337" value="trigger"/>
    </component>
    <component name="a_starting" type="animator"/>
    <component name="a_struggling" type="animator"/>
    <component name="a_won" type="animator"/>
    <component name="a_lost" type="animator"/>
    <component name="b_struggling" type="animator"/>
  </archetype>
  <archetype name="strugglekid" eventscript="thingevent" persistent="false">
    <component name="anims_k" type="struggle_animation">
      <crc32 name="0x7A418DEC" value="k_starting"/>
      <crc32 name="0xA13AA7F2" value="k_struggling"/>
    </component>
    <component name="k_starting" type="animator"/>
    <component name="k_struggling" type="animator"/>
  </archetype>
  <archetype name="strugglebare" eventscript="thingevent" persistent="false">
    <component name="struggle" type="struggle">
      <crc32 name="0x9DE92BD6" value="s_start"/>
      <list name="0x6E1EB4F0"><item value="anims_k"/></list>
    </component>
  </archetype>
</archetypes>)";

class StruggleTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    TheStruggleAnimatorFactory().Create();
    mBefore = AnimationControlComponent_AnimatorCalls();
    AnimationControlComponent_SetAnimatorCalls(&kStruggleAnimatorCalls);
    Parse(kStruggleArchetypes);
    for (const char* n : {"s_on", "s_off", "s_won", "s_lost", "s_start", "s_refused"}) Name(n);
  }
  void TearDown() override {
    AnimationControlComponent_SetAnimatorCalls(mBefore);
    GameplayTest::TearDown();
  }
  static StruggleComponent* StruggleOf(ComponentContainer* c) {
    return static_cast<StruggleComponent*>(c->GetComponentByType(StruggleComponent::kType));
  }
  static StruggleTestAnimator* AnimatorOf(ComponentContainer* c, const char* name) {
    Component* a = c->GetComponentByName((int)Name(name));
    EXPECT_NE(a, nullptr) << name;
    return AsStruggleAnimator(a);
  }
  // The object as the grid makes it from a record, with children of the archetype "strugglekid".
  ComponentContainer* Lever(const std::vector<const char*>& kids) {
    for (const char* k : kids) {
      mRoms.emplace_back(new containertest::Rom(k, "strugglekid", {0, 0, 0}));
      EXPECT_NE(mRoms.back()->Make(), nullptr);
    }
    mRoms.emplace_back(new containertest::Rom("lever", "strugglelever", {10, 0, 0}));
    mRoms.back()->Children(kids);
    EXPECT_NE(mRoms.back()->Make(), nullptr);
    ComponentContainer* c = Place("lever");
    if (c) c->UpdateCompMtx();
    return c;
  }

  const AnimatorDriveCalls* mBefore = nullptr;
  std::vector<std::unique_ptr<containertest::Rom>> mRoms;
};

TEST_F(StruggleTest, InitMarksTheTriggerAndPlacesTheStandPointAndFacingInTheWorld) {
  ComponentContainer* c = Lever({});
  ASSERT_NE(c, nullptr);
  StruggleComponent* s = StruggleOf(c);
  ASSERT_NE(s, nullptr);
  auto* t = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType));
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->mActiveMask & StruggleComponent::kInteractBit, 0u);
  EXPECT_EQ(s->mOn, 1);
  EXPECT_EQ(s->mCanLose, 1);
  EXPECT_EQ(s->mStatus, kStruggleEnded);
  EXPECT_NEAR(s->mStandPoint.x, 10.0f, 1e-5f);
  EXPECT_NEAR(s->mStandPoint.z, 1.0f, 1e-5f);
  EXPECT_NEAR(s->mFacing.z, -1.0f, 1e-5f);  // turned half round: back at the lever
  // Without a lose animation the struggle cannot be lost; the object has no trigger to mark.
  ComponentContainer* bare = Object("strugglebare", "bare", At(0, 0, 0));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(StruggleOf(bare)->mCanLose, 0);
  EXPECT_EQ(StruggleOf(bare)->mOn, 0);
  bare->Release();
}

TEST_F(StruggleTest, StartsAreRefusedUnlessForcedAndMessagesSwitchIt) {
  ComponentContainer* c = Lever({});
  ASSERT_NE(c, nullptr);
  StruggleComponent* s = StruggleOf(c);
  containertest::Heard(c);
  EXPECT_EQ(s->StartStruggleEvent(0), 0);
  EXPECT_EQ(containertest::Heard(c), "s_refused");
  EXPECT_EQ(s->StartStruggleEvent(1), 1);
  EXPECT_EQ(containertest::Heard(c), "s_start");
  c->SendMsg((int)Name("s_off"), 0);
  EXPECT_EQ(s->mOn, 0);
  c->SendMsg((int)Name("s_on"), 0);
  EXPECT_EQ(s->mOn, 1);
}

TEST_F(StruggleTest, PhasesPlayTheirAnimationsAndTheOutcomeIsToldOnceWithTheChildren) {
  ComponentContainer* c = Lever({"kid"});
  ASSERT_NE(c, nullptr);
  ComponentContainer* kid = c->GetFirstChild();
  ASSERT_NE(kid, nullptr);
  StruggleComponent* s = StruggleOf(c);
  StruggleTestAnimator* starting = AnimatorOf(c, "a_starting");
  StruggleTestAnimator* struggling = AnimatorOf(c, "a_struggling");
  StruggleTestAnimator* won = AnimatorOf(c, "a_won");
  StruggleTestAnimator* lost = AnimatorOf(c, "a_lost");
  StruggleTestAnimator* bStruggling = AnimatorOf(c, "b_struggling");
  struggling->startTime = 0.25f;
  bStruggling->startTime = 0.75f;
  EXPECT_EQ(s->GetStruggleStartPos(), 0.25f);  // the first listed component's

  s->SetStatus(kStruggleIntro);
  EXPECT_EQ(starting->on, 1);
  EXPECT_EQ(struggling->ons, 0);
  s->SetStatus(kStruggling);
  EXPECT_EQ(starting->on, 0);
  EXPECT_EQ(struggling->on, 1);
  EXPECT_EQ(bStruggling->on, 1);
  EXPECT_EQ(struggling->speed, 0.0f);  // driven by the progress
  s->SetAnimPos(0.6f);
  EXPECT_EQ(struggling->time, 0.6f);
  EXPECT_EQ(bStruggling->time, 0.6f);

  // Won twice: one message, heard by the lever and its child; the won animation is on. The
  // second component names its trigger for the won phase: no animator, nothing played.
  containertest::Heard(c, true);
  containertest::Log().clear();
  s->SetStatus(kStruggleWon);
  s->SetStatus(kStruggleWon);
  EXPECT_EQ(struggling->on, 0);
  EXPECT_EQ(won->on, 1);
  EXPECT_EQ(won->ons, 1);
  EXPECT_EQ(Events("lever", "s_won"), 1);
  EXPECT_EQ(Events("kid", "s_won"), 1);
  EXPECT_EQ(s->mStatus, kStruggleWon);

  // The end: the won animation off, the struggling ones played back to their starts.
  s->SetStatus(kStruggleEnded);
  EXPECT_EQ(won->on, 0);
  EXPECT_EQ(struggling->target, 0.25f);
  EXPECT_EQ(struggling->speed, 1.0f);
  EXPECT_EQ(bStruggling->target, 0.75f);
  EXPECT_EQ(bStruggling->speed, 1.0f);

  // Lost straight from the end: the lost animation and message.
  s->SetStatus(kStruggleLost);
  EXPECT_EQ(lost->on, 1);
  EXPECT_EQ(Events("lever", "s_lost"), 1);
  EXPECT_EQ(Events("kid", "s_lost"), 1);
}

TEST_F(StruggleTest, AStruggleAnimationOnlyInAChildIsTheFirstChildsAndListsOfNothingAreSkipped) {
  // "anims_k" is in both children only; the first child in child order has it first.
  mRoms.emplace_back(new containertest::Rom("plain", "strugglebare", {0, 0, 0}));
  ASSERT_NE(mRoms.back()->Make(), nullptr);
  ComponentContainer* c = Lever({"kid1", "kid2"});
  ASSERT_NE(c, nullptr);
  StruggleComponent* s = StruggleOf(c);
  ComponentContainer* first = c->GetFirstChild();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetNextSibling(), nullptr);
  auto* found = s->FindStruggleAnimComp(Name("anims_k"));
  EXPECT_EQ(found, first->GetComponentByName((int)Name("anims_k")));
  EXPECT_EQ(s->FindStruggleAnimComp(Name("anims_gone")), nullptr);
  EXPECT_EQ(s->FindStruggleAnimComp(Name("trigger")), nullptr);  // not a struggle animation

  // A struggle whose one listed component lives in its child.
  ComponentContainer* p = Place("plain");
  ASSERT_NE(p, nullptr);
  StruggleComponent* ps = StruggleOf(p);
  EXPECT_EQ(ps->GetStruggleStartPos(), 0.0f);  // no child: nothing found
  ps->SetStatus(kStruggleIntro);
  ps->SetStatus(kStruggling);
  ps->SetAnimPos(0.5f);
  ps->SetStatus(kStruggleEnded);
  EXPECT_EQ(ps->mStatus, kStruggleEnded);
  mRoms.emplace_back(new containertest::Rom("kid3", "strugglekid", {0, 0, 0}));
  ASSERT_NE(mRoms.back()->Make(), nullptr);
  ComponentContainer* k = Place("kid3");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(p->AddChild(k, 1, 1), 1);
  StruggleTestAnimator* kidStarting = AnimatorOf(k, "k_starting");
  StruggleTestAnimator* kidStruggling = AnimatorOf(k, "k_struggling");
  kidStruggling->startTime = 0.5f;
  EXPECT_EQ(ps->GetStruggleStartPos(), 0.5f);
  ps->SetStatus(kStruggleIntro);
  EXPECT_EQ(kidStarting->on, 1);
  ps->SetStatus(kStruggleWon);  // no won animator: the intro's goes off, nothing comes on
  EXPECT_EQ(kidStarting->on, 0);
  EXPECT_EQ(kidStruggling->ons, 0);

  // An empty list: nothing to play, a start position of 0.
  ComponentContainer* empty = Object("strugglebare", "empty", At(5, 0, 0));
  ASSERT_NE(empty, nullptr);
  StruggleComponent* es = StruggleOf(empty);
  es->SetParam(StruggleComponent::kAtAnimList, 0);
  EXPECT_EQ(es->GetStruggleStartPos(), 0.0f);
  es->SetStatus(kStruggling);
  es->SetStatus(kStruggleEnded);
  empty->Release();
}

TEST_F(StruggleTest, SavedBlocksKeepTheOnFlagFacingAndStandPointAndLoadIdle) {
  ComponentContainer* c = Lever({});
  ASSERT_NE(c, nullptr);
  StruggleComponent* s = StruggleOf(c);
  ASSERT_EQ(s->PersistenceSize(), 28);
  u8 saved[28];
  std::memset(saved, 0xAA, sizeof saved);
  EXPECT_EQ(s->PersistenceSave(saved), saved + 28);
  const u8 head[4] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(saved, head, 4), 0);
  EXPECT_EQ(be_load<f32>(saved + 16), 10.0f);  // the stand point's x

  // Another struggle, mid-win and switched off, takes the saved state and is idle.
  s->SetStatus(kStruggleWon);
  s->mOn = 0;
  s->mFacing = {1, 0, 0};
  s->mStandPoint = {0, 0, 0};
  EXPECT_EQ(s->PersistenceLoad(saved), saved + 28);
  EXPECT_EQ(s->mOn, 1);
  EXPECT_EQ(s->mStatus, kStruggleEnded);
  EXPECT_NEAR(s->mFacing.z, -1.0f, 1e-5f);
  EXPECT_EQ(s->mStandPoint.x, 10.0f);
  EXPECT_EQ(s->mStandPoint.z, 1.0f);
  // A reset takes only the on flag from the parameters.
  s->mOn = 0;
  s->PersistenceReset();
  EXPECT_EQ(s->mOn, 1);
  EXPECT_EQ(s->mStandPoint.x, 10.0f);

  // The struggle animation saves 4 zero bytes and binds its animators again on loading.
  auto* anims = static_cast<StruggleAnimationComponent*>(c->GetComponentByName((int)Name("anims_a")));
  ASSERT_NE(anims, nullptr);
  ASSERT_EQ(anims->PersistenceSize(), 4);
  u8 block[4] = {9, 9, 9, 9};
  EXPECT_EQ(anims->PersistenceSave(block), block + 4);
  EXPECT_EQ(be_load<u32>(block), 0u);
  anims->mapAnimators[1] = nullptr;
  EXPECT_EQ(anims->PersistenceLoad(block), block + 4);
  EXPECT_EQ(anims->Animator(kStruggling), c->GetComponentByName((int)Name("a_struggling")));
  EXPECT_EQ(anims->Animator(0), nullptr);
  EXPECT_EQ(anims->Animator(5), nullptr);
}

}  // namespace
