/*
 * Turns a message or a fresh start into a script function call, and can turn the function's answer
 * back into a message. Message and PersistenceReset only decide whether to fire; Trigger does the
 * work, building the argument on the VM's value stack, calling now or queueing, then reading the
 * answer from the same stack slot. The parameters are big-endian words decoded at each use.
 */
#include "components/gameplay/nomvexcallercomponent.h"

#include "core/bigendian.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace {

ComponentStructDescEntry aNomvexCallerComponentStructDesc[NomvexCallerComponent::kNumParams] = {
    {NomvexCallerComponent::kKeyOn, kParamInt, NomvexCallerComponent::kAtOn, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyMsg, kParamInt, NomvexCallerComponent::kAtMsg, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyFunction, kParamInt, NomvexCallerComponent::kAtFunction, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyTrueMsg, kParamInt, NomvexCallerComponent::kAtTrueMsg, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyFalseMsg, kParamInt, NomvexCallerComponent::kAtFalseMsg, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyPassObject, kParamInt, NomvexCallerComponent::kAtPassObject, 0, nullptr, 0},
    {NomvexCallerComponent::kKeyNoDelay, kParamInt, NomvexCallerComponent::kAtNoDelay, 0, nullptr, 0},
};

NomvexCallerComponentFactory gNomvexCallerCompFact(aNomvexCallerComponentStructDesc);

}  // namespace

NomvexCallerComponent::NomvexCallerComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void NomvexCallerComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aNomvexCallerComponentStructDesc);
}

void NomvexCallerComponent::Init() { Component_CheckSends(this, "NomvexCallerComponent", mParams); }

void NomvexCallerComponent::Message(int msg) {
  // The function is tested first, so a block of zeros does not react to message 0.
  if (be_load<u32>(mParams + kAtFunction) && (u32)msg == be_load<u32>(mParams + kAtMsg)) Trigger();
}

void NomvexCallerComponent::PersistenceReset() {
  if (be_load<u32>(mParams + kAtOn) && be_load<u32>(mParams + kAtFunction)) Trigger();
}

void NomvexCallerComponent::Trigger() {
  const u32 function = be_load<u32>(mParams + kAtFunction);
  // Tested again here because Trigger is public and can be called without the two callers' checks;
  // without a VM there is no stack to write to.
  if (!function || !VM::IsCreated()) return;
  // The argument and the answer share the first free slot.
  const int slot = VM::mnSafeStackIndex;
  // The slot counts from the current base, so the two are added to get the absolute index: base 10
  // and slot 5 need a stack of at least 16 entries.
  if (VM::mvBase + slot + 1 > VM::kStackSize) {
    VM::Error("NomvexCallerComponent - Error, no room on the value stack to call %08x", function);
    return;
  }
  const bool passObject = be_load<u32>(mParams + kAtPassObject) != 0;
  VM::VMObject* table = passObject && mpContainer ? mpContainer->GetNomvexTable() : nullptr;
  // An object without a table still passes one argument, nil, so the function sees the same
  // argument count either way.
  if (table)
    VM::SetObject(&VM::mpStack[slot], table);
  else
    VM::SetNil(&VM::mpStack[slot]);
  const int nargs = passObject ? 1 : 0;
  const int trueMsg = (int)be_load<u32>(mParams + kAtTrueMsg);
  const int falseMsg = (int)be_load<u32>(mParams + kAtFalseMsg);
  if (!trueMsg && !falseMsg) {
    // Only a call that passes the object can wait; without passobject the function runs at once
    // whatever nodelay says.
    if (passObject && !be_load<u32>(mParams + kAtNoDelay))
      DScriptMgr::DelayedCall(function, nargs, slot);
    else
      VM::Call(function, slot, nargs, slot);
    return;
  }
  VM::Call(function, slot, nargs, slot);
  const bool answer = VM::Truth(&VM::mpStack[slot]) != 0;
  // A side without a message stays silent: with a true message of 5 and a false message of 0, a
  // false answer sends nothing.
  const int reply = answer ? trueMsg : falseMsg;
  if (reply && mpContainer) mpContainer->SendMsg(reply, 0);
}
