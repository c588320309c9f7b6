// Traffic driving on a road map held by the AI map cells, with the driving tests' car: the
// light at the crossroads, the dummy point's speeds and lead, stop requests and cars ahead, an
// accident and its recovery, dead ends, speed codes past the table and a cell that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/aiclassdesc.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/guest.h"
#include "core/qornhash.h"
#include "core/qornisect.h"
#include "core/qornqueue.h"
#include "core/qornrand.h"
#include "resources/descmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/drivecar.h"
#include "tests/ai/heldmap.h"

namespace {

using drivetest::DriveCar;
constexpr float kDt = 1.0f / 60.0f;

// Cell 6: a crossroads x at the origin (light "Carlight") with north and east starting at it
// and south and west ending at it, each 30 long in two segments, carriageways 6 to the kerb.
// Lane 2 is driven along a section's points, lane -2 against them; a car keeps to the side
// (d.z, -d.x) × 4 of its way d. Tracks: west straight to east and south straight to north;
// their key times are distances. North and east end nowhere. Far off, "long" runs along
// z = 100 in five segments of 40 with the speed codes 0 1 7 3 5 and no links, and "side" ends
// at the uncontrolled "odd", whose only track leads into the one lane of its only exit. Farther
// off, "bends" zigzags north along x 120 and 126 round eight corners of 45 degrees into
// "afterbends", straight on north, in one lane (1, narrow) 2 east of their line; and "block"
// runs north, east and south round two corners each cut at 45 degrees (3 from where its
// sides would meet), its one lane 2 inside its line, which lies 2 outside its carriageway's
// middle; "turnin" runs west into the uncontrolled "turn", whose one track turns north on a
// curve of 2.5 onto "turnout", as the town's block's cars turn out of its crossroads.
const char* kRoads = R"(cell drive 6
box -200 -10 -200 200 10 200
sector pad walk floor 0 ceiling 3 outline -190 -190 -180 -190 -180 -180 -190 -180
rsection north half 6 walk 2 lanes 0 2 0 1 0 start x speed 2 2 points 0 0 -6  0 0 -21  0 0 -36
rsection east half 6 walk 2 lanes 0 2 0 1 0 start x speed 2 2 points 6 0 0  21 0 0  36 0 0
rsection south half 6 walk 2 lanes 0 2 0 1 0 end x speed 2 2 points 0 0 36  0 0 21  0 0 6
rsection west half 6 walk 2 lanes 0 2 0 1 0 end x speed 1 1 points -36 0 0  -21 0 0  -6 0 0
rsection long half 6 walk 2 lanes 0 2 0 1 0 speed 0 1 7 3 5 points -100 0 100  -60 0 100  -20 0 100  20 0 100  60 0 100  100 0 100
rsection side half 6 walk 2 lanes 0 2 0 1 0 end odd speed 1 points -100 0 -100  -60 0 -100
rcross x at 0 0 0 light Carlight facing 15 exits north east south west corners -6 0 -6  6 0 -6  6 0 6  -6 0 6
rwait 0 -7 0 -7
rwait 2 7 0 -7
rwait 4 7 0 7
rwait 6 -7 0 7
rtrack 3 1 1 3 key 0 -6 0 -4 key 12 6 0 -4
rtrack 2 1 0 3 key 0 -4 0 6 key 12 -4 0 -6
rcross odd at -54 0 -100 uncontrolled exits side oddexit - - corners -60 0 -106  -48 0 -106  -48 0 -94  -60 0 -94
rwait 0 -61 0 -107
rwait 2 -47 0 -107
rwait 4 -47 0 -93
rsection oddexit half 6 walk 2 lanes 0 0 0 1 0 start odd speed 1 points -48 0 -100  -20 0 -100
rtrack 0 1 1 3 key 0 -60 0 -104 key 12 -48 0 -104
rsection bends half 2.5 walk 1.5 lanes 0 0 0 1 0 narrow end afterbends points 120 0 -198  120 0 -192  126 0 -186  126 0 -180  120 0 -174  120 0 -168  126 0 -162  126 0 -156  120 0 -150  120 0 -144
rsection afterbends half 2.5 walk 1.5 lanes 0 0 0 1 0 narrow start bends points 120 0 -144  120 0 -120
rsection block half 2.5 walk 1.5 middle 2 lanes 0 0 0 1 0 narrow points -110 0 152  -110 0 158  -110 0 165.828  -105.828 0 170  -96.172 0 170  -92 0 165.828  -92 0 158
rsection turnin half 2.5 walk 1.5 middle 2 lanes 0 0 0 1 0 narrow end turn points -136 0 -174  -151.5 0 -174
rsection turnout half 2.5 walk 1.5 middle 2 lanes 0 0 0 1 0 narrow start turn points -160 0 -168  -160 0 -140
rcross turn at -158 0 -172 uncontrolled exits turnin turnout - - corners -162 0 -176  -151.5 0 -176  -151.5 0 -168  -162 0 -168
rwait 0 -163 0 -177
rwait 2 -150.5 0 -177
rwait 4 -150.5 0 -167
rtrack 0 1 1 3 key 0 -151.5 0 -172 key 4 -155.5 0 -172 key 4.98 -156.46 0 -171.81 key 5.96 -157.27 0 -171.27 key 6.95 -157.81 0 -170.46 key 7.93 -158 0 -169.5 key 9.43 -158 0 -168
)";
constexpr u32 kCell = 6u << 16;
constexpr u32 kNorth = kCell | 0, kEast = kCell | 1, kSouth = kCell | 2, kWest = kCell | 3, kLong = kCell | 4,
              kSide = kCell | 5, kOddExit = kCell | 6, kBends = kCell | 7, kAfterBends = kCell | 8, kBlock = kCell | 9,
              kTurnIn = kCell | 10;
constexpr u32 kX = 0x80000000u | kCell;

// One car with its driver's variables and its action.
struct Driver {
  std::unique_ptr<DriveCar> car;
  AiNpcVariables vars;
  ActionDriveSection* action = nullptr;
  int result = 0;
};

class DriveSectionTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    AiDesc_Register();
    // West to east ("42") for 1000 s, then south to north ("31") for 1000 s.
    const std::string lights = R"(<descriptors>
  <aistoplight name="car_main" type="Carlight">
    <state time="1000.0" openlanes="42"/>
    <state time="1000.0" openlanes="31"/>
  </aistoplight>
</descriptors>)";
    DescMgr::AddXML(lights.data(), (int)lights.size(), 1);
    AiStopLightMgr::Create();
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(kRoads));
    ASSERT_NE(MapCellMgr::GetCellRoad(kCell), nullptr);
    QornRand_Seed(7);
  }
  void TearDown() override {
    for (auto& d : mDrivers)
      if (d->action) ActionMemPool::DeleteAction(d->action);
    mDrivers.clear();
    mMap.Release();
    MapCellMgr::Destroy();
    AiStopLightMgr::Destroy();
    AgentFixture::TearDown();
  }

  // A car at a place on a section's lane (its segment, lane and direction), facing its way, and
  // its driver started.
  Driver* Start(V_t at, float heading, u32 section, u8 segment, int lane, int direction) {
    auto d = std::make_unique<Driver>();
    d->car = std::make_unique<DriveCar>(at, heading);
    d->vars.Init();
    d->vars.mpVehicle = d->car.get();
    d->vars.mRoadSection = (s32)section;
    d->vars.mIntersection = -1;
    d->vars.mSegment = segment;
    d->vars.mLane = (s8)lane;
    d->vars.mPrevLane = (s8)lane;
    d->vars.mDirection = (u8)direction;
    d->vars.mFrameTime = kDt;
    d->action = ActionMemPool::New<ActionDriveSection>(&d->vars);
    EXPECT_NE(d->action, nullptr);
    if (d->action) d->action->SwitchTo(nullptr);
    mDrivers.push_back(std::move(d));
    return mDrivers.back().get();
  }
  // On west's lane 2 (z = -4), x from -36 to -6, heading +x.
  Driver* FromWest(float x) { return Start({x, 0, -4}, 1.5707964f, kWest, x < -21 ? 0 : 1, 2, 0); }
  // One frame: the lights, every driver, then every car moves.
  void Frame() {
    AiStopLightMgr::Update(kDt);
    for (auto& d : mDrivers)
      if (d->action && d->result == 0) d->result = d->action->Update();
    for (auto& d : mDrivers) d->car->Step(kDt);
  }
  template <class F>
  int FramesUntil(int max, F done) {
    for (int i = 0; i < max; ++i) {
      if (done()) return i;
      Frame();
    }
    return -1;
  }
  // The crossing's entry in a driver's queue, or null.
  static ActionDriveSection::RoadEntry* Crossing(const Driver* d) {
    for (int i = 0; i < d->action->mpRoadQueue->count; ++i)
      if (!d->action->Entry(i)->isSection) return d->action->Entry(i);
    return nullptr;
  }
  static bool Registered(const Driver* d, u32 id) {
    HashTab* t = MapCellMgr::HashSectionGet(id);
    return t && HashTab_Find(t, toGuest(d->action)) == d->action;
  }
  // A driver's action ended and its car put out of the way of the next.
  static void Retire(Driver* d) {
    ActionMemPool::DeleteAction(d->action);
    d->action = nullptr;
    d->car->Put({150, 0, 150}, 0.0f);
  }
  // Switches the crossroads' light to its other state.
  static void ToggleLight() { AiStopLightMgr::Update(1000.0f); }

  aitest::HeldMap mMap;
  std::vector<std::unique_ptr<Driver>> mDrivers;
};

// The start: the queue from the car's place, the dummy point at the car at 7.5 and the window
// 7.5² / 5 + 5 + the half length; off the road or inside the crossing nothing starts.
TEST_F(DriveSectionTest, StartsFromTheCarsPlaceOnlyOnASection) {
  Driver* d = FromWest(-30);
  ActionDriveSection* a = d->action;
  ASSERT_EQ(a->mResult, 0);
  ASSERT_EQ(a->mpRoadQueue->count, 3);
  const ActionDriveSection::RoadEntry* first = a->Entry(0);
  EXPECT_EQ(first->id, kWest);
  EXPECT_NEAR(first->progress, 6.0f, 1e-4f);
  EXPECT_NEAR(first->length, 30.0f, 1e-4f);
  EXPECT_EQ(a->Entry(1)->id, kX);
  EXPECT_EQ(a->Entry(1)->direction, 0x31);
  EXPECT_NEAR(a->Entry(1)->length, 12.0f, 1e-4f);
  EXPECT_EQ(a->Entry(2)->id, kEast);
  EXPECT_EQ(a->Entry(2)->lane, 2);
  EXPECT_EQ(a->Entry(2)->direction, 0);
  EXPECT_TRUE(Registered(d, kWest));
  EXPECT_FLOAT_EQ(a->mCurrentSpeed, 7.5f);
  EXPECT_NEAR(a->mDummyTarget.x, -21.0f, 1e-4f);
  EXPECT_NEAR(a->mDummyTarget.z, -4.0f, 1e-4f);
  Frame();
  EXPECT_FLOAT_EQ(a->mStoppingWindow, 16.25f + 2.0f);

  Driver* inside = Start({1, 0, -3}, 1.5707964f, kWest, 1, 2, 0);
  EXPECT_EQ(inside->action->mResult, 2) << "inside the crossing";
  Driver* off = Start({150, 0, -150}, 0, kWest, 1, 2, 0);
  EXPECT_EQ(off->action->mResult, 2) << "off the road";
  EXPECT_EQ(off->action->Update(), 2);
}

// The dummy point with the target 0: 20 per s² while braking hard, else 5; toward a higher
// target 2 per s². It never leads the car by more than 10 and moves at most 1 a frame.
TEST_F(DriveSectionTest, TheDummyPointsSpeedAndLead) {
  Driver* d = FromWest(-30);
  ActionDriveSection* a = d->action;
  a->ObtainDesiredSpeed();
  const struct {
    bool hard;
    float target, from, to;
  } kCases[] = {{true, 0.0f, 7.5f, 7.5f - 20.0f * kDt},
                {false, 0.0f, 7.5f, 7.5f - 5.0f * kDt},
                {false, 0.0f, 0.05f, 0.0f},
                {false, 11.18f, 7.5f, 7.5f + 2.0f * kDt},
                {false, 7.51f, 7.5f, 7.51f}};
  for (const auto& c : kCases) {
    a->mFlags = c.hard ? ActionDriveSection::kFlagHardBraking : 0;
    a->mTargetSpeed = c.target;
    a->mCurrentSpeed = c.from;
    a->ObtainDesiredSpeed();
    EXPECT_NEAR(a->mCurrentSpeed, c.to, 1e-5f) << c.hard << " " << c.target << " " << c.from;
    EXPECT_NEAR(a->mStoppingWindow, c.to * c.to / 5.0f + 5.0f + 2.0f, 1e-4f);
  }
  EXPECT_EQ(d->car->mBraking, 0) << "cleared when speeding up";

  // A car that does not move: the dummy point runs ahead to 10 and waits; with long frames it
  // still moves 1 at most.
  Driver* stuck = Start({-99, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  stuck->vars.mFrameTime = 0.25f;
  V_t last = stuck->action->mDummyPos;
  for (int i = 0; i < 60; ++i) {
    stuck->action->Update();
    const V_t now = stuck->action->mDummyPos;
    EXPECT_LE(std::hypot(now.x - last.x, now.z - last.z), 1.0f + 1e-4f);
    last = now;
  }
  EXPECT_NEAR(last.x, -99.0f + 10.0f, 1.0f) << "waits about 10 ahead";
  EXPECT_LT(last.x, -99.0f + 11.0f);
}

// West to east: the crossing runs at 10, leaving it restores the exit's limit; the car keeps to
// the lanes and the track, registered under the element it is on.
TEST_F(DriveSectionTest, CrossesTheCrossroadsAtTenAndTakesTheExitsLimit) {
  Driver* d = FromWest(-30);
  ActionDriveSection* a = d->action;
  bool sawTen = false, sawInside = false;
  const int n = FramesUntil(60 * 20, [&] {
    const V_t at = d->car->GetPosition();
    EXPECT_NEAR(at.z, -4.0f, 0.8f) << at.x;
    if (a->mDummyState == ActionDriveSection::kDummyIsecMove) {
      EXPECT_FLOAT_EQ(a->mDesiredSpeed, 10.0f);
      sawTen = true;
    }
    if (a->mFlags & ActionDriveSection::kFlagInIntersection) {
      sawInside = true;
      EXPECT_TRUE(Registered(d, kX));
      EXPECT_FALSE(Registered(d, kWest));
    }
    return at.x > 12.0f;
  });
  ASSERT_GE(n, 0);
  EXPECT_TRUE(sawTen);
  EXPECT_TRUE(sawInside);
  EXPECT_EQ(d->vars.mRoadSection, (s32)kEast);
  EXPECT_TRUE(Registered(d, kEast));
  EXPECT_FALSE(Registered(d, kX));
  EXPECT_FLOAT_EQ(a->mDesiredSpeed, ActionDriveSection::tblSpeedLimits[2]);
  EXPECT_EQ(d->result, 0);

  // East ends nowhere: the car stops behind the dummy point at its end.
  ASSERT_GE(FramesUntil(60 * 20, [&] { return a->mDummyState == ActionDriveSection::kDummySegWait; }), 0);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(d->car->Speed(), 0.0f);
  EXPECT_LT(d->car->GetPosition().x, a->mDummyPos.x);
  EXPECT_GT(d->car->GetPosition().x, 24.0f);
  EXPECT_EQ(d->result, 0);
}

// The light closes with the car's window reaching less than 2.0 into the crossing: it stops
// before it and goes on when the light opens. Reaching 2.0 or more: it drives on.
TEST_F(DriveSectionTest, AClosingLightStopsOnlyCarsWhoseWindowIsShortOfTheCrossing) {
  Driver* d = FromWest(-34);
  ActionDriveSection* a = d->action;
  // Up to speed on west (code 1), then the window's first reach into the crossing.
  ASSERT_GE(FramesUntil(60 * 10, [&] {
              const auto* c = Crossing(d);
              return c && c->window > 0.0f && c->window < 2.0f;
            }),
            0);
  ToggleLight();
  Frame();
  EXPECT_EQ(a->mTargetSpeed, 0.0f);
  EXPECT_GT(a->mBrakeTimer, 0.0f);
  // It stops before the crossing and waits there.
  for (int i = 0; i < 60 * 8; ++i) {
    Frame();
    EXPECT_LT(d->car->GetPosition().x + d->car->GetHalfLength(), -6.0f + 0.5f);
  }
  EXPECT_EQ(d->car->Speed(), 0.0f);
  ToggleLight();
  EXPECT_GE(FramesUntil(60 * 10, [&] { return d->car->GetPosition().x > 10.0f; }), 0);

  // A second car whose window already reaches 2.0 into the crossing (its dummy point on the
  // track) when the light closes drives through.
  ActionMemPool::DeleteAction(d->action);
  d->action = nullptr;
  Driver* e = FromWest(-34);
  ASSERT_GE(FramesUntil(60 * 10, [&] { return e->action->mDummyState == ActionDriveSection::kDummyIsecMove; }), 0);
  ASSERT_GE(Crossing(e)->window, 2.0f);
  ToggleLight();
  EXPECT_GE(FramesUntil(60 * 5, [&] {
              EXPECT_GT(e->car->Speed(), 0.0f);
              return e->car->GetPosition().x > 10.0f;
            }),
            0);
}

// A stop-once request brakes hard for 0.5 s and is consumed; a forced stop brakes every frame
// until cleared.
TEST_F(DriveSectionTest, StopRequests) {
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  ActionDriveSection* a = d->action;
  for (int i = 0; i < 60; ++i) Frame();
  const float before = a->mCurrentSpeed;
  d->vars.mFlags |= kAiVarStopOnce;
  Frame();
  EXPECT_EQ(d->vars.mFlags & kAiVarStopOnce, 0) << "consumed";
  EXPECT_EQ(a->mTargetSpeed, 0.0f);
  EXPECT_NEAR(a->mCurrentSpeed, before - 20.0f * kDt, 1e-4f);
  int braking = 0;
  while (a->mTargetSpeed == 0.0f && braking < 120) {
    Frame();
    ++braking;
  }
  EXPECT_NEAR(braking / 60.0f, 0.5f, 2.5f / 60.0f);

  d->vars.mFlags |= kAiVarForceStopVehicle;
  for (int i = 0; i < 120; ++i) {
    Frame();
    EXPECT_EQ(a->mTargetSpeed, 0.0f);
  }
  EXPECT_EQ(d->car->Speed(), 0.0f);
  EXPECT_NE(d->vars.mFlags & kAiVarForceStopVehicle, 0) << "kept";
  d->vars.mFlags &= (u16)~kAiVarForceStopVehicle;
  EXPECT_GE(FramesUntil(60 * 5, [&] { return d->car->Speed() > 0.0f; }), 30);
}

// A car ahead in the lane inside the window stops the follower behind it; one standing in
// another lane, and one coming the other way, do not.
TEST_F(DriveSectionTest, CarsAheadInTheLaneStopTheFollower) {
  Driver* ahead = Start({-50, 0, 96}, 1.5707964f, kLong, 1, 2, 0);
  ahead->vars.mFlags |= kAiVarForceStopVehicle;
  Driver* beside = Start({-70, 0, 100}, 1.5707964f, kLong, 0, 0, 0);
  beside->vars.mFlags |= kAiVarForceStopVehicle;
  Driver* oncoming = Start({-30, 0, 104}, -1.5707964f, kLong, 1, -2, 1);
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  for (int i = 0; i < 60 * 20; ++i) Frame();
  EXPECT_EQ(d->car->Speed(), 0.0f);
  const float gap = ahead->car->GetPosition().x - d->car->GetPosition().x;
  EXPECT_GT(gap, 4.0f);
  EXPECT_LT(gap, 20.0f);
  // The car beside was passed, and the oncoming one has gone by.
  EXPECT_LT(beside->car->GetPosition().x, d->car->GetPosition().x);
  EXPECT_LT(oncoming->car->GetPosition().x, -96.0f);
  ahead->vars.mFlags &= (u16)~kAiVarForceStopVehicle;
  EXPECT_GE(FramesUntil(60 * 10, [&] { return d->car->GetPosition().x > -40.0f; }), 0);
}

// A car coming round the bends stops behind one standing just past them, in the next
// section, however much of the lane it cut at the corners.
TEST_F(DriveSectionTest, ACarComingRoundBendsStopsBehindOneStandingPastThem) {
  Driver* ahead = Start({122, 0, -143}, 0.0f, kAfterBends, 0, 1, 0);
  ahead->vars.mFlags |= kAiVarForceStopVehicle;
  Driver* d = Start({122, 0, -197}, 0.0f, kBends, 0, 1, 0);
  ASSERT_EQ(d->action->mResult, 0);
  float closest = 1e9f;
  for (int i = 0; i < 60 * 20; ++i) {
    Frame();
    const V_t a = ahead->car->GetPosition(), b = d->car->GetPosition();
    closest = std::min(closest, std::hypot(a.x - b.x, a.z - b.z));
  }
  EXPECT_EQ(d->result, 0);
  EXPECT_EQ(d->car->Speed(), 0.0f);
  // Bumper to bumper (two half lengths apart) they would touch.
  EXPECT_GT(closest, 2.0f * d->car->GetHalfLength() + 0.5f);
  EXPECT_LT(closest, 2.0f * d->car->GetHalfLength() + 8.0f);
}

// The line of a lane on a section, point by point.
std::vector<V_t> LaneLine(u32 section, int lane) {
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(section, &road);
  std::vector<V_t> line;
  for (u32 i = 0; s && i < s->numPoints; ++i)
    line.push_back(Corvanth::Math::Add(MapRoad_Point(road, s->centre, i),
                                       Corvanth::Math::Scale(MapRoad_Point(road, s->side, i), 2.0f * (float)lane)));
  return line;
}

// The distance from a car's middle to a line of points (all at the car's height).
float FromWay(const std::vector<V_t>& way, const V_t& p) {
  float best = 1e9f;
  for (size_t k = 0; k + 1 < way.size(); ++k) {
    float t = 0.0f;
    best = std::min(best, std::sqrt(Dist_PointSegment(&way[k], &way[k + 1], &p, &t)));
  }
  return best;
}

// Round the block's corners, each two bends of 45 degrees, a car keeps to its lane: driving
// on, and creeping on as in a queue (going for 1.5 s, standing for 0.5 s), when it pulls away
// each time with its dummy point about 4 ahead round the bends. (Headed straight for the
// dummy point it strayed 1.24 driving on and 1.97 creeping.)
TEST_F(DriveSectionTest, ACarKeepsToItsLaneRoundBendsOf45Degrees) {
  for (const int go : {0, 90}) {
    Driver* d = Start({-108, 0, 153}, 0.0f, kBlock, 0, 1, 0);
    ASSERT_EQ(d->action->mResult, 0);
    const std::vector<V_t> way = LaneLine(kBlock, 1);
    float worst = 0.0f;
    V_t worstAt = {0, 0, 0};
    for (int i = 0; i < 60 * 120; ++i) {
      if (go) {
        if (i % (go + 30) == go) d->vars.mFlags |= kAiVarForceStopVehicle;
        if (i % (go + 30) == 0) d->vars.mFlags &= (u16)~kAiVarForceStopVehicle;
      }
      Frame();
      const V_t at = d->car->GetPosition();
      const float off = FromWay(way, at);
      if (off > worst) worst = off, worstAt = at;
      if (at.x > -100.0f && at.z < 160.0f) break;
    }
    EXPECT_EQ(d->result, 0);
    EXPECT_GT(d->car->GetPosition().x, -95.0f) << "round both corners";
    EXPECT_LT(worst, 0.7f) << (go ? "creeping" : "driving on") << " at " << worstAt.x << " " << worstAt.z;
    Retire(d);
  }
}

// Out of a crossroads on its track, turning on a curve of 2.5, a car keeps to the track as
// it keeps to its lanes before and after it: driving on, and pulling away from a stop just
// short of the crossroads. (Headed straight for the dummy point it strayed 1.13 and 1.52.)
TEST_F(DriveSectionTest, ACarKeepsToTheCrossroadsTrackRoundItsTurn) {
  const std::vector<V_t> way = {{-140, 0, -172},      {-151.5, 0, -172},   {-155.5, 0, -172}, {-156.46, 0, -171.81},
                                {-157.27, 0, -171.27}, {-157.81, 0, -170.46}, {-158, 0, -169.5}, {-158, 0, -168},
                                {-158, 0, -150}};
  for (const bool stop : {false, true}) {
    Driver* d = Start({-140, 0, -172}, -1.5707964f, kTurnIn, 0, 1, 0);
    ASSERT_EQ(d->action->mResult, 0);
    float worst = 0.0f;
    V_t worstAt = {0, 0, 0};
    int goAt = -1;
    for (int i = 0; i < 60 * 30 && d->car->GetPosition().z < -155.0f; ++i) {
      // Stopped short of the crossroads for two seconds.
      if (stop && goAt < 0 && d->car->GetPosition().x < -146.0f) {
        d->vars.mFlags |= kAiVarForceStopVehicle;
        goAt = i + 120;
      }
      if (i == goAt) d->vars.mFlags &= (u16)~kAiVarForceStopVehicle;
      Frame();
      const V_t at = d->car->GetPosition();
      const float off = FromWay(way, at);
      if (off > worst) worst = off, worstAt = at;
    }
    EXPECT_EQ(d->result, 0);
    EXPECT_GT(d->car->GetPosition().z, -155.0f) << "round the turn";
    EXPECT_LT(worst, 0.6f) << (stop ? "pulling away" : "driving on") << " at " << worstAt.x << " " << worstAt.z;
    Retire(d);
  }
}

// Speed codes: segment j takes its code's limit; a code past the table (7) drives at code 5's.
TEST_F(DriveSectionTest, SegmentsTakeTheirLimitsAndCodesPastTheTableTheLast) {
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  ActionDriveSection* a = d->action;
  const float want[] = {6.71f, 11.18f, 29.07f, 20.13f, 29.07f};
  for (u32 segment = 1; segment < 5; ++segment) {
    ASSERT_GE(FramesUntil(60 * 30, [&] { return a->mDummySegment == segment; }), 0) << segment;
    EXPECT_FLOAT_EQ(a->mDesiredSpeed, want[segment]) << segment;
  }
  EXPECT_EQ(d->result, 0);
}

// An exit lane driven in neither direction: the road ends before it, as at a dead end. (A
// road map whose track leads into such a lane never offers the track: the lane is taken away
// once the road map is held.)
TEST_F(DriveSectionTest, AnExitLaneOfNoDirectionEndsTheRoad) {
  MapRoadSection* exit = MapRoad_FindSection(kOddExit, nullptr);
  ASSERT_NE(exit, nullptr);
  exit->laneKinds = 0;
  Driver* d = Start({-96, 0, -104}, 1.5707964f, kSide, 0, 2, 0);
  ActionDriveSection* a = d->action;
  ASSERT_EQ(a->mResult, 0);
  EXPECT_EQ(a->mpRoadQueue->count, 1);
  EXPECT_EQ(a->RoadQueueAdd(), ActionDriveSection::kNothingAdded);
  ASSERT_GE(FramesUntil(60 * 20, [&] { return a->mDummyState == ActionDriveSection::kDummySegWait; }), 0);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(d->car->Speed(), 0.0f);
  EXPECT_LT(d->car->GetPosition().x, -60.0f);
  EXPECT_EQ(d->result, 0);
}

// An accident: the simulation is taken and held (the crashed flag set, the car off the
// registry); once it has settled the car steers back to its lane, the simulation goes back and
// the driving starts again from the car's place.
TEST_F(DriveSectionTest, AnAccidentHandsTheCarToItsSimulationUntilItIsBackOnItsLane) {
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  ActionDriveSection* a = d->action;
  DriveCar* car = d->car.get();
  for (int i = 0; i < 120; ++i) Frame();
  car->accident = 1;
  Frame();
  car->accident = 0;
  EXPECT_EQ(car->acquires, 1);
  EXPECT_EQ(a->mpCarSim, &car->sim);
  EXPECT_EQ(car->sim.mHold, 1);
  EXPECT_NE(d->vars.mFlags & kAiVarCrashed, 0);
  EXPECT_EQ(a->mState, ActionDriveSection::kStateRecoveryEnter);
  EXPECT_FALSE(Registered(d, kLong));
  // The hit turned the car 60 degrees to its left.
  car->sim.Turn(-1.0472f);
  const int settled = FramesUntil(60 * 10, [&] { return a->mState != ActionDriveSection::kStateRecoveryEnter; });
  EXPECT_NEAR(settled / 60.0f, 5.0f, 0.2f) << "waits the recovery time";
  EXPECT_EQ(a->mState, ActionDriveSection::kStateRecovery);
  ASSERT_GE(FramesUntil(60 * 20, [&] { return a->mState == ActionDriveSection::kStateNormal && !a->mCrashed; }), 0);
  EXPECT_EQ(car->releases, 1);
  EXPECT_EQ(a->mpCarSim, nullptr);
  EXPECT_EQ(d->vars.mFlags & kAiVarCrashed, 0);
  EXPECT_TRUE(Registered(d, kLong));
  const float x = car->GetPosition().x;
  ASSERT_GE(FramesUntil(60 * 10, [&] { return car->GetPosition().x > x + 20.0f; }), 0);
  EXPECT_NEAR(car->GetPosition().z, 96.0f, 1.0f) << "back on its lane";
  EXPECT_EQ(d->result, 0);
}

// Recovery that finds the car off the road fails once the car is ready; deleting a driver that
// holds the simulation gives it back held.
TEST_F(DriveSectionTest, RecoveryOffTheRoadFailsOnceTheCarIsReady) {
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  DriveCar* car = d->car.get();
  car->ready_delay = 1.0f;
  for (int i = 0; i < 30; ++i) Frame();
  car->accident = 1;
  Frame();
  car->accident = 0;
  car->sim.mMtx.m[14] = 150.0f;  // thrown off the road
  ASSERT_GE(FramesUntil(60 * 10, [&] { return d->action->mState == ActionDriveSection::kStateRecoveryExit; }), 0);
  EXPECT_EQ(car->releases, 1);
  EXPECT_EQ(d->vars.mFlags & kAiVarCrashed, 0);
  EXPECT_EQ(d->result, 0) << "not before the car is ready";
  EXPECT_GE(FramesUntil(120, [&] { return d->result == 2; }), 50);

  Driver* held = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  held->car->accident = 1;
  Frame();
  ASSERT_EQ(held->car->acquires, 1);
  held->car->sim.SetHold(0);
  ActionMemPool::DeleteAction(held->action);
  held->action = nullptr;
  EXPECT_EQ(held->car->releases, 1);
  EXPECT_EQ(held->car->sim.mHold, 1);
  EXPECT_EQ(held->vars.mFlags & kAiVarCrashed, 0);
  EXPECT_EQ(MapCellMgr::HashSectionGet(kLong), nullptr) << "nobody left on the street";
}

// The cell's road map goes away: the driving fails.
TEST_F(DriveSectionTest, UnloadingTheCellFailsTheDriving) {
  Driver* d = Start({-96, 0, 96}, 1.5707964f, kLong, 0, 2, 0);
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(d->result, 0);
  mMap.Release();
  MapCellMgr::Update(0.0f);
  Frame();
  EXPECT_EQ(d->result, 2);
}

}  // namespace
