// Turns streamed rom instances into game objects.
#pragma once
#include "core/types.h"

class ComponentContainer;
class RomInstanceStr;
struct CityGridInstance;

class FactoryMgr {
 public:
  typedef int (*ActiveCB)(u32 missionId);
  // The object model's container creation for the world grid (it lies above this
  // library and installs itself when it comes up).
  typedef ComponentContainer* (*CreateContainerFn)(RomInstanceStr* rom, CityGridInstance* city, int deleteWhenUnlocked,
                                                   int persistenceAllowed, ComponentContainer* parent,
                                                   u32 persistenceId, int archetypeOverride);

  // The filter that decides, by mission id, whether a streamed instance becomes an object.
  static void RegisterActiveCB(ActiveCB filter);
  static void SetCreateContainer(CreateContainerFn fn);
  // The game object of a resolved streamed rom instance, or null.
  static ComponentContainer* CreateObj(RomInstanceStr* str, CityGridInstance* cell, u32 flags);

 private:
  static ActiveCB mpActiveCB;
  static CreateContainerFn mpCreateContainer;
};
