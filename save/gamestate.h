// The game state: options, persistence, the save images and the save interface (what
// the engine needs so far).
#pragma once
#include "core/types.h"
#include "resources/db.h"
#include "save/savegame_include.h"

class PersistenceMgr;
struct GameOptions;
struct GameSettings;

class GameState {
 public:
  // 0 when no game state exists, else non-zero while a save is being written.
  static int isSaving();

  // The mission store and the game store of saved object state (null without a game state).
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  // The id XORed into the persistence keys of global-save objects (0 without a game state).
  static u32 GetGlobalSaveID();
  static void SetGlobalSaveID(u32 id);
  // Hands the object model the three calls above.
  static void InstallPersistenceCalls();

  // The text language from the console's language setting: German, Spanish, French,
  // Italian and Dutch have their own, every other setting gives English. The options
  // record is not read.
  static TextLanguage_t Language();
  // The user volumes of effects, music and voice from the working options; 1.0, 0.6
  // and 1.0 while no game state holds options.
  static float VolumeSfx();
  static float VolumeBgm();
  static float VolumeVo();
  // Hands the sound layer the language and the three volumes.
  static void InstallSoundCalls();

  // The data callbacks of the save flow. A game file image: header, committed options
  // and the five snapshot regions, with a CRC of everything after the header.
  static u32 SavedataSizeof();
  // Fills a game file image of SavedataSizeof() bytes.
  static void GetSaveData(void* buf);
  // Takes a game file image over: 1 when its CRC matches and every region holds a
  // store image within the region, else 0 and nothing changes. The header is not read.
  static int SetSaveData(const void* buf);
  // The global file image: committed settings and the global snapshot.
  static u32 GlobalSavedataSizeof();
  // Sets the in-use flag of both settings records and fills a global file image.
  static void GetGlobalSaveData(void* buf);
  // Takes a global file image over, as SetSaveData.
  static int SetGlobalSaveData(const void* buf);

  static GameState* mpGameState;
  u8 mbWriting = 0;        // stands for the save flow's writing flag while no save flow exists
  u32 mSaveNameID = 0;     // string id naming the next save
  u32 mDescriptionID = 0;  // string id of the save description
  char mProfileName[12] = {};
  PersistenceMgr* mpMissionPersistence = nullptr;
  u8 mMissionSnapshot0[kSaveMissionSnapshotSize] = {};
  PersistenceMgr* mpGamePersistence = nullptr;
  u8 mGameSnapshot0[kSaveGameSnapshotSize] = {};
  u8 mMissionSnapshot1[kSaveMissionSnapshotSize] = {};
  u8 mGameSnapshot1[kSaveGameSnapshotSize] = {};
  PersistenceMgr* mpOptionsPersistence = nullptr;
  u8 mOptionsSnapshot[kSaveOptionsSnapshotSize] = {};
  PersistenceMgr* mpGlobalPersistence = nullptr;
  u8 mGlobalSnapshot[kSaveGlobalSnapshotSize] = {};
  GameSettings* mpWorkingSettings = nullptr;
  GameSettings* mpCommittedSettings = nullptr;  // written to and read from the global file
  GameOptions* mpWorkingOptions = nullptr;
  GameOptions* mpCommittedOptions = nullptr;  // written to and read from a game file
  u32 mGlobalSaveID = 0;
};
