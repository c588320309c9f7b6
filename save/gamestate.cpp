// The game state: the stores and their checkpoint snapshots, the options and settings
// records, the save requests started on the save flow, and the game and global file images.
#include "save/gamestate.h"

#include <cstdio>
#include <cstring>

#include "core/heapsizes.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/systemcnf.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "platform/sc/sc.h"
#include "save/gameoptions.h"
#include "save/gamesettings.h"
#include "save/mcmgr_wii.h"
#include "save/savegame.h"
#include "sound/soundmgr.h"

// Null before Create and after Destroy. Only some functions test it; the others need Create to
// have run.
GameState* GameState::pGS = nullptr;

namespace {

// Optional. While it returns a positive number, isIdle answers 0 whatever the save flow is doing.
GameStateSystemConditionFn gSystemCondition = nullptr;

const char kDefaultProfile[] = "_default";

// At most 11 characters, the rest of the field zero.
void CopyProfileName(char (&dst)[12], const char* src) {
  // Stops one short of the field, so a terminator always fits: "_default" copies 8 characters and
  // zeroes 4. The zeros also wipe the end of a longer name that was there before, which would
  // otherwise go into the save header.
  const size_t n = strnlen(src, sizeof dst - 1);
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, sizeof dst - n);
}

// The 64-bit parameter takes int and unsigned slots without wrapping: -1 stays -1, and an unsigned
// 0xFFFFFFFF stays 4294967295, so both are refused.
bool SlotOk(s64 slot, const char* who) {
  if (slot >= 0 && slot < 4) return true;
  OSReport("GameState::%s - Error, slot %lld is not a game slot (0 to 3)\n", who, (long long)slot);
  return false;
}

GameState* GS() { return GameState::pGS; }
GameOptions* Working() { return GS()->mpWorkingOptions; }

// A store's image into a snapshot unless it is larger than the snapshot.
void Commit(PersistenceMgr* store, u8* snapshot, u32 capacity, const char* name) {
  // SavegameSave is given no capacity, so the size has to be compared before it runs. An image
  // that is too large leaves the snapshot with its last committed content.
  const u32 size = store->SavegameSizeof();
  if (size > capacity) {
    OSReport("GameState - Error, the %s store image of %u bytes is larger than its %u-byte snapshot: not committed\n",
             name, size, capacity);
    return;
  }
  store->SavegameSave(snapshot);
}

}  // namespace

void GameState_SetSystemConditionCall(GameStateSystemConditionFn fn) { gSystemCondition = fn; }

// ---- Creation and frame ----------------------------------------------------------------------

void GameState::Create(const SystemCnf* cnf, int heapKB, const char* title, int count) {
  // A second call keeps the existing state and ignores its arguments.
  if (pGS) return;
  GameState* gs = new GameState;
  // Set this early because AudioDefaultsRestore below reaches the working options through pGS.
  pGS = gs;
  // The options and the settings exist twice: setters change the working copy, while the committed
  // copy is what a file image holds and what a cancel goes back to.
  gs->mpWorkingOptions = static_cast<GameOptions*>(_Mem_AllocAlign(GameOptions_Sizeof(), 7));
  gs->mpCommittedOptions = static_cast<GameOptions*>(_Mem_AllocAlign(GameOptions_Sizeof(), 7));
  gs->mpWorkingSettings = static_cast<GameSettings*>(_Mem_AllocAlign(GameSettings_Sizeof(), 7));
  gs->mpCommittedSettings = static_cast<GameSettings*>(_Mem_AllocAlign(GameSettings_Sizeof(), 7));
  GameOptions_Init(gs->mpWorkingOptions);
  GameOptions_Init(gs->mpCommittedOptions);
  GameSettings_Init(gs->mpWorkingSettings);
  GameSettings_Init(gs->mpCommittedSettings);
  // GameOptions_Init only stored the volumes and the output mode; this sends them to the sound
  // manager.
  AudioDefaultsRestore();
  CopyProfileName(gs->mProfileName, kDefaultProfile);
  // The save flow gets the functions that size, fill and take in both file images, so a save or
  // load reaches back into this class through them.
  gs->mpSaveGame = new SaveGame(cnf ? cnf->saveId : "", title ? title : "", count * 2, SavedataSizeof, GetSaveData,
                                SetSaveData, GlobalSavedataSizeof, GetGlobalSaveData, SetGlobalSaveData);
  // The stores' tables and blocks are native: the console size scaled as every native heap.
  const u32 heapSize = (u32)heapKB * 1024u * kNativeHeapFactor;
  // The four stores share this one heap, so Destroy has to delete them before it.
  gs->mpHeap = Heap_NewInMem2(heapSize, kHeapName, 3);
  Heap_DisableTracking(gs->mpHeap);
  gs->mpMissionPersistence = new PersistenceMgr(gs->mpHeap);
  gs->mpGamePersistence = new PersistenceMgr(gs->mpHeap);
  gs->mpOptionsPersistence = new PersistenceMgr(gs->mpHeap);
  gs->mpGlobalPersistence = new PersistenceMgr(gs->mpHeap);
  // Every snapshot starts empty, the second ones too: a cancel or a save from one that
  // was never committed then holds no blocks.
  std::memset(gs->mMissionSnapshot0, 0, sizeof gs->mMissionSnapshot0);
  std::memset(gs->mGameSnapshot0, 0, sizeof gs->mGameSnapshot0);
  std::memset(gs->mMissionSnapshot1, 0, sizeof gs->mMissionSnapshot1);
  std::memset(gs->mGameSnapshot1, 0, sizeof gs->mGameSnapshot1);
  std::memset(gs->mOptionsSnapshot, 0, sizeof gs->mOptionsSnapshot);
  std::memset(gs->mGlobalSnapshot, 0, sizeof gs->mGlobalSnapshot);
}

void GameState::Destroy() {
  GameState* gs = pGS;
  if (!gs) return;
  // The owners go first: the save flow, then the stores, then the heap the stores were given.
  // Deleting the heap earlier would pull the memory from under the stores.
  delete gs->mpSaveGame;
  delete gs->mpMissionPersistence;
  delete gs->mpGamePersistence;
  delete gs->mpOptionsPersistence;
  delete gs->mpGlobalPersistence;
  if (gs->mpHeap) Heap_Delete(gs->mpHeap);
  Mem_Free(gs->mpWorkingOptions);
  Mem_Free(gs->mpCommittedOptions);
  Mem_Free(gs->mpWorkingSettings);
  Mem_Free(gs->mpCommittedSettings);
  delete gs;
  // With the pointer null again, the getters that test it return their defaults, and Create can
  // build a new state.
  pGS = nullptr;
}

// One frame: the card manager and the save flow advance first, then a finished operation is
// closed, and last a recorded request is started. mBusy links the halves: it is set once the flow
// has work and cleared when the flow is idle again, and meanwhile Record refuses new requests.
void GameState::Update(Input* input, float dt) {
  GameState* gs = pGS;
  McMgr_Wii::Instance()->Update();
  SaveGame* flow = gs->mpSaveGame;
  flow->Update(input, dt);
  if (gs->mBusy) {
    if (flow->isIdle()) {
      // Read and cleared together, so one load is taken over once.
      const bool loaded = flow->mbGameLoaded != 0;
      flow->mbGameLoaded = 0;
      if (loaded) {
        // The loaded slot's name and description become the ones the next save writes. A null name
        // or a description of 0 keeps the present value.
        if (const char* name = flow->GetSaveNameString(gs->mCurrentSlot)) CopyProfileName(gs->mProfileName, name);
        if (const u32 desc = flow->GetSaveDescID(gs->mCurrentSlot)) gs->mDescriptionID = desc;
      }
      gs->mRequest = REQUEST_NONE;
      gs->mBusy = 0;
    }
  }
  // Steps 4 and 5 look at the flow as it was before either: an auto-save started here
  // makes the game state busy only from the next frame.
  if (!gs->mBusy && !flow->isIdle()) {
    // The flow is at work although no start below set mBusy, as happens in the frame after an
    // auto-save began. Marking it here makes Record refuse requests until the flow is idle.
    gs->mBusy = 1;
  } else if (!gs->mBusy) {
    int started = 0;
    switch (gs->mRequest) {
      case REQUEST_AUTOSAVE:
        flow->Save(gs->mCurrentSlot, 1, (int)gs->mSaveNameID, 0);  // busy from the next frame
        break;
      case REQUEST_SAVE_ASK:
        started = flow->Save(gs->mCurrentSlot, 0, (int)gs->mSaveNameID, 0);
        break;
      // The same call as for REQUEST_SAVE_ASK except for the last argument, which is 1 here and 0
      // there.
      case REQUEST_SAVE:
        started = flow->Save(gs->mCurrentSlot, 0, (int)gs->mSaveNameID, 1);
        break;
      case REQUEST_LOAD:
        // The mode is turned round: mode 0 passes 1, and any other mode passes 0. It is reset
        // afterwards, so it serves one load only.
        started = flow->Load(gs->mCurrentSlot, gs->mLoadMode == 0);
        gs->mLoadMode = 0;
        break;
      case REQUEST_SAVE_GLOBALS:
        started = flow->SaveGlobals(GameSettings_InUse(gs->mpWorkingSettings));
        break;
      case REQUEST_LOAD_GLOBALS:
        started = flow->LoadGlobals();
        break;
      case REQUEST_DELETE:
        // Uses its own slot, not the current one; DeleteProfile fills it in.
        started = flow->Delete(gs->mDeleteSlot);
        break;
      case REQUEST_BOOTCHECK:
        started = flow->BootCheck();
        break;
      case REQUEST_CHECK_LOADING:
        started = flow->CheckGames(0, 1);
        break;
      case REQUEST_CHECK:
        started = flow->CheckGames(0, 0);
        break;
      case REQUEST_CHECK_SAVING:
        started = flow->CheckGames(1, 1);
        break;
      default:
        break;
    }
    // When the flow returns 0, the game state stays free. The request is dropped either way and is
    // not tried again, so the caller has to record it anew.
    if (started) gs->mBusy = 1;
    gs->mRequest = REQUEST_NONE;
  }
}

void GameState::Render() { pGS->mpSaveGame->Render(0); }

int GameState::isIdle() {
  // Asked before pGS is used; past this line the game state must exist. A request that is recorded
  // but not yet started does not count, because mBusy is only set in Update: right after McSave
  // the answer can still be 1.
  if (gSystemCondition && gSystemCondition() > 0) return 0;
  const GameState* gs = pGS;
  if (!gs->mBusy) return 1;
  return gs->mRequest == REQUEST_AUTOSAVE && gs->mpSaveGame->isIdle() ? 1 : 0;
}

// The save flow's writing flag; the record's own flag while no save flow exists.
int GameState::isSaving() {
  if (!pGS) return 0;
  if (pGS->mpSaveGame) return pGS->mpSaveGame->mbWriting;
  return SaveGame::mpInstance ? SaveGame::mpInstance->mbWriting : pGS->mbWriting;
}

// ---- Save requests ---------------------------------------------------------------------------

namespace {
// Holds a single request for the next Update to start. A second one recorded before then replaces
// the first: McAutoSave followed by McBootCheck leaves only the boot check. A result of 1 means
// the request was noted, not that the operation has run or succeeded.
int Record(u32 request) {
  GameState* gs = GS();
  if (gs->mBusy) return 0;
  gs->mRequest = request;
  return 1;
}
}  // namespace

int GameState::McBootCheck() { return Record(REQUEST_BOOTCHECK); }
int GameState::McAutoSave() { return Record(REQUEST_AUTOSAVE); }

int GameState::McLoadGlobal(int mode) {
  pGS->mLoadMode = (u32)mode;
  return Record(REQUEST_LOAD_GLOBALS);
}

int GameState::McStatusLoading() { return Record(REQUEST_CHECK_LOADING); }
int GameState::McStatusSaving() { return Record(REQUEST_CHECK_SAVING); }
// A new game asks for the same check as saving does, CheckGames(1, 1).
int GameState::McStatusNewGame() { return Record(REQUEST_CHECK_SAVING); }

int GameState::McLoad(unsigned slot, int mode) {
  GameState* gs = pGS;
  // A refused load must not make its slot current: a later auto-save would write the
  // running game over the save the player wanted to load.
  if (!SlotOk(slot, "McLoad") || gs->mBusy) return 0;
  gs->mCurrentSlot = (s8)slot;
  gs->mLoadMode = (u32)mode;
  // mBusy was tested above, before the slot and mode were changed, so this is not refused.
  return Record(REQUEST_LOAD);
}

int GameState::McSave(unsigned slot, int ask) {
  if (!SlotOk(slot, "McSave")) return 0;
  pGS->mCurrentSlot = (s8)slot;  // chosen to save into, even when refused
  // A nonzero `ask` ends as 0 in the last argument of the flow's Save, and a zero `ask` as 1.
  return Record(ask ? REQUEST_SAVE_ASK : REQUEST_SAVE);
}

void GameState::DeleteProfile(int slot) {
  GameState* gs = pGS;
  // -1 stands for the current slot and has to be let through here, since SlotOk would refuse it.
  if (slot != -1 && !SlotOk(slot, "DeleteProfile")) return;
  // Kept apart from mCurrentSlot: deleting slot 2 while slot 0 is current leaves later saves going
  // to slot 0.
  gs->mDeleteSlot = slot == -1 ? gs->mCurrentSlot : (s8)slot;
  Record(REQUEST_DELETE);
}

// ---- Slots and headers -----------------------------------------------------------------------

int GameState::isSaveUsed(int slot) { return pGS->mpSaveGame->IsFileUsed(slot); }
u32 GameState::GetSaveGameName(int slot) { return pGS->mpSaveGame->GetSaveGameName(slot); }
u32 GameState::GetSaveDescID(int slot) { return pGS->mpSaveGame->GetSaveDescID(slot); }
const char* GameState::GetSaveNameString(int slot) { return pGS->mpSaveGame->GetSaveNameString(slot); }
int GameState::IsSaveStatusOK() { return pGS->mpSaveGame->mStatus == 0; }

void GameState::SetCurrentSaveIndex(int slot) {
  if (SlotOk(slot, "SetCurrentSaveIndex")) pGS->mCurrentSlot = (s8)slot;
}

int GameState::GetCurrentSaveIndex() { return pGS->mCurrentSlot; }

void GameState::SetProfile(const char* name, int slot) {
  // A refused slot leaves the name unchanged too, so name and slot change together or not at all.
  if (!SlotOk(slot, "SetProfile")) return;
  CopyProfileName(pGS->mProfileName, name ? name : "");
  pGS->mCurrentSlot = (s8)slot;
}

void GameState::SetDefaultSaveString(const char* text) { CopyProfileName(pGS->mProfileName, text ? text : ""); }
const char* GameState::GetDefaultSaveString() { return pGS->mProfileName; }
// This id is passed to the flow with each save request and is written into the header by
// GetSaveData.
void GameState::SetSaveGameName(u32 id) { pGS->mSaveNameID = id; }
void GameState::SetDefaultSaveDescription(u32 id) { pGS->mDescriptionID = id; }
u32 GameState::GetDefaultSaveDescription() { return pGS->mDescriptionID; }

// Resets more than the given slot: FlushHeader(2) also makes slot 0 the current and the delete
// slot, clears the name and global ids and restores the default profile name. The description id
// is kept.
void GameState::FlushHeader(unsigned slot) {
  GameState* gs = pGS;
  if (!SlotOk(slot, "FlushHeader")) return;
  gs->mSaveNameID = 0;
  gs->mGlobalSaveID = 0;
  gs->mCurrentSlot = 0;
  gs->mDeleteSlot = 0;
  gs->mpSaveGame->InitSaveGame(slot);
  CopyProfileName(gs->mProfileName, kDefaultProfile);
}

// ---- Persistence stores and checkpoints ------------------------------------------------------

PersistenceMgr* GameState::GetMissionPersistence() { return pGS ? pGS->mpMissionPersistence : nullptr; }

// Like its mission counterpart, it answers null while no game state exists, so the callers that
// get it through InstallPersistenceCalls need not wait for Create.
PersistenceMgr* GameState::GetGamePersistence() { return pGS ? pGS->mpGamePersistence : nullptr; }

u32 GameState::GetGlobalSaveID() { return pGS ? pGS->mGlobalSaveID : 0; }

void GameState::SetGlobalSaveID(u32 id) {
  if (pGS) pGS->mGlobalSaveID = id;
}

void GameState::InstallPersistenceCalls() {
  // Static, so the table stays valid however long its address is held. The functions in it look at
  // pGS on each call, which lets this run before Create.
  static const PersistenceStoreCalls kCalls = {GetMissionPersistence, GetGamePersistence, GetGlobalSaveID};
  Persistence_SetStoreCalls(&kCalls);
}

// A nonzero i picks the second snapshot. GetSaveData writes the snapshots and not the live store,
// so whatever changed since the last commit is missing from a save.
void GameState::CommitMission(int i) {
  GameState* gs = pGS;
  Commit(gs->mpMissionPersistence, i ? gs->mMissionSnapshot1 : gs->mMissionSnapshot0, kSaveMissionSnapshotSize,
         "mission");
}

// Gives the store the image last committed under the same i, or the one a loaded file brought in.
void GameState::CancelMission(int i) {
  GameState* gs = pGS;
  gs->mpMissionPersistence->SavegameLoad(i ? gs->mMissionSnapshot1 : gs->mMissionSnapshot0, kSaveMissionSnapshotSize);
}

// Acts on the live store alone; the snapshots stay, so CancelMission can still return to them.
void GameState::FlushMission() { pGS->mpMissionPersistence->Flush(); }

void GameState::CommitGame(int i) {
  GameState* gs = pGS;
  Commit(gs->mpGamePersistence, i ? gs->mGameSnapshot1 : gs->mGameSnapshot0, kSaveGameSnapshotSize, "game");
}

void GameState::CancelGame(int i) {
  GameState* gs = pGS;
  gs->mpGamePersistence->SavegameLoad(i ? gs->mGameSnapshot1 : gs->mGameSnapshot0, kSaveGameSnapshotSize);
}

void GameState::FlushGame() { pGS->mpGamePersistence->Flush(); }

// Options live in two places, the store and the options record, and both are committed here so
// that a save holds a matching pair.
void GameState::CommitOptions() {
  GameState* gs = pGS;
  Commit(gs->mpOptionsPersistence, gs->mOptionsSnapshot, kSaveOptionsSnapshotSize, "options");
  GameOptions_ApplyChanges(gs->mpCommittedOptions, gs->mpWorkingOptions);
}

void GameState::CancelOptions() {
  GameState* gs = pGS;
  gs->mpOptionsPersistence->SavegameLoad(gs->mOptionsSnapshot, kSaveOptionsSnapshotSize);
  // The direction matters beyond the data: ApplyChanges runs the setters with the committed
  // values, so where they differ, the volumes, the output mode and vibration are also put back in
  // the sound manager and the controllers.
  GameOptions_ApplyChanges(gs->mpWorkingOptions, gs->mpCommittedOptions);
}

// Only the working side is emptied; the snapshot and the committed record remain for
// CancelOptions. GameOptions_Init turns vibration on at the controllers but does not send the
// volumes to the sound manager; AudioDefaultsRestore does that.
void GameState::FlushOptions() {
  GameState* gs = pGS;
  gs->mpOptionsPersistence->Flush();
  GameOptions_Init(gs->mpWorkingOptions);
}

// SetGlobalSaveData fills only the snapshot and the committed settings; this call carries them on
// to the live store and the working settings.
void GameState::CancelGlobal() {
  GameState* gs = pGS;
  gs->mpGlobalPersistence->SavegameLoad(gs->mGlobalSnapshot, kSaveGlobalSnapshotSize);
  GameSettings_ApplyChanges(gs->mpWorkingSettings, gs->mpCommittedSettings);
}

// ---- Options ---------------------------------------------------------------------------------

TextLanguage_t GameState::Language() { return GameState_TextLanguageOf(SCGetLanguage()); }

TextLanguage_t GameState_TextLanguageOf(u8 consoleLanguage) {
  switch (consoleLanguage) {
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
    // Every console language not listed above gets English.
    default:
      return TEXT_LANGUAGE_ENGLISH;
  }
}

// This and the setters below change the working record only; the committed one, which a save
// holds, follows with CommitOptions.
void GameState::LanguageSet(s32 lang) { GameOptions_LanguageSet(Working(), lang); }
s32 GameState::ScreenAdjustX() { return GameOptions_ScreenAdjustX(Working()); }
s32 GameState::ScreenAdjustY() { return GameOptions_ScreenAdjustY(Working()); }
void GameState::ScreenAdjustSet(s32 x, s32 y) { GameOptions_ScreenAdjustSet(Working(), x, y); }
s32 GameState::isSubtitlesDisplayed() { return GameOptions_isSubtitlesDisplayed(Working()); }
void GameState::DisplaySubtitlesSet(s32 on) { GameOptions_DisplaySubtitlesSet(Working(), on); }
u32 GameState::isYawInverted() { return GameOptions_isYawInverted(Working()); }
void GameState::YawInvertedSet(s32 on) { GameOptions_YawInvertedSet(Working(), on); }
u32 GameState::isPitchInverted() { return GameOptions_isPitchInverted(Working()); }
void GameState::PitchInvertedSet(s32 on) { GameOptions_PitchInvertedSet(Working(), on); }
u32 GameState::isSprayToggle() { return GameOptions_isSprayToggle(Working()); }
void GameState::SprayToggleSet(s32 on) { GameOptions_SprayToggleSet(Working(), on); }
u32 GameState::isVibrationOn() { return GameOptions_isVibrationOn(Working()); }
void GameState::VibrationSet(s32 on, s32 feedback) { GameOptions_VibrationSet(Working(), on, feedback); }
s32 GameState::ControllerLayout() { return GameOptions_ControllerLayout(Working()); }
void GameState::ControllerLayoutSet(s32 layout) { GameOptions_ControllerLayoutSet(Working(), layout); }
f32 GameState::AimDeadZone() {
  // Asked before the game state is made (the player input asks every frame): the default.
  return GS() ? GameOptions_AimDeadZone(Working()) : kGameOptionsAimDeadZone;
}
void GameState::AimDeadZoneSet(f32 v) { GameOptions_AimDeadZoneSet(Working(), v); }
f32 GameState::AimSpeed() { return GameOptions_AimSpeed(Working()); }
void GameState::AimSpeedSet(f32 v) { GameOptions_AimSpeedSet(Working(), v); }
f32 GameState::AimAcc() { return GameOptions_AimAcc(Working()); }
void GameState::AimAccSet(f32 v) { GameOptions_AimAccSet(Working(), v); }
s32 GameState::AudioOutput() { return GameOptions_AudioOutput(Working()); }
void GameState::AudioOutputSet(s32 mode) { GameOptions_AudioOutputSet(Working(), mode); }
void GameState::VolumeSfxSet(f32 v) { GameOptions_VolumeSfxSet(Working(), v); }
void GameState::VolumeBgmSet(f32 v) { GameOptions_VolumeBgmSet(Working(), v); }
void GameState::VolumeVoSet(f32 v) { GameOptions_VolumeVoSet(Working(), v); }

// The numbers match those of fresh options and the fallbacks of the three volume getters below, so
// a change to one belongs in all of them. Going through the setters is what makes the sound
// manager follow.
void GameState::AudioDefaultsRestore() {
  VolumeSfxSet(1.0f);
  VolumeVoSet(1.0f);
  VolumeBgmSet(0.6f);
  AudioOutputSet(1);
}

namespace {
// Unlike Working(), it allows for a missing game state, because the sound code can ask for volumes
// before Create; the getters below then return the defaults.
const GameOptions* WorkingOptions() { return GameState::pGS ? GameState::pGS->mpWorkingOptions : nullptr; }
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
  // Language here is the console's own setting, not the language stored in the options.
  static const SoundStateCalls kCalls = {Language, VolumeSfx, VolumeBgm, VolumeVo};
  Sound_SetStateCalls(&kCalls);
}

namespace {

// The five snapshot regions of a game file, in file order, and their buffers.
u8* RegionBuffer(GameState* gs, int i) {
  // The cases must keep the order of kRegions, because saving and loading use one index for both.
  // The default case serves index 4.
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

// `size` is used as the length of copies to and from the snapshot buffer, so it must not exceed
// that buffer.
struct RegionPlace {
  u32 offset;
  u32 size;
  const char* what;  // for console lines
};
constexpr RegionPlace kRegions[] = {
    {kSaveMission0Offset, kSaveMissionSnapshotSize, "its first mission snapshot"},
    {kSaveGame0Offset, kSaveGameSnapshotSize, "its first game snapshot"},
    {kSaveOptionsSnapshotOffset, kSaveOptionsSnapshotSize, "its options snapshot"},
    {kSaveMission1Offset, kSaveMissionSnapshotSize, "its second mission snapshot"},
    {kSaveGame1Offset, kSaveGameSnapshotSize, "its second game snapshot"},
};

// Starts at the options and runs to the end of the file, so the header, which holds the CRC
// itself, is not covered.
u32 GameFileCrc(const u8* file) {
  return qorncrc32(0, file + kSaveOptionsOffset, kSaveGameFileSize - kSaveOptionsOffset);
}

// The global file's CRC: all of it, with the CRC word counted as 0.
u32 GlobalFileCrc(const u8* file) {
  static const u8 kZero[4] = {};
  // The second call goes on from the first one's result. Four zero bytes take the place of the CRC
  // word, so writing and checking give the same number whatever that word holds.
  return qorncrc32(qorncrc32(0, kZero, 4), file + 4, kGlobalFileSize - 4);
}

}  // namespace

u32 GameState::SavedataSizeof() { return kSaveGameFileSize; }

// Builds the image from the committed options and the snapshots, never from the live stores. The
// buffer must hold SavedataSizeof() bytes.
void GameState::GetSaveData(void* buf) {
  GameState* gs = pGS;
  u8* file = static_cast<u8*>(buf);
  SaveGameHdr* hdr = reinterpret_cast<SaveGameHdr*>(file);
  SaveGameHdr_Init(hdr);
  std::memcpy(file + kSaveOptionsOffset, gs->mpCommittedOptions, sizeof(GameOptions));
  for (int i = 0; i < 5; ++i) std::memcpy(file + kRegions[i].offset, RegionBuffer(gs, i), kRegions[i].size);
  // The padding is covered by the CRC; zero, so equal saves give equal files.
  std::memset(file + kSaveGameContentSize, 0, kSaveGameFileSize - kSaveGameContentSize);
  // Everything from the options to the end of the file has to be in place by now, padding
  // included. The header fields set below lie outside the CRC's range, so they can follow it.
  hdr->crc = GameFileCrc(file);
  hdr->used = 1;
  hdr->nameId = gs->mSaveNameID;
  hdr->descriptionId = gs->mDescriptionID;
  RealClock_Copy(&hdr->time, &Sys_RealTime);
  CopyProfileName(hdr->profileName, gs->mProfileName);
}

// All checks come before the first copy, so a refused file leaves the game state as it was. An
// accepted one fills only the committed options and the snapshots; the live stores and the working
// options take them over through the cancel functions.
int GameState::SetSaveData(const void* buf) {
  GameState* gs = pGS;
  const u8* file = static_cast<const u8*>(buf);
  const u32 crc = GameFileCrc(file);
  const u32 stored = be_load<u32>(file);
  // The lines name the file the save flow hands over (ReportFile_Name).
  if (crc != stored) {
    OSReport("GameState::SetSaveData - %s: CRC %08x does not match the stored %08x\n", ReportFile_Name(), crc, stored);
    return 0;
  }
  // Each region is later handed to its store as it stands: refuse the whole file when
  // one holds an image that runs past the region.
  for (const RegionPlace& r : kRegions) {
    char who[160];
    std::snprintf(who, sizeof who, "GameState::SetSaveData - %s, %s", ReportFile_Name(), r.what);
    if (!PersistenceMgr::SavegameCheck(file + r.offset, r.size, who)) return 0;
  }
  std::memcpy(gs->mpCommittedOptions, file + kSaveOptionsOffset, sizeof(GameOptions));
  // What the file holds is kept where it is sound; the rest is brought into range, so the
  // next save writes it so too.
  char changed[256];
  // The repair is made in the committed copy, since the file buffer is const and its CRC has
  // already been checked. The list of names may be cut at 255 characters, while n counts every
  // change.
  if (const int n = GameOptions_KeepInRange(gs->mpCommittedOptions, changed, sizeof changed))
    OSReport("GameState::SetSaveData - %s: %d option values of the save were out of range: %s\n", ReportFile_Name(), n,
             changed);
  for (int i = 0; i < 5; ++i) std::memcpy(RegionBuffer(gs, i), file + kRegions[i].offset, kRegions[i].size);
  return 1;
}

u32 GameState::GlobalSavedataSizeof() { return kGlobalFileSize; }

void GameState::GetGlobalSaveData(void* buf) {
  GameState* gs = pGS;
  u8* file = static_cast<u8*>(buf);
  // Marked before the copy below, so the file itself carries the mark. Both records get it,
  // because CancelGlobal would otherwise copy an old 0 back over the working one.
  GameSettings_InUseSet(gs->mpWorkingSettings, 1);
  GameSettings_InUseSet(gs->mpCommittedSettings, 1);
  // The CRC covers the whole file, so gaps between the parts must not keep old bytes of the
  // buffer.
  std::memset(file, 0, kGlobalFileSize);
  std::memcpy(file + kGlobalSettingsOffset, gs->mpCommittedSettings, sizeof(GameSettings));
  std::memcpy(file + kGlobalSnapshotOffset, gs->mGlobalSnapshot, kSaveGlobalSnapshotSize);
  // Comes last, because any byte changed after it would make SetGlobalSaveData refuse the file.
  be_store<u32>(file, GlobalFileCrc(file));
}

int GameState::SetGlobalSaveData(const void* buf) {
  GameState* gs = pGS;
  const u8* file = static_cast<const u8*>(buf);
  const u32 crc = GlobalFileCrc(file);
  const u32 stored = be_load<u32>(file);
  if (crc != stored) {
    OSReport("GameState::SetGlobalSaveData - %s: CRC %08x does not match the stored %08x\n", ReportFile_Name(), crc,
             stored);
    return 0;
  }
  char who[160];
  std::snprintf(who, sizeof who, "GameState::SetGlobalSaveData - %s, its snapshot", ReportFile_Name());
  // The second and last check; nothing has been copied yet, so a refusal here keeps the present
  // settings and snapshot.
  if (!PersistenceMgr::SavegameCheck(file + kGlobalSnapshotOffset, kSaveGlobalSnapshotSize, who)) return 0;
  std::memcpy(gs->mpCommittedSettings, file + kGlobalSettingsOffset, sizeof(GameSettings));
  std::memcpy(gs->mGlobalSnapshot, file + kGlobalSnapshotOffset, kSaveGlobalSnapshotSize);
  return 1;
}
