/*
 * Turns one heard message into another while a latch is set. The descriptor table tells LoadParams
 * where each keyed value goes in the big-endian block mParams, and Message reads the block afresh
 * on each call. The one piece of state outside the block is mActive, which Init clears, Message
 * switches, and the persistence calls save, restore or reset.
 */
#include "components/gameplay/messageinterpretercomponent.h"

#include "core/bigendian.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

ComponentStructDescEntry aMessageInterpreterComponentStructDesc[MessageInterpreterComponent::kNumParams] = {
    {MessageInterpreterComponent::kKeyOn, kParamInt, MessageInterpreterComponent::kAtOn, 0, nullptr, 0},
    {MessageInterpreterComponent::kKeyStartMsg, kParamInt, MessageInterpreterComponent::kAtStartMsg, 0, nullptr, 0},
    {MessageInterpreterComponent::kKeyStopMsg, kParamInt, MessageInterpreterComponent::kAtStopMsg, 0, nullptr, 0},
    {MessageInterpreterComponent::kKeyInputMsg, kParamInt, MessageInterpreterComponent::kAtInputMsg, 0, nullptr, 0},
    {MessageInterpreterComponent::kKeyOutputMsg, kParamInt, MessageInterpreterComponent::kAtOutputMsg, 0, nullptr, 0},
};

MessageInterpreterComponentFactory gMessageInterpreterCompFact(aMessageInterpreterComponentStructDesc);

}  // namespace

MessageInterpreterComponent::MessageInterpreterComponent(int name, ComponentContainer* container,
                                                         const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MessageInterpreterComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMessageInterpreterComponentStructDesc);
}

void MessageInterpreterComponent::Init() {
  Component_CheckSends(this, "MessageInterpreterComponent", mParams);
  // isactive is not read here but in PersistenceReset, so after Init alone the gate is shut
  // whatever the block says.
  mActive = 0;
}

void MessageInterpreterComponent::Message(int msg) {
  if ((u32)msg == be_load<u32>(mParams + kAtStartMsg))
    mActive = 1;
  else if ((u32)msg == be_load<u32>(mParams + kAtStopMsg))
    mActive = 0;
  // Tested after the switch above, so a stop message equal to the input shuts the gate without
  // passing it on: with stop 7 and input 7, hearing 7 clears mActive and sends nothing.
  if (mActive && (u32)msg == be_load<u32>(mParams + kAtInputMsg) && mpContainer)
    mpContainer->SendMsg((int)be_load<u32>(mParams + kAtOutputMsg), 0);
}

void* MessageInterpreterComponent::PersistenceLoad(void* p) {
  mActive = (int)be_load<u32>(p);
  // Steps over exactly the 4 bytes that PersistenceSize declares; load and save must keep the same
  // step.
  return static_cast<u8*>(p) + 4;
}

void* MessageInterpreterComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  return static_cast<u8*>(p) + 4;
}

void MessageInterpreterComponent::PersistenceReset() { mActive = be_load<u32>(mParams + kAtOn) != 0; }
