// The save files' shared layouts: the game-file header, the sizes and offsets of the
// game file, the global file and the banner, and the padding rule of the data files.
// Every multi-byte number is big-endian.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/date.h"
#include "core/types.h"

// The header at the start of every game file, and an entry of the storage manager's
// header table.
struct SaveGameHdr {
  be_u32 crc;            // CRC-32 of bytes 64 to the end of the file
  be_u32 nameId;         // save name string id
  RealClock time;        // save time
  char profileName[12];  // at most 11 characters, zero-terminated
  be_u32 descriptionId;  // description string id
  be_u32 used;           // 1 in a saved game, 0 in a fresh header
};
static_assert(sizeof(SaveGameHdr) == 64);
static_assert(offsetof(SaveGameHdr, nameId) == 4 && offsetof(SaveGameHdr, time) == 8);
static_assert(offsetof(SaveGameHdr, profileName) == 44 && offsetof(SaveGameHdr, descriptionId) == 56);
static_assert(offsetof(SaveGameHdr, used) == 60);

// A fresh header: CRC, ids and used 0, no name, the time 2004-11-01 00:00:00.
void SaveGameHdr_Init(SaveGameHdr* hdr);

// A data file's length for a content of n bytes: the next multiple of 32 above n (a
// whole 32 bytes more when n is one already).
constexpr u32 SaveGame_PaddedSize(u32 n) { return n + 32 - n % 32; }

// The game file: header, committed options, then the snapshot regions.
constexpr u32 kSaveOptionsOffset = 64;
constexpr u32 kSaveMissionSnapshotSize = 57344;
constexpr u32 kSaveGameSnapshotSize = 63488;
constexpr u32 kSaveOptionsSnapshotSize = 1024;
constexpr u32 kSaveGlobalSnapshotSize = 1024;
constexpr u32 kSaveMission0Offset = 132;
constexpr u32 kSaveGame0Offset = 57476;
constexpr u32 kSaveOptionsSnapshotOffset = 120964;
constexpr u32 kSaveMission1Offset = 121988;
constexpr u32 kSaveGame1Offset = 179332;
constexpr u32 kSaveGameContentSize = 242820;
constexpr u32 kSaveGameFileSize = SaveGame_PaddedSize(kSaveGameContentSize);
static_assert(kSaveGameFileSize == 242848);
static_assert(kSaveGame1Offset + kSaveGameSnapshotSize == kSaveGameContentSize);

// The global file: CRC, committed settings, global snapshot.
constexpr u32 kGlobalSettingsOffset = 4;
constexpr u32 kGlobalSnapshotOffset = 16;
constexpr u32 kGlobalContentSize = kGlobalSnapshotOffset + kSaveGlobalSnapshotSize;
constexpr u32 kGlobalFileSize = SaveGame_PaddedSize(kGlobalContentSize);
static_assert(kGlobalFileSize == 1056);

// The fill byte of the body of fresh game and global files (their CRC never matches).
constexpr u8 kSaveFreshFill = 0xDD;

// The fresh forms written when a file is created or reformatted: a game file is a
// fresh header followed by fill bytes, a global file only fill bytes (size bytes each;
// a game file shorter than a header gets only fill bytes).
void SaveGame_FreshGameFile(void* buf, u32 size);
void SaveGame_FreshGlobalFile(void* buf, u32 size);

// The flash files of a console whose first boot has made them: the banner (blank), four fresh
// game files and a fresh global file, by flash path ("/home/..."). A run over them is not asked
// whether to make save files (the demo, the benchmarks and the whole-program tests start so).
struct SaveGameFlashFile {
  std::string path;
  std::string bytes;
};
std::vector<SaveGameFlashFile> SaveGame_EarlierBootFiles();

// The banner: the 160-byte header NANDInitBanner starts, the banner image, then up to
// eight icon images.
constexpr u32 kBannerSpeedOffset = 8;
constexpr u32 kBannerImageOffset = 160;
constexpr u32 kBannerImageSize = 24576;  // 192 x 64 texels, 16 bits each
constexpr u32 kBannerIconOffset = kBannerImageOffset + kBannerImageSize;
constexpr u32 kBannerIconSize = 4608;  // 48 x 48 texels, 16 bits each
constexpr u32 kBannerMaxIcons = 8;
constexpr u32 kBannerFileSize = kBannerIconOffset + kBannerMaxIcons * kBannerIconSize;
static_assert(kBannerIconOffset == 24736 && kBannerFileSize == 61600);
