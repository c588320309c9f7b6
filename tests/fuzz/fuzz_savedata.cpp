// Any bytes as a game file or a global file: the harness places them at the starts of
// the file's regions and fixes the CRC up. A file that is taken must restore every
// region into a store, and a file built from the state taken must be taken again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/gamestate.h"
#include "save/savegame_include.h"

namespace {

Heap* gHeap;
GameState* gState;
GameOptions gOptions[2];
GameSettings gSettings[2];

struct Place {
  u32 offset;
  u32 size;
};
constexpr Place kGameParts[] = {
    {kSaveOptionsOffset, sizeof(GameOptions)},       {kSaveMission0Offset, kSaveMissionSnapshotSize},
    {kSaveGame0Offset, kSaveGameSnapshotSize},       {kSaveOptionsSnapshotOffset, kSaveOptionsSnapshotSize},
    {kSaveMission1Offset, kSaveMissionSnapshotSize}, {kSaveGame1Offset, kSaveGameSnapshotSize}};

// Loads a region into a store; the file was taken, so each region must load.
void Restore(const u8* region, u32 size) {
  PersistenceMgr store(gHeap);
  if (!store.SavegameLoad(region, size)) std::abort();
}

void RestoreAll() {
  Restore(gState->mMissionSnapshot0, kSaveMissionSnapshotSize);
  Restore(gState->mGameSnapshot0, kSaveGameSnapshotSize);
  Restore(gState->mOptionsSnapshot, kSaveOptionsSnapshotSize);
  Restore(gState->mMissionSnapshot1, kSaveMissionSnapshotSize);
  Restore(gState->mGameSnapshot1, kSaveGameSnapshotSize);
  Restore(gState->mGlobalSnapshot, kSaveGlobalSnapshotSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  gHeap = Heap_NewInMem2(4u << 20, "fuzz save data heap", 3);
  gState = new GameState();
  GameOptions_Init(&gOptions[0]);
  GameOptions_Init(&gOptions[1]);
  GameSettings_Init(&gSettings[0]);
  GameSettings_Init(&gSettings[1]);
  gState->mpWorkingOptions = &gOptions[0];
  gState->mpCommittedOptions = &gOptions[1];
  gState->mpWorkingSettings = &gSettings[0];
  gState->mpCommittedSettings = &gSettings[1];
  GameState::pGS = gState;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const bool global = data[0] & 1;
  ++data, --size;
  if (global) {
    std::vector<u8> file(kGlobalFileSize, 0);
    std::memcpy(file.data() + 4, data, size < kGlobalFileSize - 4 ? size : kGlobalFileSize - 4);
    be_store<u32>(file.data(), 0);
    be_store<u32>(file.data(), qorncrc32(0, file.data(), kGlobalFileSize));
    if (GameState::SetGlobalSaveData(file.data())) {
      RestoreAll();
      std::vector<u8> again(kGlobalFileSize);
      GameState::GetGlobalSaveData(again.data());
      if (!GameState::SetGlobalSaveData(again.data())) std::abort();
    }
    return 0;
  }
  std::vector<u8> file(kSaveGameFileSize, 0);
  // Equal shares of the input at the starts of the options and the five regions.
  const size_t share = size / 6;
  for (size_t i = 0; i < 6; ++i) {
    const size_t n = share < kGameParts[i].size ? share : kGameParts[i].size;
    std::memcpy(file.data() + kGameParts[i].offset, data + i * share, n);
  }
  be_store<u32>(file.data(), qorncrc32(0, file.data() + 64, kSaveGameFileSize - 64));
  if (GameState::SetSaveData(file.data())) {
    RestoreAll();
    std::vector<u8> again(kSaveGameFileSize);
    GameState::GetSaveData(again.data());
    if (!GameState::SetSaveData(again.data())) std::abort();
  }
  return 0;
}
