#include "save/savegame_include.h"

#include <cstring>

void SaveGameHdr_Init(SaveGameHdr* hdr) {
  std::memset(hdr, 0, sizeof *hdr);
  RealClock_Set(&hdr->time, 2004, 11, 1, 0, 0, 0);
}

void SaveGame_FreshGameFile(void* buf, u32 size) {
  std::memset(buf, kSaveFreshFill, size);
  if (size >= sizeof(SaveGameHdr)) SaveGameHdr_Init(static_cast<SaveGameHdr*>(buf));
}

void SaveGame_FreshGlobalFile(void* buf, u32 size) { std::memset(buf, kSaveFreshFill, size); }
