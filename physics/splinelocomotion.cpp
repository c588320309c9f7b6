#include "physics/splinelocomotion.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "anim/animtrack.h"
#include "core/vector3.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"

using namespace Corvanth::Math;

namespace {

// Key types whose value is a point; other tracks cannot carry a person.
bool IsPointTrack(u32 keyType) {
  switch (keyType) {
    case kKeyLinV:
    case kKeyBezV:
    case kKeySplV:
    case kKeyLinV2:
    case kKeyBezV2:
    case kKeyCatV:
    case kKeyStpV:
      return true;
    default:
      return false;
  }
}

// Null when the track can carry a person, else what is wrong with it.
const char* TrackProblem(const AnimTrack* track, u32 bytes) {
  if (!track) return "has no position track";
  if (const char* why = AnimTrack_Check(track, bytes)) return why;
  if (!IsPointTrack(track->keyType)) return "has a track of no positions";
  if (AnimTrack_NumKeys(track) == 0) return "has an empty track";
  return nullptr;
}

}  // namespace

const V_t* SplineLocoMotion::m_zerovec = reinterpret_cast<const V_t*>(&Corvanth::Math::g_zero);

LocoMotion* CreateSplineLocoMotion(PersonSim* person, int romInstance) {
  return new (std::nothrow) SplineLocoMotion(person, romInstance);
}

SplineLocoMotion::SplineLocoMotion(PersonSim* person, int romInstance) : mpPerson(person) {
  Identity(&mMtx);
  RomInstanceStr* entry = RomInstanceStr::Create((u32)romInstance, 0, 0);
  const RomInstance* ri = entry ? entry->RomInstance() : nullptr;
  if (!ri) {
    OSReport("SplineLocoMotion: rom instance %08x is %s; the person stays where it is\n", (u32)romInstance,
             entry ? "not resolved yet" : "unknown");
    if (entry) entry->Delete(0);
    return;
  }
  u32 bytes = 0;
  auto* track = static_cast<AnimTrack*>(RomInstance_FindStreamEntry(ri, kRomEntryTrack0, &bytes));
  const char* why = TrackProblem(track, bytes);
  if (why) {
    OSReport("SplineLocoMotion: rom instance %08x %s; the person stays where it is\n", (u32)romInstance, why);
    entry->Delete(0);
    return;
  }
  // The placement: the rotation of the record's quaternion, moved to its position.
  const Q_t q = {ri->rot[0], ri->rot[1], ri->rot[2], ri->rot[3]};
  Mtx_Q(&mMtx, &q);
  mMtx.m[12] += ri->pos[0];
  mMtx.m[13] += ri->pos[1];
  mMtx.m[14] += ri->pos[2];
  // The entry keeps the record, and with it the track, for as long as the person rides it.
  mpEntry = entry;
  mpTrack = track;
  mStartTime = AnimTrack_KeyTime(track, 0);
  mEndTime = AnimTrack_KeyTime(track, AnimTrack_NumKeys(track) - 1);
  mTime = mStartTime;
  mpPerson->mPos = PathPoint(mStartTime);
}

SplineLocoMotion::~SplineLocoMotion() {
  mpTrack = nullptr;
  if (mpEntry) mpEntry->Delete(0);
  mpEntry = nullptr;
}

V_t SplineLocoMotion::PathPoint(float time) {
  float value[7] = {};
  AnimTrack_Interp(mpTrack, &mCursor, &time, value);
  const V_t local = {value[0], value[1], value[2]};
  V_t p;
  Mtx_MulV(&mMtx, &local, &p);
  return p;
}

V_t SplineLocoMotion::PathDerivative(float time) {
  // At and past the last key the track gives no derivative: there the path's direction
  // is the end of its last segment, so that a person at the end can turn back.
  if (mEndTime > mStartTime) time = std::min(time, std::nextafter(mEndTime, mStartTime));
  float d[7] = {};
  AnimTrack_InterpD(mpTrack, &mCursor, time, d);
  const V_t local = {d[0], d[1], d[2]};
  V_t out;
  Mtx_MulV3(&mMtx, &local, &out);
  return out;
}

V_t* SplineLocoMotion::GetDirection() {
  // The forward (z) row of the person's matrix.
  return reinterpret_cast<V_t*>(&mpPerson->mMtx.m[8]);
}

void SplineLocoMotion::UpdateMotion(float dt) {
  if (!mpTrack) return;
  mVertSpeed = mVertSpeed + mVertChange - kGravity * dt;
  mVertChange = 0.0f;
  mpPerson->mPos.y += dt * mVertSpeed;
}

void SplineLocoMotion::CalcNewPosition(float dt) {
  PersonSim* p = mpPerson;
  if (!mpTrack) {
    // Without a path the person is held where it is.
    p->mVel = Vec(0, 0, 0);
    return;
  }
  // 1.
  if (mTime < mStartTime) mTime = mStartTime;
  if (mTime > mEndTime) mTime = mEndTime;
  // 2-4. The tangent a frame ahead (seconds added to ticks, as the path has always been
  // ridden); the wanted speed along it.
  V_t tangent = PathDerivative(mTime + dt);
  const float tangentLength = Length(tangent);
  tangent = tangentLength > 0.0f ? Scale(tangent, 1.0f / tangentLength) : Vec(0, 0, 0);
  const float a = Dot(tangent, p->mMoveVel);
  const bool forward = a > kDeadBand, backward = a < -kDeadBand;
  // 5. One step of 1/|d| ticks an update, whatever the frame time; no step where the
  // frame time or the derivative is zero.
  if (forward || backward) {
    const V_t d = PathDerivative(mTime);
    const float length = Length(d);
    if (dt > 0.0f && length > 0.0f && std::isfinite(length)) {
      const float step = dt / (dt * length);
      mTime += forward ? step : -step;
    }
    const float speed = (float)p->mpDesc->speedMax;
    p->mVel = length > 0.0f ? Scale(d, (forward ? speed : -speed) / length) : Vec(0, 0, 0);
  }
  // 6. On the path, or above it and falling.
  const V_t at = PathPoint(mTime);
  p->mGroundHeight = at.y;
  if (at.y < p->mPos.y) {
    p->mPos.x = at.x;
    p->mPos.z = at.z;
  } else {
    p->mPos = at;
    mVertSpeed = 0.0f;
  }
  // 7.
  if (!forward && !backward) p->mVel = Vec(0, mVertSpeed, 0);
}

int SplineLocoMotion::IsInAir(float, float) {
  return mpPerson->mPos.y - mpPerson->mGroundHeight > (float)mpPerson->mpDesc->groundMaxgrounddist ? 1 : 0;
}

int SplineLocoMotion::IsHitGround() { return mpPerson->mPos.y - mpPerson->mGroundHeight < kHitGroundHeight ? 1 : 0; }
