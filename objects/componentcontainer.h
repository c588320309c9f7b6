// Game objects and their manager.
#pragma once
#include "core/types.h"

class RomInstanceStr;
struct CityGridInstance;

class ComponentContainer;

class ComponentContainerMgr {
 public:
  // Placeholder until the object model: installs the world-grid creation below.
  static void Create();
  // A container for a world-grid instance or a child object; none yet.
  static ComponentContainer* CreateContainer(RomInstanceStr* rom, CityGridInstance* city, int deleteWhenUnlocked,
                                             int persistenceAllowed, ComponentContainer* parent,
                                             unsigned int persistenceId, int archetypeOverride);
};
