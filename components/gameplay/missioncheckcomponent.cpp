/*
 * A one-shot check: PersistenceReset or a nonzero saved word arms the pending flag, and the next
 * Update clears it and sends one of two messages through the container. The parameters stay
 * big-endian in one block, filled by the constructor or LoadParams, and are decoded at each use.
 * Without a reset or such a load, Update sends nothing.
 */
#include "components/gameplay/missioncheckcomponent.h"

#include "core/bigendian.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

int (*MissionCheckComponent_pCurrentMission)(u32* id) = nullptr;

namespace {

ComponentStructDescEntry aMissionCheckComponentStructDesc[MissionCheckComponent::kNumParams] = {
    {MissionCheckComponent::kKeyMission, kParamInt, MissionCheckComponent::kAtMission, 0, nullptr, 0},
    {MissionCheckComponent::kKeyRunningMsg, kParamInt, MissionCheckComponent::kAtRunningMsg, 0, nullptr, 0},
    {MissionCheckComponent::kKeyStoppedMsg, kParamInt, MissionCheckComponent::kAtStoppedMsg, 0, nullptr, 0},
};

MissionCheckComponentFactory gMissionCheckCompFact(aMissionCheckComponentStructDesc);

}  // namespace

MissionCheckComponent::MissionCheckComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MissionCheckComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMissionCheckComponentStructDesc);
}

void MissionCheckComponent::Init() { Component_CheckSends(this, "MissionCheckComponent", mParams); }

void MissionCheckComponent::Update(float dt) {
  Component::Update(dt);
  if (!mPending) return;
  // Cleared before the send, so a handler that arms the check again during SendMsg keeps its
  // request for the next update.
  mPending = 0;
  u32 id = 0;
  const bool current = MissionCheckComponent_pCurrentMission && MissionCheckComponent_pCurrentMission(&id);
  // The id counts only when the hook reports a mission; otherwise a mission parameter of 0 would
  // match the initial id of 0.
  const bool running = current && id == be_load<u32>(mParams + kAtMission);
  if (mpContainer) mpContainer->SendMsg((int)be_load<u32>(mParams + (running ? kAtRunningMsg : kAtStoppedMsg)), 1);
}

void* MissionCheckComponent::PersistenceLoad(void* p) {
  mPending = (int)be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* MissionCheckComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mPending);
  return static_cast<u8*>(p) + 4;
}
