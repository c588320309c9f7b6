/*
 * Draws an object's streamed mesh and runs its visibility, fades and lighting. Init requests the
 * mesh, messages and persistence set the visible flag and the fade, Update runs the fade timer
 * down, and Render culls and queues by that same state. The factory updates a new component on its
 * depth's main list; once the mesh has loaded, the component moves to the updating or the resting
 * list. Parameters are read from a block that belongs to the creator until LoadParams replaces it
 * with a private copy.
 */
#include "components/presentation/meshcomponent.h"

#include <initializer_list>
#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/lightstate.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"

MeshComponentFactory* MeshComponentFactory::mpFactory = nullptr;

namespace {

using MC = MeshComponent;

ComponentStructDescEntry aMeshComponentStructDesc[MC::kNumParams] = {
    {0x8DDAF3EE, kParamInt, MC::kAtVisible, 0, nullptr, 0},
    {0x750F694A, kParamInt, MC::kAtShowMsg, 0, nullptr, 0},
    {0xA3911CA7, kParamInt, MC::kAtHideMsg, 0, nullptr, 0},
    {0xACD1EBB8, kParamInt, MC::kAtMeshName, 0, nullptr, 0},
    {0x0597DE41, kParamInt, MC::kAtFadeOutMsg, 0, nullptr, 0},
    {0x3FE4F6D6, kParamInt, MC::kAtFadeOutDoneMsg, 0, nullptr, 0},
    {0x5E0393BD, kParamFloat, MC::kAtFadeOutTime, 0, nullptr, 0},
    {0x2E2F2266, kParamInt, MC::kAtFadeOutOnShow, 0, nullptr, 0},
    {0xCE2C3D39, kParamInt, MC::kAtFadeInMsg, 0, nullptr, 0},
    {0xE5B40266, kParamInt, MC::kAtFadeInDoneMsg, 0, nullptr, 0},
    {0xF465B2B5, kParamFloat, MC::kAtFadeInTime, 0, nullptr, 0},
    {0x6E3BE7FD, kParamInt, MC::kAtFadeInOnShow, 0, nullptr, 0},
    {0x2D393803, kParamInt, MC::kAtRenderType, 0, nullptr, 0},
    {0x9E7E4E69, kParamInt, MC::kAtStored, 0, nullptr, 0},
};

// What a component without a block reads.
const u8 kZeroBlock[MC::kParamBytes] = {};

MeshComponentFactory gMeshFactory;

Mtx_t gIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

void Unlink(Component* c) {
  if (c->mpPrev) c->mpPrev->mpNext = c->mpNext;
  if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
  c->mpPrev = c->mpNext = nullptr;
}

// c must already be off its old list, since its links are overwritten here. It goes in directly
// behind the head, so the newest arrival comes first.
void LinkAfter(Component* head, Component* c) {
  c->mpPrev = head;
  c->mpNext = head->mpNext;
  if (head->mpNext) head->mpNext->mpPrev = c;
  head->mpNext = c;
}

// The head is only an anchor, so the first real component is the one behind it. A depth out of
// range or without a head gives null.
Component* FirstOf(Component* const* heads, int depth) {
  if (depth < 0 || depth >= kComponentDepths || !heads[depth]) return nullptr;
  return heads[depth]->mpNext;
}

}  // namespace

MeshComponent::MeshComponent(int name, ComponentContainer* container, void* params)
    : mpParams(params ? static_cast<u8*>(params) : const_cast<u8*>(kZeroBlock)) {
  mName = (u32)name;
  mpContainer = container;
}

MeshComponent::~MeshComponent() {
  delete mpLightState;
  mpLightState = nullptr;
  if (Mesh3dStr* m = mpMesh) {
    mpMesh = nullptr;
    m->Delete(0);
  }
  // Only a block made by LoadParams is freed; the creator's block and kZeroBlock are not this
  // component's to delete.
  if (mOwnsParams) delete[] mpParams;
  mpParams = nullptr;
}

u32 MeshComponent::W(u32 at) const { return be_load<u32>(mpParams + at); }
float MeshComponent::F(u32 at) const { return be_load<f32>(mpParams + at); }

const Mtx_t* MeshComponent::WorldMtx() const { return mpContainer ? mpContainer->GetWorldMtx() : &gIdentity; }

// The copy is allocated and filled before the old block is released, so a failed allocation keeps
// the old parameters, and a second call starts from the values of the first.
void MeshComponent::LoadParams(const ComponentHeader* first, int reused) {
  // Property records never change a block shared with other components.
  u8* copy = new (std::nothrow) u8[kParamBytes];
  if (!copy) {
    OSReport("MeshComponent::LoadParams - no room for a parameter block, the property records are not applied\n");
    return;
  }
  ComponentFactory::CopyParams(copy, mpParams, kParamBytes);
  if (mOwnsParams) delete[] mpParams;
  mpParams = copy;
  mOwnsParams = 1;
  Component::LoadParams(first, reused);
  Component_InitStruct(mpParams, first, kNumParams, aMeshComponentStructDesc);
}

// Render uses a positive result as the bin number, so 0xA7FF8368 queues in bin 4. -1 changes the
// queue flags instead, and an unknown name counts as 0.
s8 MeshComponent::RenderTypeOf(u32 name) {
  switch (name) {
    case 0x30CF19B2: return 3;
    case 0xA7FF8368: return 4;
    case 0x4EF0C5B0: return 5;
    case 0xC84A24A7: return 7;
    case 0x491864D6: return -1;
    default: return 0;
  }
}

Mesh3dStr* MeshComponent::RequestMesh(u32 name, ComponentContainer* container) {
  return Mesh3dStr::CreateNamedOr(name, container ? container->GetRomInstance() : nullptr);
}

void MeshComponent::Init() {
  Component_CheckSends(this, "MeshComponent", mpParams);
  if (!mpMesh) mpMesh = RequestMesh(W(kAtMeshName), mpContainer);
  mRenderType = RenderTypeOf(W(kAtRenderType));
}

// Fade out wins when both are asked for. With neither, the fade is left as it was, which is why
// the callers reset mFade and mFadeTimer first.
void MeshComponent::StartShowFades() {
  if (W(kAtFadeOutOnShow)) {
    mFade = kFadeOut;
    mFadeTimer = F(kAtFadeOutTime);
  } else if (W(kAtFadeInOnShow)) {
    mFade = kFadeIn;
    mFadeTimer = F(kAtFadeInTime);
  }
}

void MeshComponent::Message(int msg) {
  // An unset message parameter reads as 0, so message 0 would otherwise match the unused ones.
  if (msg == 0) return;
  if ((u32)msg == W(kAtShowMsg)) {
    mVisible = 1;
    mFade = kFadeNone;
    mFadeTimer = 0.0f;
    StartShowFades();
  } else if ((u32)msg == W(kAtHideMsg)) {
    mVisible = 0;
  }
  // Tested apart from show and hide, so one message can do both: with the same number for show and
  // fade in, the mesh appears and starts to fade in. A fade in alone does not set mVisible.
  if ((u32)msg == W(kAtFadeOutMsg)) {
    mFade = kFadeOut;
    mFadeTimer = F(kAtFadeOutTime);
  } else if ((u32)msg == W(kAtFadeInMsg)) {
    mFade = kFadeIn;
    mFadeTimer = F(kAtFadeInTime);
  }
}

void MeshComponent::Update(float dt) {
  Component::Update(dt);
  // Normals can only be looked up once the mesh is ready, so the light state is made here and not
  // in Init.
  if (!mpLightState && IsLoaded() && Mesh3d_hasNormals(mpMesh->Mesh3d())) {
    mpLightState = new (std::nothrow) LightState;
    if (!mpLightState) OSReport("MeshComponent::Update - no room for a light state, the mesh stays unlit\n");
  }
  if (mpLightState) {
    const Mtx_t* w = WorldMtx();
    const V_t at = {w->m[12], w->m[13], w->m[14]};
    mpLightState->Update(&at, dt);
  }
  // A fade time of 0 or less (or not a number) ends the fade at this update.
  if (mFade == kFadeOut) {
    mFadeTimer -= dt;
    if (!(mFadeTimer > 0.0f)) {
      mVisible = 0;
      mFade = kFadeNone;
      // The flags are settled before the message goes out, so a handler that shows the mesh again
      // is not overruled afterwards.
      if (const u32 done = W(kAtFadeOutDoneMsg); done && mpContainer) mpContainer->SendMsg((int)done, 0);
    }
  } else if (mFade == kFadeIn) {
    mFadeTimer -= dt;
    if (!(mFadeTimer > 0.0f)) {
      mFade = kFadeNone;
      if (const u32 done = W(kAtFadeInDoneMsg); done && mpContainer) mpContainer->SendMsg((int)done, 0);
    }
  }
}

// The factory asks this after Update, when the light state of a lit mesh has been made; asked
// earlier, such a mesh could be put to rest.
int MeshComponent::IsNeedUpdate() {
  if (mpLightState) return 1;
  if (W(kAtFadeOutMsg) || W(kAtFadeOutOnShow) || W(kAtFadeInOnShow) || W(kAtFadeInMsg)) return 1;
  return mpContainer && mpContainer->IsMovable() ? 1 : 0;
}

int MeshComponent::IsLoaded() const { return mpMesh && mpMesh->Is(StreamDataEntry::kReady) ? 1 : 0; }

int MeshComponent::CullAgainstFrustum6(const Frustum6* f) const {
  return mpMesh ? mpMesh->CullAgainstFrustum6(WorldMtx(), f) : 0;
}

void MeshComponent::RenderNow() {
  if (mpMesh) mpMesh->RenderNow(WorldMtx());
}

void MeshComponent::RenderInt(MeshComponent* c) {
  if (c->mpLightState) c->mpLightState->Render();
  c->RenderNow();
}

// The timer runs down from the full time, so a fade in is inverted: with 2 s set and 0.5 s left,
// fading in gives 0.75 and fading out 0.25. A time of 0 or less gives the end value at once.
float MeshComponent::FadeAlpha() const {
  float a = 1.0f;
  if (mFade == kFadeIn) {
    const float t = F(kAtFadeInTime);
    a = t > 0.0f ? 1.0f - mFadeTimer / t : 1.0f;
  } else if (mFade == kFadeOut) {
    const float t = F(kAtFadeOutTime);
    a = t > 0.0f ? mFadeTimer / t : 0.0f;
  }
  return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

// The opacity is worked out when the bin is drawn, not when the mesh was queued. Forced alpha and
// blending are global GL state, so both are put back for the next mesh.
void MeshComponent::RenderIntFade(MeshComponent* c) {
  if (c->mpLightState) c->mpLightState->Render();
  glEnable(kGLBlend);
  glBlendFunc(4, 5);  // source alpha, one minus source alpha
  glForceFixedAlphaEXT(c->FadeAlpha());
  c->RenderNow();
  glForceFixedAlphaEXT(-1.0f);
  glDisable(kGLBlend);
}

int MeshComponent::Render(int n) {
  if (n == 0) {
    if (mpLightState) mpLightState->Render();
    RenderNow();
    return 1;
  }
  if (!mpMesh) return 0;
  const Mtx_t* w = WorldMtx();
  const int cull = mpMesh->Cull(w);
  if (!mVisible || (cull != 1 && cull != 2)) return cull;
  const u32 inside = cull == 1 ? 1u : 0u;
  // Crossing meshes of type -1 are queued as such.
  const u32 flags = mRenderType == -1 ? (inside ? 3u : 2u) : inside;
  // A fade takes precedence over the render type. The queue gets this as a bare pointer, so the
  // component has to live until the bin is drawn.
  if (mFade != kFadeNone) {
    const V_t at = {w->m[12], w->m[13], w->m[14]};
    RenderObj_AddCB(kBinFade, flags, [](void* c) { RenderIntFade(static_cast<MeshComponent*>(c)); }, this, &at);
  } else if (mRenderType > 0) {
    mpMesh->RenderDelayed(w, (u32)mRenderType, flags);
  } else if (mRenderType == 0 && mpLightState) {
    // A lit mesh needs the callback, which applies its light state right before drawing;
    // RenderDelayed is handed only the matrix, bin and flags.
    RenderObj_AddCB(kBinOpaque, flags, [](void* c) { RenderInt(static_cast<MeshComponent*>(c)); }, this, nullptr);
  } else {
    mpMesh->RenderDelayed(w, kBinOpaque, flags);
  }
  return cull;
}

int MeshComponent::PersistenceSize() {
  return W(kAtShowMsg) || W(kAtHideMsg) || W(kAtFadeOutMsg) ? 4 : 0;
}

void* MeshComponent::PersistenceSave(void* p) {
  if (PersistenceSize() == 0) return p;
  // A fade is not saved: a mesh caught fading out is stored as hidden, the state it was heading
  // for.
  be_store<u32>(p, mVisible && mFade != kFadeOut ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* MeshComponent::PersistenceLoad(void* p) {
  // Nothing was stored for such a mesh, so p must not move and the state comes from the
  // parameters.
  if (PersistenceSize() == 0) {
    PersistenceReset();
    return p;
  }
  mVisible = be_load<u32>(p) ? 1 : 0;
  mFade = kFadeNone;
  mFadeTimer = 0.0f;
  if (mVisible) StartShowFades();
  return static_cast<u8*>(p) + 4;
}

void MeshComponent::PersistenceReset() {
  mVisible = W(kAtVisible) ? 1 : 0;
  mFade = kFadeNone;
  mFadeTimer = 0.0f;
  if (mVisible) StartShowFades();
}

// ---- Factory ------------------------------------------------------------------------------------

MeshComponentFactory::MeshComponentFactory() {
  for (int i = 0; i < kComponentDepths; ++i) maUpdating[i] = maResting[i] = nullptr;
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

MeshComponentFactory::~MeshComponentFactory() {
  if (mpFactory == this) mpFactory = nullptr;
}

void MeshComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshComponent::kType, (int)MeshComponent::kParamBytes, aMeshComponentStructDesc,
                                  MeshComponent::kNumParams);
  for (Component** heads : {maUpdating, maResting}) {
    for (int i = 0; i < kComponentDepths; ++i) {
      if (heads[i]) continue;  // made by an earlier manager: the lists stay as they are
      heads[i] = new (std::nothrow) MeshComponent(0, nullptr, nullptr);
      if (!heads[i]) OSReport("MeshComponentFactory::Create: no room for a list head\n");
    }
  }
}

Component* MeshComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MeshComponent(name, container, params);
}

Component* MeshComponentFactory::FirstUpdating(int depth) const { return FirstOf(maUpdating, depth); }
Component* MeshComponentFactory::FirstResting(int depth) const { return FirstOf(maResting, depth); }

void MeshComponentFactory::Update(float dt, int depth) {
  if (depth < 0 || depth >= kComponentDepths || !maHeads[depth]) return;
  Component* updating = maUpdating[depth];
  Component* resting = maResting[depth];
  for (Component* c = maHeads[depth]->mpNext; c;) {
    auto* mesh = static_cast<MeshComponent*>(c);
    mesh->Update(dt);
    // Fetched before Unlink clears c's links. If either head is missing, the component stays on
    // the main list and goes on being updated there.
    Component* next = c->mpNext;
    if (mesh->IsLoaded() && updating && resting) {
      Unlink(c);
      LinkAfter(mesh->IsNeedUpdate() ? updating : resting, c);
    }
    c = next;
  }
  if (!updating) return;
  for (Component* c = updating->mpNext; c;) {
    c->Update(dt);
    c = c->mpNext;
  }
}
