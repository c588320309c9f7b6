// Missions and the mission manager. A level is played as a sequence of missions: each is a
// "mission" descriptor (level files, script functions, movies, the hero's descriptor,
// checkpoints, ambient light, loading screens) made into a `Mission`, which is also a script
// object whose table the mission's functions receive. `MissionMgr` owns the current mission,
// drives it through loading, pre-start, start and running, writes checkpoint records into the
// game state's persistence stores, runs a countdown for scripts, loads saved games for the
// menu scripts and raises the flags the game flow polls. Missions also decide which level
// objects exist and ask the agent pool for agents. Main thread only.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

struct GammaRampDesc;

constexpr u32 kMissionDescType = 0x9067F23C;   // CRC-32 of "mission"
constexpr u32 kMinigameDescType = 0x9451F6B3;  // CRC-32 of "minigame"
constexpr int kMissionMaxFiles = 10;
constexpr int kMissionMaxLockObjects = 100;
constexpr int kMissionMaxCheckpoints = 32;
constexpr int kMissionTextSize = 64;

// The next-mission names with a meaning of their own.
constexpr u32 kNextMissionGameOver = 0xE2CDA966;
constexpr u32 kNextMissionTitle = 0x2B36786B;  // CRC-32 of "title"
constexpr u32 kNextMissionGameFailed = 0x26803664;

// "minigame": what the screens and scripts of a minigame read; the manager only asks
// whether a mission has one.
struct MinigameDesc {
  be_s32 isRoundPersistent;
  be_s32 minPlayers;
  be_s32 maxPlayers;
  be_u32 titleTexture;
  be_u32 player1Message;
  be_u32 player2Message;
  be_s32 showScore;
  be_u32 endRoundFunc;
  be_u32 startFunc;
  be_u32 title;
  be_u32 lines[8];
};
static_assert(sizeof(MinigameDesc) == 72 && offsetof(MinigameDesc, lines) == 40);

struct MissionCheckpointDesc {
  be_u32 marker;
  be_u32 carMarker;
  be_u32 airplaneMarker;
  be_u32 spline;
  be_u32 saveName;
};
static_assert(sizeof(MissionCheckpointDesc) == 20);

struct MissionFileDesc {
  char name[kMissionTextSize];
  u8 unused[64];
};

// "mission": 2,744 bytes, its three lists with their counters.
struct MissionDesc {
  be_u32 preload;         // called once the level is loaded
  be_u32 unload;          // called when the mission object is deleted
  be_u32 startup;         // called when the mission starts running
  be_u32 update;          // called every frame while running
  be_u32 cleanup;         // called when the mission finishes
  be_u32 camUpdate;       // called every frame while running, with the rail-camera zone
  be_u32 preStartup;      // called before start-up
  be_u32 preStartupDone;  // polled until it returns true
  be_u32 player1Create;
  be_u32 player2Create;
  char cityPath[kMissionTextSize];
  char cityFile[kMissionTextSize];
  char preMovie[kMissionTextSize];
  char preMovieB[kMissionTextSize];
  be_u32 preMovieSubtitle;
  be_u32 preMovieBSubtitle;
  char postMovie[kMissionTextSize];
  be_u32 postMovieSubtitle;
  be_u32 playerDesc;
  be_s32 numFiles;
  MissionFileDesc files[kMissionMaxFiles];
  be_s32 numLockObjects;
  be_u32 lockObjects[kMissionMaxLockObjects];
  be_s32 numCheckpoints;
  MissionCheckpointDesc checkpoints[kMissionMaxCheckpoints];
  be_ptr<MinigameDesc> minigame;  // read as a name; the fix-up puts the record there
  be_s32 fadeAtEnd;
  be_s32 isHub;
  be_f32 r, g, b;  // ambient light
  be_u32 loadTopScreen;
  be_u32 loadBottomScreen;
  be_u32 globalSaveId;
};
static_assert(sizeof(MissionDesc) == 2744);
static_assert(offsetof(MissionDesc, cityPath) == 40 && offsetof(MissionDesc, postMovie) == 304 &&
              offsetof(MissionDesc, playerDesc) == 372 && offsetof(MissionDesc, files) == 380 &&
              offsetof(MissionDesc, numLockObjects) == 1660 && offsetof(MissionDesc, numCheckpoints) == 2064 &&
              offsetof(MissionDesc, checkpoints) == 2068 && offsetof(MissionDesc, minigame) == 2708 &&
              offsetof(MissionDesc, r) == 2720 && offsetof(MissionDesc, globalSaveId) == 2740);

// Persistence records (big-endian, part of the saved games).
constexpr u32 kMissionRecordKey = kMissionDescType;  // in the game and in the mission store
constexpr u32 kDeadAgentRecordKey = 0x9E9C46B7;      // in the mission store
constexpr int kSavedTableArea = 1024;
constexpr int kMaxDeadAgents = 255;

// Game store: the current or next mission and the global "missionmgr".save table.
struct MissionGameRecord {
  be_u32 mission;
  char save[kSavedTableArea];
};
static_assert(sizeof(MissionGameRecord) == 1028);

// Mission store: the checkpoint reached and the mission table's "save" field.
struct MissionCheckpointRecord {
  be_s32 checkpoint;
  be_u32 startMarker;  // a marker that replaces the checkpoint's (nothing sets it)
  char save[kSavedTableArea];
};
static_assert(sizeof(MissionCheckpointRecord) == 1032);

// Mission store: the agents that died in the mission.
struct DeadAgentRecord {
  be_s32 count;
  be_u32 ids[kMaxDeadAgents];
};
static_assert(sizeof(DeadAgentRecord) == 1024);

class Mission : public NomvexObject {
 public:
  enum State : s32 {
    kLoading = 1,      // level files queued
    kPreloadWait = 2,  // waiting for the preload
    kLoaded = 3,       // loaded (also after finishing)
    kStarting = 4,
    kRunning = 5,
    kPreStarting = 6,
  };

  explicit Mission(u32 id);
  ~Mission() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;

  void Start();
  void Finish();
  void Update(float dt);
  u32 GetLoadingScreenTop() const;
  u32 GetLoadingScreenBottom() const;
  // Entry index of the script table's "ai" field becomes nil.
  void ClrAiTable(int index);
  // Appends an identity to the dead-agent list (made empty first when missing); a full
  // list keeps what it has and says so.
  void DeadAiSave(int identity);
  // Whether the identity is in the dead-agent list.
  bool IsDeadAi(u32 identity) const;
  // The checkpoint of that index, or null (with a console line) past the list or without a record.
  const MissionCheckpointDesc* Checkpoint(int index) const;

  // The script table when it has been made (null before).
  VM::VMObject* ScriptTable() const { return mpNomvexTable; }

  // Calls the mission function named crc (0: none) with the arguments; true when it ran.
  bool CallFunction(u32 crc, const VM::VarType* args, int nargs, VM::VarType* result = nullptr);

  // ---- The "mission" script class
  static void DestroyNomvexClass();
  static void DFinish(int nargs, int result);
  static void DFail(int nargs, int result);
  static void DFailDueToBlackout(int nargs, int result);
  static void DSetCheckpoint(int nargs, int result);
  static void DGetCheckpoint(int nargs, int result);
  static void DGetDelta(int nargs, int result);
  static void DAiCreateTable(int nargs, int result);
  static void DRestartCheckpoint(int nargs, int result);
  static void DGetName(int nargs, int result);
  static void DLockLoadingScreen(int nargs, int result);

  u32 mId;
  const GammaRampDesc* mpGammaRamp = nullptr;
  const MissionDesc* mpDesc = nullptr;
  s32 mCheckpoint = 0;
  u8 mCheckpointReached = 0;
  u32 mStartMarkerOverride = 0;
  u8 mFinished = 0;
  u32 mNextMission = 0;
  u8 mFailed = 0;
  u8 mFailedByBlackout = 0;
  s32 mState = 0;
  u32 mRailCamZone = 0;
  u8 mRestartRequest = 0;
  u8 mCheckpointSetThisRun = 0;
  u8 mLoadingScreenLocked = 0;
  u8 mLoadingScreenReleased = 0;
  f32 mLastDelta = 0.0f;
};

class MissionMgr {
 public:
  enum State : s32 { kIdle = 0, kRunning = 1, kLoadingGame = 2, kSaving = 3 };
  // The id the object filter compares with while no mission is current.
  static constexpr u32 kNoMissionId = 0x56D2ACC0;

  static void Create();
  static void Destroy();
  // Makes the Mission of id (of the game record's mission for 0) current.
  static void CreateMission(int id);
  static void DestroyMission();
  // The mission a new game starts with: stored in the game record, the mission store
  // flushed, both stores committed to snapshot 0.
  static void NewMissionGameState(int id);
  static void LoadMission();
  static int IsMissionLoaded();
  static void MissionPreStartup();
  static int IsMissionPreStartupDone();
  static void StartMission();
  static void FinishMission();
  static void AbandonMission();
  static void Update(float dt);
  static void Render() {}

  // ---- Queries for the game flow (empty answers without a mission)
  static void GetMissionCityData(char* path, char* file);
  static const char* GetMissionPreMovie(int n);
  static u32 GetMissionPreMovieSubtitle(int n);
  static const char* GetMissionPostMovie();
  static u32 GetMissionPostMovieSubtitle();
  static void GetMissionCheckpointMarker(u32* marker, u32* carMarker, u32* airplaneMarker, u32* spline);
  static int IsMissionFadeAtEnd();
  static int IsMissionSucceeded();
  // Read-and-clear flags.
  static int IsRestarting();
  static int IsRestart();
  static int IsNextMission();
  static int IsGameOver();
  static int IsGameFailed();
  static int IsReturnToTitle();
  static int WasAbleToSwitchToPlayer1Controller(int answer);
  static int WasAbleToSwitchToPlayer2Controller(int answer);
  // The object filter of level data: 1 when the object's mission id is 0, or the current
  // mission's id, or (with no mission current) 0x56D2ACC0.
  static int IsObjectActive(u32 missionId);
  // The current mission's id (kNoMissionId while there is none).
  static u32 CurrentMissionId();
  // The player descriptor of the current mission (0 without one).
  static u32 CurrentPlayerDesc();
  static Mission* CurrentMission() { return mpMgr ? mpMgr->mpMission : nullptr; }

  // ---- The "missionmgr" script class
  static void DestroyNomvexClass();
  static void DStartCountdown(int nargs, int result);
  static void DStopCountdown(int nargs, int result);
  static void DCountdown(int nargs, int result);
  static void DAddCountdownTime(int nargs, int result);
  static void DSetCountdownCallback(int nargs, int result);
  static void DGetCurrentMission(int nargs, int result);
  static void DSaveGame(int nargs, int result);
  static void DLoadGame(int nargs, int result);
  static void DDoGoNextLevel(int nargs, int result);
  static void DIsGameLoaded(int nargs, int result);

  static MissionMgr* mpMgr;
  // A mission was finished normally since the last start: the next start auto-saves.
  static u8 sisPreviousMissionFinished;

  s32 mState = kIdle;
  s32 mStep = 0;
  s32 mReturnState = kIdle;
  f32 mRunningTime = 0.0f;
  u8 mCountdownActive = 0;
  f32 mCountdown = 0.0f;
  VM::VMObject* mpCountdownCB = nullptr;  // locked while held
  VM::VMObject* mpLoadCB = nullptr;       // locked while held
  u8 mRestart = 0;
  u8 mGameOver = 0;
  u8 mGameFailed = 0;
  u8 mNextMission = 0;
  u8 mSucceeded = 0;
  u8 mReturnToTitle = 0;
  u8 mAutoSave = 0;
  VM::VarType mLoadValue = {};
  s32 mSlot = 0;
  u8 mSwitchToPlayer1 = 0;
  u8 mSwitchToPlayer2 = 0;
  s32 mSwitchAnswer = 0;
  s32 mBothControllers = 0;
  Mission* mpMission = nullptr;
  s32 mPreStartupMarker = 6;

  // Writes a checkpoint record (the player's state, the mission record, the objects' states,
  // the global save table) and commits both stores to snapshot 0.
  void WriteCheckpointRecord();

 private:
  MissionMgr();
  ~MissionMgr();
  void UpdateLoadGame();
  void EndLoadGame(bool ok);
};

// Registers "mission" and "minigame".
void MissionDesc_Register();
// Puts the "minigame" record named by a mission's "minigamedesc" in its place (null when
// none exists); safe to run again.
void MissionDesc_Fixup(void* record);
