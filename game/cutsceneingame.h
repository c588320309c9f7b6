// The in-game cut-scene player (so far what the game job reads of it).
#pragma once
#include "core/types.h"

class CutSceneInGameMgr {
 public:
  static CutSceneInGameMgr* mpMgr;  // null while no cut-scene manager exists

  u32 mHold = 0;  // non-zero while a cut-scene holds the game: scripts get no time
};
