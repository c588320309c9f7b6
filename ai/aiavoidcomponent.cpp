/*
 * Puts an object into the AI grid as an obstacle and takes it out again. The constructor or
 * LoadParams fills the parameter block and Init makes the reader. Messages and persistence then
 * all go through Register, which changes the grid and the mRegistered flag together. Init has to
 * run first, since without a reader Register does nothing and the request is lost. The reader
 * fetches position and radius through its owner at each call, so it must not outlive the
 * component.
 */
#include "ai/aiavoidcomponent.h"

#include <new>

#include "ai/aispatialmgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

ComponentStructDescEntry aAiAvoidComponentStructDesc[AiAvoidComponent::kNumParams] = {
    {AiAvoidComponent::kKeyIsActive, kParamInt, AiAvoidComponent::kAtIsActive, 0, nullptr, 0},
    {AiAvoidComponent::kKeyStartMsg, kParamInt, AiAvoidComponent::kAtStartMsg, 0, nullptr, 0},
    {AiAvoidComponent::kKeyStopMsg, kParamInt, AiAvoidComponent::kAtStopMsg, 0, nullptr, 0},
    {AiAvoidComponent::kKeyRadius, kParamFloat, AiAvoidComponent::kAtRadius, 0, nullptr, 0},
};

AiAvoidComponentFactory gAiAvoidCompFact;

// Empty, but a reference to it makes the linker take this file from a library, and with it the
// global factory.
void AiAvoidComponentFactoryForceLink() {}

const V_t* AiAvoidReader::GetPosition() const {
  const ComponentContainer* c = mpOwner ? mpOwner->mpContainer : nullptr;
  if (!c) return nullptr;
  const Mtx_t* m = c->GetWorldMtx();
  // Refreshed at each call; the pointer returned is to this member, so the next call overwrites
  // what it shows.
  mPosition = {m->m[12], m->m[13], m->m[14]};
  return &mPosition;
}

const V_t* AiAvoidReader::GetVelocity() const {
  static const V_t kStill = {0, 0, 0};
  return &kStill;
}

f32 AiAvoidReader::GetRadius() const { return mpOwner ? mpOwner->Radius() : 0.0f; }

AiAvoidComponent::AiAvoidComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

AiAvoidComponent::~AiAvoidComponent() {
  // The reader has to leave the grid before it is deleted.
  Register(false);
  delete mpReader;
}

void AiAvoidComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAiAvoidComponentStructDesc);
}

void AiAvoidComponent::Init() {
  if (mpReader) return;
  mpReader = new (std::nothrow) AiAvoidReader(this);
  if (!mpReader) return;
  mpReader->mFlags |= kReaderFlagAvoid;
  if (mpContainer && !mpContainer->IsMovable()) mpReader->mFlags &= (u8)~AiSpatialReader::kFlagMoving;
}

void AiAvoidComponent::Register(bool on) {
  // A repeated request ends here, so the reader is not added twice or removed while out of the
  // grid.
  if (on == (mRegistered != 0) || !mpReader) return;
  if (on)
    AiSpatialMgr::ReaderAdd(mpReader);
  else
    AiSpatialMgr::ReaderRemove(mpReader);
  mRegistered = on ? 1 : 0;
}

void AiAvoidComponent::Message(int msg) {
  // An unset message parameter is 0, so message 0 would otherwise match it.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtStartMsg))
    Register(true);
  else if ((u32)msg == Param(kAtStopMsg))
    Register(false);
}

void* AiAvoidComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mRegistered);
  return static_cast<u8*>(p) + 4;
}

void* AiAvoidComponent::PersistenceLoad(void* p) {
  Register(be_load<u32>(p) != 0);
  return static_cast<u8*>(p) + 4;
}

void AiAvoidComponent::PersistenceReset() { Register(Param(kAtIsActive) != 0); }

AiAvoidComponentFactory::AiAvoidComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AiAvoidComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AiAvoidComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AiAvoidComponent::kType, (int)AiAvoidComponent::kParamBytes,
                                  aAiAvoidComponentStructDesc, AiAvoidComponent::kNumParams);
}

Component* AiAvoidComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) AiAvoidComponent(name, container, params);
}
