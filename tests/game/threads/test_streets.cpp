// The town's streets (tools/sessions/streets.txt), replayed headless at 60 frames a second over
// the test disc: the hero walks the long street's sidewalk into the town's crowd zone, stands
// at its west end, walks through the crowd towards the crossroads, and goes back out and away.
// The crossroads' light cycles and its signals show it; the crowd's pedestrians walk the
// sidewalks and cross only on green; once the hero has left, the crowd's agents are gone and
// the persons and vehicles in use are as many as before it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "components/presentation/trafficlightrendercomponent.h"
#include "core/qorncrc32.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/carcomponent.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "render/renderobjbin.h"
#include "resources/citymgr.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "tests/game/threads/bootfixture.h"

namespace {

constexpr const char* kChildEnv = "ZENDRABO_STREETS_OUT";

class Streets : public SessionReplayOf<"streets"> {};

int VehiclesInUse() {
  int n = 0;
  if (VehicleMgr::mpMgr)
    for (int k = 0; k < VehicleMgr::kKinds; ++k) n += VehicleMgr::mpMgr->maInUse[k];
  return n;
}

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

// The agents of the crowd (pedestrians, fares, cars) and the persons of the yard's guards,
// which the yard makes whenever its cells stream in.
int CrowdAgents() {
  int n = 0;
  ForEachAgent([&](AiNpc* a) { n += a->mPopKind >= AiNpc::kPopPedestrian && a->mPopKind <= AiNpc::kPopCar; });
  return n;
}
int GuardPersons() {
  const auto* guard = DescMgr::FindName("aiclass_guard", (int)kAiClassDescType);
  int n = 0;
  ForEachAgent([&](AiNpc* a) { n += a->mVars.mpClass == guard && a->mVars.mpPerson; });
  return n;
}

// The hero stands in the crowd's zone (x 21..60, z 23.5..60).
bool InZone(const V_t& p) { return p.x >= 21.0f && p.x <= 60.0f && p.z >= 23.5f && p.z <= 60.0f; }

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

// The meshes the frame drew.
std::vector<const Mesh3d*> gDrawnMeshes;

// The grid cell (10 units square) of a point along x and z.
int CellX(const V_t& p) { return (int)std::floor(p.x / 10.0f); }
int CellZ(const V_t& p) { return (int)std::floor(p.z / 10.0f); }

TEST_F(Streets, TheCrowdWalksTheSidewalksCrossesOnGreenAndLeavesWithTheHero) {
  // The parked taxi is drawn only where the level's cells are: in the cell the grid stands in
  // (where the camera is) or one beside it.
  ObjBin_pDrawnHook = [](const ObjBin*, const RenderObj* obj) {
    if (obj->kind == kRenderObjMesh) gDrawnMeshes.push_back(obj->m.mesh);
  };
  int taxiDrawn = 0, taxiDrawnBeyond = 0;
  std::string checkpoints;
  Crossroads cross;
  int lightStates = 0, lastState = -1, stateFrames = 0;
  int signalFramesChecked = 0, signalMismatches = 0;
  int mostPeds = 0, walkingFrames = 0, crossings = 0, crossedOnRed = 0;
  int beforePersons = -1, beforeVehicles = -1, beforeGuards = 0;
  int leftFrame = -1, drainedFrame = -1;
  bool wasInZone = false;
  std::map<const ActionWalkIntersection*, u8> waitCodes;
  std::map<const AiNpc*, V_t> lastPos;
  std::set<u32> heroBodies, pedestrianBodies;  // the bodies the hero and the pedestrians were drawn with
  while (!PadHost_ReplayFinished() && mFrame < 105 * 60) {
    // The crossings' light as the frame's pedestrians see it (the light moves after them).
    bool open[4] = {};
    const bool haveCross = cross.road ? true : cross.Find();
    if (haveCross)
      for (int s = 0; s < 4; ++s) open[s] = cross.CrossingOpen(s);
    gDrawnMeshes.clear();
    Frame();
    if (ComponentContainer* c = ComponentContainerMgr::FindContainer((int)Str_Crc32("town_car")))
      if (auto* car = static_cast<CarComponent*>(c->GetComponentByType(CarComponent::kType)); car && car->mpVehicle) {
        const auto* taxi = static_cast<const Car*>(car->mpVehicle);
        const Mesh3dStr* body = taxi->mLook.mpBodyMesh;
        const CityMgrPub* grid = CityMgrPub_GetCityMgr();
        if (body && grid &&
            std::find(gDrawnMeshes.begin(), gDrawnMeshes.end(), body->Mesh3d()) != gDrawnMeshes.end()) {
          ++taxiDrawn;
          const V_t at = taxi->GetPosition(), from = *grid->GetCityPos();
          taxiDrawnBeyond += std::max(std::abs(CellX(at) - CellX(from)), std::abs(CellZ(at) - CellZ(from))) > 1;
        }
      }
    PersonSim* hero = PlayerMgr::GetPersonSim(0);
    AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
    AiStopLightMgr* lights = AiStopLightMgr::spAiStopLightMgr;
    if (!hero || !crowd || gtheUTGame.mState != UTGame::kRun) continue;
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

    const bool inZone = InZone(hero->mPos);
    if (inZone && !wasInZone && beforePersons < 0) {
      beforePersons = PersonsInUse();
      beforeVehicles = VehiclesInUse();
      beforeGuards = GuardPersons();
    }
    if (!inZone && wasInZone) leftFrame = mFrame;
    wasInZone = inZone;
    if (inZone) mostPeds = std::max(mostPeds, (int)crowd->mPedestrians);

    // Pedestrians walking the road: their road walk moves them; at the crossroads each choice of
    // a waiting point on the next corner is a crossing, made only while its light is green.
    ForEachAgent([&](AiNpc* a) {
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

    // Once the hero has left, the crowd drains.
    if (leftFrame >= 0 && drainedFrame < 0 && CrowdAgents() == 0 && crowd->mPedestrians == 0) drainedFrame = mFrame;

    if (mFrame % 60 == 0) {
      char line[160];
      std::snprintf(line, sizeof line, "t %d: hero %s; crowd %d peds %d; light %d; persons %d vehicles %d\n",
                    mFrame / 60, Bits(hero->mPos).c_str(), CrowdAgents(), (int)crowd->mPedestrians, state,
                    PersonsInUse(), VehiclesInUse());
      checkpoints += line;
      ForEachAgent([&](AiNpc* a) {
        if (a->mVars.mpPerson) checkpoints += "  " + Bits(a->mVars.mpPerson->mPos) + "\n";
      });
    }
  }
  ObjBin_pDrawnHook = nullptr;
  const std::string road = Road();
  EXPECT_GT(taxiDrawn, 60) << road;
  EXPECT_EQ(taxiDrawnBeyond, 0);

  // The light "town" was loaded and went round its four states (more than once), and the
  // signals showed each state's lamps.
  ASSERT_NE(AiStopLightMgr::spAiStopLightMgr, nullptr);
  EXPECT_EQ(AiStopLightMgr::spAiStopLightMgr->mNumLights, 1);
  EXPECT_GE(lightStates, 8) << road;
  EXPECT_GT(signalFramesChecked, 60 * 4 * 20) << road;
  EXPECT_EQ(signalMismatches, 0);

  // In the zone the crowd came to at least 8 pedestrians, who walked the sidewalks and crossed
  // at the crossroads, never against the light.
  EXPECT_GE(mostPeds, 8) << road;
  // The townsfolk have a body of their own, not the hero's.
  ASSERT_EQ(heroBodies.size(), 1u);
  ASSERT_EQ(pedestrianBodies.size(), 1u);
  EXPECT_NE(*heroBodies.begin(), *pedestrianBodies.begin());
  EXPECT_GT(walkingFrames, 60 * 8) << road;
  EXPECT_GE(crossings, 3) << road;
  EXPECT_EQ(crossedOnRed, 0);

  // The hero left the zone, the crowd's agents went, and the persons and vehicles in use are
  // as many as before it came (the yard's guards, made as its cells came in, aside).
  ASSERT_GE(beforePersons, 0) << road;
  ASSERT_GE(leftFrame, 0) << road;
  ASSERT_GE(drainedFrame, 0) << road;
  EXPECT_LT(drainedFrame - leftFrame, 20 * 60);
  EXPECT_EQ(PersonsInUse() - GuardPersons(), beforePersons - beforeGuards) << road;
  EXPECT_EQ(VehiclesInUse(), beforeVehicles) << road;
  EXPECT_FALSE(mErrorScreen);
  EXPECT_FALSE(mCapture->Contains("ERROR")) << mCapture->Text();

  // The same walk in a fresh process passes the same checkpoints.
  if (WriteChildCheckpoints(kChildEnv, checkpoints)) return;
  ExpectSameInFreshProcess(kChildEnv, "Streets.*", checkpoints);
}

}  // namespace
