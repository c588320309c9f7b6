// The game state: options, persistence and the save interface (what the engine needs).
#pragma once
#include "core/types.h"

class PersistenceMgr;

class GameState {
 public:
  // 0 when no game state exists, else non-zero while a save is being written.
  static int isSaving();

  // The mission store and the game store of saved object state (null without a game state).
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  // The id XORed into the persistence keys of global-save objects (0 without a game state).
  static u32 GetGlobalSaveID();
  static void SetGlobalSaveID(u32 id);
  // Hands the object model the three calls above.
  static void InstallPersistenceCalls();

  static GameState* mpGameState;
  u8 mbWriting = 0;  // the save flow's "writing" flag
  PersistenceMgr* mpMissionPersistence = nullptr;
  PersistenceMgr* mpGamePersistence = nullptr;
  u32 mGlobalSaveID = 0;
};
