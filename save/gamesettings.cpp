/*
 * Fills, reads and copies the small settings record in place and allocates nothing; GameState
 * holds a working and a committed copy and brings one to the other with GameSettings_ApplyChanges.
 */
#include "save/gamesettings.h"

void GameSettings_Init(GameSettings* s) {
  s->value0 = 0.0f;
  s->nameCrc = kGameSettingsDefaultCrc;
  s->value8 = 0;
  s->inUse = 0;
}

int GameSettings_Sizeof() { return (int)sizeof(GameSettings); }

s16 GameSettings_InUse(const GameSettings* s) { return s->inUse; }
void GameSettings_InUseSet(GameSettings* s, s16 v) { s->inUse = v; }

void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src) {
  if (dst->value0 != src->value0) dst->value0 = src->value0;
  if (dst->nameCrc != src->nameCrc) dst->nameCrc = src->nameCrc;
  if (dst->value8 != src->value8) dst->value8 = src->value8;
  if (dst->inUse != src->inUse) dst->inUse = src->inUse;
}
