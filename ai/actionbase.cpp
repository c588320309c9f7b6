/*
 * Keeps the slot pool that actions are built in and offers the steps they share for walking,
 * turning, road lookup and driving. The pool has to be set up before an action can be made, and an
 * action goes back through DeleteAction. The steps keep no state of their own: what must last
 * between updates lives in the agent's variables or in the structs passed in. A walking action
 * sets target and speed, and the move step turns them into a move for the person; the driving step
 * turns a point into steering and throttle.
 */
#include "ai/actionbase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/aicallrecord.h"
#include "ai/aiclassdesc.h"
#include "ai/aiworlddb.h"
#include "ai/maparea.h"
#include "ai/maproad.h"
#include "core/responsecurve.h"
#include "person/personsim.h"
#include "platform/os/os.h"
#include "player/vehicle.h"

using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;

MemPool ActionMemPool::mActionMem;

void ActionMemPool::Initialize() {
  AiCallRecord::Note("ActionMemPool::Initialize");
  if (mActionMem.NumBlocks() > 0) return;
  mActionMem.Init(kSlots, kSlotSize);
  if (!mActionMem.Blocks()) OSReport("ActionMemPool::Initialize - no room for %d actions, agents act on nothing\n", kSlots);
}

void ActionMemPool::Destroy() {
  AiCallRecord::Note("ActionMemPool::Destroy");
  mActionMem.Destroy();
}

void ActionMemPool::DeleteAction(ActionBase* action) {
  if (!action) return;
  // The slot was filled by placement new, so the destructor is called by hand before the memory
  // goes back; being virtual, it reaches the derived action.
  action->~ActionBase();
  mActionMem.DeletePage(action);
}

void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* mv, float speed) {
  mv->mLastDir = {0, 0, 0};
  mv->mTarget = {0, 0, 0};
  // Until the first step writes a real distance this reads as about 31623 units, so a nearness
  // test made too early does not pass.
  mv->mDistSq = 1000000000.0f;
  mv->mSpeed = speed;
  mv->mBlend = 1.0f;
  mv->mSpeedScale = 1.0f;
}

void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* mv) {
  PersonSim* p = vars ? vars->mpPerson : nullptr;
  if (!p) return;
  if (p->mState != PersonSim::kStateStunned) p->ClrFlag(PSF_TURNTOREQUESTED);
  V_t toTarget = {mv->mTarget.x - p->mPos.x, mv->mTarget.y - p->mPos.y, mv->mTarget.z - p->mPos.z};
  vars->mMoveTargetDir = toTarget;
  mv->mDistSq = LengthSq(toTarget);
  if (mv->mDistSq > 0.0f) {
    const f32 len = std::sqrt(mv->mDistSq);
    toTarget = {toTarget.x / len, toTarget.y / len, toTarget.z / len};
  }
  V_t want;
  if ((vars->mFlags & kAiVarAvoiding) && !(vars->mFlags & kAiVarIgnoreAvoidance)) {
    const V_t& n = p->mGroundNormal;
    const f32 along = Dot(vars->mAvoidDir, n);
    want = {vars->mAvoidDir.x - along * n.x, vars->mAvoidDir.y - along * n.y, vars->mAvoidDir.z - along * n.z};
  } else {
    // A blend from the last direction by the whole of the way: the direction to the target.
    want = toTarget;
  }
  const f32 wantSq = LengthSq(want);
  if (wantSq > 0.00001f) {
    const f32 len = std::sqrt(wantSq);
    want = {want.x / len, want.y / len, want.z / len};
  }
  V_t move = {0, 0, 0};
  // A direction too short to be normalised above has a squared length of at most 0.00001, so it is
  // caught here and the person gets a zero move.
  if (!(LengthSq(want) < 0.001f) && !(vars->mFlags & kAiVarHoldStill)) {
    const f32 s = mv->mSpeed * mv->mSpeedScale;
    move = {want.x * s, want.y * s, want.z * s};
  }
  p->SetMoveDirection(&move);
  mv->mLastDir = move;
}

const V_t* ActionUtilsEntryPos(AiWorldDbEntry* e) {
  if (!e || (e->mFlags & AiWorldDbEntry::kFlagReturned) || !e->IsValid()) return nullptr;
  return e->GetPosition();
}

void ActionUtilsReleaseEntry(AiWorldDbEntry** e) {
  if (*e) (*e)->UnLock();
  *e = nullptr;
}

void ActionUtilsZeroMove(AiNpcVariables* vars) {
  static const V_t kStill = {0, 0, 0};
  if (PersonSim* p = vars ? vars->mpPerson : nullptr) p->SetMoveDirection(&kStill);
}

// Tested in the negated form so that NaN, which fails both comparisons, takes the early return as
// well; the lower bound is the next float below -2^31.
s32 ActionUtilsTruncate(f32 f) {
  // 2^31 is the first float that no longer fits; -2^31 itself does.
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return (s32)0x80000000u;
  return (s32)f;
}

f32 ActionUtilsWrapAngle(f32 a) {
  constexpr f32 kPi = std::numbers::pi_v<f32>;
  return a > kPi ? a - 2.0f * kPi : a < -kPi ? a + 2.0f * kPi : a;
}

f32 ActionUtilsLookAt(const V_t* from, const V_t* to) {
  V_t d = {to->x - from->x, 0.0f, to->z - from->z};
  const f32 sq = LengthSq(d);
  if (sq > 0.00001f) {
    const f32 len = std::sqrt(sq);
    d = {d.x / len, 0.0f, d.z / len};
  }
  return std::atan2(d.z, d.x);
}

f32 ActionUtilsInterpAngle(f32 current, f32 target, f32 step) {
  constexpr f32 kPi = std::numbers::pi_v<f32>;
  target = ActionUtilsWrapAngle(target);
  current = ActionUtilsWrapAngle(current);
  f32 diff = target - current;
  // A difference of more than half a turn goes the other way round: from 3.0 to -3.0 it is -6.0,
  // which becomes 0.283. The result is not wrapped again, so a full step ends at 3.283.
  if (std::fabs(diff) > kPi) diff = (std::fabs(diff) - 2.0f * kPi) * (diff >= 0.0f ? 1.0f : -1.0f);
  return current + std::min(step, 1.0f) * diff;
}

// Only the id of the kind found is written, so after a 0 the section id may be an old one; the
// return value tells which id counts.
int ActionUtilsFindRoadId(const V_t* pos, unsigned* intersectionId, unsigned* sectionId, unsigned char* lane) {
  if (*intersectionId != kAiMapNone && MapRoad_CheckInIntersection(pos, *intersectionId)) return 0;
  if (*sectionId != kAiMapNone && MapRoad_CheckInSection(pos, *sectionId, *lane)) return 1;
  if (const MapRoadIntersection* i = MapRoad_FindIntersection(pos)) {
    *intersectionId = i->id;
    return 0;
  }
  if (const MapRoadSection* s = MapRoad_FindSection(pos, lane)) {
    *sectionId = s->id;
    return 1;
  }
  return 2;
}

namespace {
// {input, output} rows.
constexpr float kSteerByHeading[] = {0, 0, 0.01f, 0, 0.05f, 0.3f, 0.1f, 0.6f, 0.8f, 1.0f};
constexpr float kSteerBySpeed[] = {0, 1, 5, 1, 20, 0.7f, 40, 0.1f, 60, 0.05f};
constexpr float kSpeedByHeading[] = {0, 60, 0.4f, 10, 0.8f, 5, 2, 1};
f32 Curve(const float* table, int rows, f32 x) {
  f32 out = 0.0f;
  ResponseCurve_Eval(rows, table, 1, x, &out);
  return out;
}
}  // namespace

static f32 DriveCurve(int curve, f32 x) {
  switch (curve) {
    case 0: return Curve(kSteerByHeading, 5, x);
    case 1: return Curve(kSteerBySpeed, 5, x);
    default: return Curve(kSpeedByHeading, 4, x);
  }
}

f32 ActionUtilsDriveTo(AiNpcVariables* vars, DrivePoint* point, float maxSpeed, int) {
  CarSim* car = vars ? vars->mpCarSim : nullptr;
  if (!car || !point) return 99999.99f;
  constexpr f32 kHalfPi = std::numbers::pi_v<f32> / 2.0f;
  const Mtx_t& m = car->mMtx;
  const V_t side = {m.m[0], m.m[1], m.m[2]}, forward = {m.m[8], m.m[9], m.m[10]};
  V_t d = {point->mPos.x - m.m[12], 0.0f, point->mPos.z - m.m[14]};
  const f32 distance = Length(d);
  if (distance > 0.0f) d = {d.x / distance, 0.0f, d.z / distance};
  const f32 along = Dot(d, point->mDir);
  // Heading error in quarter turns: 0 ahead, 1 square to the side, 2 behind. The clamp keeps
  // rounding from pushing acos out of its range.
  const f32 h = std::acos(std::clamp(Dot(forward, d), -1.0f, 1.0f)) / kHalfPi;
  f32 sideSign = Dot(side, d) > 0.0f ? 1.0f : -1.0f;
  V_t spin;
  car->GetAngularVelocity(&spin);
  f32 hTurned = h;
  // The car already turns toward the point, so half its yaw rate is taken off the heading error.
  // At an error of 0.1 and a rate of 0.4 that leaves -0.1: the sign flips and the car steers
  // against its own turn.
  if ((spin.y >= 0.0f ? 1.0f : -1.0f) == sideSign) {
    hTurned = h - 0.5f * std::fabs(spin.y);
    if (hTurned < 0.0f) {
      hTurned = -hTurned;
      sideSign = -sideSign;
    }
  }
  const f32 speed = car->GetSpeed();
  f32 steering = std::min(DriveCurve(0, hTurned), DriveCurve(1, speed)) * sideSign;
  if (car->GetWheelsOnGround() < 3) steering = 0.0f;
  const f32 targetSpeed = std::min(maxSpeed, DriveCurve(2, h));
  f32 throttle = 0.0f;
  if (car->TractionLoss() < 0.4f) {
    const V_t* vel = vars->mpVehicle ? vars->mpVehicle->GetVelocity() : nullptr;
    const f32 forwardVel = vel ? Dot(forward, *vel) : 0.0f;
    // Up to 1 above the target speed the car rolls with no throttle; beyond that it brakes by the
    // relative excess, so 20 against 15 gives -2 * 5 / 20 = -0.5.
    if (speed < targetSpeed)
      throttle = 1.0f;
    else if (speed > targetSpeed + 1.0f && forwardVel > -0.5f)
      throttle = -2.0f * std::fabs(speed - targetSpeed) / speed;
  }
  throttle = std::clamp(throttle, -1.0f, 1.0f);
  car->SetSteering(steering);
  car->SetHold(0);
  car->SetDrive(1);
  car->SetThrottle(throttle);
  return along < 0.0f ? 0.0f : distance;
}
