/*
 * Tracks one object's health, where 1.0 is full and 0 or less is dead. Bullets, water, explosions
 * and direct calls all end in Damage, which only lowers the number; Update later regenerates it,
 * notices that it has run out and sends the dead message. The active flag gates damage,
 * regeneration and display, and is switched by messages, scripts, loading and reset. Parameters
 * must be in place before Init, because Init reads them to decide whether to register for bullet
 * events.
 */
#include "components/gameplay/healthcomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/explosioncomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "render/rendermgr.h"
#include "render/varnis.h"

using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Sub;

// Offsets must match the block layout: the vector at 0 fills 12 bytes, so the next field is at 12,
// and the last float at 64 ends the block at 68, which is kParamBytes.
ComponentStructDescEntry aHealthComponentStructDesc[HealthComponent::kNumParams] = {
    {HealthComponent::kKeyOffset, kParamVector, HealthComponent::kAtOffset, 0, nullptr, 0},
    {HealthComponent::kKeyIsActive, kParamInt, HealthComponent::kAtIsActive, 0, nullptr, 0},
    {HealthComponent::kKeyStartMsg, kParamInt, HealthComponent::kAtStartMsg, 0, nullptr, 0},
    {HealthComponent::kKeyStopMsg, kParamInt, HealthComponent::kAtStopMsg, 0, nullptr, 0},
    {HealthComponent::kKeyResetMsg, kParamInt, HealthComponent::kAtResetMsg, 0, nullptr, 0},
    {HealthComponent::kKeyDamageFactor, kParamFloat, HealthComponent::kAtDamageFactor, 0, nullptr, 0},
    {HealthComponent::kKeyBullet, kParamInt, HealthComponent::kAtBullet, 0, nullptr, 0},
    {HealthComponent::kKeyExplosion, kParamInt, HealthComponent::kAtExplosion, 0, nullptr, 0},
    {HealthComponent::kKeyWater, kParamInt, HealthComponent::kAtWater, 0, nullptr, 0},
    {HealthComponent::kKeyUnused1, kParamInt, HealthComponent::kAtUnused1, 0, nullptr, 0},
    {HealthComponent::kKeyUnused2, kParamInt, HealthComponent::kAtUnused2, 0, nullptr, 0},
    {HealthComponent::kKeyShowBar, kParamInt, HealthComponent::kAtShowBar, 0, nullptr, 0},
    {HealthComponent::kKeyDeadMsg, kParamInt, HealthComponent::kAtDeadMsg, 0, nullptr, 0},
    {HealthComponent::kKeyDirectionOffset, kParamFloat, HealthComponent::kAtDirectionOffset, 0, nullptr, 0},
    {HealthComponent::kKeyRegenRate, kParamFloat, HealthComponent::kAtRegenRate, 0, nullptr, 0},
};

namespace {

HealthComponentFactory gHealthCompFact;
NomvexClassTable gHealthClass;

const VM::VarType kNil = {};

// Gives a nil value for an argument the script left out, so callers can test the type without
// checking the count first.
const VM::VarType& Arg(int nargs, int i) { return i < nargs ? VM::mpStack[i] : kNil; }

HealthComponent* This() { return static_cast<HealthComponent*>(NomvexObject::GetThis(HealthComponent::kType)); }

V_t WorldPosition(const ComponentContainer* c) { return c ? MtxRow(*c->GetWorldMtx(), 3) : V_t{0, 0, 0}; }

void DrawDisplayPoint(void* data) { HealthComponent::RenderCallBack(static_cast<HealthComponent*>(data)); }

}  // namespace

HealthComponent::HealthComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

// Mirrors the registration in Init under the same conditions. The event holds a raw pointer to
// this component, so leaving it registered would let a later bullet call into freed memory. The
// container must still be alive here, since its name identifies the registration.
HealthComponent::~HealthComponent() {
  if (Param(kAtBullet) && mpContainer)
    if (const GameplayPhysicsCalls* physics = GameplayPhysics())
      physics->unregisterBulletEvent((int)mpContainer->GetName(), BulletEvent);
}

// Also accepts the types the base class accepts, so a check against a base type still passes.
int HealthComponent::IsNomvexType(int typeCrc) { return typeCrc == kType || Component::IsNomvexType(typeCrc); }

VM::VMObject* HealthComponent::GetNomvexClass() {
  return gHealthClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "set", "health_set", 2, &DSet, nullptr);
    DScriptMgr::AddClassFunction(table, "get", "health_get", 1, &DGet, nullptr);
  });
}

void HealthComponent::DestroyNomvexClass() { gHealthClass.Destroy(); }

void HealthComponent::DSet(int nargs, int result) {
  HealthComponent* h = This();
  const VM::VarType& v = Arg(nargs, 1);
  if (h && v.type == VM::TYPE_NUMBER) {
    // The number is not clamped: 3.0 stays until a nonzero regeneration rate caps it at 1.0.
    // Setting also activates, so health:set(0) on a stopped component makes the next Update send
    // the dead message, unless regeneration lifts it above 0 first.
    h->mHealth = VM::GetNumber(&v);
    h->mActive = 1;
  } else if (h) {
    VM::Error("HealthComponent::DSet - Error, syntax is health:set(1.0)\n");
  }
  VM::ReturnNil(result);
}

void HealthComponent::DGet(int, int result) {
  if (HealthComponent* h = This())
    VM::ReturnNumber(result, h->mHealth);
  else
    VM::ReturnNil(result);
}

void HealthComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aHealthComponentStructDesc);
}

void HealthComponent::Init() {
  Component_CheckSends(this, "HealthComponent", mParams);
  if (Param(kAtBullet) && mpContainer)
    if (const GameplayPhysicsCalls* physics = GameplayPhysics())
      physics->registerBulletEvent((int)mpContainer->GetName(), BulletEvent, this);
  // Taken once here for every object; Update refreshes it only for movable ones.
  mPosition = WorldPosition(mpContainer);
}

void HealthComponent::Update(float dt) {
  Component::Update(dt);
  // Comes before the active test, so the position is current when a stopped component is started
  // again.
  if (mpContainer && mpContainer->IsMovable()) mPosition = WorldPosition(mpContainer);
  if (!mActive) return;
  const float rate = ParamF(kAtRegenRate);
  // Runs before the death test and caps at 1.0: with rate 0.5 and dt 0.1, health 0.98 becomes 1.0
  // rather than 1.03. A negative rate drains health instead.
  if (rate != 0.0f) mHealth = std::fmin(1.0f, mHealth + rate * dt);
  if (mHealth <= 0.0f) {
    if (mpContainer) mpContainer->SendMsg((int)Param(kAtDeadMsg), 0);
    // With the flag down, later updates return early, so the message is not repeated until
    // something activates the component again.
    mActive = 0;
  }
}

int HealthComponent::Render(int pass) {
  if (pass == 0) return 1;
  if (!mActive || !Param(kAtShowBar)) return 0;
  // The callback receives the bare pointer, so the component has to live until the bin has been
  // drawn.
  RenderObj_AddCB(kBin, 0, DrawDisplayPoint, this, nullptr);
  return 2;
}

void HealthComponent::RenderCallBack(HealthComponent* h) {
  const V_t offset = {h->ParamF(kAtOffset), h->ParamF(kAtOffset + 4), h->ParamF(kAtOffset + 8)};
  // The offset is added along the world axes; the object's rotation does not turn it.
  V_t point = Corvanth::Math::Add(WorldPosition(h->mpContainer), offset);
  const float toward = h->ParamF(kAtDirectionOffset);
  // Pulls the point toward the camera by a fixed distance: with 0.5 and an eye 10 units away, the
  // point moves 0.5 units and 9.5 remain. Zero or a negative value leaves it where it is.
  if (toward > 0.0f) {
    V_t toEye = Sub(Varnis_CamEye, point);
    // A point exactly at the eye has no direction to scale, so it is left alone.
    if (LengthSq(toEye) > 0.0f) {
      V_SetLength(&toEye, &toEye, toward);
      point = Corvanth::Math::Add(point, toEye);
    }
  }
  h->mDisplayPoint = point;
}

// The tests are independent, so one message can both start and reset. If start and stop share a
// value, stop wins because it comes later. Reset refills health but does not activate.
void HealthComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg)) mActive = 1;
  if ((u32)msg == Param(kAtStopMsg)) mActive = 0;
  if ((u32)msg == Param(kAtResetMsg)) mHealth = 1.0f;
}

void HealthComponent::Damage(float amount) {
  // With a factor of 0.5, an amount of 0.5 takes 1.0 down to 0.75. Health may drop below 0;
  // further hits are then ignored, and several hits between two updates still lead to one dead
  // message, since only Update sends it.
  if (mActive && mHealth > 0.0f) mHealth -= amount * ParamF(kAtDamageFactor);
}

void HealthComponent::SubHealth(float amount) { Damage(amount); }
void HealthComponent::HitByWater(float amount) { Damage(amount); }

void HealthComponent::HitByExplosion(ExplosionComponent* explosion) {
  if (!mActive || !explosion || !Param(kAtExplosion)) return;
  const V_t d = Sub(WorldPosition(explosion->mpContainer), mPosition);
  // The distance is passed squared, so CalcExplosionDamage has to treat it that way. It is
  // measured to the cached position, not to a fresh world matrix.
  Damage(explosion->CalcExplosionDamage(LengthSq(d)));
}

// Static because the physics code calls it through a plain function pointer; self is the pointer
// that Init registered.
void HealthComponent::BulletEvent(void* self, void* event) {
  const GameplayPhysicsCalls* physics = GameplayPhysics();
  if (!self || !event || !physics) return;
  static_cast<HealthComponent*>(self)->Damage(physics->bulletEventDamage(event));
}

// Reads the flag at 0 and health at 4, the layout PersistenceSave writes; the returned pointer
// moves by the same 8 bytes that PersistenceSize reports.
void* HealthComponent::PersistenceLoad(void* p) {
  mActive = be_load<s32>(p);
  mHealth = be_load<f32>(static_cast<u8*>(p) + 4);
  return static_cast<u8*>(p) + 8;
}

void* HealthComponent::PersistenceSave(void* p) {
  be_store<s32>(p, mActive);
  be_store<f32>(static_cast<u8*>(p) + 4, mHealth);
  return static_cast<u8*>(p) + 8;
}

void HealthComponent::PersistenceReset() {
  mHealth = 1.0f;
  mActive = Param(kAtIsActive) ? 1 : 0;
}

HealthComponentFactory::HealthComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void HealthComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(HealthComponent::kType, this);
  ArchetypeMgr::RegisterComponent(HealthComponent::kType, (int)HealthComponent::kParamBytes, aHealthComponentStructDesc,
                                  HealthComponent::kNumParams);
}

Component* HealthComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) HealthComponent(name, container, params);
}
