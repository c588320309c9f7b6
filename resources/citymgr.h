// The world grid's facade. Placeholder until world-grid streaming: what game objects
// call on the grid instances they were made for.
#pragma once
#include "core/types.h"

class ComponentContainer;
struct CityGridInstance;
struct GridDefinition;
struct HashTab;

// The object model lies above this library: how the grid gives up its own lock on an
// object without deleting it.
struct CityMgrObjectCalls {
  void (*unlockNoDelete)(ComponentContainer* object);
};
void CityMgrPub_SetObjectCalls(const CityMgrObjectCalls* calls);

class CityMgrPub {
 public:
  // Becomes the one facade.
  explicit CityMgrPub(GridDefinition* grid);
  ~CityMgrPub();
  CityMgrPub(const CityMgrPub&) = delete;
  CityMgrPub& operator=(const CityMgrPub&) = delete;

  // One more / one less use of the instance (the use count never drops below 0).
  void LockObject(CityGridInstance* inst);
  void UnlockObject(CityGridInstance* inst);
  // A dynamic instance is kept in the dynamic-object table under its CRC; a static one is not.
  void SetObjectDynamicState(CityGridInstance* inst, int dynamic);
  // The instance's object is no longer used: out of the dynamic-object table, the grid's
  // lock on the object given up (without deleting it) and the object forgotten.
  void DestroyCityInstance(CityGridInstance* inst);

  HashTab* mpDynamicObjects;
};

// The facade, or null while there is no world grid.
CityMgrPub* CityMgrPub_GetCityMgr();
