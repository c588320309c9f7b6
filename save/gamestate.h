// The game state: options, persistence and the save interface (what the run loop needs).
#pragma once
#include "core/types.h"

class GameState {
 public:
  // 0 when no game state exists, else non-zero while a save is being written.
  static int isSaving();

  static GameState* mpGameState;
  u8 mbWriting = 0;  // the save flow's "writing" flag
};
