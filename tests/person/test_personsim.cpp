// Persons brought to life and back to rest in a physics world stepped at 60 Hz, with the
// test disc's persons, body and the archetypes every person carries: the first state,
// the player's person, the trigger masks, the effects at the body's markers, the
// matrices, the hammer-throw hand-over at destruction and what Destroy leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/skelanimcache.h"
#include "components/gameplay/heatcomponent.h"
#include "components/gameplay/zonecomponent.h"
#include "core/guest.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/gl.h"
#include "resources/descmgr.h"
#include "tests/objects/containertestutil.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using PersonSimTest = PersonFixture;

// How a person is made decides its first state: the "spawner" descriptor gives spawn, "walker"
// gives idle, and a vehicle in the arguments wins over walker's idle.
TEST_F(PersonSimTest, FirstStateBySpawnEffectAndVehicle) {
  EXPECT_EQ(Make(0, "spawner")->mState, PersonSim::kStateSpawn);
  EXPECT_EQ(Make(1, "walker")->mState, PersonSim::kStateIdle);
  EXPECT_NE(toGuest(&mPersons[1]), 0u);
  EXPECT_STREQ(PersonSim::GetStateName(1), "spawn");
  EXPECT_STREQ(PersonSim::GetStateName(9), "being hit");
  EXPECT_STREQ(PersonSim::GetStateName(41), "throw");

  Vehicle car;
  // Person 3 is not made here; its address merely fills seat 0, so the person made next has to
  // land in seat 1.
  car.SeatPerson(&mPersons[3], 0);  // the driver's seat is taken
  Args a;
  a.vehicle = &car;
  PersonSim* p = Make(2, "walker", a);
  EXPECT_EQ(p->mState, PersonSim::kStateVehicle);
  // Seated at once by the one run of the state.
  EXPECT_EQ(p->mVehicleSubState, 1000);
  EXPECT_EQ(p->mVehicleSeated, 1);
  EXPECT_EQ(p->mpVehicle, &car);
  EXPECT_EQ(p->mVehicleSeat, 1);
  EXPECT_EQ(car.mapOccupants[1], p);
  // The one count belongs to p. The direct SeatPerson call above added none, since destroying p
  // alone brings the count down to 0.
  EXPECT_EQ(car.mRefCount, 1);
  // In the vehicle the person is not in the physics yet.
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));
  // Being in the physics and wanting to be in it are two separate flags, so the wish survives the
  // time in the seat.
  EXPECT_TRUE(p->Is(PSF_WANTPHYSICAL));
  // p keeps a pointer to car, which lives on this test's stack, so p has to be destroyed before
  // the function returns. Destroy gives back both the reference and the seat.
  p->Destroy();
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_EQ(car.mapOccupants[1], nullptr);

  // Doors pair up as 0 with 1 and 2 with 3. A number outside these four, here 7, gets the same
  // answer as door 0.
  EXPECT_EQ(Vehicle::GetOppositeDoor(0), 1);
  EXPECT_EQ(Vehicle::GetOppositeDoor(1), 0);
  EXPECT_EQ(Vehicle::GetOppositeDoor(2), 3);
  EXPECT_EQ(Vehicle::GetOppositeDoor(3), 2);
  EXPECT_EQ(Vehicle::GetOppositeDoor(7), 1);
}

TEST_F(PersonSimTest, ThePlayersPersonIsNamedAndItsZoneBodyLiesOnThePlayersLayer) {
  Args a;
  a.player = 1;
  PersonSim* hero = Make(0, "walker", a);
  // Both persons use one descriptor and differ only in place and in the player argument, so a
  // different name, flag or layer below comes from that argument.
  PersonSim* other = Make(1, "walker", Args{{5, 0, 0}});
  EXPECT_EQ(hero->mName, 0x98197A65u);
  EXPECT_TRUE(hero->Is(PSF_PLAYER));
  EXPECT_EQ(other->mName, 0u);
  EXPECT_FALSE(other->Is(PSF_PLAYER));
  for (PersonSim* p : {hero, other}) {
    // A masked comparison: each initial low bit must be set, while further low bits may have been
    // added during creation.
    EXPECT_EQ((u32)p->mFlags & PersonSim::kInitialFlagsLow, PersonSim::kInitialFlagsLow);
    // The flags are wider than 32 bits; the shift looks at the upper part, which has to start out
    // empty.
    EXPECT_EQ(p->mFlags >> 32, 0u);
    EXPECT_TRUE(p->Is(PSF_ZONEBODY | PSF_PHYSICAL));
    EXPECT_EQ(p->mHealth, 1.0f);
    EXPECT_EQ(p->mDeathCause, PersonSim::kCauseNone);
    EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseDamage);
    EXPECT_EQ(p->mShadowKind, 1);
    // Asserted and not just expected, because the layer lambda below dereferences the body.
    ASSERT_NE(p->mpZoneBody, nullptr);
    ASSERT_NE(p->mpZoneList, nullptr);
    EXPECT_NE(p->mpLocoMotion, nullptr);
    EXPECT_NE(p->mpBodyContainer, nullptr);
    EXPECT_NE(p->mpLightState, nullptr);
  }
  // Takes the layer from the filter info in the body's collidable, which is what the physics
  // filters by, and not from a field of the person.
  auto layer = [](PersonSim* p) {
    return HavokPhysics::GetCollisionFilterLayer(p->mpZoneBody->getCollidable()->getCollisionFilterInfo());
  };
  EXPECT_EQ(layer(hero), 25u);
  EXPECT_EQ(layer(other), 26u);
  // The zone body carries the person's name as its object name. The value has its top bit set, so
  // it turns negative in the cast to int.
  EXPECT_EQ(HavokPhysics::GetObjectName(hero->mpZoneBody), (int)0x98197A65);
  // The zone body sits "proxyradius" above the feet.
  EXPECT_FLOAT_EQ(other->mpZoneBody->getPosition().y, 0.4f);
  // x is the person's own x of 5: the body is raised above the feet but not shifted sideways.
  EXPECT_FLOAT_EQ(other->mpZoneBody->getPosition().x, 5.0f);
  // Nothing is expected of these steps except that the world runs with both zone bodies in it.
  Steps(3);

  // Without the zone-body argument there is none, and no zone list.
  PersonSim* plain = Make(2, "walker", Args{{-5, 0, 0}, 0, nullptr, nullptr, -1, 0});
  EXPECT_FALSE(plain->Is(PSF_ZONEBODY));
  EXPECT_EQ(plain->mpZoneBody, nullptr);
  EXPECT_EQ(plain->mpZoneList, nullptr);
}

TEST_F(PersonSimTest, TriggerMasksHeatAndChangeDescDroppingAttract) {
  PersonSim* walker = Make(0, "walker");
  PersonSim* attractor = Make(1, "attractor", Args{{4, 0, 0}});
  // With the heat bit that the object's heat component marks.
  EXPECT_EQ(TriggerMask(walker->mpContainer), kTriggerEnemies | kTriggerPerson | kTriggerHeat);
  // The two masks differ in kTriggerAttract alone, which follows the descriptor: "attractor" sets
  // it and "walker" does not.
  EXPECT_EQ(TriggerMask(attractor->mpContainer), kTriggerEnemies | kTriggerPerson | kTriggerAttract | kTriggerHeat);
  for (PersonSim* p : {walker, attractor}) {
    // The throw trigger has a container and a mask of its own. The mask is the same for both
    // persons, so "attract" does not reach it.
    EXPECT_EQ(TriggerMask(p->mpThrowTriggerContainer), 0x40010080u);
    auto* t = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::kType));
    EXPECT_EQ(t->mpOwner, p);
    ASSERT_NE(p->mpDamageListener, nullptr);
    EXPECT_EQ(p->mpDamageListener->mpUser, p);
  }
  EXPECT_EQ(walker->mpDamageListener->maMasks[0].active, 0xF800000Au);
  // The damage listener follows the descriptor as well: "attract" adds the single bit 0x4000 to
  // the mask that both persons share.
  EXPECT_EQ(attractor->mpDamageListener->maMasks[0].active, 0xF800000Au | 0x4000u);
  auto* heat = static_cast<HeatComponent*>(walker->mpContainer->GetComponentByType(HeatComponent::kType));
  ASSERT_NE(heat, nullptr);
  EXPECT_FLOAT_EQ(heat->currentheat, 2.5f);

  // The new descriptor sets "attract"; the mask keeps only its group and "person".
  hkRigidBody* zone = walker->mpZoneBody;
  // Swaps the descriptor of a living person. Its mask loses kTriggerHeat and does not gain
  // kTriggerAttract, although the new descriptor has it; the person stays physical throughout.
  walker->ChangeDesc(Desc("attractor"));
  EXPECT_EQ(walker->mpDesc, Desc("attractor"));
  EXPECT_EQ(TriggerMask(walker->mpContainer), kTriggerEnemies | kTriggerPerson);
  EXPECT_TRUE(walker->Is(PSF_PHYSICAL));
  // Only the presence of a zone body is checked. The old pointer is not compared, so do not count
  // on the body being the same one after ChangeDesc.
  EXPECT_NE(walker->mpZoneBody, nullptr);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumEntities() >= 1, true);
  (void)zone;
  Steps(2);
}

TEST_F(PersonSimTest, BodyMarkersBonesAndHair) {
  Args a;
  a.body = Body();
  ASSERT_NE(a.body, nullptr);
  // A place off the origin and a turned angle, so that an effect left in the person's local space
  // would fail the marker check below.
  a.pos = {2, 0, 3};
  a.angle = 0.5f;
  PersonSim* p = Make(0, "walker", a);
  ASSERT_NE(p->mpCharacter, nullptr);
  EXPECT_EQ(p->mPelvisBone, 1);
  // A bone that is not found is kept as -1, so an index has to be tested before it is used.
  EXPECT_EQ(p->mSpine1Bone, -1);
  EXPECT_EQ(p->mLeftFootBone, -1);
  ASSERT_NE(p->mpHairCharacter, nullptr);
  EXPECT_NE(p->mpHairDesc, nullptr);
  // "body" at marker 0x23, with the start message; the skeleton has no 0x81 ("eyeleft").
  ASSERT_NE(p->maEffectContainers[0], nullptr);
  EXPECT_EQ(p->maEffectContainers[2], nullptr);
  const Mtx_t* marker = p->GetMarkerMtx(0x23);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(p->GetMarkerMtx(0x81), nullptr);
  V_t expected;
  // Elements 12 to 14 of the marker matrix are its translation. Taken through the person's matrix
  // they give the world position the effect must have.
  const V_t local = {marker->m[12], marker->m[13], marker->m[14]};
  Mtx_MulV(&p->mMtx, &local, &expected);
  const Mtx_t* placed = p->maEffectContainers[0]->GetWorldMtx();
  EXPECT_NEAR(placed->m[12], expected.x, 1e-5f);
  EXPECT_NEAR(placed->m[13], expected.y, 1e-5f);
  EXPECT_NEAR(placed->m[14], expected.z, 1e-5f);
  // The hand effects name rom instances that do not exist: nothing is made.
  EXPECT_EQ(p->mpToolContainer, nullptr);
  // The ids are stored even though no container could be made for them.
  EXPECT_EQ(p->mToolId, Str_Crc32("fx_tool"));
  EXPECT_EQ(p->mWeaponId, Str_Crc32("fx_weapon"));
  p->Loaded();
  p->ChangeAnimTable((int)Str_Crc32("animtable_body"));
  EXPECT_EQ(p->mAnimTable, (int)Str_Crc32("animtable_body"));
}

TEST_F(PersonSimTest, MatricesByYawAndLean) {
  Args a;
  a.pos = {1, 2, 3};
  a.angle = 0.7f;
  PersonSim* p = Make(0, "walker", a);
  const float s = std::sin(0.7f), c = std::cos(0.7f);
  // The rows are side, up, forward and position. At yaw 0 side is (0, 0, -1) and forward is (1, 0,
  // 0), so an unturned person faces along +x.
  const float rows[4][3] = {{s, 0, -c}, {0, 1, 0}, {c, 0, s}, {1, 2, 3}};
  // A row takes four floats, so row r, column k is element 4 * r + k. The fourth column is not
  // compared.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->mMtx.m[4 * r + k], rows[r][k], 1e-6f) << r << "," << k;
  // Without lean the body is drawn 0.01 below the feet.
  EXPECT_NEAR(p->mDrawMtx.m[13], 1.99f, 1e-6f);
  EXPECT_NEAR(p->mDrawMtx.m[0], s, 1e-6f);

  // Lean acts as the sine of the tilt: 0.6 goes with a cosine of sqrt(1 - 0.36) = 0.8. At yaw 0
  // the side row therefore becomes (0.6, 0, -0.8).
  p->mLean = 0.6f;
  p->mAngle = 0.0f;
  // Writing mLean and mAngle changes no matrix by itself; this call works them out anew.
  p->CalcPlayerMtx();
  // L x M: the side row becomes 0.8 side + 0.6 forward.
  EXPECT_NEAR(p->mDrawMtx.m[0], 0.8f * 0.0f + 0.6f * 1.0f, 1e-6f);
  EXPECT_NEAR(p->mDrawMtx.m[2], 0.8f * -1.0f + 0.6f * 0.0f, 1e-6f);
  // The forward row becomes -0.6 side + 0.8 forward, which keeps it at right angles to the side
  // row.
  EXPECT_NEAR(p->mDrawMtx.m[8], -0.6f * 0.0f + 0.8f * 1.0f, 1e-6f);
  EXPECT_EQ(p->mDrawAngle, 0.0f);
}

TEST_F(PersonSimTest, DestroyOfAHeldHammerThrowVictimAbortsThePlayersThrowFirst) {
  Args a;
  a.player = 1;
  PersonSim* hero = Make(0, "walker", a);
  // Making a person with the player argument creates no player record: both lookups answer null
  // until CreatePlayer, and the link from player to person is then set by hand.
  EXPECT_EQ(PlayerMgr::GetPos(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetPlayer(0), nullptr);
  PlayerMgr::CreatePlayer(&a.pos, 0, 0, 0, 0)->mpPersonSim = hero;
  EXPECT_NE(PlayerMgr::GetPos(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetPos(1), nullptr);
  EXPECT_EQ(PlayerMgr::GetPersonSim(0), hero);
  // A hero throwing the victim: its Exit would release a held victim, the abort keeps it.
  struct Case {
    int flying;
    int heroThrowing;  // afterwards
  };
  // In case {0, 0} the victim is in phase 2 and still held, so its Destroy ends the hero's throw.
  // In case {1, 1} it is in phase 4 and already flying, and the hero goes on throwing.
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    PersonSim* victim = Make(1, "walker", Args{{3, 0, 0}});
    victim->ExitState();
    victim->EnterState(PersonSim::kStateHammerThrown);
    victim->mThrownPhase = c.flying ? 4 : 2;
    hero->ExitState();
    // Set between ExitState and EnterState, so that the victim is in place when the throw state is
    // entered.
    hero->mpHammerVictim = victim;
    hero->EnterState(PersonSim::kStateHammerThrow);
    hero->mHammerPhase = 3;
    victim->Destroy();
    EXPECT_EQ(hero->IsHammerThrowing(), c.heroThrowing) << c.flying;
    if (!c.heroThrowing) {
      EXPECT_EQ(hero->mState, PersonSim::kStateIdle);
      EXPECT_EQ(hero->mpHammerVictim, nullptr);
    }
    EXPECT_EQ(victim->mPrevState, PersonSim::kStateHammerThrown);
  }
}

TEST_F(PersonSimTest, CreateThenDestroyLeavesNothingAndTheRecordIsUsedAgain) {
  hkWorld* world = HavokPhysics::GetWorld();
  // The counts are taken before the first person is made; Destroy has to bring them back to these
  // numbers, not to zero.
  const int entities = world->getNumEntities(), phantoms = world->getNumPhantoms();
  const int listeners = TriggerMgr::sMemPoolListeners.NumFree();
  const int handles = TriggerMgr::scBroadPhaseObjects;
  // Both rounds use record 0, first with player 0 and then with player 1, so anything the first
  // round leaves behind would show in the second.
  for (int round = 0; round < 2; ++round) {
    Args a;
    a.body = Body();
    a.player = round;
    PersonSim* p = Make(0, "walker", a);
    EXPECT_EQ(p->mActive, 1);
    EXPECT_GT(CountContainers(), mBaseContainers);
    // Entities and phantoms are added up, since it does not matter here which of the two kinds the
    // person brings in.
    EXPECT_GT(world->getNumEntities() + world->getNumPhantoms(), entities + phantoms);
    Steps(5);
    p->Destroy();
    EXPECT_EQ(p->mActive, 0);
    EXPECT_FALSE(p->Is(PSF_DESTROYING));
    EXPECT_EQ(p->mpLocoMotion, nullptr);
    EXPECT_EQ(p->mpCharacter, nullptr);
    EXPECT_EQ(p->mpHairCharacter, nullptr);
    EXPECT_EQ(p->mpLightState, nullptr);
    EXPECT_EQ(CountContainers(), mBaseContainers) << round;
    EXPECT_EQ(world->getNumEntities(), entities);
    EXPECT_EQ(world->getNumPhantoms(), phantoms);
    // Counts free pool entries, so an unchanged number means that as many listeners were given
    // back as were taken.
    EXPECT_EQ(TriggerMgr::sMemPoolListeners.NumFree(), listeners);
    EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, handles);
    EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
  }
}

TEST_F(PersonSimTest, AnUnknownMovementModeMovesAsNormalWithAConsoleLine) {
  PersonSim* p = Make(0, "stranger");
  ASSERT_NE(p->mpLocoMotion, nullptr);
  EXPECT_TRUE(mConsole->Contains("unknown movement mode"));
  // One frame of motion by hand: the velocity goes in, the new position is worked out, the world
  // is stepped and the motion is updated. The fallback has to get through all four.
  p->mpLocoMotion->SetVelocity(const_cast<V_t*>(&p->mVel));
  p->mpLocoMotion->CalcNewPosition(kStep);
  Steps(1);
  p->mpLocoMotion->UpdateMotion(kStep);
}

TEST_F(PersonSimTest, FlagsLockAndAmbientSoundWithoutChange) {
  PersonSim* p = Make(0, "walker");
  // Two flags go in with one call and one comes out below, which shows that ClrFlag leaves the
  // other bits alone.
  p->SetFlag(PSF_PENDINGKNOCKBACK | PSF_NODIE);
  EXPECT_TRUE(p->Is(PSF_PENDINGKNOCKBACK));
  EXPECT_TRUE(p->Is(PSF_NODIE));
  p->ClrFlag(PSF_PENDINGKNOCKBACK);
  EXPECT_FALSE(p->Is(PSF_PENDINGKNOCKBACK));
  EXPECT_TRUE(p->Is(PSF_NODIE));
  p->Lock();
  p->Lock();
  p->Unlock();
  // Two locks less one unlock leave 1, so a person made by the fixture starts with a count of 0.
  EXPECT_EQ(p->mRefCount, 1);
  // The current sound again changes nothing.
  p->SetAmbientSound(0);
  EXPECT_EQ(p->mpAmbientSound, nullptr);
  EXPECT_EQ(p->mAmbientSoundId, 0u);
  // One object answers to more than one type id, so a caller may ask for the general NomvexObject
  // type and still be given a person.
  EXPECT_TRUE(p->IsNomvexType(0x69F0BC67));
  EXPECT_TRUE(p->IsNomvexType(NomvexObject::kTypeCrc));
  EXPECT_FALSE(p->IsNomvexType(0x1234));
}

}  // namespace
