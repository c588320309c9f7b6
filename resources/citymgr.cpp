#include "resources/citymgr.h"

#include "core/qornhash.h"
#include "resources/citygrid.h"

namespace {
CityMgrPub* gFacade = nullptr;
const CityMgrObjectCalls* gObjectCalls = nullptr;
}  // namespace

void CityMgrPub_SetObjectCalls(const CityMgrObjectCalls* calls) { gObjectCalls = calls; }

CityMgrPub* CityMgrPub_GetCityMgr() { return gFacade; }

CityMgrPub::CityMgrPub(GridDefinition*) : mpDynamicObjects(HashTab_New(64)) { gFacade = this; }

CityMgrPub::~CityMgrPub() {
  HashTab_Delete(mpDynamicObjects);
  if (gFacade == this) gFacade = nullptr;
}

void CityMgrPub::LockObject(CityGridInstance* inst) { inst->useCount = (u16)(inst->useCount + 1); }

void CityMgrPub::UnlockObject(CityGridInstance* inst) {
  if (inst->useCount != 0) inst->useCount = (u16)(inst->useCount - 1);
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance* inst, int dynamic) {
  if (!mpDynamicObjects) return;
  if (dynamic) {
    if (!HashTab_Find(mpDynamicObjects, inst->crc)) HashTab_Insert(mpDynamicObjects, inst->crc, inst);
  } else {
    HashTab_Remove(mpDynamicObjects, inst->crc);
  }
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* inst) {
  if (mpDynamicObjects) HashTab_Remove(mpDynamicObjects, inst->crc);
  ComponentContainer* object = inst->object;
  if (!object) return;
  if (gObjectCalls) gObjectCalls->unlockNoDelete(object);
  inst->object = nullptr;
}
