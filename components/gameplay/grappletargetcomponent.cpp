/*
 * Keeps a grapple target's parameters as a big-endian byte block and works out from it where the
 * grapple point lies in the world. The block is filled by the constructor's copy or by LoadParams,
 * which follows the descriptor table below. The enabled flag lives outside the block: it starts at
 * 0, PersistenceReset takes it from the active parameter, and messages or a loaded save change it
 * later.
 */
#include "components/gameplay/grappletargetcomponent.h"

#include <new>

#include "anim/animmtx.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

// The marker at offset 0 holds three position floats and four quaternion floats, 28 bytes in all,
// so the next field starts at 28.
ComponentStructDescEntry aGrappleTargetComponentStructDesc[GrappleTargetComponent::kNumParams] = {
    {GrappleTargetComponent::kKeyGrapplePos, kParamMarker, GrappleTargetComponent::kAtGrapplePos, 0, nullptr, 0},
    {GrappleTargetComponent::kKeyIsActive, kParamInt, GrappleTargetComponent::kAtIsActive, 0, nullptr, 0},
    {GrappleTargetComponent::kKeyStart, kParamInt, GrappleTargetComponent::kAtStart, 0, nullptr, 0},
    {GrappleTargetComponent::kKeyStop, kParamInt, GrappleTargetComponent::kAtStop, 0, nullptr, 0},
    {GrappleTargetComponent::kKeyHang, kParamInt, GrappleTargetComponent::kAtHang, 0, nullptr, 0},
    {GrappleTargetComponent::kKeyHangTime, kParamFloat, GrappleTargetComponent::kAtHangTime, 0, nullptr, 0},
};

namespace {

GrappleTargetComponentFactory gGrappleTargetCompFact;

}  // namespace

GrappleTargetComponent::GrappleTargetComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void GrappleTargetComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aGrappleTargetComponentStructDesc);
}

void GrappleTargetComponent::GetGrappleMtx(Mtx_t* out) {
  const V_t p = {ParamF(kAtGrapplePos), ParamF(kAtGrapplePos + 4), ParamF(kAtGrapplePos + 8)};
  const Q_t q = {ParamF(kAtGrapplePos + 12), ParamF(kAtGrapplePos + 16), ParamF(kAtGrapplePos + 20),
                 ParamF(kAtGrapplePos + 24)};
  Mtx_QV(out, &q, &p);
  // The marker is relative to the object, so its matrix comes first and the object's world matrix
  // second; swapping them would turn the offset the wrong way.
  if (mpContainer) Anim_MtxMul(out, out, mpContainer->GetWorldMtx());
}

// Start is tested first, so it wins if both parameters hold the same message.
void GrappleTargetComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStart))
    mEnabled = 1;
  else if ((u32)msg == Param(kAtStop))
    mEnabled = 0;
}

void* GrappleTargetComponent::PersistenceLoad(void* p) {
  mEnabled = be_load<s32>(p);
  return static_cast<u8*>(p) + 4;
}

void* GrappleTargetComponent::PersistenceSave(void* p) {
  be_store<s32>(p, mEnabled);
  return static_cast<u8*>(p) + 4;
}

// The parameter is taken as it stands, so a value other than 0 or 1 is kept and saved unchanged.
void GrappleTargetComponent::PersistenceReset() { mEnabled = (s32)Param(kAtIsActive); }

GrappleTargetComponentFactory::GrappleTargetComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void GrappleTargetComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(GrappleTargetComponent::kType, this);
  ArchetypeMgr::RegisterComponent(GrappleTargetComponent::kType, (int)GrappleTargetComponent::kParamBytes,
                                  aGrappleTargetComponentStructDesc, GrappleTargetComponent::kNumParams);
}

Component* GrappleTargetComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) GrappleTargetComponent(name, container, params);
}
