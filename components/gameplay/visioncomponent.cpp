/*
 * Watches for players from the container's position, along the third axis of its world matrix.
 * While active, Update tests up to two points of each player for range, cone and a clear line, and
 * stops at the first one in view. mSeeing remembers the last result, so the container gets an
 * enter message when the first player comes into view and an exit message when none is left.
 * Player points come through a function pointer; while it is null, nobody is seen.
 */
#include "components/gameplay/visioncomponent.h"

#include <cmath>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

using namespace Corvanth::Math;

// Fills out with one of a player's points, chosen by which (0 or 1); a result of 0 makes Update
// skip that point.
int (*VisionComponent_pPlayerPoint)(int player, int which, V_t* out) = nullptr;

namespace {

ComponentStructDescEntry aVisionComponentStructDesc[VisionComponent::kNumParams] = {
    {VisionComponent::kKeyActive, kParamInt, VisionComponent::kAtActive, 0, nullptr, 0},
    {VisionComponent::kKeyOnMsg, kParamInt, VisionComponent::kAtOnMsg, 0, nullptr, 0},
    {VisionComponent::kKeyOffMsg, kParamInt, VisionComponent::kAtOffMsg, 0, nullptr, 0},
    {VisionComponent::kKeyCone, kParamCosHalfAngle, VisionComponent::kAtCone, 0, nullptr, 0},
    {VisionComponent::kKeyRange, kParamFloat, VisionComponent::kAtRange, 0, nullptr, 0},
    {VisionComponent::kKeyEnterMsg, kParamInt, VisionComponent::kAtEnterMsg, 0, nullptr, 0},
    {VisionComponent::kKeyExitMsg, kParamInt, VisionComponent::kAtExitMsg, 0, nullptr, 0},
};

VisionComponentFactory gVisionCompFact;

}  // namespace

VisionComponent::VisionComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void VisionComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aVisionComponentStructDesc);
}

void VisionComponent::Init() { Component_CheckSends(this, "VisionComponent", mParams); }

// Acts only on a change, so switching on twice keeps mSeeing. Switching off forgets the sighting
// without sending the exit message, and Update won't send it later either, as it returns while
// inactive.
void VisionComponent::SetActive(bool on) {
  if (on && !mActive) {
    mActive = 1;
  } else if (!on && mActive) {
    mActive = 0;
    mSeeing = 0;
  }
}

void VisionComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == be_load<u32>(mParams + kAtOnMsg))
    SetActive(true);
  else if ((u32)msg == be_load<u32>(mParams + kAtOffMsg))
    SetActive(false);
}

void VisionComponent::Update(float dt) {
  Component::Update(dt);
  if (!mActive || !mpContainer) return;
  const Mtx_t& m = *mpContainer->GetWorldMtx();
  const V_t eye = MtxRow(m, 3), z = MtxRow(m, 2);
  const float range = be_load<f32>(mParams + kAtRange), cone = be_load<f32>(mParams + kAtCone);
  // Blocked stands for "no player seen so far": it starts true, survives every skipped point, and
  // ends both loops once a ray gets through.
  bool blocked = true;
  for (int n = 0; n < kMaxPlayers && blocked && VisionComponent_pPlayerPoint; ++n) {
    for (int which = 0; which < 2 && blocked; ++which) {
      V_t point;
      if (!VisionComponent_pPlayerPoint(n, which, &point)) continue;
      V_t d = Sub(point, eye);
      const float dist = Length(d);
      // The comparisons are negated so that a NaN distance is skipped too; a distance of 0 must
      // be, because of the division below.
      if (!(dist < range) || !(dist > 0.0f)) continue;
      d = Scale(d, 1.0f / dist);
      // The cone parameter is compared as a cosine. A half angle of 60 degrees is 0.5: a point 45
      // degrees off the axis gives 0.707 and passes, one at 70 degrees gives 0.342 and does not.
      if (!(Dot(d, z) >= cone)) continue;
      const V_t to = Add(eye, Scale(d, std::fmin(dist, range)));
      float fraction;
      V_t normal;
      // Any hit on the way to the point blocks the view; the hit's fraction and normal are not
      // used.
      blocked = ComponentContainerMgr::RayCast(&eye, &to, kVisionFilter, &fraction, &normal) != 0;
      if (!blocked && !mSeeing) {
        mSeeing = 1;
        mpContainer->SendMsg((int)be_load<u32>(mParams + kAtEnterMsg), 0);
      }
    }
  }
  // Reached with blocked still true when every point was out of range, outside the cone or hidden.
  // If one player leaves while another is in view, nothing is sent.
  if (blocked && mSeeing) {
    mSeeing = 0;
    mpContainer->SendMsg((int)be_load<u32>(mParams + kAtExitMsg), 0);
  }
}

// Goes through SetActive, so loading an inactive state also clears mSeeing. The sighting itself is
// not part of the saved word.
void* VisionComponent::PersistenceLoad(void* p) {
  SetActive(be_load<u32>(p) != 0);
  return static_cast<u8*>(p) + 4;
}

void* VisionComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mActive);
  return static_cast<u8*>(p) + 4;
}

void VisionComponent::PersistenceReset() { SetActive(be_load<u32>(mParams + kAtActive) != 0); }

VisionComponentFactory::VisionComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void VisionComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(VisionComponent::kType, this);
  // Hands over the block size and the parameter table, the same table LoadParams fills the block
  // with.
  ArchetypeMgr::RegisterComponent(VisionComponent::kType, (int)VisionComponent::kParamBytes,
                                  aVisionComponentStructDesc, VisionComponent::kNumParams);
}

Component* VisionComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new VisionComponent(name, container, params);
}
