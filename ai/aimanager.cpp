#include "ai/aimanager.h"

#include <new>

#include "ai/aispatialmgr.h"

void AiDesc_Register() {}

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

void AiDbgVisual_Register() {}
