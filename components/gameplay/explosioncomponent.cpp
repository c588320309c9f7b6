/*
 * Runs an explosion from its start message to the end of its short active time. SetOff turns the
 * trigger on, gathers the bodies in a temporary sphere through DynamicPusherCollector, and passes
 * each to HitBody for damage and push. It then casts a ray down for the scorch decal. Update
 * counts the time down and turns the trigger off. CalcExplosionDamage supplies the falloff and
 * depends on mActive, so the explosion must be marked active before bodies are handled.
 */
#include "components/gameplay/explosioncomponent.h"

#include <new>

#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "platform/os/os.h"
#include "render/decalmgr.h"

using Corvanth::Math::Add;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;
using E = ExplosionComponent;

ComponentStructDescEntry aExplosionComponentStructDesc[E::kNumParams] = {
    {E::kKeyIsActive, kParamInt, E::kAtIsActive, 0, nullptr, 0},
    {E::kKeyPushObjects, kParamInt, E::kAtPushObjects, 0, nullptr, 0},
    {E::kKeyStartMsg, kParamInt, E::kAtStartMsg, 0, nullptr, 0},
    {E::kKeyDamage, kParamFloat, E::kAtDamage, 0, nullptr, 0},
    {E::kKeyFullDamageRadius, kParamFloat, E::kAtFullDamageRadius, 0, nullptr, 0},
    {E::kKeyDecalTexture, kParamInt, E::kAtDecalTexture, 0, nullptr, 0},
};

namespace {

ExplosionComponentFactory gExplosionCompFact;

// The trigger component's type.
constexpr int kTriggerType = 0x1A6B0F5D;

// Row 3 of the world matrix holds the position; without a container the origin is used.
V_t CentreOf(const ComponentContainer* c) { return c ? MtxRow(*c->GetWorldMtx(), 3) : V_t{0, 0, 0}; }

}  // namespace

// ---- DynamicPusherCollector ---------------------------------------------------------------------

void DynamicPusherCollector::addCdPoint(const hkRootCdPoint& point) {
  // Side B is tried first, and side A only when B yields no rigid body.
  hkRigidBody* body = point.m_rootCollidableB ? hkGetRigidBody(point.m_rootCollidableB) : nullptr;
  if (!body && point.m_rootCollidableA) body = hkGetRigidBody(point.m_rootCollidableA);
  if (!body || !mpExplosion) return;
  for (int i = 0; i < mNumSeen; ++i)
    if (mapSeen[i] == body) return;  // a body touching at several points is hit once
  if (mNumSeen < kMaxBodies) mapSeen[mNumSeen++] = body;
  mpExplosion->HitBody(body);
}

// ---- ExplosionComponent -------------------------------------------------------------------------

ExplosionComponent::ExplosionComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void ExplosionComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aExplosionComponentStructDesc);
}

void ExplosionComponent::Init() {
  mpTrigger = mpContainer ? mpContainer->GetComponentByType(kTriggerType) : nullptr;
  mActive = 0;
  // With mpTrigger null, SetOff returns at once, so this message is the only sign of the missing
  // component.
  if (!mpTrigger) {
    OSReport("ExplosionComponent::Init - %s has no trigger component, its explosion never goes off\n", Where());
    return;
  }
  if (const GameplayPhysicsCalls* physics = GameplayPhysics()) physics->triggerAddMask(mpTrigger, kTriggerBit);
  mActive = Param(kAtIsActive) ? 1 : 0;
}

void ExplosionComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg)) SetOff();
}

void ExplosionComponent::PersistenceReset() {
  if (Param(kAtIsActive)) SetOff();
}

void ExplosionComponent::Update(float dt) {
  Component::Update(dt);
  if (!mActive) return;
  // SetOff puts 0.2 seconds on this clock; at steps of 0.05 the trigger goes off after about four
  // updates.
  mTimeLeft -= dt;
  if (mTimeLeft <= 0.0f) {
    mActive = 0;
    const GameplayPhysicsCalls* physics = GameplayPhysics();
    if (physics && mpTrigger) physics->triggerTurnOff(mpTrigger);
  }
}

float ExplosionComponent::GetTriggerRadius() const {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  return physics && mpTrigger ? physics->triggerRadius(mpTrigger) : 0.0f;
}

float ExplosionComponent::CalcExplosionDamage(float squaredDistance) const {
  if (!mActive) return 0.0f;
  const float damage = ParamF(kAtDamage);
  const float r = ParamF(kAtFullDamageRadius);
  const float outer = GetTriggerRadius();
  // Equal radii would make the divisor below zero, so full damage is returned.
  if (outer * outer == r * r) return damage;
  // With damage 100, full radius 2 and trigger radius 4, a distance of 3 gives 1 - (9 - 4) / (16 -
  // 4) = 0.583, so about 58. At distance 1 the factor is 1.25 and is cut to 1; beyond 4 it is
  // negative and becomes 0.
  float f = 1.0f - (squaredDistance - r * r) / (outer * outer - r * r);
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  return damage * f;
}

void ExplosionComponent::SetOff() {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!mpTrigger || !physics) return;  // Init said why
  // Must come before the sphere query, since CalcExplosionDamage returns 0 while inactive and
  // bodies would be neither hurt nor pushed.
  mActive = 1;
  physics->triggerTurnOn(mpTrigger);
  // Another start message during the blast starts the time again and strikes the bodies again.
  mTimeLeft = kDuration;
  const V_t centre = CentreOf(mpContainer);

  hkWorld* world = physics->getWorld();
  const float radius = GetTriggerRadius();
  if (world && radius > 0.0f) {
    hkSphereShape* sphere = new hkSphereShape(radius);
    hkTransform at;
    at.setIdentity();
    at.m_translation = ToHk(centre);
    hkSimpleShapePhantom* phantom = new hkSimpleShapePhantom(sphere, at, kSphereFilter);
    world->addPhantom(phantom);
    // A fresh collector for each blast starts with an empty list of seen bodies.
    DynamicPusherCollector collector(this);
    // This calls addCdPoint, and through it HitBody, before it returns.
    phantom->getClosestPoints(0.0f, collector);
    world->removePhantom(phantom);
    // Both objects were created with one reference of ours. The phantom holds its own on the
    // shape, so ours can go first, once the phantom is out of the world.
    sphere->removeReference();
    phantom->removeReference();
  }

  const u32 decal = Param(kAtDecalTexture);
  if (!decal) return;
  const V_t down = {0.0f, -kDecalRay, 0.0f};
  const V_t to = Add(centre, down);
  float fraction = 0.0f;
  V_t normal = {0, 1, 0};
  hkRigidBody* ground = nullptr;
  // A hit that reports no body leaves no decal, because the surface is looked up from the body.
  if (!physics->rayCast(&centre, &to, kRayFilter, &fraction, &normal, &ground) || !ground) return;
  const SurfacePropertiesComponent* surface = physics->getObjectSurfaceComponent(ground);
  if (!surface || !surface->GetMarkable()) return;
  // The fraction runs along the 2-unit ray: 0.25 puts the decal 0.5 below the centre.
  const V_t hit = Add(centre, Scale(down, fraction));
  DecalMgr::AddDecal(&hit, &normal, nullptr, kDecalSize, decal, 0, 0.0f, 0.0f, 0.0f);
}

void ExplosionComponent::HitBody(hkRigidBody* body) {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!body || !physics) return;
  // Damage goes through the health component beside the body's physical component. A body without
  // one can still be pushed.
  if (PhysicalBaseComponent* owner = physics->getObjectComponent(body))
    if (owner->mpContainer)
      if (auto* health = static_cast<HealthComponent*>(owner->mpContainer->GetComponentByType(HealthComponent::kType)))
        health->HitByExplosion(this);
  if (!Param(kAtPushObjects)) return;
  const int motion = (int)body->getMotionType();
  if (motion != 1 && motion != 2 && motion != 4) return;  // dynamic, sphere or box inertia
  if (body->hasProperty(kPropNoPush) || body->hasProperty(kPropFumes)) return;
  const V_t centre = CentreOf(mpContainer);
  const V_t d = Sub(ToV(body->getPosition()), centre);
  const float damage = ParamF(kAtDamage);
  // Dividing the damage out leaves the falloff from 0 to 1. With zero damage the ratio is 0, so
  // the push vanishes as well.
  const float ratio = damage != 0.0f ? CalcExplosionDamage(LengthSq(d)) / damage : 0.0f;
  V_t impulse;
  V_SetLength(&impulse, &d, kPush * ratio);
  // The upward part replaces whatever height the scaled vector had, so bodies below the centre are
  // lifted too. At ratio 0.5 the vector is scaled to length 2.5, then y becomes 1.
  impulse.y = kPushUp * ratio;
  // A sleeping body has to be woken for the push to move it.
  body->activate();
  // The impulse acts at the blast centre and not at the body's own, so it can also spin the body.
  body->applyPointImpulse(ToHk(impulse), ToHk(centre));
}

ExplosionComponentFactory::ExplosionComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ExplosionComponentFactory::Create() {
  ComponentFactory::Create();
  // Registration under the type links it to this factory; the archetype entry gives the block size
  // and table that match LoadParams.
  ComponentFactoryMgr::Register(ExplosionComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ExplosionComponent::kType, (int)ExplosionComponent::kParamBytes,
                                  aExplosionComponentStructDesc, ExplosionComponent::kNumParams);
}

Component* ExplosionComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ExplosionComponent(name, container, params);
}
