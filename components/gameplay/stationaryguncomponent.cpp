/*
 * Turns a gun by easing two animation times, yaw and pitch, after target times. The aiming calls
 * set a mode, inputs or a target point; the next Update turns these into yaw and pitch inputs,
 * Steer moves the target times by them, Follow moves the current times after the targets, and the
 * result is written to both animators. FindParts looks up the animators, barrel and weapon object
 * on demand and caches them. Until it has found a barrel, the firing calls do nothing.
 */
#include "components/gameplay/stationaryguncomponent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/weaponcomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

int (*StationaryGunComponent_pWeaponsDisabled)() = nullptr;

namespace {

using G = StationaryGunComponent;

constexpr float kTwoPi = 6.2831853f;
// The pitch animation's times 0 to 1 span this angle, from -pi/4 to pi/4, so dividing by it turns
// a pitch speed into animation time, as kTwoPi does for yaw.
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.78539819f;
constexpr float kPi = 3.1415927f;

ComponentStructDescEntry aStationaryGunComponentStructDesc[G::kNumParams] = {
    {0x71ACF71B, kParamMarker, G::kAtOperator, 0, nullptr, 0},
    {0x596FA64D, kParamVector, G::kAtEnter, 0, nullptr, 0},
    {0xB87E82AE, kParamAngle, G::kAtYawLimit, 0, nullptr, 0},
    {0xE3A144DB, kParamAngle, G::kAtPitchLow, 0, nullptr, 0},
    {0x05C1EB3A, kParamAngle, G::kAtPitchHigh, 0, nullptr, 0},
    {0x24DF2611, kParamAngle, G::kAtYawSpeed, 0, nullptr, 0},
    {0x5AE497DF, kParamAngle, G::kAtPitchSpeed, 0, nullptr, 0},
    {0x5DFC36E5, kParamFloat, G::kAtFollowRate, 0, nullptr, 0},
    {0x740A4BF9, kParamInt, G::kAtStartFiringMsg, 0, nullptr, 0},
    {0xB98A5720, kParamInt, G::kAtStopFiringMsg, 0, nullptr, 0},
};

StationaryGunComponentFactory gStationaryGunComponentFactory;

// Wraps an animation time into [0, 1) (one turn either way).
float Wrap(float t) {
  if (t >= 1.0f) return t - 1.0f;
  if (t < 0.0f) return t + 1.0f;
  return t;
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// a - axis (a . axis), of unit length (zero when nothing is left).
V_t Across(const V_t& a, const V_t& axis) {
  const float d = Dot(a, axis);
  V_t r = {a.x - axis.x * d, a.y - axis.y * d, a.z - axis.z * d};
  const float len = std::sqrt(Dot(r, r));
  // Written as a negated test so that a NaN length also gives the zero vector instead of being
  // divided by.
  if (!(len > 0.0f)) return V_t{0.0f, 0.0f, 0.0f};
  return V_t{r.x / len, r.y / len, r.z / len};
}

// The pitch animation time of a pitch angle.
float PitchTime(float angle) { return 0.5f + 0.5f * angle / kQuarterPi; }

}  // namespace

StationaryGunComponent::StationaryGunComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 StationaryGunComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float StationaryGunComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void StationaryGunComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aStationaryGunComponentStructDesc);
}

void StationaryGunComponent::Init() { Component_CheckSends(this, "StationaryGunComponent", mParams); }

// ---- Controls -----------------------------------------------------------------------------------

int StationaryGunComponent::StartInteract() {
  // Every mode but idle refuses, so a gun that is already manned, targeting or scanning cannot be
  // taken over.
  if (mMode != kIdle) return 0;
  mMode = kAiming;
  mYawInput = mPitchInput = 0.0f;
  return 1;
}

void StationaryGunComponent::GetInteractPos(V_t* out) const {
  const V_t p = {F(kAtOperator), F(kAtOperator + 4), F(kAtOperator + 8)};
  Mtx_MulV(mpContainer->GetWorldMtx(), &p, out);
}

void StationaryGunComponent::GetInteractEnterPos(V_t* out) const {
  const V_t p = {F(kAtEnter), F(kAtEnter + 4), F(kAtEnter + 8)};
  Mtx_MulV(mpContainer->GetWorldMtx(), &p, out);
}

float StationaryGunComponent::GetInteractAngle() const {
  const Q_t q = {F(kAtOperator + 12), F(kAtOperator + 16), F(kAtOperator + 20), F(kAtOperator + 24)};
  Mtx_t m;
  Mtx_Q(&m, &q);
  const V_t forward = {m.m[8], m.m[9], m.m[10]};
  V_t world;
  Mtx_MulV3(mpContainer->GetWorldMtx(), &forward, &world);
  // Measured in the world's x-z plane: 0 along +x, pi/2 along +z.
  return std::atan2(world.z, world.x);
}

void StationaryGunComponent::SetAiming(float yawInput, float pitchInput) {
  mMode = kAiming;
  mYawInput = yawInput;
  mPitchInput = pitchInput;
}

void StationaryGunComponent::SetTarget(const V_t* point) {
  mMode = kTargeting;
  // A null point still switches to targeting, towards the point given last, or the origin if there
  // was none.
  if (point) mTargetPoint = *point;
}

void StationaryGunComponent::SetScan(float range, float rate) {
  // Repeated calls must not restart the scan, or the direction reached by Update's reversals would
  // be lost. A new range or rate therefore needs another mode in between.
  if (mMode == kScanning) return;
  mMode = kScanning;
  // The limit is a yaw time to each side of rest: a range of pi/2 gives 0.25, so the gun sweeps
  // between 0.25 and 0.75 by way of 0.
  mScanLimit = range / kTwoPi;
  mScanRate = mYawInput = rate;
  mPitchInput = 0.0f;
}

// Only the targets go back to rest; the current times stay, so the gun eases home through Follow
// instead of jumping.
void StationaryGunComponent::Reset() {
  mMode = kAiming;
  mTargetYaw = 0.0f;
  mTargetPitch = 0.5f;
  mYawInput = mPitchInput = 0.0f;
}

void StationaryGunComponent::StartFiring() {
  if (mpBarrel) mpBarrel->SendMsg((int)W(kAtStartFiringMsg), 1);
}

void StationaryGunComponent::StopFiring() {
  if (mpBarrel) mpBarrel->SendMsg((int)W(kAtStopFiringMsg), 1);
}

void StationaryGunComponent::Lock() {
  ++mLockCount;
  mpContainer->Lock();
}

void StationaryGunComponent::Unlock() {
  // Only the gun's own locks are given back.
  if (mLockCount <= 0) return;
  --mLockCount;
  mpContainer->Release();
}

// ---- Update -------------------------------------------------------------------------------------

int StationaryGunComponent::FindParts() {
  if (!mpContainer) return 0;
  mpYawAnimator = mpContainer->GetComponentByType(kAnimatorType);
  mpBarrel = nullptr;
  mpPitchAnimator = nullptr;
  // The first child with an animator is final, even if it turns out to carry no weapon mount. The
  // lookup then fails and Update tries again next frame.
  for (ComponentContainer* c = mpContainer->GetFirstChild(); c && !mpBarrel; c = c->GetNextSibling()) {
    if (Component* a = c->GetComponentByType(kAnimatorType)) {
      mpBarrel = c;
      mpPitchAnimator = a;
    }
  }
  mpWeaponContainer = nullptr;
  mpWeapon = nullptr;
  for (ComponentContainer* c = mpBarrel ? mpBarrel->GetFirstChild() : nullptr; c && !mpWeaponContainer;
       c = c->GetNextSibling()) {
    if (auto* w = static_cast<WeaponComponent*>(c->GetComponentByType(WeaponComponent::kType))) {
      mpWeaponContainer = c;
      mpWeapon = w->GetWeapon();
    }
  }
  const AnimatorDriveCalls* animators = AnimationControlComponent_AnimatorCalls();
  if (!mpYawAnimator || !mpBarrel || !mpWeaponContainer || !animators) return 0;
  // Starting from the animators' present times keeps the first write in Update from snapping the
  // gun to the default pose.
  mYaw = animators->getTime(mpYawAnimator);
  mPitch = animators->getTime(mpPitchAnimator);
  return 1;
}

// Each input is the sine of the angle still to turn, found by removing one weapon axis from the
// offset and normalising the rest. It shrinks to 0 as the weapon's z axis meets the target, so the
// gun slows down on arrival. An offset of (0, 1, 1) in the weapon's axes gives yaw -0.707 and
// pitch 0.
void StationaryGunComponent::InputsTowardsTarget() {
  const Mtx_t& m = *mpWeaponContainer->GetWorldMtx();
  const V_t x = {m.m[0], m.m[1], m.m[2]}, y = {m.m[4], m.m[5], m.m[6]}, z = {m.m[8], m.m[9], m.m[10]};
  const V_t d = {mTargetPoint.x - m.m[12], mTargetPoint.y - m.m[13], mTargetPoint.z - m.m[14]};
  const V_t a = Across(d, x), b = Across(d, y);
  mYawInput = -Dot(a, y);
  mPitchInput = Dot(b, x);
  // Past a right angle the sines shrink again, and straight behind both would be 0 and leave the
  // gun still.
  if (Dot(d, z) < 0.0f) {
    // Behind: turn at full rate, each way by its sign.
    mYawInput = mYawInput >= 0.0f ? 1.0f : -1.0f;
    mPitchInput = mPitchInput >= 0.0f ? 1.0f : -1.0f;
  }
}

void StationaryGunComponent::Steer(float dt) {
  // A speed of pi per second over 0.1 s is a step of 0.05. The cap of one turn means that, with
  // inputs from -1 to 1, the single correction in Wrap is enough.
  const float yawStep = Clamp(F(kAtYawSpeed) / kTwoPi * dt, -1.0f, 1.0f);
  const float pitchStep = Clamp(F(kAtPitchSpeed) / kHalfPi * dt, -1.0f, 1.0f);
  mTargetYaw = Wrap(mTargetYaw + mYawInput * yawStep);
  // Pitch has no wrap and stops at its limits: angles of -pi/8 and pi/8 are the times 0.25 and
  // 0.75.
  mTargetPitch = Clamp(mTargetPitch + mPitchInput * pitchStep, PitchTime(F(kAtPitchLow)), PitchTime(F(kAtPitchHigh)));
  const float limit = F(kAtYawLimit);
  // A limit of pi or more leaves the full circle free. Below that the barred arc lies around 0.5:
  // a limit of pi/2 gives an edge of 0.25, so 0.3 goes back to 0.25 and 0.7 to 0.75.
  if (limit < kPi) {
    const float edge = limit / kTwoPi;
    if (mTargetYaw > edge && mTargetYaw < 1.0f - edge) mTargetYaw = mTargetYaw > 0.5f ? 1.0f - edge : edge;
  }
}

void StationaryGunComponent::Follow(float dt) {
  // Yaw is circular: from 0.1 to 0.9 the difference 0.8 becomes -0.2, and the gun passes through
  // 0.
  float diff = mTargetYaw - mYaw;
  // The shorter way round.
  if (std::fabs(diff) >= 1.0f - std::fabs(diff)) diff += diff >= 0.0f ? -1.0f : 1.0f;
  // Capped at 1 so that a long frame lands on the target instead of overshooting it.
  const float k = std::min(F(kAtFollowRate) * dt, 1.0f);
  mYaw = Wrap(mYaw + diff * k);
  mPitch += (mTargetPitch - mPitch) * k;
}

void StationaryGunComponent::Update(float dt) {
  Component::Update(dt);
  // Repeated every frame while weapons are disabled, so a StartFiring in between is followed by a
  // stop message at the next Update.
  if (StationaryGunComponent_pWeaponsDisabled && StationaryGunComponent_pWeaponsDisabled()) StopFiring();
  if ((!mpYawAnimator || !mpBarrel || !mpWeaponContainer) && !FindParts()) return;
  switch (mMode) {
    case kIdle:
      mYawInput = mPitchInput = 0.0f;
      break;
    case kTargeting:
      InputsTowardsTarget();
      break;
    case kScanning:
      // Levels the barrel in proportion to its error: pitch 0.75 gives -0.5, and 0.5 gives 0.
      mPitchInput = 2.0f * (0.5f - mPitch);
      // Reversal goes by the yaw actually reached, not the target. The bound at 0.5 separates the
      // two sides, so a yaw of 0.9, just left of rest, does not count as beyond the positive
      // limit.
      if (mYawInput > 0.0f) {
        if (mScanLimit <= mYaw && mYaw < 0.5f) mYawInput = -mScanRate;
      } else if (0.5f < mYaw && mYaw <= 1.0f - mScanLimit) {
        mYawInput = mScanRate;
      }
      break;
    default:
      break;
  }
  // Idle freezes the targets, but Follow still runs and lets the gun finish its way to them.
  if (mMode != kIdle) Steer(dt);
  Follow(dt);
  if (const AnimatorDriveCalls* animators = AnimationControlComponent_AnimatorCalls()) {
    animators->setTime(mpYawAnimator, mYaw);
    animators->setTime(mpPitchAnimator, mPitch);
  }
}

StationaryGunComponentFactory::StationaryGunComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void StationaryGunComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(StationaryGunComponent::kType, this);
  ArchetypeMgr::RegisterComponent(StationaryGunComponent::kType, (int)StationaryGunComponent::kParamBytes,
                                  aStationaryGunComponentStructDesc, StationaryGunComponent::kNumParams);
}

Component* StationaryGunComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) StationaryGunComponent(name, container, params);
}
