// Weapon mounts at 60 Hz with the disc's "turret_gun": the weapon at its mount offset and
// aimed 100 ahead or at player 1, the fired message after each update that fired, a moving
// mount, the saved word and drawing; a mount whose descriptor is missing.
#include <gtest/gtest.h>

#include <cstring>

#include "components/gameplay/weaponcomponent.h"
#include "core/bigendian.h"
#include "tests/components/gameplay/guns/gunfixture.h"

namespace {

using namespace guntest;

const char kHeard[] = R"(<archetypes>
  <archetype name="heard" parent="gun_mount" persistent="false"><component name="A" type="probe"/></archetype>
  <archetype name="nameless" persistent="false">
    <component name="weapon" type="weapon">
      <crc32 name="startmessage" value="gun_fire"/>
      <crc32 name="0x5E237E06" value="no_such_gun"/>
      <crc32 name="0x4068594C" value="gun_shot"/>
    </component>
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

V_t gPlayer = {0, 0, 0};
bool gHasPlayer = false;

class WeaponMountTest : public GunTest {
 protected:
  void SetUp() override {
    GunTest::SetUp();
    if (HasFatalFailure()) return;
    ArchetypeMgr::ParseFile(kHeard, (int)std::strlen(kHeard));
    Name("gun_mount|heard");
    gHasPlayer = false;
    WeaponComponent_pPlayerPos = [](int player) { return player == 0 && gHasPlayer ? &gPlayer : nullptr; };
  }
  void TearDown() override {
    WeaponComponent_pPlayerPos = nullptr;
    GunTest::TearDown();
  }
  static V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
  static void ExpectNear(const V_t& a, const V_t& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
  }
};

TEST_F(WeaponMountTest, TheMountFiresItsWeaponAndTellsItsObjectAfterEachShot) {
  // Facing +x at (5, 0, 0): the weapon half a unit ahead, aiming 100 further.
  const Mtx_t m = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1}};
  ComponentContainer* c = Object("gun_mount|heard", "mount1", m);
  auto* w = Of<WeaponComponent>(c);
  ASSERT_NE(w, nullptr);
  Weapon* weapon = w->GetWeapon();
  ASSERT_NE(weapon, nullptr);
  ExpectNear(Row(weapon->mVisualMtx, 3), {5.5f, 0, 0});
  ExpectNear(weapon->mAimPos, {105.5f, 0, 0});
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(Heard("mount1", "gun_shot"), 0);  // not started

  c->SendMsg((int)Name("gun_fire"), 0);
  EXPECT_EQ(weapon->mFiring, 1);
  int shots = 0;
  for (int f = 0; f < 60; ++f) {
    Log().clear();
    Frame();
    SCOPED_TRACE(f);
    EXPECT_EQ(Heard("mount1", "gun_shot"), weapon->mShot ? 1 : 0);
    shots += weapon->mShot;
  }
  EXPECT_GE(shots, 9);  // ten a second
  EXPECT_LE(shots, 11);
  u8 word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(w->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 1u);

  c->SendMsg((int)Name("gun_cease"), 0);
  Log().clear();
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_EQ(Heard("mount1", "gun_shot"), 0);
  w->PersistenceSave(word);
  EXPECT_EQ(be_load<u32>(word), 0u);
  // A saved firing word starts it again; a fresh start follows "isactive" (not set).
  be_store<u32>(word, 1);
  w->PersistenceLoad(word);
  EXPECT_EQ(weapon->mFiring, 1);
  w->PersistenceReset();
  EXPECT_EQ(weapon->mFiring, 0);
  be_store<u32>(w->mParams + WeaponComponent::kAtFiringAtReset, 1);
  w->PersistenceReset();
  EXPECT_EQ(weapon->mFiring, 1);

  // Drawn at once or queued: 2 either way.
  EXPECT_EQ(w->Render(0), 2);
  EXPECT_EQ(w->Render(1), 2);
}

TEST_F(WeaponMountTest, TheWeaponFollowsAMovingMountAndAimsAtThePlayerWhenSoSet) {
  ComponentContainer* c = Object("gun_mount|heard", "mount2", At(0, 0, 0));
  auto* w = Of<WeaponComponent>(c);
  ASSERT_NE(w, nullptr);
  Weapon* weapon = w->GetWeapon();
  ASSERT_NE(weapon, nullptr);
  ExpectNear(Row(weapon->mVisualMtx, 3), {0, 0, 0.5f});
  ExpectNear(weapon->mAimPos, {0, 0, 100.5f});

  // Not movable: moving the object leaves the weapon where it was.
  const Mtx_t there = At(0, 3, 0);
  c->SetLocalMtx(&there);
  Frame();
  ExpectNear(Row(weapon->mVisualMtx, 3), {0, 0, 0.5f});
  // Movable: the weapon and its aim follow.
  c->SetFlags(ComponentContainer::kMovable);
  Frame();
  ExpectNear(Row(weapon->mVisualMtx, 3), {0, 3, 0.5f});
  ExpectNear(weapon->mAimPos, {0, 3, 100.5f});

  // Aiming at player 1, raised by 1, while there is one.
  be_store<u32>(w->mParams + WeaponComponent::kAtAimAtPlayer, 1);
  gPlayer = {4, 0, 9};
  gHasPlayer = true;
  Frame();
  ExpectNear(weapon->mAimPos, {4, 1, 9});
  gPlayer = {-4, 2, 9};
  Frame();
  ExpectNear(weapon->mAimPos, {-4, 3, 9});
  gHasPlayer = false;
  Frame();
  ExpectNear(weapon->mAimPos, {0, 3, 100.5f});
}

TEST_F(WeaponMountTest, AMissingDescriptorMeansNoWeaponAndNoMessageEver) {
  ComponentContainer* c = Object("nameless", "mount3", At(0, 0, 0));
  auto* w = Of<WeaponComponent>(c);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWeapon(), nullptr);
  EXPECT_TRUE(mConsole->Contains("the mount has no weapon"));
  c->SendMsg((int)Name("gun_fire"), 0);
  Log().clear();
  for (int f = 0; f < 60; ++f) Frame();
  EXPECT_EQ(Heard("mount3", "gun_shot"), 0);
  // The saved word is written (0) all the same; loading and resetting do nothing.
  u8 word[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  EXPECT_EQ(w->PersistenceSave(word), word + 4);
  EXPECT_EQ(be_load<u32>(word), 0u);
  be_store<u32>(word, 1);
  EXPECT_EQ(w->PersistenceLoad(word), word + 4);
  w->PersistenceReset();
  EXPECT_EQ(w->Render(0), 2);
  EXPECT_EQ(w->Render(1), 2);
}

}  // namespace
