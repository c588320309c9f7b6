#include "components/presentation/meshcomponent.h"

#include <new>

#include "objects/archetypes.h"
#include "objects/components.h"

MeshComponentFactory* MeshComponentFactory::mpFactory = nullptr;

namespace {
MeshComponentFactory gMeshFactory;
}  // namespace

MeshComponent::MeshComponent(int name, ComponentContainer* container, void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MeshComponent::LoadParams(const ComponentHeader*, int) {}

void MeshComponent::Init() { ++mInitCount; }

MeshComponentFactory::MeshComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void MeshComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MeshComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MeshComponent::kType, (int)MeshComponent::kParamBytes, nullptr, 0);
}

Component* MeshComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MeshComponent(name, container, params);
}
