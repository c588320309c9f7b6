// Fixture of the tests of the zip-line, climb and vehicle states: the person fixture with
// a floor whose top is at y = 0 and an animation table with the moves of those states,
// and persons with or without the test body.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"

namespace persontest {

// body_hit lasts 0.5 s; body_walk 0.5 s with a note at 0.25 s; body_idle 1 s with a note
// at 0.5 s; body_run 1 s.
constexpr const char* kRideMoves = R"(<descriptors>
  <animtable name="animtable_ride">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="zipline_in" anim="body_hit"/>
    <set move="zipline" anim="body_run"/>
    <set move="climb_in" anim="body_hit"/>
    <set move="climb_idle" anim="body_idle"/>
    <set move="climb_up" anim="body_run"/>
    <set move="climb_jump_away" anim="body_hit"/>
    <set move="caropenenterleft" anim="body_walk"/>
    <set move="caropenenterright" anim="body_walk"/>
    <set move="carenterleft" anim="body_hit"/>
    <set move="carenterright" anim="body_hit"/>
    <set move="carcloseenterleft" anim="body_walk"/>
    <set move="carcloseenterright" anim="body_walk"/>
    <set move="carswitchtoleft" anim="body_hit"/>
    <set move="carswitchtoright" anim="body_hit"/>
    <set move="caridleleft" anim="body_idle"/>
    <set move="caridleright" anim="body_idle"/>
    <set move="carsteer" anim="body_idle"/>
    <set move="carsteerreverse" anim="body_run"/>
    <set move="caropenexitleft" anim="body_walk"/>
    <set move="caropenexitright" anim="body_walk"/>
    <set move="carexitleft" anim="body_hit"/>
    <set move="carexitright" anim="body_hit"/>
    <set move="carcloseexitleft" anim="body_walk"/>
    <set move="carcloseexitright" anim="body_walk"/>
  </animtable>
</descriptors>)";

class RideFixture : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kRideMoves, (int)std::strlen(kRideMoves), 5);
    DescMgr::Fixup();
    mFloor = AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  // A person of "zoned" at the place, with the test body playing the ride table when
  // asked, the player's when asked, in the vehicle's seat when given one.
  PersonSim* Rider(V_t at, bool body = false, int player = 0, Vehicle* vehicle = nullptr, int seat = -1) {
    PersonSim* p = &mPersons[mNext++];
    p->Create(&at, 0.0f, Desc("zoned"), body ? Body() : nullptr, (int)Str_Crc32("animtable_ride"), 0, 0, vehicle, seat,
              1, 0, player, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  static void ExpectNear(const V_t& a, const V_t& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
  }

  hkRigidBody* mFloor = nullptr;
  int mNext = 0;
};

}  // namespace persontest
