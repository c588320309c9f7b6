// Fixture of the gun tests: the weapon fixture (objects, a physics world, the "weapon"
// descriptors, the GL layer under the call recorder) with the "seekerfume" descriptors, the
// fume manager, the trigger manager's pairing in every frame, a stand-in animator whose time
// the tests read and set, and the test disc's guns.at and player.ddf.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "components/gameplay/animationcontrolcomponent.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "player/seekerfume.h"
#include "tests/player/weapon/weaponfixture.h"
#include "tests/objects/standinfactory.h"

namespace guntest {

using containertest::Log;
using containertest::Name;
using gameplaytest::kStep;

// The animation layer's animator as the gun sees it: a time from 0 to 1.
class TestAnimator : public Component {
 public:
  int GetType() override { return AnimationControlComponent::kAnimatorType; }
  float time = 0.0f;
  int sets = 0;  // SetTime calls
};

inline TestAnimator* AsAnimator(Component* c) { return static_cast<TestAnimator*>(c); }

inline const AnimatorDriveCalls kAnimatorCalls = {
    [](Component* c) { return AsAnimator(c)->time; },
    [](Component* c, float t) {
      AsAnimator(c)->time = t;
      ++AsAnimator(c)->sets;
    },
    [](Component*, float) {},
    [](Component*, float) {},
    [](Component*) {},
    nullptr,
    nullptr,
    nullptr,
};

using TestAnimatorFactory = StandInFactory<TestAnimator, AnimationControlComponent::kAnimatorType>;

inline TestAnimatorFactory& TheAnimatorFactory() {
  static TestAnimatorFactory factory;
  return factory;
}

class GunTest : public weapontest::WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    if (HasFatalFailure()) return;
    TheAnimatorFactory().Create();
    AnimationControlComponent_SetAnimatorCalls(&kAnimatorCalls);
    SeekerFumeDesc_Register();
    SeekerFumeMgr::Create();
    const std::string ddf = weapontest::DiscFile("/data/scripts/player.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 2);
    const std::string at = weapontest::DiscFile("/data/objects/guns.at");
    ASSERT_FALSE(at.empty()) << "the test disc's data/objects/guns.at is missing";
    ArchetypeMgr::ParseFile(at.data(), (int)at.size());
    for (const char* n : {"wave_go", "wave_stop", "fumes_go", "fumes_stop", "fumes_done", "fumes_kill", "gun_fire",
                          "gun_cease", "gun_shot", "A"})
      Name(n);
    Log().clear();
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    AnimationControlComponent_SetAnimatorCalls(nullptr);
    WeaponTest::TearDown();
  }
  // One frame: physics, trigger pairs, components, objects, fumes.
  static void Frame(float dt = kStep) {
    HavokPhysics::Update(dt);
    TriggerMgr::Update(dt);
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    SeekerFumeMgr::Update(dt);
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(T::kType)) : nullptr;
  }
  // How often the object's probe heard the message since the log was cleared.
  static int Heard(const char* object, const char* msg) {
    int n = 0;
    for (const std::string& l : Log()) n += l == std::string(object) + ".A.msg " + msg;
    return n;
  }
};

}  // namespace guntest
