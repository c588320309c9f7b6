#include "objects/componentcontainer.h"

#include "platform/os/os.h"
#include "resources/factorymgr.h"

ContainerKind ComponentContainerMgr_aPreRegistered[kContainerKindsMax];
int ComponentContainerMgr_nPreRegistered;

ComponentContainer::ComponentContainer(Archetype* archetype, int name, ComponentContainer* parent)
    : mName((u32)name),
      mpArchetype(archetype),
      mpParent(parent),
      mnDepth((s8)(parent ? parent->mnDepth + 1 : 0)),
      mFlags(0) {}

void ComponentContainer::UpdateCompMtx() {
  if (mFlags & kFlagMatrixDone) return;
  mFlags |= kFlagMatrixDone;
}

void ComponentContainerMgr::Create() { FactoryMgr::SetCreateContainer(CreateContainer); }

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr*, CityGridInstance*, int, int,
                                                           ComponentContainer*, unsigned int, int) {
  return nullptr;
}

void ComponentContainerMgr::PreRegisterFactory(int name, ComponentContainerFactory* factory) {
  if (ComponentContainerMgr_nPreRegistered >= kContainerKindsMax) {
    OSReport("ComponentContainerMgr: container kind %08x refused, %d kinds are registered already\n", (u32)name,
             kContainerKindsMax);
    return;
  }
  ComponentContainerMgr_aPreRegistered[ComponentContainerMgr_nPreRegistered++] = {(u32)name, factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int name) {
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; ++i)
    if (ComponentContainerMgr_aPreRegistered[i].name == (u32)name)
      return ComponentContainerMgr_aPreRegistered[i].factory;
  return nullptr;
}

int ComponentContainerMgr::FindFactoryName(const ComponentContainerFactory* factory) {
  if (!factory) return 0;
  for (int i = 0; i < ComponentContainerMgr_nPreRegistered; ++i)
    if (ComponentContainerMgr_aPreRegistered[i].factory == factory)
      return (int)ComponentContainerMgr_aPreRegistered[i].name;
  return 0;
}
