/*
 * Moves a person as a character proxy on a shape phantom, or in rigid-body mode as a body held up
 * against gravity. A Calc method leaves a velocity in mVel, CalcNewPosition adds the pending
 * mVelChange and hands the sum to the body or the post-collide listener, and UpdateMotion later
 * copies position and velocity back to the person. While the person is not physical or is
 * swinging, the velocity moves mPos directly instead. PSF_PHYSICAL records whether the body or
 * phantom is in the world, and adding and removing both go by it. The kit works with the shape's
 * origin, one proxy radius above the feet that mPos holds.
 */
#include "physics/havoklocomotion.h"

#include <algorithm>

#include "anim/character.h"
#include "anim/ragdoll.h"
#include "core/qornrand.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/personlisteners.h"
#include "platform/physkit/hkshape.h"
#include "render/lightstate.h"

using namespace Corvanth::Math;

namespace {

constexpr float kGravity = -9.8f;
constexpr float kFootClearance = 0.01f;  // the idle pull keeps the feet this far above the ground
constexpr float kGroundPull = 20.0f;
// A normal with y 0.4 belongs to a slope of about 66 degrees; on anything steeper CalcMoveAcc
// leaves the wanted velocity unprojected.
constexpr float kWalkableNormalY = 0.4f;
constexpr float kHitGroundHeight = 0.15f;
// Contact distances are negative inside something: a start contact at -0.1 is let through, one at
// -0.2 refuses the shape.
constexpr float kMaxSinking = -0.15f;  // a new shape may sink this far into something
constexpr u32 kPersonKey = 0x34DCD176;

// Rows hold the axes, four floats apart: row 0 is the person's side, row 2 the forward direction,
// which GetDirection hands out as well.
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

hkWorld* World() { return HavokPhysics::GetWorld(); }

}  // namespace

// ---- Post-collide listener ----------------------------------------------------------

PersonProxyPostCollideListener::PersonProxyPostCollideListener(hkCharacterProxy* proxy, int period)
    : mpProxy(proxy),
      mCounter(QornRand_Rand() % (period + 1)),
      mPeriod(period),
      mSmoothedPos(ToV(proxy->getPosition())) {}

// With period 3 the counter passes it on every fourth call, with period 0 on each call. The
// constructor starts the counter at random in 0..period, which spreads the integrations of many
// persons over the steps.
void PersonProxyPostCollideListener::postCollideCallback(hkWorld* world, const hkStepInfo& stepInfo) {
  mAccumVel = Add(mAccumVel, mWantedVel);
  ++mAccumSteps;
  if (++mCounter > mPeriod) {
    mCounter = 0;
    // The sum goes in, not the mean, because integrate covers just this one step's time: four
    // steps asking for 1.5 become one move at 6, the same distance.
    mpProxy->setLinearVelocity(ToHk(mAccumVel));
    mpProxy->integrate(stepInfo, world->getGravity());
    // What the proxy's surroundings took from the steps' velocities, a step's share of it,
    // comes off the latest velocity asked for: the person goes on from there.
    mTaken = Scale(Sub(ToV(mpProxy->getLinearVelocity()), mAccumVel), 1.0f / (float)mAccumSteps);
    // Four steps asking for 2 sum to 8; if the proxy comes out at 6, mTaken is (6 - 8) / 4 = -0.5
    // and the person reads 1.5.
    mOutputVel = Add(mWantedVel, mTaken);
    mAccumVel = Vec(0, 0, 0);
    mAccumSteps = 0;
  } else {
    // Until its proxy moves, the person goes on at the velocity it asked for, so that what
    // it changes from step to step (gravity, steering, a launch) adds up whole; only what
    // it asks into the surface that held the proxy back at its last move is held back as
    // then (up to as much), so that pushing against a wall or the ground reads steadily.
    mOutputVel = mWantedVel;
    const float size = Length(mTaken);
    if (size > 1e-6f) {
      // mTaken points away from what held the proxy back. With mTaken (0, 0.5, 0) and (3, -2, 0)
      // wanted, into is 2, capped at 0.5, which gives (3, -1.5, 0). An upward wish makes into
      // negative and passes whole.
      const V_t out = Scale(mTaken, 1.0f / size);
      const float into = -Dot(mWantedVel, out);
      if (into > 0.0f) mOutputVel = Add(mWantedVel, Scale(out, std::min(into, size)));
    }
  }
  // The divisor counts the steps left before the proxy moves again. With period 3 a gap of 4
  // closes by 1/4, 1/3, 1/2 and 1/1 of what remains, so by 1 each step, and is gone before the
  // next move; with period 0 it closes at once.
  const V_t gap = Sub(ToV(mpProxy->getPosition()), mSmoothedPos);
  mSmoothedPos = Add(mSmoothedPos, Scale(gap, 1.0f / (float)(mPeriod - mCounter + 1)));
}

// ---- Creation and the physical representation ----------------------------------------

LocoMotion* CreateHavokLocoMotion(PersonSim* person) { return new HavokLocoMotion(person); }

HavokLocoMotion::HavokLocoMotion(PersonSim* person)
    : mpPerson(person), mPeriod(person->Is(PSF_PLAYER) ? kPlayerPeriod : kPeriod) {}

HavokLocoMotion::~HavokLocoMotion() { Release(); }

// Takes everything out of the world and lets it go.
void HavokLocoMotion::Release() {
  hkWorld* world = World();
  // Has to be read as it was when the objects were added, so InitPhysical calls Release before it
  // changes the flag.
  const bool physical = mpPerson->Is(PSF_PHYSICAL);
  if (mpCollisionListener) {
    if (mpBody) mpBody->removeCollisionListener(mpCollisionListener);
    delete mpCollisionListener;
    mpCollisionListener = nullptr;
  }
  if (mpBody) {
    if (physical && world) world->removeEntity(mpBody);
    mpBody->removeReference();
    mpBody = nullptr;
  }
  // The proxy is built on the phantom and goes before the phantom's reference does.
  DropProxy();
  if (mpPhantom) {
    if (physical && world) world->removePhantom(mpPhantom);
    mpPhantom->removeReference();
    mpPhantom = nullptr;
  }
}

bool HavokLocoMotion::RigidBodyMode() const { return mpPerson->mpDesc->objectRigidbody != 0; }

hkVector4 HavokLocoMotion::Origin() const {
  const V_t& p = mpPerson->mPos;
  return hkVector4{p.x, p.y + mpPerson->mpDesc->objectProxyradius, p.z, 0.0f};
}

// The capsule's lower end lies at the shape's origin, so both shapes reach down to the feet and
// crouching takes away height only from the top. Length 1.2 and radius 0.3 stand 1.8 high, the
// sphere 0.6.
hkShape* HavokLocoMotion::MakeShape(bool crouched) const {
  const float length = mpPerson->mpDesc->objectProxylength, radius = mpPerson->mpDesc->objectProxyradius;
  if (!crouched && length > 0.0f) return new hkCapsuleShape(hkVector4{0, 0, 0, 0}, hkVector4{0, length, 0, 0}, radius);
  return new hkSphereShape(radius);
}

hkShape* HavokLocoMotion::MakeStandingShape() const { return MakeShape(false); }

// The proxy on the phantom (which must be in the world), its post-collide listener and
// a new interaction listener.
void HavokLocoMotion::MakeProxy() {
  hkWorld* world = World();
  if (!world || !mpPhantom) return;
  hkCharacterProxyCinfo info;
  info.m_position = Origin();
  info.m_velocity.setZero();
  info.m_dynamicFriction = 1.0f;
  info.m_staticFriction = 0.0f;
  info.m_keepContactTolerance = 0.1f;
  info.m_up.set(0.0f, 1.0f, 0.0f);
  info.m_extraUpStaticFriction = info.m_extraDownStaticFriction = 0.0f;
  info.m_shapePhantom = mpPhantom;
  info.m_keepDistance = kKeepDistance;
  info.m_contactAngleSensitivity = 10.0f;
  info.m_userPlanes = 4;
  info.m_maxCharacterSpeedForSolver = 10.0f;
  info.m_characterStrength = 3.40282e38f;
  info.m_characterMass = 0.0f;
  // A quarter turn: the proxy itself rules out no slope, and what counts as walkable comes from
  // the interaction listener that Supported asks.
  info.m_maxSlope = 1.5707963f;
  info.m_penetrationRecoverySpeed = 1.0f;
  info.m_maxCastIterations = 10;
  info.m_refreshManifoldInCheckSupport = false;
  mpProxy = new hkCharacterProxy(info);
  mpPostCollide = new PersonProxyPostCollideListener(mpProxy, mPeriod);
  world->addWorldPostCollideListener(mpPostCollide);
  mpInteraction = new PersonProxyInteractionListener(mpPerson);
  mpProxy->addCharacterProxyListener(mpInteraction);
}

// Takes the proxy and its listeners down; the phantom stays.
void HavokLocoMotion::DropProxy() {
  // The listeners go before the proxy they were attached to. Each pointer is tested and cleared,
  // so a second call, as from Release after the person left the world, does nothing.
  if (mpInteraction) {
    if (mpProxy) mpProxy->removeCharacterProxyListener(mpInteraction);
    delete mpInteraction;
    mpInteraction = nullptr;
  }
  if (mpPostCollide) {
    if (World()) World()->removeWorldPostCollideListener(mpPostCollide);
    delete mpPostCollide;
    mpPostCollide = nullptr;
  }
  if (mpProxy) {
    mpProxy->removeReference();
    mpProxy = nullptr;
  }
}

// Rebuilds everything from the descriptor. With physical 0 the body or phantom is still made but
// kept out of the world, for ProcessPhysicalStateChange to add later; a proxy is made only once
// its phantom is in the world.
void HavokLocoMotion::InitPhysical(int physical) {
  Release();
  hkWorld* world = World();
  mpPerson->Set(PSF_PHYSICAL, physical != 0);
  mFlags = physical ? (mFlags | kPhysicalAllowed) : (mFlags & ~kPhysicalAllowed);
  const hkVector4 origin = Origin();
  hkShape* shape = MakeStandingShape();
  const u32 filter = HavokPhysics::GetCollisionFilter(mpPerson->Is(PSF_PLAYER) ? kLayerPlayer : kLayerAi, 0);
  if (RigidBodyMode()) {
    // Next to a mass of 1 this inertia is so large that contacts can hardly turn the body.
    const V_t at = ToV(origin), inertia = {100000.0f, 100000.0f, 100000.0f};
    mpBody = HavokPhysics::CreateRigidBody(shape, &at, nullptr, filter, hkMotion::MOTION_DYNAMIC, 1.0f, 0.0f, 0.0f,
                                           0.002f, 0.0f, &inertia, nullptr);
    shape->removeReference();
    if (!mpBody) return;
    HavokPhysics::SetObjectProperty(mpBody, kPersonKey, mpPerson);
    HavokPhysics::SetObjectName(mpBody, (int)mpPerson->mName);
    mpCollisionListener = new PersonCollisionListener(mpPerson);
    mpBody->addCollisionListener(mpCollisionListener);
    if (mpPerson->mpBodyContainer)
      HavokPhysics::SetObjectSurfaceComponent(
          mpBody, SurfacePropertiesComponent::FromComponentContainer(mpPerson->mpBodyContainer));
    if (physical && world) {
      world->addEntity(mpBody);
      mpBody->activate();
      // Cancels gravity, so that the body moves by the velocity HandOn gives it.
      HavokPhysics::AddAntiGravityAction(mpBody);
    }
    return;
  }
  hkTransform t;
  t.setIdentity();
  t.m_translation = origin;
  mpPhantom = new hkCachingShapePhantom(shape, t, filter);
  shape->removeReference();
  HavokPhysics::SetObjectProperty(mpPhantom, kPersonKey, mpPerson);
  HavokPhysics::SetObjectName(mpPhantom, (int)mpPerson->mName);
  if (physical && world) {
    world->addPhantom(mpPhantom);
    MakeProxy();
  }
}

void HavokLocoMotion::SetPhysicalInternal(int on) {
  mFlags = on ? (mFlags | kPhysicalAllowed) : (mFlags & ~kPhysicalAllowed);
  ProcessPhysicalStateChange();
}

void HavokLocoMotion::ProcessPhysicalStateChange() {
  // Two switches have to agree: the person's wish and the permission set through
  // SetPhysicalInternal or InitPhysical. When the result matches the present state nothing is
  // touched, so repeated calls cost nothing.
  const bool wanted = mpPerson->Is(PSF_WANTPHYSICAL) && (mFlags & kPhysicalAllowed);
  if (wanted == mpPerson->Is(PSF_PHYSICAL)) return;
  mpPerson->Set(PSF_PHYSICAL, wanted);
  hkWorld* world = World();
  if (!world) return;
  if (wanted) {
    if (mpBody) {
      // Outside the world HandOn moved only mPos, so the body is brought to the person first. In
      // the other case MakeProxy starts the new proxy at Origin() itself.
      mpBody->setPosition(Origin());
      world->addEntity(mpBody);
      mpBody->activate();
      HavokPhysics::AddAntiGravityAction(mpBody);
    } else if (mpPhantom) {
      world->addPhantom(mpPhantom);
      MakeProxy();
    }
    return;
  }
  if (mpBody) {
    world->removeEntity(mpBody);
  } else if (mpPhantom) {
    world->removePhantom(mpPhantom);
    // Only the proxy and its listeners are destroyed; the phantom waits for the next entry, which
    // starts with fresh velocity sums.
    DropProxy();
  }
}

// ---- Velocities ---------------------------------------------------------------------

void HavokLocoMotion::SetLightMoving(int moving) {
  if (mpPerson->mpLightState) mpPerson->mpLightState->SetMoving(moving);
}

void HavokLocoMotion::IncrVelocity(const V_t* v) { mVel = Add(mVel, *v); }

// Adds up until CalcNewPosition spends and clears it, whereas mVel stays until it is overwritten.
void HavokLocoMotion::IncrVelChange(const V_t* v) { mVelChange = Add(mVelChange, *v); }

void HavokLocoMotion::CalcIdleAcc() {
  const PersonSim* p = mpPerson;
  mVel = p->mGroundVel;
  // A spring toward a point just above the ground: ground at 2.0, feet at 2.06 and mDt 0.05 give
  // 20 * (0.01 + 2.0 - 2.06) * 0.05 = -0.05.
  mVel.y += kGroundPull * (kFootClearance + p->mGroundHeight - p->mPos.y) * p->mDt;
  SetLightMoving(p->IsUsePelvisPosition());
}

void HavokLocoMotion::CalcClimbIdleAcc() {
  // No pull toward the ground height here, so a climber keeps its height.
  mVel = mpPerson->mGroundVel;
  SetLightMoving(mpPerson->IsUsePelvisPosition());
}

void HavokLocoMotion::CalcMoveAcc(const V_t* wanted) {
  const PersonSim* p = mpPerson;
  V_t v = *wanted;
  const V_t& n = p->mGroundNormal;
  // Takes out the part along the normal so the person follows the slope: (5, 0, 0) on normal (0.6,
  // 0.8, 0) becomes (3.2, -2.4, 0). The ground pull comes afterwards, or the projection would take
  // part of it away.
  if (p->Is(PSF_FOLLOWGROUND) && n.y > kWalkableNormalY) v = Sub(v, Scale(n, Dot(v, n)));
  v.y += kGroundPull * (kFootClearance + p->mGroundHeight - p->mPos.y) * p->mDt;
  mVel = Add(v, p->mGroundVel);
  SetLightMoving(1);
}

void HavokLocoMotion::CalcAirAcc(const V_t* wanted) {
  const PersonSim* p = mpPerson;
  const PersonSimDesc* d = p->mpDesc;
  V_t acc = {0, 0, 0};
  if (wanted) {
    // Steering works on the difference to the velocity wanted, split into side and forward parts
    // with a gain each: a difference of 3 along the side with gain 2 accelerates by 6. Without a
    // wanted velocity only gravity acts.
    const V_t diff = Sub(*wanted, p->mVel), side = Row(p->mMtx, 0), fwd = Row(p->mMtx, 2);
    const bool standing = p->Is(PSF_STANDINGJUMP);
    const float sideGain = standing ? d->airStandsideaccel : d->airMovesideaccel;
    const float fwdGain = standing ? d->airStandfwdaccel : d->airMovefwdaccel;
    acc = Add(Scale(side, sideGain * Dot(side, diff)), Scale(fwd, fwdGain * Dot(fwd, diff)));
  }
  // The step adds no gravity of its own to a proxy: all of it is here.
  acc.y = d->airExtragravity + kGravity;
  // Starts from the velocity read back by UpdateMotion, so momentum carries over. With
  // airExtragravity -5 and mDt 0.05 the fall gains 14.8 * 0.05 = 0.74.
  mVel = Add(p->mVel, Scale(acc, p->mDt));
}

// ---- The frame ------------------------------------------------------------------------

void HavokLocoMotion::CalcNewPosition(float dt) {
  const V_t v = Add(mVel, mVelChange);
  mVelChange = Vec(0, 0, 0);
  HandOn(v, dt);
}

void HavokLocoMotion::HandOn(const V_t& v, float dt) {
  if (mpPerson->Is(PSF_PHYSICAL) && !mpPerson->IsSwinging()) {
    if (mpBody) {
      mpBody->activate();
      mpBody->setLinearVelocity(ToHk(v));
    } else if (mpPostCollide) {
      // The listener adds this in at each physics step, so it stays in force until it is replaced.
      mpPostCollide->mWantedVel = v;
    }
    return;
  }
  mpPerson->mPos = Add(mpPerson->mPos, Scale(v, dt));
}

void HavokLocoMotion::UpdateMotion(float) {
  PersonSim* p = mpPerson;
  if (p->Is(PSF_PHYSICAL) && !p->IsSwinging()) {
    if (mpBody) {
      p->mPos = ToV(mpBody->getPosition());
      p->mVel = ToV(mpBody->getLinearVelocity());
    } else if (mpPostCollide) {
      p->mPos = mpPostCollide->mSmoothedPos;
      p->mVel = mpPostCollide->mOutputVel;
    } else {
      // Without a body or listener mPos was not refreshed, and going on would lower it by the
      // radius on each call.
      return;
    }
    p->mPos.y -= p->mpDesc->objectProxyradius;
    return;
  }
  RagDoll* ragDoll = p->mpCharacter ? p->mpCharacter->GetRagDoll() : nullptr;
  if (ragDoll)
    ragDoll->GetPos(&p->mPos);
  else
    p->mVel = mVel;
}

// Supported or sliding, on ground the interaction listener calls walkable.
bool HavokLocoMotion::Supported() {
  // Needs a proxy; both callers test for one first.
  hkSurfaceInfo info;
  mpProxy->checkSupport(hkVector4{0.0f, -1.0f, 0.0f, 0.0f}, info);
  return info.m_supportedState != hkSurfaceInfo::UNSUPPORTED && mpInteraction && !mpInteraction->mNoWalkableGround;
}

void HavokLocoMotion::CheckSupport(float dt) {
  if (!mpProxy) {
    mUnsupportedTime = 0.0f;
    return;
  }
  mUnsupportedTime = Supported() ? 0.0f : mUnsupportedTime + dt;
}

int HavokLocoMotion::IsInAir(float minTime, float minHeight) {
  const PersonSim* p = mpPerson;
  const float height = p->mPos.y - p->mGroundHeight;
  // Time and height must both exceed their limits, so a short hop over a bump or a brief loss of
  // contact does not count as flight. Otherwise the height alone decides, against the descriptor's
  // limit.
  if (mpProxy && p->Is(PSF_GROUNDPROBE) && p->Is(PSF_FORCERAYCAST))
    return mUnsupportedTime > minTime && height > minHeight;
  return height > p->mpDesc->groundMaxgrounddist;
}

int HavokLocoMotion::IsHitGround() {
  if (mpProxy) return Supported();
  return mpPerson->mPos.y - mpPerson->mGroundHeight < kHitGroundHeight;
}

// ---- Shapes and placement -----------------------------------------------------------

int HavokLocoMotion::SetCrouch(int crouch) {
  // Reports success where there is no proxy shape to change.
  if (RigidBodyMode() || !mpProxy) return 1;
  hkShape* shape = MakeShape(crouch != 0);
  if (!mpPerson->SwapPhantomShape(shape, mpProxy->getPosition())) {
    shape->removeReference();
    return 0;
  }
  return 1;
}

// On success the caller's reference to the new shape is used up; on failure shape and position are
// put back and the caller keeps its reference.
int HavokLocoMotion::SwapPhantomShape(hkShape* shape, const hkVector4& position) {
  if (!mpPhantom) return 0;
  hkShape* old = const_cast<hkShape*>(mpPhantom->getShape());
  // Keeps the old shape alive after setShape, in case it has to be put back.
  old->addReference();
  const hkVector4 was = mpProxy ? mpProxy->getPosition() : mpPhantom->getPosition();
  mpPhantom->setShape(shape);
  hkLinearCastInput input;
  // The cast ends where it starts, so what matters is the contacts the shape already has there.
  input.m_to = position;
  input.m_maxExtraPenetration = 0.01f;
  input.m_startPointTolerance = 0.01f;
  hkAllCdPointCollector start;
  mpPhantom->setPositionAndLinearCast(position, input, nullptr, &start);
  for (const hkRootCdPoint& hit : start.getHits()) {
    if (hit.m_contact.getDistance() >= kMaxSinking) continue;
    mpPhantom->setShape(old);
    old->removeReference();
    if (mpProxy)
      mpProxy->setPosition(was);
    else
      mpPhantom->setPosition(was);
    return 0;
  }
  old->removeReference();
  shape->removeReference();
  // Its contacts are rebuilt for the new shape.
  if (hkWorld* world = mpPhantom->m_world) {
    world->removePhantom(mpPhantom);
    world->addPhantom(mpPhantom);
  }
  if (mpProxy) mpProxy->setPosition(position);
  return 1;
}

void HavokLocoMotion::RotatePhantomShape(const hkRotation& rotation, const hkVector4& position) {
  if (!mpPhantom) return;
  hkTransform t;
  t.m_rotation = rotation;
  t.m_translation = position;
  mpPhantom->setTransform(t);
}

// The position is the feet: the shape's origin goes the proxy radius above it, as
// everywhere else, so a beamed person does not drop by that much.
void HavokLocoMotion::Beam(V_t* position) {
  const V_t origin = Add(*position, Vec(0, mpPerson->mpDesc->objectProxyradius, 0));
  if (mpBody) {
    mpBody->setPositionAndRotation(ToHk(origin), hkQuaternion::identity());
  } else if (mpProxy) {
    mpProxy->setPosition(ToHk(origin));
    if (mpPostCollide) {
      // Without this the person would glide from the old place to the new one. The counter at its
      // period makes the proxy move in the very next step.
      mpPostCollide->mSmoothedPos = origin;
      mpPostCollide->mCounter = mpPostCollide->mPeriod;
    }
  }
}

void HavokLocoMotion::Freeze() {
  if (mpBody) {
    mpBody->activate();
    mpBody->setLinearVelocity(hkVector4{0, 0, 0, 0});
  } else if (mpPostCollide) {
    mpPostCollide->mWantedVel = Vec(0, 0, 0);
  }
}

void HavokLocoMotion::SetPosition(V_t* position) {
  // Takes the shape's origin, where Beam takes the feet, and leaves the smoothed position to catch
  // up.
  if (mpProxy) mpProxy->setPosition(ToHk(*position));
}

// The first three floats of row 2; writing through the pointer changes the person's matrix.
V_t* HavokLocoMotion::GetDirection() { return reinterpret_cast<V_t*>(&mpPerson->mMtx.m[8]); }
