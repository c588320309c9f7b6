#include "ai/aimanager.h"

#include <new>

#include "ai/aispatialmgr.h"

AiManager* AiManager::mpMgr = nullptr;

void AiManager::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) AiManager;
}

void AiManager::Destroy() {
  AiSpatialMgr::Flush();
  delete mpMgr;
  mpMgr = nullptr;
}

void AiManager::Flush() { AiSpatialMgr::Flush(); }
void AiManager::Update(float dt) {
  if (mpMgr) AiSpatialMgr::Update(dt);
}
void AiManager::Render() {}

int AiStopLightMgr::sCreated = 0;
void AiStopLightMgr::Create() { sCreated = 1; }
void AiStopLightMgr::Destroy() { sCreated = 0; }
void AiStopLightMgr::Update(float) {}

int MapCellMgr::sCreated = 0;
unsigned MapCellMgr::sStartCell = 0;
int MapCellMgr::sPersistenceUpdates = 0;
void MapCellMgr::Create() { sCreated = 1; }
void MapCellMgr::Destroy() {
  sCreated = 0;
  sStartCell = 0;
}
void MapCellMgr::Update(float) {}
void MapCellMgr::Render() {}
void MapCellMgr::SetStartCellID(unsigned cellId) { sStartCell = cellId; }
void MapCellMgr::Reset() { sStartCell = 0; }
void MapCellMgr::PersistenceUpdate() { ++sPersistenceUpdates; }

void AiDbgVisual_Register() {}
