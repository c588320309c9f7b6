/*
 * Places the own object on the surface its forward axis points at. While mActive is set, Update
 * casts a ray from the object's world position along its z row, and on a hit writes back a matrix
 * whose z row is the surface normal. Messages switch mActive, a reset takes it from the
 * parameters, and a save carries it.
 */
#include "components/gameplay/raycastcomponent.h"

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"

using namespace Corvanth::Math;

namespace {

ComponentStructDescEntry aRayCastComponentStructDesc[RayCastComponent::kNumParams] = {
    {RayCastComponent::kKeyActive, kParamInt, RayCastComponent::kAtActive, 0, nullptr, 0},
    {RayCastComponent::kKeyOnMsg, kParamInt, RayCastComponent::kAtOnMsg, 0, nullptr, 0},
    {RayCastComponent::kKeyOffMsg, kParamInt, RayCastComponent::kAtOffMsg, 0, nullptr, 0},
    {RayCastComponent::kKeyLength, kParamFloat, RayCastComponent::kAtLength, 0, nullptr, 0},
    {RayCastComponent::kKeyFilter, kParamInt, RayCastComponent::kAtFilter, 0, nullptr, 0},
};

RayCastComponentFactory gRayCastCompFact;

// Below this length a side axis is taken from another cross product.
constexpr float kSideMin = 0.01f;
// The marker stands this far before the surface.
constexpr float kStandOff = 0.01f;

}  // namespace

RayCastComponent::RayCastComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RayCastComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aRayCastComponentStructDesc);
}

void RayCastComponent::Message(int msg) {
  // Message 0 is dropped first, otherwise it would match an on or off parameter left at zero. If
  // both parameters are equal, the on branch wins.
  if (msg == 0) return;
  if ((u32)msg == be_load<u32>(mParams + kAtOnMsg))
    mActive = 1;
  else if ((u32)msg == be_load<u32>(mParams + kAtOffMsg))
    mActive = 0;
}

void RayCastComponent::Update(float dt) {
  Component::Update(dt);
  if (!mActive || !mpContainer) return;
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  const V_t p = MtxRow(m, 3), z = MtxRow(m, 2);
  const float length = be_load<f32>(mParams + kAtLength);
  const V_t to = Add(p, Scale(z, length));
  float fraction = 0.0f;
  V_t n = {0, 0, 0};
  // A miss leaves the object where it was and the component active, so the next update tries
  // again.
  if (!ComponentContainerMgr::RayCast(&p, &to, be_load<u32>(mParams + kAtFilter), &fraction, &n)) return;
  // The stand-off is taken back along the ray, not along the normal: with a unit z, length 10 and
  // fraction 0.5 the marker sits 4.99 from the start.
  const V_t hit = Add(p, Scale(z, length * fraction - kStandOff));
  // This product shrinks to zero as the ray meets the surface head-on, and dividing by its length
  // would then blow up.
  V_t side = Cross(z, n);
  float l = Length(side);
  if (l > kSideMin) {
    side = Scale(side, 1.0f / l);
  } else {
    // World up crossed with the normal, which in turn vanishes on level ground. For a normal of
    // (0, 1, 0) the last branch gives (0, 0, -1), already of about unit length because the
    // normal's x is tiny there.
    side = Vec(n.z, 0.0f, -n.x);
    l = Length(side);
    if (l > kSideMin)
      side = Scale(side, 1.0f / l);
    else
      side = Vec(0.0f, n.z, -n.y);  // as it is, not normalised
  }
  // Side is perpendicular to the normal in all three cases, so this completes the frame without
  // another normalisation.
  const V_t up = Cross(n, side);
  Mtx_t w;
  SetMtxRow(&w, 0, side, 0.0f);
  SetMtxRow(&w, 1, up, 0.0f);
  SetMtxRow(&w, 2, n, 0.0f);
  SetMtxRow(&w, 3, hit, 1.0f);
  mpContainer->SetWorldMtx(&w);
}

void* RayCastComponent::PersistenceLoad(void* p) {
  mActive = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void* RayCastComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  return static_cast<u8*>(p) + 4;
}

void RayCastComponent::PersistenceReset() { mActive = be_load<u32>(mParams + kAtActive) ? 1 : 0; }

RayCastComponentFactory::RayCastComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RayCastComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RayCastComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RayCastComponent::kType, (int)RayCastComponent::kParamBytes,
                                  aRayCastComponentStructDesc, RayCastComponent::kNumParams);
}

Component* RayCastComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RayCastComponent(name, container, params);
}
