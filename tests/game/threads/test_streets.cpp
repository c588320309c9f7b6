// The town's streets (tools/sessions/streets.txt), replayed headless at 60 frames a second over
// the test disc: the hero walks the long street's sidewalk into the town's crowd zone, stands
// at its west end, walks through the crowd past the crossroads to the block east of it, where
// the traffic drives round the block and a driver takes the parked car across town, and goes
// back out and away. The crossroads' light cycles and its signals show it; the crowd's
// pedestrians walk the sidewalks and cross only on green; the traffic's cars stop on red and
// go on green; once the hero has left, the crowd's agents are gone and the persons and cars in
// use are as many as before it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/actionsvehicle.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/trafficlightrendercomponent.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/carcomponent.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/mesh3d_data.h"
#include "render/renderobjbin.h"
#include "resources/cellstr.h"
#include "resources/citymgr.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"
#include "tests/game/threads/bootfixture.h"
#include "tests/game/threads/storycheck.h"
#include "tests/game/threads/trafficwatch.h"
#include "tests/game/threads/vehiclebodies.h"
#include "tests/game/threads/walkerwatch.h"

namespace {

constexpr const char* kChildEnv = "ZENDRABO_STREETS_OUT";

class Streets : public SessionReplayOf<"streets"> {};

// The cars the pool lent the crowd (its kind 0; the level's own cars are of kind 1).
int CrowdCarsInUse() { return VehicleMgr::mpMgr ? VehicleMgr::mpMgr->maInUse[0] : 0; }

// The agents of the spatial manager's active, frozen and fading lists.
template <class F>
void ForEachAgent(F f) {
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!m) return;
  for (AiNpc** list : {m->mapActive, m->mapFrozen, m->mapFading}) {
    const int count = list == m->mapActive ? m->mActiveCount : list == m->mapFrozen ? m->mFrozenCount : m->mFadingCount;
    for (int i = 0; i < count; ++i) f(list[i]);
  }
}

// The agents of the crowd (pedestrians, fares, cars).
int CrowdAgents() {
  int n = 0;
  ForEachAgent([&](AiNpc* a) { n += a->mPopKind >= AiNpc::kPopPedestrian && a->mPopKind <= AiNpc::kPopCar; });
  return n;
}
// The crowd's agents still about: for each, its kind, the list it is in, where it stands and
// what it does.
std::string CrowdLeft() {
  std::string out;
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  if (!m) return out;
  for (AiNpc** list : {m->mapActive, m->mapFrozen, m->mapFading}) {
    const bool active = list == m->mapActive;
    const int count = active ? m->mActiveCount : list == m->mapFrozen ? m->mFrozenCount : m->mFadingCount;
    for (int i = 0; i < count; ++i) {
      const AiNpc* a = list[i];
      if (a->mPopKind < AiNpc::kPopPedestrian || a->mPopKind > AiNpc::kPopCar) continue;
      const V_t at = a->mVars.mpVehicle ? a->mVars.mpVehicle->GetPosition()
                     : a->mVars.mpPerson ? a->mVars.mpPerson->mPos
                                         : V_t{0, 0, 0};
      const ActionBase* now = a->mGoalMgr.mPlan.mpCurrent;
      char line[200];
      std::snprintf(line, sizeof line, "%s (%s) at %.2f %.2f %.2f, action %s\n",
                    a->mPopKind == AiNpc::kPopCar ? "a car" : a->mPopKind == AiNpc::kPopFare ? "a fare" : "a pedestrian",
                    active ? "active" : list == m->mapFrozen ? "frozen" : "fading", at.x, at.y, at.z,
                    now ? typeid(*now).name() : "none");
      out += line;
    }
  }
  return out;
}

// The persons in use but those of the level's own agents (the yard's guards, the driver), which
// come and go with their cells.
int PersonsBesideTheLevels() {
  int placed = 0;
  ForEachAgent([&](AiNpc* a) {
    placed += (a->mPopKind == AiNpc::kPopNone || a->mPopKind == AiNpc::kPopOwned) && a->mVars.mpPerson;
  });
  return PersonsInUse() - placed;
}

// The hero stands in the crowd's zone (x 21..60, z 23.5..60).
bool InZone(const V_t& p) { return p.x >= 21.0f && p.x <= 60.0f && p.z >= 23.5f && p.z <= 60.0f; }

// The crossroads' asphalt (x 38..46, z 24..32), and the roads into it: the long street west
// and east (z 25.5..30.5), the south and north streets (x 39.5..44.5).
bool InCrossroads(const V_t& p) { return p.x > 38.0f && p.x < 46.0f && p.z > 24.0f && p.z < 32.0f; }
bool OnRoad(const V_t& p) {
  return InCrossroads(p) || (p.z >= 25.5f && p.z <= 30.5f) || (p.x >= 39.5f && p.x <= 44.5f);
}

// The crossroads and its light, once the town's road map is in.
struct Crossroads {
  MapRoadData* road = nullptr;
  u32 id = 0;
  bool Find() {
    const V_t centre = {42.0f, 0.5f, 28.0f};
    road = MapCellMgr::GetCellRoad(&centre);
    const MapRoadIntersection* x = road ? MapRoad_FindIntersection(&centre) : nullptr;
    id = x ? (u32)x->id : 0;
    return x != nullptr;
  }
  // The crossing of corner s to corner s + 1 is open now.
  bool CrossingOpen(int s) const { return MapRoad_GetIntersectionTrackState(road, id, (u32)(s << 4 | s)); }
};

// Which lamp of a signal shows in each state of the light "town": the east-west signals are
// green, amber, red, red; the north-south ones red, red, green, amber.
int LitLamp(bool eastWest, int state) {
  static const int kEastWest[4] = {2, 1, 0, 0}, kNorthSouth[4] = {0, 0, 2, 1};
  return (eastWest ? kEastWest : kNorthSouth)[state & 3];
}

// The driver, made as the hero steps into the block east of the crossroads: it walks to the car
// parked on the south street, gets in at the wheel, drives it by the road map over the
// crossroads and west along the long street to its target, stops and gets out. The car stays
// where it stopped for as long as it is there: once the camera has gone far enough for the
// cell it was placed in to go, it goes with it (and comes back to its place with the cell).
struct DriverSeen {
  int madeFrame = -1, walkFrames = 0, inFrame = -1, routeFrame = -1, routeSections = 0, offRoad = 0;
  int crossroadsFrames = 0, stoppedFrame = -1, outFrame = -1;
  bool tookTheParkedCar = false, reachesGoal = false;
  float speedAtStop = 0.0f;
  V_t carAtStop = {0, 0, 0}, outAt = {0, 0, 0};
  V_t parkedAt = {0, 0, 0};  // where the car stood last while its cell was in, once it stopped
  bool parkedSeen = false;
  Vehicle* car = nullptr;
  const ComponentContainer* carContainer = nullptr;
  bool carGone = false;

  // The car the driver left, while the container it came with is still there.
  void WatchParked() {
    if (!car || stoppedFrame < 0 || carGone) return;
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("town_driverscar"));
    const auto* parked = c ? static_cast<VehicleComponent*>(c->GetComponentByType(CarComponent::kType)) : nullptr;
    if (c != carContainer || !parked || parked->mpVehicle != car) {
      carGone = true;
    } else {
      parkedAt = car->GetPosition();
      parkedSeen = true;
    }
  }

  void Observe(int frame) {
    AiNpc* d = AiSpatialMgr::FindAi((int)Str_Crc32("town_driver"));
    if (!d || !d->mVars.mpPerson || outFrame >= 0) return;
    if (madeFrame < 0) madeFrame = frame;
    PersonSim* p = d->mVars.mpPerson;
    ActionBase* current = d->mGoalMgr.mPlan.mpCurrent;
    const int stage = (int)ScriptNumber("driver_stage");
    if (dynamic_cast<MovEnterVehicle*>(current) && p->mState != PersonSim::kStateVehicle) ++walkFrames;
    if (inFrame < 0 && p->mState == PersonSim::kStateVehicle && d->mVars.mpVehicle) {
      inFrame = frame;
      car = d->mVars.mpVehicle;
      ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("town_driverscar"));
      auto* parked = c ? static_cast<VehicleComponent*>(c->GetComponentByType(CarComponent::kType)) : nullptr;
      tookTheParkedCar = parked && parked->mpVehicle == car;
      carContainer = c;
    }
    if (auto* drive = dynamic_cast<MovDriveTo*>(current); drive && drive->mRouteIndex >= 0 && routeFrame < 0) {
      routeFrame = frame;
      routeSections = drive->mRouteIndex + 1;
      reachesGoal = drive->mFlags & MovDriveTo::kFlagReachesGoal;
    }
    if (car && stage == 1) {
      const V_t at = car->GetPosition();
      offRoad += !OnRoad(at);
      crossroadsFrames += InCrossroads(at);
    }
    if (car && stage == 2 && stoppedFrame < 0) {
      stoppedFrame = frame;
      carAtStop = car->GetPosition();
      const V_t* v = car->GetVelocity();
      speedAtStop = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    }
    if (stage == 3 && p->mState != PersonSim::kStateVehicle && !d->mVars.mpVehicle) {
      outFrame = frame;
      outAt = p->mPos;
    }
  }
};

// A traffic car as the test follows it.
struct CarSeen {
  V_t last = {0, 0, 0};
  int stillFrames = 0;
  int stoppedOnRed = -1;  // the way it waited on red (0 east, 1 north), -1 none
  bool inside = false;
};

// The meshes the frame drew, and the data of the callbacks it drew (a person's: the person).
std::vector<const Mesh3d*> gDrawnMeshes;
std::vector<const void*> gDrawnCallbacks;

TEST_F(Streets, TheCrowdAndTheTrafficKeepTheLightADriverCrossesTownAndAllLeaveWithTheHero) {
  // The parked taxi is drawn only where the level's cells are: in the cell the grid stands in
  // (where the camera is) or one beside it.
  ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
    if (obj->kind == kRenderObjMesh) gDrawnMeshes.push_back(obj->m.mesh);
    if (obj->kind == kRenderObjCallback) gDrawnCallbacks.push_back(obj->cb.data);
  };
  int taxiDrawn = 0, taxiDrawnBeyond = 0;
  std::string checkpoints;
  Crossroads cross;
  int lightStates = 0, lastState = -1, stateFrames = 0;
  int signalFramesChecked = 0, signalMismatches = 0;
  int mostPeds = 0, walkingFrames = 0, crossings = 0, crossedOnRed = 0;
  int mostCars = 0, carEntries = 0, carEntriesOnRed = 0, carEntriesOtherWays = 0;
  int wentOnGreen = 0;  // cars that waited on red, then entered on green (from the east)
  int redFrames = 0;    // how long the way in from the east has been red
  int beforePersons = -1, beforeCars = -1;
  int leftFrame = -1, drainedFrame = -1;
  bool wasInZone = false;
  std::map<const ActionWalkIntersection*, u8> waitCodes;
  std::map<const AiNpc*, V_t> lastPos;
  std::map<const AiNpc*, CarSeen> cars;
  std::set<u32> heroBodies, pedestrianBodies;  // the bodies the hero and the pedestrians were drawn with
  DriverSeen driver;
  TrafficWatch traffic;
  WalkerWatch walkers;
  float carInPlane = 0.0f;  // the deepest a car's body reached into the parked airplane's
  while (!PadHost_ReplayFinished() && mFrame < 135 * 60) {
    // The crossings' light as the frame's pedestrians see it (the light moves after them).
    bool open[4] = {};
    const bool haveCross = cross.road ? true : cross.Find();
    if (haveCross)
      for (int s = 0; s < 4; ++s) open[s] = cross.CrossingOpen(s);
    gDrawnMeshes.clear();
    gDrawnCallbacks.clear();
    Frame();
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("town_car")))
      if (auto* car = static_cast<CarComponent*>(c->GetComponentByType(CarComponent::kType)); car && car->mpVehicle) {
        const auto* taxi = static_cast<const Car*>(car->mpVehicle);
        const Mesh3dStr* body = taxi->mLook.mpBodyMesh;
        const CityMgrPub* grid = CityMgrPub_GetCityMgr();
        if (body && grid &&
            std::find(gDrawnMeshes.begin(), gDrawnMeshes.end(), body->Mesh3d()) != gDrawnMeshes.end()) {
          ++taxiDrawn;
          taxiDrawnBeyond += DrawnWatch::BeyondTheCellsBeside(taxi->GetPosition());
        }
      }
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
    AiStopLightMgr* lights = AiStopLightMgr::spAiStopLightMgr;
    if (!hero || !crowd || gtheUTGame.mState != UTGame::kRun) continue;
    traffic.Observe(mFrame);
    walkers.Observe(mFrame);
    carInPlane = std::max(carInPlane, CarsIntoAirplanes());
    if (!MapCellMgr::GetCellRoad(&hero->mPos)) cross.road = nullptr;  // the block may go
    if (const u32 body = DrawnBody(hero)) heroBodies.insert(body);
    ForEachAgent([&](AiNpc* a) {
      if (a->mPopKind != AiNpc::kPopPedestrian) return;
      if (const u32 body = DrawnBody(a->mVars.mpPerson)) pedestrianBodies.insert(body);
    });

    // The light cycles through its four states.
    const int state = lights && lights->mNumLights ? (int)lights->mpStateIndex[0] : -1;
    if (state != lastState) {
      ++lightStates;
      stateFrames = 0;
    }
    lastState = state;
    ++stateFrames;
    // Each signal there shows its lamp of the state (from the frame after the state began).
    for (const char* name : {"town_signal_w", "town_signal_e", "town_signal_n", "town_signal_s"}) {
      ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32(name));
      auto* lamps = c ? static_cast<TrafficLightRenderComponent*>(c->GetComponentByType(TrafficLightRenderComponent::kType))
                      : nullptr;
      if (!lamps || state < 0 || stateFrames < 2) continue;
      const char way = name[sizeof "town_signal_" - 1];
      const bool eastWest = way == 'w' || way == 'e';
      const int lit = LitLamp(eastWest, state);
      ++signalFramesChecked;
      for (int i = 0; i < 3; ++i) signalMismatches += lamps->mLit[i] != (i == lit ? 1 : 0);
    }
    redFrames = state >= 0 && LitLamp(true, state) == 0 ? redFrames + 1 : 0;

    const bool inZone = InZone(hero->mPos);
    if (inZone && !wasInZone && beforePersons < 0) {
      beforePersons = PersonsBesideTheLevels();
      beforeCars = CrowdCarsInUse();
    }
    if (!inZone && wasInZone) leftFrame = mFrame;
    wasInZone = inZone;
    if (inZone) mostPeds = std::max(mostPeds, (int)crowd->mPedestrians);

    // Pedestrians walking the road: their road walk moves them; at the crossroads each choice of
    // a waiting point on the next corner is a crossing, made only while its light is green.
    int carsNow = 0;
    ForEachAgent([&](AiNpc* a) {
      if (a->mPopKind == AiNpc::kPopCar && a->mVars.mpVehicle) {
        ++carsNow;
        // A traffic car: standing still by the crossroads while its way in is red, it waits;
        // it enters the crossroads only on green (or amber, or early in the red: a car already
        // at the line when the amber ended goes on).
        const V_t at = a->mVars.mpVehicle->GetPosition();
        auto [it, added] = cars.emplace(a, CarSeen{at});
        CarSeen& seen = it->second;
        const float moved = std::hypot(at.x - seen.last.x, at.z - seen.last.z);
        seen.stillFrames = moved < 0.002f ? seen.stillFrames + 1 : 0;
        const bool waiting = at.x >= 46.0f && at.x < 58.0f && at.z > 26.0f && at.z < 30.0f;
        if (waiting && seen.stillFrames > 30 && redFrames > 30) seen.stoppedOnRed = 0;
        const bool inside = InCrossroads(at);
        if (inside && !seen.inside && !added) {
          ++carEntries;
          if (seen.last.x < 46.0f)
            ++carEntriesOtherWays;
          else if (redFrames > 90)
            ++carEntriesOnRed;
          else if (seen.stoppedOnRed == 0 && redFrames == 0)
            ++wentOnGreen;
          seen.stoppedOnRed = -1;
        }
        seen.inside = inside;
        seen.last = at;
        return;
      }
      if (a->mPopKind != AiNpc::kPopPedestrian || !a->mVars.mpPerson) return;
      const V_t at = a->mVars.mpPerson->mPos;
      ActionBase* current = a->mGoalMgr.mPlan.mpCurrent;
      const auto found = lastPos.find(a);
      if (dynamic_cast<ActionWalkRoad*>(current) && found != lastPos.end() &&
          std::hypot(at.x - found->second.x, at.z - found->second.z) > 0.001f)
        ++walkingFrames;
      lastPos[a] = at;
      auto* walk = dynamic_cast<ActionWalkIntersection*>(current);
      if (!walk || walk->mWaitCode == ActionWalkIntersection::kArriving) return;
      auto [it, added] = waitCodes.emplace(walk, walk->mWaitCode);
      if (!added && it->second == walk->mWaitCode) return;
      it->second = walk->mWaitCode;
      const int from = (walk->mWaitCode >> 4) >> 1, to = (walk->mWaitCode & 15) >> 1;
      if (from == to) return;
      ++crossings;
      const int corner = to == (from + 1) % 4 ? from : to;
      if (!open[corner]) ++crossedOnRed;
    });
    if (inZone) mostCars = std::max(mostCars, carsNow);
    driver.Observe(mFrame);
    driver.WatchParked();

    // Once the hero has left, the crowd drains.
    if (leftFrame >= 0 && drainedFrame < 0 && CrowdAgents() == 0 && crowd->mPedestrians == 0) drainedFrame = mFrame;

    if (mFrame % 60 == 0 && std::getenv("Z_STREETS_TRACE"))
      std::printf("%5d %6.2f: hero %.2f %.2f %.2f state %d\n%s", mFrame, mFrame / 60.0f, hero->mPos.x, hero->mPos.y,
                  hero->mPos.z, hero->mState, CrowdLeft().c_str());
    if (mFrame % 60 == 0) {
      char line[160];
      std::snprintf(line, sizeof line, "t %d: hero %s; crowd %d peds %d; light %d; persons %d cars %d\n",
                    mFrame / 60, Bits(hero->mPos).c_str(), CrowdAgents(), (int)crowd->mPedestrians, state,
                    PersonsInUse(), CrowdCarsInUse());
      checkpoints += line;
      ForEachAgent([&](AiNpc* a) {
        if (a->mVars.mpPerson) checkpoints += "  " + Bits(a->mVars.mpPerson->mPos) + "\n";
        if (a->mPopKind == AiNpc::kPopCar && a->mVars.mpVehicle)
          checkpoints += "  car " + Bits(a->mVars.mpVehicle->GetPosition()) + "\n";
      });
    }
  }
  ObjBin_pDrawnHook = nullptr;
  const std::string road = Road();
  std::printf("cars over persons: worst %.2f at %.2f %.2f frame %d (%d frames); farthest from a lane %.2f at %.2f %.2f frame %d (of %d); bumps %d (by cars %d); queue %d, gaps %.2f..%.2f, frame %d\n",
              traffic.worstOver, traffic.worstOverAt.x, traffic.worstOverAt.z, traffic.worstOverFrame, traffic.framesOver,
              traffic.worstFromLane, traffic.worstFromLaneAt.x, traffic.worstFromLaneAt.z, traffic.worstFromLaneFrame,
              traffic.laneFrames, traffic.bumps, traffic.bumpsByCars, traffic.longestQueue, traffic.queueGapMin,
              traffic.queueGapMax, traffic.queueFrame);
  // No car drove through the rail airplane parked off the street.
  EXPECT_EQ(carInPlane, 0.0f);
  EXPECT_EQ(taxiDrawnBeyond, 0);
  // The paving under the hero was drawn in every frame the hero stood on it and the crowd's
  // persons only where the ground under them was drawn (the watch sees both, drawnwatch.h).
  // The signals showed each state's lamps; the pedestrians crossed at the crossroads never
  // against the light; the cars came into the crossroads only from the block's east street (the
  // south and west streets carry no traffic), none on red.
  EXPECT_EQ(signalMismatches, 0);
  EXPECT_EQ(crossedOnRed, 0);
  EXPECT_EQ(carEntriesOtherWays, 0);
  EXPECT_EQ(carEntriesOnRed, 0);
  // No car's body, while it moved, came over a person (the cars keep to the middle of the
  // carriageway, the people to the sidewalks and to the crossings while the cars wait); no
  // traffic car strayed farther than 1.0 from the line of its lane or of the crossroads' track
  // (each steers for a point 2 along it: a car starting off in the queue at a corner of the
  // block comes about 0.6 off it; headed straight for its dummy point, already round the
  // corner, it cut in by 1.8). Whether the hero bumps anyone in the crowd on its way (2 to 10
  // persons under most seeds, none under some) is the crowd's draw: the count is printed, and
  // the bump itself is the persons' and the cars' own tests' to show.
  traffic.ExpectOffPersonsAndInLane();
  // Every car the crowd made found its section on the road map and drove off (its drive did
  // not fail as it began), and no car went into another.
  traffic.ExpectCarsApart();
  traffic.ExpectOffTheSidewalks();
  // The walkers kept to the sidewalks but at the crossroads' crossings, and none stood at the
  // crossroads longer than a cycle of its light (20 s).
  walkers.Expect(60 * 60, 20.0f);
  // The driver, wherever it drove, kept to the asphalt; stopped by its target, its car stood
  // still, it got out by the car, and the car stays where it stopped while its cell is in.
  EXPECT_EQ(driver.offRoad, 0);
  if (driver.stoppedFrame >= 0) EXPECT_LT(driver.speedAtStop, MovStopVehicle::kStillSpeed);
  if (driver.outFrame >= 0)
    EXPECT_LT(std::hypot(driver.outAt.x - driver.carAtStop.x, driver.outAt.z - driver.carAtStop.z), 3.0f);
  if (driver.parkedSeen)
    EXPECT_LT(std::hypot(driver.parkedAt.x - driver.carAtStop.x, driver.parkedAt.z - driver.carAtStop.z), 0.5f);
  // Asked for cars (the block east of the crossroads, the town north of z 38), the crowd made
  // them.
  traffic.ExpectCarsWhenAsked();
  // Once the crowd has gone, the persons and the crowd's cars in use are as many as before it
  // came (the level's own agents aside).
  if (const AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
      beforePersons >= 0 && crowd && CrowdAgents() == 0 && crowd->mPedestrians == 0) {
    EXPECT_EQ(PersonsBesideTheLevels(), beforePersons) << road;
    EXPECT_EQ(CrowdCarsInUse(), beforeCars) << road;
  }
  // The townsfolk have a body of their own, not the hero's.
  EXPECT_LE(heroBodies.size(), 1u);
  EXPECT_LE(pedestrianBodies.size(), 1u);
  if (!heroBodies.empty() && !pedestrianBodies.empty()) {
    EXPECT_NE(*heroBodies.begin(), *pedestrianBodies.begin());
  }
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();

  // The session's story (storycheck.h): what the checks above looked at was there to see (the
  // taxi, the paving under the hero, the crowd's persons drawn), and what the walk makes happen.
  Story story;
  EXPECT_GT(taxiDrawn, 60) << road;
  EXPECT_GT(mWatch.Drawn().PavedFrames(), 15 * 60);
  EXPECT_GT(mWatch.Drawn().PersonsDrawn(), 60 * 60);

  // The light "town" was loaded and went round its four states (more than once), and the
  // signals were seen through them.
  ASSERT_NE(AiStopLightMgr::spAiStopLightMgr, nullptr);
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr->mNumLights, 1);
  EXPECT_GE(lightStates, 8) << road;
  EXPECT_GT(signalFramesChecked, 60 * 4 * 20) << road;

  // In the zone the crowd came to at least 8 pedestrians, who walked the sidewalks and crossed
  // at the crossroads.
  EXPECT_GE(mostPeds, 8) << road;
  EXPECT_EQ(heroBodies.size(), 1u);
  EXPECT_EQ(pedestrianBodies.size(), 1u);
  EXPECT_GT(walkingFrames, 60 * 8) << road;
  EXPECT_GE(crossings, 3) << road;

  // At least three cars drove round the block at once, one way round, and cars waited at the
  // red light and went on when it turned green: at least three at once, one behind the other in
  // the lane with room between them.
  EXPECT_GE(mostCars, 3) << road;
  EXPECT_GE(carEntries, 4) << road;
  EXPECT_GE(wentOnGreen, 1) << road;
  EXPECT_GE(traffic.longestQueue, 3) << road;
  EXPECT_GE(traffic.queueGapMin, 0.5f);
  EXPECT_LT(traffic.queueGapMax, 10.0f);
  EXPECT_GT(traffic.laneFrames, 60 * 20);

  // The driver walked to the parked car and got in; the road map's search gave it the south
  // street, then the long street west; it drove through the crossroads, stopped by its target
  // (30, 0, 29.2) and got out by the car, which stays where it stopped.
  ASSERT_GE(driver.madeFrame, 0) << road;
  EXPECT_GT(driver.walkFrames, 60) << road;
  ASSERT_GE(driver.inFrame, 0) << road;
  EXPECT_TRUE(driver.tookTheParkedCar);
  ASSERT_GE(driver.routeFrame, driver.inFrame) << road;
  EXPECT_EQ(driver.routeSections, 2);
  EXPECT_TRUE(driver.reachesGoal);
  EXPECT_GT(driver.crossroadsFrames, 30);
  ASSERT_GE(driver.stoppedFrame, 0) << road;
  EXPECT_LT(std::hypot(driver.carAtStop.x - 30.0f, driver.carAtStop.z - 29.2f), 2.5f);
  ASSERT_GE(driver.outFrame, 0) << road;
  EXPECT_TRUE(driver.parkedSeen);

  // The hero left the zone, with no crowd's car in use when it came, and the crowd's agents
  // went.
  ASSERT_GE(beforePersons, 0) << road;
  EXPECT_EQ(beforeCars, 0);
  ASSERT_GE(leftFrame, 0) << road;
  ASSERT_GE(drainedFrame, 0) << "the crowd left:\n" << CrowdLeft() << road;
  EXPECT_LT(drainedFrame - leftFrame, 20 * 60);
  story.End();

  // The same walk in a fresh process passes the same checkpoints.
  if (WriteChildCheckpoints(kChildEnv, checkpoints)) return;
  ExpectSameInFreshProcess(kChildEnv, "Streets.*", checkpoints);
}

}  // namespace
