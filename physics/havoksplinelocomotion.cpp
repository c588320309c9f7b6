/*
 * Moves a person with a velocity that is bent toward a spline before the physics step gets it.
 * CalcNewPosition turns the lying capsule, sums mVel and the one-off mVelChange, sends the sum
 * through HoldToSpline and gives the result to HandOn. mCursor and mSplineParam describe a place
 * on the current spline, so they have to fit whatever mpSpline points to. SetLedgeSpline is the
 * one place that changes mpSpline, which keeps the container locks balanced.
 */
#include "physics/havoksplinelocomotion.h"

#include <cmath>

#include "components/gameplay/splinepathcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"

using namespace Corvanth::Math;

namespace {

constexpr int kStateHammerThrow = 38;
constexpr float kStillVertical = 0.01f;  // slower vertical speeds count as on the ground
constexpr float kBeamSearchFrom = 8888889.0f;

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

// v at the length; a zero v stays zero.
V_t WithLength(const V_t& v, float length) {
  // The length test also guards the division: HoldToSpline passes a zero side vector when the
  // person stands exactly on the spline.
  const float l = Length(v);
  return l > 0.0f ? Scale(v, length / l) : Vec(0, 0, 0);
}

}  // namespace

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int splineId) {
  return new HavokSplineLocoMotion(person, splineId);
}

HavokSplineLocoMotion::HavokSplineLocoMotion(PersonSim* person, int splineId) : HavokLocoMotion(person) {
  const V_t forward = Row(person->mMtx, 2);
  // The facing serves as the tangent until a spline is found, so GetDirection has an answer after
  // the early returns too; those leave mAngle as it was.
  mTangent = forward;
  if (!splineId) return;
  ComponentContainer* c = ComponentContainerMgr::FindContainer(splineId);
  auto* spline =
      c ? static_cast<SplinePathComponent*>(c->GetComponentByType(SplinePathComponent::kType)) : nullptr;
  if (!spline) return;
  SetLedgeSpline(spline);
  mSplineParam = spline->GetSplinePosition(&person->mPos, mCursor);
  spline->GetSplineTangent(&mTangent, mSplineParam, mCursor);
  // Along the tangent when it points the way the person faces, else against it.
  const V_t& t = mTangent;
  // With a tangent of (0, 0, 1) and a facing of (0, 0, -1) the dot product is -1, so the angle is
  // taken from the reversed tangent and comes out as -pi/2. A facing square to the spline also
  // takes the reversed one.
  person->mAngle = Dot(t, forward) > 0.0f ? std::atan2(t.z, t.x) : std::atan2(-t.z, -t.x);
}

HavokSplineLocoMotion::~HavokSplineLocoMotion() { SetLedgeSpline(nullptr); }

// Destroy and the destructor both drop the lock; whichever runs second finds mpSpline null and
// changes nothing.
void HavokSplineLocoMotion::Destroy() { SetLedgeSpline(nullptr); }

void HavokSplineLocoMotion::SetLedgeSpline(SplinePathComponent* spline) {
  // Without this return, setting the same spline again would lock and release its container for
  // nothing.
  if (spline == mpSpline) return;
  SplinePathComponent* old = mpSpline;
  mpSpline = spline;
  // The new container is locked before the old one is released: two splines may share a container,
  // whose last lock must not go in between.
  if (spline && spline->mpContainer) spline->mpContainer->Lock();
  if (old && old->mpContainer) old->mpContainer->Release();
}

void HavokSplineLocoMotion::RenderDebug(float a, float b, float c, float d) {
  if (mpSpline) mpSpline->RenderDebug(a, b, c, d);
}

// ---- Shape --------------------------------------------------------------------------------------

hkShape* HavokSplineLocoMotion::MakeStandingShape() const {
  const PersonSimDesc* d = mpPerson->mpDesc;
  const float length = d->objectProxylength, radius = d->objectProxyradius;
  if (!d->objectHorizontalProxy || !(length > 0.0f)) return MakeShape(false);
  // The length is measured between the centres of the end caps: length 1.2 and radius 0.3 put the
  // centres at x = -0.6 and 0.6 and the tips at -0.9 and 0.9.
  return new hkCapsuleShape(hkVector4{-0.5f * length, 0, 0, 0}, hkVector4{0.5f * length, 0, 0, 0}, radius);
}

void HavokSplineLocoMotion::InitPhysical(int physical) {
  HavokLocoMotion::InitPhysical(physical);
  mShapeYaw = 0.0f;  // a new phantom lies along x
}

// The base decides whether the shape can change; this only remembers a refused stand-up. A refused
// crouch leaves a waiting stand-up in place.
int HavokSplineLocoMotion::SetCrouch(int crouch) {
  const int done = HavokLocoMotion::SetCrouch(crouch);
  if (crouch) {
    // Crouching again: no stand-up is waiting any more.
    if (done) mStandUpPending = 0;
  } else if (!done) {
    mStandUpPending = 1;
  }
  return done;
}

void HavokSplineLocoMotion::TurnLyingShape() {
  if (!mpPhantom || !mpPerson->mpDesc->objectHorizontalProxy) return;
  const PersonSim* p = mpPerson;
  // While a turn is requested, its angle is compared with the target instead of the current one.
  // As long as the two differ, the shape is turned again on each call, even if mShapeYaw already
  // matches.
  const float reference = p->Is(PSF_TURNTOREQUESTED) ? p->mRequestedAngle : p->mAngle;
  // Turning, or shown at another yaw than the capsule lies at.
  if (reference == p->mTargetAngle && mShapeYaw == p->mTargetAngle) return;
  mShapeYaw = p->mTargetAngle;
  // About the up axis by -yaw: the capsule's x axis goes along the facing.
  const float c = std::cos(mShapeYaw), s = std::sin(mShapeYaw);
  hkRotation r;
  // At a yaw of pi/2, c is 0 and s is 1, so this column sends the capsule's x axis to (0, 0, 1),
  // the direction that atan2(z, x) gives the same angle.
  r.col[0] = hkVector4{c, 0, s, 0};
  r.col[1] = hkVector4{0, 1, 0, 0};
  r.col[2] = hkVector4{-s, 0, c, 0};
  RotatePhantomShape(r, mpPhantom->getPosition());
}

// ---- Velocities ---------------------------------------------------------------------------------

void HavokSplineLocoMotion::SetProxyVelocity(V_t* v) {
  if (!mpPerson->Is(PSF_PHYSICAL)) return;
  if (mpBody) {
    // A sleeping body has to be woken, or the new velocity would not move it.
    mpBody->activate();
    mpBody->setLinearVelocity(ToHk(*v));
  } else if (mpPostCollide) {
    mpPostCollide->mWantedVel = *v;
  }
}

void HavokSplineLocoMotion::SetVelChange(V_t* v) {
  HavokLocoMotion::SetVelChange(v);
  // The counter goes straight to its period, so the change doesn't wait for the rest of the count.
  if (mpPostCollide) mpPostCollide->mCounter = mpPostCollide->mPeriod;
}

void HavokSplineLocoMotion::IncrVelChange(const V_t* v) {
  HavokLocoMotion::IncrVelChange(v);
  if (mpPostCollide) mpPostCollide->mCounter = mpPostCollide->mPeriod;
}

// ---- The frame ------------------------------------------------------------------------------------

void HavokSplineLocoMotion::UpdateMotion(float dt) {
  if (mStandUpPending) {
    // A dodge roll drops the request without trying the shape. Otherwise SetCrouch(0) tries again
    // and, if refused, leaves the flag set for the next call.
    if (mpPerson->mState == PersonSim::kStateDodgeRoll || SetCrouch(0)) mStandUpPending = 0;
  }
  HavokLocoMotion::UpdateMotion(dt);
}

// Needs a current spline; CalcNewPosition checks for one. The sideways rules work on the
// horizontal velocity alone, and the vertical part is put back after them.
void HavokSplineLocoMotion::HoldToSpline(V_t* velocity) {
  PersonSim* p = mpPerson;
  const PersonSimDesc* desc = p->mpDesc;
  const float radius = desc->objectProxyradius;
  V_t v = *velocity;
  const float vy = v.y;
  v.y = 0.0f;

  const V_t origin = Add(p->mPos, Vec(0, radius, 0));
  V_t nearest = origin;
  SplinePathComponent* found = mpSpline->FindNearestSpline(&origin, mCursor, mSplineParam, &nearest);
  if (found && found != mpSpline) SetLedgeSpline(found);
  mpSpline->GetSplineTangent(&mTangent, mSplineParam, mCursor);

  const V_t& t = mTangent;
  // The side is square to both the person's up axis and the tangent, then flattened and made unit
  // length again. A vertical tangent gives a zero side, hence no sideways pull.
  V_t side = Cross(Row(p->mMtx, 1), t);
  side.y = 0.0f;
  side = WithLength(side, 1.0f);
  // The sign of d tells on which side the spline lies. Scaling by it makes the vector point at the
  // spline in either case, so the branches below need no sign of their own.
  const float d = Dot(Sub(nearest, p->mPos), side);
  side = Scale(side, d);  // from the person to the spline, |d| long
  const float dist = std::fabs(d), a = Dot(t, v);
  const float width = desc->movementmodeSplineWidth, correction = desc->movementmodeVundCorrectionSpd;
  const bool drifting = !p->Is(PSF_STEERING) && std::fabs(vy) < kStillVertical;

  if (std::fabs(a) > kAlongSpeed) {
    if (!(width > 0.0f)) {
      // Without a band, the whole sideways offset becomes speed: 0.5 off the spline gives 0.5 per
      // second toward it.
      v = Add(Scale(t, a), side);
    } else if (dist > width && Dot(v, side) < 0.0f) {
      // Beyond the band and leaving it: back along the spline at full speed, and the
      // excess as a push toward it.
      v = Add(WithLength(t, Length(v)), WithLength(side, dist - width));
    } else if (dist <= width && drifting) {
      // Inside the band the pull acts only on a person who isn't steering and has almost no
      // vertical speed.
      v = Add(v, WithLength(side, correction));
    }
  } else if (!(width > 0.0f)) {
    v = Scale(t, a);
  } else if (drifting) {
    v = Add(v, WithLength(side, correction));
  }
  v.y = vy;

  // Never more than a little below the spline.
  if (nearest.y - kFloorTolerance > p->mPos.y) {
    // With the spline at height 10, a person at 9.8 is lifted to 10, while one at 9.9 is left
    // alone.
    p->mPos.y = nearest.y;
    if (mpProxy && vy < 0.0f) {
      // The fall is stopped in the proxy as well as in v, since the proxy would otherwise still
      // carry the old downward speed.
      v.y = 0.0f;
      mpProxy->setLinearVelocity(ToHk(v));
    }
    // The shape's origin the radius above the feet, integrated in the next step.
    HavokLocoMotion::Beam(&p->mPos);
  }
  *velocity = v;
}

void HavokSplineLocoMotion::CalcNewPosition(float dt) {
  PersonSim* p = mpPerson;
  TurnLyingShape();
  V_t v = Add(mVel, mVelChange);
  // Cleared once summed, so a change acts in a single step; mVel itself stays unbent by the
  // spline.
  mVelChange = Vec(0, 0, 0);
  if (mpSpline && mFollowSpline && p->mState != PersonSim::kStateLedge && p->mState != kStateHammerThrow)
    HoldToSpline(&v);
  HandOn(v, dt);
}

int HavokSplineLocoMotion::IsInAir(float minTime, float minHeight) {
  const PersonSim* p = mpPerson;
  const float height = p->mPos.y - p->mGroundHeight;
  // The time and height limits passed in count only for a player on a proxy with both probe flags
  // set. Anyone else is judged by the description's ground distance alone.
  if (mpProxy && p->Is(PSF_GROUNDPROBE) && p->Is(PSF_FORCERAYCAST) && p->Is(PSF_PLAYER))
    return mUnsupportedTime > minTime && height > minHeight;
  return height > p->mpDesc->groundMaxgrounddist;
}

// ---- Placement -----------------------------------------------------------------------------------

void HavokSplineLocoMotion::Beam(V_t* position) {
  // The spline nearest to the new place, among the first ones of the world.
  SplinePathComponent* best = nullptr;
  float bestDistance = kBeamSearchFrom;
  int looked = 0;
  if (ComponentFactory* f = ComponentFactoryMgr::FindFactory(SplinePathComponent::kType)) {
    for (int depth = 0; depth < kComponentDepths && looked < kMaxBeamSplines; ++depth) {
      for (Component* c = f->First(depth); c && looked < kMaxBeamSplines; c = c->mpNext, ++looked) {
        auto* s = static_cast<SplinePathComponent*>(c);
        const float distance = s->GetDistanceToSpline(*position);
        // Less-or-equal lets the later of two equally near splines win. If none is within the
        // starting distance, the current spline stays.
        if (distance <= bestDistance) best = s, bestDistance = distance;
      }
    }
  }
  mpPerson->mPos = *position;
  if (best) {
    SetLedgeSpline(best);
    // The cursor was counted on the previous spline, so it starts over before the position is
    // looked up.
    mCursor = 0;
    mSplineParam = best->GetSplinePosition(&mpPerson->mPos, mCursor);
  }
  // The base's version is named outright because the virtual one would search the splines again.
  HavokLocoMotion::Beam(&mpPerson->mPos);
}
