#include "objects/componentcontainer.h"

#include "resources/factorymgr.h"

void ComponentContainerMgr::Create() { FactoryMgr::SetCreateContainer(CreateContainer); }

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr*, CityGridInstance*, int, int,
                                                           ComponentContainer*, unsigned int, int) {
  return nullptr;
}
