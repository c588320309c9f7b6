// The world grid's facade. Placeholder until world-grid streaming: what game objects
// call on the grid instances they were made for.
#pragma once
#include "core/types.h"

struct CityGridInstance;
struct GridDefinition;
struct HashTab;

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

  HashTab* mpDynamicObjects;
};

// The facade, or null while there is no world grid.
CityMgrPub* CityMgrPub_GetCityMgr();
