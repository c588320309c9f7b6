// The vehicle actions: the seat and the walk round the car that entering plans, the walk's
// waypoints and its failures, getting in and being seated, leaving alone or with everybody
// aboard, braking to a stand, and the horn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actionsvehicle.h"
#include "ai/aiworlddb.h"
#include "core/guest.h"
#include "player/vehicle.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/flooragent.h"

namespace {

// A car of length 4 (front 2.0, rear -2.0 from its centre) and width 2 at a place, turned
// so that its side axis is +x and its forward axis +z. The doors of seats 0 and 2 are on
// the +x side, 1 and 3 on the -x side; the front doors 0.5 ahead of the centre, the back
// ones 0.5 behind.
class TestCar : public Vehicle {
 public:
  explicit TestCar(V_t at = {0, 0, 0}) {
    Corvanth::Math::Identity(&mMtx);
    mMtx.m[12] = at.x, mMtx.m[13] = at.y, mMtx.m[14] = at.z;
  }
  void GetSeatDoorPos(int seat, V_t* out) const override {
    const V_t at = GetPosition();
    const f32 across = (seat == 0 || seat == 2 ? 1.5f : -1.5f) * (mirrored ? -1.0f : 1.0f);
    *out = {at.x + across, at.y, at.z + (seat < 2 ? 0.5f : -0.5f)};
  }
  int GetNumSeats() const override { return seats; }
  float GetFrontExtent() const override { return 2.0f; }
  float GetRearExtent() const override { return -2.0f; }
  float GetWidth() const override { return 2.0f; }
  void Horn() override { ++horns; }
  // Takes the seat without a person getting in.
  void Occupy(int seat) { mapOccupants[seat] = reinterpret_cast<PersonSim*>(this); }

  int seats = 4;
  int horns = 0;
  bool mirrored = false;  // the doors of seats 0 and 2 on the -x side (as the game's cars)
};

// A car simulation that notes the throttles it was given.
class TestCarSim : public CarSim {
 public:
  void SetThrottle(float v) override {
    CarSim::SetThrottle(v);
    throttles.push_back(v);
  }
  std::vector<float> throttles;
};

class VehicleActionTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  void TearDown() override {
    for (ActionBase* a : mActions) ActionMemPool::DeleteAction(a);
    for (AiWorldDbEntry* e : mEntries) e->UnLock();
    AgentFixture::TearDown();
  }
  // An agent (the test's own, or a new one) with a body standing at the point.
  PersonSim* Stand(V_t at, AiNpc* agent = nullptr) {
    if (!agent) agent = mpAgent;
    PersonSim* p = Body(at);
    EXPECT_NE(p, nullptr);
    if (p) agent->PersonUse(p, 0);
    return p;
  }
  AiNpcVariables* Vars() { return &mpAgent->mVars; }
  // A car that outlives the agents and persons (they let go of it at tear-down).
  TestCar* Car(V_t at) {
    mCars.push_back(std::make_unique<TestCar>(at));
    return mCars.back().get();
  }
  // A perception entry for the car, held by the test as well.
  AiWorldDbEntry* EntryOf(Vehicle* car) {
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::kKindVehicle, 10.0f, nullptr, static_cast<void*>(car));
    EXPECT_NE(e, nullptr);
    if (e) {
      e->Lock();
      mEntries.push_back(e);
    }
    return e;
  }
  template <class T, class... Args>
  T* New(Args&&... args) {
    T* a = ActionMemPool::New<T>(std::forward<Args>(args)...);
    EXPECT_NE(a, nullptr);
    if (a) mActions.push_back(a);
    return a;
  }
  void Delete(ActionBase* a) {
    std::erase(mActions, a);
    ActionMemPool::DeleteAction(a);
  }
  MovEnterVehicle* Enter(AiWorldDbEntry* e, int check = 0, int driver = 1, int fetch = 0) {
    MovEnterVehicle* a = New<MovEnterVehicle>(Vars(), e, check, driver, fetch);
    if (a) a->SwitchTo(nullptr);
    return a;
  }
  static void ExpectAt(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
  }

  std::vector<std::unique_ptr<TestCar>> mCars;
  AiNpc* mpAgent = nullptr;
  std::vector<ActionBase*> mActions;
  std::vector<AiWorldDbEntry*> mEntries;
};

TEST_F(VehicleActionTest, TheSeatAndTheWalkRoundTheCarDependOnWhereThePersonStands) {
  AiWorldDbEntry* e = EntryOf(Car({10, 0, 20}));
  ASSERT_NE(e, nullptr);
  PersonSim* p = Stand({0, 0, 0});
  ASSERT_NE(p, nullptr);
  // rel = (side, forward) from the car's centre; seats taken; driving allowed; the seat
  // chosen (-1: none, result 2) and the waypoints in the order they are walked, relative to
  // the car: the corners lie 2.0 beyond its ends (2.0 ahead, -2.0 behind) and its sides.
  const V_t frontPlus = {3, 0, 4}, frontMinus = {-3, 0, 4}, rearPlus = {3, 0, -4}, rearMinus = {-3, 0, -4};
  const V_t door0 = {1.5f, 0, 0.5f}, door2 = {1.5f, 0, -0.5f}, door3 = {-1.5f, 0, -0.5f};
  const struct {
    float side, forward;
    std::vector<int> taken;
    int driver;
    int seat;
    std::vector<V_t> walk;  // relative to the car
  } kCases[] = {
      // The positive side: seat 0 at its own door.
      {3.0f, 0.0f, {}, 1, 0, {door0}},
      // Exactly 1.0 along the side axis counts as the negative side: seat 0 across the
      // car, round the back, its own (negative) corner first.
      {1.0f, 0.0f, {}, 1, 0, {rearMinus, rearPlus, door0}},
      // Seats 0 and 2 taken, 2.0 ahead: seat 3 across, round the front.
      {3.0f, 2.0f, {0, 2}, 1, 3, {frontPlus, frontMinus, door3}},
      // The negative side without driving: seat 3 at its own door.
      {-3.0f, 0.0f, {}, 0, 3, {door3}},
      // The negative side, 3 and 1 taken, no driving: seat 2 across, round the back.
      {-3.0f, 0.5f, {3, 1}, 0, 2, {rearMinus, rearPlus, door2}},
      // Without driving only seat 0 is free: none.
      {3.0f, 0.0f, {1, 2, 3}, 0, -1, {}},
      {-3.0f, 0.0f, {1, 2, 3}, 0, -1, {}},
      // Every seat taken.
      {3.0f, 0.0f, {0, 1, 2, 3}, 1, -1, {}},
  };
  int n = 0;
  for (const auto& k : kCases) {
    TestCar& c = *Car({10, 0, 20});
    for (int s : k.taken) c.Occupy(s);
    e->mpObject = &c;
    p->mPos = {10 + k.side, 0, 20 + k.forward};
    MovEnterVehicle* a = Enter(e, 0, k.driver);
    ASSERT_NE(a, nullptr);
    const std::string what = "case " + std::to_string(n++);
    EXPECT_EQ(c.mRefCount, 1) << what;
    if (k.seat < 0) {
      EXPECT_EQ(a->Update(), kActionFailedBar) << what;
      Delete(a);
      EXPECT_EQ(c.mRefCount, 0) << what;
      continue;
    }
    EXPECT_EQ(a->mSeat, k.seat) << what;
    ASSERT_EQ(a->mnWaypoints, k.walk.size()) << what;
    // Each waypoint becomes the target in turn, reached once the person is within 1.0.
    for (const V_t& rel : k.walk) {
      const V_t want = {10 + rel.x, rel.y, 20 + rel.z};
      EXPECT_EQ(a->Update(), kActionRunning) << what;
      EXPECT_EQ(a->mState, MovEnterVehicle::kStateMoveTo) << what;
      ExpectAt(a->mMoveVars.mTarget, want, what.c_str());
      p->mPos = {want.x + 0.99f, want.y, want.z};
      EXPECT_EQ(a->Update(), kActionRunning) << what;
    }
    EXPECT_EQ(a->mState, MovEnterVehicle::kStateEnter) << what;
    Delete(a);
    EXPECT_EQ(c.mRefCount, 0) << what;
  }

  // A car whose seats 0 and 2 have their doors on the negative side: standing there the
  // person walks to seat 0's door, and from the other side round the back to it.
  const struct {
    float side;
    std::vector<V_t> walk;
  } kMirrored[] = {{-3.0f, {{-1.5f, 0, 0.5f}}}, {3.0f, {{3, 0, -4}, {-3, 0, -4}, {-1.5f, 0, 0.5f}}}};
  for (const auto& k : kMirrored) {
    TestCar& c = *Car({10, 0, 20});
    c.mirrored = true;
    e->mpObject = &c;
    p->mPos = {10 + k.side, 0, 20};
    MovEnterVehicle* a = Enter(e, 0, 1);
    ASSERT_NE(a, nullptr);
    const std::string what = "mirrored, side " + std::to_string(k.side);
    EXPECT_EQ(a->mSeat, 0) << what;
    ASSERT_EQ(a->mnWaypoints, k.walk.size()) << what;
    for (const V_t& rel : k.walk) {
      const V_t want = {10 + rel.x, rel.y, 20 + rel.z};
      EXPECT_EQ(a->Update(), kActionRunning) << what;
      ExpectAt(a->mMoveVars.mTarget, want, what.c_str());
      p->mPos = {want.x + 0.99f, want.y, want.z};
      EXPECT_EQ(a->Update(), kActionRunning) << what;
    }
    EXPECT_EQ(a->mState, MovEnterVehicle::kStateEnter) << what;
    Delete(a);
  }
}

TEST_F(VehicleActionTest, TheWalkTurnsTheAgentEndsBelowADistanceOfOneAndFailsWhenTheCarDrivesOff) {
  TestCar& car = *Car({10, 0, 20});
  AiWorldDbEntry* e = EntryOf(&car);
  ASSERT_NE(e, nullptr);
  PersonSim* p = Stand({13, 0, 20.5f});
  ASSERT_NE(p, nullptr);
  const u8 lockedBefore = e->mLockCount;
  MovEnterVehicle* a = Enter(e);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(e->mLockCount, lockedBefore + 1);
  EXPECT_TRUE(Vars()->mFlags & kAiVarIgnoreAvoidance);
  EXPECT_EQ(a->mMoveVars.mSpeed, 0.5f);
  EXPECT_EQ(a->Update(), kActionRunning);
  // Facing the door (-x of the person): yaw pi, at a full turn a second.
  EXPECT_NEAR(std::fabs(Vars()->mTargetYaw), 3.14159265f, 1e-5f);
  EXPECT_NEAR(Vars()->mTurnRate, 2 * 3.14159265f, 1e-5f);
  // Exactly 1.0 away is not there yet; the step steers the person at the door.
  p->mPos = {12.5f, 0, 20.5f};
  EXPECT_EQ(a->Update(), kActionRunning);
  EXPECT_EQ(a->mState, MovEnterVehicle::kStateMoveTo);
  EXPECT_NEAR(a->mMoveVars.mDistSq, 1.0f, 1e-6f);
  EXPECT_LT(a->mMoveVars.mLastDir.x, 0.0f);
  // The car moving off (faster than 1.0) ends the walk: failed, not barred.
  const V_t slow = {0.9f, 0, 0.3f}, fast = {1.0f, 0, 0.1f};
  car.mVel = slow;
  EXPECT_EQ(a->Update(), kActionRunning);
  car.mVel = fast;
  EXPECT_EQ(a->Update(), kActionFailed);
  EXPECT_EQ(a->Update(), kActionFailed);  // it stays ended
  Delete(a);
  EXPECT_EQ(e->mLockCount, lockedBefore);
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_FALSE(Vars()->mFlags & kAiVarIgnoreAvoidance);

  // With the check flag the car must keep answering one seat.
  car.mVel = {0, 0, 0};
  a = Enter(e, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Update(), kActionRunning);  // the target
  car.seats = 1;
  EXPECT_EQ(a->Update(), kActionRunning);
  car.seats = 4;
  EXPECT_EQ(a->Update(), kActionFailedBar);
  Delete(a);

  // An entry that is no vehicle: failed at once, not barred.
  AiWorldDbEntry* spot = AiWorldDbEntry::Create(AiWorldDbEntry::kKindOther, 5.0f, nullptr, &p->mPos);
  ASSERT_NE(spot, nullptr);
  a = Enter(spot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Update(), kActionFailed);
  EXPECT_EQ(spot->mLockCount, 1);
  Delete(a);  // the last lock: the entry goes back to the pool
}

TEST_F(VehicleActionTest, GettingInSeatsTheAgentWhichThenUsesTheVehicle) {
  TestCar& car = *Car({10, 0, 20});
  AiWorldDbEntry* e = EntryOf(&car);
  ASSERT_NE(e, nullptr);
  PersonSim* p = Stand({11.5f, 0, 20.5f});  // at the door of seat 0
  ASSERT_NE(p, nullptr);
  MovEnterVehicle* a = Enter(e, 0, 1, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Update(), kActionRunning);  // the door is the target
  EXPECT_EQ(a->Update(), kActionRunning);  // reached
  EXPECT_EQ(a->mState, MovEnterVehicle::kStateEnter);
  EXPECT_EQ(a->Update(), kActionRunning);  // gets in
  EXPECT_EQ(a->mState, MovEnterVehicle::kStateEnterWaitDone);
  EXPECT_EQ(p->mState, PersonSim::kStateVehicle);
  EXPECT_EQ(car.GetOccupant(0), p);
  EXPECT_TRUE(Vars()->mFlags & kAiVarBusy);
  // Not seated yet: it waits.
  EXPECT_EQ(a->Update(), kActionRunning);
  EXPECT_EQ(Vars()->mpVehicle, nullptr);
  p->mVehicleSeated = 1;
  EXPECT_EQ(a->Update(), kActionDone);
  EXPECT_EQ(Vars()->mpVehicle, &car);
  EXPECT_TRUE(mpAgent->mFlags & AiNpc::kFlagInVehicle);
  EXPECT_TRUE(mpAgent->mFlags & AiNpc::kFlagFetchSim);
  EXPECT_FALSE(mpAgent->mFlags & AiNpc::kFlagOwnsVehicle);
  EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  // Locks: the action's, the person's and the agent's.
  EXPECT_EQ(car.mRefCount, 3);
  Delete(a);
  EXPECT_EQ(car.mRefCount, 2);

  // A person that cannot get in (the seat taken meanwhile) fails it, barred; one that falls
  // out of the vehicle state before being seated fails it, not barred.
  TestCar& other = *Car({10, 0, 0});
  AiWorldDbEntry* e2 = EntryOf(&other);
  ASSERT_NE(e2, nullptr);
  AiNpc* second = AiSpatialMgr::AiAlloc(8, 1);
  ASSERT_NE(second, nullptr);
  PersonSim* q = Stand({11.5f, 0, 0.5f}, second);
  ASSERT_NE(q, nullptr);
  for (int failing = 0; failing < 2; ++failing) {
    MovEnterVehicle* b = New<MovEnterVehicle>(&second->mVars, e2, 0, 1, 0);
    ASSERT_NE(b, nullptr);
    b->SwitchTo(nullptr);
    EXPECT_EQ(b->Update(), kActionRunning);
    EXPECT_EQ(b->Update(), kActionRunning);
    if (failing == 0) {
      other.Occupy(0);
      EXPECT_EQ(b->Update(), kActionFailedBar);
      other.mapOccupants[0] = nullptr;
    } else {
      EXPECT_EQ(b->Update(), kActionRunning);
      q->ExitState();
      q->EnterState(PersonSim::kStateIdle);
      EXPECT_EQ(b->Update(), kActionFailed);
      EXPECT_FALSE(second->mVars.mFlags & kAiVarBusy);
      EXPECT_EQ(second->mVars.mpVehicle, nullptr);
    }
    Delete(b);
  }
}

TEST_F(VehicleActionTest, LeavingAloneOrWithEverybodyButThePlayerAndEmptySeats) {
  TestCar& car = *Car({0, 0, 0});
  AiNpc* agents[3] = {mpAgent, AiSpatialMgr::AiAlloc(8, 1), AiSpatialMgr::AiAlloc(9, 1)};
  PersonSim* persons[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(agents[i], nullptr);
    persons[i] = Stand({0, 0, 0}, agents[i]);
    ASSERT_NE(persons[i], nullptr);
  }
  // The driver (seat 0), an agent on seat 3, the player's person on seat 2; seat 1 empty.
  const int seats[3] = {0, 3, 2};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(persons[i]->GetIntoVehicle(&car, seats[i], seats[i]), 1);
  persons[2]->SetFlag(PSF_PLAYER);

  // Alone: the agent by its own seat.
  MovExitVehicle* alone = New<MovExitVehicle>(agents[1], 0);
  ASSERT_NE(alone, nullptr);
  alone->SwitchTo(nullptr);
  EXPECT_EQ(agents[1]->mVehicleState, AiNpc::kVehicleLeaving);
  EXPECT_EQ(agents[1]->mSeatToLeave, 3);
  EXPECT_EQ(agents[0]->mVehicleState, AiNpc::kVehicleNormal);
  EXPECT_EQ(alone->Update(), kActionRunning);
  persons[1]->ExitState();
  persons[1]->EnterState(PersonSim::kStateIdle);
  EXPECT_EQ(alone->Update(), kActionDone);
  Delete(alone);

  // Everybody: the agents aboard (the driver by seat 0), not the player's person.
  agents[1]->mVehicleState = AiNpc::kVehicleNormal;
  EXPECT_EQ(car.GetOccupant(3), nullptr);  // the seat was given up
  ASSERT_EQ(persons[1]->GetIntoVehicle(&car, 3, 3), 1);
  mpAgent->mVars.mpVehicle = &car;
  MovExitVehicle* all = New<MovExitVehicle>(mpAgent, 1);
  ASSERT_NE(all, nullptr);
  all->SwitchTo(nullptr);
  EXPECT_EQ(agents[0]->mVehicleState, AiNpc::kVehicleLeaving);
  EXPECT_EQ(agents[0]->mSeatToLeave, 0);
  EXPECT_EQ(agents[1]->mVehicleState, AiNpc::kVehicleLeaving);
  EXPECT_EQ(agents[1]->mSeatToLeave, 3);
  EXPECT_EQ(agents[2]->mVehicleState, AiNpc::kVehicleNormal);
  EXPECT_EQ(all->Update(), kActionRunning);
  mpAgent->mVars.mpVehicle = nullptr;
}

TEST_F(VehicleActionTest, StoppingBrakesUntilAlmostStillAndTheHornSoundsWhenThereIsAVehicle) {
  TestCarSim sim;
  sim.mSpeed = -6.0f;
  Vars()->mpCarSim = &sim;
  MovStopVehicle* stop = New<MovStopVehicle>(Vars());
  ASSERT_NE(stop, nullptr);
  stop->SwitchTo(nullptr);
  EXPECT_EQ(sim.mThrottle, -1.0f);
  EXPECT_EQ(sim.mHold, 1);
  for (float speed : {-6.0f, 3.0f, -1.0f, 1.0f}) {
    sim.mSpeed = speed;
    EXPECT_EQ(stop->Update(), kActionRunning) << speed;
  }
  EXPECT_EQ(sim.throttles, std::vector<float>{-1.0f});
  sim.mSpeed = -0.99f;
  EXPECT_EQ(stop->Update(), kActionDone);
  EXPECT_EQ(sim.mThrottle, 0.0f);
  EXPECT_EQ(sim.mHold, 1);
  // Without a car simulation: done at once, nothing to brake.
  Vars()->mpCarSim = nullptr;
  MovStopVehicle* none = New<MovStopVehicle>(Vars());
  ASSERT_NE(none, nullptr);
  none->SwitchTo(nullptr);
  EXPECT_EQ(none->Update(), kActionDone);

  TestCar& car = *Car({0, 0, 0});
  CarHonkHorn* horn = New<CarHonkHorn>(mpAgent);
  ASSERT_NE(horn, nullptr);
  EXPECT_EQ(horn->Update(), kActionDone);
  EXPECT_EQ(car.horns, 0);
  Vars()->mpVehicle = &car;
  EXPECT_EQ(horn->Update(), kActionDone);
  EXPECT_EQ(car.horns, 1);
  Vars()->mpVehicle = nullptr;
}

}  // namespace

namespace {

// The natives of the vocabulary append the vehicle actions with their arguments as given.
class VehicleNativesTest : public aitest::FloorAgent {};

TEST_F(VehicleNativesTest, TheVehicleFunctionsAppendTheVehicleActions) {
  ASSERT_NE(Stand(), nullptr);
  TestCar car({5, 0, 0});
  AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::kKindVehicle, 10.0f, nullptr, static_cast<void*>(&car));
  ASSERT_NE(e, nullptr);
  e->Lock();
  VM::VarType v;
  VM::SetUserdata(&v, toGuest(e));
  VM::SetVar(Str_Crc32("car_entry"), &v);
  const char* kGoal =
      "function vehicle_goal(self)\n"
      "  mov_entervehicle(car_entry, 1, 0, 1)\n"
      "  mov_exitvehicle(1)\n"
      "  mov_stopvehicle()\n"
      "  car_honkhorn(0)\n"
      "end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kGoal, (int)std::strlen(kGoal), "vehicle_goal.ds"), 1);
  AiNpc::spAiNpc = mpAgent;
  DScriptMgr::CallWithArgs(Str_Crc32("vehicle_goal"), nullptr, 0);
  AiNpc::spAiNpc = nullptr;
  const std::vector<ActionBase*> a = PlanActions();
  ASSERT_EQ(a.size(), 4u);
  auto* enter = dynamic_cast<MovEnterVehicle*>(a[0]);
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->mpEntry, e);
  EXPECT_EQ(e->mLockCount, 2);
  EXPECT_NE(enter->mCheck, 0);
  EXPECT_EQ(enter->mDriverAllowed, 0);
  EXPECT_NE(enter->mFetch, 0);
  auto* exit = dynamic_cast<MovExitVehicle*>(a[1]);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->mpAgent, mpAgent);
  EXPECT_NE(exit->mAll, 0);
  EXPECT_NE(dynamic_cast<MovStopVehicle*>(a[2]), nullptr);
  auto* horn = dynamic_cast<CarHonkHorn*>(a[3]);
  ASSERT_NE(horn, nullptr);
  EXPECT_EQ(horn->mpAgent, mpAgent);
  Plan().Init();
  EXPECT_EQ(e->mLockCount, 1);
  e->UnLock();
}

}  // namespace
