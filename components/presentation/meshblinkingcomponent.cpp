/*
 * Shows one mesh at a fixed offset from its container and can blink it on and off at an interval.
 * Messages set the visible and blinking flags, Update counts down to the next flip and keeps the
 * placement current, and Render culls the mesh and queues it while visible. Init must run before
 * anything can be drawn, because it requests the mesh and places it.
 */
#include "components/presentation/meshblinkingcomponent.h"

#include <new>

#include "anim/animmtx.h"
#include "components/presentation/meshcomponent.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "resources/mesh3dstr.h"

namespace {

using MB = MeshBlinkingComponent;

// LoadParams and Create share this table. The marker row covers seven floats from kAtOffset, which
// PlaceMesh reads back one by one.
ComponentStructDescEntry aMeshBlinkingComponentStructDesc[MB::kNumParams] = {
    {0x462CE4F5, kParamMarker, MB::kAtOffset, 0, nullptr, 0},
    {0x8DDAF3EE, kParamInt, MB::kAtVisible, 0, nullptr, 0},
    {0x750F694A, kParamInt, MB::kAtShowMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, MB::kAtHideMsg, 0, nullptr, 0},
    {0xACD1EBB8, kParamInt, MB::kAtMeshName, 0, nullptr, 0},
    {0xFEBBB42D, kParamInt, MB::kAtBlinkMsg, 0, nullptr, 0},
    {0x772C6422, kParamInt, MB::kAtStopBlinkMsg, 0, nullptr, 0},
    {0x957FD4B0, kParamFloat, MB::kAtInterval, 0, nullptr, 0},
    {0x6E756C9E, kParamInt, MB::kAtVisibleAfterBlink, 0, nullptr, 0},
};

MeshBlinkingComponentFactory gMeshBlinkingComponentFactory;

}  // namespace

MeshBlinkingComponent::MeshBlinkingComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mWorldMtx);
}

// The component owns the mesh it requested. The member is cleared before the deletion, so it never
// points at a mesh being destroyed.
MeshBlinkingComponent::~MeshBlinkingComponent() {
  if (Mesh3dStr* m = mpMesh) {
    mpMesh = nullptr;
    m->Delete(0);
  }
}

u32 MeshBlinkingComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float MeshBlinkingComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void MeshBlinkingComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aMeshBlinkingComponentStructDesc);
}

void MeshBlinkingComponent::PlaceMesh() {
  // Position in the first three floats (bytes 0 to 8), then the rotation quaternion in four more
  // (bytes 12 to 24).
  const V_t p = {F(kAtOffset), F(kAtOffset + 4), F(kAtOffset + 8)};
  const Q_t q = {F(kAtOffset + 12), F(kAtOffset + 16), F(kAtOffset + 20), F(kAtOffset + 24)};
  Mtx_t offset;
  Mtx_QV(&offset, &q, &p);
  if (mpContainer)
    Anim_MtxMul(&mWorldMtx, &offset, mpContainer->GetWorldMtx());
  else
    mWorldMtx = offset;
}

void MeshBlinkingComponent::Init() {
  // A repeated Init keeps the mesh it already has, which would otherwise be lost without being
  // deleted, and just places it again.
  if (!mpMesh) mpMesh = MeshComponent::RequestMesh(W(kAtMeshName), mpContainer);
  PlaceMesh();
}

void MeshBlinkingComponent::StopBlinking() {
  mBlinking = 0;
  mBlinkTimer = 0.0f;
  // The blink may end in either phase, so the final visibility comes from the parameter and not
  // from the last flip.
  mVisible = W(kAtVisibleAfterBlink) ? 1 : 0;
}

void MeshBlinkingComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == W(kAtShowMsg))
    mVisible = 1;
  else if ((u32)msg == W(kAtHideMsg))
    mVisible = 0;
  // A separate chain from show and hide, so one message can do both: if show and blink share an
  // id, the mesh turns visible and then stays so for a full interval before the first flip.
  // Showing or hiding alone does not end a blink.
  if ((u32)msg == W(kAtBlinkMsg)) {
    mBlinking = 1;
    mBlinkTimer = F(kAtInterval);
  } else if ((u32)msg == W(kAtStopBlinkMsg)) {
    StopBlinking();
  }
}

void MeshBlinkingComponent::Update(float dt) {
  Component::Update(dt);
  // Done before the blinking test, so a mesh that is not blinking still follows its container.
  if (mpContainer && mpContainer->IsMovable()) PlaceMesh();
  if (!mBlinking) return;
  mBlinkTimer -= dt;
  // At most one flip per update, and the overshoot is dropped. With an interval of 0.5 and updates
  // of 0.2 the timer goes 0.3, 0.1, -0.1, so the flip comes after 0.6 seconds. An interval of 0
  // flips on every update.
  if (mBlinkTimer <= 0.0f) {
    mVisible = mVisible ? 0 : 1;
    mBlinkTimer = F(kAtInterval);
  }
}

int MeshBlinkingComponent::Render(int n) {
  // Immediate drawing consults neither mVisible nor the frustum.
  if (n == 0) {
    if (mpMesh) mpMesh->RenderNow(&mWorldMtx);
    return 1;
  }
  const int cull = mpMesh ? mpMesh->Cull(&mWorldMtx) : 0;
  // Cull results 1 and 2 are the ones that get drawn, and they differ in the last argument. The
  // result is returned even while the mesh is hidden.
  if (mpMesh && mVisible && (cull == 1 || cull == 2)) mpMesh->RenderDelayed(&mWorldMtx, kBin, cull == 1 ? 1u : 0u);
  return cull;
}

void MeshBlinkingComponent::RenderInt(MeshBlinkingComponent* c) {
  if (c->mpMesh && c->mpContainer) c->mpMesh->RenderNow(c->mpContainer->GetWorldMtx());
}

int MeshBlinkingComponent::CullAgainstFrustum6(const Frustum6* f) const {
  return mpMesh ? mpMesh->CullAgainstFrustum6(&mWorldMtx, f) : 0;
}

void* MeshBlinkingComponent::PersistenceSave(void* p) {
  // Two big-endian halfwords: visible at byte 0, blinking at byte 2. PersistenceLoad must read
  // them in the same layout.
  be_store<s16>(p, mVisible);
  be_store<s16>(static_cast<u8*>(p) + 2, mBlinking);
  return static_cast<u8*>(p) + 4;
}

void* MeshBlinkingComponent::PersistenceLoad(void* p) {
  mVisible = be_load<s16>(p) ? 1 : 0;
  mBlinking = be_load<s16>(static_cast<u8*>(p) + 2) ? 1 : 0;
  // The remaining time is not stored, so a restored blink starts with a full interval in its saved
  // phase.
  if (mBlinking) mBlinkTimer = F(kAtInterval);
  return static_cast<u8*>(p) + 4;
}

void MeshBlinkingComponent::PersistenceReset() { mVisible = W(kAtVisible) ? 1 : 0; }

MeshBlinkingComponentFactory::MeshBlinkingComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

// Registers the factory under the component type, and the parameter layout with the archetypes
// under that same type.
void MeshBlinkingComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshBlinkingComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshBlinkingComponent::kType, (int)MeshBlinkingComponent::kParamBytes,
                                  aMeshBlinkingComponentStructDesc, MeshBlinkingComponent::kNumParams);
}

Component* MeshBlinkingComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MeshBlinkingComponent(name, container, params);
}
