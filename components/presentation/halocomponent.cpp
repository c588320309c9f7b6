/*
 * Fades one heap-allocated halo record up and down and keeps its world matrix current. Init builds
 * the record from the parameter block, which must be filled by then, and hands the manager the
 * addresses of the record, the matrix and the reflection height. Messages and saved state set the
 * two ends of a fade through TurnOn and TurnOff, and Update passes those ends to RomHalo_FadeOn.
 */
#include "components/presentation/halocomponent.h"

#include <new>

#include "anim/animmtx.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/halodesc.h"
#include "render/halomgr.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"

namespace {

ComponentStructDescEntry aHaloComponentStructDesc[5] = {
    {0x462CE4F5, kParamMarker, HaloComponent::kPlacement, 0, nullptr, 0},
    {0x8DDAF3EE, kParamInt, HaloComponent::kOnAtStart, 0, nullptr, 0},
    {0x8541406C, kParamInt, HaloComponent::kOnMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, HaloComponent::kOffMsg, 0, nullptr, 0},
    {0x8CDE5729, kParamInt, HaloComponent::kDesc, 0, nullptr, 0},
};

HaloComponentFactory gHaloComponentFactory;

}  // namespace

HaloComponent::HaloComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mWorldMtx);
}

// The manager was given pointers into this object, so the halo leaves it before the record and the
// members go.
HaloComponent::~HaloComponent() {
  if (!mpHalo) return;
  HaloMgr::RemoveHalo(mpHalo);
  delete mpHalo;
}

u32 HaloComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }

void HaloComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 5, aHaloComponentStructDesc);
}

// The placement is seven big-endian floats: position at bytes 0 to 11, quaternion at 12 to 27.
// Without a container the local matrix serves as the world matrix.
void HaloComponent::PlaceHalo() {
  const V_t p = {be_load<f32>(mParams + kPlacement), be_load<f32>(mParams + kPlacement + 4),
                 be_load<f32>(mParams + kPlacement + 8)};
  const Q_t q = {be_load<f32>(mParams + kPlacement + 12), be_load<f32>(mParams + kPlacement + 16),
                 be_load<f32>(mParams + kPlacement + 20), be_load<f32>(mParams + kPlacement + 24)};
  Mtx_t local;
  Mtx_QV(&local, &q, &p);
  if (mpContainer)
    Anim_MtxMul(&mWorldMtx, &local, mpContainer->GetWorldMtx());
  else
    mWorldMtx = local;
}

// May run again: an earlier record is taken from the manager and freed first. If the allocation
// fails, mpHalo stays null, which the other methods test for.
void HaloComponent::Init() {
  if (mpHalo) {
    HaloMgr::RemoveHalo(mpHalo);
    delete mpHalo;
  }
  mpHalo = new (std::nothrow) RomHalo;
  if (!mpHalo) return;
  for (be_f32& v : mpHalo->pos) v = 0.0f;
  mpHalo->alpha = Word(kOnAtStart) ? 1.0f : 0.0f;
  mpHalo->dir[0] = 0.0f;
  mpHalo->dir[1] = 0.0f;
  mpHalo->dir[2] = 1.0f;
  mpHalo->desc = Word(kDesc);
  PlaceHalo();
  const auto* desc = static_cast<const HaloDesc*>(DescMgr::FindID(Word(kDesc), (int)Str_Crc32("halodesc")));
  // Without a reflection texture, Update is spared its ray cast.
  mReflection = (desc && desc->reflectionTexture != 0u) ? 1 : 0;
  mReflectionHeight = 0.0f;
  HaloMgr::AddHalo(mpHalo, &mWorldMtx, &mReflectionHeight);
}

void HaloComponent::TurnOn(f32 from, f32 to) {
  mOn = 1;
  mFadeStart = from;
  mFadeTarget = to;
  if (mpHalo) mpHalo->alpha = from;
}

void HaloComponent::TurnOff(f32 from, f32 to) {
  mOn = 0;
  mFadeStart = from;
  mFadeTarget = to;
}

void HaloComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Word(kOnMsg))
    TurnOn(0.0f, 1.0f);
  else if ((u32)msg == Word(kOffMsg))
    TurnOff(1.0f, 0.0f);
  // Rendering messages give the fade equal ends and leave mOn alone, so a lit halo can come back
  // when rendering resumes; an unlit one ignores them.
  if (msg == ComponentContainer::kMsgRenderingOn && mOn) mFadeStart = mFadeTarget = 1.0f;
  if (msg == ComponentContainer::kMsgRenderingOff && mOn) mFadeStart = mFadeTarget = 0.0f;
}

void HaloComponent::Update(float dt) {
  Component::Update(dt);
  if (mpContainer && mpContainer->IsMovable()) {
    PlaceHalo();
    if (mReflection) {
      const V_t from = {mWorldMtx.m[12], mWorldMtx.m[13], mWorldMtx.m[14]};
      const V_t to = {from.x, from.y - 5.0f, from.z};
      f32 f = 1.0f;
      // f is the fraction of the 5-unit ray travelled, reset to 1 on a miss. From y = 10, a hit at
      // f = 0.4 gives 10 - 2.02 = 7.98 and a miss gives 4.98.
      if (!ComponentContainerMgr::RayCast(&from, &to, kReflectionFilter, &f, nullptr)) f = 1.0f;
      mReflectionHeight = from.y - (5.0f * f + 0.02f);
    }
  }
  if (mpHalo) RomHalo_FadeOn(mpHalo, mFadeStart, mFadeTarget, kFadeTime, dt);
}

void HaloComponent::Beam(const Mtx_t*) { PlaceHalo(); }

// Reads one big-endian word and returns the address after it, matching PersistenceSize. A lit halo
// fades in again from 0.
void* HaloComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    TurnOn(0.0f, 1.0f);
  else
    TurnOff(1.0f, 0.0f);
  return static_cast<u8*>(p) + 4;
}

void* HaloComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mOn ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void HaloComponent::PersistenceReset() {
  if (Word(kOnAtStart))
    TurnOn(0.0f, 1.0f);
  else
    TurnOff(1.0f, 0.0f);
}

HaloComponentFactory::HaloComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void HaloComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(HaloComponent::kType, this);
  ArchetypeMgr::RegisterComponent(HaloComponent::kType, (int)HaloComponent::kParamBytes, aHaloComponentStructDesc, 5);
}

Component* HaloComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) HaloComponent(name, container, params);
}
