// The game state: the one record that holds the persistence stores with their checkpoint
// snapshots, the working and committed options and settings, the save flow and the save
// requests of the game, the profile name and the current slot. Main thread only.
#pragma once
#include "core/types.h"
#include "resources/db.h"
#include "save/savegame_include.h"

class PersistenceMgr;
class SaveGame;
struct GameOptions;
struct GameSettings;
struct Heap;
struct Input;
struct SystemCnf;

// The overlay lies above the game state: it hands over its system-condition count (a
// system message is up while it is above 0). Null: no overlay, the count is 0.
typedef int (*GameStateSystemConditionFn)();
void GameState_SetSystemConditionCall(GameStateSystemConditionFn fn);

// The text language of a console language: German, Spanish, French, Italian and Dutch
// have their own, every other setting gives English.
TextLanguage_t GameState_TextLanguageOf(u8 consoleLanguage);

class GameState {
 public:
  // Save requests, started by Update once the save flow is idle.
  enum Request : u32 {
    REQUEST_NONE = 0,
    REQUEST_AUTOSAVE = 1,
    REQUEST_SAVE_ASK = 2,
    REQUEST_SAVE = 3,
    REQUEST_LOAD = 4,
    REQUEST_SAVE_GLOBALS = 5,
    REQUEST_LOAD_GLOBALS = 6,
    REQUEST_DELETE = 7,
    REQUEST_BOOTCHECK = 8,
    REQUEST_CHECK_LOADING = 9,
    REQUEST_CHECK = 10,
    REQUEST_CHECK_SAVING = 11,
  };
  static constexpr const char* kHeapName = "PersistenceMgr Heap";

  // ---- Creation and frame
  // Nothing when the record exists. heapKB: the console size of the stores' heap.
  static void Create(const SystemCnf* cnf, int heapKB, const char* title, int count);
  static void Destroy();
  // The storage manager's step, the save flow's frame, then the save requests.
  static void Update(Input* input, float dt);
  static void Render();
  // 0 while a system message is up; else 1 when no save runs (or an auto-save has just
  // been started this frame), else 0.
  static int isIdle();
  // 0 when no game state exists, else non-zero while a save is being written.
  static int isSaving();

  // ---- Save requests: 1 when recorded, 0 when refused because a save operation runs.
  // A later request replaces one not started yet.
  static int McBootCheck();
  static int McAutoSave();
  static int McLoadGlobal(int mode);
  static int McStatusLoading();
  static int McStatusSaving();
  static int McStatusNewGame();
  // Mode 0 asks before loading. A refused load leaves the slot and the load mode alone.
  static int McLoad(unsigned slot, int mode);
  // The slot becomes current even when refused. ask: ask before overwriting a used slot.
  static int McSave(unsigned slot, int ask);
  // -1: the current slot.
  static void DeleteProfile(int slot);

  // ---- Slots and headers (slots 0 to 3)
  static int NumSaveHeaders() { return 4; }
  static int isSaveUsed(int slot);
  static u32 GetSaveGameName(int slot);
  static u32 GetSaveDescID(int slot);
  static const char* GetSaveNameString(int slot);
  static int IsSaveStatusOK();
  static void SetCurrentSaveIndex(int slot);
  static int GetCurrentSaveIndex();
  // Copies at most 11 characters of name and makes slot current.
  static void SetProfile(const char* name, int slot);
  static void SetDefaultSaveString(const char* text);
  static const char* GetDefaultSaveString();
  static void SetSaveGameName(u32 id);
  static void SetDefaultSaveDescription(u32 id);
  static u32 GetDefaultSaveDescription();
  static void FlushHeader(unsigned slot);

  // ---- Persistence stores and checkpoints
  // The mission store and the game store of saved object state (null without a game state).
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  // The id XORed into the persistence keys of global-save objects (0 without a game state).
  static u32 GetGlobalSaveID();
  static void SetGlobalSaveID(u32 id);
  // Hands the object model the three calls above.
  static void InstallPersistenceCalls();
  // Commit: the store's image into snapshot i (0, or 1 for any nonzero i), unless it is
  // larger than the snapshot. Cancel: the store's blocks from snapshot i. Flush: empty.
  static void CommitMission(int i);
  static void CancelMission(int i);
  static void FlushMission();
  static void CommitGame(int i);
  static void CancelGame(int i);
  static void FlushGame();
  // The options store into its snapshot, then the working options become committed.
  static void CommitOptions();
  // The options store from its snapshot, the committed options back into the working ones.
  static void CancelOptions();
  // Empties the options store and resets the working options.
  static void FlushOptions();
  static void CancelGlobal();

  // ---- Options: the working options.
  // The text language from the console's language setting: German, Spanish, French,
  // Italian and Dutch have their own, every other setting gives English. The options
  // record is not read.
  static TextLanguage_t Language();
  static void LanguageSet(s32 lang);
  static s32 ScreenAdjustX();
  static s32 ScreenAdjustY();
  static void ScreenAdjustSet(s32 x, s32 y);
  static s32 isSubtitlesDisplayed();
  static void DisplaySubtitlesSet(s32 on);
  static u32 isYawInverted();
  static void YawInvertedSet(s32 on);
  static u32 isPitchInverted();
  static void PitchInvertedSet(s32 on);
  static u32 isSprayToggle();
  static void SprayToggleSet(s32 on);
  static u32 isVibrationOn();
  static void VibrationSet(s32 on, s32 feedback);
  static s32 ControllerLayout();
  static void ControllerLayoutSet(s32 layout);
  static f32 AimDeadZone();
  static void AimDeadZoneSet(f32 v);
  static f32 AimSpeed();
  static void AimSpeedSet(f32 v);
  static f32 AimAcc();
  static void AimAccSet(f32 v);
  static s32 AudioOutput();
  static void AudioOutputSet(s32 mode);
  // The user volumes of effects, music and voice from the working options; 1.0, 0.6
  // and 1.0 while no game state holds options.
  static float VolumeSfx();
  static float VolumeBgm();
  static float VolumeVo();
  static void VolumeSfxSet(f32 v);
  static void VolumeBgmSet(f32 v);
  static void VolumeVoSet(f32 v);
  // Effects and voice 1.0, music 0.6, stereo.
  static void AudioDefaultsRestore();
  // Hands the sound layer the language and the three volumes.
  static void InstallSoundCalls();

  // The data callbacks of the save flow. A game file image: header, committed options
  // and the five snapshot regions, with a CRC of everything after the header.
  static u32 SavedataSizeof();
  // Fills a game file image of SavedataSizeof() bytes.
  static void GetSaveData(void* buf);
  // Takes a game file image over: 1 when its CRC matches and every region holds a
  // store image within the region, else 0 and nothing changes. The header is not read.
  // Its console lines name the file the caller names (platform/os/reportfile.h).
  static int SetSaveData(const void* buf);
  // The global file image: committed settings and the global snapshot.
  static u32 GlobalSavedataSizeof();
  // Sets the in-use flag of both settings records and fills a global file image.
  static void GetGlobalSaveData(void* buf);
  // Takes a global file image over, as SetSaveData.
  static int SetGlobalSaveData(const void* buf);

  static GameState* pGS;
  SaveGame* mpSaveGame = nullptr;
  u32 mBusy = 0;           // from the frame a save operation starts until the flow is idle
  u32 mSaveNameID = 0;     // string id naming the next save
  u32 mDescriptionID = 0;  // string id of the save description
  s8 mCurrentSlot = 0;     // 0 to 3
  s8 mDeleteSlot = 0;
  char mProfileName[12] = {};
  u32 mRequest = REQUEST_NONE;
  Heap* mpHeap = nullptr;  // holds the four stores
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
  u32 mLoadMode = 0;
  u32 mGlobalSaveID = 0;
  u8 mbWriting = 0;  // stands for the save flow's writing flag while no save flow exists
};
