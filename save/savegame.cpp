// The save flow.
#include "save/savegame.h"

#include <cstring>

#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "resources/db.h"
#include "save/mcmgr_wii.h"
#include "script/dscriptmgr.h"

// Runs the game's save flow as a state machine: mState selects a step function from maStateAction
// and mStep the case inside it, one step per Update. A start function claims the idle machine
// through SwitchState. A step then hands work to the storage manager and parks in a waiting step
// until the static callback arrives. The callback either sets mStep directly or posts a menu
// together with the next step, status and timer, which the next Update takes over in one go. Menus
// are drawn by script functions, and the player's answers move the machine on. Image buffers live
// from the step that makes them until ExitState, which each operation has to reach before another
// can start.
SaveGame* SaveGame::mpInstance = nullptr;

namespace {

constexpr const char* kScriptFile = "data/scripts/sgiistat.ds";
constexpr const char* kScriptName = "data/scripts/sgstat.ds";
constexpr Align_t kBufferAlign = (Align_t)5;
constexpr f32 kNoticeTime = 2.0f;
// Row 8 of kOptionTypes has zero answers, so a menu opened with it offers no choice: it stands
// while the storage manager works, or for a timed notice.
constexpr u32 kOptionNotice = 8;

static_assert(kSaveMenuNotSaved == CrcExact("savemenu_notsaved"));

// One answer set of a menu: the id passed to the script and how many answers the cursor can move
// over. A set with one answer is only acknowledged.
struct OptionType {
  u32 crc;
  int answers;
};
// The position in this table is the answer set number used in the Outcome rows and the ChangeMenu
// calls, so rows must not be moved. For example, set 9 has one answer and leads to steps that
// accept any confirmation, while set 5 has two and mostly leads to steps that tell 0 from 1.
constexpr OptionType kOptionTypes[kSaveOptionTypes] = {
    {0x4EDC9E7B, 2}, {0x2EE051E3, 1}, {0xF3AB60B9, 2}, {0x486A1D50, 2}, {0x58DF33BB, 2},
    {0x28BFED78, 2}, {0xBDBD6853, 2}, {0x10EE2F37, 2}, {0, 0},          {0x13E32ADF, 1},
    {0xD066B0F4, 2}, {0xC22FAA73, 2}, {0x88EC555E, 2}, {0xF88C8B9D, 2}, {0xD4C7A7B7, 2},
};

NomvexClassTable gClass;

// A script method: its name in the class, the name of its function, the argument count and the
// native behind it. The count includes the table in front of the colon, so
// savegame:allowupdates(true) has 2 and its flag is argument 1. The callback setters carry -1 and
// look at nargs themselves, because they may be called without a function.
struct Method {
  const char* name;
  const char* function;
  int nargs;
  VM::Native native;
};
const Method kMethods[] = {
    {"allowupdates", "savegame_allowupdates", 2, &SaveGame::DAllowUpdates},
    {"setdeletecb", "savegame_setdeletecb", -1, &SaveGame::DSetDeleteCB},
    {"setloadprofilescb", "savegame_setloadprofilescb", -1, &SaveGame::DSetLoadProfilesCB},
    {"setsavecb", "savegame_setsavecb", -1, &SaveGame::DSetSaveCB},
    {"isautosaveon", "savegame_isautosaveon", 1, &SaveGame::DIsAutoSaveOn},
    {"setautosave", "savegame_setautosave", 2, &SaveGame::DSetAutoSave},
};

McMgr_Wii* Storage() { return McMgr_Wii::Instance(); }

// Calls a script function now with the arguments placed past those of a running native.
void CallScript(u32 name, VM::VMObject* function, const VM::VarType* args, int nargs) {
  // Before the script machine exists there is nobody to call, and the request is dropped silently.
  if (!VM::IsCreated()) return;
  const int base = VM::mnSafeStackIndex;
  // The room check needs mvBase added because the index used below is relative to the running
  // native's frame, while kStackSize limits the whole stack.
  if (VM::mvBase + base + nargs > VM::kStackSize) {
    VM::Error("SaveGame - Error, no room on the value stack to call the save script");
    return;
  }
  // The arguments are copied above the safe index so that a native calling in here keeps its own
  // arguments. A given function object takes precedence over the name, which is why callers with
  // an object pass 0 as the name.
  for (int i = 0; i < nargs; ++i) VM::mpStack[base + i] = args[i];
  if (function)
    VM::Call(function, base, nargs, -1);
  else
    VM::Call(name, base, nargs, -1);
}

// A boolean or number argument as a flag; -1 when it is neither.
int FlagArg(const VM::VarType* v) {
  // Both flag types collapse to 0 or 1, and a number counts as set unless it equals zero: 0.5
  // gives 1. The -1 for other types is what makes the callers print their syntax error.
  if (v->type == VM::TYPE_BOOLEAN) return v->payload ? 1 : 0;
  if (v->type == VM::TYPE_NUMBER) return VM::BitsFloat(v->payload) != 0.0f ? 1 : 0;
  return -1;
}

}  // namespace

// ---- Life -------------------------------------------------------------------------------------

SaveGame::SaveGame(const char*, const char*, int, SizeofFn gameSizeof, GetFn gameGet, SetFn gameSet,
                   SizeofFn globalSizeof, GetFn globalGet, SetFn globalSet)
    : mpfGameSizeof(gameSizeof),
      mpfGameGet(gameGet),
      mpfGameSet(gameSet),
      mpfGlobalSizeof(globalSizeof),
      mpfGlobalGet(globalGet),
      mpfGlobalSet(globalSet) {
  // The instance pointer is set before the file is queued, because StaticDataReady finds the flow
  // through Of, which accepts only the current instance.
  mpInstance = this;
  // A count of 1 makes the semaphore a lock around the single posted message. It must exist before
  // the first ChangeMenu or Post.
  OSInitSemaphore(&mSemaphore, 1);
  DB_QFile(kSaveFileGroup, kScriptFile, &StaticDataReady, this);
  // Publishes a script global "savegame", a table made with this class, on which scripts call the
  // methods of kMethods. When the class or the table cannot be made, the flow still works, only
  // without script control.
  if (VM::VMObject* cls = GetClass()) {
    if (VM::VMObject* table = VM::NewTable(cls)) {
      VM::VarType v;
      VM::SetObject(&v, table);
      VM::SetVar(Str_Crc32("savegame"), &v);
    }
  }
}

SaveGame::~SaveGame() {
  FreeBuffers();
  ChangeMenu(kSaveMenuClose, kOptionNotice, -1, 0);
  DScriptMgr::UnloadScript(kScriptName, 0);
  DB_Flush(kSaveFileGroup);
  if (VM::IsCreated()) {
    // SetScriptCB locked each stored function, so each one still held is unlocked here. Without a
    // script machine there is nothing left to unlock.
    for (VM::VMObject* fn : {mpDeleteCB, mpLoadProfilesCB, mpSaveCB})
      if (fn) VM::UnlockObject(fn);
    // Scripts that still hold the table find no flow behind it.
    VM::VarType nil = VM::MakeValue(VM::TYPE_NIL, 0);
    VM::SetVar(Str_Crc32("savegame"), &nil);
  }
  mpDeleteCB = mpLoadProfilesCB = mpSaveCB = nullptr;
  // From here on Of returns null for this object, so a storage callback that arrives later leaves
  // at once instead of using the destroyed flow. The comparison keeps a newer instance registered.
  if (mpInstance == this) mpInstance = nullptr;
  DestroyNomvexClass();
}

void SaveGame::StaticDataReady(Database*, void* data, unsigned size, void* self) {
  SaveGame* s = Of(self);
  if (s) {
    // A failed load is only reported: mScriptReady is set either way, because Update does nothing
    // at all while it is 0.
    if (!DScriptMgr::LoadScript(static_cast<const char*>(data), (int)size, kScriptName))
      OSReport("SaveGame - Error, the save script '%s' did not load: the save menus stay empty\n", kScriptFile);
    // The flow runs without its menus rather than never.
    s->mScriptReady = 1;
  }
  // This handler owns the loaded data and frees it on each path, also when the flow was destroyed
  // while the file was loading.
  Mem_Free(data);
}

// Turns a callback's user pointer back into the flow. The address is compared with mpInstance and
// not dereferenced, so a pointer to a flow that is gone yields null, as does a null pointer.
SaveGame* SaveGame::Of(void* user) { return user && user == mpInstance ? static_cast<SaveGame*>(user) : nullptr; }

// ---- Starting operations -----------------------------------------------------------------------

int SaveGame::SwitchState(u32 state, u32 step) {
  // The one gate for starting an operation: it succeeds only from SAVEGAME_IDLE and otherwise
  // changes nothing. Callers therefore set mSlot and the other operation fields only after it
  // returned 1, or they would disturb the operation that is running.
  if (mState != SAVEGAME_IDLE || state >= SAVEGAME_STATES) return 0;
  mState = state;
  mStep = step;
  return 1;
}

// The wide signed parameter takes int and unsigned slots without changing their value: -1 stays
// negative and 0xFFFFFFFF stays 4294967295, and both are refused. The header table and the bits of
// mKeptDamaged are indexed with slots that passed this check.
bool SaveGame::SlotOk(s64 slot, const char* who) const {
  if (slot >= 0 && slot < (s64)kSaveSlots) return true;
  OSReport("SaveGame::%s - Error, slot %lld is not a game slot (0 to 3)\n", who, (long long)slot);
  return false;
}

int SaveGame::BootCheck() { return SwitchState(SAVEGAME_BOOTCHECK, 20); }

int SaveGame::CheckGames(unsigned forSaving, unsigned withMenus) {
  // A refused start is still reported to the script's profile callback, so a script that waits for
  // an answer gets one.
  if (!SwitchState(SAVEGAME_CHECKGAMES, 81)) {
    CallProfiles(kSaveProfilesRefused);
    return 0;
  }
  mbForSaving = forSaving ? 1 : 0;
  mbWithMenus = withMenus ? 1 : 0;
  // A new check turns saving back on after an earlier answer had switched it off. Clearing
  // mbProfileCalledBack arms the single report made in step 74.
  mbAutoSaveOn = 1;
  mbProfileCalledBack = false;
  return 1;
}

int SaveGame::Load(int slot, int ask) {
  // With ask set the state begins at step 0, the confirmation menu, else at step 2, the load
  // itself.
  if (!SlotOk(slot, "Load") || !SwitchState(SAVEGAME_LOADGAMEFILE, ask ? 0 : 2)) return 0;
  mSlot = (u32)slot;
  return 1;
}

int SaveGame::Save(int slot, int autoSave, int, int variant) {
  // Despite its name the flag stops manual saves as well: once the player chose to go on without
  // saving, each save is refused until CheckGames or a script sets the flag again.
  if (!mbAutoSaveOn) return 0;
  if (!SlotOk(slot, "Save")) return 0;
  // One bit per slot: with mKeptDamaged at 0x04, slot 2 tests 1 << 2 = 4 and is asked about, while
  // slot 1 tests 2 and saves normally.
  if (mKeptDamaged & (1u << slot)) {
    // The player kept this slot's damaged file: whether it is made anew is asked again, and
    // nothing is written until then.
    if (!SwitchState(SAVEGAME_SAVEGAMEFILE, 17)) return 0;
    mSlot = (u32)slot;
    mbAutoSave = autoSave ? 1 : 0;
    mbSlotUsed = 0;
    mStatus = 1;
    // Step 17 only reads the answer, so the menu it belongs to has to be posted here. In the
    // normal course SaveCB posts that pair.
    ChangeMenu(kSaveMenuDamaged, 6, -1, 0);
    return 1;
  }
  // Only a manual save without a variant over a used slot asks before overwriting (step 10). An
  // auto-save or a variant goes straight to writing at step 12, whatever the header says.
  const s8 used = !autoSave && !variant && Storage()->GetHeaders()[slot].used.get() ? 1 : 0;
  if (!SwitchState(SAVEGAME_SAVEGAMEFILE, used ? 10 : 12)) return 0;
  mSlot = (u32)slot;
  mbAutoSave = autoSave ? 1 : 0;
  mbSlotUsed = used;
  return 1;
}

int SaveGame::LoadGlobals() { return SwitchState(SAVEGAME_LOADGLOBALFILE, 30); }

int SaveGame::SaveGlobals(int inUse) {
  if (!SwitchState(SAVEGAME_SAVEGLOBALFILE, 10)) return 0;
  mbSlotUsed = inUse ? 1 : 0;
  return 1;
}

int SaveGame::Delete(int slot) {
  // Starts at the confirmation in step 56. After a yes the slot's file is reformatted in step 50,
  // so the slot keeps a file, in its fresh form.
  if (!SlotOk(slot, "Delete") || !SwitchState(SAVEGAME_FORMATFILE, 56)) return 0;
  mSlot = (u32)slot;
  mbTargetGameFile = 1;
  return 1;
}

// ---- Headers ----------------------------------------------------------------------------------

int SaveGame::IsFileUsed(int slot) {
  // The header getters read the storage manager's table in memory and start no flash access, so
  // they show what the last header read, save or reset left there. A bad slot gives 0, or null for
  // the name string.
  return SlotOk(slot, "IsFileUsed") ? (int)Storage()->GetHeaders()[slot].used.get() : 0;
}

u32 SaveGame::GetSaveGameName(int slot) {
  return SlotOk(slot, "GetSaveGameName") ? Storage()->GetHeaders()[slot].nameId.get() : 0;
}

u32 SaveGame::GetSaveDescID(int slot) {
  return SlotOk(slot, "GetSaveDescID") ? Storage()->GetHeaders()[slot].descriptionId.get() : 0;
}

const char* SaveGame::GetSaveNameString(int slot) {
  return SlotOk(slot, "GetSaveNameString") ? Storage()->GetHeaders()[slot].profileName : nullptr;
}

void SaveGame::InitSaveGame(unsigned slot) {
  if (SlotOk(slot, "InitSaveGame")) Storage()->InitHeader(slot);
}

void SaveGame::InitSaveGame(void* buf) { SaveGameHdr_Init(static_cast<SaveGameHdr*>(buf)); }

// ---- Menus ------------------------------------------------------------------------------------

u32 SaveGame::OptionType2Crc(u32 type) { return type < (u32)kSaveOptionTypes ? kOptionTypes[type].crc : 0; }

int SaveGame::MenuOptionSize(u32 type) { return type < (u32)kSaveOptionTypes ? kOptionTypes[type].answers : 0; }

// Leaves a menu request for the next Update, which makes the script calls. There is room for one
// message, so a later one posted before that Update replaces it. A value of -1 is exchanged for
// the needed block count when the menu opens. The selection returns to the first answer.
void SaveGame::ChangeMenu(u32 menuId, u32 optionType, s32 value, u32 extra) {
  OSWaitSemaphore(&mSemaphore);
  mPostedMessage[0] = menuId;
  mPostedMessage[1] = optionType;
  mPostedMessage[2] = (u32)value;
  mPostedMessage[3] = extra;
  mbMessagePosted = 1;
  OSSignalSemaphore(&mSemaphore);
  mSelection = 0;
}

// Posts a menu together with the status, step and timer that go with it. None of them changes
// until Update takes the message, so the machine stays in its waiting step until the menu is there
// to be answered. A negative timer keeps the present one, and kKeepStatus the present status.
void SaveGame::Post(u32 menuId, u32 optionType, s32 status, u32 step, f32 timer) {
  OSWaitSemaphore(&mSemaphore);
  mPostedMessage[0] = menuId;
  mPostedMessage[1] = optionType;
  mPostedMessage[2] = (u32)-1;
  mPostedMessage[3] = 0;
  mPostedStatus = status == kKeepStatus ? mStatus : (u32)status;
  mPostedStep = step;
  mPostedTimer = timer < 0.0f ? mTimer : timer;
  mPostedApply = 1;
  mbMessagePosted = 1;
  OSSignalSemaphore(&mSemaphore);
  mSelection = 0;
}

// Looks up a storage result in a callback's table, where the first matching row wins. A row
// without a profile value leaves mProfileResult alone. A result with no row ends the operation
// through Fail: kMcResultFailed after the title check, for instance, closes the menu with status
// 1. The false return tells the caller that this happened.
bool SaveGame::PostOutcome(const Outcome* rows, int count, int result) {
  for (int i = 0; i < count; ++i) {
    const Outcome& o = rows[i];
    if (o.result != result) continue;
    if (o.profile) mProfileResult = o.profile;
    Post(o.menu, o.type, o.status, o.step, o.timer);
    return true;
  }
  Fail();
  return false;
}

void SaveGame::ChangeMenuNow(u32 menuId, u32 optionType, s32 value, u32 extra) {
  (void)extra;
  if (!mScriptReady) return;
  // Worked out at opening time from the present game and global sizes, so the menu can name the
  // space that the save files need.
  if (value == -1) value = (s32)McMgr_Wii::GetNeededUserBlockSize(GameSize(), GlobalSize());
  // The shown menu is closed before the next one opens, and mMenuShown is overwritten only at the
  // end because the close call needs the old id. An id of 0 only closes.
  if (mMenuShown) {
    VM::VarType arg = VM::MakeValue(VM::TYPE_USERDATA, mMenuShown);
    CallScript(kSaveScriptCloseMenu, nullptr, &arg, 1);
  }
  if (menuId) {
    VM::VarType args[6];
    VM::SetUserdata(&args[0], menuId);
    VM::SetUserdata(&args[1], OptionType2Crc(optionType));
    VM::SetNumber(&args[2], (float)MenuOptionSize(optionType));
    VM::SetNumber(&args[3], (float)(u32)value);
    VM::SetNil(&args[4]);
    VM::SetNil(&args[5]);
    CallScript(kSaveScriptOpenMenu, nullptr, args, 6);
  }
  mMenuOptionType = optionType;
  mMenuShown = menuId;
}

// Moves the cursor through the answers of the shown menu and returns the chosen index, or -1 while
// nothing is confirmed. It wraps at both ends: with two answers, up from 0 gives 1 and down from 1
// gives 0. Movement is handled before the confirm button, so both in the same update choose the
// new answer.
int SaveGame::Selection_Update(Input* input, u32 confirmMask) {
  if (!input) return -1;
  input->flags |= kInputStickToCrossX | kInputStickToCrossY;
  const int count = MenuOptionSize(mMenuOptionType);
  if (count > 0) {
    if (input->repeat & kInputUp) mSelection = mSelection - 1 < 0 ? count - 1 : mSelection - 1;
    if (input->repeat & kInputDown) mSelection = mSelection + 1 >= count ? 0 : mSelection + 1;
  }
  return input->pressed & confirmMask ? mSelection : -1;
}

int SaveGame::Answer() { return Selection_Update(mpInput, kInputA); }

// Steps a yes or no menu: answer 0 ends the operation as failed, answer 1 goes to yesStep, and
// until then the step repeats.
void SaveGame::Confirm(u32 yesStep) {
  const int a = Answer();
  if (a == 0)
    Fail();
  else if (a == 1)
    mStep = yesStep;
}

// Answer 0 goes on without saving, which holds for later saves too because Save tests the flag.
// Answer 1 leaves to the system menu. Neither touches mStatus, so the status posted with the menu
// stands.
void SaveGame::GoOnWithoutSavingOrQuit() {
  const int a = Answer();
  if (a == 0) {
    mbAutoSaveOn = 0;
    ExitState();
  } else if (a == 1) {
    McMgr_Wii::QuitToMenu();
    ExitState();
  }
}

void SaveGame::FreeBuffers() {
  for (void*& b : mpBuffer) {
    Mem_Free(b);
    b = nullptr;
  }
}

// Buffer 0 holds the image to write, buffer 1 the image being read. A size of 0 is treated like a
// failed allocation. On null, Fail has already ended the operation, so the caller only has to
// break out of its step.
void* SaveGame::NewBuffer(int which, u32 size) {
  Mem_Free(mpBuffer[which]);
  mpBuffer[which] = size ? _Mem_AllocAlign(size, kBufferAlign) : nullptr;
  if (mpBuffer[which]) return mpBuffer[which];
  OSReport("SaveGame - Error, no memory for an image of %u bytes\n", size);
  Fail();
  return nullptr;
}

// Ends the operation and leaves mStatus alone, so the result has to be set before. The storage
// manager works directly in the buffers, so this must not run between a successful start and its
// final callback.
void SaveGame::ExitState() {
  FreeBuffers();
  ChangeMenu(kSaveMenuClose, kOptionNotice, -1, 0);
  mState = SAVEGAME_IDLE;
}

void SaveGame::Fail() {
  mStatus = 1;
  ExitState();
}

// Checks the return of a storage start function. When it was refused no callback will come, so
// mbWriting is cleared here and the operation fails instead of sitting in its waiting step.
bool SaveGame::Started(int started, const char* what) {
  if (started) return true;
  OSReport("SaveGame - Error, the storage manager refused %s\n", what);
  mbWriting = 0;
  Fail();
  return false;
}

// Counts a notice down and then ends the operation. With a timer of 2.0 and dt of 0.05 the menu
// stands for about 40 updates, and with a timer of 0 it ends at the first call.
void SaveGame::TimerStep(float dt) {
  mTimer -= dt;
  if (mTimer <= 0.0f) ExitState();
}

// Remembers that the player declined to have this slot's file made anew: slot 3 sets 0x08. Save
// then asks again before it writes there. Slots past the last game file are ignored.
void SaveGame::KeepDamaged(u32 slot) {
  if (slot < kMcGameFiles) mKeptDamaged |= (u8)(1u << slot);
}

// The exit has to come first, because SwitchState accepts only an idle machine. Entry is at step
// 50, past the confirmation in steps 56 and 57, since the player has just agreed in the menu
// before.
void SaveGame::EndThenFormatFile(u32 slot) {
  ExitState();
  SwitchState(SAVEGAME_FORMATFILE, 50);
  mSlot = slot;
  mbTargetGameFile = 1;
}

// The profile callback stays registered after the call and can be called again, unlike the delete
// callback, which FormatFileCB lets go after one call.
void SaveGame::CallProfiles(u32 result) {
  if (!mpLoadProfilesCB) return;
  VM::VarType arg = VM::MakeValue(VM::TYPE_USERDATA, result);
  CallScript(0, mpLoadProfilesCB, &arg, 1);
}

// ---- Update -----------------------------------------------------------------------------------

void SaveGame::Update(Input* input, float dt) {
  // While updates are disallowed or the script has not arrived, a posted message stays where it is
  // and is taken by the first Update that gets past this line.
  if (!input || !mScriptReady || !mbUpdatesAllowed) return;
  u32 message[4];
  const s32 level = OSDisableInterrupts();
  OSWaitSemaphore(&mSemaphore);
  const bool posted = mbMessagePosted != 0;
  if (posted) {
    // The message is copied out under the lock and acted on after the release: opening a menu runs
    // script code, and a post from there would wait on a semaphore that this call still held.
    std::memcpy(message, mPostedMessage, sizeof message);
    // Set only by Post. A message from ChangeMenu swaps the menu and leaves the timer, status and
    // step as they are.
    if (mPostedApply) {
      mTimer = mPostedTimer;
      mStatus = mPostedStatus;
      mStep = mPostedStep;
      mPostedApply = 0;
    }
    mbMessagePosted = 0;
  }
  OSSignalSemaphore(&mSemaphore);
  OSRestoreInterrupts(level);

  // The menu is swapped before the step runs, so a step that reads an answer works with the answer
  // count of the menu it was posted with.
  if (posted) ChangeMenuNow(message[0], message[1], (s32)message[2], message[3]);
  if (mMenuShown && VM::IsCreated()) {
    const int base = VM::mnSafeStackIndex;
    // The menu's script gets its id and one number: the finished share from 0 to 1 for the
    // progress menu, or the selection counted from 1 for the others, so answer index 0 arrives as
    // 1.
    if (VM::mvBase + base + 2 <= VM::kStackSize) {
      VM::SetUserdata(&VM::mpStack[base], mMenuShown);
      VM::SetNumber(&VM::mpStack[base + 1],
                    mMenuShown == kSaveMenuProgress ? Storage()->GetPercentageDone() : (float)(mSelection + 1));
      DScriptMgr::DelayedCall(kSaveScriptUpdateMenu, 2, base);
    }
  }
  mpInput = input;
  if (mState >= SAVEGAME_STATES) return;
  const StepFn step = maStateAction[mState];
  (this->*step)(dt);
}

// Indexed by mState, so the order must follow the SAVEGAME_ state values.
const SaveGame::StepFn SaveGame::maStateAction[SAVEGAME_STATES] = {
    &SaveGame::State_Idle,           &SaveGame::State_LoadGameFile,   &SaveGame::State_SaveGameFile,
    &SaveGame::State_LoadGlobalFile, &SaveGame::State_SaveGlobalFile, &SaveGame::State_FormatFile,
    &SaveGame::State_FormatAll,      &SaveGame::State_BootCheck,      &SaveGame::State_CheckGames,
};

void SaveGame::State_Idle(float) {}

// ---- BootCheck --------------------------------------------------------------------------------

void SaveGame::State_BootCheck(float dt) {
  // Step 21 looks for existing save data. If there is none, 22 waits for the player and 23 creates
  // the files. Both storage operations share the waiting step 24. Step 25 ends quietly, 28 after a
  // timed notice, and 27 and 29 after an answer.
  switch (mStep) {
    case 20:
      if (mScriptReady) mStep = 21;
      break;
    case 21:
      // The waiting step is set before the storage call, so that it cannot overwrite a step chosen
      // by the callback. The break on refusal matters too: a ChangeMenu after it would replace the
      // close message that Fail posted.
      mStep = 24;
      if (!Started(Storage()->CheckSavedTitle(&CheckTitleCB, this), "the title check")) break;
      ChangeMenu(kSaveMenuBootChecking, kOptionNotice, -1, 0);
      break;
    case 22:
      if (Answer() >= 0) mStep = 23;
      break;
    case 23:
      ChangeMenu(kSaveMenuCreating, kOptionNotice, -1, 0);
      mbWriting = 1;
      mStep = 24;
      Started(Storage()->ReserveSpace(GameSize(), GlobalSize(), &BootCheckCB, this), "the creation");
      break;
    case 24:
      break;
    case 25:
      ExitState();
      break;
    case 27:
      GoOnWithoutSavingOrQuit();
      break;
    case 28:
      TimerStep(dt);
      break;
    case 29:
      if (Answer() >= 0) ExitState();
      break;
    default:
      Fail();
      break;
  }
}

void SaveGame::CheckTitleCB(int result, void* user) {
  // Each row gives a storage result, the menu for it, the answer set, the status and the next
  // step, then optionally a timer and a profile result. No save data leads to step 22 with one
  // answer, and confirming it starts the creation.
  static const Outcome kRows[] = {
      {kMcResultNoFile, kSaveMenuBootNoData, 9, kKeepStatus, 22},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 27},
      {kMcResultBusy, kSaveMenuBusy, 9, kKeepStatus, 29},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  if (result == kMcResultTitleExists) {
    s->mStatus = 0;
    s->mStep = 25;
  } else {
    s->PostOutcome(kRows, result);
  }
}

void SaveGame::BootCheckCB(int result, void* user) {
  // ReserveSpace reports twice when it gets past the space check. The first report,
  // kMcResultSpaceChecked, opens the progress menu and returns to waiting step 24. The second is
  // the final result.
  static const Outcome kRows[] = {
      {kMcResultDone, kSaveMenuDone, kOptionNotice, 0, 28, kNoticeTime},
      {kMcResultDamaged, kSaveMenuDamaged, 5, 1, 27},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 27},
      {kMcResultBusy, kSaveMenuBusy, 9, kKeepStatus, 29},
      {kMcResultNoBlocks, kSaveMenuNoBlocks, 5, 1, 27},
      {kMcResultNoFiles, kSaveMenuNoFiles, 5, 1, 27},
      {kMcResultNoFile, kSaveMenuBootNoData, 9, kKeepStatus, 22},
      {kMcResultSpaceChecked, kSaveMenuProgress, kOptionNotice, kKeepStatus, 24},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  // The space check passed and the files are being made: writing goes on.
  s->mbWriting = result == kMcResultSpaceChecked ? 1 : 0;
  s->PostOutcome(kRows, result);
}

// ---- CheckGames -------------------------------------------------------------------------------

void SaveGame::State_CheckGames(float dt) {
  int a;
  // Steps run from 81 (is there save data) to 70 (read the headers), with 71 as the shared waiting
  // step. Missing data goes to 78, where the player may have the files created in 79. The other
  // steps handle the answers to error menus, and their exits also report to the script.
  switch (mStep) {
    case 81:
      mStep = 71;
      Started(Storage()->CheckSavedTitle(&CheckGames_TitleCB, this), "the title check");
      break;
    case 70: {
      // Without menus the answer is mapped silently, whether the check is for saving or loading.
      // With menus the purpose decides which table of outcomes applies.
      McMgr_Wii::Callback cb = !mbWithMenus ? &CheckGamesNoMsgCB : mbForSaving ? &CheckGamesSaveCB : &CheckGamesLoadCB;
      mStep = 71;
      Started(Storage()->LoadHeaders(cb, this), "the slot check");
      break;
    }
    case 71:
      break;
    case 72:
      a = Answer();
      if (a == 0) {
        mStep = 70;
      } else if (a == 1) {
        CallProfiles(kSaveProfilesDeclined);
        mbAutoSaveOn = 0;
        Fail();
      }
      break;
    case 74:
      // This step runs on each update until the notice times out, and the flag limits the report
      // to the first of them.
      if (!mbProfileCalledBack) {
        mbProfileCalledBack = true;
        CallBackProfileResult();
      }
      TimerStep(dt);
      break;
    case 75:
      a = Answer();
      if (a == 0) {
        CallProfiles(kSaveProfilesDeclined);
        mbAutoSaveOn = 0;
        // The header read covers all four files, so the slot in question is the one the storage
        // manager recorded when the read failed.
        KeepDamaged(Storage()->GetLastCorruptedGameFile());
        ExitState();
      } else if (a == 1) {
        CallBackProfileResult();
        mStatus = 1;
        EndThenFormatFile(Storage()->GetLastCorruptedGameFile());
      }
      break;
    case 76:
      a = Answer();
      if (a == 0) {
        CallProfiles(kSaveProfilesDeclined);
        mbAutoSaveOn = 0;
        ExitState();
      } else if (a == 1) {
        CallBackProfileResult();
        McMgr_Wii::QuitToMenu();
        ExitState();
      }
      break;
    case 77:
      if (Answer() >= 0) {
        CallBackProfileResult();
        ExitState();
      }
      break;
    case 78:
      a = Answer();
      if (a == 0) {
        mStep = 79;
      } else if (a == 1) {
        CallProfiles(kSaveProfilesDeclined);
        mbAutoSaveOn = 0;
        Fail();
      }
      break;
    case 79:
      ChangeMenu(kSaveMenuCreating, kOptionNotice, -1, 0);
      mbWriting = 1;
      mStep = 71;
      Started(Storage()->ReserveSpace(GameSize(), GlobalSize(), &CheckGamesReserveCB, this), "the creation");
      break;
    case 80:
      ExitState();
      break;
    default:
      CallBackProfileResult();
      Fail();
      break;
  }
}

void SaveGame::CheckGames_TitleCB(int result, void* user) {
  static const Outcome kRows[] = {
      {kMcResultNoFile, kSaveMenuNoSaveData, 14, kKeepStatus, 78, kKeepTimer, kSaveProfilesBadData},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 76, kKeepTimer, kSaveProfilesBadData},
      {kMcResultBusy, kSaveMenuBusy, 9, kKeepStatus, 77, kKeepTimer, kSaveProfilesBusy},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  if (result == kMcResultTitleExists) {
    s->mStatus = 0;
    s->mStep = 70;
  } else {
    s->PostOutcome(kRows, result);
  }
}

// The slot check with menus: for saving (loading is false) or for loading, where a
// missing game file is no error and the menus take the loading answer sets.
void SaveGame::CheckGamesHeadersCB(int result, bool loading) {
  // When checking for a save, a missing file is handled like a damaged one and the player is
  // offered a new file. When checking for a load, that result is turned into success below.
  static const Outcome kSaving[] = {
      {kMcResultDamaged, kSaveMenuDamaged, 6, 1, 75, kKeepTimer, kSaveProfilesBadData},
      {kMcResultNoFile, kSaveMenuDamaged, 6, 1, 75, kKeepTimer, kSaveProfilesBadData},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 76, kKeepTimer, kSaveProfilesBadData},
      {kMcResultBusy, kSaveMenuBusy, 12, 1, 72, kKeepTimer, kSaveProfilesBusy},
  };
  static const Outcome kLoading[] = {
      {kMcResultDamaged, kSaveMenuDamaged, 4, 1, 75, kKeepTimer, kSaveProfilesBadData},
      {kMcResultCorrupt, kSaveMenuCorrupt, 7, 1, 76, kKeepTimer, kSaveProfilesBadData},
      {kMcResultBusy, kSaveMenuBusy, 13, 1, 72, kKeepTimer, kSaveProfilesBusy},
  };
  mbWriting = 0;
  if (loading && result == kMcResultNoFile) result = kMcResultDone;
  if (result == kMcResultDone) {
    mStatus = 0;
    mProfileResult = kSaveProfilesRead;
    // The flow is idle before the result is reported, so code that runs in answer to it can start
    // the next operation at once.
    ExitState();
    CallBackProfileResult();
    return;
  }
  const bool posted = loading ? PostOutcome(kLoading, result) : PostOutcome(kSaving, result);
  // PostOutcome has already ended the operation here, and only the report is left to do.
  if (!posted) {
    mProfileResult = kSaveProfilesFailed;
    CallBackProfileResult();
  }
}

void SaveGame::CheckGamesSaveCB(int result, void* user) {
  if (SaveGame* s = Of(user)) s->CheckGamesHeadersCB(result, false);
}

void SaveGame::CheckGamesLoadCB(int result, void* user) {
  if (SaveGame* s = Of(user)) s->CheckGamesHeadersCB(result, true);
}

void SaveGame::CheckGamesNoMsgCB(int result, void* user) {
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  bool callBack = true;
  switch (result) {
    case kMcResultDone:
      s->mStatus = 0;
      s->mProfileResult = kSaveProfilesRead;
      break;
    case kMcResultBusy:
      s->mStatus = 1;
      s->mProfileResult = kSaveProfilesBusy;
      // A busy flash is not reported through the callback: it is left in mStatus and
      // mProfileResult only, with the flow idle again.
      callBack = false;
      break;
    case kMcResultDamaged:
    case kMcResultCorrupt:
    case kMcResultNoFile:
      s->mStatus = 1;
      s->mProfileResult = kSaveProfilesBadData;
      break;
    default:
      s->mStatus = 1;
      s->mProfileResult = kSaveProfilesFailed;
      break;
  }
  s->ExitState();
  if (callBack) s->CallBackProfileResult();
}

void SaveGame::CheckGamesReserveCB(int result, void* user) {
  static const Outcome kRows[] = {
      {kMcResultDone, kSaveMenuDone, kOptionNotice, 0, 74, kNoticeTime},
      {kMcResultDamaged, kSaveMenuDamaged, 5, 1, 76},
      {kMcResultNoFile, kSaveMenuDamaged, 5, 1, 76},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 76},
      {kMcResultBusy, kSaveMenuBusy, 9, kKeepStatus, 77},
      {kMcResultNoBlocks, kSaveMenuNoBlocks, 5, 1, 76},
      {kMcResultNoFiles, kSaveMenuNoFiles, 5, 1, 76},
      {kMcResultSpaceChecked, kSaveMenuProgress, kOptionNotice, kKeepStatus, 71},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  // Writing goes on past the space check, until the files are made.
  if (result != kMcResultSpaceChecked) s->mbWriting = 0;
  // Arms the report in step 74, which the Done row leads to. It is cleared before the row is
  // posted, so that step finds it ready.
  if (result == kMcResultDone) s->mbProfileCalledBack = false;
  s->PostOutcome(kRows, result);
}

// ---- LoadGameFile -----------------------------------------------------------------------------

void SaveGame::State_LoadGameFile(float dt) {
  int a;
  // Steps 0 and 1 ask, 2 starts the read, 3 waits and 7 hands the image to the game. Step 4
  // follows a busy flash, 5 a damaged file, 6 corrupt flash memory and 9 a missing file.
  switch (mStep) {
    case 0:
      ChangeMenu(kSaveMenuConfirmLoad, 0, -1, 0);
      mStep = 1;
      break;
    case 1:
      Confirm(2);
      break;
    case 2: {
      const u32 size = GameSize();
      void* buf = NewBuffer(1, size);
      if (!buf) break;
      std::memset(buf, kSaveFreshFill, size);
      mStep = 3;
      if (!Started(Storage()->Load(mSlot, buf, size, &LoadCB, this), "the load")) break;
      ChangeMenu(kSaveMenuLoading, kOptionNotice, -1, 0);
      break;
    }
    case 3:
      break;
    case 4:
      Confirm(2);
      break;
    case 5:
      a = Answer();
      if (a == 0) {
        // Declining a new file leaves the damaged one in place and marks the slot, so that a later
        // Save asks before it writes there.
        KeepDamaged(mSlot);
        Fail();
      } else if (a == 1) {
        mStatus = 1;
        EndThenFormatFile(mSlot);
      }
      break;
    case 6:
      a = Answer();
      if (a == 0) {
        ExitState();
      } else if (a == 1) {
        McMgr_Wii::QuitToMenu();
        ExitState();
      }
      break;
    case 7: {
      // What the game says of the image names the slot's file.
      ReportFileScope file(McMgr_Wii::GameFileName(mSlot));
      // A complete read is not enough: the game can still reject the image by returning 0, and
      // that is treated like a damaged file. On success the slot's bit is cleared, so slot 1 turns
      // a mask of 0x03 into 0x01.
      if (mpfGameSet && mpBuffer[1] && mpfGameSet(mpBuffer[1])) {
        mKeptDamaged &= (u8) ~(1u << mSlot);  // the file holds a game again
        mStatus = 0;
        // A zero timer ends step 8 the first time it runs, so the loaded menu only appears in
        // passing.
        mTimer = 0.0f;
        ChangeMenu(kSaveMenuLoaded, kOptionNotice, -1, 0);
        mbGameLoaded = 1;
        mStep = 8;
      } else {
        mStatus = 1;
        ChangeMenu(kSaveMenuDamaged, 4, -1, 0);
        mStep = 5;
      }
      break;
    }
    case 8:
      TimerStep(dt);
      break;
    case 9:
      a = Answer();
      if (a == 0) {
        mbAutoSaveOn = 0;
        Fail();
      } else if (a == 1) {
        // Replaces the whole set of save files, not only the missing one, so the games in the
        // other slots go too. The exit frees the machine for SwitchState.
        ExitState();
        SwitchState(SAVEGAME_FORMATALL, 60);
      }
      break;
    default:
      ExitState();
      break;
  }
}

// Success only sets step 7, so the game takes over the image from Update and not from inside the
// storage manager's callback.
void SaveGame::LoadCB(int result, void* user) {
  // A read that failed any other way (a file that cannot be opened, a failed close) gives
  // no game either: it is shown as a damaged file, which the player may have made anew, and
  // so saved over.
  static const Outcome kRows[] = {
      {kMcResultDamaged, kSaveMenuDamaged, 4, 1, 5}, {kMcResultFailed, kSaveMenuDamaged, 4, 1, 5},
      {kMcResultCorrupt, kSaveMenuCorrupt, 7, 1, 6},
      {kMcResultBusy, kSaveMenuBusy, 13, 1, 4},
      {kMcResultNoFile, kSaveMenuDamaged, 10, 1, 9},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  if (result == kMcResultDone)
    s->mStep = 7;
  else
    s->PostOutcome(kRows, result);
}

// ---- SaveGameFile -----------------------------------------------------------------------------

void SaveGame::State_SaveGameFile(float dt) {
  int a;
  // Steps 10 and 11 ask before overwriting, 12 writes and 13 waits. Steps 15 to 19 follow the
  // outcome, and Save can enter at 17 directly for a slot whose damaged file was kept.
  switch (mStep) {
    case 10:
      ChangeMenu(kSaveMenuConfirmOverwrite, 0, -1, 0);
      mStep = 11;
      break;
    case 11:
      Confirm(12);
      break;
    case 12: {
      const u32 size = GameSize();
      void* buf = NewBuffer(0, size);
      if (!buf) break;
      // The game copies its state into the buffer here, so the image stays the same during the
      // many updates that the write takes, even if the game goes on.
      if (mpfGameGet) mpfGameGet(buf);
      mbWriting = 1;
      mStep = 13;
      if (!Started(Storage()->Save(mSlot, buf, size, &SaveCB, this), "the save")) break;
      // The texts are tried in order: saving over a used slot, auto-saving, then a plain save. The
      // first two do not occur together, because Save sets mbSlotUsed only when autoSave is 0.
      ChangeMenu(mbSlotUsed   ? kSaveMenuSavingOver
                 : mbAutoSave ? kSaveMenuAutoSaving
                              : kSaveMenuSaving,
                 kOptionNotice, -1, 0);
      break;
    }
    case 13:
      break;
    case 15:
      a = Answer();
      if (a == 0) {
        mbAutoSaveOn = 0;
        ExitState();
      } else if (a == 1) {
        mStatus = 1;
        McMgr_Wii::QuitToMenu();
        ExitState();
      }
      break;
    case 16:
      TimerStep(dt);
      break;
    case 17:
      a = Answer();
      if (a == 0) {
        mbAutoSaveOn = 0;
        KeepDamaged(mSlot);
        ExitState();
      } else if (a == 1) {
        mStatus = 1;
        EndThenFormatFile(mSlot);
      }
      break;
    case 18:
      a = Answer();
      if (a == 0) {
        mbAutoSaveOn = 0;
        Fail();
      } else if (a == 1) {
        ExitState();
        SwitchState(SAVEGAME_FORMATALL, 60);
      }
      break;
    case 19:
      if (Answer() >= 0) ExitState();
      break;
    default:
      ExitState();
      break;
  }
}

void SaveGame::SaveCB(int result, void* user) {
  // A write that failed any other way (refused at once, a close whose commit did not hold: a
  // full flash, a folder that cannot be written) wrote nothing: the file holds the game saved
  // before, so nothing is offered for deleting. The player is told the game was not saved and
  // goes on without saving (auto-saving off) or back to the system menu.
  static const Outcome kRows[] = {
      {kMcResultDamaged, kSaveMenuDamaged, 6, 1, 17}, {kMcResultFailed, kSaveMenuNotSaved, 5, 1, 15},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 15}, {kMcResultBusy, kSaveMenuBusy, 9, 1, 19},
      {kMcResultNoFile, kSaveMenuDamaged, 11, 1, 18},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  if (result != kMcResultDone) {
    s->PostOutcome(kRows, result);
    return;
  }
  // The file is written: whatever an earlier operation left, this one succeeded.
  s->mStatus = 0;
  // An auto-save closes its menu without a word, while a manual save confirms with a notice of two
  // seconds in step 16.
  if (s->mbAutoSave)
    s->ExitState();
  else
    s->Post(kSaveMenuDone, kOptionNotice, 0, 16, kNoticeTime);
}

// ---- Global file ------------------------------------------------------------------------------

void SaveGame::State_LoadGlobalFile(float) {
  switch (mStep) {
    case 30: {
      const u32 size = GlobalSize();
      void* buf = NewBuffer(1, size);
      if (!buf) break;
      std::memset(buf, kSaveFreshFill, size);
      mStep = 31;
      if (!Started(Storage()->LoadGlobalFile(buf, size, &LoadGlobalCB, this), "the global file load")) break;
      ChangeMenu(kSaveMenuLoading, kOptionNotice, -1, 0);
      break;
    }
    case 31:
      break;
    default:
      ExitState();
      break;
  }
}

// The storage manager never reads the global file: every answer is a failure.
void SaveGame::LoadGlobalCB(int, void* user) {
  if (SaveGame* s = Of(user)) s->Fail();
}

// Nothing writes the global file: the state ends in its first update.
void SaveGame::State_SaveGlobalFile(float) { ExitState(); }

// ---- FormatFile -------------------------------------------------------------------------------

void SaveGame::State_FormatFile(float dt) {
  // Delete enters at 56 and asks first, and EndThenFormatFile enters at 50. After the wait in 51,
  // step 53 shows the timed notice and 54 and 55 take the answer to an error.
  switch (mStep) {
    case 56:
      ChangeMenu(kSaveMenuConfirmDelete, 0, -1, 0);
      mStep = 57;
      break;
    case 57:
      Confirm(50);
      break;
    case 50: {
      mbWriting = 1;
      mStep = 51;
      // mbTargetGameFile selects between the slot's game file and the global file, and both report
      // to the same callback.
      const int started = mbTargetGameFile ? Storage()->ReformatGameFile(mSlot, GameSize(), &FormatFileCB, this)
                                           : Storage()->ReformatGlobalFile(GlobalSize(), &FormatFileCB, this);
      if (!Started(started, "the reformat")) break;
      ChangeMenu(kSaveMenuDeleting, kOptionNotice, -1, 0);
      break;
    }
    case 51:
      break;
    case 53:
      // The file was made anew: nothing damaged is kept in that slot any more.
      if (mbTargetGameFile && mSlot < kMcGameFiles) mKeptDamaged &= (u8) ~(1u << mSlot);
      TimerStep(dt);
      break;
    case 54:
      GoOnWithoutSavingOrQuit();
      break;
    case 55:
      if (Answer() >= 0) ExitState();
      break;
    default:
      ExitState();
      break;
  }
}

void SaveGame::FormatFileCB(int result, void* user) {
  // A missing file counts as deleted for the player, and both results show the same notice. The
  // script callback below still gets false for it, because only kMcResultDone passes true.
  static const Outcome kRows[] = {
      {kMcResultDone, kSaveMenuDeleted, kOptionNotice, 0, 53, kNoticeTime},
      {kMcResultNoFile, kSaveMenuDeleted, kOptionNotice, 0, 53, kNoticeTime},
      {kMcResultDamaged, kSaveMenuDamaged, 5, 1, 54},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 55},
      {kMcResultBusy, kSaveMenuBusy, 9, 1, 55},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  s->PostOutcome(kRows, result);
  if (VM::VMObject* cb = s->mpDeleteCB) {
    VM::VarType arg = VM::MakeValue(VM::TYPE_BOOLEAN, result == kMcResultDone ? 1 : 0);
    CallScript(0, cb, &arg, 1);
    // The callback may have set a new one; only the one called is let go.
    if (s->mpDeleteCB == cb) s->mpDeleteCB = nullptr;
    VM::UnlockObject(cb);
  }
}

// ---- FormatAll --------------------------------------------------------------------------------

void SaveGame::State_FormatAll(float dt) {
  // Two storage operations follow each other through the waiting step 62: step 60 deletes the
  // title's files, and its callback moves on to 61, which creates them anew.
  switch (mStep) {
    case 60:
      mbWriting = 1;
      mStep = 62;
      if (!Started(Storage()->DeleteTitle(&FormatAllDeleteCB, this), "the delete")) break;
      ChangeMenu(kSaveMenuDeletingAll, kOptionNotice, -1, 0);
      break;
    case 61:
      mbWriting = 1;
      mStep = 62;
      Started(Storage()->ReserveSpace(GameSize(), GlobalSize(), &FormatAllReserveCB, this), "the creation");
      break;
    case 62:
      break;
    case 64:
      mKeptDamaged = 0;  // every file was made anew
      TimerStep(dt);
      break;
    case 65:
      GoOnWithoutSavingOrQuit();
      break;
    case 66:
      if (Answer() >= 0) ExitState();
      break;
    default:
      ExitState();
      break;
  }
}

void SaveGame::FormatAllDeleteCB(int result, void* user) {
  static const Outcome kRows[] = {
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 65},
      {kMcResultBusy, kSaveMenuBusy, 9, 1, 66},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  s->mbWriting = 0;
  if (result == kMcResultDone)
    s->mStep = 61;
  else
    s->PostOutcome(kRows, result);
}

void SaveGame::FormatAllReserveCB(int result, void* user) {
  // Success keeps the status that the operation before it left. After a load that found no file,
  // LoadCB's row set it to 1, and it is still 1 once the files exist again.
  static const Outcome kRows[] = {
      {kMcResultDone, kSaveMenuRecreated, kOptionNotice, kKeepStatus, 64, kNoticeTime},
      {kMcResultNoFile, kSaveMenuRecreated, kOptionNotice, kKeepStatus, 64, kNoticeTime},
      {kMcResultDamaged, kSaveMenuDamaged, 5, 1, 65},
      {kMcResultCorrupt, kSaveMenuCorrupt, 5, 1, 65},
      {kMcResultBusy, kSaveMenuBusy, 9, 1, 66},
      {kMcResultNoBlocks, kSaveMenuNoBlocks, 5, 1, 65},
      {kMcResultNoFiles, kSaveMenuNoFiles, 5, 1, 65},
  };
  SaveGame* s = Of(user);
  if (!s) return;
  // Writing goes on past the space check (nothing is shown for it), until the files are made.
  if (result == kMcResultSpaceChecked) return;
  s->mbWriting = 0;
  s->PostOutcome(kRows, result);
}

// ---- Script class -----------------------------------------------------------------------------

VM::VMObject* SaveGame::GetClass() {
  return gClass.Get([](VM::VMObject* table) {
    for (const Method& m : kMethods)
      DScriptMgr::AddClassFunction(table, m.name, m.function, m.nargs, m.native, nullptr);
  });
}

void SaveGame::DestroyNomvexClass() { gClass.Destroy(); }

void SaveGame::DAllowUpdates(int nargs, int result) {
  // The count of 2 is the table plus one argument. A wrong count gives -1, just like an argument
  // of the wrong type, and both end in the same syntax error with the setting unchanged.
  const int flag = nargs == 2 ? FlagArg(&VM::mpStack[1]) : -1;
  if (flag < 0)
    VM::Error("*** SaveGame::DAllowUpdates - Error, syntax is savegame:allowupdates(boolean) ***\n");
  else if (mpInstance)
    mpInstance->mbUpdatesAllowed = (s8)flag;
  VM::ReturnNil(result);
}

void SaveGame::DSetAutoSave(int nargs, int result) {
  const int flag = nargs == 2 ? FlagArg(&VM::mpStack[1]) : -1;
  if (flag < 0)
    VM::Error("*** SaveGame::DSetAutoSave - Error, syntax is savegame:setautosave(boolean) ***\n");
  else if (mpInstance)
    mpInstance->mbAutoSaveOn = (s8)flag;
  VM::ReturnNil(result);
}

void SaveGame::DIsAutoSaveOn(int, int result) { VM::ReturnBool(result, mpInstance && mpInstance->mbAutoSaveOn); }

void SaveGame::SetScriptCB(VM::VMObject** slot, int nargs, const char* syntax) {
  VM::VMObject* fn = nullptr;
  // A call without an argument leaves fn null and so clears the callback. An argument that is not
  // a function is an error and keeps the old one.
  if (nargs >= 2) {
    fn = VM::GetFunction(&VM::mpStack[1]);
    if (!fn) {
      VM::Error("*** %s ***\n", syntax);
      return;
    }
  }
  // Must come before any use of slot, because the callers pass a null slot when there is no
  // instance.
  if (!mpInstance) return;
  // The new function is locked before the old one is unlocked. Setting the same function again
  // would otherwise give up its lock for a moment.
  if (fn) VM::LockObject(fn);
  if (*slot) VM::UnlockObject(*slot);
  *slot = fn;
}

void SaveGame::DSetDeleteCB(int nargs, int result) {
  SetScriptCB(mpInstance ? &mpInstance->mpDeleteCB : nullptr, nargs,
              "SaveGame::DSetDeleteCB - Error, syntax is savegame:setdeletecb(function)");
  VM::ReturnNil(result);
}

void SaveGame::DSetLoadProfilesCB(int nargs, int result) {
  SetScriptCB(mpInstance ? &mpInstance->mpLoadProfilesCB : nullptr, nargs,
              "SaveGame::DSetLoadProfilesCB - Error, syntax is savegame:setloadprofilescb(function)");
  VM::ReturnNil(result);
}

void SaveGame::DSetSaveCB(int nargs, int result) {
  SetScriptCB(mpInstance ? &mpInstance->mpSaveCB : nullptr, nargs,
              "SaveGame::DSetSaveCB - Error, syntax is savegame:setsavecb(function)");
  VM::ReturnNil(result);
}
