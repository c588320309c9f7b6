// The save flow: turns each save operation the game asks for (check the save data at
// boot, check the slots, load, save, delete a slot, recreate all save data) into a chain
// of storage-manager operations and of menus that the save script shows and the player
// answers. One state per operation kind, numbered steps inside each; the steps run once
// a frame from Update, and the storage manager's callbacks hand their outcome over as a
// posted message that the next Update takes.
//
// Every outcome becomes a menu id (a name CRC) and an option type handed to the save
// script through three script functions; the flow draws nothing itself and reads the
// player's answer from the controller.
#pragma once
#include "core/types.h"
#include "platform/os/osthread.h"
#include "save/savegame_include.h"
#include "script/vm.h"

struct Database;
struct Input;

// Script functions of the save script, by name CRC.
constexpr u32 kSaveScriptOpenMenu = 0x563D5A44;    // (menu, option type CRC, answers, value, nil, nil)
constexpr u32 kSaveScriptCloseMenu = 0x0C83844D;   // (menu)
constexpr u32 kSaveScriptUpdateMenu = 0x4371B134;  // (menu, selection + 1 or progress), once a frame

// Menu ids.
constexpr u32 kSaveMenuClose = 0;
constexpr u32 kSaveMenuBootChecking = 0x22344169;
constexpr u32 kSaveMenuBootNoData = 0x968BCA0D;
constexpr u32 kSaveMenuCreating = 0x0D46C76C;
constexpr u32 kSaveMenuProgress = 0x09682686;
constexpr u32 kSaveMenuDone = 0x2A920C01;
constexpr u32 kSaveMenuConfirmLoad = 0xA4513AAE;
constexpr u32 kSaveMenuLoading = 0x576038B4;
constexpr u32 kSaveMenuLoaded = 0xD461DB58;
constexpr u32 kSaveMenuConfirmOverwrite = 0xD3468B17;
constexpr u32 kSaveMenuSavingOver = 0xC22AB64B;
constexpr u32 kSaveMenuAutoSaving = 0x3A61BE6B;
constexpr u32 kSaveMenuSaving = 0x15F87F09;
constexpr u32 kSaveMenuConfirmDelete = 0x97820ACA;
constexpr u32 kSaveMenuDeleting = 0xA8BF281D;
constexpr u32 kSaveMenuDeleted = 0x7E6F5467;
constexpr u32 kSaveMenuDeletingAll = 0xA0FBBDDA;
constexpr u32 kSaveMenuRecreated = 0x808835D5;
constexpr u32 kSaveMenuDamaged = 0x442F1581;
constexpr u32 kSaveMenuCorrupt = 0x8D3A6145;
constexpr u32 kSaveMenuBusy = 0x4666C1EC;
constexpr u32 kSaveMenuNoBlocks = 0x67C60E1A;
constexpr u32 kSaveMenuNoFiles = 0x5A1AC9A2;
constexpr u32 kSaveMenuNoSaveData = 0xD4C7A7B7;
// A save the flash could not write (storage result 12): nothing was written, every save file is
// as it was.
constexpr u32 kSaveMenuNotSaved = 0x14DAAE51;  // "savemenu_notsaved"

// Results handed to the script's load-profiles callback.
constexpr u32 kSaveProfilesRead = 0x6F00DFB2;
constexpr u32 kSaveProfilesBadData = 0xF4A5B020;
constexpr u32 kSaveProfilesBusy = 0xCF9AA982;
constexpr u32 kSaveProfilesFailed = 0x34E10463;
constexpr u32 kSaveProfilesDeclined = 0xC32B3DD6;
constexpr u32 kSaveProfilesRefused = 0x9E8BA377;

constexpr int kSaveOptionTypes = 15;
constexpr int kSaveFileGroup = 83;
constexpr u32 kSaveSlots = 4;

class SaveGame {
 public:
  enum SAVEGAME_STATE : u32 {
    SAVEGAME_IDLE = 0,
    SAVEGAME_LOADGAMEFILE = 1,
    SAVEGAME_SAVEGAMEFILE = 2,
    SAVEGAME_LOADGLOBALFILE = 3,
    SAVEGAME_SAVEGLOBALFILE = 4,
    SAVEGAME_FORMATFILE = 5,
    SAVEGAME_FORMATALL = 6,
    SAVEGAME_BOOTCHECK = 7,
    SAVEGAME_CHECKGAMES = 8,
    SAVEGAME_STATES = 9,
  };

  typedef u32 (*SizeofFn)();
  typedef void (*GetFn)(void* buf);
  typedef int (*SetFn)(const void* buf);  // 1 when the image was taken over

  static SaveGame* mpInstance;

  // Keeps the six data callbacks (dir, title and count are not kept), queues the save
  // script and makes the script global "savegame".
  SaveGame(const char* dir, const char* title, int count, SizeofFn gameSizeof, GetFn gameGet, SetFn gameSet,
           SizeofFn globalSizeof, GetFn globalGet, SetFn globalSet);
  ~SaveGame();
  SaveGame(const SaveGame&) = delete;
  SaveGame& operator=(const SaveGame&) = delete;

  // File data base completion of the save script (self: the flow).
  static void StaticDataReady(Database* db, void* data, unsigned size, void* self);

  // Starting operations: 1 when started, 0 when refused (not idle, a slot outside 0
  // to 3, or Save while auto-save is off). A save into a slot whose damaged file the player
  // chose to keep writes nothing: it asks again whether that file is to be made anew (the
  // damaged-file menu of a failed save), and the file stays until the player says so.
  int BootCheck();
  int CheckGames(unsigned forSaving, unsigned withMenus);
  int Load(int slot, int ask);
  int Save(int slot, int autoSave, int nameId, int variant);
  int LoadGlobals();
  int SaveGlobals(int inUse);
  int Delete(int slot);
  int SwitchState(u32 state, u32 step);
  int isIdle() const { return mState == SAVEGAME_IDLE; }
  // The save-allowed flag (auto-save on) of the save flow: saves are refused while it is
  // clear; the title raises it. Nothing / 0 without a save flow.
  static void AllowSaving(int on) {
    if (mpInstance) mpInstance->mbAutoSaveOn = on ? 1 : 0;
  }
  static int IsSavingAllowed() { return mpInstance && mpInstance->mbAutoSaveOn; }
  void Render(int) {}

  // The storage manager's header table. A slot outside 0 to 3 is refused with a console
  // line and answers 0 (null for the name).
  int IsFileUsed(int slot);
  u32 GetSaveGameName(int slot);
  u32 GetSaveDescID(int slot);
  const char* GetSaveNameString(int slot);
  void InitSaveGame(unsigned slot);
  static void InitSaveGame(void* buf);
  static int SaveGameHdr_Sizeof() { return (int)sizeof(SaveGameHdr); }

  // The option types: the CRC that names the answer set, and the number of answers.
  static u32 OptionType2Crc(u32 type);
  static int MenuOptionSize(u32 type);

  // Posts a menu for the next Update and resets the selection.
  void ChangeMenu(u32 menuId, u32 optionType, s32 value, u32 extra);
  // Closes the menu shown and opens menuId (0: none) through the save script.
  void ChangeMenuNow(u32 menuId, u32 optionType, s32 value, u32 extra);
  // Moves the selection with UP and DOWN; the selection once confirmMask is pressed, else -1.
  int Selection_Update(Input* input, u32 confirmMask);
  // The common end of every operation: buffers freed, the menu closed, idle.
  void ExitState();

  void Update(Input* input, float dt);

  // The class table of "savegame", made once; DestroyNomvexClass lets it go.
  static VM::VMObject* GetClass();
  static void DestroyNomvexClass();
  static void DAllowUpdates(int nargs, int result);
  static void DSetDeleteCB(int nargs, int result);
  static void DSetLoadProfilesCB(int nargs, int result);
  static void DSetSaveCB(int nargs, int result);
  static void DIsAutoSaveOn(int nargs, int result);
  static void DSetAutoSave(int nargs, int result);

  static constexpr s32 kKeepStatus = -1;
  static constexpr f32 kKeepTimer = -1.0f;
  // One row of a storage callback's outcomes: for that result, the menu and option type
  // posted with the status (kKeepStatus: unchanged), the step to go on with, the timer
  // (kKeepTimer: unchanged) and the profile result (0: unchanged).
  struct Outcome {
    int result;
    u32 menu;
    u32 type;
    s32 status;
    u32 step;
    f32 timer = kKeepTimer;
    u32 profile = 0;
  };

  typedef void (SaveGame::*StepFn)(float dt);
  static const StepFn maStateAction[SAVEGAME_STATES];

  // Data callbacks.
  SizeofFn mpfGameSizeof;
  GetFn mpfGameGet;
  SetFn mpfGameSet;
  SizeofFn mpfGlobalSizeof;
  GetFn mpfGlobalGet;
  SetFn mpfGlobalSet;
  s8 mbGameLoaded = 0;      // a loaded image was taken over; the game state reads and clears it
  s8 mbUpdatesAllowed = 1;  // script "allowupdates"
  s8 mbAutoSaveOn = 1;      // every Save is refused while 0
  u32 mStatus = 0;          // 0 success, 1 failure or refusal
  u32 mScriptReady = 0;
  VM::VMObject* mpDeleteCB = nullptr;  // script functions, locked while held
  VM::VMObject* mpLoadProfilesCB = nullptr;
  VM::VMObject* mpSaveCB = nullptr;
  u32 mMenuOptionType = 8;
  s32 mSelection = 0;
  u32 mPostedMessage[4] = {};  // menu, option type, value, extra
  f32 mPostedTimer = 0.0f;
  u32 mPostedStatus = 0;
  u32 mPostedStep = 0;
  u32 mPostedApply = 0;
  OSSemaphore mSemaphore;
  void* mpBuffer[2] = {};  // 0: the image a save writes, 1: the image a load reads
  u32 mState = SAVEGAME_IDLE;
  u32 mStep = 0;
  f32 mTimer = 0.0f;
  u32 mSlot = 0;
  s8 mbAutoSave = 0;
  s8 mbSlotUsed = 0;  // SaveGlobals keeps its in-use flag here
  s8 mbTargetGameFile = 0;
  s8 mbWriting = 0;  // the storage manager is writing (GameState::isSaving)
  s8 mbWithMenus = 0;
  s8 mbMessagePosted = 0;
  s8 mbForSaving = 0;
  Input* mpInput = nullptr;
  u32 mMenuShown = 0;
  u32 mProfileResult = kSaveProfilesRead;
  u8 mKeptDamaged = 0;  // bit per slot: its file was found damaged and the player kept it

 private:
  // The player chose to keep the slot's damaged file: saves into it ask first.
  void KeepDamaged(u32 slot);
  void State_Idle(float dt);
  void State_LoadGameFile(float dt);
  void State_SaveGameFile(float dt);
  void State_LoadGlobalFile(float dt);
  void State_SaveGlobalFile(float dt);
  void State_FormatFile(float dt);
  void State_FormatAll(float dt);
  void State_BootCheck(float dt);
  void State_CheckGames(float dt);

  // A callback's outcome: the menu with the status (kKeepStatus: unchanged), the step to
  // go on with and the timer (kKeepTimer: unchanged), adopted together by the next Update.
  void Post(u32 menuId, u32 optionType, s32 status, u32 step, f32 timer = kKeepTimer);
  // Posts the row of the result; a result without a row fails the operation (false).
  bool PostOutcome(const Outcome* rows, int count, int result);
  template <int N>
  bool PostOutcome(const Outcome (&rows)[N], int result) {
    return PostOutcome(rows, N, result);
  }
  // Every other result: failure, end.
  void Fail();
  // The answer of a question step (-1: none yet).
  int Answer();
  // Question steps: 0 fails and ends, 1 goes on with yesStep.
  void Confirm(u32 yesStep);
  // Question steps after a failure: 0 goes on without saving (auto-save off), 1 returns
  // to the system menu; both end.
  void GoOnWithoutSavingOrQuit();
  void TimerStep(float dt);
  // Ends and goes on with FormatFile at step 50 on a game file.
  void EndThenFormatFile(u32 slot);
  // An image buffer of size bytes (alignment 5), the old one freed; without one the
  // operation fails (null).
  void* NewBuffer(int which, u32 size);
  void FreeBuffers();
  // A storage-manager start that was refused: failure, end.
  bool Started(int started, const char* what);
  void CallProfiles(u32 result);
  void CallBackProfileResult() { CallProfiles(mProfileResult); }
  bool SlotOk(s64 slot, const char* who) const;
  u32 GameSize() const { return mpfGameSizeof ? mpfGameSizeof() : 0; }
  u32 GlobalSize() const { return mpfGlobalSizeof ? mpfGlobalSizeof() : 0; }
  static void SetScriptCB(VM::VMObject** slot, int nargs, const char* syntax);

  static SaveGame* Of(void* user);
  static void CheckTitleCB(int result, void* user);
  static void BootCheckCB(int result, void* user);
  static void CheckGames_TitleCB(int result, void* user);
  static void CheckGamesSaveCB(int result, void* user);
  static void CheckGamesLoadCB(int result, void* user);
  static void CheckGamesNoMsgCB(int result, void* user);
  static void CheckGamesReserveCB(int result, void* user);
  static void LoadCB(int result, void* user);
  static void SaveCB(int result, void* user);
  static void LoadGlobalCB(int result, void* user);
  static void FormatFileCB(int result, void* user);
  static void FormatAllDeleteCB(int result, void* user);
  static void FormatAllReserveCB(int result, void* user);
  void CheckGamesHeadersCB(int result, bool loading);

  bool mbProfileCalledBack = false;  // step 74 has called the load-profiles callback
};
