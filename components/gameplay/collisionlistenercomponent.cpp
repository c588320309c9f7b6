/*
 * Turns physics contacts and person bumps into one message to the owning object. The first update
 * that finds a rigid body hangs a HavokListener on it. During the physics step that listener
 * filters contacts by speed and by the object list, then leaves a direction and a pending flag on
 * the component. The next Update passes these to Hit, which sends the message and records the hit.
 * HitByPerson skips the pending stage and calls Hit directly.
 */
#include "components/gameplay/collisionlistenercomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponent.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"

using Corvanth::Math::Scale;
using L = CollisionListenerComponent;

CollisionListenerComponentFactory* CollisionListenerComponentFactory::mpFactory = nullptr;

// Each row ties a parameter key to its type and its byte offset in mParams. LoadParams fills the
// block through this table and Create registers the same table, so rows, offsets and kParamBytes
// must change together: the last offset, 16, plus 4 bytes gives 20.
ComponentStructDescEntry aCollisionListenerComponentStructDesc[L::kNumParams] = {
    {L::kKeyObjectList, kParamList, L::kAtObjectList, 0, nullptr, 4},
    {L::kKeyMinSpeed, kParamFloat, L::kAtMinSpeed, 0, nullptr, 0},
    {L::kKeyMessage, kParamInt, L::kAtMessage, 0, nullptr, 0},
    {L::kKeyOnce, kParamInt, L::kAtOnce, 0, nullptr, 0},
    {L::kKeyPhysicalDynamic, kParamInt, L::kAtPhysicalDynamic, 0, nullptr, 0},
};

namespace {
// Constructing this static object sets mpFactory and pre-registers the factory. mpFactory is
// constant-initialized to null, so that cannot overwrite the pointer later.
CollisionListenerComponentFactory gCollisionListenerFactory;
}  // namespace

// ---- HavokListener ------------------------------------------------------------------------------

void HavokListener::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  CollisionListenerComponent* l = mpOwner;
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!l || !physics || !event.m_bodyA || !event.m_bodyB) return;
  const hkCollidable* a = event.m_bodyA->getRootCollidable();
  const hkCollidable* b = event.m_bodyB->getRootCollidable();
  if (!a || !b) return;
  // True when collidable A belongs to the listener's own body, which makes B the one that struck
  // it.
  const bool second = a->getOwner() == l->mpBody;  // the object's body is body B
  const hkCollidable* other = second ? b : a;
  if (!other->getOwner()) return;
  const float speed = event.m_projectedVelocity;
  // Only the size of the speed is tested; the sign is kept for the direction below. With a minimum
  // of 2, a speed of -3 passes and scales the normal by -3.
  if (std::fabs(speed) < l->ParamF(CollisionListenerComponent::kAtMinSpeed)) return;
  const u32 name = (u32)physics->getObjectName(other->getOwner());
  // The low six bits of the filter word are turned into a key, so one object list can hold both
  // object names and layers.
  const u32 layer = physics->collisionLayerToCrc32(
      other->getCollisionFilterInfo() & 63);  // the layer of the filter word
  if (!l->Lists(name) && !l->Lists(layer)) return;
  V_t direction = Scale(ToV(event.m_contactPoint->getNormal()), speed);
  if (!second) direction = Scale(direction, -1.0f);
  // A later contact in the same step that passes the filters overwrites this one, so the last
  // direction is reported.
  l->mPendingDirection = direction;
  l->mPending = 1;
  // This happens inside the callback, ahead of the message, and does not depend on the once
  // parameter.
  if (l->Param(CollisionListenerComponent::kAtPhysicalDynamic) && l->mpContainer)
    if (auto* dynamic = static_cast<PhysicalDynamicComponent*>(
            l->mpContainer->GetComponentByType(PhysicalDynamicComponent::kType)))
      dynamic->SetDynamic(1);
}

// ---- CollisionListenerComponent -----------------------------------------------------------------

CollisionListenerComponent::CollisionListenerComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

CollisionListenerComponent::~CollisionListenerComponent() {
  if (mpListener) {
    // The body must forget the listener before it is deleted, and our reference goes last because
    // it may be what keeps the body alive.
    if (mpBody) mpBody->removeCollisionListener(mpListener);
    delete mpListener;
    mpListener = nullptr;
  }
  if (mpBody) mpBody->removeReference();
  mpBody = nullptr;
}

void CollisionListenerComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aCollisionListenerComponentStructDesc);
}

void CollisionListenerComponent::Init() {
  Component_CheckSends(this, "CollisionListenerComponent", mParams);
  mpPhysical = nullptr;
  if (!mpContainer) return;
  // The plain physical component is preferred. With neither kind present mpPhysical stays null and
  // Update attaches no listener.
  Component* c = mpContainer->GetComponentByType(PhysicalComponent::kType);
  if (!c) c = mpContainer->GetComponentByType(PhysicalDynamicComponent::kType);
  mpPhysical = static_cast<PhysicalBaseComponent*>(c);
}

bool CollisionListenerComponent::Lists(u32 key) const {
  const u32 at = Param(kAtObjectList);
  // Offset 0 means no list, so no key matches. The count word is checked before it is read, and
  // the items after that.
  if (!at || !Guest_IsValidRange(at, 4)) return false;
  const auto* list = fromGuest<const ComponentListHeader>(at);
  const u32 n = list->count;
  if (!Guest_IsValidRange(at + 4, 4 * n)) return false;
  for (u32 i = 0; i < n; ++i)
    if ((u32)list->Items()[i] == key) return true;
  return false;
}

void CollisionListenerComponent::Hit(const V_t* direction) {
  // With once set, later hits change neither the message nor the stored direction.
  if (Param(kAtOnce) && mHit) return;
  if (mpContainer) mpContainer->SendMsg((int)Param(kAtMessage), 0);
  mHit = 1;
  if (direction) mHitDirection = *direction;
}

void CollisionListenerComponent::HitByPerson(float speed, const V_t* direction, int filterInfo) {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!physics || std::fabs(speed) < ParamF(kAtMinSpeed)) return;
  // Only the person's layer is looked up, so an object name in the list has no effect here.
  if (Lists(physics->collisionLayerToCrc32((u32)filterInfo & 63))) Hit(direction);
}

void CollisionListenerComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpBody && mpPhysical) {
    if (hkRigidBody* body = mpPhysical->GetRigidBody()) {
      // The listener is allocated before mpBody is set. If that fails, mpBody stays null and the
      // next update tries again.
      HavokListener* listener = new (std::nothrow) HavokListener(this);
      if (listener) {
        mpBody = body;
        mpBody->addReference();
        mpListener = listener;
        mpBody->addCollisionListener(mpListener);
      }
    }
  }
  if (mPending) {
    Hit(&mPendingDirection);
    mPending = 0;
  }
}

void* CollisionListenerComponent::PersistenceLoad(void* p) {
  // Restoring the flag keeps a once-only listener silent after a load. The four bytes skipped here
  // must match PersistenceSize and PersistenceSave.
  mHit = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void* CollisionListenerComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mHit);
  return static_cast<u8*>(p) + 4;
}

CollisionListenerComponentFactory::CollisionListenerComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void CollisionListenerComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CollisionListenerComponent::kType, this);
  ArchetypeMgr::RegisterComponent(CollisionListenerComponent::kType, (int)CollisionListenerComponent::kParamBytes,
                                  aCollisionListenerComponentStructDesc, CollisionListenerComponent::kNumParams);
}

Component* CollisionListenerComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, instead of throwing.
  return new (std::nothrow) CollisionListenerComponent(name, container, params);
}
