/*
 * Scrolls a mesh's texture by advancing two offsets and writing them into the mesh data. The
 * speeds start from the parameter block and can then be changed by scripts, so the live values are
 * mUSpeed and mVSpeed, not the block. Init has to find a sibling component's mesh before Update
 * has anything to write to. Messages and persistence only change the on word and the offsets,
 * which Update picks up on its next run.
 */
#include "components/presentation/uvscrollcomponent.h"

#include <new>

#include "components/gameplay/meshshockwavecomponent.h"
#include "components/presentation/meshcomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "resources/mesh3dstr.h"
#include "script/vm.h"

namespace {

using UV = UVScrollComponent;

ComponentStructDescEntry aUVScrollComponentStructDesc[UV::kNumParams] = {
    {0x8DDAF3EE, kParamInt, UV::kAtActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, UV::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, UV::kAtStopMsg, 0, nullptr, 0},
    {0x2329343A, kParamFloat, UV::kAtUSpeed, 0, nullptr, 0},
    {0xA5BD4694, kParamFloat, UV::kAtVSpeed, 0, nullptr, 0},
    {0xBF49DA72, kParamInt, UV::kAtResetMsg, 0, nullptr, 0},
};

UVScrollComponentFactory gUVScrollComponentFactory;
NomvexClassTable UVScrollComponent_pClassTable;

// Null when the script's object is not there; each caller checks for it.
UV* This() { return static_cast<UV*>(NomvexObject::GetThis(UV::kScriptType)); }

// The number in argument 1, when it is one.
bool NumberArg(int nargs, float* out) {
  // Slot 0 is not the value: a call needs at least two arguments, with the number in slot 1.
  // Anything else leaves the caller's float as it was.
  if (nargs < 2 || VM::mpStack[1].type != VM::TYPE_NUMBER) return false;
  *out = VM::GetNumber(&VM::mpStack[1]);
  return true;
}

// One body for the four script functions that change a speed; the member function to call is a
// template argument. A missing object or a non-number changes nothing, and the script gets nil
// either way.
template <void (UV::*Set)(float)>
void Setter(int nargs, int result) {
  float v = 0.0f;
  if (UV* c = This(); c && NumberArg(nargs, &v)) (c->*Set)(v);
  VM::ReturnNil(result);
}

// One wrap toward 0 .. 1: a step of more than a whole unit stays outside.
float WrapOnce(float v) {
  // 1.05 becomes 0.05 and -0.1 becomes 0.9, while exactly 1 stays 1. An offset of 2.5 becomes 1.5
  // and comes back in range over the following calls if the steps are small.
  if (v > 1.0f) v -= 1.0f;
  if (v < 0.0f) v += 1.0f;
  return v;
}

}  // namespace

UVScrollComponent::UVScrollComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  // The archetype's speeds: an object without property records of its own never has its
  // parameters loaded again.
  mUSpeed = F(kAtUSpeed);
  mVSpeed = F(kAtVSpeed);
}

UVScrollComponent::~UVScrollComponent() { ReleaseMesh(); }

u32 UVScrollComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float UVScrollComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

// Answers for its own script type and for those the base class accepts.
int UVScrollComponent::IsNomvexType(int typeCrc) {
  return typeCrc == kScriptType || Component::IsNomvexType(typeCrc);
}

VM::VMObject* UVScrollComponent::GetNomvexClass() {
  return UVScrollComponent_pClassTable.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "modifyu", "uvscroll_modifyu", 2, &DModifyU, nullptr);
    DScriptMgr::AddClassFunction(table, "modifyv", "uvscroll_modifyv", 2, &DModifyV, nullptr);
    DScriptMgr::AddClassFunction(table, "setu", "uvscroll_setu", 2, &DSetU, nullptr);
    DScriptMgr::AddClassFunction(table, "setv", "uvscroll_setv", 2, &DSetV, nullptr);
    DScriptMgr::AddClassFunction(table, "getu", "uvscroll_getu", 1, &DGetU, nullptr);
    DScriptMgr::AddClassFunction(table, "getv", "uvscroll_getv", 1, &DGetV, nullptr);
  });
}

void UVScrollComponent::DestroyNomvexClass() { UVScrollComponent_pClassTable.Destroy(); }

void UVScrollComponent::DModifyU(int nargs, int result) { Setter<&UV::ModifyU>(nargs, result); }
void UVScrollComponent::DModifyV(int nargs, int result) { Setter<&UV::ModifyV>(nargs, result); }
void UVScrollComponent::DSetU(int nargs, int result) { Setter<&UV::SetU>(nargs, result); }
void UVScrollComponent::DSetV(int nargs, int result) { Setter<&UV::SetV>(nargs, result); }

void UVScrollComponent::DGetU(int, int result) {
  if (UV* c = This())
    VM::ReturnNumber(result, c->mUSpeed);
  else
    VM::ReturnNil(result);
}

void UVScrollComponent::DGetV(int, int result) {
  if (UV* c = This())
    VM::ReturnNumber(result, c->mVSpeed);
  else
    VM::ReturnNil(result);
}

void UVScrollComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aUVScrollComponentStructDesc);
  // The live speeds are overwritten here, so a speed set by a script is lost when parameters are
  // loaded again. The offsets and the on word stay.
  mUSpeed = F(kAtUSpeed);
  mVSpeed = F(kAtVSpeed);
}

void UVScrollComponent::ReleaseMesh() {
  if (Mesh3dStr* m = mpMesh) {
    // The member is cleared before the reference is given up, so it never points at an entry
    // already let go.
    mpMesh = nullptr;
    m->Delete(0);
  }
}

void UVScrollComponent::Init() {
  // Init may run again; without this the earlier reference would leak.
  ReleaseMesh();
  if (!mpContainer) return;
  Mesh3dStr* mesh = nullptr;
  // The mesh component wins. When it exists but has no mesh, the shockwave is not tried and the
  // scroll has nothing to move.
  if (auto* m = static_cast<MeshComponent*>(mpContainer->GetComponentByType(MeshComponent::kType)))
    mesh = m->mpMesh;
  else if (auto* w = static_cast<MeshShockwaveComponent*>(
               mpContainer->GetComponentByType(MeshShockwaveComponent::kType)))
    mesh = w->mpMesh;
  // A reference of our own: the entry stays whatever order the object's components go in.
  if (mesh) {
    // Balanced by the Delete in ReleaseMesh.
    mesh->AddRef();
    mpMesh = mesh;
  }
}

void UVScrollComponent::Update(float dt) {
  Component::Update(dt);
  // The offsets stand still until the mesh is ready, so the scroll begins from its starting point
  // and not partway through.
  if (!mOn || !mpMesh || !mpMesh->Is(StreamDataEntry::kReady)) return;
  // Speeds are in texture widths per second: from 0.95, a speed of 0.5 over 0.2 s gives 1.05,
  // which wraps to 0.05.
  mUOffset = WrapOnce(mUOffset + mUSpeed * dt);
  mVOffset = WrapOnce(mVOffset + mVSpeed * dt);
  if (Mesh3dData* d = mpMesh->Mesh3d() ? Mesh3d_Data(mpMesh->Mesh3d()) : nullptr) {
    // The offset is stored, not added, so when two components share the mesh data the last one
    // updated decides what is seen.
    d->texOffset[0] = mUOffset;
    d->texOffset[1] = mVOffset;
  }
}

// The tests are independent, so one message can do several things: shared by start and reset, it
// scrolls from 0; shared by start and stop, it ends off. A reset while off reaches the mesh data
// only once Update runs with the component on.
void UVScrollComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg)) mOn = 1;
  if ((u32)msg == W(kAtStopMsg)) mOn = 0;
  if ((u32)msg == W(kAtResetMsg)) mUOffset = mVOffset = 0.0f;
}

// Save and load both ask this to decide whether a block exists, so the message parameters must be
// the same at both times or the following data would be read from the wrong place.
int UVScrollComponent::PersistenceSize() { return W(kAtStartMsg) || W(kAtStopMsg) ? 4 : 0; }

void* UVScrollComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  be_store<u32>(p, mOn);
  return static_cast<u8*>(p) + 4;
}

void* UVScrollComponent::PersistenceLoad(void* p) {
  // With no block to read, the on word comes from the parameters and the pointer must not move.
  if (!PersistenceSize()) {
    PersistenceReset();
    return p;
  }
  // Only the on word is restored; offsets and speeds keep their present values.
  mOn = be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void UVScrollComponent::PersistenceReset() { mOn = W(kAtActive); }

UVScrollComponentFactory::UVScrollComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void UVScrollComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(UVScrollComponent::kType, this);
  ArchetypeMgr::RegisterComponent(UVScrollComponent::kType, (int)UVScrollComponent::kParamBytes,
                                  aUVScrollComponentStructDesc, UVScrollComponent::kNumParams);
}

Component* UVScrollComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) UVScrollComponent(name, container, params);
}
