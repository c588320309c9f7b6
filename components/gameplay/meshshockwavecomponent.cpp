/*
 * Runs a ring that widens from a start radius at a set speed, and draws a mesh that grows along
 * with it. Init finds the trigger on the same object and works out the duration; FireShockwave
 * starts trigger and clock, Update passes the growing radius to the trigger through a table of
 * calls, and EndWave stops both. InDamageRegion tests points against mRadius, while the drawn size
 * and alpha follow the elapsed time. Init has to come before a start, which needs the trigger, the
 * table and a speed above 0.
 */
#include "components/gameplay/meshshockwavecomponent.h"

#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "resources/mesh3dstr.h"
#include "resources/rominstance.h"

const MeshShockwaveTriggerCalls* MeshShockwaveComponent_pTriggerCalls = nullptr;

namespace {

// Sent to the trigger component. The values equal the keys of this component's own start and stop
// parameters, but here they serve as messages.
constexpr int kMsgTriggerStart = (int)0x8541406C, kMsgTriggerStop = (int)0xF7BE9018;

ComponentStructDescEntry aMeshShockwaveStructDesc[MeshShockwaveComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, MeshShockwaveComponent::kAtActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, MeshShockwaveComponent::kAtStartMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, MeshShockwaveComponent::kAtStopMsg, 0, nullptr, 0},
    {0xF54DE50F, kParamFloat, MeshShockwaveComponent::kAtHeight, 0, nullptr, 0},
    {0x700F6884, kParamFloat, MeshShockwaveComponent::kAtSpeed, 0, nullptr, 0},
    {0x11C8546C, kParamFloat, MeshShockwaveComponent::kAtDamage, 0, nullptr, 0},
    {0xF11B4790, kParamFloat, MeshShockwaveComponent::kAtStartRadius, 0, nullptr, 0},
    {0xE060A616, kParamFloat, MeshShockwaveComponent::kAtMaxRadius, 0, nullptr, 0},
    {0xD200C32C, kParamFloat, MeshShockwaveComponent::kAtFadeTime, 0, nullptr, 0},
    {0x72D3D780, kParamFloat, MeshShockwaveComponent::kAtInnerRadius, 0, nullptr, 0},
};

MeshShockwaveComponentFactory gMeshShockwaveComponentFactory;

}  // namespace

MeshShockwaveComponent::MeshShockwaveComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  // Gives RenderInternal a valid matrix even before Render has built one.
  Corvanth::Math::Identity(&mRenderMtx);
}

MeshShockwaveComponent::~MeshShockwaveComponent() {
  if (Mesh3dStr* m = mpMesh) {
    mpMesh = nullptr;
    m->Delete(0);
  }
}

u32 MeshShockwaveComponent::W(u32 at) const { return be_load<u32>(mParams + at); }
float MeshShockwaveComponent::F(u32 at) const { return be_load<f32>(mParams + at); }

void MeshShockwaveComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aMeshShockwaveStructDesc);
}

void MeshShockwaveComponent::Init() {
  mRadius = 0.0f;
  mFiring = 0;
  // Looked up once and kept as a plain pointer; the destructor does not delete it.
  mpTrigger = mpContainer ? mpContainer->GetComponentByType(kTriggerType) : nullptr;
  if (!mpTrigger) {
    OSReport("MeshShockwaveComponent - %s has no trigger: the wave never runs\n", Where());
  } else if (const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls) {
    calls->addBits(mpTrigger, kShockwaveBit);
  }
  const float speed = F(kAtSpeed);
  // The negated test also catches NaN.
  if (!(speed > 0.0f)) {
    // The duration divides by it: such a wave is never started.
    OSReport("MeshShockwaveComponent - %s: speed %g is not above 0, the wave never runs\n", Where(), (double)speed);
    mDuration = 0.0f;
  } else {
    // From radius 2 to 12 at speed 5 the wave lasts 2 seconds. A maximum at or below the start
    // radius gives 0 or less, so the first Update ends the wave.
    mDuration = (F(kAtMaxRadius) - F(kAtStartRadius)) / speed;
  }
  // A repeated Init keeps the mesh it already has, which the destructor deletes.
  if (!mpMesh) mpMesh = Mesh3dStr::CreateNamedOr(W(kAtMeshName), mpContainer ? mpContainer->GetRomInstance() : nullptr);
}

void MeshShockwaveComponent::FireShockwave() {
  const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls;
  // Checked before anything changes, so a refused start leaves a running or idle wave as it was.
  if (!mpTrigger || !calls || !(F(kAtSpeed) > 0.0f)) return;
  mpTrigger->Message(kMsgTriggerStart);
  calls->turnOn(mpTrigger);
  // Clock and radius both restart here, so firing during a wave begins it anew.
  mElapsed = 0.0f;
  mRadius = F(kAtStartRadius);
  mFiring = 1;
}

void MeshShockwaveComponent::CancelShockwave() { EndWave(); }

void MeshShockwaveComponent::EndWave() {
  // The own state is cleared before the trigger is looked at, so the wave ends even if there is no
  // trigger or table of calls.
  mRadius = 0.0f;
  mFiring = 0;
  const MeshShockwaveTriggerCalls* calls = MeshShockwaveComponent_pTriggerCalls;
  if (!mpTrigger || !calls) return;
  mpTrigger->Message(kMsgTriggerStop);
  calls->setRadius(mpTrigger, 0.0f);
  calls->turnOff(mpTrigger);
}

void MeshShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!mFiring) return;
  mElapsed += dt;
  mRadius += dt * F(kAtSpeed);
  // Ends when the time is exactly reached, and also on a NaN time. With a duration of 2, an
  // elapsed 2.0 ends the wave and the last radius is not passed on.
  if (!(mElapsed < mDuration)) {
    EndWave();
    return;
  }
  MeshShockwaveComponent_pTriggerCalls->setRadius(mpTrigger, mRadius);
}

// Tests the horizontal distance from the object's world position against a band that trails the
// wave front. With start radius 2, an inner radius of 1 and the front at 6, the band is 5 to 6, so
// 5.5 is inside and 4.5 is not. With the front at 2.5 the inner edge is held at 2, the start
// radius. Both edges are exclusive.
int MeshShockwaveComponent::InDamageRegion(const V_t* pos) const {
  if (!mFiring || !mpContainer || !pos) return 0;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  const V_t d = {pos->x - w->m[12], pos->y - w->m[13], pos->z - w->m[14]};
  const float h = std::sqrt(d.x * d.x + d.z * d.z);
  if (h >= F(kAtMaxRadius)) return 0;
  const float inner = std::fmax(mRadius - F(kAtInnerRadius), F(kAtStartRadius));
  return inner < h && h < mRadius && d.y < F(kAtHeight) ? 1 : 0;
}

// Opaque until the time left falls to the fade time, then linear down to 0. With a duration of 2
// and a fade of 0.5, 1 second in gives 1.0, and 1.75 seconds in gives 0.25 / 0.5 = 0.5.
float MeshShockwaveComponent::Alpha() const {
  const float left = mDuration - mElapsed, fade = F(kAtFadeTime);
  if (left > fade) return 1.0f;
  // No fade time (it would divide by 0), or the wave's time is up: fully faded.
  if (!(fade > 0.0f) || !(left > 0.0f)) return 0.0f;
  return left / fade;
}

void MeshShockwaveComponent::Message(int msg) {
  // An unset start or stop parameter is 0, so message 0 would otherwise match it.
  if (msg == 0) return;
  if ((u32)msg == W(kAtStartMsg))
    FireShockwave();
  else if ((u32)msg == W(kAtStopMsg))
    CancelShockwave();
}

// Pass 0 draws at once with the matrix built earlier. Any other pass builds the matrix, culls the
// mesh and, if it is to be seen, queues a callback that does the drawing.
int MeshShockwaveComponent::Render(int pass) {
  if (pass == 0) {
    RenderInternal(this);
    return 1;
  }
  if (!mpContainer) return 0;
  const Mtx_t* w = mpContainer->GetWorldMtx();
  // The share of the wave's time that has passed, 0.5 after 1 of 2 seconds. A duration of 0 gives
  // 0 instead of a division by it.
  const float s = mDuration > 0.0f ? mElapsed / mDuration : 0.0f;
  mRenderMtx = *w;
  // Scales only the x and z axes of the world matrix, so the mesh spreads outwards but keeps its
  // height and its position.
  for (int k = 0; k < 3; ++k) {
    mRenderMtx.m[k] *= s;
    mRenderMtx.m[8 + k] *= s;
  }
  if (!mpMesh || !mFiring) return 0;
  const int cull = mpMesh->Cull(&mRenderMtx);
  if (cull) {
    const Mtx_t* local = mpContainer->GetLocalMtx();
    const V_t at = {local->m[12], local->m[13], local->m[14]};
    // The callback receives this component as its context, so the component must still exist when
    // the callback runs.
    RenderObj_AddCB(kBin, cull == 1 ? 1 : 0, [](void* c) { RenderInternal(static_cast<MeshShockwaveComponent*>(c)); },
                    this, &at);
  }
  return cull;
}

void MeshShockwaveComponent::RenderInternal(MeshShockwaveComponent* c) {
  if (!c->mpMesh) return;
  glDisable(kGLBlend);
  glForceFixedAlphaEXT(c->Alpha());
  c->mpMesh->RenderNow(&c->mRenderMtx);
  // Set back after the draw so that later meshes do not take on the wave's alpha.
  glForceFixedAlphaEXT(-1.0f);
}

void* MeshShockwaveComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mFiring ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* MeshShockwaveComponent::PersistenceLoad(void* p) {
  mFiring = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

// A wave marked active fires by itself on a fresh start. FireShockwave needs the trigger that Init
// looked up, so Init has to run first.
void MeshShockwaveComponent::PersistenceReset() {
  if (W(kAtActive)) FireShockwave();
}

MeshShockwaveComponentFactory::MeshShockwaveComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void MeshShockwaveComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshShockwaveComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshShockwaveComponent::kType, (int)MeshShockwaveComponent::kParamBytes,
                                  aMeshShockwaveStructDesc, MeshShockwaveComponent::kNumParams);
}

Component* MeshShockwaveComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // The nothrow form yields null when memory runs out instead of throwing.
  return new (std::nothrow) MeshShockwaveComponent(name, container, params);
}
