#include "components/gameplay/physicalcomponent.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/components.h"

PhysicalComponentFactory* PhysicalComponentFactory::mpFactory = nullptr;

namespace {
PhysicalComponentFactory gPhysicalFactory;
const PhysicalBodyCalls* sBodyCalls = nullptr;
}  // namespace

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* container, void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void PhysicalComponent::LoadParams(const ComponentHeader*, int) {}

PhysicalComponent::~PhysicalComponent() {
  if (mpBody && sBodyCalls) sBodyCalls->remove(mpBody);
}

void PhysicalComponent::Init() {
  ++mInitCount;
  if (!mpBody && sBodyCalls && mpContainer) mpBody = sBodyCalls->addFixed(mpContainer);
}

void PhysicalComponent::SetBodyCalls(const PhysicalBodyCalls* calls) { sBodyCalls = calls; }

PhysicalComponentFactory::PhysicalComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void PhysicalComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(PhysicalComponent::kType, this);
  ArchetypeMgr::RegisterComponent(PhysicalComponent::kType, (int)PhysicalComponent::kParamBytes, nullptr, 0);
}

Component* PhysicalComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) PhysicalComponent(name, container, params);
}
