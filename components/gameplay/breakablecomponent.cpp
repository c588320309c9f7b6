/*
 * A break creates the object's children as pieces and throws those that have a dynamic physics
 * component, then clears them away once the player is far enough off. Break only prepares the
 * throw; Update calls Launch until each piece within the flag limit has had its impulse, and after
 * that measures the distance for the clean-up. mBroken, mLaunched and mRemoved carry this
 * sequence, and Unbreak takes it back so that the object can break again.
 */
#include "components/gameplay/breakablecomponent.h"

#include <cstring>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"

using Corvanth::Math::Add;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;
using Br = BreakableComponent;

// Null until set from outside, and it may also return null for a player; Update handles both by
// measuring nothing.
V_t* (*BreakableComponent_pPlayerPos)(int player) = nullptr;

BreakableComponentFactory* BreakableComponentFactory::mpFactory = nullptr;

ComponentStructDescEntry aBreakableComponentStructDesc[Br::kNumParams] = {
    {Br::kKeyBreakMsg, kParamInt, Br::kAtBreakMsg, 0, nullptr, 0},
    {Br::kKeyPushUp, kParamFloat, Br::kAtPushUp, 0, nullptr, 0},
    {Br::kKeyPushUpRand, kParamFloat, Br::kAtPushUpRand, 0, nullptr, 0},
    {Br::kKeyPushSide, kParamFloat, Br::kAtPushSide, 0, nullptr, 0},
    {Br::kKeyPushSideRand, kParamFloat, Br::kAtPushSideRand, 0, nullptr, 0},
    {Br::kKeySpinOffset, kParamFloat, Br::kAtSpinOffset, 0, nullptr, 0},
    {Br::kKeyPushHit, kParamFloat, Br::kAtPushHit, 0, nullptr, 0},
    {Br::kKeyDeleteDist, kParamFloat, Br::kAtDeleteDist, 0, nullptr, 0},
    {Br::kKeyCullTime, kParamFloat, Br::kAtCullTime, 0, nullptr, 0},
    {Br::kKeyCullDist, kParamFloat, Br::kAtCullDist, 0, nullptr, 0},
};

namespace {

BreakableComponentFactory gBreakableFactory;

// A random factor from -1.0 to 1.0 in steps of 0.02.
float Spread() { return (float)(QornRand_Rand() % 101 - 50) * 0.02f; }

PhysicalDynamicComponent* DynamicOf(ComponentContainer* c) {
  return static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(PhysicalDynamicComponent::kType));
}

V_t PositionOf(const ComponentContainer* c) { return MtxRow(*c->GetWorldMtx(), 3); }

}  // namespace

BreakableComponent::BreakableComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void BreakableComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aBreakableComponentStructDesc);
}

void BreakableComponent::Message(int msg) {
  if ((u32)msg == Param(kAtBreakMsg)) Break(nullptr);
}

void BreakableComponent::Break(const V_t* direction) {
  // A second break is ignored until Unbreak has cleared mBroken, so pieces are not created twice.
  if (mBroken || !mpContainer) return;
  mpContainer->CreateChildren();
  // Stays 1 when no child has a dynamic component: there is nothing to throw, and the clean-up in
  // Update can begin at once.
  mLaunched = 1;
  int pieces = 0;
  for (ComponentContainer* c = mpContainer->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (!DynamicOf(c)) continue;
    mLaunched = 0;
    // Flags are indexed by the count of dynamic children in sibling order. Launch counts the same
    // way, so the two loops must skip the same children.
    if (pieces < kMaxPieces) maPieceFlags[pieces] = 0;
    ++pieces;
  }
  if (pieces > kMaxPieces)
    OSReport("BreakableComponent::Break - Error, %s has %d pieces, only the first %d are thrown\n", Where(), pieces,
             kMaxPieces);
  mBroken = 1;
  mRemoved = 0;
  mCullTimer = 0.0f;
  // The direction is copied because Launch uses it in a later update. A break by message has none,
  // and the zero vector then adds nothing to the push.
  mHitDirection = direction ? *direction : V_t{0.0f, 0.0f, 0.0f};
}

void BreakableComponent::Unbreak() {
  if (!mBroken) return;
  if (mpContainer) mpContainer->DeleteChildren();
  mBroken = 0;
  // Cancels a throw still waiting for its bodies, as the children are gone.
  mLaunched = 1;
  mRemoved = 0;
}

void BreakableComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpContainer) return;
  if (mBroken && mLaunched && !mRemoved) {
    const V_t* player = BreakableComponent_pPlayerPos ? BreakableComponent_pPlayerPos(0) : nullptr;
    if (player) {  // without a player nothing is measured
      const V_t d = Sub(*player, PositionOf(mpContainer));
      const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
      const float deleteDist = ParamF(kAtDeleteDist), cullDist = ParamF(kAtCullDist);
      // Past the delete distance the pieces go at once, seen or not. Distances are compared
      // squared, which avoids a square root, and are taken from the object itself, not from each
      // piece.
      if (d2 > deleteDist * deleteDist) {
        mpContainer->DeleteChildren();
        mRemoved = 1;
      } else if (d2 > cullDist * cullDist && (mpContainer->GetFlags() & ComponentContainer::kNothingRendered)) {
        // Past the cull distance the pieces must stay unrendered without a break for the whole
        // cull time. With a cull time of 5, being rendered after 4 seconds puts the timer back to
        // 0.
        mCullTimer += dt;
        if (mCullTimer > ParamF(kAtCullTime)) {
          mpContainer->DeleteChildren();
          mRemoved = 1;
        }
      } else {
        mCullTimer = 0.0f;
      }
    }
  }
  // Comes after the clean-up check, so pieces thrown now are first measured at the next update.
  if (!mLaunched) Launch();
}

void BreakableComponent::Launch() {
  // Assumes success; a piece whose body does not exist yet sets it back to 0. Pieces already
  // thrown are skipped on the retry by their flags.
  mLaunched = 1;
  const V_t centre = PositionOf(mpContainer);
  int i = -1;
  for (ComponentContainer* c = mpContainer->GetFirstChild(); c; c = c->GetNextSibling()) {
    PhysicalDynamicComponent* dynamic = DynamicOf(c);
    if (!dynamic) continue;
    ++i;
    if (i >= kMaxPieces || maPieceFlags[i]) continue;  // Break told about pieces past the last flag
    hkRigidBody* body = dynamic->GetRigidBody();
    if (!body) {
      mLaunched = 0;  // tried again at the next update
      continue;
    }
    const V_t at = PositionOf(c);
    V_t push = Sub(at, centre);
    push.y = 0.0f;
    // The sideways push points from the object's centre to the piece, flattened to the horizontal.
    // With a side push of 2, a random part of 1 and a Spread of 0.5, its length is 2.5.
    V_SetLength(&push, &push, ParamF(kAtPushSide) + ParamF(kAtPushSideRand) * Spread());
    push.y = ParamF(kAtPushUp) + ParamF(kAtPushUpRand) * Spread();
    // Multiplying by the mass turns the push into an impulse that changes the velocity of light
    // and heavy pieces equally.
    push = Scale(Add(push, Scale(mHitDirection, ParamF(kAtPushHit))), body->getMass());
    const float spin = ParamF(kAtSpinOffset);
    const float z = Spread(), y = Spread(), x = Spread();
    // An impulse applied away from the piece's position also makes it spin; a spin offset of 0
    // applies it at that position.
    const V_t point = Add(at, V_t{x * spin, y * spin, z * spin});
    body->activate();
    body->getRigidMotion()->applyPointImpulse(ToHk(push), ToHk(point));
    maPieceFlags[i] = 1;
  }
}

void* BreakableComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p)) {
    // A loaded break throws nothing: mRemoved is set as though the pieces had already been
    // cleared, so Update does not measure them.
    mBroken = 1;
    mRemoved = 1;
    if (mpContainer) mpContainer->DeleteChildren();
  } else {
    Unbreak();
  }
  return static_cast<u8*>(p) + 4;
}

void* BreakableComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mBroken);
  return static_cast<u8*>(p) + 4;
}

void BreakableComponent::PersistenceReset() { Unbreak(); }

BreakableComponentFactory::BreakableComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void BreakableComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(BreakableComponent::kType, this);
  ArchetypeMgr::RegisterComponent(BreakableComponent::kType, (int)BreakableComponent::kParamBytes,
                                  aBreakableComponentStructDesc, BreakableComponent::kNumParams);
}

Component* BreakableComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) BreakableComponent(name, container, params);
}
