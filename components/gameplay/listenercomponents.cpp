/*
 * Turns an attack on the object into one configured message, provided the listener is switched on
 * and the attack's kind is among those chosen. The constructor or LoadParams fills the big-endian
 * parameter block, Message switches mActive on and off, and Hit checks flag and block before it
 * sends through the container. mActive is the whole saved state.
 */
#include "components/gameplay/listenercomponents.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"

using A = AttackListenerComponent;

// The five kind flags are separate parameters but land as bits in the one word at kAtMask, so Hit
// can test them with a single AND. Keep the rows in step with kNumParams: a row too few is filled
// with zeros and still compiles.
ComponentStructDescEntry aAttackListenerComponentStructDesc[A::kNumParams] = {
    {A::kKeyIsActive, kParamInt, A::kAtIsActive, 0, nullptr, 0},
    {A::kKeyStartMsg, kParamInt, A::kAtStartMsg, 0, nullptr, 0},
    {A::kKeyStopMsg, kParamInt, A::kAtStopMsg, 0, nullptr, 0},
    {A::kKeyHitMsg, kParamInt, A::kAtHitMsg, 0, nullptr, 0},
    {A::kKeyIsMelee, kParamFlag, A::kAtMask, 0x1, nullptr, 0},
    {A::kKeyIsSpin, kParamFlag, A::kAtMask, 0x2, nullptr, 0},
    {A::kKeyIsMagic, kParamFlag, A::kAtMask, 0x4, nullptr, 0},
    {A::kKeyIsAirStomp, kParamFlag, A::kAtMask, 0x8, nullptr, 0},
    {A::kKeyIsChargeRun, kParamFlag, A::kAtMask, 0x10, nullptr, 0},
};

namespace {
AttackListenerComponentFactory gAttackListenerCompFact;
}  // namespace

AttackListenerComponent::AttackListenerComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void AttackListenerComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAttackListenerComponentStructDesc);
}

void AttackListenerComponent::Init() {
  Component_CheckSends(this, "AttackListenerComponent", mParams);
  // `isactive` is not read here; PersistenceReset applies it.
  mActive = 0;
}

void AttackListenerComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg))
    mActive = 1;
  else if ((u32)msg == Param(kAtStopMsg))
    mActive = 0;
}

void AttackListenerComponent::Hit(int kinds) {
  // With a mask of 0x05, kinds 0x04 gives 0x04 and sends, while kinds 0x02 gives 0 and returns. A
  // mask of 0 therefore never sends.
  if (!mActive || !((u32)kinds & Param(kAtMask))) return;
  if (mpContainer) mpContainer->SendMsg((int)Param(kAtHitMsg), 0);
}

void* AttackListenerComponent::PersistenceLoad(void* p) {
  mActive = be_load<s32>(p);
  return static_cast<u8*>(p) + 4;
}

void* AttackListenerComponent::PersistenceSave(void* p) {
  be_store<s32>(p, mActive);
  return static_cast<u8*>(p) + 4;
}

void AttackListenerComponent::PersistenceReset() { mActive = Param(kAtIsActive) ? 1 : 0; }

AttackListenerComponentFactory::AttackListenerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AttackListenerComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AttackListenerComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AttackListenerComponent::kType, (int)AttackListenerComponent::kParamBytes,
                                  aAttackListenerComponentStructDesc, AttackListenerComponent::kNumParams);
}

Component* AttackListenerComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) AttackListenerComponent(name, container, params);
}
