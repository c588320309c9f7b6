// Placeholder of the game state: the saving flag the run loop waits on and the
// persistence stores of the object model.
#include "save/gamestate.h"

#include "objects/persistencemgr.h"

GameState* GameState::mpGameState = nullptr;

int GameState::isSaving() { return mpGameState ? mpGameState->mbWriting : 0; }

PersistenceMgr* GameState::GetMissionPersistence() { return mpGameState ? mpGameState->mpMissionPersistence : nullptr; }

PersistenceMgr* GameState::GetGamePersistence() { return mpGameState ? mpGameState->mpGamePersistence : nullptr; }

u32 GameState::GetGlobalSaveID() { return mpGameState ? mpGameState->mGlobalSaveID : 0; }

void GameState::SetGlobalSaveID(u32 id) {
  if (mpGameState) mpGameState->mGlobalSaveID = id;
}

void GameState::InstallPersistenceCalls() {
  static const PersistenceStoreCalls kCalls = {GetMissionPersistence, GetGamePersistence, GetGlobalSaveID};
  Persistence_SetStoreCalls(&kCalls);
}
