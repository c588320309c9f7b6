#include "components/gameplay/explosioncomponent.h"

#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aExplosionStructDesc[2] = {
    {ExplosionComponent::kKeyMaxDamage, kParamFloat, ExplosionComponent::kAtMaxDamage, 0, nullptr, 0},
    {ExplosionComponent::kKeyRadius, kParamFloat, ExplosionComponent::kAtRadius, 0, nullptr, 0},
};

ExplosionComponentFactory gExplosionCompFact;

}  // namespace

ExplosionComponent::ExplosionComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  if (params) {
    mMaxDamage = be_load<f32>(static_cast<const u8*>(params) + kAtMaxDamage);
    mRadius = be_load<f32>(static_cast<const u8*>(params) + kAtRadius);
  }
}

void ExplosionComponent::LoadParams(const ComponentHeader* first, int) {
  u8 block[kParamBytes];
  be_store<f32>(block + kAtMaxDamage, mMaxDamage);
  be_store<f32>(block + kAtRadius, mRadius);
  Component_InitStruct(block, first, 2, aExplosionStructDesc);
  mMaxDamage = be_load<f32>(block + kAtMaxDamage);
  mRadius = be_load<f32>(block + kAtRadius);
}

float ExplosionComponent::CalcExplosionDamage(float squaredDistance) const {
  if (mRadius <= 0.0f || squaredDistance >= mRadius * mRadius) return 0.0f;
  return mMaxDamage * (1.0f - std::sqrt(squaredDistance) / mRadius);
}

ExplosionComponentFactory::ExplosionComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ExplosionComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ExplosionComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ExplosionComponent::kType, (int)ExplosionComponent::kParamBytes, aExplosionStructDesc,
                                  2);
}

Component* ExplosionComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ExplosionComponent(name, container, params);
}
