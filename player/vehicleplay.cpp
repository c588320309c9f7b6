// Vehicles in play: how a car drives on its simulation and an airplane flies its rail, and
// how both show their visual and keep their body in the world.
#include <algorithm>
#include <cmath>

#include "core/qorncrc32.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"
#include "platform/physkit/hkworld.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "player/vehicledesc.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/citymgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr u32 kBinOpaque = 6;
// A plain car's tuning: its acceleration and steering lock, and the braking of a throttle
// against the motion or hold.
constexpr float kPlainAccel = 6.0f;
constexpr float kPlainLock = 0.6f;
constexpr float kBrakeDecel = 12.0f;
constexpr float kRollDecel = 1.5f;     // rolling without throttle
constexpr float kReverseShare = 0.5f;  // reverse pulls at half the acceleration...
constexpr float kReverseTop = 5.0f;    // ...up to this speed
constexpr float kTopSpeed = 30.0f;     // without a curve
// What the car keeps clear of ahead, beyond its bumper, at its middle's height.
constexpr float kClearance = 0.3f;
// The persons in a car's way step out of it: those its body would meet within the look-ahead
// time at its speed, or beside it within the margin, step sideways at the speed until they
// stand the margin and a little more (the extra) off its side; a car slower than the standing
// speed makes way only for those in its body. A person's figure is so high.
constexpr float kAsideLead = 0.5f;
constexpr float kAsideMargin = 0.25f;
constexpr float kAsideExtra = 0.1f;
constexpr float kAsideSpeed = 4.0f;
constexpr float kStandingSpeed = 0.5f;
constexpr float kFigureHeight = 1.8f;
// A turning car covers an arc in the look-ahead time, not the line straight ahead of it: the
// way beyond its front (its back, in reverse) is taken along the chord of that arc, its heading
// turned by half of what the car turns in that time (at its last frame's rate, up to this).
constexpr float kMostChordTurn = 0.8f;
constexpr float kPlainHeight = 2.0f;  // a car's body without its mesh

u32 Layer(u32 crc) { return HavokPhysics::Crc32ToCollisionLayer(crc); }

// The collision layers by name: the car's body and its rays ahead, the airplane's body, the ray
// to the ground. The airplane's body is its mesh's box, which takes in the rider standing in
// its open cockpit: it stops persons but not the camera's rays, which would find the rider
// inside it.
constexpr u32 kLayerCar = CrcExact("layer_car");
constexpr u32 kLayerAirplane = CrcExact("layer_airplane_ncc");
constexpr u32 kLayerWheel = CrcExact("layer_wheel");

// The curve's value between its points by speed (the first below, the last above).
template <class Pick>
float AlongCurve(const CarSimDesc* t, float speed, Pick pick, float plain) {
  const int n = t ? std::clamp((int)t->numSpeedcurve, 0, kVehicleSimMaxCurve) : 0;
  if (n == 0) return plain;
  const VehicleSpeedPoint* p = t->speedcurve;
  if (speed <= (float)p[0].speed) return pick(p[0]);
  for (int i = 1; i < n; ++i) {
    const float s0 = p[i - 1].speed, s1 = p[i].speed;
    if (speed <= s1) {
      const float f = s1 > s0 ? (speed - s0) / (s1 - s0) : 1.0f;
      return pick(p[i - 1]) + f * (pick(p[i]) - pick(p[i - 1]));
    }
  }
  return pick(p[n - 1]);
}

float TopSpeed(const CarSimDesc* t) {
  const int n = t ? std::clamp((int)t->numSpeedcurve, 0, kVehicleSimMaxCurve) : 0;
  const float last = n > 0 ? (float)t->speedcurve[n - 1].speed : 0.0f;
  return last > 0.0f ? last : kTopSpeed;
}

// v moved toward 0 by at most d.
float Toward0(float v, float d) { return std::fabs(v) <= d ? 0.0f : v - std::copysign(d, v); }

// Turns the matrix's axes by a radians about the world's up axis, the forward axis toward
// the side axis for a > 0.
void Yaw(Mtx_t* m, float a) {
  if (a == 0.0f) return;
  const float c = std::cos(a), s = std::sin(a);
  const V_t side = MtxRow(*m, 0), forward = MtxRow(*m, 2);
  SetMtxRow(m, 0, Sub(Scale(side, c), Scale(forward, s)), 0.0f);
  SetMtxRow(m, 2, Add(Scale(forward, c), Scale(side, s)), 0.0f);
}

V_t Point(const Mtx_t& m, const V_t& local) {
  V_t out;
  Mtx_MulV(&m, &local, &out);
  return out;
}

}  // namespace

// ---- The car's simulation -----------------------------------------------------------------------

void CarSim::SetForwardSpeed(float s) {
  mForward = s;
  mSpeed = std::fabs(s);
}

void CarSim::Drive(float dt, const CarSimDesc* t, float wheelbase, float maxSpeed) {
  if (!(dt > 0.0f)) return;
  const float speed = std::fabs(mForward);
  const float throttle = std::clamp(mThrottle, -1.0f, 1.0f);
  const float accel = AlongCurve(
      t, speed, [](const VehicleSpeedPoint& p) { return (float)p.accel; }, kPlainAccel);
  float v = mForward;
  if (mHold) {
    v = Toward0(v, kBrakeDecel * dt);
  } else if (throttle > 0.0f) {
    v = v < 0.0f ? Toward0(v, kBrakeDecel * throttle * dt) : std::fmin(v + accel * throttle * dt, TopSpeed(t));
  } else if (throttle < 0.0f) {
    v = v > 0.0f ? Toward0(v, -kBrakeDecel * throttle * dt)
                 : std::fmax(v + kReverseShare * accel * throttle * dt, -kReverseTop);
  } else {
    v = Toward0(v, kRollDecel * dt);
  }
  const float limit = std::fmax(maxSpeed, 0.0f);
  if (std::fabs(v) > limit) v = std::copysign(std::fmax(limit, std::fmin(std::fabs(v), speed - kBrakeDecel * dt)), v);
  SetForwardSpeed(v);

  // The wheels turn toward the steering at the tuning's speed, within the lock.
  const float lock = AlongCurve(
      t, speed, [](const VehicleSpeedPoint& p) { return (float)p.steer; }, kPlainLock);
  const float rate = t && (float)t->steerspeed > 0.0f ? (float)t->steerspeed : 5.0f;
  const float wanted = std::clamp(mSteering, -1.0f, 1.0f) * lock;
  const float step = rate * dt;
  mWheelAngle =
      std::fabs(wanted - mWheelAngle) <= step ? wanted : mWheelAngle + std::copysign(step, wanted - mWheelAngle);

  const float base = wheelbase > 0.1f ? wheelbase : 2.0f;
  Yaw(&mMtx, v * std::tan(mWheelAngle) / base * dt);
  const V_t forward = MtxRow(mMtx, 2);
  for (int i = 0; i < 3; ++i) mMtx.m[12 + i] += (&forward.x)[i] * v * dt;
}

// ---- The look -----------------------------------------------------------------------------------

void VehicleLook::Take(const VehicleVisual* visual, u32 layerCrc) {
  if (mpVisual == visual) return;
  Drop();
  mpVisual = visual;
  mLayerCrc = layerCrc;
  if (!visual) return;
  if (const u32 body = visual->body) mpBodyMesh = Mesh3dStr::Create(body, 0, 0);
  if (const u32 wheel = visual->wheel) mpWheelMesh = Mesh3dStr::Create(wheel, 0, 0);
}

void VehicleLook::Drop() {
  if (hkRigidBody* b = mpRigidBody) {
    mpRigidBody = nullptr;
    if (hkWorld* w = b->getWorld()) w->removeEntity(b);
    b->removeReference();
  }
  if (mpBodyMesh) mpBodyMesh->Delete(0);
  if (mpWheelMesh) mpWheelMesh->Delete(0);
  mpBodyMesh = mpWheelMesh = nullptr;
  mpVisual = nullptr;
}

int VehicleLook::GetBox(V_t* centre, V_t* half) const {
  if (!mpBodyMesh || !mpBodyMesh->Is(StreamDataEntry::kReady) || !mpBodyMesh->Mesh3d()) return 0;
  const Mesh3dData* d = mpBodyMesh->Mesh3d()->meshData;
  if (!d) return 0;
  // The box's axes in the vehicle's frame, each with its half extent.
  V_t h = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const V_t axis = {d->box[4 * i], d->box[4 * i + 1], d->box[4 * i + 2]};
    const float e = d->box[4 * i + 3];
    h = Add(h, V_t{std::fabs(axis.x) * e, std::fabs(axis.y) * e, std::fabs(axis.z) * e});
  }
  *half = h;
  *centre = V_t{d->box[12], d->box[13], d->box[14]};
  return 1;
}

void VehicleLook::Follow(const Mtx_t* m, float dt) {
  hkWorld* world = HavokPhysics::GetWorld();
  V_t centre, half;
  if (!mpRigidBody && mLayerCrc && world && GetBox(&centre, &half)) {
    hkShape* shape = new hkBoxShape(hkVector4{half.x, half.y, half.z, 0.0f});
    if (!mGroup) mGroup = HavokPhysics::GetNewCollisionGroup();
    const V_t at = Point(*m, centre);
    Q_t q;
    Q_Mtx(&q, m);
    mpRigidBody =
        HavokPhysics::CreateRigidBody(shape, &at, &q, HavokPhysics::GetCollisionFilter(Layer(mLayerCrc), mGroup),
                                      hkMotion::MOTION_KEYFRAMED, 1000.0f, 0.5f, 0.1f, 0.0f, 0.05f, nullptr, nullptr);
    shape->removeReference();
    if (mpRigidBody) world->addEntity(mpRigidBody);
    return;
  }
  if (!mpRigidBody || !GetBox(&centre, &half)) return;
  const V_t at = Point(*m, centre);
  Q_t q;
  Q_Mtx(&q, m);
  // The kit's rotation is the conjugate of ours.
  const hkQuaternion r = ToHkRotation(q);
  if (dt > 0.0f) {
    hkKeyFrameUtility::applyHardKeyFrame(ToHk(at), r, 1.0f / dt, mpRigidBody);
  } else {
    mpRigidBody->setPositionAndRotation(ToHk(at), r);
    mpRigidBody->setLinearVelocity(hkVector4{0, 0, 0, 0});
    mpRigidBody->setAngularVelocity(hkVector4{0, 0, 0, 0});
  }
}

void VehicleLook::Render(const Mtx_t* m, const V_t* wheels, int numWheels, float steer) const {
  if (Mesh3dStr* body = mpBodyMesh) {
    const int cull = body->Cull(m);
    if (cull == 1 || cull == 2) body->RenderDelayed(m, kBinOpaque, cull == 1 ? 1u : 0u);
  }
  Mesh3dStr* wheel = mpWheelMesh;
  if (!wheel) return;
  for (int i = 0; i < numWheels; ++i) {
    Mtx_t w = *m;
    if (i < 2) Yaw(&w, steer);
    SetMtxRow(&w, 3, Point(*m, wheels[i]), 1.0f);
    const int cull = wheel->Cull(&w);
    if (cull == 1 || cull == 2) wheel->RenderDelayed(&w, kBinOpaque, cull == 1 ? 1u : 0u);
  }
}

// ---- The car ------------------------------------------------------------------------------------

namespace {

const VehicleVisual* VisualOf(u32 visual) { return static_cast<const VehicleVisual*>(DB_GetCar(visual)); }

// The wheel points in the car's frame: front left, front right, rear left, rear right (at
// their radius above the ground).
int WheelPoints(const CarDesc* d, V_t* out) {
  if (!d) return 0;
  const VehicleWheelDesc* w[2] = {&d->frontwheels, &d->rearwheels};
  for (int i = 0; i < 4; ++i) {
    const VehicleWheelDesc& wd = *w[i / 2];
    const float x = (float)wd.xoffset;
    out[i] = V_t{i % 2 ? -x : x, (float)wd.radius, (float)wd.zoffset};
  }
  return 4;
}

}  // namespace

const CarSimDesc* Car::SimDesc() const {
  return mpDesc ? static_cast<const CarSimDesc*>(DescMgr::FindID(mpDesc->sim, (int)kCarSimDescType)) : nullptr;
}

void Car::Place(const Mtx_t* mtx, int id) {
  DescribedVehicle::Place(mtx, id);
  mpSim = nullptr;
  mPlayerDrives = 0;
  mStopped = 0;
  mHornTime = 0.0f;
  mOwnSim = CarSim();
  mController = VehicleController();
  // A car handed out again starts without the driving aids of the zones it was left in.
  mMaxSpeed = kNoSpeedLimit;
  maStabilizer[0] = maStabilizer[1] = 0.0f;
  if (mtx) Car::Beam(mtx);
  mVel = V_t{0, 0, 0};
}

void Car::Remove() {
  mLook.Drop();
  mpBody = nullptr;
  mpSim = nullptr;
  mPlayerDrives = 0;
}

void Car::FinishSetup() {
  mLook.Take(mpDesc ? VisualOf(mpDesc->visual) : nullptr, kLayerCar);
  mLook.Follow(&mMtx, 0.0f);
  mpBody = mLook.mpRigidBody;
}

void Car::Reset() {
  mStopped = 0;
  mOwnSim.SetForwardSpeed(0.0f);
  mVel = V_t{0, 0, 0};
}

void Car::Stop() {
  mStopped = 1;
  mOwnSim.SetForwardSpeed(0.0f);
  mVel = V_t{0, 0, 0};
}

CarSim* Car::AcquireSim() {
  if (mpSim) return nullptr;
  // The simulation takes over where the car stands (its matrix at the wheels' height, as
  // Beam puts it), at its speed along its forward axis.
  mOwnSim.mMtx = mMtx;
  mOwnSim.mMtx.m[13] += WheelLift();
  mOwnSim.mContact = 0.0f;
  mOwnSim.SetForwardSpeed(Dot(mVel, MtxRow(mMtx, 2)));
  mOwnSim.mHold = 0;
  mOwnSim.mThrottle = mOwnSim.mSteering = 0.0f;
  mpSim = &mOwnSim;
  return mpSim;
}

void Car::ReleaseSim() {
  if (!mpSim) return;
  mpSim = nullptr;
  mPlayerDrives = 0;
}

void Car::SetAiControl(int on) {
  Vehicle::SetAiControl(on);
  if (!on && !mpSim && AcquireSim()) {
    mPlayerDrives = 1;
  } else if (on && mPlayerDrives) {
    // Left standing: whatever speed it had is braked away.
    ReleaseSim();
    mOwnSim.SetForwardSpeed(0.0f);
    mVel = V_t{0, 0, 0};
    mController = VehicleController();
  }
}

float Car::GetSteering() const { return std::clamp(mOwnSim.mSteering, -1.0f, 1.0f); }

void Car::Horn() {
  mHornTime = kHornTime;
  ++mHorns;
  if (mpDesc && mpDesc->sound.horn) {
    const V_t p = GetPosition();
    Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32((u32)mpDesc->sound.horn, 0),
                                                         Corvanth::Math::Vector3(p));
  }
}

float Car::GetHalfLength() const { return std::fmax(GetFrontExtent(), -GetRearExtent()); }

float Car::GetFrontExtent() const {
  V_t c, h;
  if (mLook.GetBox(&c, &h)) return c.z + h.z;
  return mpDesc ? (float)mpDesc->frontwheels.zoffset + (float)mpDesc->frontwheels.radius : 1.5f;
}

float Car::GetRearExtent() const {
  V_t c, h;
  if (mLook.GetBox(&c, &h)) return c.z - h.z;
  return mpDesc ? (float)mpDesc->rearwheels.zoffset - (float)mpDesc->rearwheels.radius : -1.5f;
}

float Car::GetWidth() const {
  V_t c, h;
  if (mLook.GetBox(&c, &h)) return 2.0f * h.x;
  return mpDesc ? 2.0f * (float)mpDesc->frontwheels.xoffset : 2.0f;
}

void Car::Update(float dt) {
  if (mHornTime > 0.0f) mHornTime -= dt;
  if (!(dt > 0.0f)) return;
  if (mPlayerDrives) {
    // The player's controls while seated at the wheel; braked while getting in or out.
    const VehicleController& c = mController;
    mOwnSim.SetThrottle(c.mOn ? c.mThrottle : 0.0f);
    mOwnSim.SetSteering(c.mOn ? c.mSteering : 0.0f);
    mOwnSim.SetHold(!c.mOn || c.mBrake);
    if (c.mOn && mpPlayerInput && mpPlayerInput->mMagic) Horn();
  }
  const V_t before = GetPosition();
  const V_t headingBefore = MtxRow(mMtx, 2);
  if (mpSim && !mStopped && !mExploded) {
    const float wheelbase = mpDesc ? (float)mpDesc->frontwheels.zoffset - (float)mpDesc->rearwheels.zoffset : 2.0f;
    const float lift = WheelLift();
    Mtx_t next = mOwnSim.mMtx;
    mOwnSim.Drive(dt, SimDesc(), wheelbase, mMaxSpeed);
    // What stands in the way ahead (behind, in reverse) stops the car where it is; its
    // driver learns of it as a contact ahead (behind).
    const float v = mOwnSim.GetForwardSpeed();
    mBlocked = 0;
    mOwnSim.mContact = 0.0f;
    if (v != 0.0f) {
      const float reach = (v > 0.0f ? GetFrontExtent() : -GetRearExtent()) + std::fabs(v) * dt + kClearance;
      const V_t dir = Scale(MtxRow(mMtx, 2), v > 0.0f ? 1.0f : -1.0f);
      V_t from = before;
      from.y += 0.6f;
      const V_t to = Add(from, Scale(dir, reach));
      float fraction;
      V_t normal;
      hkRigidBody* hit = nullptr;
      const u32 filter = HavokPhysics::GetCollisionFilter(Layer(kLayerCar), mLook.mGroup);
      if (HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &normal, &hit)) {
        mBlocked = 1;
        mOwnSim.mContact = v > 0.0f ? 1.0f : -1.0f;
        mOwnSim.SetForwardSpeed(0.0f);
        mOwnSim.mMtx = next;
      }
    }
    next = mOwnSim.mMtx;
    // On the ground below the wheels.
    V_t at = MtxRow(next, 3);
    const V_t from = {at.x, at.y + 1.0f, at.z};
    const V_t to = {at.x, at.y - lift - kGroundReach, at.z};
    float fraction;
    V_t normal;
    hkRigidBody* ground = nullptr;
    const bool grounded = HavokPhysics::DoRayCast(
        &from, &to, HavokPhysics::GetCollisionFilter(Layer(kLayerWheel), 0), &fraction, &normal, &ground);
    if (grounded) at.y = from.y + (to.y - from.y) * fraction + lift;
    // The wheels touch the ground where the car stands on it (a driver steers only then).
    // Where the world grid has no bodies in (a cell not streamed in: an agent may drive there,
    // out of the viewer's way) no ground is there to be found: the car keeps its height and
    // stays on its wheels.
    const CityMgrPub* grid = CityMgrPub_GetCityMgr();
    const bool onWheels = grounded || (grid && !grid->HasWorldAt(&at));
    for (CarSim::Wheel& w : mOwnSim.maWheels) w.onGround = onWheels ? 1 : 0;
    SetMtxRow(&next, 3, at, 1.0f);
    mOwnSim.mMtx = next;
    mSimMtx = next;
    mMtx = next;
    mMtx.m[13] -= lift;
    mPos = at;
    Q_Mtx(&mOri, &mMtx);
    mVel = Scale(MtxRow(mMtx, 2), mOwnSim.GetForwardSpeed());
    mSteerAngle = mOwnSim.mWheelAngle;
  } else if (!mStopped && !mExploded) {
    const V_t at = Add(before, Scale(mVel, dt));
    Mtx_QV(&mMtx, &mOri, &at);
  }
  mLook.Follow(&mMtx, dt);
  mpBody = mLook.mpRigidBody;
  ClearWay(ChordTurn(headingBefore, MtxRow(mMtx, 2), dt));
}

void Car::BodyBox(V_t* centre, V_t* half) const {
  if (mLook.GetBox(centre, half)) return;
  const float front = GetFrontExtent(), rear = GetRearExtent();
  *centre = V_t{0.0f, kPlainHeight * 0.5f, 0.5f * (front + rear)};
  *half = V_t{0.5f * GetWidth(), kPlainHeight * 0.5f, 0.5f * (front - rear)};
}

// The turn (radians, from x toward z) of the chord of the arc a car turning from one heading
// to the other in dt covers in the look-ahead time.
float Car::ChordTurn(const V_t& from, const V_t& to, float dt) {
  const float lf = std::hypot(from.x, from.z), lt = std::hypot(to.x, to.z);
  if (!(dt > 0.0f) || !(lf > 1e-4f) || !(lt > 1e-4f)) return 0.0f;
  const float turn = std::atan2((from.x * to.z - from.z * to.x) / (lf * lt), (from.x * to.x + from.z * to.z) / (lf * lt));
  return std::clamp(turn / dt * kAsideLead * 0.5f, -kMostChordTurn, kMostChordTurn);
}

void Car::ClearWay(float chordTurn) {
  PersonSimMgr* persons = PersonSimMgr::mpMgr;
  if (!persons) return;
  V_t local, half;
  BodyBox(&local, &half);
  const V_t centre = Point(mMtx, local);
  V_t side = MtxRow(mMtx, 0), forward = MtxRow(mMtx, 2);
  side.y = forward.y = 0.0f;
  const float ls = Length(side), lf = Length(forward);
  if (!(ls > 1e-4f) || !(lf > 1e-4f)) return;
  side = Scale(side, 1.0f / ls);
  forward = Scale(forward, 1.0f / lf);
  const float speed = Dot(mVel, forward);
  const bool moving = std::fabs(speed) >= kStandingSpeed;
  // A moving car's way: its body, kept clear by a margin beside it, and what it covers in the
  // look-ahead time in front of it (behind it in reverse).
  const float margin = moving ? kAsideMargin : 0.0f;
  const float lead = moving ? std::fabs(speed) * kAsideLead + kAsideMargin : 0.0f;
  const float c = moving ? std::cos(chordTurn) : 1.0f, s = moving ? std::sin(chordTurn) : 0.0f;
  const V_t chordSide = {side.x * c - side.z * s, 0.0f, side.x * s + side.z * c};
  for (const PersonSimMgr::Pool& pool : persons->maPools)
    for (int i = 0; pool.mpSlots && i < pool.mCapacity; ++i) {
      const PersonSimMgr::Slot& slot = pool.mpSlots[i];
      PersonSim* p = slot.mInUse ? slot.mpPerson : nullptr;
      if (!p || !p->mActive || !p->mpDesc || !p->mpConstraintCB || p->mState == PersonSim::kStateVehicle ||
          p->mpVehicle == this)
        continue;
      if (p->mPos.y + kFigureHeight < centre.y - half.y || p->mPos.y > centre.y + half.y) continue;
      const float r = (float)p->mpDesc->objectProxyradius;
      const V_t d = Sub(p->mPos, centre);
      const float across = Dot(d, side), along = Dot(d, forward);
      const float clear = half.x + r + margin;
      if (std::fabs(across) >= clear) continue;
      const float reachFront = half.z + r + (speed > 0.0f ? lead : 0.0f);
      const float reachBack = half.z + r + (speed < 0.0f ? lead : 0.0f);
      if (along >= reachFront || along <= -reachBack) continue;
      // Out sideways, off the car's line on the person's side (a person in the body's way on
      // the side it already steps to, when it is stepping out of a car's way: a turning car's
      // line may swing across it); from a standing car also out over its end, when that is
      // the shorter way.
      float sign = across >= 0.0f ? 1.0f : -1.0f;
      if (std::fabs(across) < half.x && p->mState == PersonSim::kStateBumped && p->mBumpedAside) {
        const float going = Dot(p->mBumpedVel, side);
        if (going != 0.0f) sign = going > 0.0f ? 1.0f : -1.0f;
      }
      V_t away = Scale(side, sign);
      float way = clear - sign * across;
      // Beyond the end a turning car drives to, its way is the chord of its arc: a person there
      // steps off the chord on its own side of it, and one clear of the chord is let be (taken
      // off the line straight ahead, a person by the outer side of the turn was stepped into the
      // car's way, and on across it as its line swung round).
      if (chordTurn != 0.0f && (speed > 0.0f ? along > half.z : along < -half.z)) {
        const float off = Dot(d, chordSide);
        if (std::fabs(off) >= clear) continue;
        sign = off >= 0.0f ? 1.0f : -1.0f;
        away = Scale(chordSide, sign);
        way = clear - sign * off;
      }
      const float overEnd = along >= 0.0f ? reachFront - along : reachBack + along;
      if (!moving && overEnd < way) {
        away = Scale(forward, along >= 0.0f ? 1.0f : -1.0f);
        way = overEnd;
      }
      p->DoBumpedAside(&away, way + kAsideExtra, kAsideSpeed);
    }
}

void Car::Render() {
  V_t wheels[4];
  const int n = WheelPoints(mpDesc, wheels);
  mLook.Render(&mMtx, wheels, n, mSteerAngle);
}

// ---- The airplane -------------------------------------------------------------------------------

namespace {
constexpr float kOverBody = 0.5f;      // the ground is looked for from this far over the origin
constexpr float kSettleReach = 50.0f;  // how far below a plane at rest the ground is looked for
// The cockpit in the airplane's frame: the rider stands on the hull's floor behind the wings,
// and climbs in from beside the hull there.
constexpr V_t kCockpit = {0.0f, 0.3f, 0.05f};
constexpr float kBesideCockpit = 0.9f;

// The airplane's own frame from the plane's frame on the rail: turned half round about the up
// axis, so that its forward row (its nose) points along the rail's way on.
void NoseAhead(Mtx_t* m) {
  for (int i : {0, 1, 2, 8, 9, 10}) m->m[i] = -m->m[i];
}

// A point in the frame of m, offset x along its side, y up and z forward.
V_t InFrame(const Mtx_t& m, float x, float y, float z) {
  V_t out;
  for (int i = 0; i < 3; ++i) (&out.x)[i] = m.m[12 + i] + x * m.m[i] + y * m.m[4 + i] + z * m.m[8 + i];
  return out;
}
}  // namespace

void Airplane::Place(const Mtx_t* mtx, int id) {
  DescribedVehicle::Place(mtx, id);
  if (mtx) DescribedVehicle::Beam(mtx);
  mpSim = nullptr;
}

void Airplane::Remove() {
  mLook.Drop();
  mpBody = nullptr;
  mpSim = nullptr;
}

void Airplane::FinishSetup() {
  mLook.Take(mpDesc ? VisualOf(mpDesc->visual) : nullptr, kLayerAirplane);
  mLook.Follow(&mMtx, 0.0f);
  mpBody = mLook.mpRigidBody;
  Reset();
}

void Airplane::Reset() {
  const auto* sim =
      mpDesc ? static_cast<const AirplaneSimDesc*>(DescMgr::FindID(mpDesc->sim, (int)kAirplaneSimDescType)) : nullptr;
  if (sim && sim->onrail && !mpSim) {
    mRailSim = RailAirplaneSim();
    mpSim = &mRailSim;
  }
}

RailAirplaneSim* Airplane::GetRailAirplaneSim() { return mpSim == &mRailSim ? &mRailSim : nullptr; }

int Airplane::IsGrounded() const {
  if (mpSim != &mRailSim || !mRailSim.mFlown) return 1;
  const V_t at = GetPosition();
  float ground;
  if (!GroundBelow(at, kOverBody, kSettleReach, &ground)) return 1;
  return at.y + Underside() - ground <= kGroundedGap;
}

void Airplane::AskToLand() {
  if (mpSim == &mRailSim) mRailSim.AskToLand();
}

float Airplane::Underside() const {
  V_t centre, half;
  return mLook.GetBox(&centre, &half) ? centre.y - half.y : 0.0f;
}

int Airplane::GroundBelow(const V_t& at, float above, float below, float* height) {
  const V_t from = {at.x, at.y + above, at.z};
  const V_t to = {at.x, at.y - below, at.z};
  float fraction;
  V_t normal;
  hkRigidBody* ground = nullptr;
  if (!HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(Layer(kLayerWheel), 0), &fraction,
                               &normal, &ground))
    return 0;
  *height = from.y + (to.y - from.y) * fraction;
  return 1;
}

void Airplane::Update(float dt) {
  if (mpSim == &mRailSim && mRailSim.mFlown) {
    // Not into the ground: a plane handed below it is raised onto it, and the simulation
    // reports where it hit.
    Mtx_t plane = mRailSim.mPlaneMtx;
    const float under = Underside();
    V_t at = MtxRow(plane, 3);
    float ground;
    if (GroundBelow(at, kOverBody, -under, &ground)) {
      at.y = ground - under;
      SetMtxRow(&plane, 3, at, 1.0f);
      mRailSim.mPlaneMtx = plane;
      mRailSim.mColliding = 1;
      mRailSim.mCollisionPoint = at;
    }
    const V_t before = GetPosition();
    NoseAhead(&plane);
    mMtx = plane;
    mSimMtx = mMtx;
    mPos = GetPosition();
    Q_Mtx(&mOri, &mMtx);
    if (dt > 0.0f) mVel = Scale(Sub(mPos, before), 1.0f / dt);
  }
  mLook.Follow(&mMtx, dt);
  mpBody = mLook.mpRigidBody;
}

void Airplane::SetAiControl(int on) {
  Vehicle::SetAiControl(on);
  if (!on || mpSim != &mRailSim || !mRailSim.mFlown) return;
  // The rider got out: the flight is over. The plane stays where it is, on the ground (its
  // rider gets out once it stands there; one left higher, with its player gone, is put down).
  mpSim = nullptr;
  mVel = V_t{0, 0, 0};
  V_t at = GetPosition();
  float ground;
  const float under = Underside();
  if (GroundBelow(at, kOverBody, kSettleReach, &ground)) {
    at.y = ground - under;
    SetMtxRow(&mMtx, 3, at, 1.0f);
    mSimMtx = mMtx;
    mPos = at;
  }
}

const Vehicle::AnimSet* Airplane::GetAnimSet() const {
  // "airplaneidleleft" and on, "airplanesteer", "airplanesteerreverse", "airplaneopenenterleft"
  // and on.
  static const AnimSet plane = {{126, 127}, 128, 129,        {112, 113}, {116, 117},
                                {120, 121}, {114, 115}, {118, 119}, {122, 123}, {124, 125}};
  return &plane;
}

void Airplane::GetDoorPos(int door, V_t* out) const {
  const float side = door == 0 || door == 2 ? -kBesideCockpit : kBesideCockpit;
  *out = InFrame(mMtx, side, 0.0f, kCockpit.z);
}

void Airplane::GetSeatPos(int, V_t* out) const { *out = InFrame(mMtx, kCockpit.x, kCockpit.y, kCockpit.z); }

void Airplane::GetDoorExitPos(int door, V_t* out) const {
  V_t centre, half;
  const float out1 = mLook.GetBox(&centre, &half) ? std::fmax(1.5f, half.x + 0.6f) : 1.5f;
  *out = InFrame(mMtx, door == 0 || door == 2 ? -out1 : out1, 0.0f, 0.0f);
}

void Airplane::Render() { mLook.Render(&mMtx, nullptr, 0, 0.0f); }

// ---- The pool's frame ---------------------------------------------------------------------------

void VehicleMgr::Update(float dt) {
  VehicleMgr* m = mpMgr;
  if (!m) return;
  for (VehicleDataRecord* pool : {m->maCarData, m->maAirplaneData}) {
    for (int i = 0; i < kDataRecords; ++i) {
      VehicleDataRecord& r = pool[i];
      if (!r.id || r.ready || !r.data) continue;
      r.ready = 1;
      for (int k = 0; k < kKinds; ++k)
        for (int s = 0; s < m->maCapacity[k]; ++s)
          if (const Slot& slot = m->maSlots[k][s]; slot.inUse && (slot.car == &r || slot.airplane == &r))
            slot.vehicle->FinishSetup();
    }
  }
  for (int k = 0; k < kKinds; ++k)
    for (int s = 0; s < m->maCapacity[k]; ++s)
      if (const Slot& slot = m->maSlots[k][s]; slot.inUse) slot.vehicle->Update(dt);
}

int VehicleMgr::IsByAPlayer(const Vehicle* vehicle) {
  const V_t at = vehicle->GetPosition();
  for (int n = 0; n < PlayerMgr::kMaxPlayers; ++n) {
    if (PlayerMgr::GetPlayer(n) && PlayerMgr::GetVehicle(n) == vehicle) return 1;
    const V_t* p = PlayerMgr::GetPlayer(n) ? PlayerMgr::GetPos(n) : nullptr;
    if (p && (p->x - at.x) * (p->x - at.x) + (p->z - at.z) * (p->z - at.z) < kNearPlayer * kNearPlayer) return 1;
  }
  return 0;
}

int VehicleMgr::IsDrawn(const Vehicle* vehicle) {
  // Drawn where the world grid has the world in (without a grid, everywhere), and wherever a
  // player drives or rides it or stands near it: the viewer the grid follows is the camera,
  // which may lag a cell behind the player.
  const CityMgrPub* grid = CityMgrPub_GetCityMgr();
  const V_t at = vehicle->GetPosition();
  return !grid || grid->HasWorldAt(&at) || IsByAPlayer(vehicle);
}

void VehicleMgr::Render() {
  VehicleMgr* m = mpMgr;
  if (!m) return;
  for (int k = 0; k < kKinds; ++k)
    for (int s = 0; s < m->maCapacity[k]; ++s) {
      const Slot& slot = m->maSlots[k][s];
      if (!slot.inUse) continue;
      slot.vehicle->mDrawn = IsDrawn(slot.vehicle);
      if (slot.vehicle->mDrawn) slot.vehicle->Render();
    }
}
