// Placeholder of the game state: the saving flag the run loop waits on, the persistence
// stores of the object model, and the game and global file images.
#include "save/gamestate.h"

#include <cstring>

#include "core/qorncrc32.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "platform/sc/sc.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/savegame.h"
#include "sound/soundmgr.h"

GameState* GameState::mpGameState = nullptr;

// The save flow's writing flag; the record's own flag while no save flow exists.
int GameState::isSaving() {
  if (!mpGameState) return 0;
  return SaveGame::mpInstance ? SaveGame::mpInstance->mbWriting : mpGameState->mbWriting;
}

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

TextLanguage_t GameState::Language() {
  switch (SCGetLanguage()) {
    case SC_LANG_GERMAN:
      return TEXT_LANGUAGE_GERMAN;
    case SC_LANG_FRENCH:
      return TEXT_LANGUAGE_FRENCH;
    case SC_LANG_SPANISH:
      return TEXT_LANGUAGE_SPANISH;
    case SC_LANG_ITALIAN:
      return TEXT_LANGUAGE_ITALIAN;
    case SC_LANG_DUTCH:
      return TEXT_LANGUAGE_DUTCH;
    default:
      return TEXT_LANGUAGE_ENGLISH;
  }
}

namespace {
const GameOptions* WorkingOptions() {
  return GameState::mpGameState ? GameState::mpGameState->mpWorkingOptions : nullptr;
}
}  // namespace

float GameState::VolumeSfx() {
  const GameOptions* o = WorkingOptions();
  return o ? GameOptions_VolumeSfx(o) : 1.0f;
}

float GameState::VolumeBgm() {
  const GameOptions* o = WorkingOptions();
  return o ? GameOptions_VolumeBgm(o) : 0.6f;
}

float GameState::VolumeVo() {
  const GameOptions* o = WorkingOptions();
  return o ? GameOptions_VolumeVo(o) : 1.0f;
}

void GameState::InstallSoundCalls() {
  static const SoundStateCalls kCalls = {Language, VolumeSfx, VolumeBgm, VolumeVo};
  Sound_SetStateCalls(&kCalls);
}

namespace {

// The five snapshot regions of a game file, in file order, and their buffers.
u8* RegionBuffer(GameState* gs, int i) {
  switch (i) {
    case 0:
      return gs->mMissionSnapshot0;
    case 1:
      return gs->mGameSnapshot0;
    case 2:
      return gs->mOptionsSnapshot;
    case 3:
      return gs->mMissionSnapshot1;
    default:
      return gs->mGameSnapshot1;
  }
}

struct RegionPlace {
  u32 offset;
  u32 size;
};
constexpr RegionPlace kRegions[] = {
    {kSaveMission0Offset, kSaveMissionSnapshotSize},
    {kSaveGame0Offset, kSaveGameSnapshotSize},
    {kSaveOptionsSnapshotOffset, kSaveOptionsSnapshotSize},
    {kSaveMission1Offset, kSaveMissionSnapshotSize},
    {kSaveGame1Offset, kSaveGameSnapshotSize},
};

u32 GameFileCrc(const u8* file) {
  return qorncrc32(0, file + kSaveOptionsOffset, kSaveGameFileSize - kSaveOptionsOffset);
}

// The global file's CRC: all of it, with the CRC word counted as 0.
u32 GlobalFileCrc(const u8* file) {
  static const u8 kZero[4] = {};
  return qorncrc32(qorncrc32(0, kZero, 4), file + 4, kGlobalFileSize - 4);
}

}  // namespace

u32 GameState::SavedataSizeof() { return kSaveGameFileSize; }

void GameState::GetSaveData(void* buf) {
  GameState* gs = mpGameState;
  u8* file = static_cast<u8*>(buf);
  SaveGameHdr* hdr = reinterpret_cast<SaveGameHdr*>(file);
  SaveGameHdr_Init(hdr);
  std::memcpy(file + kSaveOptionsOffset, gs->mpCommittedOptions, sizeof(GameOptions));
  for (int i = 0; i < 5; ++i) std::memcpy(file + kRegions[i].offset, RegionBuffer(gs, i), kRegions[i].size);
  // The padding is covered by the CRC; zero, so equal saves give equal files.
  std::memset(file + kSaveGameContentSize, 0, kSaveGameFileSize - kSaveGameContentSize);
  hdr->crc = GameFileCrc(file);
  hdr->used = 1;
  hdr->nameId = gs->mSaveNameID;
  hdr->descriptionId = gs->mDescriptionID;
  RealClock_Copy(&hdr->time, &Sys_RealTime);
  std::strncpy(hdr->profileName, gs->mProfileName, sizeof hdr->profileName - 1);
}

int GameState::SetSaveData(const void* buf) {
  GameState* gs = mpGameState;
  const u8* file = static_cast<const u8*>(buf);
  const u32 crc = GameFileCrc(file);
  const u32 stored = be_load<u32>(file);
  if (crc != stored) {
    OSReport("GameState::SetSaveData - CRC %08x does not match the stored %08x\n", crc, stored);
    return 0;
  }
  // Each region is later handed to its store as it stands: refuse the whole file when
  // one holds an image that runs past the region.
  for (const RegionPlace& r : kRegions)
    if (!PersistenceMgr::SavegameCheck(file + r.offset, r.size, "GameState::SetSaveData")) return 0;
  std::memcpy(gs->mpCommittedOptions, file + kSaveOptionsOffset, sizeof(GameOptions));
  for (int i = 0; i < 5; ++i) std::memcpy(RegionBuffer(gs, i), file + kRegions[i].offset, kRegions[i].size);
  return 1;
}

u32 GameState::GlobalSavedataSizeof() { return kGlobalFileSize; }

void GameState::GetGlobalSaveData(void* buf) {
  GameState* gs = mpGameState;
  u8* file = static_cast<u8*>(buf);
  GameSettings_InUseSet(gs->mpWorkingSettings, 1);
  GameSettings_InUseSet(gs->mpCommittedSettings, 1);
  std::memset(file, 0, kGlobalFileSize);
  std::memcpy(file + kGlobalSettingsOffset, gs->mpCommittedSettings, sizeof(GameSettings));
  std::memcpy(file + kGlobalSnapshotOffset, gs->mGlobalSnapshot, kSaveGlobalSnapshotSize);
  be_store<u32>(file, GlobalFileCrc(file));
}

int GameState::SetGlobalSaveData(const void* buf) {
  GameState* gs = mpGameState;
  const u8* file = static_cast<const u8*>(buf);
  const u32 crc = GlobalFileCrc(file);
  const u32 stored = be_load<u32>(file);
  if (crc != stored) {
    OSReport("GameState::SetGlobalSaveData - CRC %08x does not match the stored %08x\n", crc, stored);
    return 0;
  }
  if (!PersistenceMgr::SavegameCheck(file + kGlobalSnapshotOffset, kSaveGlobalSnapshotSize,
                                     "GameState::SetGlobalSaveData"))
    return 0;
  std::memcpy(gs->mpCommittedSettings, file + kGlobalSettingsOffset, sizeof(GameSettings));
  std::memcpy(gs->mGlobalSnapshot, file + kGlobalSnapshotOffset, kSaveGlobalSnapshotSize);
  return 1;
}
