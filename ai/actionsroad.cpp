#include "ai/actionsroad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/qornisect.h"
#include "core/qornrand.h"
#include "person/personsim.h"

using Corvanth::Math::Add;
using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;

namespace {

constexpr f32 kTwoPi = 2.0f * std::numbers::pi_v<f32>;

PersonSim* Person(const AiNpcVariables* vars) { return vars ? vars->mpPerson : nullptr; }

// A draw from 0 to 1 in steps of 0.0001.
f32 Draw() { return (f32)(QornRand_Rand() % 10001) * 0.0001f; }

V_t Unit(V_t v) {
  const f32 len = Length(v);
  return len > 0.0f ? Scale(v, 1.0f / len) : v;
}

// The steering record's start: the speed, the target at the origin, blend 0.75.
ActionUtilsMoveToVars SteeringAt(float speed) {
  ActionUtilsMoveToVars mv;
  ActionUtilsInitMoveToVars(&mv, speed);
  mv.mBlend = 0.75f;
  return mv;
}

// One steering step, blended by the frame time.
void Steer(AiNpcVariables* vars, ActionUtilsMoveToVars* mv) {
  mv->mBlend = std::min(45.0f * vars->mFrameTime, 1.0f);
  ActionUtilsMoveTo(vars, mv);
}

// The target lies behind the walker: the walker stands ahead of it along the forward vector
// (or level with it, when `orLevel`).
bool Passed(const V_t& forward, const V_t& target, const V_t& at, bool orLevel) {
  const f32 d = Dot(forward, Unit(Sub(at, target)));
  return orLevel ? d >= 0.0f : d > 0.0f;
}

// The walker stands on its target: within 0.1 of it on the level. (Its height is the road
// map's, and a walker on paving over it never comes nearer than the paving's height: steering
// ever more steeply down at a target under its feet, it slowed to a stand beside it, short
// of the end of its segment, and stood in the way of the walkers behind it.)
bool OnTarget(const V_t& target, const V_t& at) {
  const f32 dx = at.x - target.x, dz = at.z - target.z;
  return dx * dx + dz * dz < 0.01f;
}

// The person turns toward the target unless another action owns the turn.
void Face(AiNpcVariables* vars, const ActionBase* self, const V_t& target) {
  PersonSim* p = Person(vars);
  if (!p || (vars->mpTurnOwner && vars->mpTurnOwner != self)) return;
  vars->mTurnRate = kTwoPi;
  vars->mTargetYaw = ActionUtilsLookAt(&p->mPos, &target);
}

bool SidewalkOpen(const MapRoadSection* s, int side) {
  return !(s->flags & (side == 2 ? kRoadSidewalkPlusClosed : kRoadSidewalkMinusClosed));
}
bool BothSidewalksOpen(const MapRoadSection* s) { return SidewalkOpen(s, 2) && SidewalkOpen(s, -2); }

u32 SectionId(const AiNpcVariables* vars) { return (u32)vars->mRoadSection; }

// Where the position lies on the road map (0 intersection, 1 section, 2 off it), the agent's
// ids and segment updated.
int Locate(AiNpcVariables* vars, const V_t* at) {
  unsigned intersection = (u32)vars->mIntersection, section = (u32)vars->mRoadSection;
  unsigned char segment = vars->mSegment;
  const int kind = ActionUtilsFindRoadId(at, &intersection, &section, &segment);
  vars->mIntersection = (s32)intersection;
  vars->mRoadSection = (s32)section;
  vars->mSegment = segment;
  return kind;
}

// A walker off the road this near a section (stepped off its sidewalk onto the grass beside it,
// round someone standing there, or bumped off it) walks back onto it rather than giving its
// walk up for good.
constexpr f32 kBackOntoSidewalk = 2.0f;

// How far the point lies from the segment a b, in x and z.
f32 FlatToSegment(const V_t& p, const V_t& a, const V_t& b) {
  const V_t fp = {p.x, 0.0f, p.z}, fa = {a.x, 0.0f, a.z}, fb = {b.x, 0.0f, b.z};
  return std::sqrt(Dist_PointSegment(&fa, &fb, &fp, nullptr));
}

// The section beside a walker off the road, taken as its own with the nearest segment and the
// sidewalk on the side it stands (the other when that one is closed); false when no segment of
// a section with an open sidewalk, out to its sidewalks' outer lines, lies within
// kBackOntoSidewalk of it.
bool BesideASection(AiNpcVariables* vars, const V_t& at) {
  const MapRoadData* road = MapCellMgr::GetCellRoad(&at);
  const MapRoadSection* best = nullptr;
  u32 bestSegment = 0;
  f32 nearest = kBackOntoSidewalk;
  for (u32 i = 0; road && i < MapRoad_NumSections(road); ++i) {
    const MapRoadSection* s = MapRoad_Section(road, i);
    if (!s || (!SidewalkOpen(s, 2) && !SidewalkOpen(s, -2))) continue;
    for (u32 j = 0; j + 1 < s->numPoints; ++j) {
      const V_t q[4] = {MapRoad_Point(road, s->outerMinus, j), MapRoad_Point(road, s->outerPlus, j),
                        MapRoad_Point(road, s->outerPlus, j + 1), MapRoad_Point(road, s->outerMinus, j + 1)};
      f32 d = 0.0f;
      if (Point_in_Poly(&at, q, 4) > 0.0f)
        d = std::min({FlatToSegment(at, q[0], q[1]), FlatToSegment(at, q[1], q[2]), FlatToSegment(at, q[2], q[3]),
                      FlatToSegment(at, q[3], q[0])});
      if (d < nearest) {
        nearest = d;
        best = s;
        bestSegment = j;
      }
    }
  }
  if (!best) return false;
  const V_t middle = Scale(Add(MapRoad_Point(road, best->innerPlus, bestSegment),
                               MapRoad_Point(road, best->innerMinus, bestSegment)),
                           0.5f);
  const int side = Dot(Sub(at, middle), MapRoad_Point(road, best->side, bestSegment)) >= 0.0f ? 2 : -2;
  vars->mRoadSection = (s32)(u32)best->id;
  vars->mSegment = (u8)bestSegment;
  vars->mLane = (s8)(SidewalkOpen(best, side) ? side : -side);
  vars->mIntersection = (s32)kAiMapNone;
  return true;
}

// Locate, with a walker off the road but beside a section taken as on it.
int LocateOrBeside(AiNpcVariables* vars, const V_t* at) {
  const int kind = Locate(vars, at);
  return kind == 2 && BesideASection(vars, *at) ? 1 : kind;
}

// Where across its sidewalk a walker walks: walkers keep to the half of it on one hand, those
// going one way by the kerb and those going the other by the outer line, each at its own place
// within its half. Two walking down a sidewalk narrower than two walkers side by side at any
// place across it met face to face and stood there (several at a bend, all making for the one
// point of its corner), where keeping to a side each has only a step aside to make to pass.
f32 KeepingToASide(const AiNpcVariables* vars) {
  constexpr f32 kHalf = 0.25f;
  const f32 place = std::clamp(vars->mSidewalk, 0.0f, 1.0f) * kHalf;
  const bool byTheKerb = (vars->mLane == 2) != (vars->mDirection == 0);
  return byTheKerb ? place : 1.0f - place;
}

// Aims the walker at its segment's far point on its sidewalk (moved on by `nudge` along
// the way), with the segment's ground; false when the section's road map is gone.
bool AimAtSegment(AiNpcVariables* vars, ActionUtilsMoveToVars* mv, V_t* forward, f32 nudge) {
  const u32 section = SectionId(vars);
  const u32 t = vars->mDirection == 0 ? vars->mSegment + 1u : vars->mSegment;
  V_t target;
  if (!MapRoad_GetForward(forward, section, t, vars->mDirection) ||
      !MapRoad_GetRandomSideWalkPos(&target, section, t, vars->mLane, KeepingToASide(vars)))
    return false;
  MapRoad_GetGndPlane(&vars->mGndPlane, section, vars->mSegment);
  mv->mTarget = Add(target, Scale(*forward, nudge));
  return true;
}

// Keeps a walker of a sidewalk off the carriageway: within kKerbRoom of its side's kerb (or
// up to a step past it) a move that would take it farther out (avoidance sidestepping someone
// by the kerb) goes as far the other way, in across the sidewalk. A walker well out on the
// carriageway (crossing to its side) is let be.
constexpr f32 kKerbRoom = 0.25f;
constexpr f32 kOutOnTheRoad = 1.0f;

// One of the walker's sidewalk's edges, its kerb or (`outer`) its outer line: how far the
// walker stands in from it onto its sidewalk (negative: past it) and the way in, across it.
// False without the section.
bool SidewalkEdge(const AiNpcVariables* vars, bool outer, f32* inside, V_t* in) {
  const PersonSim* p = Person(vars);
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(SectionId(vars), &road);
  if (!p || !s || s->numPoints < 2) return false;
  const u32 j = std::min<u32>(vars->mSegment, s->numPoints - 2u);
  const bool plus = vars->mLane == 2;
  const V_t edge = MapRoad_Point(road, plus ? (outer ? s->outerPlus : s->innerPlus) : (outer ? s->outerMinus : s->innerMinus), j);
  const V_t side = MapRoad_Point(road, s->side, j);
  *in = plus != outer ? side : Scale(side, -1.0f);
  *inside = Dot(Sub(p->mPos, edge), *in);
  return true;
}
bool Kerb(const AiNpcVariables* vars, f32* out, V_t* in) { return SidewalkEdge(vars, false, out, in); }
bool OuterLine(const AiNpcVariables* vars, f32* inside, V_t* in) { return SidewalkEdge(vars, true, inside, in); }

// A walker standing `out` in from an edge (negative: past it), `in` the way back in: within
// `room` of the edge, or past it, a move that would take it farther out goes as far the other
// way.
void TurnBackIn(AiNpcVariables* vars, ActionUtilsMoveToVars* mv, f32 out, const V_t& in, f32 room = kKerbRoom) {
  const f32 toward = Dot(mv->mLastDir, in);
  if (out >= room || toward >= 0.0f) return;
  mv->mLastDir = Sub(mv->mLastDir, Scale(in, 2.0f * toward));
  Person(vars)->SetMoveDirection(&mv->mLastDir);
}

// A walker more than kOffTheOuterSide beyond its sidewalk's outer line (stepped aside onto
// what lies beside it, round someone, and no longer stepping aside) steps straight back onto
// its sidewalk: making for its target from there, it walked into what stands along the
// sidewalk (a wall or a crate beside it) and stood there. False when it is on its sidewalk.
constexpr f32 kOffTheOuterSide = 0.2f;

// How far past its sidewalk's outer line a walker looks for the world going on.
constexpr f32 kOuterStep = 0.5f;

// The level ends within a step beyond the walker's outer line (`inside` in from it, `in` the way
// in): no block of the AI map holds the point there. Known whether the world is in there or not.
bool LevelEndsBeyond(const AiNpcVariables* vars, f32 inside, const V_t& in) {
  const V_t beyond = Sub(Person(vars)->mPos, Scale(in, inside + kOuterStep));
  return MapCellMgr::GetCell(&beyond) == nullptr;
}

bool StepBackFromTheOuterSide(AiNpcVariables* vars, const ActionUtilsMoveToVars* mv) {
  f32 inside;
  V_t in;
  if (!OuterLine(vars, &inside, &in) || inside >= 0.0f) return false;
  // Past a line along the level's edge it steps back at once, stepping aside or not: stepping
  // aside round walkers where its cell was not in (nothing under it to tell the ground beyond
  // from none), it walked on along the outside of its sidewalk, past the level's edge.
  const bool edge = LevelEndsBeyond(vars, inside, in);
  if (!edge && ((vars->mFlags & kAiVarAvoiding) || inside >= -kOffTheOuterSide)) return false;
  const V_t move = Scale(in, mv->mSpeed * mv->mSpeedScale);
  Person(vars)->SetMoveDirection(&move);
  return true;
}

// A walker past its kerb (pushed out by walkers passing it, or stepped aside round one) walks
// back in as it walks on, at least this much of its move across the kerb: turned back only
// from going farther out, it walked on along the carriageway beside its kerb.
constexpr f32 kBackInShare = 0.5f;

void KeepToSidewalk(AiNpcVariables* vars, ActionUtilsMoveToVars* mv) {
  f32 out;
  V_t in;
  if (!Kerb(vars, &out, &in) || out <= -kOutOnTheRoad) return;
  TurnBackIn(vars, mv, out, in);
  // Nor does it step aside off its outer side where the world does not go on beyond it (a
  // sidewalk along the level's edge): a walker stepping aside there went off the edge and fell.
  // (Where the world is not in under the walker either, the ground tells nothing of what lies
  // beyond; the AI map's end still tells the level's.)
  f32 inside;
  V_t inward;
  const PersonSim* p = Person(vars);
  // (The probes only for a walker by the line stepping out over it, whom the turn would turn.)
  // By the level's edge it turns back a step from the line, so that turning it keeps its middle
  // inside the level.
  if (OuterLine(vars, &inside, &inward) && inside < kOuterStep && Dot(mv->mLastDir, inward) < 0.0f) {
    const V_t beyond = Sub(p->mPos, Scale(inward, inside + kOuterStep));
    if (LevelEndsBeyond(vars, inside, inward))
      TurnBackIn(vars, mv, inside, inward, kOuterStep);
    else if (inside < kKerbRoom && !p->HasGroundAt(&beyond) && p->HasGroundAt(&p->mPos))
      TurnBackIn(vars, mv, inside, inward);
  }
  const f32 length = Length(mv->mLastDir), toward = Dot(mv->mLastDir, in);
  if (out >= 0.0f || !(length > 1e-4f) || toward >= kBackInShare * length) return;
  const V_t back = Add(mv->mLastDir, Scale(in, kBackInShare * length - toward));
  mv->mLastDir = Scale(back, length / Length(back));
  Person(vars)->SetMoveDirection(&mv->mLastDir);
}

// Keeps a walker on its way from one waiting point of a crossroads to the next within its
// crossing: no farther off the line between the points than its place by a point lies off it
// (up to kJitterReach along x and along z) or kJitterReach, whichever is more. Sidestepping
// the walkers coming the other way one after another, it went on drifting off to one side of
// the crossing and out onto the carriageway beside it.
constexpr f32 kJitterReach = 1.5f;

void KeepToCrossing(AiNpcVariables* vars, ActionUtilsMoveToVars* mv, const V_t& from, const V_t& to,
                    const V_t& jitter) {
  const V_t way = {to.x - from.x, 0.0f, to.z - from.z};
  const f32 length = Length(way);
  if (!(length > 1e-3f)) return;
  const V_t across = {-way.z / length, 0.0f, way.x / length};
  const V_t at = Person(vars)->mPos;
  const f32 off = Dot(V_t{at.x - from.x, 0.0f, at.z - from.z}, across);
  const f32 room = std::max(kJitterReach, std::fabs(Dot(jitter, across)));
  TurnBackIn(vars, mv, room - std::fabs(off), off > 0.0f ? Scale(across, -1.0f) : across);
}

// A walker standing still that was pushed out over its kerb, or one leaving a crossroads from
// out on the carriageway, steps straight back onto its sidewalk; false when it stands on it.
bool StepBackOntoSidewalk(AiNpcVariables* vars, const ActionUtilsMoveToVars* mv) {
  f32 out;
  V_t in;
  if (!Kerb(vars, &out, &in) || out >= 0.0f || out <= -kOutOnTheRoad - 1.0f) return false;
  const V_t move = Scale(in, mv->mSpeed * mv->mSpeedScale);
  Person(vars)->SetMoveDirection(&move);
  return true;
}

enum class Next { kAim, kIntersection, kGone };

// The walker's next segment: on along its section, into the linked section (turning back at
// a dead end, a section not loaded or, with `sidewalkTest`, one whose sidewalk on the
// walker's side is closed), or an intersection reached (its id in *intersection).
Next NextSegment(AiNpcVariables* vars, bool sidewalkTest, u32* intersection) {
  const MapRoadSection* s = MapRoad_FindSection(SectionId(vars));
  if (!s || s->numPoints < 2) return Next::kGone;
  const u32 last = s->numPoints - 2u;
  u32 link;
  if (vars->mDirection == 0) {
    if (vars->mSegment < last) {
      ++vars->mSegment;
      return Next::kAim;
    }
    link = s->endLink;
  } else {
    if (vars->mSegment > 0) {
      --vars->mSegment;
      return Next::kAim;
    }
    link = s->startLink;
  }
  if (link != kAiMapNone && (link & kRoadIntersectionBit)) {
    *intersection = link;
    return Next::kIntersection;
  }
  const MapRoadSection* next = link == kAiMapNone ? nullptr : MapRoad_FindSection(link);
  if (!next || next->numPoints < 2 || (sidewalkTest && !SidewalkOpen(next, vars->mLane))) {
    vars->mDirection ^= 1;
    return Next::kAim;
  }
  vars->mRoadSection = (s32)link;
  vars->mSegment = vars->mDirection == 0 ? 0 : (u8)(next->numPoints - 2);
  return Next::kAim;
}

// One update of a road action: its state's step while it runs, then the turn toward its
// target; its result.
template <class A>
int RunState(A* action, int states) {
  if (!Person(action->mpVars) || action->mState >= states) action->mResult = kActionFailedBar;
  if (action->mResult != kActionRunning) return action->mResult;
  const typename A::StateFn handler = A::saFuncTable[action->mState];
  (action->*handler)();
  Face(action->mpVars, action, action->mMoveVars.mTarget);
  return action->mResult;
}

MapRoadData* RoadOfIntersection(u32 id) {
  return MapRoad_FindIntersection(id) ? MapCellMgr::GetCellRoad(id & ~kRoadIntersectionBit) : nullptr;
}

// Whether the point lies within reach of a waiting point of the walker's intersection: the
// farthest a waiting point lies out from its corner, with the jitter of a place by it.
bool ByAWaitingPoint(const AiNpcVariables* vars, const V_t& at) {
  constexpr f32 kReach = 3.0f;
  const u32 id = (u32)vars->mIntersection;
  const MapRoadData* road = id == kAiMapNone ? nullptr : RoadOfIntersection(id);
  u32 section = kAiMapNone;
  V_t wait;
  if (!road || !MapRoad_GetIntersectionPedEntryPoint(road, &at, id, &section, vars->mLane, &wait)) return false;
  const f32 dx = wait.x - at.x, dz = wait.z - at.z;
  return dx * dx + dz * dz < kReach * kReach;
}

// The intersection the walker's segment leads into (the link at its section's end the walker
// walks toward, when its segment is the last before it), or kAiMapNone.
u32 IntersectionAhead(const AiNpcVariables* vars) {
  const MapRoadSection* s = MapRoad_FindSection(SectionId(vars));
  if (!s || s->numPoints < 2) return kAiMapNone;
  const bool forward = vars->mDirection == 0;
  if (forward ? vars->mSegment < s->numPoints - 2u : vars->mSegment > 0) return kAiMapNone;
  const u32 link = forward ? (u32)s->endLink : (u32)s->startLink;
  return link != kAiMapNone && (link & kRoadIntersectionBit) ? link : kAiMapNone;
}

// Whether a road walker coming the other way along the walker's sidewalk stands in its way:
// ahead of it, its body within a step of the walker's. Two walkers cannot pass on a sidewalk
// narrower than two bodies side by side and a step between them.
constexpr f32 kFaceToFaceGap = 0.3f;

bool FaceToFace(const AiNpcVariables* vars, const V_t& forward) {
  const PersonSim* p = Person(vars);
  AiSpatialReader* near[AiSpatialMgr::kQueryMax];
  const u32 found = AiSpatialMgr::CollectCells(AiSpatialMgr::Cell(p->mPos.x), AiSpatialMgr::Cell(p->mPos.z), 1, near,
                                               AiSpatialMgr::kQueryMax);
  for (u32 i = 0; i < found; ++i) {
    if (near[i]->mKind != AiSpatialReader::kKindAgent) continue;
    const AiNpc* other = static_cast<const AiNpc*>(near[i]);
    const AiNpcVariables& o = other->mVars;
    if (&o == vars || !o.mpPerson || o.mRoadSection != vars->mRoadSection || o.mLane != vars->mLane ||
        o.mDirection == vars->mDirection || !dynamic_cast<const ActionWalkRoad*>(other->mGoalMgr.mPlan.mpCurrent))
      continue;
    const V_t to = {o.mpPerson->mPos.x - p->mPos.x, 0.0f, o.mpPerson->mPos.z - p->mPos.z};
    const f32 reach = p->GetBallRadius() + o.mpPerson->GetBallRadius() + kFaceToFaceGap;
    if (Dot(to, forward) > 0.0f && LengthSq(to) < reach * reach) return true;
  }
  return false;
}

}  // namespace

// ---- ActionWalkRoad ---------------------------------------------------------------------------

const ActionWalkRoad::StateFn ActionWalkRoad::saFuncTable[3] = {
    &ActionWalkRoad::StateNextSegment, &ActionWalkRoad::StateWalk, &ActionWalkRoad::StateStuck};

ActionWalkRoad::ActionWalkRoad(AiNpcVariables* vars, float speed)
    : ActionBase(vars), mMoveVars(SteeringAt(speed)) {}

void ActionWalkRoad::Aim() {
  if (!AimAtSegment(mpVars, &mMoveVars, &mForward, 0.1f)) {
    mResult = kActionFailedBar;
    return;
  }
  mStuckTimer = 0.0f;
  mSnapshot = Person(mpVars)->mPos;
  mState = kStateWalk;
}

void ActionWalkRoad::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = Person(mpVars);
  mStuckCount = 0;
  if (!p) {
    mResult = kActionFailedBar;
    return;
  }
  mMoveVars.mLastDir = MtxRow(p->mMtx, 2);
  switch (LocateOrBeside(mpVars, &p->mPos)) {
    case 0: mResult = kActionDone; break;
    case 1: Aim(); break;
    default: mResult = kActionFailedBar; break;
  }
}

// The walk over, the person stops (until the plan's next action steers it): it would walk on
// with its last step, off its sidewalk, while its goal is weighed again.
void ActionWalkRoad::SwitchFrom(AiPlanSharedData*) {
  if (mpVars) mpVars->mSidewalk = Draw();
  ActionUtilsZeroMove(mpVars);
}

int ActionWalkRoad::Update() { return RunState(this, 3); }

void ActionWalkRoad::StateNextSegment() {
  u32 intersection = kAiMapNone;
  switch (NextSegment(mpVars, true, &intersection)) {
    case Next::kGone: mResult = kActionFailedBar; break;
    case Next::kIntersection:
      mpVars->mIntersection = (s32)intersection;
      mResult = kActionDone;
      break;
    case Next::kAim: Aim(); break;
  }
}

void ActionWalkRoad::StateWalk() {
  PersonSim* p = Person(mpVars);
  if (p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun) {
    mStuckTimer += mpVars->mFrameTime;
    if (mStuckTimer > kStuckPeriod) {
      if (Length(Sub(p->mPos, mSnapshot)) < kStuckDistance) {
        // Held up by a waiting point's walkers on its way into a crossroads (a walker waits
        // there for the light, and the sidewalk has no room to pass it), it is there: it joins
        // them as a crosser, with its own place by the point. Waiting as a road walker, it
        // stood nose to tail behind the one at the point, turned round and came back to stand
        // there again, for the whole red of the light.
        if (const u32 ahead = IntersectionAhead(mpVars); ahead != kAiMapNone) {
          const s32 was = mpVars->mIntersection;
          mpVars->mIntersection = (s32)ahead;
          if (ByAWaitingPoint(mpVars, p->mPos)) {
            mResult = kActionDone;
            return;
          }
          mpVars->mIntersection = was;
        }
        // Face to face with a walker coming the other way, it gives way at once: it turns
        // round and walks back ahead of it. (Waiting twice before it turned, with walkers on
        // both sides waiting their turns in between, it stood over 5 s in a knot of them.)
        // The other, no longer facing one coming its way, waits and walks on behind it.
        if (mStuckCount == 0 && FaceToFace(mpVars, mForward)) {
          mStuckCount = 1;
          mpVars->mDirection ^= 1;
          Aim();
          return;
        }
        // Walkers held up by one another do not all walk again at once.
        mStuckTimer = mStuckCount == 0 ? kFirstWait + Draw() * kFirstWaitJitter : kLaterWait;
        ++mStuckCount;
        mState = kStateStuck;
        return;
      }
      mStuckTimer = 0.0f;
      mSnapshot = p->mPos;
      mStuckCount = 0;  // on its way again
    }
  } else {
    mStuckTimer = 0.0f;
    mSnapshot = p->mPos;
  }
  Steer(mpVars, &mMoveVars);
  if (!StepBackFromTheOuterSide(mpVars, &mMoveVars)) KeepToSidewalk(mpVars, &mMoveVars);
  mpVars->mIntersection = (s32)kAiMapNone;
  if (Passed(mForward, mMoveVars.mTarget, p->mPos, true) || OnTarget(mMoveVars.mTarget, p->mPos)) mState = kStateNextSegment;
}

void ActionWalkRoad::StateStuck() {
  if (!StepBackOntoSidewalk(mpVars, &mMoveVars)) ActionUtilsZeroMove(mpVars);
  mStuckTimer -= mpVars->mFrameTime;
  if (mStuckTimer >= 0.0f) return;
  if (mStuckCount >= 2) {
    // Turned round, it walks back along the segment it stands on (the segment after it the
    // other way would have it cut across a bend, over the carriageway at its outer side). Held
    // up again before it is on its way (walkers on both sides of it), it turns again after the
    // shorter wait: the longer one there had walkers stand 15 s in a knot on a narrow sidewalk.
    mStuckCount = 1;
    mpVars->mDirection ^= 1;
    Aim();
    return;
  }
  mState = kStateWalk;
  mStuckTimer = kResumeTimer;
}

// ---- ActionWalkIntersection -------------------------------------------------------------------

const ActionWalkIntersection::StateFn ActionWalkIntersection::saFuncTable[3] = {
    &ActionWalkIntersection::StateEnter, &ActionWalkIntersection::StateWalk, &ActionWalkIntersection::StateLeave};

ActionWalkIntersection::ActionWalkIntersection(AiNpcVariables* vars, float speed)
    : ActionBase(vars), mMoveVars(SteeringAt(speed)) {}

void ActionWalkIntersection::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = Person(mpVars);
  if (!p) {
    mResult = kActionFailedBar;
    return;
  }
  mMoveVars.mLastDir = MtxRow(p->mMtx, 2);
  // A road walk that ended by a waiting point of the intersection ahead of it, held up by the
  // walkers waiting there, joins them.
  const s32 queued = mpVars->mIntersection;
  int where = Locate(mpVars, &p->mPos);
  if (where == 1 && queued != (s32)kAiMapNone) {
    const s32 located = mpVars->mIntersection;
    mpVars->mIntersection = queued;
    if (ByAWaitingPoint(mpVars, p->mPos))
      where = 0;
    else
      mpVars->mIntersection = located;
  }
  // The waiting points lie out from the corners, some off the road map, and a walker waits
  // by them: one left there (its crossing given up for another goal) takes up the crossing
  // again rather than standing off the road for good.
  if (where == 2 && ByAWaitingPoint(mpVars, p->mPos)) where = 0;
  if (where == 2 && BesideASection(mpVars, p->mPos)) where = 1;  // the road walk takes it back
  switch (where) {
    case 0: {
      const MapRoadIntersection* in = MapRoad_FindIntersection((u32)mpVars->mIntersection);
      if (!in) {
        mResult = kActionFailedBar;
        return;
      }
      mpVars->mGndPlane.normal = {0.0f, 1.0f, 0.0f};
      mpVars->mGndPlane.d = in->mtx[13];
      mState = kStateEnter;
      break;
    }
    case 1: mResult = kActionDone; break;
    default: mResult = kActionFailedBar; break;
  }
}

int ActionWalkIntersection::Update() { return RunState(this, 3); }

void ActionWalkIntersection::SwitchFrom(AiPlanSharedData*) { ActionUtilsZeroMove(mpVars); }

void ActionWalkIntersection::StateEnter() {
  const u32 id = (u32)mpVars->mIntersection;
  const MapRoadData* road = RoadOfIntersection(id);
  if (!road) {
    mResult = kActionFailedBar;
    return;
  }
  u32 section = SectionId(mpVars);
  V_t wait;
  // A walker whose section leads to no waiting point here (a section that is no exit of this
  // intersection, or a corner without a point on its side) goes to the nearest point instead
  // of standing where it is for good.
  if (!MapRoad_GetIntersectionPedEntryPoint(road, &Person(mpVars)->mPos, id, &section, mpVars->mLane, &wait)) {
    section = kAiMapNone;
    if (!MapRoad_GetIntersectionPedEntryPoint(road, &Person(mpVars)->mPos, id, &section, mpVars->mLane, &wait))
      return;  // tried again next frame
  }
  mpVars->mRoadSection = (s32)section;
  Jitter();
  mNextWait = wait;
  mBetweenWaits = false;  // on its way in (a plan begun again enters anew)
  Target(Add(wait, Scale(mJitterDir, mJitterRadius)));
  mWaypoint = 1;
  mState = kStateWalk;
}

void ActionWalkIntersection::Jitter() {
  const f32 u = Draw();
  const f32 v = Draw();
  mJitterDir = {std::cos(kTwoPi * v), 0.0f, std::sin(kTwoPi * u)};
  mJitterRadius = Draw() * kJitterReach;
}

void ActionWalkIntersection::Target(const V_t& target) {
  mMoveVars.mTarget = target;
  mMoveVars.mTarget.y += 0.1f;
  mSnapshot = Person(mpVars)->mPos;
  mHeldTimer = 0.0f;
}

bool ActionWalkIntersection::HeldUp() {
  mHeldTimer += mpVars->mFrameTime;
  if (mHeldTimer <= kHeldPeriod) return false;
  const V_t at = Person(mpVars)->mPos;
  const bool held = Length(Sub(at, mSnapshot)) < kHeldDistance;
  mSnapshot = at;
  mHeldTimer = 0.0f;
  return held;
}

void ActionWalkIntersection::StateWalk() {
  const u32 id = (u32)mpVars->mIntersection;
  const MapRoadData* road = RoadOfIntersection(id);
  if (!road) {
    mResult = kActionFailedBar;
    return;
  }
  Steer(mpVars, &mMoveVars);
  if (mBetweenWaits) KeepToCrossing(mpVars, &mMoveVars, mLastWait, mNextWait, Scale(mJitterDir, mJitterRadius));
  // Held up on its way to a waiting point (by its place there, or by a post or a person in
  // its way): it takes another place by the point, and the way there with it.
  if (HeldUp() && !(mMoveVars.mDistSq < 1.0f)) {
    Jitter();
    Target(Add(mNextWait, Scale(mJitterDir, mJitterRadius)));
    return;
  }
  if (!(mMoveVars.mDistSq < 1.0f)) return;
  V_t wait = mNextWait;
  int side = mpVars->mLane;
  u32 section = kAiMapNone;
  const int option =
      MapRoad_GetIntersectionPedOption(road, id, SectionId(mpVars), mpVars->mLane, &wait, &side, &section, &mWaitCode);
  if (option == 1 && mWaitCode != kArriving) {
    mLastWait = mNextWait;
    mBetweenWaits = true;
    mNextWait = wait;
    Target(Add(wait, Scale(mJitterDir, mJitterRadius)));
    return;
  }
  const MapRoadSection* s = section == kAiMapNone ? nullptr : MapRoad_FindSection(section);
  if (!s || s->numPoints < 2) {
    mResult = kActionFailedBar;
    return;
  }
  if ((u32)s->startLink == id) {
    mpVars->mDirection = 0;
    mpVars->mSegment = 0;
  } else {
    mpVars->mDirection = 1;
    mpVars->mSegment = (u8)(s->numPoints - 1);
  }
  mpVars->mRoadSection = (s32)section;
  mpVars->mLane = (s8)(!SidewalkOpen(s, 2) ? -2 : !SidewalkOpen(s, -2) ? 2 : side);
  V_t target;
  if (!MapRoad_GetForward(&mForward, section, mpVars->mSegment, mpVars->mDirection) ||
      !MapRoad_GetRandomSideWalkPos(&target, section, mpVars->mSegment, mpVars->mLane, KeepingToASide(mpVars))) {
    mResult = kActionFailedBar;
    return;
  }
  mMoveVars.mTarget = Add(target, mForward);
  mSnapshot = Person(mpVars)->mPos;
  mHeldTimer = 0.0f;
  mState = kStateLeave;
}

void ActionWalkIntersection::StateLeave() {
  Steer(mpVars, &mMoveVars);
  // Out on the carriageway as it leaves (its place by the last waiting point lay out on the
  // crossing), it steps straight in over its kerb first: making for its target from there, it
  // walked along the carriageway beside the crossing.
  if (!StepBackOntoSidewalk(mpVars, &mMoveVars)) KeepToSidewalk(mpVars, &mMoveVars);
  // Standing on its target (its steering wants only the 0.1 up to it), or held up by someone
  // standing there, it is there too.
  const bool near = mMoveVars.mDistSq < 1.0f;
  const bool held = HeldUp();
  if ((near && (held || Passed(mForward, mMoveVars.mTarget, Person(mpVars)->mPos, false))) ||
      OnTarget(mMoveVars.mTarget, Person(mpVars)->mPos))
    mResult = kActionDone;
}

// ---- MovWalkSectionFrom -----------------------------------------------------------------------

const MovWalkSectionFrom::StateFn MovWalkSectionFrom::saFuncTable[2] = {&MovWalkSectionFrom::StateNextSegment,
                                                                        &MovWalkSectionFrom::StateWalk};

MovWalkSectionFrom::MovWalkSectionFrom(AiNpcVariables* vars, AiWorldDbEntry* entity, float speed, float duration)
    : ActionBase(vars), mTimeLeft(duration), mMoveVars(SteeringAt(speed)) {
  const V_t* at = entity ? entity->GetPosition() : nullptr;
  if (at)
    mEntityPos = *at;
  else
    mResult = kActionFailedBar;
}

void MovWalkSectionFrom::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = Person(mpVars);
  if (mResult == kActionFailedBar) return;
  if (!p) {
    mResult = kActionFailedBar;
    return;
  }
  mKind = (u32)LocateOrBeside(mpVars, &p->mPos);
  mState = kStateWalk;
  mResult = kActionRunning;
  const V_t away = Unit(Sub(mEntityPos, p->mPos));
  if (mKind == kOnIntersection) {
    const MapRoadIntersection* in = MapRoad_FindIntersection((u32)mpVars->mIntersection);
    if (!in) {
      mResult = kActionFailedBar;
      return;
    }
    f32 best = 1.0f;
    for (int i = 0; i < 5; ++i) {
      const u32 exit = in->exits[i];
      if (exit == kAiMapNone) continue;
      MapRoadData* road = nullptr;
      const MapRoadSection* s = MapRoad_FindSection(exit, &road);
      if (!s || s->numPoints < 2) {
        mResult = kActionFailedBar;
        return;
      }
      const bool fromEnd = (u32)s->endLink != kAiMapNone && ((u32)s->endLink & kRoadIntersectionBit);
      const u32 point = fromEnd ? s->numPoints - 1u : 0u;
      const f32 value = Dot(away, Unit(Sub(MapRoad_Point(road, s->centre, point), p->mPos)));
      if (value < best && BothSidewalksOpen(s)) {
        best = value;
        mpVars->mRoadSection = (s32)exit;
        mpVars->mDirection = fromEnd ? 1 : 0;
        mpVars->mSegment = (u8)point;
      }
    }
  } else if (mKind == kOnSection) {
    MapRoadData* road = nullptr;
    const MapRoadSection* s = MapRoad_FindSection(SectionId(mpVars), &road);
    if (!s || mpVars->mSegment >= s->numPoints) {
      mResult = kActionFailedBar;
      return;
    }
    if (Dot(MtxRow(p->mMtx, 2), away) > 0.0f) mpVars->mDirection ^= 1;
    const f32 across = Dot(away, MapRoad_Point(road, s->side, mpVars->mSegment));
    if (across > 0.0f && mpVars->mLane == 2 && SidewalkOpen(s, -2))
      mpVars->mLane = -2;
    else if (across < 0.0f && mpVars->mLane == -2 && SidewalkOpen(s, 2))
      mpVars->mLane = 2;
  } else {
    mResult = kActionFailedBar;
    return;
  }
  if (!AimAtSegment(mpVars, &mMoveVars, &mForward, 0.0f)) mResult = kActionFailedBar;
}

void MovWalkSectionFrom::SwitchFrom(AiPlanSharedData*) { ActionUtilsZeroMove(mpVars); }

int MovWalkSectionFrom::Update() {
  if (mTimeLeft < 0.0f)
    mResult = kActionDone;
  else if (mTimeLeft > 0.0f && mpVars)
    mTimeLeft -= mpVars->mFrameTime;
  return RunState(this, 2);
}

void MovWalkSectionFrom::StateNextSegment() {
  u32 intersection = kAiMapNone;
  switch (NextSegment(mpVars, false, &intersection)) {
    case Next::kGone: mResult = kActionFailedBar; return;
    case Next::kIntersection:
      if (!RoadOfIntersection(intersection)) {
        mResult = kActionFailedBar;
        return;
      }
      UtilFindIsectExit(intersection);
      break;
    case Next::kAim: break;
  }
  if (AimAtSegment(mpVars, &mMoveVars, &mForward, 0.0f))
    mState = kStateWalk;
  else
    mResult = kActionFailedBar;
}

void MovWalkSectionFrom::UtilFindIsectExit(u32 intersection) {
  const MapRoadIntersection* in = MapRoad_FindIntersection(intersection);
  struct Way {
    u32 section;
    s8 side;
    u8 direction;
    u8 segment;
  } ways[5];
  int count = 0;
  for (int i = 0; in && i < 5; ++i) {
    const u32 exit = in->exits[i];
    if (exit == kAiMapNone || exit == SectionId(mpVars)) continue;
    const MapRoadSection* s = MapRoad_FindSection(exit);
    if (!s || s->numPoints < 2) continue;
    const bool plus = SidewalkOpen(s, 2), minus = SidewalkOpen(s, -2);
    if (!plus && !minus) continue;
    Way& w = ways[count++];
    w.section = exit;
    const bool fromEnd = (u32)s->endLink == intersection;
    w.direction = fromEnd ? 1 : 0;
    w.segment = fromEnd ? (u8)(s->numPoints - 1) : 0;
    w.side = plus && minus ? (Draw() < 0.5f ? 2 : -2) : plus ? 2 : -2;
  }
  if (count > 0) {
    const Way& w = ways[QornRand_Rand() % count];
    mpVars->mRoadSection = (s32)w.section;
    mpVars->mLane = w.side;
    mpVars->mDirection = w.direction;
    mpVars->mSegment = w.segment;
    return;
  }
  // No way on: back along the own section, on the other sidewalk when it is open.
  const MapRoadSection* own = MapRoad_FindSection(SectionId(mpVars));
  if (!own || own->numPoints < 2) return;
  if (mpVars->mLane == 2 && SidewalkOpen(own, -2))
    mpVars->mLane = -2;
  else if (SidewalkOpen(own, 2))
    mpVars->mLane = 2;
  if (mpVars->mDirection == 0) {
    mpVars->mDirection = 1;
    mpVars->mSegment = (u8)(own->numPoints - 1);
  } else {
    mpVars->mDirection = 0;
    mpVars->mSegment = 0;
  }
}

void MovWalkSectionFrom::StateWalk() {
  Steer(mpVars, &mMoveVars);
  if (!StepBackFromTheOuterSide(mpVars, &mMoveVars)) KeepToSidewalk(mpVars, &mMoveVars);
  mpVars->mIntersection = (s32)kAiMapNone;
  const V_t& at = Person(mpVars)->mPos;
  if (Passed(mForward, mMoveVars.mTarget, at, false) || OnTarget(mMoveVars.mTarget, at)) mState = kStateNextSegment;
}
