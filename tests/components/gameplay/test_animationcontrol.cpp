// Animation controls over a test animator: the first input only finds the animator;
// stepped pushes run to their notch and stop there, also across the wrap; free running
// follows the input; the interaction's messages, switches, a named animator object that
// goes away and the saved words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/gameplay/animationcontrolcomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/objects/standinfactory.h"

namespace {

using namespace gameplaytest;
using containertest::Name;

// A stand-in for the animation layer's animator: a one-second track whose time moves at
// its speed towards the time it plays to, each update.
class TestAnimator : public Component {
 public:
  int GetType() override { return AnimationControlComponent::kAnimatorType; }
  void Update(float dt) override {
    if (!playing) return;
    const float step = speed * dt;
    if (time < target) {
      time = time + step < target ? time + step : target;
    } else {
      time = time - step > target ? time - step : target;
    }
  }
  float time = 0.0f, speed = 1.0f, target = 0.0f;
  int playing = 0;
  int stops = 0;
};

TestAnimator* AsTest(Component* c) { return static_cast<TestAnimator*>(c); }

const AnimatorDriveCalls kTestCalls = {
    [](Component* c) { return AsTest(c)->time; },
    [](Component* c, float t) { AsTest(c)->time = t; },
    [](Component* c, float s) { AsTest(c)->speed = s; },
    [](Component* c, float t) {
      AsTest(c)->target = t;
      AsTest(c)->playing = 1;
    },
    [](Component* c) {
      AsTest(c)->playing = 0;
      ++AsTest(c)->stops;
    },
    nullptr,
    nullptr,
    nullptr,
};

using TestAnimatorFactory = StandInFactory<TestAnimator, AnimationControlComponent::kAnimatorType>;

TestAnimatorFactory& TheTestAnimatorFactory() {
  static TestAnimatorFactory factory;
  return factory;
}

// Parameters whose keys are not the CRCs of their names appear by key: 0xE3149266
// "interactstartedmessage", 0x73221827 "interactendedmessage", 0xE0720E7A "steps",
// 0x4E98C63E "wrap", 0x33592587 "animatorobject".
const char* kControlArchetypes = R"(<archetypes>
  <archetype name="crank" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="control" type="animationcontrol">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="enable"/>
      <crc32 name="stopmessage" value="disable"/>
      <crc32 name="stopinteractionmessage" value="letgo"/>
      <crc32 name="0xE3149266" value="grabbed"/>
      <crc32 name="0x73221827" value="released"/>
      <int name="0xE0720E7A" value="4"/>
    </component>
    <component name="animator" type="animator"/>
  </archetype>
  <archetype name="wheel" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="control" type="animationcontrol">
      <int name="0xE0720E7A" value="4"/>
      <bool name="0x4E98C63E" value="true"/>
    </component>
    <component name="animator" type="animator"/>
  </archetype>
  <archetype name="slider" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="control" type="animationcontrol"/>
    <component name="animator" type="animator"/>
  </archetype>
  <archetype name="lever" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="2"/></component>
    <component name="control" type="animationcontrol">
      <int name="0xE0720E7A" value="4"/>
      <crc32 name="0x33592587" value="gate"/>
    </component>
  </archetype>
  <archetype name="gatebody" persistent="false">
    <component name="animator" type="animator"/>
  </archetype>
</archetypes>)";

class AnimationControlTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    TheTestAnimatorFactory().Create();
    Parse(kControlArchetypes);
    for (const char* n : {"enable", "disable", "letgo", "grabbed", "released", "gate"}) Name(n);
    mBefore = AnimationControlComponent_AnimatorCalls();
    AnimationControlComponent_SetAnimatorCalls(&kTestCalls);
  }
  void TearDown() override {
    AnimationControlComponent_SetAnimatorCalls(mBefore);
    for (ComponentContainer* c : mMade) c->Release();
    ComponentContainerMgr::Update(kStep);
    GameplayTest::TearDown();
  }
  ComponentContainer* Make(const char* archetype, const char* name = nullptr) {
    const std::string n = name ? std::string(name) : std::string(archetype) + std::to_string(mMade.size());
    ComponentContainer* c = Object(archetype, n.c_str(), At((float)mMade.size() * 10.0f, 0, 0));
    mMade.push_back(c);
    return c;
  }
  static AnimationControlComponent* ControlOf(ComponentContainer* c) {
    return static_cast<AnimationControlComponent*>(c->GetComponentByType(AnimationControlComponent::kType));
  }
  static TestAnimator* AnimatorOf(ComponentContainer* c) {
    return static_cast<TestAnimator*>(c->GetComponentByType(AnimationControlComponent::kAnimatorType));
  }
  // The control with its animator found, the animator at time t.
  static AnimationControlComponent* Ready(ComponentContainer* c, float t) {
    AnimationControlComponent* a = ControlOf(c);
    a->UpdateDirInput(0, 0);
    EXPECT_EQ(a->mpAnimator, AnimatorOf(c));
    AnimatorOf(c)->time = t;
    return a;
  }
  // Frames of the hero's input (x, 0) until the animator stops (at most two seconds).
  static int RunUntilStopped(AnimationControlComponent* a, TestAnimator* anim, float x = 0.0f) {
    int frames = 0;
    for (; frames < 120 && anim->playing; ++frames) {
      a->UpdateDirInput(x, 0);
      Frame();
    }
    return frames;
  }

  const AnimatorDriveCalls* mBefore = nullptr;
  std::vector<ComponentContainer*> mMade;
};

TEST_F(AnimationControlTest, SteppedPushesRunToTheirNotchAndStopThere) {
  ComponentContainer* c = Make("crank");
  AnimationControlComponent* a = ControlOf(c);
  TestAnimator* anim = AnimatorOf(c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(anim, nullptr);
  EXPECT_FLOAT_EQ(a->mStepLength, 0.25f);
  EXPECT_EQ(a->IsControlEnabled(), 1);
  // The first input only finds the animator.
  anim->time = 0.3f;
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(a->mpAnimator, anim);
  EXPECT_EQ(anim->playing, 0);
  // Forward at 0.3: the next notch, 0.5, at normal speed whatever the input's strength.
  a->UpdateDirInput(0.4f, 0);
  EXPECT_EQ(anim->playing, 1);
  EXPECT_EQ(anim->speed, 1.0f);
  EXPECT_EQ(anim->target, 1.0f);
  EXPECT_FLOAT_EQ(a->mStopTarget, 0.5f);
  Frame();
  RunUntilStopped(a, anim);
  EXPECT_GE(anim->time, 0.5f);
  EXPECT_LT(anim->time, 0.5f + kStep * 1.01f);

  // Backward at exactly 0.5: the notch is 0.5, so the first frame without input stops it.
  anim->time = 0.5f;
  a->UpdateDirInput(-1.0f, 0);
  EXPECT_FLOAT_EQ(a->mStopTarget, 0.5f);
  EXPECT_EQ(a->mDirection, -1);
  EXPECT_EQ(anim->target, 0.0f);
  Frame();
  EXPECT_EQ(RunUntilStopped(a, anim), 1);
  EXPECT_NEAR(anim->time, 0.5f - kStep, 1e-5f);

  // Held input keeps going past the notches.
  anim->time = 0.1f;
  a->UpdateDirInput(1.0f, 0);
  for (int i = 0; i < 30; ++i) {
    Frame();
    a->UpdateDirInput(1.0f, 0);
  }
  EXPECT_NEAR(anim->time, 0.6f, 1e-4f);
  EXPECT_FLOAT_EQ(a->mStopTarget, 0.75f);
  RunUntilStopped(a, anim);
  EXPECT_NEAR(anim->time, 0.75f, kStep * 1.01f);
}

TEST_F(AnimationControlTest, WrappingJumpsAcrossTheEnds) {
  ComponentContainer* c = Make("wheel");
  TestAnimator* anim = AnimatorOf(c);
  AnimationControlComponent* a = Ready(c, 0.0f);
  // Backward at 0.0: to 1.0, stopping a notch below.
  a->UpdateDirInput(-1.0f, 0);
  EXPECT_EQ(anim->time, 1.0f);
  EXPECT_FLOAT_EQ(a->mStopTarget, 0.75f);
  Frame();
  RunUntilStopped(a, anim);
  EXPECT_LE(anim->time, 0.75f);
  EXPECT_GT(anim->time, 0.75f - kStep * 1.01f);
  // Forward at 1.0: to 0.0, stopping at the first notch.
  anim->time = 1.0f;
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(anim->time, 0.0f);
  EXPECT_FLOAT_EQ(a->mStopTarget, 0.25f);
  Frame();
  RunUntilStopped(a, anim);
  EXPECT_NEAR(anim->time, 0.25f, kStep * 1.01f);
}

TEST_F(AnimationControlTest, WithoutStepsTheSpeedFollowsTheInput) {
  ComponentContainer* c = Make("slider");
  TestAnimator* anim = AnimatorOf(c);
  AnimationControlComponent* a = Ready(c, 0.2f);
  EXPECT_EQ(a->mStepLength, 0.0f);
  const struct {
    const char* what;
    float x, y;
    int playing;
    float speed, target;
  } cases[] = {
      {"forward at half strength", 0.5f, 0, 1, 0.5f, 1.0f},
      {"input along y only changes nothing", 0.05f, 0.9f, 1, 0.5f, 1.0f},
      {"backward", -0.8f, 0, 1, 0.8f, 0.0f},
      {"at the dead zone: stopped", 0.1f, 0, 0, 0.8f, 0.0f},
      {"y only while stopped: still stopped", 0.0f, -1.0f, 0, 0.8f, 0.0f},
      {"forward again", 1.0f, 0, 1, 1.0f, 1.0f},
      {"no input: stopped at once", 0.0f, 0.0f, 0, 1.0f, 1.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    a->UpdateDirInput(k.x, k.y);
    EXPECT_EQ(anim->playing, k.playing);
    EXPECT_EQ(anim->speed, k.speed);
    EXPECT_EQ(anim->target, k.target);
  }
  // Held at 0.5 for half a second: a quarter of the track.
  anim->time = 0.2f;
  for (int i = 0; i < 30; ++i) {
    a->UpdateDirInput(0.5f, 0);
    Frame();
  }
  EXPECT_NEAR(anim->time, 0.45f, 1e-4f);
  // Free running with wrap: forward at the end starts again from 0.
  be_store<u32>(a->mParams + AnimationControlComponent::kAtWrap, 1u);
  anim->time = 1.0f;
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(anim->time, 0.0f);
  anim->time = 0.0f;
  a->UpdateDirInput(-1.0f, 0);
  EXPECT_EQ(anim->time, 1.0f);
}

TEST_F(AnimationControlTest, InteractionsMessagesAndSwitches) {
  ComponentContainer* c = Make("crank", "crank1");
  AnimationControlComponent* a = Ready(c, 0.0f);
  TestAnimator* anim = AnimatorOf(c);
  int heroA = 0, heroB = 0;
  Player* hero = reinterpret_cast<Player*>(&heroA);
  Player* other = reinterpret_cast<Player*>(&heroB);
  containertest::Log().clear();
  a->StartInteraction(hero);
  EXPECT_EQ(a->IsInteracting(), 1);
  EXPECT_EQ(a->GetInteractingPlayer(), hero);
  EXPECT_EQ(Events("crank1", "grabbed"), 1);
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(anim->playing, 1);
  // Another player's end is ignored; the hero's (or anyone's null) ends it.
  a->StopInteraction(other);
  EXPECT_EQ(a->IsInteracting(), 1);
  a->StopInteraction(hero);
  EXPECT_EQ(a->IsInteracting(), 0);
  EXPECT_EQ(a->GetInteractingPlayer(), nullptr);
  EXPECT_EQ(anim->playing, 0);
  EXPECT_EQ(Events("crank1", "released"), 1);
  a->StartInteraction(hero);
  a->StopInteraction(nullptr);
  EXPECT_EQ(Events("crank1", "released"), 2);

  // "stopinteractionmessage" without an interaction still stops and reports the end.
  const int stops = anim->stops;
  c->SendMsg((int)Name("letgo"), 0);
  EXPECT_EQ(Events("crank1", "released"), 3);
  EXPECT_EQ(anim->stops, stops + 1);
  EXPECT_EQ(a->IsControlEnabled(), 1);
  // "stopmessage" ends only a running interaction, and disables.
  c->SendMsg((int)Name("disable"), 0);
  EXPECT_EQ(Events("crank1", "released"), 3);
  EXPECT_EQ(a->IsControlEnabled(), 0);
  a->StartInteraction(hero);
  a->EnableControl();
  c->SendMsg((int)Name("disable"), 0);
  EXPECT_EQ(Events("crank1", "released"), 4);
  EXPECT_EQ(a->IsInteracting(), 0);
  // "startmessage" enables and stops the animator.
  anim->playing = 1;
  c->SendMsg((int)Name("enable"), 0);
  EXPECT_EQ(a->IsControlEnabled(), 1);
  EXPECT_EQ(anim->playing, 0);
  a->StartInteraction(hero);
  a->DisableControl();
  EXPECT_EQ(a->IsInteracting(), 0);
  EXPECT_EQ(a->IsControlEnabled(), 0);
  EXPECT_EQ(Events("crank1", "released"), 5);

  // Saved: enabled, steps, direction; the step length comes back from the saved steps.
  a->EnableControl();
  a->mDirection = -1;
  ASSERT_EQ(a->PersistenceSize(), 12);
  u8 block[12];
  EXPECT_EQ(a->PersistenceSave(block), block + 12);
  const u8 expected[12] = {0, 0, 0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(block, expected, 12), 0);
  a->mControlEnabled = 0;
  a->mDirection = 1;
  a->mStepLength = 0.0f;
  EXPECT_EQ(a->PersistenceLoad(block), block + 12);
  EXPECT_EQ(a->IsControlEnabled(), 1);
  EXPECT_EQ(a->mDirection, -1);
  EXPECT_FLOAT_EQ(a->mStepLength, 0.25f);
  // A saved steps value of 0 gives a step length of 0: a push stops where it is released.
  be_store<s32>(block + 4, 0);
  a->PersistenceLoad(block);
  EXPECT_EQ(a->mStepLength, 0.0f);
  anim->time = 0.4f;
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(a->mStopTarget, 0.4f);
  Frame();
  EXPECT_EQ(RunUntilStopped(a, anim), 1);
  a->mControlEnabled = 0;
  a->PersistenceReset();
  EXPECT_EQ(a->IsControlEnabled(), 1);
  EXPECT_EQ(a->IsNomvexType(AnimationControlComponent::kTypeCrc), 1);
}

TEST_F(AnimationControlTest, ANamedAnimatorObjectIsFoundAndForgottenWhenItGoes) {
  ComponentContainer* lever = Make("lever");
  AnimationControlComponent* a = ControlOf(lever);
  // No such object yet: each input looks again and nothing moves.
  a->UpdateDirInput(1.0f, 0);
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(a->mpAnimator, nullptr);
  a->StopInteraction(nullptr);  // no animator to stop: only the message
  ComponentContainer* gate = Object("gatebody", "gate", At(0, 5, 0));
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(a->mpAnimator, AnimatorOf(gate));
  a->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(AnimatorOf(gate)->playing, 1);
  // The object goes: the control forgets it instead of using it.
  gate->Release();
  ComponentContainerMgr::Update(kStep);
  ASSERT_EQ(ComponentContainerMgr::FindContainer((int)Name("gate")), nullptr);
  a->UpdateDirInput(0.0f, 0);
  a->StopInteraction(nullptr);
  EXPECT_EQ(a->mpAnimator, nullptr);
  // A new one of that name is found again.
  ComponentContainer* again = Object("gatebody", "gate", At(0, 5, 0));
  mMade.push_back(again);
  a->UpdateDirInput(-1.0f, 0);
  EXPECT_EQ(a->mpAnimator, AnimatorOf(again));

  // Without the animation layer's calls nothing moves and nothing breaks.
  AnimationControlComponent_SetAnimatorCalls(nullptr);
  a->UpdateDirInput(1.0f, 0);
  a->StopInteraction(nullptr);
  EXPECT_EQ(AnimatorOf(again)->playing, 0);
}

}  // namespace
