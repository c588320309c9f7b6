/*
 * Turns a parameter block into an on/off shake source: the block arrives through the constructor
 * or LoadParams, and Init takes the starting state from it. After that, messages, resets and saved
 * state drive mActive, which gates both values handed to callers. Words stay big-endian in mParams
 * and are decoded at each read, so a changed block shows at once except in mActive, which Init or
 * a reset must take again.
 */
#include "components/presentation/camerashakecomponent.h"

#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

using CS = CameraShakeComponent;

ComponentStructDescEntry aCameraShakeComponentStructDesc[CS::kNumParams] = {
    {0x8DDAF3EE, kParamInt, CS::kAtActiveAtReset, 0, nullptr, 0},
    {0x8541406C, kParamInt, CS::kAtOnMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, CS::kAtOffMsg, 0, nullptr, 0},
    {0x6F949845, kParamFloat, CS::kAtTime, 0, nullptr, 0},
    {0xD6B9E1D8, kParamFloat, CS::kAtStrength, 0, nullptr, 0},
};

// Its constructor pre-registers it during static initialization; the type itself is registered
// later, in Create.
CameraShakeComponentFactory gCameraShakeComponentFactory;

CameraShakeComponent::CameraShakeComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

u32 CameraShakeComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }

void CameraShakeComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aCameraShakeComponentStructDesc);
}

void CameraShakeComponent::Init() {
  GameplayPhysics_MarkTrigger(this, "CameraShakeComponent", kTriggerBit);
  mActive = Param(kAtActiveAtReset) ? 1 : 0;
}

void CameraShakeComponent::Message(int msg) {
  // Zero is no message, so a parameter left at zero never matches.
  if (msg == 0) return;
  // Off is tested first: if both parameters hold the same id, that message switches the source
  // off.
  if ((u32)msg == Param(kAtOffMsg))
    mActive = 0;
  else if ((u32)msg == Param(kAtOnMsg))
    mActive = 1;
}

float CameraShakeComponent::GetStrength() const { return mActive ? be_load<f32>(mParams + kAtStrength) : 0.0f; }
float CameraShakeComponent::GetTime() const { return mActive ? be_load<f32>(mParams + kAtTime) : 0.0f; }

void* CameraShakeComponent::PersistenceSave(void* p) {
  be_store<s32>(p, mActive);
  return static_cast<u8*>(p) + 4;
}

void* CameraShakeComponent::PersistenceLoad(void* p) {
  // Any non-zero saved word becomes 1, so mActive stays 0 or 1.
  mActive = be_load<s32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void CameraShakeComponent::PersistenceReset() { mActive = Param(kAtActiveAtReset) ? 1 : 0; }

CameraShakeComponentFactory::CameraShakeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void CameraShakeComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CS::kType, this);
  ArchetypeMgr::RegisterComponent(CS::kType, (int)CS::kParamBytes, aCameraShakeComponentStructDesc, CS::kNumParams);
}

Component* CameraShakeComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // A failed allocation gives null instead of an exception.
  return new (std::nothrow) CameraShakeComponent(name, container, params);
}
