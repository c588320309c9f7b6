/*
 * Plays one sound for a component container, driven by messages and by saved state. Start only
 * marks the start as pending; Update makes the emitter, moves it with the container when the sound
 * is positional, and notices when it has ended. mActive tells whether the sound counts as on and
 * is the one value saved.
 */
#include "sound/soundcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "sound/soundemitter.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"

using Corvanth::Sound::SoundEmitter;

ComponentStructDescEntry aSoundComponentStructDesc[SoundComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, SoundComponent::kAtActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, SoundComponent::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, SoundComponent::kAtStopMsg, 0, nullptr, 0},
    {0x5E237E06, kParamInt, SoundComponent::kAtSound, 0, nullptr, 0},
    {0xB79710DF, kParamInt, SoundComponent::kAtPositional, 0, nullptr, 0},
    {0x6E96F7E2, kParamInt, 20, 0, nullptr, 0},  // carried, not used here
    {0xB99ACDDE, kParamFloat, 24, 0, nullptr, 0},  // carried, not used here
};

SoundComponentFactory gSoundCompFact;

namespace {

Corvanth::Math::Vector3 WorldPosition(const ComponentContainer* c) {
  if (!c) return {};
  // Elements 12 to 14 of the world matrix hold the translation.
  const Mtx_t* w = c->GetWorldMtx();
  return {w->m[12], w->m[13], w->m[14]};
}

}  // namespace

SoundComponent::SoundComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

SoundComponent::~SoundComponent() { Corvanth::Sound::StopAndRelease(mpEmitter); }

// The parameter block stays big-endian, so each read converts the word at the given byte offset.
u32 SoundComponent::W(u32 at) const { return be_load<u32>(mParams + at); }

void SoundComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aSoundComponentStructDesc);
}

// A start while the sound plays does not cut it off: the flag waits until the emitter has ended
// and is released, and the sound then plays again.
void SoundComponent::Start() {
  mStartPending = 1;
  mActive = 1;
}

void SoundComponent::Stop() {
  mActive = 0;
  Corvanth::Sound::StopAndRelease(mpEmitter);
}

void SoundComponent::Message(int msg) {
  // A message parameter of 0 therefore reacts to nothing.
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg))
    Start();
  else if ((u32)msg == W(kAtStopMsg))
    Stop();
}

void SoundComponent::Update(float dt) {
  Component::Update(dt);
  const bool positional = W(kAtPositional) != 0;
  if (mStartPending && !mpEmitter) {
    Corvanth::Sound::SoundMgr* mgr = Corvanth::Sound::SoundMgrSingleton::Instance();
    const Corvanth::Crc32 sound = Corvanth::Crc32::FromValue(W(kAtSound));
    mpEmitter = positional ? mgr->CreateEmitter(sound, WorldPosition(mpContainer)) : mgr->CreateEmitter(sound);
    // Not made (unknown sound, bank not ready): the start stays pending for the next update.
    if (!mpEmitter && !mToldUndefined && !mgr->GetSoundInfo(sound)) {
      // Without this flag the line would be printed in every update while the sound is unknown.
      mToldUndefined = 1;
      OSReport("SoundComponent - %s: no sound %08x is defined (yet); asked for again every update\n", Where(),
               sound.Value());
    }
    if (mpEmitter) {
      mpEmitter->Start();
      mStartPending = 0;
    }
  } else if (mpEmitter && !mpEmitter->IsPlaying()) {
    // The info is read before the release, as the emitter must not be used after it.
    const Corvanth::Sound::SoundInfo* info = mpEmitter->GetInfo();
    const bool streamed = info && info->IsStreamed();
    SoundEmitter* ended = mpEmitter;
    mpEmitter = nullptr;
    ended->Release();
    if (streamed)
      mStartPending = 1;  // it loops: started again next update
    else if (!mStartPending)
      mActive = 0;  // a start that came while it played keeps it active
  }
  if (mpEmitter && positional) mpEmitter->SetPosition(WorldPosition(mpContainer));
}

void* SoundComponent::PersistenceSave(void* p) {
  // An ended one-shot saves 0 and is not started by loading; for a sound still on, no playing
  // position is saved. Save and load must both move the pointer by the same 4 bytes.
  be_store<u32>(p, mActive);
  return static_cast<u8*>(p) + 4;
}

void* SoundComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    Start();
  else
    Stop();
  return static_cast<u8*>(p) + 4;
}

void SoundComponent::PersistenceReset() {
  if (W(kAtActive))
    Start();
  else
    Stop();
}

// Runs while static objects are built, so it only announces the factory; Create registers the type
// and its parameter layout later.
SoundComponentFactory::SoundComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SoundComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SoundComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SoundComponent::kType, (int)SoundComponent::kParamBytes, aSoundComponentStructDesc,
                                  SoundComponent::kNumParams);
}

Component* SoundComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, so callers must check.
  return new (std::nothrow) SoundComponent(name, container, params);
}
