#include "save/savegame_include.h"

#include <cstring>

void SaveGameHdr_Init(SaveGameHdr* hdr) {
  std::memset(hdr, 0, sizeof *hdr);
  RealClock_Set(&hdr->time, 2004, 11, 1, 0, 0, 0);
}
