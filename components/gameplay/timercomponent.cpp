/*
 * Counts one time span down and then sends a single message to its container. The start message or
 * a reset with the running parameter set loads the full time; Update subtracts each frame's dt and
 * stops the timer as it fires. The running flag and the remaining time are the whole changing
 * state, and they are what gets saved.
 */
#include "components/gameplay/timercomponent.h"

#include "core/bigendian.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

ComponentStructDescEntry aTimerComponentStructDesc[TimerComponent::kNumParams] = {
    {TimerComponent::kKeyRunning, kParamInt, TimerComponent::kAtRunning, 0, nullptr, 0},
    {TimerComponent::kKeyStartMsg, kParamInt, TimerComponent::kAtStartMsg, 0, nullptr, 0},
    {TimerComponent::kKeyTime, kParamFloat, TimerComponent::kAtTime, 0, nullptr, 0},
    {TimerComponent::kKeyDoneMsg, kParamInt, TimerComponent::kAtDoneMsg, 0, nullptr, 0},
};

TimerComponentFactory gTimerCompFact;

}  // namespace

TimerComponent::TimerComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void TimerComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aTimerComponentStructDesc);
}

void TimerComponent::Init() { Component_CheckSends(this, "TimerComponent", mParams); }

void TimerComponent::Message(int msg) {
  // Message 0 is refused first because an unset start parameter is also 0 and would match it.
  if (msg == 0 || (u32)msg != be_load<u32>(mParams + kAtStartMsg)) return;
  mRunning = 1;
  // Loaded whether or not the timer is running, so a repeated start message begins the full time
  // again.
  mRemaining = be_load<f32>(mParams + kAtTime);
}

void TimerComponent::Update(float dt) {
  Component::Update(dt);
  if (!mRunning) return;
  mRemaining -= dt;
  // With a time of 0.5 and steps of 0.2, the remainder goes 0.3, 0.1, -0.1 and the timer fires on
  // the third update. A time of 0 fires on the first update after the start.
  if (mRemaining > 0.0f) return;
  // Cleared before the send, so that a start message arriving in response to the done message
  // isn't wiped out afterwards.
  mRunning = 0;
  if (mpContainer) mpContainer->SendMsg((int)be_load<u32>(mParams + kAtDoneMsg), 0);
}

void* TimerComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mRunning = (int)be_load<u32>(b);
  mRemaining = be_load<f32>(b + 4);
  return b + 8;
}

// Two big-endian words, 8 bytes in all, which must agree with PersistenceSize and PersistenceLoad.
void* TimerComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<u32>(b, (u32)mRunning);
  be_store<f32>(b + 4, mRemaining);
  return b + 8;
}

// Stops the timer and drops any time left, then starts it afresh only when the running parameter
// is set.
void TimerComponent::PersistenceReset() {
  mRemaining = 0.0f;
  mRunning = 0;
  if (be_load<u32>(mParams + kAtRunning)) {
    mRunning = 1;
    mRemaining = be_load<f32>(mParams + kAtTime);
  }
}

// Runs while the global factory above is constructed; registration under the component type waits
// until Create.
TimerComponentFactory::TimerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TimerComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TimerComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TimerComponent::kType, (int)TimerComponent::kParamBytes, aTimerComponentStructDesc,
                                  TimerComponent::kNumParams);
}

Component* TimerComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new TimerComponent(name, container, params);
}
