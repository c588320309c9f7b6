#include "components/gameplay/collisionlistenercomponent.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/components.h"

CollisionListenerComponentFactory* CollisionListenerComponentFactory::mpFactory = nullptr;

namespace {
CollisionListenerComponentFactory gCollisionListenerFactory;
}  // namespace

CollisionListenerComponentFactory::CollisionListenerComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void CollisionListenerComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(CollisionListenerComponent::kType, this);
  ArchetypeMgr::RegisterComponent(CollisionListenerComponent::kType, 0, nullptr, 0);
}

Component* CollisionListenerComponentFactory::CreateComponent(int name, ComponentContainer* container, void*) {
  CollisionListenerComponent* l = new (std::nothrow) CollisionListenerComponent;
  if (!l) return nullptr;
  l->mName = (u32)name;
  l->mpContainer = container;
  return l;
}
