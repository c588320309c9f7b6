// The vehicle state at 60 Hz over the vehicle double: getting in through the door with
// its opening and closing and a change of seats, the door point too far from the seat
// for a computer-driven person, the driver's steering pose, the held door, getting out
// onto the ground and into the air, a wrecked vehicle, and a body that shows none of it.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "anim/character.h"
#include "player/vehicle.h"
#include "tests/person/ridefixture.h"
#include "tests/person/testvehicle.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;
constexpr int kIdleLeft = 50, kIdleRight = 51, kSteer = 52, kSteerReverse = 53;
constexpr u32 kSilent = 0x3BAC798C;

class VehicleTest : public RideFixture {
 protected:
  // Frames until the person leaves the vehicle state or the phase is reached; the phases
  // seen after each frame, each once in a row.
  static std::vector<int> Run(PersonSim* p, int until, int maxFrames = 600) {
    std::vector<int> seen;
    for (int i = 0; i < maxFrames && p->mState == PersonSim::kStateVehicle; ++i) {
      Frames(p, 1);
      if (p->mState != PersonSim::kStateVehicle) break;
      if (seen.empty() || seen.back() != p->mVehicleSubState) seen.push_back(p->mVehicleSubState);
      if (p->mVehicleSubState == until) break;
    }
    return seen;
  }
  // A vehicle that outlives the persons in it (they are destroyed after the test).
  TestVehicle& NewCar() { return mCars.emplace_back(); }
  static V_t Seat(const Vehicle& car, int seat) {
    V_t at;
    car.GetSeatPos(seat, &at);
    return at;
  }
  static V_t Door(const Vehicle& car, int door) {
    V_t at;
    car.GetDoorPos(door, &at);
    return at;
  }

  std::deque<TestVehicle> mCars;
};

TEST_F(VehicleTest, GettingInThroughTheDoorAndAcrossToTheOtherSeat) {
  TestVehicle& car = NewCar();  // at the origin: side axis +x, forward +z
  PersonSim* p = Rider({-2, 0, 0}, true, 1);
  Frames(p, 3);
  ASSERT_EQ(p->GetIntoVehicle(&car, 0, 1), 1);
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));
  EXPECT_EQ(p->mVehicleSubState, 0);

  // Opening the door: to the door point, the door opens at the animation's note.
  std::vector<int> seen = Run(p, 100);
  EXPECT_EQ(seen, (std::vector<int>{2, 100}));
  ExpectNear(p->mVehicleDoorPos, Door(car, 0), 0.0f, "the door point");
  EXPECT_NEAR(Length(Sub(p->mPos, Door(car, 0))), 0.0f, 0.05f);
  EXPECT_EQ(car.IsDoorOpen(0), 1);

  // Getting in, closing the door behind, across to seat 1, seated.
  int frames = 0;
  bool halfway = false;
  seen.clear();
  while (p->mVehicleSubState != 1000 && frames++ < 300) {
    Frames(p, 1);
    if (seen.empty() || seen.back() != p->mVehicleSubState) seen.push_back(p->mVehicleSubState);
    if (p->mVehicleSubState == 202 && p->mVehicleTime > 0.2f && p->mVehicleTime < 0.3f) {
      // Following from the door point to the seat behind the door, yaw with it.
      const float t = p->mVehicleTime / p->mVehicleAnimLength;
      ExpectNear(p->mPos, Add(Door(car, 0), Scale(Sub(Seat(car, 0), Door(car, 0)), t)), 1e-4f, "getting in");
      EXPECT_NEAR(p->mVehicleAngle, kPi / 2.0f * t, 1e-4f);
      halfway = true;
    }
  }
  EXPECT_TRUE(halfway);
  EXPECT_EQ(seen, (std::vector<int>{200, 202, 300, 302, 400, 402, 1000}));
  EXPECT_EQ(car.IsDoorOpen(0), 0);
  EXPECT_EQ(p->mVehicleDoor, 1);
  Frames(p, 1);
  EXPECT_EQ(p->mVehicleSeated, 1);
  ExpectNear(p->mPos, Seat(car, 1), 0.0f, "on seat 1");
  EXPECT_EQ(p->mVehicleAngle, kPi / 2.0f);
  EXPECT_NEAR(p->mMtx.m[10], 1.0f, 1e-5f);  // facing the vehicle's forward axis
  EXPECT_EQ(p->mMove, kIdleRight);          // a passenger on the right
  EXPECT_EQ(p->IsDriver(), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateVehicle);
  EXPECT_EQ(car.mRefCount, 1);
}

TEST_F(VehicleTest, AComputerDrivenPersonGivesUpADoorTooFarFromTheSeat) {
  TestVehicle& car = NewCar();
  car.mDoorFarther = 1.0f;  // the door point 2.5 m out: 2.1 m from the seat
  PersonSim* npc = Rider({-3, 0, 0}, true);
  Frames(npc, 3);
  ASSERT_EQ(npc->GetIntoVehicle(&car, 0, 0), 1);
  Frames(npc, 2);
  EXPECT_EQ(npc->mState, PersonSim::kStateIdle);
  EXPECT_EQ(npc->mpVehicle, nullptr);
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_EQ(car.mapOccupants[0], nullptr);
  EXPECT_TRUE(npc->Is(PSF_PHYSICAL));

  // The player's person gets in all the same.
  car.CloseDoor(0);
  PersonSim* player = Rider({3, 0, 0}, true, 1);
  Frames(player, 3);
  ASSERT_EQ(player->GetIntoVehicle(&car, 0, 0), 1);
  Run(player, 1000);
  EXPECT_EQ(player->mVehicleSubState, 1000);
  Frames(player, 1);
  EXPECT_EQ(player->mVehicleSeated, 1);
  EXPECT_EQ(player->IsDriver(), 1);
}

TEST_F(VehicleTest, TheDriverShowsTheSteeringAndTheHeldDoorStaysOpen) {
  TestVehicle& car = NewCar();
  PersonSim* p = Rider({0, 0, 0}, true, 1, &car, 0);
  ASSERT_EQ(p->mVehicleSubState, 1000);
  struct Case {
    float steering;
    int reversing;
    float hold;
    int move;
  };
  for (const Case& c : {Case{-1, 0, 0.0f, kSteer}, Case{1, 0, 0.999f, kSteer}, Case{0, 1, 0.5f, kSteerReverse},
                        Case{0.3f, 0, 0.65f, kSteer}, Case{-2, 1, 0.0f, kSteerReverse}}) {
    car.mSteering = c.steering;
    car.mReversing = c.reversing;
    Frames(p, 1);
    EXPECT_NEAR(p->mpCharacter->mfHoldTime, c.hold, 1e-6f) << c.steering;
    EXPECT_EQ(p->mMove, c.move) << c.steering;
  }
  EXPECT_EQ(p->IsDriver(), 1);

  // A door left open is closed from inside, unless the player holds it.
  car.OpenDoor(0);
  p->SetFlag(PSF_HOLDDOOR);
  Frames(p, 40);
  EXPECT_EQ(p->mVehicleSubState, 1000);
  EXPECT_EQ(car.IsDoorOpen(0), 1);
  p->ClrFlag(PSF_HOLDDOOR);
  std::vector<int> seen = Run(p, 1000);
  EXPECT_EQ(seen, (std::vector<int>{300, 302, 400, 1000}));
  EXPECT_EQ(car.IsDoorOpen(0), 0);

  // A passenger on the left rear seat sits in the left-hand pose.
  PersonSim* q = Rider({0, 0, 0}, true, 0, &car, 2);
  Frames(q, 1);
  EXPECT_EQ(q->mMove, kIdleLeft);
  EXPECT_EQ(q->IsDriver(), 0);
}

TEST_F(VehicleTest, GettingOutOntoTheGroundEndsInIdleAndInTheAirInAir) {
  for (const float height : {0.0f, 5.0f}) {
    TestVehicle& car = NewCar();
    car.mMtx.m[13] = height;
    PersonSim* p = Rider({0, height, 0}, true, 1, &car, 0);
    Frames(p, 2);
    ASSERT_EQ(p->LeaveVehicle(-1), 1) << height;
    EXPECT_EQ(p->mVehicleSeat, 0);
    std::vector<int> seen;
    for (int i = 0; i < 300 && p->mState == PersonSim::kStateVehicle; ++i) {
      Frames(p, 1);
      if (p->mState == PersonSim::kStateVehicle && (seen.empty() || seen.back() != p->mVehicleSubState))
        seen.push_back(p->mVehicleSubState);
    }
    EXPECT_EQ(car.mRefCount, 0) << height;
    EXPECT_EQ(car.mapOccupants[0], nullptr) << height;
    EXPECT_EQ(p->mpVehicle, nullptr) << height;
    if (height == 0.0f) {
      // Out through the opened door, which is closed again behind.
      EXPECT_EQ(seen, (std::vector<int>{400, 2000, 2002, 2100, 2102, 2200, 2202, 2300}));
      EXPECT_EQ(p->mState, PersonSim::kStateIdle);
      ExpectNear(p->mPos, Door(car, 0), 0.05f, "at the door");
      EXPECT_EQ(car.IsDoorOpen(0), 0);
    } else {
      EXPECT_EQ(seen, (std::vector<int>{400, 2000, 2002, 2100, 2102})) << height;
      EXPECT_EQ(p->mState, PersonSim::kStateAir);
      EXPECT_EQ(car.IsDoorOpen(0), 1);
    }
    p->Destroy();
  }
}

TEST_F(VehicleTest, AWreckedVehicleKillsItsOccupantsSilently) {
  TestVehicle& car = NewCar();
  PersonSim* p = Rider({0, 0, 0}, true, 0, &car, 1);
  Frames(p, 2);
  car.mWrecked = 1;
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_EQ(p->mDeathCause, kSilent);
  EXPECT_EQ(p->mDeadSubState, 1);  // no death animation
  EXPECT_EQ(p->mpDeadVehicle, &car);
  EXPECT_EQ(car.mapOccupants[1], nullptr);
  EXPECT_EQ(car.mRefCount, 1);  // the dead state's lock
}

TEST_F(VehicleTest, WithoutABodyThePersonGoesInAndOutAtOnce) {
  TestVehicle& car = NewCar();
  PersonSim* p = Rider({-2, 0, 0}, false, 1);
  ASSERT_EQ(p->GetIntoVehicle(&car, 0, 0), 1);
  EXPECT_EQ(Run(p, 1000), (std::vector<int>{100, 200, 300, 400, 1000}));
  Frames(p, 1);
  ExpectNear(p->mPos, Seat(car, 0), 0.0f, "seated");
  ASSERT_EQ(p->LeaveVehicle(-1), 1);
  Frames(p, 10);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  ExpectNear(p->mPos, Door(car, 0), 0.05f, "stepped out at the door");
  EXPECT_EQ(car.mRefCount, 0);

  // A vehicle without moves seats a person across at once.
  TestVehicle& bare = NewCar();
  bare.mNoMoves = 1;
  PersonSim* q = Rider({2, 0, 0}, true, 1);
  Frames(q, 2);
  ASSERT_EQ(q->GetIntoVehicle(&bare, 0, 1), 1);
  EXPECT_EQ(Run(q, 1000), (std::vector<int>{100, 200, 300, 400, 1000}));
  EXPECT_EQ(q->mVehicleDoor, 1);
}

}  // namespace
