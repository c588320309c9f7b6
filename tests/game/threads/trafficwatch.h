// What the town's cars do to the people about them and to each other, watched frame by frame
// in a session's replay: how deep a moving car's body reached over a person or into another
// car's, how far a traffic car's middle strayed from the line of the lane (or the crossroads'
// track) it drives, which persons were bumped, the longest queue of traffic cars standing at a
// red light one behind the other, the traffic cars whose drive failed as it began, how many
// traffic cars are moving, how far a car an agent drives came off the carriageways (onto a
// sidewalk or past it), and whether the crowd made cars while it was asked for them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/maproad.h"
#include "ai/mapcellmgr.h"
#include "anim/animtrack.h"
#include "core/qornqueue.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "player/vehicle.h"

class TrafficWatch {
 public:
  // A car's body this much over a person's figure (its proxy's round) counts as over it: a
  // person's proxy (not the hero's) moves once in four steps, so a touch may close this far
  // before the person steps aside.
  static constexpr float kOverSlop = 0.2f;
  static constexpr float kFigureHeight = 1.8f;

  // The worst depth a moving car's body reached over a person, where and when, and the frames
  // with one over a person.
  float worstOver = 0.0f;
  V_t worstOverAt = {0, 0, 0};
  int worstOverFrame = -1;
  int framesOver = 0;
  // The farthest a traffic car's middle was from its lane's line, where and when; the frames
  // traffic cars were measured.
  float worstFromLane = 0.0f;
  V_t worstFromLaneAt = {0, 0, 0};
  int worstFromLaneFrame = -1;
  int laneFrames = 0;
  // Persons that went into the bumped state (each time counted), and those bumped by a car
  // (a moving car's body within reach of them as the bump began).
  int bumps = 0, bumpsByCars = 0;
  // The most traffic cars that stood at once one behind the other at a red light in the same
  // lane, and the least and most room between two of them (bumper to bumper) in the longest
  // such queue seen.
  int longestQueue = 0;
  float queueGapMin = 0.0f, queueGapMax = 0.0f;
  int queueFrame = -1;
  // The deepest two cars' bodies went into each other while one of them moved, where and when,
  // and the frames with two more than kOverSlop into each other.
  float worstCarOverlap = 0.0f;
  V_t worstCarOverlapAt = {0, 0, 0};
  int worstCarOverlapFrame = -1;
  int carOverlapFrames = 0;
  // Traffic cars whose section drive failed as it began (each drive counted once), and where
  // the last of them stood.
  int drivesFailedAtOnce = 0;
  V_t driveFailedAt = {0, 0, 0};
  // The farthest a corner of a moving car's body, the car driven by an agent (the traffic's, or
  // a driver's), lay off the carriageways of its road map (a section's between its kerbs, an
  // intersection's outline), where and when.
  float worstOffCarriageway = 0.0f;
  V_t worstOffCarriagewayAt = {0, 0, 0};
  int worstOffCarriagewayFrame = -1;
  // The traffic cars (the crowd's) moving in the last frame observed: at 1 a second or more.
  static constexpr float kMovingSpeed = 1.0f;
  int movingNow = 0;
  // The frames the crowd was asked for cars (a car-set zone about the hero gave it a number of
  // them, and no script stopped them), and the most of the crowd's cars in the pool at once.
  int askedForCars = 0, mostCrowdCars = 0;
  // Asked this long (frames at 60 a second), the crowd has had cars to make: it makes one
  // within a second or two of being asked.
  static constexpr int kAskedLongEnough = 10 * 60;

  // No car's body, while it moved, came over a person; no traffic car strayed farther than 1.0
  // from the line of its lane or of a crossroads' track.
  void ExpectOffPersonsAndInLane() const {
    EXPECT_EQ(framesOver, 0) << "worst " << worstOver << " at " << worstOverAt.x << " " << worstOverAt.z << " frame "
                             << worstOverFrame;
    EXPECT_LE(worstFromLane, 1.0f) << "at " << worstFromLaneAt.x << " " << worstFromLaneAt.z << " frame "
                                   << worstFromLaneFrame;
  }

  // Every traffic car found its section as its drive began, and no car went into another.
  void ExpectCarsApart() const {
    std::printf("cars: %d drives failed as they began; cars in each other %d frames, the deepest %.2f\n", drivesFailedAtOnce,
                carOverlapFrames, worstCarOverlap);
    EXPECT_EQ(drivesFailedAtOnce, 0) << "the last at " << driveFailedAt.x << " " << driveFailedAt.z;
    EXPECT_EQ(carOverlapFrames, 0) << "worst " << worstCarOverlap << " at " << worstCarOverlapAt.x << " "
                                   << worstCarOverlapAt.z << " frame " << worstCarOverlapFrame;
  }

  // No car an agent drives came onto a sidewalk: a corner of its body at most 0.2 past a kerb
  // (a traffic car turning round a corner of the block, along its lane's two bends, cuts the
  // corner's kerb by up to 0.13).
  void ExpectOffTheSidewalks() const {
    std::printf("cars driven by agents: farthest off the carriageways %.2f at %.2f %.2f frame %d\n", worstOffCarriageway,
                worstOffCarriagewayAt.x, worstOffCarriagewayAt.z, worstOffCarriagewayFrame);
    EXPECT_LE(worstOffCarriageway, 0.2f) << "at " << worstOffCarriagewayAt.x << " " << worstOffCarriagewayAt.z << " frame "
                                         << worstOffCarriagewayFrame;
  }

  // Asked for cars long enough, the crowd made at least one.
  void ExpectCarsWhenAsked() const {
    std::printf("traffic: asked for cars %d frames, at most %d of the crowd's cars in the pool\n", askedForCars,
                mostCrowdCars);
    if (askedForCars > kAskedLongEnough) EXPECT_GT(mostCrowdCars, 0) << "asked for cars " << askedForCars << " frames";
  }

  // One frame, after it ran.
  void Observe(int frame) {
    CollectCars();
    ObserveKerbs(frame);
    ObservePersons(frame);
    ObserveLanes(frame);
    ObserveQueues(frame);
    ObserveCars(frame);
    ObserveDrives();
    CountMoving();
    CountAsked();
  }

 private:
  struct CarSeen {
    Vehicle* vehicle = nullptr;
    V_t at = {0, 0, 0}, side = {1, 0, 0}, forward = {0, 0, 1};
    float hx = 0.0f, hz = 0.0f, bottom = 0.0f, top = 0.0f;
    bool moving = false;
    int stillFrames = 0;
  };
  std::map<Vehicle*, V_t> mLast;
  std::map<Vehicle*, int> mStill;
  std::vector<CarSeen> mCars;
  std::map<const PersonSim*, int> mStates;
  // Each traffic car's drive and the frames it has run (-1: its failure counted).
  std::map<const AiNpc*, std::pair<const ActionDriveSection*, int>> mDrives;

  static V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
  static float Dot2(const V_t& a, const V_t& b) { return a.x * b.x + a.z * b.z; }

  // The cars of the pool (traffic and the level's own) whose body's box is known.
  void CollectCars() {
    mCars.clear();
    VehicleMgr* mgr = VehicleMgr::mpMgr;
    if (!mgr) return;
    std::map<Vehicle*, V_t> seen;
    for (int kind = 0; kind < 2; ++kind)
      for (int i = 0; i < mgr->maCapacity[kind] && i < VehicleMgr::kMaxSlots; ++i) {
        const VehicleMgr::Slot& slot = mgr->maSlots[kind][i];
        auto* car = dynamic_cast<Car*>(slot.vehicle);
        if (!slot.inUse || !car) continue;
        V_t centre, half;
        if (!car->mLook.GetBox(&centre, &half)) continue;
        const Mtx_t& m = *car->GetMtx();
        CarSeen c;
        c.vehicle = car;
        c.side = Row(m, 0);
        c.forward = Row(m, 2);
        Mtx_MulV(&m, &centre, &c.at);
        c.hx = half.x;
        c.hz = half.z;
        c.bottom = c.at.y - half.y;
        c.top = c.at.y + half.y;
        const V_t pos = car->GetPosition();
        const auto last = mLast.find(car);
        const float moved = last == mLast.end() ? 0.0f : std::hypot(pos.x - last->second.x, pos.z - last->second.z);
        c.moving = moved > 0.002f;
        c.stillFrames = c.moving ? 0 : mStill[car] + 1;
        mStill[car] = c.stillFrames;
        seen[car] = pos;
        mCars.push_back(c);
      }
    mLast = seen;
  }

  // How far the point lies off the carriageways of its road map: 0 on one (or with no road map
  // there), else its distance from the nearest.
  static float OffCarriageway(const V_t& p) {
    const MapRoadData* road = MapCellMgr::GetCellRoad(&p);
    if (!road) return 0.0f;
    float best = 1e9f;
    const auto consider = [&](const V_t* q, int n) {
      if (Point_in_Poly(&p, q, n) <= 0.0f) {
        best = 0.0f;
        return;
      }
      for (int k = 0; k < n; ++k) {
        const V_t a = q[k], b = q[(k + 1) % n];
        const V_t ab = {b.x - a.x, 0.0f, b.z - a.z}, ap = {p.x - a.x, 0.0f, p.z - a.z};
        const float len = Dot2(ab, ab);
        const float t = len > 0.0f ? std::clamp(Dot2(ap, ab) / len, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(ap.x - t * ab.x, ap.z - t * ab.z));
      }
    };
    for (u32 i = 0; i < MapRoad_NumSections(road) && best > 0.0f; ++i) {
      const MapRoadSection* s = MapRoad_Section(road, i);
      for (u32 j = 0; s && j + 1 < s->numPoints; ++j) {
        const V_t q[4] = {MapRoad_Point(road, s->innerMinus, j), MapRoad_Point(road, s->innerPlus, j),
                          MapRoad_Point(road, s->innerPlus, j + 1), MapRoad_Point(road, s->innerMinus, j + 1)};
        consider(q, 4);
      }
    }
    for (u32 i = 0; i < road->numIntersections && best > 0.0f; ++i) {
      const MapRoadIntersection* x = MapRoad_Intersection(road, i);
      const MapRoadTrackBlock* t = x ? MapRoad_TrackBlock(road, x) : nullptr;
      const int n = t ? std::min<int>(t->numCorners, 5) : 0;
      if (n < 3) continue;
      Mtx_t m;
      for (int k = 0; k < 16; ++k) m.m[k] = x->mtx[k];
      V_t q[5];
      for (int k = 0; k < n; ++k) {
        const V_t local = {t->corners[k].x, t->corners[k].y, t->corners[k].z};
        Mtx_MulV(&m, &local, &q[k]);
      }
      consider(q, n);
    }
    return best;
  }

  // The corners of each moving car an agent drives, off the carriageways.
  void ObserveKerbs(int frame) {
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    for (const CarSeen& c : mCars) {
      bool driven = false;
      for (int i = 0; m && i < m->mActiveCount && !driven; ++i) driven = m->mapActive[i]->mVars.mpVehicle == c.vehicle;
      if (!driven || !c.moving) continue;
      for (const float x : {-c.hx, c.hx})
        for (const float z : {-c.hz, c.hz}) {
          const V_t p = {c.at.x + x * c.side.x + z * c.forward.x, c.at.y, c.at.z + x * c.side.z + z * c.forward.z};
          const float off = OffCarriageway(p);
          if (off > worstOffCarriageway) {
            worstOffCarriageway = off;
            worstOffCarriagewayAt = p;
            worstOffCarriagewayFrame = frame;
          }
        }
    }
  }

  // How deep the round of radius r at p reaches into the car's box (negative: apart by so much).
  static float Depth(const CarSeen& c, const V_t& p, float r) {
    const V_t d = {p.x - c.at.x, 0.0f, p.z - c.at.z};
    const float dx = std::fabs(Dot2(d, c.side)) - c.hx, dz = std::fabs(Dot2(d, c.forward)) - c.hz;
    if (dx <= 0.0f && dz <= 0.0f) return r + std::min(-dx, -dz);
    return r - std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
  }

  void ObservePersons(int frame) {
    PersonSimMgr* mgr = PersonSimMgr::mpMgr;
    if (!mgr) return;
    std::map<const PersonSim*, int> states;
    for (const auto& pool : mgr->maPools)
      for (int i = 0; i < pool.mCapacity; ++i) {
        const PersonSimMgr::Slot& slot = pool.mpSlots[i];
        const PersonSim* p = slot.mpPerson;
        if (!slot.mInUse || !p || !p->mActive || !p->mpDesc || p->mState == PersonSim::kStateVehicle) continue;
        const float r = p->mpDesc->objectProxyradius;
        float nearest = -1e9f;
        for (const CarSeen& c : mCars) {
          if (p->mPos.y + kFigureHeight < c.bottom || p->mPos.y > c.top) continue;
          if (!c.moving) continue;
          const float depth = Depth(c, p->mPos, r);
          nearest = std::max(nearest, depth);
          if (depth > worstOver) {
            worstOver = depth;
            worstOverAt = p->mPos;
            worstOverFrame = frame;
          }
        }
        framesOver += nearest > kOverSlop;
        const auto was = mStates.find(p);
        if (p->mState == PersonSim::kStateBumped && (was == mStates.end() || was->second != PersonSim::kStateBumped)) {
          ++bumps;
          bumpsByCars += nearest > -0.5f;
        }
        states[p] = p->mState;
      }
    mStates = states;
  }

  // The distance in x and z from p to the polyline.
  static float ToLine(const std::vector<V_t>& line, const V_t& p) {
    float best = 1e9f;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const V_t a = line[i], b = line[i + 1];
      const V_t ab = {b.x - a.x, 0.0f, b.z - a.z}, ap = {p.x - a.x, 0.0f, p.z - a.z};
      const float len = Dot2(ab, ab);
      const float t = len > 0.0f ? std::clamp(Dot2(ap, ab) / len, 0.0f, 1.0f) : 0.0f;
      best = std::min(best, std::hypot(ap.x - t * ab.x, ap.z - t * ab.z));
    }
    return best;
  }

  // The line an entry of a car's road queue drives: a section's lane, or the crossroads' track.
  static std::vector<V_t> LineOf(const ActionDriveSection::RoadEntry* e) {
    std::vector<V_t> line;
    MapRoadData* road = nullptr;
    if (e->isSection) {
      const MapRoadSection* s = MapRoad_FindSection(e->id, &road);
      if (!s || !road) return line;
      for (u32 i = 0; i < s->numPoints; ++i)
        line.push_back(Corvanth::Math::Add(MapRoad_Point(road, s->centre, i),
                                           Corvanth::Math::Scale(MapRoad_Point(road, s->side, i), 2.0f * (float)e->lane)));
      return line;
    }
    road = MapCellMgr::GetCellRoad(e->id & ~kRoadIntersectionBit);
    const MapRoadIntersection* x = road ? MapRoad_FindIntersection(e->id) : nullptr;
    AnimTrack* track = nullptr;
    if (!x || !MapRoad_ResolveIntersectionAnimTrack(road, e->id, &track, (u32)e->lane) || !track) return line;
    const u32 keys = AnimTrack_NumKeys(track);
    if (!keys) return line;
    Mtx_t m;
    for (int i = 0; i < 16; ++i) m.m[i] = x->mtx[i];
    const float t0 = AnimTrack_KeyTime(track, 0), t1 = AnimTrack_KeyTime(track, keys - 1);
    u16 cursor = 0;
    for (float t = t0;; t = std::min(t + 0.1f, t1)) {
      float time = t, out[7] = {};
      AnimTrack_Interp(track, &cursor, &time, out);
      const V_t local = {out[0], out[1], out[2]};
      V_t world;
      Mtx_MulV(&m, &local, &world);
      line.push_back(world);
      if (t >= t1) break;
    }
    return line;
  }

  template <class F>
  static void ForEachTrafficCar(F f) {
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    if (!m) return;
    for (int i = 0; i < m->mActiveCount; ++i) {
      AiNpc* a = m->mapActive[i];
      if (a->mPopKind != AiNpc::kPopCar || !a->mVars.mpVehicle) continue;
      if (auto* drive = dynamic_cast<ActionDriveSection*>(a->mGoalMgr.mPlan.mpCurrent); drive && !drive->mCrashed)
        f(a->mVars.mpVehicle, drive);
    }
  }

  void ObserveLanes(int frame) {
    ForEachTrafficCar([&](Vehicle* v, ActionDriveSection* drive) {
      const V_t at = v->GetPosition();
      float d = 1e9f;
      // The element under the car and the next: the car goes over from one to the next.
      for (int i = 0; i < 2; ++i)
        if (const ActionDriveSection::RoadEntry* e = drive->Entry(i)) d = std::min(d, ToLine(LineOf(e), at));
      if (d > 1e8f) return;
      ++laneFrames;
      if (d > worstFromLane) {
        worstFromLane = d;
        worstFromLaneAt = at;
        worstFromLaneFrame = frame;
      }
    });
  }

  // Traffic cars standing (half a second) on their way into a crossroads whose light is red
  // for them, by the crossroads and lane code; each queue ordered from the light back.
  void ObserveQueues(int frame) {
    struct Waiting {
      const CarSeen* car;
      float toLight;
    };
    std::map<std::pair<u32, int>, std::vector<Waiting>> queues;
    ForEachTrafficCar([&](Vehicle* v, ActionDriveSection* drive) {
      const auto seen = std::find_if(mCars.begin(), mCars.end(), [&](const CarSeen& c) { return c.vehicle == v; });
      if (seen == mCars.end() || seen->stillFrames < 30) return;
      float toLight = 0.0f;
      for (int i = 0; const ActionDriveSection::RoadEntry* e = drive->Entry(i); ++i) {
        if (e->isSection) {
          toLight += e->length - (i == 0 ? e->progress : 0.0f);
          continue;
        }
        const MapRoadData* road = MapCellMgr::GetCellRoad(e->id & ~kRoadIntersectionBit);
        if (road && !MapRoad_GetIntersectionTrackState(road, e->id, (u8)e->direction))
          queues[{e->id, e->direction}].push_back({&*seen, toLight});
        return;
      }
    });
    for (auto& [key, cars] : queues) {
      std::sort(cars.begin(), cars.end(), [](const Waiting& a, const Waiting& b) { return a.toLight < b.toLight; });
      if (cars.empty()) continue;
      float least = 1e9f, most = 0.0f;
      for (size_t i = 0; i + 1 < cars.size(); ++i) {
        const float gap = Apart(*cars[i].car, *cars[i + 1].car);
        least = std::min(least, gap);
        most = std::max(most, gap);
      }
      if ((int)cars.size() > longestQueue || ((int)cars.size() == longestQueue && least < queueGapMin)) {
        longestQueue = (int)cars.size();
        queueGapMin = least;
        queueGapMax = most;
        queueFrame = frame;
      }
    }
  }

  // How deep two cars' boxes go into each other in x and z along the axis that parts them
  // best (negative: apart), with their heights overlapping.
  static float Overlap(const CarSeen& a, const CarSeen& b) {
    if (a.top < b.bottom || b.top < a.bottom) return -1.0f;
    const V_t d = {b.at.x - a.at.x, 0.0f, b.at.z - a.at.z};
    float depth = 1e9f;
    for (const V_t& u : {a.side, a.forward, b.side, b.forward}) {
      const float ra = a.hx * std::fabs(Dot2(a.side, u)) + a.hz * std::fabs(Dot2(a.forward, u));
      const float rb = b.hx * std::fabs(Dot2(b.side, u)) + b.hz * std::fabs(Dot2(b.forward, u));
      depth = std::min(depth, ra + rb - std::fabs(Dot2(d, u)));
    }
    return depth;
  }

  void ObserveCars(int frame) {
    bool over = false;
    for (size_t i = 0; i < mCars.size(); ++i)
      for (size_t j = i + 1; j < mCars.size(); ++j) {
        if (!mCars[i].moving && !mCars[j].moving) continue;
        const float depth = Overlap(mCars[i], mCars[j]);
        over = over || depth > kOverSlop;
        if (depth > worstCarOverlap) {
          worstCarOverlap = depth;
          worstCarOverlapAt = mCars[i].at;
          worstCarOverlapFrame = frame;
        }
      }
    carOverlapFrames += over;
  }

  void CountAsked() {
    const AiPopulousMgr* crowd = AiPopulousMgr::spAiPopulousMgr;
    askedForCars += crowd && crowd->mTargetCars > 0 && !(crowd->mFlags & AiPopulousMgr::kCarsBlocked);
    if (const VehicleMgr* pool = VehicleMgr::mpMgr) mostCrowdCars = std::max(mostCrowdCars, pool->maInUse[0]);
  }

  void CountMoving() {
    movingNow = 0;
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    for (int i = 0; m && i < m->mActiveCount; ++i) {
      const AiNpc* a = m->mapActive[i];
      if (a->mPopKind != AiNpc::kPopCar || !a->mVars.mpVehicle) continue;
      const V_t* v = a->mVars.mpVehicle->GetVelocity();
      movingNow += std::hypot(v->x, v->z) >= kMovingSpeed;
    }
  }

  // A drive seen failed before it ever ran a frame failed as it began (a plan that fails
  // stays in place until the goal is weighed again).
  void ObserveDrives() {
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    if (!m) return;
    for (int i = 0; i < m->mActiveCount; ++i) {
      const AiNpc* a = m->mapActive[i];
      const auto* drive = dynamic_cast<const ActionDriveSection*>(a->mGoalMgr.mPlan.mpCurrent);
      if (a->mPopKind != AiNpc::kPopCar || !drive || !a->mVars.mpVehicle) continue;
      auto& [seen, ran] = mDrives[a];
      if (seen != drive) seen = drive, ran = 0;
      if (drive->mResult == kActionRunning) {
        ran = ran < 0 ? 1 : ran + 1;
      } else if (ran == 0) {
        ++drivesFailedAtOnce;
        driveFailedAt = a->mVars.mpVehicle->GetPosition();
        ran = -1;
      }
    }
  }

  // The corners of a car's box in x and z.
  static void Corners(const CarSeen& c, V_t out[4]) {
    for (int i = 0; i < 4; ++i) {
      const float sx = (i & 1) ? c.hx : -c.hx, sz = (i & 2) ? c.hz : -c.hz;
      out[i] = {c.at.x + c.side.x * sx + c.forward.x * sz, 0.0f, c.at.z + c.side.z * sx + c.forward.z * sz};
    }
  }
  // The room between two cars' boxes in x and z (0 when they touch or overlap).
  static float Apart(const CarSeen& a, const CarSeen& b) {
    V_t ca[4], cb[4];
    Corners(a, ca);
    Corners(b, cb);
    const int order[4] = {0, 1, 3, 2};
    float best = 1e9f;
    for (int k = 0; k < 2; ++k) {
      const V_t* p = k ? cb : ca;
      const V_t* q = k ? ca : cb;
      const CarSeen& other = k ? a : b;
      for (int i = 0; i < 4; ++i) {
        if (Depth(other, p[i], 0.0f) >= 0.0f) return 0.0f;
        for (int j = 0; j < 4; ++j) best = std::min(best, ToLine({q[order[j]], q[order[(j + 1) % 4]]}, p[i]));
      }
    }
    return best;
  }
};
