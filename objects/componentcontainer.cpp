#include "objects/componentcontainer.h"

#include "platform/os/os.h"
#include "resources/factorymgr.h"
#include "resources/icsstr.h"

namespace {
const ComponentContainerMgr::PhysicsCalls* sPhysics = nullptr;
}  // namespace

void ComponentContainerMgr::SetPhysicsCalls(const PhysicsCalls* calls) { sPhysics = calls; }

void ComponentContainerMgr::DeletePhysical(hkRigidBody* body, IcsStr* collision, int removeFromWorld) {
  if (body) {
    if (!sPhysics) {
      OSReport("ComponentContainerMgr::DeletePhysical - no physics world, body %p kept\n", (void*)body);
    } else {
      if (removeFromWorld) sPhysics->removeFromWorld(body);
      sPhysics->removeReference(body);
    }
  }
  if (collision) collision->Delete(0);
}

void ComponentContainerMgr::Create() { FactoryMgr::SetCreateContainer(CreateContainer); }

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr*, CityGridInstance*, int, int,
                                                           ComponentContainer*, unsigned int, int) {
  return nullptr;
}
