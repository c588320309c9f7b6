/*
 * Turns messages sent to an object into spoken lines. Message compares each one with the start and
 * stop messages in the parameters and calls AiVoManager under a key taken from the container's
 * world matrix; the destructor uses the same key to remove the speaker. The factory registers the
 * type and its parameter layout, then makes the components.
 */
#include "sound/vosoundcomponent.h"

#include <new>

#include "ai/aivomanager.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "script/vm.h"

ComponentStructDescEntry aVOSoundComponentStructDesc[VOSoundComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, 0, 0, nullptr, 0},  // carried, not used here
    {0x8541406C, kParamInt, VOSoundComponent::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, VOSoundComponent::kAtStopMsg, 0, nullptr, 0},
    {0x2F3D6BB6, kParamInt, VOSoundComponent::kAtLine, 0, nullptr, 0},
    {0x0FFC3B71, kParamInt, VOSoundComponent::kAtResolver, 0, nullptr, 0},
    {0xB79710DF, kParamInt, VOSoundComponent::kAtPositional, 0, nullptr, 0},
};

VOSoundComponentFactory gVOSoundCompFact;

VOSoundComponent::VOSoundComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

// The key points into the container's matrix, so the container must still exist here.
VOSoundComponent::~VOSoundComponent() {
  if (const V_t* key = SpeakerKey()) AiVoManager::Remove(key);
}

// Parameters are kept as big-endian words, and at is a byte offset.
u32 VOSoundComponent::W(u32 at) const { return be_load<u32>(mParams + at); }

void VOSoundComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aVOSoundComponentStructDesc);
}

// The key is an address and not a copied position. Components of one container therefore share it.
const V_t* VOSoundComponent::SpeakerKey() const {
  return mpContainer ? reinterpret_cast<const V_t*>(&mpContainer->GetWorldMtx()->m[12]) : nullptr;
}

// Null when no name is set, no script machine runs, or the global is not a function.
VM::VMObject* VOSoundComponent::Resolver() const {
  const u32 name = W(kAtResolver);
  if (!name || !VM::IsCreated()) return nullptr;
  const VM::VarType* v = VM::GetVar(name);
  return v && v->type == VM::TYPE_FUNCTION ? VM::GetFunction(v) : nullptr;
}

void VOSoundComponent::Message(int msg) {
  // Keeps message 0 from matching a start or stop parameter left at zero.
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg)) {
    // Without a resolver the voice manager speaks nothing.
    AiVoManager::Play(SpeakerKey(), this, Resolver(), Corvanth::Crc32::FromValue(W(kAtLine)), nullptr,
                      W(kAtPositional) != 0);
  } else if ((u32)msg == W(kAtStopMsg)) {
    AiVoManager::Stop(SpeakerKey());
  }
}

// Runs when the global factory is constructed, ahead of Create.
VOSoundComponentFactory::VOSoundComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void VOSoundComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(VOSoundComponent::kType, this);
  ArchetypeMgr::RegisterComponent(VOSoundComponent::kType, (int)VOSoundComponent::kParamBytes,
                                  aVOSoundComponentStructDesc, VOSoundComponent::kNumParams);
}

// Returns null instead of throwing when memory runs out.
Component* VOSoundComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) VOSoundComponent(name, container, params);
}
