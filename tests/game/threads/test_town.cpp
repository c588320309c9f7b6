// The town (tools/sessions/town.txt), replayed headless in this process at 60 frames a second
// over the test disc: the hero walks to the parked taxi on the long street's south sidewalk,
// gets in with Z, drives it east with A and the stick, sounds its horn with C, brakes it to a
// stand with B and gets out with Z; then it walks up to the rail airplane parked on the grass
// north of the north street (stepping on the way into the box on the north sidewalk that has
// the driver made), which takes it aboard and flies its rail with it once, landing where it
// took off, where the hero gets out with Z, walks into its wing (whose body stops it) and
// walks on. From the north street on, the crowd's cars drive round the block about the hero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/triggercomponent.h"
#include "player/carcomponent.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "player/railairplanecomponent.h"
#include "player/vehicle.h"
#include "resources/aimapstr.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "tests/game/threads/trafficwatch.h"
#include "tests/game/threads/vehiclebodies.h"
#include "tests/game/threads/walkerwatch.h"

namespace {

constexpr const char* kChildEnv = "Z_TOWN_CHILD_OUT";

class Town : public SessionReplayOf<"town"> {};

template <typename C>
C* Of(const char* object) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(object));
  return c ? static_cast<C*>(c->GetComponentByType(C::kType)) : nullptr;
}

int InUse(int kind) { return VehicleMgr::mpMgr ? VehicleMgr::mpMgr->maInUse[kind] : -1; }
// The pool's cars in use but the one the driver's car parked on the south street holds while
// its cell is in.
int CarsBesideTheDrivers() {
  const auto* parked = Of<CarComponent>("town_driverscar");
  return InUse(1) - (parked && parked->mpVehicle ? 1 : 0);
}

// Whether the body of a person standing there (0.4 round, 2.5 high at most) is in one of the
// boxes that have the driver made: across the long street's south sidewalk east of the
// crossroads, and across its north sidewalk west of them.
bool InADriversBox(const V_t& p) {
  auto in = [&p](float x0, float x1, float z0, float z1) {
    return p.x + 0.4f > x0 && p.x - 0.4f < x1 && p.z + 0.4f > z0 && p.z - 0.4f < z1 && p.y < 2.5f;
  };
  return in(48.5f, 49.5f, 24.0f, 26.5f) || in(34.5f, 35.5f, 29.9f, 31.9f);
}

constexpr float kRailLength = 19200.0f;  // the rail airplane's rail, in its time

// The hero is in the town: on the town's AI map block (the one of its road map, cell 9).
bool InTown(const V_t& p) {
  const AiMapHeader* block = MapCellMgr::GetCell(&p);
  return block && block->cellId == (9u << 16) && block->road;
}


TEST_F(Town, TheHeroDrivesTheTaxiLeavesItFliesTheRailAirplaneOnceAndGetsOutWhereItLandsTheSameEveryRun) {
  const bool trace = std::getenv("Z_TOWN_TRACE") != nullptr;
  std::string checkpoints;
  // The drive: the taxi's car, the frames the hero got in and out, the way driven with the
  // hero at the wheel, the steering, the horn, the top speed and the stops, and the pool's
  // cars in use before and after.
  Car* taxi = nullptr;
  int enteredAt = -1, leftAt = -1, carsBefore = -1, carsAfter = -1, stops = 0;
  V_t last = {0, 0, 0};
  float driven = 0.0f, steered = 0.0f, topSpeed = 0.0f, speedLeft = -1.0f, fromSidewalk = 1e9f;
  bool atTheWheel = true, moving = false;
  int hornsBefore = 0, hornsAfter = 0, refsAfter = -1, simAfter = -1;
  V_t triggerAfter = {0, 0, 0};  // where the taxi's trigger was when the hero got out
  // The flight: the rail airplane's vehicle, the frames the flight started, the hero boarded
  // it, the rail's end came and the hero got out, how high it was carried, the farthest it sat
  // from the rail's point, the starts, the rail frame's rows and the planes in use aboard.
  float underRoof = 1e9f;  // the least room between the seated hero's head and the taxi's roof
  Vehicle* plane = nullptr;
  int startedAt = -1, boardedAt = -1, railEndAt = -1, outAt = -1, planesAboard = -1, starts = 0;
  float boardedY = 0.0f, flownUp = 0.0f, offRail = 0.0f, lastRailTime = -1.0f, worstRow = 0.0f;
  V_t railEnd = {0, 0, 0}, outFrom = {0, 0, 0}, tenAfter = {0, 0, 0};
  V_t planeLanded = {0, 0, 0};  // where the plane stood in the last frame the hero was aboard after the rail's end
  int stateTenAfter = -1;
  bool simAfterOut = true;
  V_t taxiStood = {0, 0, 0};  // where the taxi stood a second after the hero got out
  bool taxiStoodSeen = false;
  TrafficWatch traffic;
  // The most traffic cars moving at once while the hero was on foot in the town, the first
  // frame it was seen, and the frames with three or more moving.
  int mostMoving = 0, mostMovingAt = -1, framesThreeMoving = 0, firstThreeMoving = -1;
  WalkerWatch walkers;
  // The plane's frames moving and those it moved tail first, the farthest the rider sat from
  // the middle of the plane while climbing in and aboard and from its seat while seated, its height when first
  // seen and how far it strayed from it once the flight was over, and the deepest a car's body
  // reached into it.
  int planeMoving = 0, tailFirst = 0;
  float fromCockpit = 0.0f, fromSeat = 0.0f, parkedY = -1e9f, offParked = 0.0f, carInPlane = 0.0f;
  V_t lastPlane = {1e9f, 0, 0};
  bool climbing = false;
  // The driver: the first frame the hero stood on foot in one of its boxes, the frame the
  // driver was made and where the hero stood then.
  int inDriversBoxAt = -1, driverMadeAt = -1;
  V_t heroAtDriver = {0, 0, 0};
  while (!PadHost_ReplayFinished() && mFrame < 102 * 60) {
    Frame();
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    Player* player = PlayerMgr::GetPlayer(0);
    if (!hero || !player || gtheUTGame.mState != UTGame::kRun) continue;
    traffic.Observe(mFrame);
    walkers.Observe(mFrame);
    carInPlane = std::max(carInPlane, CarsIntoAirplanes());
    auto* taxiCar = Of<CarComponent>("town_car");
    if (enteredAt < 0 && taxiCar && taxiCar->mpVehicle) taxi = static_cast<Car*>(taxiCar->mpVehicle);
    Vehicle* in = player->mpVehicle;
    if (!in && hero->mState != PersonSim::kStateVehicle && InTown(hero->mPos)) {
      if (traffic.movingNow > mostMoving) mostMoving = traffic.movingNow, mostMovingAt = mFrame;
      if (traffic.movingNow >= 3) {
        ++framesThreeMoving;
        if (firstThreeMoving < 0) firstThreeMoving = mFrame;
      }
    }
    if (inDriversBoxAt < 0 && !in && InADriversBox(hero->mPos)) inDriversBoxAt = mFrame;
    if (const AiNpc* d = AiSpatialMgr::FindAi((int)Str_Crc32("town_driver")); d && d->mVars.mpPerson && driverMadeAt < 0) {
      driverMadeAt = mFrame;
      heroAtDriver = hero->mPos;
    }
    if (mFrame % 60 == 0) checkpoints += Bits(hero->mPos) + (taxi ? " " + Bits(taxi->GetPosition()) : "") + "\n";
    if (trace && mFrame % 30 == 0)
      std::printf(
          "%5d %.2f: hero %.2f %.2f %.2f facing %.2f state %d mode %d taxi %.2f %.2f %.2f speed %.2f cars %d "
          "planes %d\n",
          mFrame, mFrame / 60.0f, hero->mPos.x, hero->mPos.y, hero->mPos.z, hero->mAngle, hero->mState, player->mMode,
          taxi ? taxi->GetPosition().x : 0, taxi ? taxi->GetPosition().y : 0, taxi ? taxi->GetPosition().z : 0,
          taxi ? taxi->mOwnSim.GetForwardSpeed() : 0, InUse(1), InUse(3));
    if (trace && mFrame % 30 == 0)
      if (AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr)
        for (int i = 0; i < m->mActiveCount; ++i)
          if (const AiNpc* a = m->mapActive[i]; a->mPopKind == AiNpc::kPopCar && a->mVars.mpVehicle) {
            const V_t at = a->mVars.mpVehicle->GetPosition(), *v = a->mVars.mpVehicle->GetVelocity();
            std::printf("      traffic %.2f %.2f speed %.2f\n", at.x, at.z, std::hypot(v->x, v->z));
          }
    if (trace && mFrame % 30 == 0)
      if (const AiNpc* d = AiSpatialMgr::FindAi((int)Str_Crc32("town_driver")); d && d->mVars.mpPerson)
        std::printf("      driver %.2f %.2f %.2f state %d stage %.0f car %s\n", d->mVars.mpPerson->mPos.x,
                    d->mVars.mpPerson->mPos.y, d->mVars.mpPerson->mPos.z, d->mVars.mpPerson->mState,
                    ScriptNumber("driver_stage"), d->mVars.mpVehicle ? Bits(d->mVars.mpVehicle->GetPosition()).c_str() : "-");
    // On foot to the taxi: along the south sidewalk's line (z 24..26) once on the street.
    if (enteredAt < 0 && hero->mPos.z > 24.0f) fromSidewalk = std::min(fromSidewalk, hero->mPos.z);
    if (taxi && in == taxi) {
      if (enteredAt < 0) {
        enteredAt = mFrame;
        last = taxi->GetPosition();
        carsBefore = CarsBesideTheDrivers();
        hornsBefore = taxi->mHorns;
      }
      const V_t at = taxi->GetPosition();
      driven += std::hypot(at.x - last.x, at.z - last.z);
      last = at;
      atTheWheel = atTheWheel && (hero->mState == PersonSim::kStateVehicle) && taxi->GetOccupant(0) == hero;
      steered = std::max(steered, std::fabs(taxi->mOwnSim.mWheelAngle));
      const float speed = taxi->mOwnSim.GetSpeed();
      topSpeed = std::max(topSpeed, speed);
      if (moving && speed == 0.0f) ++stops;
      moving = speed > 1.0f || (moving && speed > 0.0f);
      speedLeft = speed;
      // Seated, the hero (upright: its figure is 1.84 high on its feet) is inside the taxi's
      // body, under its roof.
      V_t centre, half;
      if (hero->mVehicleSeated && taxi->mLook.GetBox(&centre, &half))
        underRoof = std::min(underRoof, at.y + centre.y + half.y - (hero->mPos.y + 1.84f));
    } else if (enteredAt >= 0 && leftAt < 0 && !in) {
      leftAt = mFrame;
      carsAfter = CarsBesideTheDrivers();
      hornsAfter = taxi->mHorns;
      refsAfter = taxi->mRefCount;
      simAfter = taxi->IsSimActive();
      if (auto* t = Of<TriggerComponent>("town_car")) triggerAfter = t->mCentre;
    }
    // (Its object goes with its cell: asked for each frame.)
    auto* rail = Of<RailAirplaneComponent>("rail_plane");
    if (rail && rail->IsFlying()) {
      // A start puts the rail back to its beginning.
      if (rail->mRailTime < lastRailTime || lastRailTime < 0.0f) {
        ++starts;
        if (startedAt < 0) startedAt = mFrame;
      }
      lastRailTime = rail->mRailTime;
      if (railEndAt < 0 && rail->mRailTime >= kRailLength) {
        railEndAt = mFrame;
        if (trace) std::printf("rail end at frame %d\n", mFrame);
        railEnd = rail->mRailPos;
      }
      for (int row = 0; row < 2; ++row)
        worstRow = std::max(worstRow, std::fabs(Corvanth::Math::Length(Corvanth::Math::MtxRow(rail->mRailMtx, row)) - 1.0f));
    }
    Vehicle* planeNow = rail && rail->mpAirplane ? rail->mpAirplane->mpVehicle : nullptr;
    if (in && in != taxi && in == planeNow) {
      if (boardedAt < 0) {
        boardedAt = mFrame;
        boardedY = hero->mPos.y;
        plane = in;
        planesAboard = InUse(3);
      }
      flownUp = std::max(flownUp, hero->mPos.y - boardedY);
      if (railEndAt >= 0) planeLanded = in->GetPosition();
      const V_t d = {hero->mPos.x - rail->mRailPos.x, hero->mPos.y - rail->mRailPos.y, hero->mPos.z - rail->mRailPos.z};
      if (hero->mVehicleSeated) offRail = std::max(offRail, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    } else if (boardedAt >= 0 && outAt < 0 && !in) {
      outAt = mFrame;
      outFrom = hero->mPos;
      simAfterOut = planeNow && planeNow->GetRailAirplaneSim();
    }
    // The plane: nose ahead of its way, its rider in the cockpit, no car through it, and left
    // where it landed.
    if (planeNow) {
      const Mtx_t& m = *planeNow->GetMatrix();
      const V_t at = planeNow->GetPosition();
      if (parkedY < -1e8f) parkedY = at.y;
      if (lastPlane.x < 1e8f) {
        const V_t way = {at.x - lastPlane.x, at.y - lastPlane.y, at.z - lastPlane.z};
        if (std::hypot(way.x, way.z) > 0.02f) {
          ++planeMoving;
          // Tail first: more of the step back along the plane than across it. The stick moves
          // the plane across its corridor wherever the rail stands, at its end too while the
          // rider stays aboard: a slide sideways leads with neither end.
          const float along = way.x * m.m[8] + way.y * m.m[9] + way.z * m.m[10];
          const float across = std::sqrt(std::max(0.0f, way.x * way.x + way.y * way.y + way.z * way.z - along * along));
          tailFirst += along < 0.0f && -along >= across;
        }
      }
      lastPlane = at;
      // (From the frame after its climb in started: until then it stands where it boarded.)
      const bool climbed = climbing;
      climbing = in == planeNow && hero->mVehicleSubState >= 202;
      if (in == planeNow && railEndAt < 0 && climbed) {
        fromCockpit = std::max(fromCockpit, std::hypot(hero->mPos.x - at.x, hero->mPos.z - at.z));
        if (hero->mVehicleSeated) {
          V_t seat;
          planeNow->GetSeatPos(0, &seat);
          fromSeat = std::max(fromSeat, std::hypot(hero->mPos.x - seat.x, hero->mPos.z - seat.z));
        }
      }
      // Once the hero is out, neither the plane nor where its rail puts it rises: the stick
      // that walks the hero on moves no empty plane.
      if (railEndAt >= 0 && !in) {
        offParked = std::max(offParked, std::fabs(at.y - parkedY));
        if (rail) offParked = std::max(offParked, std::fabs(rail->mPlanePos.y - parkedY));
      }
    }
    if (leftAt >= 0 && mFrame == leftAt + 60) {
      taxiStood = taxi->GetPosition();
      taxiStoodSeen = true;
    }
    if (railEndAt >= 0 && mFrame == railEndAt + 10 * 60) {
      tenAfter = hero->mPos;
      stateTenAfter = hero->mState;
    }
  }
  const std::string road = Road();
  std::printf("cars over persons: worst %.2f at %.2f %.2f frame %d (%d frames); farthest from a lane %.2f at %.2f %.2f "
              "frame %d; bumps %d (by cars %d)\n",
              traffic.worstOver, traffic.worstOverAt.x, traffic.worstOverAt.z, traffic.worstOverFrame, traffic.framesOver,
              traffic.worstFromLane, traffic.worstFromLaneAt.x, traffic.worstFromLaneAt.z, traffic.worstFromLaneFrame,
              traffic.bumps, traffic.bumpsByCars);
  if (trace)
    std::printf("driver: the hero in its box at frame %d, made at frame %d with the hero at %.2f %.2f\n",
                inDriversBoxAt, driverMadeAt, heroAtDriver.x, heroAtDriver.z);
  // No car's body, while it moved, came over a person; no traffic car strayed farther than 1.0
  // from the line of its lane (each steers for a point 2 along it: about 0.6 off pulling away
  // round a corner of the block; headed straight for its dummy point it cut the corner by 1.8).
  traffic.ExpectOffPersonsAndInLane();
  // Each traffic car found its section as its drive began, and no car went into another.
  traffic.ExpectCarsApart();
  // No car an agent drove came onto a sidewalk (the driver's car held up by the taxi the hero
  // left in its way backs out on the carriageway).
  traffic.ExpectOffTheSidewalks();
  // The walkers kept to the sidewalks but at the crossroads' crossings, and none stood at the
  // crossroads longer than a cycle of its light (20 s).
  walkers.Expect(60 * 30, 20.0f);
  // No car came into the rail airplane, parked north of the street or flying over it.
  EXPECT_EQ(carInPlane, 0.0f);
  EXPECT_FALSE(mCapture->Contains("rror")) << mCapture->Text();
  // Asked for cars (north of z 38), the crowd made them.
  traffic.ExpectCarsWhenAsked();

  // What no run may show, however far the crowd let the hero's walk go. Seated at the taxi's
  // wheel, the hero was inside its body, under its roof. Out of it, the taxi has only its
  // object's lock again and its simulation free, the pool's cars in use are as before, and its
  // trigger went along with it: the hero finds the car where it was left.
  EXPECT_GT(underRoof, 0.0f);
  if (leftAt >= 0) {
    EXPECT_EQ(carsAfter, carsBefore);
    EXPECT_EQ(refsAfter, 1);
    EXPECT_EQ(simAfter, 0);
  }
  if (taxiStoodSeen) {
    EXPECT_NEAR(triggerAfter.x, taxiStood.x, 1e-3f);
    EXPECT_NEAR(triggerAfter.z, taxiStood.z, 1e-3f);
  }
  // The rail airplane's flight started no more than once (a flight over offers none to board
  // again), and it flew nose first, its rider climbing in from beside its cockpit and seated in
  // it, within its corridor, the rail's frame a rotation all the way, to the rail's end where it
  // took off.
  EXPECT_LE(starts, 1);
  EXPECT_EQ(tailFirst, 0);
  EXPECT_LT(fromCockpit, 1.0f);
  EXPECT_LT(fromSeat, 0.01f);
  EXPECT_LT(offRail, 3.0f * std::sqrt(2.0f) + 2.5f);
  EXPECT_LT(worstRow, 1e-4f);
  if (railEndAt >= 0) {
    EXPECT_NEAR(railEnd.x, 37.0f, 0.05f);
    EXPECT_NEAR(railEnd.y, 0.16f, 0.05f);
    EXPECT_NEAR(railEnd.z, 57.0f, 0.05f);
  }
  // Its rider got out there once it stood on the ground (the stick may have left it higher in
  // its corridor: asked out, it came down first), onto the ground beside it, and the flight was
  // over (the plane offers no flight to board again). Left empty, it stayed on the ground to the
  // session's end, whatever the stick did (pulled back at the end of the walk, which would raise
  // it in its corridor).
  if (railEndAt >= 0 && outAt > railEndAt) {
    EXPECT_NEAR(planeLanded.y, railEnd.y, 0.1f);
    EXPECT_LT(outFrom.y, railEnd.y + 0.1f);
    EXPECT_FALSE(simAfterOut);
  }
  EXPECT_LT(offParked, 0.1f);
  std::printf("plane: %d frames moving, %d tail first; rider from the middle %.2f, from the seat %.3f; car into it %.2f; "
              "off its parked height after the flight %.3f\n",
              planeMoving, tailFirst, fromCockpit, fromSeat, carInPlane, offParked);

  // The session's story (storycheck.h).
  Story story;
  // The hero came along the south sidewalk to the taxi and got in with Z at about 49 s.
  ASSERT_GE(enteredAt, 0) << road;
  EXPECT_NEAR(enteredAt / 60.0f, 49.0f, 0.1f);
  EXPECT_LT(fromSidewalk, 26.0f);
  // At the wheel, it drove the taxi more than 30 along the street and back (A, then B through
  // a stand into reverse), steering it with the stick, sounding the horn once with C, and the
  // car came to a stand twice (braked, then rolled out in reverse).
  EXPECT_TRUE(atTheWheel);
  EXPECT_GE(driven, 30.0f);
  EXPECT_GT(topSpeed, 10.0f);
  EXPECT_GT(steered, 0.02f);
  EXPECT_EQ(hornsAfter - hornsBefore, 1);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(speedLeft, 0.0f);
  // It got out with Z, the taxi standing where it was left on the street, the only car of the
  // pool's in use but the driver's.
  ASSERT_GE(leftAt, 0) << road;
  EXPECT_EQ(carsBefore, 1);
  EXPECT_NEAR(taxiStood.z, 29.0f, 0.5f);
  EXPECT_GT(taxiStood.x, 30.0f);
  // Walking up to the rail airplane, whose cell had streamed in (its airplane taken from the
  // pool), the hero boarded it. The flight started once for the boarding (however the hero
  // aboard passed the boarding trigger) and reached the rail's end its length at its speed
  // later (8 s), with the hero aboard: carried up from the ground and back.
  ASSERT_GE(boardedAt, 0) << road;
  EXPECT_GT(boardedAt, leftAt);
  EXPECT_EQ(planesAboard, 1);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(starts, 1);
  ASSERT_GE(railEndAt, 0) << road;
  EXPECT_NEAR(railEndAt - startedAt, 480, 1);
  EXPECT_LE(boardedAt - startedAt, 30);
  EXPECT_GT(planeMoving, 400);
  EXPECT_GT(flownUp, 3.0f);
  // At the rail's end, Z got the hero out beside the plane on the grass where it took off. Ten
  // seconds after the rail's end the hero stands on the ground, away from where it got out: the
  // stick walked it on.
  ASSERT_GE(outAt, 0) << road;
  EXPECT_GT(outAt, railEndAt);
  // The traffic drove round the streets the hero walked: three cars or more were moving at
  // once while it was on foot in the town.
  std::printf("traffic about the hero on foot in the town: at most %d cars moving at once (first at frame %d); three or "
              "more in %d frames, the first %d\n",
              mostMoving, mostMovingAt, framesThreeMoving, firstThreeMoving);
  EXPECT_GE(mostMoving, 3);
  EXPECT_TRUE(stateTenAfter == PersonSim::kStateIdle || stateTenAfter == PersonSim::kStateRun) << stateTenAfter;
  EXPECT_LT(tenAfter.y, 0.1f);
  EXPECT_GT(std::hypot(tenAfter.x - outFrom.x, tenAfter.z - outFrom.z), 3.0f);
  // The driver was made as the hero, out of the taxi, walked east along the north sidewalk into
  // the box there, not before: within a second of it, the hero still by the box.
  ASSERT_GE(inDriversBoxAt, 0) << road;
  ASSERT_GE(driverMadeAt, 0) << road;
  EXPECT_GE(driverMadeAt, inDriversBoxAt) << Bits(heroAtDriver);
  EXPECT_LE(driverMadeAt - inDriversBoxAt, 60);
  EXPECT_NEAR(heroAtDriver.x, 35.0f, 1.5f);
  EXPECT_NEAR(heroAtDriver.z, 30.9f, 1.0f);
  story.End();
  // The same run in a fresh process.
  if (WriteChildCheckpoints(kChildEnv, checkpoints)) return;
  ExpectSameInFreshProcess(kChildEnv, "Town.*", checkpoints);
}

}  // namespace
