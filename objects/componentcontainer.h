// Game objects and their manager.
#pragma once
#include "core/types.h"

class RomInstanceStr;
struct CityGridInstance;

class ComponentContainer;
class IcsStr;
class hkRigidBody;

class ComponentContainerMgr {
 public:
  // The physics layer lies above the object model: it hands over how a rigid body
  // leaves the physics world and how a reference on it is dropped.
  struct PhysicsCalls {
    void (*removeFromWorld)(hkRigidBody* body);
    void (*removeReference)(hkRigidBody* body);
  };
  static void SetPhysicsCalls(const PhysicsCalls* calls);

  // For physical components: takes the body out of the physics world (when asked)
  // and drops a reference on it, and drops a reference on the collision entry.
  static void DeletePhysical(hkRigidBody* body, IcsStr* collision, int removeFromWorld);

  // Placeholder until the object model: installs the world-grid creation below.
  static void Create();
  // A container for a world-grid instance or a child object; none yet.
  static ComponentContainer* CreateContainer(RomInstanceStr* rom, CityGridInstance* city, int deleteWhenUnlocked,
                                             int persistenceAllowed, ComponentContainer* parent,
                                             unsigned int persistenceId, int archetypeOverride);
};
