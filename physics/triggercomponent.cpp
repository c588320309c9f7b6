/*
 * Keeps a sphere in the trigger manager's broadphase while the component is on, and takes it out
 * when it goes off. Init gathers the masks, radius and centre from the big-endian parameter block;
 * TurnOn then builds a box from them and adds a handle, so Init has to come first. Messages, saved
 * state, resets and mesh shockwaves all switch it through TurnOn and TurnOff, which keeps mOn and
 * mpHandle in step. Adding or removing a handle can run callbacks that come back into the
 * component, so its fields are settled before those calls.
 */
#include "physics/triggercomponent.h"

#include <cstring>

#include "components/gameplay/meshshockwavecomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "physics/triggermgr.h"

// The entry count 8 is repeated in LoadParams and in the factory's Create. The vector at 28 takes
// three floats and so ends at 40, which is kParamBytes.
ComponentStructDescEntry aTriggerComponentStructDesc[8] = {
    {TriggerComponent::kKeyOnAtReset, kParamInt, TriggerComponent::kAtOnAtReset, 0, nullptr, 0},
    {TriggerComponent::kKeyOnMsg, kParamInt, TriggerComponent::kAtOnMsg, 0, nullptr, 0},
    {TriggerComponent::kKeyOffMsg, kParamInt, TriggerComponent::kAtOffMsg, 0, nullptr, 0},
    {TriggerComponent::kKeyList, kParamConverted, TriggerComponent::kAtList, 0, TriggerComponent::ParseTriggerList, 0},
    {TriggerComponent::kKeyRange, kParamFloat, TriggerComponent::kAtRange, 0, nullptr, 0},
    {TriggerComponent::kKeyEnterMsg, kParamInt, TriggerComponent::kAtEnterMsg, 0, nullptr, 0},
    {TriggerComponent::kKeyExitMsg, kParamInt, TriggerComponent::kAtExitMsg, 0, nullptr, 0},
    {TriggerComponent::kKeyOffset, kParamVector, TriggerComponent::kAtOffset, 0, nullptr, 0},
};

TriggerComponentFactory gTriggerCompFact;

void TriggerComponentFactoryForceLink() {}

TriggerComponent::TriggerComponent(int name, ComponentContainer* container, const void* params)
    : mCentre{0.0f, 0.0f, 0.0f},
      mOn(0),
      mNoExitMsg(0),
      mPendingMask(0),
      mActiveMask(0),
      mFumeLocks(0),
      mUnused(0),
      mRadius(0.0f),
      mpHandle(nullptr) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

TriggerComponent::~TriggerComponent() {
  // Set before the handle goes, so that the exits it causes send no message to a container that
  // may itself be coming down.
  mNoExitMsg = 1;
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  mpHandle = nullptr;
  if (h) h->Destroy();
}

void TriggerComponent::LoadParams(const ComponentHeader* first, int) {
  // Loading overwrites mParams in place, and the bounds check takes the old values as well as the
  // new.
  u8 before[kParamBytes];
  std::memcpy(before, mParams, kParamBytes);
  Component_InitStruct(mParams, first, 8, aTriggerComponentStructDesc);
  Component_CheckBounds((u32)kType, aTriggerComponentStructDesc, 8, mParams, before);
}

int TriggerComponent::ParseTriggerList(const ComponentListHeader* list) {
  if (!list) return 0;
  const u32 n = list->count;
  u32 mask = 0;
  for (u32 i = 0; i < n; ++i) {
    const int crc = (int)(u32)list->Items()[i];
    // Each CRC adds its bits: entries giving 1 and 4 make 5. A null or empty list gives 0.
    mask |= TriggerMgr::ParseCollisionFilterCrc32(&crc, 1);
  }
  return (int)mask;
}

void TriggerComponent::Init() {
  Component_CheckSends(this, "TriggerComponent", mParams);
  if (Param(kAtEnterMsg) || Param(kAtExitMsg)) {
    const int crc = kPlayerCallbackCrc;
    mPendingMask |= TriggerMgr::ParseCollisionFilterCrc32(&crc, 1);
  }
  // ORed in, because other components may have marked the pending mask from their own Init
  // already.
  mPendingMask |= Param(kAtList) & TriggerMgrHkBroadPhaseHandle::sGroupMask;
  ApplyMasks();
  const f32 r = ParamF(kAtRange);
  mRadius = r > TriggerMgr::kMinRadius ? r : TriggerMgr::kMinRadius;
  Place();
}

void TriggerComponent::ApplyMasks() {
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  if (h) h->RemoveFromBroadPhase();
  mActiveMask = mPendingMask;
  // The removal can run exit callbacks that turn the trigger off and destroy the handle, so it is
  // added back only if it is still the current one. While off, only the mask is stored.
  if (h && mpHandle == h) h->AddToBroadPhase();
}

void TriggerComponent::Place() {
  const V_t offset = {ParamF(kAtOffset), ParamF(kAtOffset + 4), ParamF(kAtOffset + 8)};
  if (mpContainer)
    Mtx_MulV(mpContainer->GetWorldMtx(), &offset, &mCentre);
  else
    mCentre = offset;
}

void TriggerComponent::TurnOn() {
  if (mOn) return;
  TriggerMgrHkBroadPhaseHandle* h = TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::kTrigger, this);
  if (!h) return;  // no manager or no handle left: stays off
  mOn = 1;
  // Stored before the add below, so that an enter callback that turns the trigger off finds the
  // handle to destroy.
  mpHandle = h;
  // A fixed container keeps the centre from Init; a movable one may have moved while the trigger
  // was off, when Update does not follow it.
  if (mpContainer && mpContainer->IsMovable()) Place();
  TriggerMgr::SphereBox(&h->GetAABB(), mCentre, mRadius);
  h->AddToBroadPhase();
}

void TriggerComponent::TurnOff() {
  if (!mOn) return;
  mOn = 0;
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  mpHandle = nullptr;
  if (h) h->Destroy();
}

void TriggerComponent::UpdateAABB() {
  Place();
  if (mpHandle) TriggerMgr::SphereBox(&mpHandle->GetAABB(), mCentre, mRadius);
}

void TriggerComponent::Update(float dt) {
  Component::Update(dt);
  if (mpHandle && mpContainer && mpContainer->IsMovable()) UpdateAABB();
}

void TriggerComponent::Message(int msg) {
  // An unset on or off message is stored as 0, so message 0 would otherwise match it.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg))
    TurnOn();
  else if ((u32)msg == Param(kAtOffMsg))
    TurnOff();
}

void TriggerComponent::SendEnterMessage() {
  const int msg = (int)Param(kAtEnterMsg);
  if (msg && mpContainer) mpContainer->SendMsg(msg, 0);
}

void TriggerComponent::SendExitMessage() {
  const int msg = (int)Param(kAtExitMsg);
  if (msg && !mNoExitMsg && mpContainer) mpContainer->SendMsg(msg, 0);
}

void* TriggerComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* TriggerComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    TurnOn();
  else
    TurnOff();
  return static_cast<u8*>(p) + 4;
}

void TriggerComponent::PersistenceReset() {
  if (Param(kAtOnAtReset))
    TurnOn();
  else
    TurnOff();
}

// ---- Factory ------------------------------------------------------------------------------------

TriggerComponentFactory::TriggerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

namespace {
// What a mesh shockwave asks of its container's trigger.
const MeshShockwaveTriggerCalls kShockwaveTriggerCalls = {
    [](Component* c, u32 bits) {
      auto* t = static_cast<TriggerComponent*>(c);
      t->mPendingMask |= bits;
      t->ApplyMasks();
    },
    [](Component* c, float radius) {
      auto* t = static_cast<TriggerComponent*>(c);
      t->mRadius = radius;
      // While off, the radius just waits for the next TurnOn to build the box.
      if (t->mpHandle) t->UpdateAABB();
    },
    [](Component* c) { static_cast<TriggerComponent*>(c)->TurnOn(); },
    [](Component* c) { static_cast<TriggerComponent*>(c)->TurnOff(); },
};
}  // namespace

void TriggerComponentFactory::Create() {
  ComponentFactory::Create();
  MeshShockwaveComponent_pTriggerCalls = &kShockwaveTriggerCalls;
  ComponentFactoryMgr::Register(TriggerComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TriggerComponent::kType, (int)TriggerComponent::kParamBytes,
                                  aTriggerComponentStructDesc, 8);
}

Component* TriggerComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new TriggerComponent(name, container, params);
}
