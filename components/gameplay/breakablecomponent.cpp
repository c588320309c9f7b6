#include "components/gameplay/breakablecomponent.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/components.h"

BreakableComponentFactory* BreakableComponentFactory::mpFactory = nullptr;

namespace {
BreakableComponentFactory gBreakableFactory;
}  // namespace

void BreakableComponent::Break(const V_t* position) {
  ++mBreakCalls;
  if (mBroken) return;
  mBroken = 1;
  if (position) mBreakPosition = *position;
}

BreakableComponentFactory::BreakableComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void BreakableComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(BreakableComponent::kType, this);
  ArchetypeMgr::RegisterComponent(BreakableComponent::kType, 0, nullptr, 0);
}

Component* BreakableComponentFactory::CreateComponent(int name, ComponentContainer* container, void*) {
  BreakableComponent* b = new (std::nothrow) BreakableComponent;
  if (!b) return nullptr;
  b->mName = (u32)name;
  b->mpContainer = container;
  return b;
}
