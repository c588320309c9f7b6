/*
 * Builds the byte images of fresh save files in memory: fill bytes with a cleared header on top
 * for a game file, fill bytes alone for the global file, and the six files of an already booted
 * console.
 */
#include "save/savegame_include.h"

#include <cstring>

void SaveGameHdr_Init(SaveGameHdr* hdr) {
  std::memset(hdr, 0, sizeof *hdr);
  RealClock_Set(&hdr->time, 2004, 11, 1, 0, 0, 0);
}

void SaveGame_FreshGameFile(void* buf, u32 size) {
  std::memset(buf, kSaveFreshFill, size);
  // The header goes in last, over the first 64 fill bytes.
  if (size >= sizeof(SaveGameHdr)) SaveGameHdr_Init(static_cast<SaveGameHdr*>(buf));
}

void SaveGame_FreshGlobalFile(void* buf, u32 size) { std::memset(buf, kSaveFreshFill, size); }

std::vector<SaveGameFlashFile> SaveGame_EarlierBootFiles() {
  std::vector<SaveGameFlashFile> files;
  files.push_back({"/home/banner.bin", std::string(kBannerFileSize, '\0')});
  std::string game(kSaveGameFileSize, '\0');
  SaveGame_FreshGameFile(game.data(), kSaveGameFileSize);
  for (int i = 1; i <= 4; ++i) files.push_back({"/home/game" + std::to_string(i) + ".dat", game});
  std::string global(kGlobalFileSize, '\0');
  SaveGame_FreshGlobalFile(global.data(), kGlobalFileSize);
  files.push_back({"/home/globals.dat", global});
  return files;
}
