// Driving an agent's car to a target over a road route (MovDriveTo).
//
// The route request gives a few sections from the car toward the goal. Every half second a
// small tree is grown from the car: each node looks along the route as far as the road
// stays in view (the two kerbs' angles narrow until one turns away, which pins it at its
// corner), and its child is the point 2.0 inside that corner, or a detour around something
// in the way. The chosen leaf's chain becomes the drive points the car steers through.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/actionsroad.h"
#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "player/vehicle.h"

using Corvanth::Math::Add;
using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;
constexpr f32 kFar = 1000000.0f;

// The speed allowed at a turn of that many radians (before the normal speed's cap).
constexpr struct {
  f32 above;
  f32 speed;
} kTurnSpeeds[] = {{kPi / 2.0f, 8.0f}, {kPi / 4.0f, 12.0f}, {0.349f, 16.0f}, {0.1745f, 20.0f}};

// On the level.
V_t Flat(V_t v) { return {v.x, 0.0f, v.z}; }
V_t FlatUnit(V_t v) {
  v = Flat(v);
  const f32 len = Length(v);
  return len > 0.0f ? Scale(v, 1.0f / len) : v;
}
f32 FlatDistSq(const V_t& a, const V_t& b) { return LengthSq(Flat(Sub(a, b))); }
// The angle from a to b on the level, positive toward the side of a that a section's side
// vector takes when a is its forward vector.
f32 SignedAngle(const V_t& a, const V_t& b) { return std::atan2(a.z * b.x - a.x * b.z, a.x * b.x + a.z * b.z); }
f32 AngleBetween(const V_t& a, const V_t& b) { return std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f)); }

V_t CarPos(const CarSim* car) { return {car->mMtx.m[12], car->mMtx.m[13], car->mMtx.m[14]}; }
V_t CarForward(const CarSim* car) { return {car->mMtx.m[8], car->mMtx.m[9], car->mMtx.m[10]}; }
// The way the car faces on the level: its forward is (sin, 0, cos) of it.
f32 Heading(const CarSim* car) { return std::atan2(car->mMtx.m[8], car->mMtx.m[10]); }

// Whether the segments a0-a1 and b0-b1 cross on the level, leaving out `tolerance` units at
// both ends of each.
bool Crosses(const V_t& a0, const V_t& a1, const V_t& b0, const V_t& b1, f32 tolerance) {
  const V_t r = Flat(Sub(a1, a0)), s = Flat(Sub(b1, b0)), q = Flat(Sub(b0, a0));
  const f32 denom = r.x * s.z - r.z * s.x;
  if (std::fabs(denom) < 1e-8f) return false;
  const f32 t = (q.x * s.z - q.z * s.x) / denom, u = (q.x * r.z - q.z * r.x) / denom;
  const f32 lr = Length(r), ls = Length(s);
  const f32 et = lr > 0.0f ? tolerance / lr : 0.0f, eu = ls > 0.0f ? tolerance / ls : 0.0f;
  return t > et && t < 1.0f - et && u > eu && u < 1.0f - eu;
}

// A place on the route: an entry and the next point of its section in the entry's direction.
struct Cursor {
  int entry;
  int point;
};

}  // namespace

// ---- Construction ----------------------------------------------------------------------------------

MovDriveTo::MovDriveTo(AiNpcVariables* vars, AiNpc* agent, AiWorldDbEntry* target, float normalSpeed,
                       float approachSpeed, short flags)
    : MovDriveTo(vars, agent, (const V_t*)nullptr, normalSpeed, approachSpeed, flags) {
  mpTarget = target;
  if (mpTarget) {
    mpTarget->Lock();
    if (const V_t* p = ActionUtilsEntryPos(mpTarget)) mGoal = *p;
  }
}

MovDriveTo::MovDriveTo(AiNpcVariables* vars, AiNpc* agent, const V_t* target, float normalSpeed,
                       float approachSpeed, short flags)
    : ActionBase(vars),
      mFlags((u16)(flags & (kFlagPlayersBlock | kFlagNearTargetBlocks))),
      mpAgent(agent),
      mpTarget(nullptr),
      mNormalSpeed(normalSpeed),
      mApproachSpeed(approachSpeed),
      mpNodePool(new MemPool(kNodes, (int)sizeof(DriveNode))) {
  if (target) mGoal = *target;
  if (mApproachSpeed <= 0.5f) {
    mApproachSpeed = kDefaultApproach;
    mFlags |= kFlagApproachDefaulted;
  }
}

MovDriveTo::~MovDriveTo() {
  MRRPath::Destroy(mpRequest);
  mpRequest = nullptr;
  ActionUtilsReleaseEntry(&mpTarget);
  delete mpNodePool;
  mpNodePool = nullptr;
  mpRoot = nullptr;
  mLeafCount = 0;
}

void MovDriveTo::SwitchTo(const AiPlanSharedData*) {
  MRRPath::Destroy(mpRequest);
  mpRequest = MRRPath::Create();
  mFlags &= ~kFlagRequested;
  if (const CarSim* car = mpVars ? mpVars->mpCarSim : nullptr) mLastPos = CarPos(car);
}

void MovDriveTo::SwitchFrom(AiPlanSharedData*) {
  MRRPath::Destroy(mpRequest);
  mpRequest = nullptr;
  mFlags &= ~kFlagRequested;
}

bool MovDriveTo::TargetMoves() const {
  return mpTarget && ((mpTarget->mFlags & AiWorldDbEntry::kFlagOwnPosition) ||
                      mpTarget->mKind == AiWorldDbEntry::kKindVehicle);
}

// ---- The frame step --------------------------------------------------------------------------------

int MovDriveTo::Update() {
  CarSim* car = mpVars ? mpVars->mpCarSim : nullptr;
  if (!car) return kActionFailedBar;

  if (!(mFlags & kFlagRequested)) {
    bool due = false;
    if (TargetMoves()) {
      const V_t* p = ActionUtilsEntryPos(mpTarget);
      if (p && LengthSq(Sub(*p, mGoal)) > kTargetStraySq) {
        mResult = kActionRunning;
        mFlags &= ~(kFlagReachesGoal | kFlagArrived);
        due = true;
      }
    }
    if (due || (!(mFlags & kFlagReachesGoal) && mRouteIndex < 2)) {
      const V_t from = CarPos(car);
      RequestRoadPath(&from);
    }
  }

  if (!(mFlags & kFlagManoeuvre) && mPointIndex >= 0) Drive(car);
  if (mFlags & kFlagManoeuvre) Manoeuvre(car);
  if ((mFlags & kFlagRequested) && mpRequest && mpRequest->IsDone() && TakeRoute() == kActionFailedBar)
    return kActionFailedBar;

  mRebuildTimer -= mpVars->mFrameTime;
  mStuckTimer -= mpVars->mFrameTime;
  if (mRouteIndex >= 0 && mRebuildTimer <= 0.0f) Rebuild(car);
  if (mStuckTimer < 0.0f && !(mFlags & kFlagArrived)) CheckStuck(car);
  return mResult;
}

void MovDriveTo::Drive(CarSim* car) {
  DrivePoint* point = &maPoints[mPointIndex];
  const int final = mPointIndex == 0 && (mFlags & kFlagReachesGoal) && ((mFlags & kFlagApproachDefaulted) || !mpTarget);
  if (mPointIndex == 0 && TargetMoves())
    if (const V_t* p = ActionUtilsEntryPos(mpTarget)) point->mPos = *p;
  bool reached = false;
  if (!(mFlags & kFlagBraking)) {
    const f32 d = ActionUtilsDriveTo(mpVars, point, mNormalSpeed, final);
    if (d < kReached) {
      reached = true;
    } else if (kBrakeLead * (car->GetSpeed() - point->mSpeed) > d) {
      mFlags |= kFlagBraking;
      mBrakePoint = point->mPos;
    }
  } else {
    const f32 d = ActionUtilsDriveTo(mpVars, point, point->mSpeed, final);
    if (d < kReached) {
      reached = true;
      mFlags &= ~kFlagBraking;
    } else if (LengthSq(Sub(point->mPos, mBrakePoint)) > kReached * kReached) {
      mFlags &= ~kFlagBraking;
    }
  }
  if (!reached) return;
  --mPointIndex;
  if ((mFlags & kFlagReachesGoal) && mPointIndex < 0) {
    car->SetSteering(0.0f);
    car->SetThrottle(0.0f);
    car->SetHold(1);
    mResult = kActionDone;
    mFlags |= kFlagArrived;
  }
}

bool MovDriveTo::LeadsOverAKerb(const CarSim* car) const {
  const Vehicle* v = mpVars ? mpVars->mpVehicle : nullptr;
  if (!v || mManoeuvre == kManoeuvreNone) return false;
  const bool back = mManoeuvre == kManoeuvreBack;
  const f32 along = back ? v->GetRearExtent() - kManoeuvreLead : v->GetFrontExtent() + kManoeuvreLead;
  const f32 half = 0.5f * v->GetWidth();
  // Where its leading corners go while it stops (kManoeuvreStopTime), turning on as it turned
  // in the last frame: its wheel locked, its tail swings round as it backs.
  const f32 frame = mpVars->mFrameTime > 0.0f ? mpVars->mFrameTime : 1.0f / 60.0f;
  const f32 turn = std::remainder(Heading(car) - mManoeuvreHeading, 2.0f * kPi) * (kManoeuvreStep / frame);
  const f32 step = (back ? -1.0f : 1.0f) * std::fabs(car->GetSpeed()) * kManoeuvreStep;
  const f32 c = std::cos(turn), s = std::sin(turn);
  V_t pos = CarPos(car), forward = FlatUnit(CarForward(car));
  for (f32 t = 0.0f; t <= kManoeuvreStopTime; t += kManoeuvreStep) {
    const V_t side = {forward.z, 0.0f, -forward.x};
    for (const f32 across : {-half, half})
      if (const V_t corner = Add(pos, Add(Scale(forward, along), Scale(side, across))); !MapRoad_OnCarriageway(&corner))
        return true;
    pos = Add(pos, Scale(forward, step));
    forward = {forward.x * c + forward.z * s, 0.0f, forward.z * c - forward.x * s};
  }
  return false;
}

void MovDriveTo::Manoeuvre(CarSim* car) {
  // The end it leads with coming to a kerb, the manoeuvre is over (its side kept, so the next one
  // turns the other way): backing out with the wheel locked from behind a car parked in its
  // way, a car swung its tail over the corner's sidewalk.
  const bool kerb = LeadsOverAKerb(car);
  mManoeuvreHeading = Heading(car);
  if (kerb) {
    car->SetThrottle(0.0f);
    mManoeuvre = kManoeuvreNone;
    mFlags &= ~kFlagManoeuvre;
    return;
  }
  const f32 slow = std::fabs(car->GetSpeed()) < kManoeuvreSpeed ? kManoeuvreThrottle : 0.0f;
  if (mManoeuvre == kManoeuvreBack)
    car->SetThrottle(-slow);
  else if (mManoeuvre == kManoeuvreForward)
    car->SetThrottle(slow);
  if (Dot(CarForward(car), mRememberedForward) < kManoeuvreTurned) {
    mManoeuvre = kManoeuvreNone;
    mManoeuvreCode = 0;
    mFlags &= ~kFlagManoeuvre;
  }
}

int MovDriveTo::TakeRoute() {
  mFlags &= ~(kFlagRequested | kFlagArrived);
  char got = -1;
  if (!mpRequest->GetResult(&got)) {
    mResult = kActionFailedBar;
    return mResult;
  }
  if (mpRequest->mComplete)
    mFlags |= kFlagReachesGoal;
  else
    mFlags &= ~kFlagReachesGoal;
  const int last = std::min<int>(got, kRouteEntries - 1);
  mRouteIndex = (s8)last;
  if (last >= 0) {
    // The car starts on the last entry, at the end its direction enters by.
    mRoutePos = (s8)last;
    const MapRoadSection* s = MapRoad_FindSection(maRoute[last].section);
    mSegment = maRoute[last].direction == 1 && s ? (u8)(s->numPoints - 1) : 0;
  }
  if (mStartSection == mGoalSection) {
    maRoute[0] = {mStartSection, (u8)(mGoalSegment < mStartSegment ? 1 : 0), 0, {0, 0}};
    mRouteIndex = 0;
    mRoutePos = 0;
    mSegment = maRoute[0].direction == 0 ? (u8)(mStartSegment + 1) : mStartSegment;
    mFlags |= kFlagReachesGoal;
  }
  return mResult;
}

void MovDriveTo::Rebuild(CarSim* car) {
  mRebuildTimer = kRebuildPeriod;
  FreeNode(mpRoot);
  mpRoot = nullptr;
  mLeafCount = 0;

  const V_t pos = CarPos(car), forward = CarForward(car);
  MapRoadData* road = nullptr;
  u8 segment = 0;
  int onCarriageway = 0;
  const MapRoadSection* s = MapRoad_FindClosestSection(&pos, &road, &segment, 0.0f, &onCarriageway);
  if (s) {
    int found = -1;
    for (int i = mRouteIndex; i >= 0 && found < 0; --i)
      if (maRoute[i].section == (u32)s->id) found = i;
    if (found < 0) {
      // Off the route: drive the section under the car until a new route comes.
      maRoute[0] = {(u32)s->id, (u8)(mGoalSegment < segment ? 1 : 0), 0, {0, 0}};
      found = 0;
      mFlags &= ~kFlagReachesGoal;
    }
    if (maRoute[found].direction == 0) ++segment;
    mRouteIndex = (s8)found;
    mRoutePos = (s8)found;
    mSegment = segment;
  }
  mpRoot = AddNode(&pos, &forward, 0.0f, 0.0f, 0, mRoutePos, mSegment, !s || !onCarriageway, 0);

  DriveNode* chosen = nullptr;
  f32 bestDistance = kFar, bestCost = kFar;
  for (int i = 0; i < mLeafCount; ++i) {
    DriveNode* leaf = mapLeaves[i];
    const f32 d = Length(Sub(leaf->mPos, mGoal));
    if (d <= bestDistance && leaf->mCost < bestCost) {
      chosen = leaf;
      bestDistance = d;
      bestCost = leaf->mCost;
    }
  }
  mPointIndex = -1;
  if (chosen) BuildDrivePath(chosen);
}

void MovDriveTo::CheckStuck(CarSim* car) {
  mStuckTimer = kStuckPeriod;
  const V_t pos = CarPos(car);
  const f32 moved = LengthSq(Sub(pos, mLastPos));
  mLastPos = pos;
  if (moved > kStuckMovedSq) {
    if (mManoeuvreCode == 3) mManoeuvreCode = 1;
    if (mManoeuvreCode == 4) mManoeuvreCode = 2;
  }
  if (!(std::fabs(car->GetSpeed()) < kStuckSpeed && moved < kStuckMovedSq)) return;
  mRememberedForward = CarForward(car);
  mManoeuvreHeading = Heading(car);
  // The next side to steer to: {code, steering} after each code.
  static constexpr struct {
    s8 code;
    f32 steering;
  } kNext[] = {{1, -1.0f}, {4, 1.0f}, {3, -1.0f}, {1, -1.0f}, {2, 1.0f}};
  auto next = kNext[std::clamp<int>(mManoeuvreCode, 0, 4)];
  if (mManoeuvreCode == 0 && car->GetSteeringState() > 0.0f) next = {2, 1.0f};
  const f32 contact = car->GetContact();
  if (contact == 0.0f) return;
  mManoeuvreCode = next.code;
  car->SetSteering(next.steering);
  mManoeuvre = contact > 0.0f ? kManoeuvreBack : kManoeuvreForward;
  mFlags |= kFlagManoeuvre;
}

// ---- The route -------------------------------------------------------------------------------------

void MovDriveTo::RequestRoadPath(const V_t* from) {
  if (TargetMoves())
    if (const V_t* p = ActionUtilsEntryPos(mpTarget)) mGoal = *p;
  if (!mpRequest) mpRequest = MRRPath::Create();
  if (!mpRequest) return;  // every request page is taken: asked again next frame
  MapRoadData* road = nullptr;
  u8 startSegment = 0, goalSegment = 0;
  const MapRoadSection* start = MapRoad_FindClosestSection(from, &road, &startSegment, kRoadSearch, nullptr);
  const MapRoadSection* goal = MapRoad_FindClosestSection(&mGoal, &road, &goalSegment, kRoadSearch, nullptr);
  if (!start || !goal) {
    mResult = kActionFailedBar;
    return;
  }
  mStartSection = start->id;
  mGoalSection = goal->id;
  mStartSegment = startSegment;
  mGoalSegment = goalSegment;
  mpRequest->Setup(maRoute, kRouteEntries, mStartSection, mGoalSection, from, &mGoal);
  // A full request queue takes nothing: asked again next frame.
  if (MapCellMgr::AddMapRequest(mpRequest)) mFlags |= kFlagRequested;
}

// ---- The candidate tree ----------------------------------------------------------------------------

// What a node sees ahead along the route: the next point and where on the route it lies.
struct MovDriveTo::Ahead {
  V_t point;
  int routePos;
  int segment;
  bool terminal;
};

namespace {

// The band's two edges of a route entry at a point of its section: `a` on the side the
// section's side vector takes when travelled in direction 0, `b` across.
struct Band {
  const MapRoadData* road;
  const MapRoadSection* section;
  int direction;
  bool Edges(int point, int offRoad, V_t* a, V_t* b) const {
    const u32 plus = offRoad ? section->outerPlus : section->innerPlus;
    const u32 minus = offRoad ? section->outerMinus : section->innerMinus;
    const V_t p = MapRoad_Point(road, plus, (u32)point), m = MapRoad_Point(road, minus, (u32)point);
    *a = direction == 0 ? p : m;
    *b = direction == 0 ? m : p;
    return true;
  }
};

bool BandOf(const MRRPath::AStarPath* route, int entry, Band* out) {
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(route[entry].section, &road);
  if (!s || !road || s->numPoints < 2) return false;
  *out = {road, s, route[entry].direction};
  return true;
}

// The next place along the route (false when the route runs out or a road map is gone).
bool Advance(const MRRPath::AStarPath* route, Cursor* c, Band* band) {
  c->point += band->direction == 0 ? 1 : -1;
  if (c->point >= 0 && c->point < band->section->numPoints) return true;
  if (--c->entry < 0 || !BandOf(route, c->entry, band)) return false;
  c->point = band->direction == 0 ? 0 : band->section->numPoints - 1;
  return true;
}

}  // namespace

bool MovDriveTo::LookAhead(const V_t& pos, const V_t& dir, int routePos, int segment, int offRoad, Ahead* out) {
  Band band;
  if (routePos < 0 || routePos >= kRouteEntries || !BandOf(maRoute, routePos, &band)) return false;
  Cursor c = {routePos, std::clamp(segment, 0, band.section->numPoints - 1)};
  const bool toGoal = (mFlags & kFlagReachesGoal) != 0;

  // Each edge: its narrowest angle so far, the point and place that gave it, whether pinned.
  struct Edge {
    f32 angle;
    V_t point, across;
    Cursor at;
    bool pinned;
    bool seen;
  } a = {}, b = {};
  bool closed = false, ranOut = false;
  for (int guard = 0; guard < 256; ++guard) {
    const MapRoadSection* s = band.section;
    if (toGoal && c.entry == 0 && (u32)s->id == mGoalSection &&
        (band.direction == 0 ? c.point >= mGoalSegment + 1 : c.point <= mGoalSegment))
      break;
    V_t pa, pb;
    band.Edges(c.point, offRoad, &pa, &pb);
    // A boundary the node has already passed along the section's way.
    const V_t travel = Scale(FlatUnit(Sub(MapRoad_Point(band.road, s->centre, (u32)std::min(c.point + 1, s->numPoints - 1)),
                                          MapRoad_Point(band.road, s->centre, (u32)std::max(c.point - 1, 0)))),
                             band.direction == 0 ? 1.0f : -1.0f);
    const V_t mid = Scale(Add(pa, pb), 0.5f);
    if (Dot(Flat(Sub(pos, mid)), travel) > 0.0f) {
      if (!Advance(maRoute, &c, &band)) {
        ranOut = true;
        break;
      }
      continue;
    }
    const f32 ta = SignedAngle(dir, Flat(Sub(pa, pos))), tb = SignedAngle(dir, Flat(Sub(pb, pos)));
    if (!a.pinned) {
      if (a.seen && ta > a.angle + kEdgeOpening) {
        a.pinned = true;
      } else {
        if (!a.seen || ta < a.angle) a.angle = ta;
        a.point = pa;
        a.across = pb;
        a.at = c;
        a.seen = true;
      }
    }
    if (!b.pinned) {
      if (b.seen && tb < b.angle - kEdgeOpening) {
        b.pinned = true;
      } else {
        if (!b.seen || tb > b.angle) b.angle = tb;
        b.point = pb;
        b.across = pa;
        b.at = c;
        b.seen = true;
      }
    }
    // One edge swept past the other: the other's corner hides the road beyond.
    if (!a.pinned && b.seen && ta < b.angle) {
      b.pinned = true;
      closed = true;
    } else if (!b.pinned && a.seen && tb > a.angle) {
      a.pinned = true;
      closed = true;
    }
    if (closed || (a.pinned && b.pinned)) break;
    if (!Advance(maRoute, &c, &band)) {
      ranOut = true;
      break;
    }
  }
  (void)ranOut;

  const Edge* pin = nullptr;
  if (a.pinned && b.pinned)
    pin = std::fabs(a.angle) <= std::fabs(b.angle) ? &a : &b;
  else if (a.pinned)
    pin = &a;
  else if (b.pinned)
    pin = &b;
  if (pin && !closed && !(a.pinned && b.pinned)) {
    // The walk reached the goal or the route's end with one corner pinned: the goal is used
    // when it is in view past that corner.
    const f32 tg = SignedAngle(dir, Flat(Sub(mGoal, pos)));
    if (pin == &a ? tg <= a.angle : tg >= b.angle) pin = nullptr;
  }
  if (!pin) {
    *out = {mGoal, c.entry < 0 ? 0 : c.entry, c.point, true};
    return true;
  }
  const V_t inward = FlatUnit(Sub(pin->across, pin->point));
  Cursor next = pin->at;
  Band nb;
  BandOf(maRoute, next.entry, &nb);
  const bool more = Advance(maRoute, &next, &nb);
  *out = {Add(pin->point, Scale(inward, kEdgeInset)), more ? next.entry : pin->at.entry,
          more ? next.point : pin->at.point, false};
  return true;
}

bool MovDriveTo::WayOnRoad(const V_t& from, const V_t& to, int routePos, int offRoad) const {
  u8 segment = 0;
  if (!MapRoad_FindSection(&to, &segment) && !MapRoad_FindIntersection(&to)) return false;
  Band band;
  if (routePos < 0 || routePos >= kRouteEntries || !BandOf(maRoute, routePos, &band)) return false;
  for (int i = 0; i + 1 < band.section->numPoints; ++i) {
    V_t a0, b0, a1, b1;
    band.Edges(i, offRoad, &a0, &b0);
    band.Edges(i + 1, offRoad, &a1, &b1);
    if (Crosses(from, to, a0, a1, 0.1f) || Crosses(from, to, b0, b1, 0.1f)) return false;
  }
  return true;
}

DriveNode* MovDriveTo::Detour(DriveNode* node, const V_t& dir, const V_t& ahead, int depth, int routePos,
                              int segment, int offRoad) {
  AiSpatialReader* readers[kMaxReaders];
  const unsigned n = AiSpatialMgr::GetCellsAlongLine(&node->mPos, &ahead, readers, kMaxReaders, 1.0f);
  const V_t line = Flat(Sub(ahead, node->mPos));
  const f32 lineSq = LengthSq(line);
  if (lineSq <= 0.0f) return nullptr;
  const V_t* targetPos = mpTarget ? ActionUtilsEntryPos(mpTarget) : nullptr;
  const Vehicle* vehicle = mpVars ? mpVars->mpVehicle : nullptr;
  const f32 ownRadius = mpAgent ? mpAgent->GetRadius() : 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    AiSpatialReader* r = readers[i];
    if (!r || r == mpAgent) continue;
    const V_t* rp = r->GetPosition();
    if (!rp) continue;
    if (r->mKind == AiSpatialReader::kKindAgent) {
      const AiNpc* other = static_cast<const AiNpc*>(r);
      if (other->mPopKind == AiNpc::kPopPedestrian) continue;
      if (vehicle && other->mVars.mpVehicle == vehicle) continue;  // riding in the agent's car
    }
    if (vehicle && FlatDistSq(*rp, {vehicle->mMtx.m[12], vehicle->mMtx.m[13], vehicle->mMtx.m[14]}) < 1e-6f) continue;
    if (r->mKind == AiSpatialReader::kKindPlayer && !(mFlags & kFlagPlayersBlock)) continue;
    if (targetPos && !(mFlags & kFlagNearTargetBlocks) &&
        LengthSq(Sub(*rp, *targetPos)) < kTargetClearance * kTargetClearance)
      continue;
    const V_t to = Flat(Sub(*rp, node->mPos));
    const f32 t = Dot(to, line) / lineSq;
    if (t < 0.0f || t > 1.2f) continue;
    const f32 clearance = 2.0f + r->GetRadius() + ownRadius;
    if (Length(Sub(to, Scale(line, t))) >= clearance) continue;
    const V_t toUnit = FlatUnit(to);
    if (Dot(toUnit, dir) <= 0.707f) continue;
    // Always to the one side: up x the way to the reader.
    const V_t side = {toUnit.z, 0.0f, -toUnit.x};
    const V_t detour = Add(*rp, Scale(side, 1.0f + clearance));
    const V_t way = Flat(Sub(detour, node->mPos));
    const V_t wayUnit = FlatUnit(way);
    const f32 turn = AngleBetween(dir, wayUnit);
    if (turn > kPi / 2.0f || !WayOnRoad(node->mPos, detour, routePos, offRoad)) continue;
    return AddNode(&detour, &wayUnit, node->mDistance + Length(way), node->mCost + turn, depth + 1, (char)routePos,
                   (unsigned char)segment, offRoad, 0);
  }
  return nullptr;
}

void MovDriveTo::Record(DriveNode* child) {
  if (child && !child->mapChild[0] && !child->mapChild[1] && mLeafCount < kMaxLeaves) mapLeaves[mLeafCount++] = child;
}

DriveNode* MovDriveTo::AddNode(const V_t* pos, const V_t* dir, float distance, float cost, int depth, char routePos,
                               unsigned char segment, int offRoad, int terminal) {
  if (mLeafCount >= kMaxLeaves) return nullptr;
  Band band;
  if (routePos < 0 || routePos >= kRouteEntries || !BandOf(maRoute, routePos, &band)) {
    mResult = kActionFailedBar;
    return nullptr;
  }
  void* slot = mpNodePool ? mpNodePool->AllocDataPage() : nullptr;
  if (!slot) return nullptr;
  DriveNode* node = new (slot) DriveNode{*pos, distance, cost, nullptr, {nullptr, nullptr}};
  if (terminal || distance >= kTreeReach || depth >= kTreeDepth) return node;

  const V_t heading = FlatUnit(*dir);
  Ahead ahead;
  if (!LookAhead(*pos, heading, routePos, segment, offRoad, &ahead)) return node;
  if (DriveNode* around = Detour(node, heading, ahead.point, depth, routePos, segment, offRoad)) {
    around->mpParent = node;
    node->mapChild[1] = around;
    Record(around);
    return node;
  }
  const V_t way = Flat(Sub(ahead.point, *pos));
  const f32 length = Length(way);
  if (length <= 0.01f) return node;  // already there
  const V_t wayUnit = Scale(way, 1.0f / length);
  DriveNode* on = AddNode(&ahead.point, &wayUnit, distance + length, cost + AngleBetween(heading, wayUnit), depth + 1,
                          (char)ahead.routePos, (unsigned char)ahead.segment, offRoad, ahead.terminal);
  if (on) {
    on->mpParent = node;
    node->mapChild[0] = on;
    Record(on);
  }
  return node;
}

void MovDriveTo::FreeNode(DriveNode* node) {
  if (!node) return;
  FreeNode(node->mapChild[0]);
  FreeNode(node->mapChild[1]);
  if (mpNodePool) mpNodePool->DeletePage(node);
}

int MovDriveTo::BuildDrivePath(DriveNode* node) {
  for (; node; node = node->mpParent) {
    if (mPointIndex + 1 >= kMaxPoints) break;
    DrivePoint& p = maPoints[++mPointIndex];
    p.mPos = node->mPos;
    const bool leaf = !node->mapChild[0] && !node->mapChild[1];
    if (!node->mpParent) {
      // The root is the car's own place: it only gives the point before it a direction.
      p.mDir = mPointIndex > 0 ? FlatUnit(Sub(maPoints[mPointIndex - 1].mPos, node->mPos)) : V_t{0, 0, 0};
      p.mSpeed = mNormalSpeed;
      --mPointIndex;
      break;
    }
    const V_t incoming = FlatUnit(Sub(node->mPos, node->mpParent->mPos));
    p.mDir = incoming;
    if (leaf || mPointIndex == 0) {
      p.mSpeed = (mFlags & kFlagReachesGoal) ? mApproachSpeed : mNormalSpeed;
      continue;
    }
    const V_t outgoing = FlatUnit(Sub(maPoints[mPointIndex - 1].mPos, node->mPos));
    const f32 turn = AngleBetween(incoming, outgoing);
    f32 speed = mNormalSpeed;
    for (const auto& t : kTurnSpeeds) {
      if (turn > t.above) {
        speed = t.speed;
        break;
      }
    }
    p.mSpeed = std::min(speed, mNormalSpeed);
  }
  return mPointIndex;
}
