// The settings record: per-console settings, stored in the global file. Big-endian,
// fields packed in order. Three fields have no accessor: nothing reads them, they are
// only kept, saved and restored.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct GameSettings {
  be_f32 value0;
  be_u32 nameCrc;
  be_u16 value8;
  be_s16 inUse;  // the global file has been written by this console
};
static_assert(sizeof(GameSettings) == 12);
static_assert(offsetof(GameSettings, nameCrc) == 4 && offsetof(GameSettings, value8) == 8);
static_assert(offsetof(GameSettings, inUse) == 10);

constexpr u32 kGameSettingsDefaultCrc = 0xB8BE94CE;

void GameSettings_Init(GameSettings* s);
int GameSettings_Sizeof();
s16 GameSettings_InUse(const GameSettings* s);
void GameSettings_InUseSet(GameSettings* s, s16 v);
// Copies each of the four fields from src to dst where it differs; nothing else.
void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src);
