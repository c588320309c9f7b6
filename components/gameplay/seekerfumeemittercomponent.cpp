/*
 * Launches fumes one at a time along the object's forward axis and keeps a list of those in
 * flight, holding one reference on each. Launching, ending and reference counting go through a
 * table of calls that may be null. The fume manager can delete its fumes on its own, so CheckFlush
 * must run before a listed pointer is used; it compares flush counts and drops the list when they
 * differ. Messages start, stop or kill a run, and Update launches, reports the end of the run and
 * removes dead fumes.
 */
#include "components/gameplay/seekerfumeemittercomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/bigendian.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"

const SeekerFumeEmitterCalls* SeekerFumeEmitterComponent_pFumeCalls = nullptr;

namespace {

using E = SeekerFumeEmitterComponent;

// Vector entries fill three floats in a row, which Update reads as kAtSpread plus 0, 4 and 8.
ComponentStructDescEntry aSeekerFumeEmitterComponentStructDesc[E::kNumParams] = {
    {0x8DDAF3EE, kParamInt, E::kAtEmitAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, E::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, E::kAtStopMsg, 0, nullptr, 0},
    {0x8C1D1043, kParamInt, E::kAtFinishedMsg, 0, nullptr, 0},
    {0xC6789F78, kParamInt, E::kAtKillMsg, 0, nullptr, 0},
    {0x7CB5A078, kParamVector, E::kAtSpread, 0, nullptr, 0},
    {0x96901F54, kParamInt, E::kAtCount, 0, nullptr, 0},
    {0x6F949845, kParamFloat, E::kAtInterval, 0, nullptr, 0},
    {0x2E05B6D2, kParamVector, E::kAtWobble, 0, nullptr, 0},
    {0x9A1632AD, kParamFloat, E::kAtWobbleTime, 0, nullptr, 0},
    {0xFCD4A2B2, kParamFloat, E::kAtWobbleStopDistance, 0, nullptr, 0},
    {0x5A1D25A7, kParamFloat, E::kAtGravity, 0, nullptr, 0},
    {0x0F26FEF6, kParamFloat, E::kAtSpeed, 0, nullptr, 0},
    {0x29BB6F44, kParamFloat, E::kAtLockRadius, 0, nullptr, 0},
    {0xED2E4E40, kParamFloat, E::kAtLockWaitTime, 0, nullptr, 0},
    {0x93875A49, kParamFloat, E::kAtLockOnRange, 0, nullptr, 0},
    {0x3DE73088, kParamFloat, E::kAtLifetime, 0, nullptr, 0},
    {0xE16F3A56, kParamInt, E::kAtRayId, 0, nullptr, 0},
    {0xCC55397A, kParamInt, E::kAtTrailParticles, 0, nullptr, 0},
    {0x7913BE01, kParamFloat, E::kAtRayRadius, 0, nullptr, 0},
    {0xD4FFCF0F, kParamInt, E::kAtTrailBallLength, 0, nullptr, 0},
    {0x6FB37BEE, kParamInt, E::kAtIsReturning, 0, nullptr, 0},
    {0xFEE35EFF, kParamInt, E::kAtIsNoLockOn, 0, nullptr, 0},
    {0x4E695934, kParamInt, E::kAtIsSpinAttackable, 0, nullptr, 0},
    {0xA1A60010, kParamInt, E::kAtIsExplodeOnContact, 0, nullptr, 0},
    {0x7197611C, kParamInt, E::kAtExpParticle, 0, nullptr, 0},
    {0x11C8546C, kParamFloat, E::kAtDamage, 0, nullptr, 0},
    {0x1C422B26, kParamFloat, E::kAtDamageTime, 0, nullptr, 0},
};

SeekerFumeEmitterComponentFactory gSeekerFumeEmitterComponentFactory;

const SeekerFumeEmitterCalls* Calls() { return SeekerFumeEmitterComponent_pFumeCalls; }

}  // namespace

SeekerFumeEmitterComponent::SeekerFumeEmitterComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

// The flush check comes first because the listed pointers may already be gone. Fumes are ended
// before the description is deleted, since a live fume may still read it.
SeekerFumeEmitterComponent::~SeekerFumeEmitterComponent() {
  const SeekerFumeEmitterCalls* calls = Calls();
  CheckFlush();
  if (calls && calls->managerFumes() > 0)
    ClearSeekers();
  else
    Forget();
  delete[] mpFumes;
  mpFumes = nullptr;
  if (calls && mpDesc) calls->deleteDesc(mpDesc);
  mpDesc = nullptr;
}

u32 SeekerFumeEmitterComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float SeekerFumeEmitterComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void SeekerFumeEmitterComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aSeekerFumeEmitterComponentStructDesc);
}

void SeekerFumeEmitterComponent::Init() {
  Component_CheckSends(this, "SeekerFumeEmitterComponent", mParams);
  const SeekerFumeEmitterCalls* calls = Calls();
  mEmitting = mLaunched = mLive = 0;
  mTimer = 0.0f;
  mpOwner = nullptr;
  Forget();
  if (calls) {
    // Flushes before this point concern no fume of this list, so counting starts from the present
    // value.
    mFlushSeen = calls->flushCount();
    // Init may run more than once; the old description is given back before a new one takes its
    // place.
    if (mpDesc) calls->deleteDesc(mpDesc);
    mpDesc = calls->newDesc(mParams);
  }
  if (!mpDesc)
    OSReport("SeekerFumeEmitterComponent - %s has no fume description, it launches nothing\n", Where());
}

void SeekerFumeEmitterComponent::CheckFlush() {
  const SeekerFumeEmitterCalls* calls = Calls();
  if (!calls) return;
  const u32 count = calls->flushCount();
  if (count == mFlushSeen) return;
  // The manager deleted every fume, the listed ones too: their pointers are gone.
  mFlushSeen = count;
  Forget();
}

void SeekerFumeEmitterComponent::Forget() {
  mNumFumes = 0;
  mLive = 0;
}

// Grows from 4 to 8 to 16 and so on. When memory runs out it returns 0 with the old list intact,
// as that is freed only after the copy.
int SeekerFumeEmitterComponent::Append(SeekerFume* fume) {
  if (mNumFumes == mCapacity) {
    const int grown = mCapacity ? 2 * mCapacity : 4;
    SeekerFume** list = new (std::nothrow) SeekerFume*[(size_t)grown];
    if (!list) return 0;
    if (mNumFumes) std::memcpy(list, mpFumes, sizeof(SeekerFume*) * (size_t)mNumFumes);
    delete[] mpFumes;
    mpFumes = list;
    mCapacity = grown;
  }
  mpFumes[mNumFumes++] = fume;
  return 1;
}

// Closes the gap and keeps the order: removing index 1 of a, b, c leaves a, c. It gives back no
// reference; the caller does that first.
void SeekerFumeEmitterComponent::RemoveAt(int i) {
  for (int k = i + 1; k < mNumFumes; ++k) mpFumes[k - 1] = mpFumes[k];
  --mNumFumes;
  if (mLive > 0) --mLive;
}

void SeekerFumeEmitterComponent::ClearSeekers() {
  const SeekerFumeEmitterCalls* calls = Calls();
  CheckFlush();
  if (!calls) return;
  // Runs from the last entry down, so that RemoveAt shifts nothing still to be visited.
  for (int i = mNumFumes - 1; i >= 0; --i) {
    SeekerFume* f = mpFumes[i];
    // The fume is ended while the emitter's reference still holds it; after removeRef the pointer
    // must not be used.
    calls->end(f);
    calls->removeRef(f);
    RemoveAt(i);
  }
}

void SeekerFumeEmitterComponent::Message(int msg) {
  if (msg == 0) return;
  const u32 m = (u32)msg;
  if (m == W(kAtStartMsg)) {
    // A start during a run begins it anew: the full count may be launched again, the first on the
    // next update.
    mEmitting = 1;
    mLaunched = 0;
    mTimer = 0.0f;
  } else if (m == W(kAtStopMsg)) {
    mEmitting = 0;
  } else if (m == W(kAtKillMsg)) {
    CheckFlush();
    // With no fume in flight a kill message changes nothing, and an emitter that is on stays on.
    if (mLive == 0) return;
    ClearSeekers();
    mEmitting = 0;
  }
}

// Dead means no fume in flight and none to come. With a count of 3 that is after the third launch,
// once the last fume is removed, or as soon as emission is off and the list is empty.
int SeekerFumeEmitterComponent::IsDead() {
  return mLive == 0 && (mLaunched >= (int)W(kAtCount) || !mEmitting) ? 1 : 0;
}

void SeekerFumeEmitterComponent::Update(float dt) {
  Component::Update(dt);
  const SeekerFumeEmitterCalls* calls = Calls();
  CheckFlush();
  if (mEmitting) {
    mTimer -= dt;
    if (mTimer <= 0.0f && mLaunched < (int)W(kAtCount) && calls && mpDesc && mpContainer) {
      // The timer is set, not added to, so an overshoot is dropped and at most one fume leaves per
      // update: an interval of 0.1 with dt = 0.25 gives one launch, not two. It is set before the
      // launch, so a failed one also waits out the interval.
      mTimer = F(kAtInterval);
      const Mtx_t& w = *mpContainer->GetWorldMtx();
      float d[3] = {w.m[8], w.m[9], w.m[10]};
      // Each axis gets a random -1 to 1 times its spread. Forward (0, 0, 1) with spread (0.5, 0,
      // 0) and a top roll gives (0.5, 0, 1), normalised to about (0.447, 0, 0.894).
      for (int k = 0; k < 3; ++k)
        d[k] += 0.02f * (float)(QornRand_Rand() % 101 - 50) * F(kAtSpread + 4 * (u32)k);
      const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // A container without a forward axis launches along +z.
      const V_t dir = len > 0.0f ? V_t{d[0] / len, d[1] / len, d[2] / len} : V_t{0.0f, 0.0f, 1.0f};
      if (SeekerFume* f = calls->launch(&w, &dir, mpDesc, mpOwner)) {
        // Only a listed fume gets a reference, so each list entry has exactly one to give back. An
        // unlisted one still uses up the count.
        if (Append(f)) {
          calls->addRef(f);
          ++mLive;
        }
        ++mLaunched;
      }
    }
  }
  // Once a run is over: its one finished message.
  if (W(kAtFinishedMsg) && mEmitting && IsDead()) {
    // Dead fumes are removed further down, so this goes out on the update after the last one is
    // removed.
    if (mpContainer) mpContainer->SendMsg((int)W(kAtFinishedMsg), 0);
    mEmitting = 0;
  }
  if (!calls) return;
  for (int i = mNumFumes - 1; i >= 0; --i) {
    SeekerFume* f = mpFumes[i];
    if (!calls->isDead(f)) continue;
    // Detached too, so that nothing of it reads the description after the emitter goes.
    calls->end(f);
    calls->removeRef(f);
    RemoveAt(i);
  }
}

// Only the emitting flag is saved; the launch count and the timer are not, and loading leaves them
// as they are.
void* SeekerFumeEmitterComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mEmitting ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* SeekerFumeEmitterComponent::PersistenceLoad(void* p) {
  mEmitting = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void SeekerFumeEmitterComponent::PersistenceReset() {
  // Fumes the manager flushed are forgotten; any it still holds are let go properly.
  ClearSeekers();
  // ClearSeekers returns early without the call table, so the list is emptied here in that case
  // too.
  Forget();
  mEmitting = W(kAtEmitAtReset) ? 1 : 0;
  mLaunched = 0;
  mTimer = 0.0f;
}

SeekerFumeEmitterComponentFactory::SeekerFumeEmitterComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SeekerFumeEmitterComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SeekerFumeEmitterComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SeekerFumeEmitterComponent::kType, (int)SeekerFumeEmitterComponent::kParamBytes,
                                  aSeekerFumeEmitterComponentStructDesc, SeekerFumeEmitterComponent::kNumParams);
}

// Returns null when memory runs out, instead of throwing.
Component* SeekerFumeEmitterComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) SeekerFumeEmitterComponent(name, container, params);
}
