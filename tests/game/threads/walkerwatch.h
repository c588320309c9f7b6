// The road map's walkers, watched frame by frame in a session's replay: how far a walker of the
// sidewalks came out onto a carriageway away from the crossroads' crossings (but while the hero
// shoulders it aside or it steps out of a car's way, pushedaside.h), the longest a walker at a crossroads stood without moving
// on, and how far an agent's person came past the level's edge (where there is no ground,
// whether its cell is in or not).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <typeinfo>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/boot_all.h"
#include "person/personsim.h"
#include "tests/game/threads/pushedaside.h"

class WalkerWatch {
 public:
  // Within this of a crossing's line a walker is crossing: its waiting points are jittered by
  // up to 1.5, and its body is 0.4 round.
  static constexpr float kCrossingReach = 1.9f;
  // A walker standing within this of where it stood is not moving on.
  static constexpr float kStandRound = 0.3f;

  // The farthest a walker stood onto a carriageway from its nearer kerb (away from the
  // crossings), where, when and in which action; the walkers' frames seen.
  float worstOnRoad = 0.0f;
  V_t worstOnRoadAt = {0, 0, 0};
  int worstOnRoadFrame = -1;
  const char* worstOnRoadAction = "";
  int walkerFrames = 0;
  // The longest a walker of a crossroads stood still in its crossing action, where and when it
  // stood there; the longest cycle of a light.
  float longestStand = 0.0f;
  V_t longestStandAt = {0, 0, 0};
  int longestStandFrame = -1;
  float lightCycle = 0.0f;
  // The farthest the middle of an agent's person (on foot) came past the level's edge, where,
  // when, and the frames it was past it.
  float worstPastEdge = 0.0f;
  V_t worstPastEdgeAt = {0, 0, 0};
  int worstPastEdgeFrame = -1, framesPastEdge = 0;

  // The test level's ground: its 6 x 6 cells of 10 from the origin.
  static constexpr float kLevelSize = 60.0f;

  // How far the point lies past the level's edge (0 or less: inside).
  static float PastEdge(const V_t& p) {
    return std::max({-p.x, p.x - kLevelSize, -p.z, p.z - kLevelSize});
  }

  // No agent's person came past the level's edge.
  void ExpectInsideTheLevel() const {
    std::printf("persons past the level's edge: %d frames; farthest %.2f at %.2f %.2f frame %d\n", framesPastEdge,
                worstPastEdge, worstPastEdgeAt.x, worstPastEdgeAt.z, worstPastEdgeFrame);
    EXPECT_EQ(framesPastEdge, 0) << "farthest " << worstPastEdge << " at " << worstPastEdgeAt.x << " "
                                 << worstPastEdgeAt.z << " frame " << worstPastEdgeFrame;
  }

  // The walkers (seen more than `frames` frames) kept to the sidewalks but at the crossings,
  // 0.4 onto a carriageway at the most, and none stood at a crossroads longer than a cycle
  // of its light, which is `cycle` seconds; no person came past the level's edge.
  void Expect(int frames, float cycle) const {
    ExpectInsideTheLevel();
    std::printf("walkers: %d frames; farthest onto a carriageway %.2f at %.2f %.2f frame %d; longest stand at a crossroads %.1f s\n",
                walkerFrames, worstOnRoad, worstOnRoadAt.x, worstOnRoadAt.z, worstOnRoadFrame, longestStand);
    EXPECT_GT(walkerFrames, frames);
    EXPECT_LE(worstOnRoad, 0.4f) << "at " << worstOnRoadAt.x << " " << worstOnRoadAt.z << " frame " << worstOnRoadFrame
                                 << " in " << worstOnRoadAction;
    EXPECT_EQ(lightCycle, cycle);
    EXPECT_LE(longestStand, lightCycle) << "at " << longestStandAt.x << " " << longestStandAt.z << " frame "
                                        << longestStandFrame;
  }

  // One frame, after it ran.
  void Observe(int frame) {
    ObserveLights();
    mPushes.Observe(Kestrune_vFPS > 0.0f ? 1.0f / Kestrune_vFPS : 0.0f);
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    if (!m) return;
    std::map<const AiNpc*, Stand> stands;
    for (int i = 0; i < m->mActiveCount; ++i) {
      const AiNpc* a = m->mapActive[i];
      const PersonSim* p = a->mVars.mpPerson;
      if (p && p->mState != PersonSim::kStateVehicle) WatchEdge(frame, p->mPos);
      const ActionBase* now = a->mGoalMgr.mPlan.mpCurrent;
      if (!p || !now) continue;
      const bool crossing = typeid(*now) == typeid(ActionWalkIntersection);
      if (!crossing && typeid(*now) != typeid(ActionWalkRoad) && typeid(*now) != typeid(MovWalkSectionFrom)) continue;
      ++walkerFrames;
      const float on = OnCarriageway(p->mPos);
      if (on > worstOnRoad && !NearACrossing(p->mPos) && !mPushes.Lately(p)) {
        worstOnRoad = on;
        worstOnRoadAt = p->mPos;
        worstOnRoadFrame = frame;
        worstOnRoadAction = typeid(*now).name();
      }
      if (!crossing) continue;
      const auto was = mStands.find(a);
      Stand s = was == mStands.end() ? Stand{p->mPos, 0.0f} : was->second;
      if (std::hypot(p->mPos.x - s.at.x, p->mPos.z - s.at.z) > kStandRound) s = {p->mPos, 0.0f};
      s.time += a->mVars.mFrameTime;
      if (s.time > longestStand) {
        longestStand = s.time;
        longestStandAt = s.at;
        longestStandFrame = frame;
      }
      stands[a] = s;
    }
    mStands = stands;
  }

  // How far the point lies onto a carriageway of its cell's road map: the distance to the
  // nearer kerb of a segment's carriageway that holds it (0 when none does).
  static float OnCarriageway(const V_t& p) {
    const MapRoadData* road = MapCellMgr::GetCellRoad(&p);
    float worst = 0.0f;
    for (u32 i = 0; i < MapRoad_NumSections(road); ++i) {
      const MapRoadSection* s = MapRoad_Section(road, i);
      for (u32 j = 0; j + 1 < s->numPoints; ++j) {
        const V_t q[4] = {MapRoad_Point(road, s->innerMinus, j), MapRoad_Point(road, s->innerPlus, j),
                          MapRoad_Point(road, s->innerPlus, j + 1), MapRoad_Point(road, s->innerMinus, j + 1)};
        if (Point_in_Poly(&p, q, 4) > 0.0f) continue;
        worst = std::max(worst, std::min(ToSegment(p, q[0], q[3]), ToSegment(p, q[1], q[2])));
      }
    }
    return worst;
  }

 private:
  struct Stand {
    V_t at;
    float time;
  };
  std::map<const AiNpc*, Stand> mStands;
  int mLastPastEdge = -1;

  void WatchEdge(int frame, const V_t& p) {
    const float past = PastEdge(p);
    if (past <= 0.0f) return;
    if (mLastPastEdge != frame) ++framesPastEdge;
    mLastPastEdge = frame;
    if (past > worstPastEdge) {
      worstPastEdge = past;
      worstPastEdgeAt = p;
      worstPastEdgeFrame = frame;
    }
  }
  PushedAside mPushes;

  static float ToSegment(const V_t& p, const V_t& a, const V_t& b) {
    const float abx = b.x - a.x, abz = b.z - a.z, apx = p.x - a.x, apz = p.z - a.z;
    const float len = abx * abx + abz * abz;
    const float t = len > 0.0f ? std::clamp((apx * abx + apz * abz) / len, 0.0f, 1.0f) : 0.0f;
    return std::hypot(apx - t * abx, apz - t * abz);
  }

  // The crossings of the intersections of the point's road map: from the waiting point of
  // corner s facing the next corner to the one of corner s + 1 facing back.
  static bool NearACrossing(const V_t& p) {
    const MapRoadData* road = MapCellMgr::GetCellRoad(&p);
    for (u32 i = 0; road && i < road->numIntersections; ++i) {
      const MapRoadIntersection* in = MapRoad_Intersection(road, i);
      const MapRoadTrackBlock* b = MapRoad_TrackBlock(road, in);
      const u32 c = b->numCorners;
      const auto exists = [&](u32 k) { return k < 10 && ((u32)b->waitMask >> (15 + k) & 1u); };
      const auto facing = [&](u32 s, bool next) { return ((b->facing >> s & 1u) != 0) == next ? 2 * s : 2 * s + 1; };
      const auto world = [&](u32 k) { return V_t{in->mtx[12] + b->waits[k].x, 0.0f, in->mtx[14] + b->waits[k].z}; };
      for (u32 s = 0; s < c; ++s) {
        const u32 from = facing(s, true), to = facing((s + 1) % c, false);
        if (exists(2 * s + 1) && exists(from) && exists(to) && ToSegment(p, world(from), world(to)) < kCrossingReach)
          return true;
      }
    }
    return false;
  }

  void ObserveLights() {
    const AiStopLightMgr* m = AiStopLightMgr::spAiStopLightMgr;
    for (int i = 0; m && i < m->mNumLights; ++i) {
      float cycle = 0.0f;
      const AiStopLightDesc* d = m->mppDescs[i];
      for (u32 s = 0; s < (u32)d->numStates && s < AiStopLightDesc::kMaxStates; ++s) cycle += (f32)d->states[s].duration;
      lightCycle = std::max(lightCycle, cycle);
    }
  }
};
