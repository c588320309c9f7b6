// Stationary guns at 60 Hz, built from the disc's base, barrel and mount: the yaw limit's
// forbidden arc, the short way round through 0, inputs towards a target point (full size
// behind), scanning back and forth, the stop message every frame while a cut-scene disables
// weapons, the controls, guns missing a part, and a gun taken by the hero through the
// animation control on its base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "components/gameplay/stationaryguncomponent.h"
#include "components/gameplay/weaponcomponent.h"
#include "core/bigendian.h"
#include "tests/components/gameplay/guns/gunfixture.h"

namespace {

using namespace guntest;

const char kHeard[] = R"(<archetypes>
  <archetype name="heard" parent="gun_barrel" persistent="false"><component name="A" type="probe"/></archetype>
  <archetype name="heard" parent="gun_mount" persistent="false"><component name="A" type="probe"/></archetype>
  <archetype name="taken" parent="gun_base" persistent="false">
    <component name="take" type="animationcontrol"><int name="isactive" value="1"/></component>
  </archetype>
</archetypes>)";

int gDisabled = 0;

class StationaryGunTest : public GunTest {
 protected:
  void SetUp() override {
    GunTest::SetUp();
    if (HasFatalFailure()) return;
    ArchetypeMgr::ParseFile(kHeard, (int)std::strlen(kHeard));
    Name("gun_barrel|heard");
    Name("gun_mount|heard");
    Name("gun_base|taken");
    gDisabled = 0;
    StationaryGunComponent_pWeaponsDisabled = [] { return gDisabled; };
  }
  void TearDown() override {
    StationaryGunComponent_pWeaponsDisabled = nullptr;
    GunTest::TearDown();
  }
  // The base at the matrix (of the archetype given); with a barrel (and a mount under it)
  // when asked.
  StationaryGunComponent* Gun(const Mtx_t& m, bool barrel = true, bool mount = true, const char* base = "gun_base") {
    mpBase = Object(base, "base", m);
    if (barrel) {
      mpBarrel = Object("gun_barrel|heard", "barrel", At(0, 0, 0));
      EXPECT_EQ(mpBase->AddChild(mpBarrel, 0, 1), 1);
      if (mount) {
        mpMount = Object("gun_mount|heard", "mount", At(0, 0, 0));
        EXPECT_EQ(mpBarrel->AddChild(mpMount, 0, 1), 1);
      }
    }
    auto* g = Of<StationaryGunComponent>(mpBase);
    EXPECT_NE(g, nullptr);
    return g;
  }
  TestAnimator* YawAnimator() const {
    return AsAnimator(mpBase->GetComponentByType(AnimationControlComponent::kAnimatorType));
  }
  TestAnimator* PitchAnimator() const {
    return AsAnimator(mpBarrel->GetComponentByType(AnimationControlComponent::kAnimatorType));
  }
  static void SetAngle(StationaryGunComponent* g, u32 at, float radians) { be_store<f32>(g->mParams + at, radians); }

  ComponentContainer* mpBase = nullptr;
  ComponentContainer* mpBarrel = nullptr;
  ComponentContainer* mpMount = nullptr;
};

TEST_F(StationaryGunTest, TheYawLimitHoldsTargetsOutOfTheForbiddenArc) {
  StationaryGunComponent* g = Gun(At(0, 0, 0));
  ASSERT_NE(g, nullptr);
  Frame();
  ASSERT_NE(g->mpWeaponContainer, nullptr);
  EXPECT_EQ(g->mpWeaponContainer, mpMount);
  EXPECT_EQ(g->mpWeapon, Of<WeaponComponent>(mpMount)->GetWeapon());
  EXPECT_NE(g->mpWeapon, nullptr);
  SetAngle(g, StationaryGunComponent::kAtYawLimit, 1.5707964f);  // 90 degrees either way
  struct Case {
    float target, held;
  };
  for (const Case& k : {Case{0.3f, 0.25f}, Case{0.6f, 0.75f}, Case{0.5f, 0.25f}, Case{0.2f, 0.2f}, Case{0.8f, 0.8f},
                        Case{0.26f, 0.25f}, Case{0.74f, 0.75f}}) {
    SCOPED_TRACE(k.target);
    g->SetAiming(0.0f, 0.0f);
    g->mTargetYaw = k.target;
    Frame();
    EXPECT_FLOAT_EQ(g->mTargetYaw, k.held);
  }
  // No limit from pi on.
  SetAngle(g, StationaryGunComponent::kAtYawLimit, 3.1415927f);
  g->mTargetYaw = 0.5f;
  Frame();
  EXPECT_FLOAT_EQ(g->mTargetYaw, 0.5f);
  // The pitch target stays between the lowest and highest pitch (-20 and 30 degrees).
  g->SetAiming(0.0f, 1.0f);
  for (int f = 0; f < 120; ++f) Frame();
  EXPECT_NEAR(g->mTargetPitch, 0.5f + 0.5f * 30.0f / 45.0f, 1e-5f);
  g->SetAiming(0.0f, -1.0f);
  for (int f = 0; f < 180; ++f) Frame();
  EXPECT_NEAR(g->mTargetPitch, 0.5f - 0.5f * 20.0f / 45.0f, 1e-5f);
  EXPECT_NEAR(PitchAnimator()->time, g->mPitch, 1e-6f);
}

TEST_F(StationaryGunTest, TheGunTurnsTheShortWayThroughZero) {
  StationaryGunComponent* g = Gun(At(0, 0, 0));
  ASSERT_NE(g, nullptr);
  YawAnimator()->time = 0.9f;  // where the animation stands when the gun finds it
  PitchAnimator()->time = 0.6f;
  g->SetAiming(0.0f, 0.0f);
  g->mTargetYaw = 0.1f;
  g->mTargetPitch = 0.6f;
  Frame();
  // Taken from the animators, then a first step of the following rate (4 a second).
  EXPECT_NEAR(g->mYaw, 0.9f + 0.2f * 4.0f * kStep, 1e-5f);
  EXPECT_NEAR(g->mPitch, 0.6f, 1e-6f);
  bool wrapped = false;
  float last = g->mYaw;
  for (int f = 0; f < 120; ++f) {
    Frame();
    SCOPED_TRACE(f);
    EXPECT_FALSE(g->mYaw > 0.15f && g->mYaw < 0.85f) << g->mYaw;
    if (last > 0.5f && g->mYaw < 0.5f) wrapped = true;
    last = g->mYaw;
    EXPECT_FLOAT_EQ(YawAnimator()->time, g->mYaw);
  }
  EXPECT_TRUE(wrapped);
  EXPECT_NEAR(g->mYaw, 0.1f, 1e-3f);
  // And back the other way from 0.1 to 0.9.
  g->mTargetYaw = 0.9f;
  for (int f = 0; f < 120; ++f) {
    Frame();
    EXPECT_FALSE(g->mYaw > 0.15f && g->mYaw < 0.85f) << g->mYaw;
  }
  EXPECT_NEAR(g->mYaw, 0.9f, 1e-3f);
}

TEST_F(StationaryGunTest, InputsTowardsATargetAreFullSizeWhenItIsBehind) {
  StationaryGunComponent* g = Gun(At(0, 0, 0));
  ASSERT_NE(g, nullptr);
  Frame();
  struct Case {
    V_t target;
    float yaw, pitch;
  };
  // The mount's frame is the world's: in front the inputs are the target's offsets across
  // the axes; behind, full size with their signs.
  const float small = 0.5f / std::sqrt(0.25f + 100.0f);
  const Case cases[] = {
      {{0.5f, 0.5f, 10.0f}, -small, small},
      {{-0.5f, -0.5f, 10.0f}, small, -small},
      {{0.5f, 0.5f, -10.0f}, -1.0f, 1.0f},
      {{-0.5f, -0.5f, -10.0f}, 1.0f, -1.0f},
      {{0.0f, 0.0f, -10.0f}, 1.0f, 1.0f},  // straight behind: nothing across, both 0 or more
      {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},     // at the mount itself: no direction, no input
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.target.x) + " " + std::to_string(k.target.y) + " " + std::to_string(k.target.z));
    g->SetTarget(&k.target);
    Frame();
    EXPECT_EQ(g->mMode, StationaryGunComponent::kTargeting);
    EXPECT_NEAR(g->mYawInput, k.yaw, 1e-5f);
    EXPECT_NEAR(g->mPitchInput, k.pitch, 1e-5f);
    EXPECT_TRUE(std::isfinite(g->mTargetYaw) && std::isfinite(g->mTargetPitch));
  }
}

TEST_F(StationaryGunTest, AScanSwingsBackAndForthWithinItsRange) {
  StationaryGunComponent* g = Gun(At(0, 0, 0));
  ASSERT_NE(g, nullptr);
  PitchAnimator()->time = 0.7f;
  Frame();
  g->SetScan(6.2831853f * 0.1f, 1.0f);
  EXPECT_EQ(g->mMode, StationaryGunComponent::kScanning);
  EXPECT_NEAR(g->mScanLimit, 0.1f, 1e-6f);
  g->SetScan(1.0f, 0.5f);  // already scanning: ignored
  EXPECT_NEAR(g->mScanLimit, 0.1f, 1e-6f);
  EXPECT_EQ(g->mScanRate, 1.0f);
  int turns = 0;
  float lastInput = g->mYawInput;
  for (int f = 0; f < 900; ++f) {
    Frame();
    SCOPED_TRACE(f);
    EXPECT_FALSE(g->mTargetYaw > 0.2f && g->mTargetYaw < 0.8f) << g->mTargetYaw;
    if (g->mYawInput != lastInput) ++turns;
    lastInput = g->mYawInput;
  }
  EXPECT_GE(turns, 3);
  // The barrel levels out meanwhile.
  EXPECT_NEAR(g->mPitch, 0.5f, 1e-2f);
}

TEST_F(StationaryGunTest, WhileWeaponsAreDisabledTheStopMessageGoesOutEveryFrame) {
  StationaryGunComponent* g = Gun(At(0, 0, 0));
  ASSERT_NE(g, nullptr);
  Frame();
  g->StartFiring();
  Weapon* weapon = g->mpWeapon;
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(weapon->mFiring, 1);
  EXPECT_EQ(Heard("barrel", "gun_fire"), 1);
  EXPECT_EQ(Heard("mount", "gun_fire"), 1);
  Log().clear();
  gDisabled = 1;
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(Heard("barrel", "gun_cease"), 5);
  EXPECT_EQ(Heard("mount", "gun_cease"), 5);
  EXPECT_EQ(weapon->mFiring, 0);
  gDisabled = 0;
  Log().clear();
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(Heard("barrel", "gun_cease"), 0);
  g->StopFiring();
  EXPECT_EQ(Heard("mount", "gun_cease"), 1);
}

TEST_F(StationaryGunTest, ControlsAndPlacesOfTheOperator) {
  // At (10, 0, 0) turned a quarter turn: its forward axis is +x.
  const Mtx_t m = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}};
  StationaryGunComponent* g = Gun(m);
  ASSERT_NE(g, nullptr);
  Frame();
  V_t p;
  g->GetInteractPos(&p);
  EXPECT_NEAR(p.x, 9.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  g->GetInteractEnterPos(&p);
  EXPECT_NEAR(p.x, 8.0f, 1e-5f);
  EXPECT_NEAR(g->GetInteractAngle(), 0.0f, 1e-5f);

  EXPECT_EQ(g->StartInteract(), 1);
  EXPECT_EQ(g->mMode, StationaryGunComponent::kAiming);
  EXPECT_EQ(g->StartInteract(), 0);
  g->SetAiming(1.0f, 0.0f);
  Frame();
  EXPECT_GT(g->mTargetYaw, 0.0f);  // turning at a quarter turn a second
  EXPECT_NEAR(g->mTargetYaw, 0.25f * kStep, 1e-5f);
  g->StopInteract();
  const float held = g->mTargetYaw;
  Frame();
  EXPECT_EQ(g->mTargetYaw, held);
  EXPECT_EQ(g->mYawInput, 0.0f);
  g->Reset();
  EXPECT_EQ(g->mMode, StationaryGunComponent::kAiming);
  EXPECT_EQ(g->mTargetYaw, 0.0f);
  EXPECT_EQ(g->mTargetPitch, 0.5f);

  const int locks = mpBase->GetLockCount();
  g->Lock();
  g->Lock();
  EXPECT_EQ(mpBase->GetLockCount(), locks + 2);
  g->Unlock();
  g->Unlock();
  g->Unlock();  // one more than it took: the object keeps its other locks
  EXPECT_EQ(mpBase->GetLockCount(), locks);
  EXPECT_EQ(g->mLockCount, 0);
}

TEST_F(StationaryGunTest, AGunMissingAPartDoesNothing) {
  for (int parts = 0; parts < 2; ++parts) {
    SCOPED_TRACE(parts);
    StationaryGunComponent* g = Gun(At(0, 0, 0), parts == 1, false);
    ASSERT_NE(g, nullptr);
    g->SetAiming(1.0f, 1.0f);
    g->StartFiring();  // nowhere to send it without a barrel
    for (int f = 0; f < 10; ++f) Frame();
    EXPECT_EQ(g->mTargetYaw, 0.0f);
    EXPECT_EQ(g->mTargetPitch, 0.5f);
    EXPECT_EQ(YawAnimator()->sets, 0);
    EXPECT_EQ(g->mpWeaponContainer, nullptr);
    // The mount arrives later: the gun finds it and runs.
    if (parts == 1) {
      mpMount = Object("gun_mount|heard", "mount", At(0, 0, 0));
      ASSERT_EQ(mpBarrel->AddChild(mpMount, 0, 1), 1);
      Frame();
      EXPECT_GT(YawAnimator()->sets, 0);
      EXPECT_GT(g->mTargetYaw, 0.0f);
    }
    mpBase->Release();
    ComponentContainerMgr::Update(kStep);
  }
}

// The hero takes the gun through the animation control on its base: only while it holds it
// does its input aim the gun, and its trigger starts the weapon once however long it is
// held; letting the gun go (the interaction's end) stops the weapon and leaves the gun idle.
TEST_F(StationaryGunTest, TheHeroTakesTheGunByItsAnimationControlAndLetsItGo) {
  StationaryGunComponent* g = Gun(At(0, 0, 0), true, true, "gun_base|taken");
  ASSERT_NE(g, nullptr);
  auto* take = Of<AnimationControlComponent>(mpBase);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->Gun(), g);
  Frame();
  auto* mount = Of<WeaponComponent>(mpMount);
  ASSERT_NE(mount, nullptr);
  ASSERT_NE(mount->GetWeapon(), nullptr);

  take->UpdateGunInput(1.0f, 0.0f, 1);  // not taken: nothing
  Frame();
  EXPECT_EQ(g->mMode, StationaryGunComponent::kIdle);
  EXPECT_EQ(g->mTargetYaw, 0.0f);
  EXPECT_EQ(Heard("mount", "gun_fire"), 0);

  take->StartInteraction(nullptr);
  EXPECT_EQ(g->mMode, StationaryGunComponent::kAiming);
  for (int f = 0; f < 3; ++f) {
    take->UpdateGunInput(1.0f, 0.05f, 1);  // a tilt inside the dead zone counts as none
    Frame();
  }
  EXPECT_NEAR(g->mTargetYaw, 3 * 0.25f * kStep, 1e-5f);
  EXPECT_EQ(g->mTargetPitch, 0.5f);
  EXPECT_EQ(Heard("mount", "gun_fire"), 1);
  EXPECT_NE(mount->GetWeapon()->mFiring, 0);
  take->UpdateGunInput(0.0f, 0.0f, 0);  // the trigger released
  Frame();
  EXPECT_EQ(Heard("mount", "gun_cease"), 1);
  EXPECT_EQ(mount->GetWeapon()->mFiring, 0);
  take->UpdateGunInput(0.0f, 0.0f, 1);
  Frame();
  EXPECT_EQ(Heard("mount", "gun_fire"), 2);

  take->StopInteraction(nullptr);  // let go while firing
  EXPECT_EQ(Heard("mount", "gun_cease"), 2);
  EXPECT_EQ(mount->GetWeapon()->mFiring, 0);
  EXPECT_EQ(g->mMode, StationaryGunComponent::kIdle);
  EXPECT_EQ(take->IsInteracting(), 0);
  const float held = g->mTargetYaw;
  take->UpdateGunInput(1.0f, 0.0f, 1);
  Frame();
  EXPECT_EQ(g->mTargetYaw, held);
  EXPECT_EQ(Heard("mount", "gun_fire"), 2);
}

}  // namespace
