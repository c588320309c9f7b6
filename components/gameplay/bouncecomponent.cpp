/*
 * Two components move their own object by rewriting its world matrix in Update: one along an arc
 * solved in advance, the other towards a trigger that came near. For the arc, Start works out the
 * speeds and flight time once, and Update only evaluates the position from the elapsed time. For
 * the attraction, the listener callbacks choose or drop the target, while Update does the moving
 * and carries the listener along. The listener is reached through a shared call table, which must
 * be set before Init for a listener to be made.
 */
#include "components/gameplay/bouncecomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/triggerlistenercalls.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"

using Corvanth::Math::Add;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;

// Each row ties a key to a value type and a byte offset in mParams, so the rows must agree with
// the offsets that Param and ParamF read. The target vector fills bytes 16 to 27, which is why the
// arc height sits at 28 and the block ends at 32.
ComponentStructDescEntry aBounceComponentStructDesc[BounceComponent::kNumParams] = {
    {BounceComponent::kKeyIsActive, kParamInt, BounceComponent::kAtIsActive, 0, nullptr, 0},
    {BounceComponent::kKeyStartMsg, kParamInt, BounceComponent::kAtStartMsg, 0, nullptr, 0},
    {BounceComponent::kKeyStopMsg, kParamInt, BounceComponent::kAtStopMsg, 0, nullptr, 0},
    {BounceComponent::kKeyLandMsg, kParamInt, BounceComponent::kAtLandMsg, 0, nullptr, 0},
    {BounceComponent::kKeyTargetPos, kParamVector, BounceComponent::kAtTargetPos, 0, nullptr, 0},
    {BounceComponent::kKeyArcHeight, kParamFloat, BounceComponent::kAtArcHeight, 0, nullptr, 0},
};

ComponentStructDescEntry aAttractComponentStructDesc[AttractComponent::kNumParams] = {
    {AttractComponent::kKeyIsActive, kParamInt, AttractComponent::kAtIsActive, 0, nullptr, 0},
    {AttractComponent::kKeyStartMsg, kParamInt, AttractComponent::kAtStartMsg, 0, nullptr, 0},
    {AttractComponent::kKeyStopMsg, kParamInt, AttractComponent::kAtStopMsg, 0, nullptr, 0},
    {AttractComponent::kKeyAttractMsg, kParamInt, AttractComponent::kAtAttractMsg, 0, nullptr, 0},
    {AttractComponent::kKeyRadius, kParamFloat, AttractComponent::kAtRadius, 0, nullptr, 0},
    {AttractComponent::kKeyHeightOffset, kParamFloat, AttractComponent::kAtHeightOffset, 0, nullptr, 0},
};

namespace {

BounceComponentFactory gBounceFactory;
AttractComponentFactory gAttractFactory;
// Only the pointer is kept, so the table behind it must outlive its use by the components. It is
// null until set.
const GameplayTriggerListenerCalls* sListenerCalls = nullptr;

V_t PositionOf(const ComponentContainer* c) { return MtxRow(*c->GetWorldMtx(), 3); }

// The object's world matrix with its translation at p (until the object's next update).
void SetWorldPosition(ComponentContainer* c, const V_t& p) {
  // Starting from a copy keeps the rotation and scale; only elements 12 to 15 change.
  Mtx_t m = *c->GetWorldMtx();
  m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z;
  m.m[15] = 1.0f;
  c->SetWorldMtx(&m);
}

// Makes the object's own placement agree with where its world matrix has it, so that it
// stays there when nothing drives it any more.
void KeepWorldPosition(ComponentContainer* c) {
  V_t p = PositionOf(c);
  // The local matrix is relative to the parent, so the position goes through the inverse of the
  // parent's world matrix. With an unrotated, unscaled parent at x = 10 and the object at world x
  // = 12, the local x becomes 2.
  if (const ComponentContainer* parent = c->GetParent()) {
    Mtx_t inverse;
    Mtx_Inverse(&inverse, parent->GetWorldMtx());
    Mtx_MulV(&inverse, &p, &p);
  }
  Mtx_t local = *c->GetLocalMtx();
  local.m[12] = p.x, local.m[13] = p.y, local.m[14] = p.z;
  c->SetLocalMtx(&local);
}

}  // namespace

const GameplayTriggerListenerCalls* GameplayTriggerListeners() { return sListenerCalls; }
void GameplayTriggerListeners_SetCalls(const GameplayTriggerListenerCalls* calls) { sListenerCalls = calls; }

// ---- BounceComponent ----------------------------------------------------------------------------

BounceComponent::BounceComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void BounceComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aBounceComponentStructDesc);
}

void BounceComponent::FreshStart() { mBouncing = Param(kAtIsActive) ? Start() : 0; }

void BounceComponent::Init() {
  Component_CheckSends(this, "BounceComponent", mParams);
  // The flight fields are cleared before FreshStart because a refused Start returns without
  // writing them.
  mBouncing = 0;
  mLanded = 0;
  mUpSpeed = 0.0f;
  mDuration = 0.0f;
  mElapsed = 0.0f;
  FreshStart();
  if (mpContainer) mpContainer->SetFlags(ComponentContainer::kMovable);
}

int BounceComponent::Start() {
  const float arc = ParamF(kAtArcHeight);
  const V_t target = TargetPos();
  float upSpeed = 0.0f, duration = 0.0f;
  // These conditions keep both square roots real. A NaN in either value fails them too and leaves
  // the duration at 0 for the check below.
  if (arc >= 0.0f && target.y <= arc) {
    // The launch speed is the one whose peak is exactly arc, and the flight time is the later root
    // of target.y = upSpeed * t - 4.9 * t * t, the one on the way down. With arc 4.9 and target.y
    // 0, upSpeed and s are both 9.8, the roots are 0 and 2, and the flight lasts 2 seconds.
    upSpeed = std::sqrt(2.0f * kGravity * arc);
    const float s = std::sqrt(upSpeed * upSpeed - 2.0f * kGravity * target.y);
    const float t1 = (-upSpeed + s) / -kGravity;
    const float t2 = (-upSpeed - s) / -kGravity;
    duration = t1 > t2 ? t1 : t2;
  }
  // The negated comparison also refuses NaN. Arc and target heights that are both 0 end here as
  // well, since they give no flight time to divide by.
  if (!(duration > 0.0f) || !std::isfinite(duration)) {
    OSReport(
        "BounceComponent::Start - Error, %s: archeight %g cannot reach targetpos height %g, it does not "
        "bounce\n",
        Where(), (double)arc, (double)target.y);
    return 0;
  }
  mStartPos = mpContainer ? PositionOf(mpContainer) : V_t{0.0f, 0.0f, 0.0f};
  mUpSpeed = upSpeed;
  mDuration = duration;
  // The horizontal speed is constant, so x and z reach the target at the same moment as the
  // height. The y stays 0 because Update takes the vertical part from mUpSpeed.
  mVelocity = V_t{target.x / duration, 0.0f, target.z / duration};
  mLanded = 0;
  mElapsed = 0.0f;
  return 1;
}

void BounceComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg)) {
    // mBouncing stays set after the landing, so a start message has no effect, in flight or at
    // rest, until a stop message has cleared it.
    if (!mBouncing) mBouncing = Start();
  } else if ((u32)msg == Param(kAtStopMsg)) {
    if (mBouncing && mpContainer) KeepWorldPosition(mpContainer);
    mBouncing = 0;
  }
}

void BounceComponent::Update(float dt) {
  Component::Update(dt);
  if (!mBouncing || !mpContainer) return;  // only a bounce lands
  // The clamp puts the last position on the landing point, and later updates keep writing that
  // same position. The 4.9 below is half of kGravity, so the two must change together.
  mElapsed = mElapsed + dt < mDuration ? mElapsed + dt : mDuration;
  const float t = mElapsed;
  SetWorldPosition(mpContainer, V_t{mStartPos.x + mVelocity.x * t, mStartPos.y + mUpSpeed * t - 4.9f * t * t,
                                    mStartPos.z + mVelocity.z * t});
  const u32 land = Param(kAtLandMsg);
  if (mElapsed >= mDuration && !mLanded && land) {
    // Set before sending, so that a receiver that stops and restarts the bounce during the send
    // does not have the new arc's cleared flag overwritten.
    mLanded = 1;
    mpContainer->SendMsg((int)land, 0);
  }
}

void* BounceComponent::PersistenceLoad(void* p) {
  // Elapsed time is not part of the saved word, so the arc is solved anew. Start can still refuse,
  // and then a saved 1 becomes 0.
  mBouncing = be_load<u32>(p) ? Start() : 0;
  return static_cast<u8*>(p) + 4;
}

void* BounceComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mBouncing);
  return static_cast<u8*>(p) + 4;
}

void BounceComponent::PersistenceReset() { FreshStart(); }

BounceComponentFactory::BounceComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void BounceComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(BounceComponent::kType, this);
  ArchetypeMgr::RegisterComponent(BounceComponent::kType, (int)BounceComponent::kParamBytes,
                                  aBounceComponentStructDesc, BounceComponent::kNumParams);
}

Component* BounceComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) BounceComponent(name, container, params);
}

// ---- AttractComponent ---------------------------------------------------------------------------

AttractComponent::AttractComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

AttractComponent::~AttractComponent() {
  TriggerListener* l = mpListener;
  if (!l) return;
  // Both members are cleared before the destroy call, so an exit callback arriving during it would
  // match no target.
  mpListener = nullptr;
  mpTarget = nullptr;
  if (const GameplayTriggerListenerCalls* calls = GameplayTriggerListeners()) calls->destroy(l);
}

void AttractComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAttractComponentStructDesc);
}

void AttractComponent::Init() {
  Component_CheckSends(this, "AttractComponent", mParams);
  mFlightTime = 0.0f;
  mpTarget = nullptr;
  mOn = Param(kAtIsActive) ? 1 : 0;
  mStarted = 0;
  const V_t at = mpContainer ? PositionOf(mpContainer) : V_t{0.0f, 0.0f, 0.0f};
  const GameplayTriggerListenerCalls* calls = GameplayTriggerListeners();
  // An existing listener is reused when Init runs again. It gets this object as the callbacks'
  // self pointer, and its mask is set before it is added.
  if (!mpListener && calls) mpListener = calls->create(&at, ParamF(kAtRadius), &ListenerCBEnter, &ListenerCBExit, this);
  if (mpListener) {
    calls->setMask(mpListener, kListenerMask);
    if (mOn) calls->add(mpListener);
  } else {
    OSReport("AttractComponent::Init - Error, %s has no trigger listener, nothing attracts it\n", Where());
  }
  mCurrentPos = at;
  if (mpContainer) mpContainer->SetFlags(ComponentContainer::kMovable);
}

void AttractComponent::SetOn(int on) {
  const GameplayTriggerListenerCalls* calls = GameplayTriggerListeners();
  // Only a real change reaches the listener, so it is not added or removed twice in a row. mOn is
  // updated even without a listener.
  if ((mOn != 0) != (on != 0) && mpListener && calls) {
    if (on)
      calls->add(mpListener);
    else
      calls->remove(mpListener);
  }
  mOn = on ? 1 : 0;
}

void AttractComponent::TurnOn() { SetOn(1); }
void AttractComponent::TurnOff() { SetOn(0); }

void AttractComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg))
    TurnOn();
  else if ((u32)msg == Param(kAtStopMsg))
    TurnOff();
}

void AttractComponent::ListenerCBEnter(TriggerComponent* trigger, void* self) {
  auto* a = static_cast<AttractComponent*>(self);
  const GameplayTriggerListenerCalls* calls = GameplayTriggerListeners();
  if (!a || !trigger || !calls) return;
  // The newest trigger replaces any earlier target, and the flight restarts from the current
  // position with its time at 0. mStarted is left alone, so the attract message is not sent again.
  a->mpTarget = trigger;
  a->mStartPos = a->mCurrentPos;
  a->mLastTargetPos = calls->triggerCentre(trigger);
  a->mFlightTime = 0.0f;
}

void AttractComponent::ListenerCBExit(TriggerComponent* trigger, void* self) {
  auto* a = static_cast<AttractComponent*>(self);
  // The comparison matters when a second trigger has taken over: the first one leaving must not
  // end the flight to the second.
  if (a && trigger == a->mpTarget) a->mpTarget = nullptr;
}

void AttractComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpContainer) return;
  const GameplayTriggerListenerCalls* calls = GameplayTriggerListeners();
  if (mOn && mpTarget && !mStarted) {
    // Marked before sending, so the message goes out once per Init even if the send leads back
    // here.
    mStarted = 1;
    if (const u32 msg = Param(kAtAttractMsg)) mpContainer->SendMsg((int)msg, 0);
    // The message may have turned the listener off and so ended the flight.
  }
  if (mOn && mpTarget && calls) {
    mFlightTime = mFlightTime + dt < kFlightTime ? mFlightTime + dt : kFlightTime;
    V_t p = calls->triggerCentre(mpTarget);
    p.y += ParamF(kAtHeightOffset);
    // k grows with the target's squared step per second and is never below 1. A step of 1 unit in
    // 0.05 seconds gives 1 / 0.05 / 5 = 4. A dt of 0 skips the division and uses 1.
    float k = dt > 0.0f ? LengthSq(Sub(mLastTargetPos, p)) / dt / kSpeedUpDivisor : 1.0f;
    if (!(k > 1.0f)) k = 1.0f;
    mLastTargetPos = p;
    // The squared time makes the flight start slowly. For a still target k is 1, so half a second
    // covers 0.25 of the way and a full second all of it.
    const float s = k * mFlightTime * mFlightTime;
    mCurrentPos = Add(mStartPos, Scale(Sub(p, mStartPos), s));
  } else if (!mStarted) {
    // Tracking the object until the first flight gives ListenerCBEnter an up-to-date starting
    // point. Afterwards mCurrentPos is kept, and the write below holds the object there.
    mCurrentPos = PositionOf(mpContainer);
  }
  if (mpListener && calls) calls->moveTo(mpListener, &mCurrentPos);
  SetWorldPosition(mpContainer, mCurrentPos);
}

void* AttractComponent::PersistenceLoad(void* p) {
  SetOn(be_load<u32>(p) != 0);
  return static_cast<u8*>(p) + 4;
}

void* AttractComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mOn);
  return static_cast<u8*>(p) + 4;
}

// Only the on state returns to its configured value; mStarted and the current position stay as
// they are.
void AttractComponent::PersistenceReset() { SetOn(Param(kAtIsActive) != 0); }

AttractComponentFactory::AttractComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AttractComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AttractComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AttractComponent::kType, (int)AttractComponent::kParamBytes,
                                  aAttractComponentStructDesc, AttractComponent::kNumParams);
}

Component* AttractComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) AttractComponent(name, container, params);
}
