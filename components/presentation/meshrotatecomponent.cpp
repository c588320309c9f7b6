/*
 * Turns a mesh about its object's Y axis while switched on. Init requests the mesh, Update adds to
 * the angle, and Render builds the matrix anew from it, so no matrix is stored. Turning and
 * drawing both depend on mActive, which starts at 0 and is set by messages, by PersistenceReset
 * from the parameters, or by PersistenceLoad from a save.
 */
#include "components/presentation/meshrotatecomponent.h"

#include <new>

#include "anim/animmtx.h"
#include "components/presentation/meshcomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "resources/mesh3dstr.h"

namespace {

using MR = MeshRotateComponent;

ComponentStructDescEntry aMeshRotateComponentStructDesc[MR::kNumParams] = {
    {0x8DDAF3EE, kParamInt, MR::kAtActive, 0, nullptr, 0},
    {0x750F694A, kParamInt, MR::kAtOnMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, MR::kAtOffMsg, 0, nullptr, 0},
    {0xACD1EBB8, kParamInt, MR::kAtMeshName, 0, nullptr, 0},
    {0xD53154E5, kParamAngle, MR::kAtSpeed, 0, nullptr, 0},
};

MeshRotateComponentFactory gMeshRotateComponentFactory;

}  // namespace

MeshRotateComponent::MeshRotateComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

MeshRotateComponent::~MeshRotateComponent() {
  if (Mesh3dStr* m = mpMesh) {
    mpMesh = nullptr;
    m->Delete(0);
  }
}

u32 MeshRotateComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float MeshRotateComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void MeshRotateComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aMeshRotateComponentStructDesc);
}

void MeshRotateComponent::Init() {
  // Repeated calls keep the mesh already held, so the destructor has just one to give up.
  if (!mpMesh) mpMesh = MeshComponent::RequestMesh(W(kAtMeshName), mpContainer);
}

void MeshRotateComponent::Message(int msg) {
  // 0 is what an unset message parameter reads as, so it must not match.
  if (msg == 0) return;
  if ((u32)msg == W(kAtOnMsg))
    mActive = 1;
  else if ((u32)msg == W(kAtOffMsg))
    mActive = 0;
}

void MeshRotateComponent::Update(float dt) {
  Component::Update(dt);
  // Switching off keeps the angle, so the turn resumes where it stopped. A speed of 2 radians per
  // second and a dt of 0.25 add 0.5.
  if (mActive) mAngle += F(kAtSpeed) * dt;
}

int MeshRotateComponent::Render(int n) {
  if (!mpMesh || !mActive) return 0;
  Mtx_t m;
  Mtx_EulerY(&m, mAngle);
  // The turn comes first and the object's matrix second, so the mesh spins about the object's own
  // axis and not the world's.
  if (mpContainer) Anim_MtxMul(&m, &m, mpContainer->GetWorldMtx());
  if (n == 0) {
    mpMesh->RenderNow(&m);
    return 1;
  }
  const int cull = mpMesh->Cull(&m);
  // The last argument is 1 for a mesh fully inside and 0 for one that crosses; a mesh outside is
  // not queued.
  if (cull == 1 || cull == 2) mpMesh->RenderDelayed(&m, kBin, cull == 1 ? 1u : 0u);
  return cull;
}

void* MeshRotateComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mActive ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* MeshRotateComponent::PersistenceLoad(void* p) {
  mActive = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void MeshRotateComponent::PersistenceReset() { mActive = W(kAtActive) ? 1 : 0; }

MeshRotateComponentFactory::MeshRotateComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void MeshRotateComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshRotateComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshRotateComponent::kType, (int)MeshRotateComponent::kParamBytes,
                                  aMeshRotateComponentStructDesc, MeshRotateComponent::kNumParams);
}

Component* MeshRotateComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MeshRotateComponent(name, container, params);
}
