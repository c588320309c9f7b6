// The storage manager of the console's flash memory.
#include "save/mcmgr_wii.h"

#include <cstdio>
#include <cstring>

#include "core/qornheap.h"
#include "platform/nand/nand.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"
#include "platform/tpl/tpl.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/stringmgr.h"
#include "save/savegame_include.h"

// Runs the save files in flash memory as a state machine that does one operation at a time. A
// start method records an operation with its first step. Update then delivers finished NAND calls
// and runs one step through maStateAction. A step that issues a NAND call first parks mStep on a
// waiting step, and the completion moves it to mNextStep, back to mRetryStep on a busy answer, or
// to End. End closes a file still open before Finish reports the result to the callback. mSlot,
// mFileKind, mPath and mpTempBuffer carry the current file from step to step.
void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

// Without a hook nothing is called; the answer is 0 either way.
int McMgr_Wii::QuitToMenu() {
  if (mpfReturnToMenu) mpfReturnToMenu();
  return 0;
}

namespace {

constexpr const char* kBannerTplPath = "data/icons/wii_banner.tpl";
constexpr const char* kIconTplPath = "data/icons/wii_icons.tpl";

DescriptorEntry Entry(u32 kind, u32 offset, const char* name, u32 defaultWord = 0) {
  DescriptorEntry e{};
  e.kind = kind;
  e.offset = offset;
  e.name = name;
  e.defaultWord = defaultWord;
  return e;
}

const DescriptorEntry* DescTable() {
  // Filled on the first call and kept static, so the pointer given to RegisterType stays good. The
  // number of entries must match the 10 passed there.
  static DescriptorEntry table[10];
  static bool made = false;
  if (!made) {
    table[0] = Entry(kDescGroup, 0, "text");
    table[1] = Entry(kDescCrc, offsetof(McMgrWiiDesc, title), "title");
    table[2] = Entry(kDescCrc, offsetof(McMgrWiiDesc, comments), "comments");
    table[3] = Entry(kDescGroup, 0, "files");
    table[4] = Entry(kDescCrc, offsetof(McMgrWiiDesc, bannerTpl), "banner_tpl");
    table[5] = Entry(kDescCrc, offsetof(McMgrWiiDesc, iconTpl), "icon_tpl");
    table[6] = Entry(kDescGroup, 0, "misc");
    table[7] = Entry(kDescInt, offsetof(McMgrWiiDesc, iconCount), "icon_count", 1);
    table[7].minimum = 1.0f, table[7].maximum = 8.0f, table[7].step = 1.0f;
    table[8] = Entry(kDescCrc, offsetof(McMgrWiiDesc, iconSpeed), "icon_speed", kMcMgrWiiDefaultIconSpeed);
    table[9] = Entry(kDescCrc, offsetof(McMgrWiiDesc, flags), "flags", kMcMgrWiiDefaultFlags);
    made = true;
  }
  return table;
}

// The text of a string id as UTF-16 in a zeroed field of 32 units, at most 31 of them
// text so the field always ends with a terminator.
void BannerText(u32 id, u16* field) {
  static u16 text[kStringLineMax];
  std::memset(field, 0, kNANDBannerTextUnits * sizeof(u16));
  text[0] = 0;
  const int n = DB_GetStringUnicode(id, text);
  // An id with 40 units of text keeps 31 and one with 5 keeps 5. The memset supplies the
  // terminator in both cases, and a count of 0 or less leaves the field empty.
  const int keep = n < (int)kNANDBannerTextUnits - 1 ? n : (int)kNANDBannerTextUnits - 1;
  for (int i = 0; i < keep; ++i) field[i] = text[i];
}

// Copies `size` bytes of texture `id` of a palette to out; a line and nothing copied
// when the palette lacks it or it is smaller.
void CopyTexture(const TPLPalette* palette, u32 id, u8* out, u32 size, const char* what) {
  const TPLDescriptor t = TPLGet(palette, id);
  // A texture larger than the field is accepted, and its first `size` bytes are taken.
  if (!t.data || t.size < size) {
    OSReport("McMgr_Wii::SetupBannerData - %s texture %u missing or smaller than %u bytes\n", what, id, size);
    return;
  }
  std::memcpy(out, t.data, size);
}

}  // namespace

void McMgr_WiiDesc_Register() {
  DescMgr::RegisterType(kMcMgrWiiDescType, "mcmgr_wii", nullptr, nullptr, sizeof(McMgrWiiDesc), DescTable(), 10,
                        nullptr);
}

// Builds the whole banner file in buf, which must hold kBannerFileSize bytes. It uses up the two
// loaded textures, so a second call would have none to copy. Without a descriptor the text ids,
// the icon count and the speed are all 0.
void McMgr_Wii::SetupBannerData(void* buf) {
  u8* banner = static_cast<u8*>(buf);
  // Every byte the steps below leave alone is 0, so equal banners give equal files.
  std::memset(banner, 0, kBannerFileSize);
  u16 title[kNANDBannerTextUnits], comment[kNANDBannerTextUnits];
  BannerText(mpDesc ? mpDesc->title.get() : 0, title);
  BannerText(mpDesc ? mpDesc->comments.get() : 0, comment);
  NANDInitBanner(banner, 0, title, comment);

  const TPLPalette* bannerPalette;
  {
    ReportFileScope file(kBannerTplPath);
    bannerPalette = TPLBind(mpBannerTexture, mBannerTextureSize);
  }
  // A palette that cannot be bound leaves the image area at 0, and the rest of the banner is still
  // made.
  if (bannerPalette) CopyTexture(bannerPalette, 0, banner + kBannerImageOffset, kBannerImageSize, "banner");

  // The icon count comes from data: more than 8 would write past the banner.
  s32 count = mpDesc ? mpDesc->iconCount.get() : 0;
  if (count < 0 || count > (s32)kBannerMaxIcons) {
    OSReport("McMgr_Wii::SetupBannerData - icon count %d out of 0 to %u\n", count, kBannerMaxIcons);
    count = count < 0 ? 0 : (s32)kBannerMaxIcons;
  }
  const TPLPalette* iconPalette;
  {
    ReportFileScope file(kIconTplPath);
    iconPalette = TPLBind(mpIconTexture, mIconTextureSize);
  }
  const u32 speedValue = mpDesc ? mpDesc->iconSpeed.get() : 0;
  // The speed field packs two bits for each icon, icon 0 in the lowest, and is stored big-endian.
  // With 2 icons and a speed value of 3, the loop sets bits 0 to 3, giving 0x000F in those bits.
  u32 speed = be_load<u16>(banner + kBannerSpeedOffset);
  for (s32 i = 0; i < count; ++i) {
    if (iconPalette)
      CopyTexture(iconPalette, u32(i), banner + kBannerIconOffset + kBannerIconSize * i, kBannerIconSize, "icon");
    // The speed value is ORed in unmasked: one above 3 sets bits of the following icons.
    speed &= ~(3u << (2 * i));
    speed |= speedValue << (2 * i);
  }
  // A pair of 0 after the last icon marks the end: 2 icons clear bits 4 and 5. With all 8 icons
  // the 16 bits are used up and there is no pair left to clear.
  if (count < (s32)kBannerMaxIcons) speed &= ~(3u << (2 * count));  // the end of the animation
  be_store<u16>(banner + kBannerSpeedOffset, u16(speed));

  // The manager owns the textures from their load on. Clearing the pointers keeps the destructor
  // from freeing them a second time.
  Mem_Free(mpBannerTexture);
  Mem_Free(mpIconTexture);
  mpBannerTexture = mpIconTexture = nullptr;
  mBannerTextureSize = mIconTextureSize = 0;
}

namespace {

constexpr const char* kBannerName = "banner.bin";
constexpr const char* kGlobalName = "globals.dat";
constexpr Align_t kBufferAlign = 5;
constexpr u32 kMaxAttempts = 3;
constexpr u32 kReserveFiles = 6;
constexpr u8 kReserveProgressSteps = 8;  // six moves and two textures
constexpr u8 kNoSlot = 0xFF;

// File kinds of ReserveSpace and DeleteTitle.
constexpr s8 kKindGlobal = 0;
constexpr s8 kKindGame = 1;
constexpr s8 kKindBanner = 2;

// Steps every operation shares: the close of a file left open by a failure, and its wait.
constexpr u32 kStepCloseAfterFailure = 0x100;
// These two values lie above the operations' own steps, the highest of which is 94, so Update can
// test for them before it looks at the operation.
constexpr u32 kStepWaitClose = 0x101;

// Rounds up: one byte more than a full block takes two blocks, and 0 bytes take none.
u32 Blocks(u32 bytes) { return (bytes + kMcFlashBlockSize - 1) / kMcFlashBlockSize; }

u32 NeededFlashBlocks(u32 gameSize, u32 globalSize) { return kMcGameFiles * Blocks(gameSize) + Blocks(globalSize) + 4; }

}  // namespace

// Indexed by mOperation, so the order here must follow the kMcOp values, as must the table in
// WaitStep.
const McMgr_Wii::StateFn McMgr_Wii::maStateAction[kMcOpCount] = {
    &McMgr_Wii::State_Idle,
    &McMgr_Wii::State_CheckSavedTitle,
    &McMgr_Wii::State_ReserveSpace,
    &McMgr_Wii::State_Load,
    &McMgr_Wii::State_Save,
    &McMgr_Wii::State_Load_Global,
    &McMgr_Wii::State_Save_Global,
    &McMgr_Wii::State_Load_Headers,
    &McMgr_Wii::State_Reformat_Game_File,
    &McMgr_Wii::State_Reformat_Global_File,
    &McMgr_Wii::State_Delete_Title,
};

McMgr_Wii::McMgr_Wii() {
  mpDesc = static_cast<const McMgrWiiDesc*>(DescMgr::FindName("mcmgr_wii", -1));
  // The NAND calls are given mBlock, and their static completions get back to this object from it
  // through Of.
  mBlock.userData = this;
  // File headers are read from flash straight into this table, so it gets the same alignment as
  // the file buffers. If the allocation fails the manager still runs: InitHeader does nothing and
  // State_Load_Headers ends as failed.
  mpHeaders = static_cast<SaveGameHdr*>(_Mem_AllocAlign(kMcGameFiles * sizeof(SaveGameHdr), kBufferAlign));
  if (!mpHeaders) OSReport("McMgr_Wii - no memory for the header table\n");
  for (u32 i = 0; i < kMcGameFiles; ++i) InitHeader(i);
}

McMgr_Wii::~McMgr_Wii() {
  Mem_Free(mpHeaders);
  Mem_Free(mpTempBuffer);
  Mem_Free(mpBannerTexture);
  Mem_Free(mpIconTexture);
}

void McMgr_Wii::InitHeader(unsigned slot) {
  if (mpHeaders && slot < kMcGameFiles) SaveGameHdr_Init(&mpHeaders[slot]);
}

u32 McMgr_Wii::GetNeededUserBlockSize(u32 gameSize, u32 globalSize) {
  // Rounds the flash blocks up to whole user blocks, so a partly used user block counts in full.
  return (NeededFlashBlocks(gameSize, globalSize) + kMcUserBlockBlocks - 1) / kMcUserBlockBlocks;
}

float McMgr_Wii::GetPercentageDone() const { return mProgressTotal ? float(mProgressDone / mProgressTotal) : 0.0f; }

// Start functions.

bool McMgr_Wii::Start(u32 operation, u32 step, Callback cb, void* user) {
  // A running operation is left untouched and the new one is refused, so its callback will not be
  // called. After a true answer the caller can still fill in the slot, sizes and data, since the
  // first step runs in a later Update.
  if (mOperation != kMcOpIdle) return false;
  mOperation = operation;
  mStep = step;
  mpCallback = cb;
  mpUser = user;
  mAttempts = 0;
  mResumeOperation = kMcOpIdle;
  mFileOpen = false;
  return true;
}

int McMgr_Wii::CheckSavedTitle(Callback cb, void* user) { return Start(kMcOpCheckSavedTitle, 0, cb, user); }

int McMgr_Wii::ReserveSpace(unsigned gameSize, unsigned globalSize, Callback cb, void* user) {
  // Creation begins with the global file, then goes through the game slots from 0 and ends with
  // the banner.
  if (!Start(kMcOpReserveSpace, 10, cb, user)) return 0;
  mFileKind = kKindGlobal;
  mSlot = 0;
  mSizeA = gameSize;
  mSizeB = globalSize;
  mProgressDone = 0;
  mProgressTotal = kReserveProgressSteps;
  return 1;
}

int McMgr_Wii::Load(unsigned slot, void* data, unsigned length, Callback cb, void* user) {
  if (!Start(kMcOpLoad, 20, cb, user)) return 0;
  // A slot out of range does not refuse the start. It becomes kNoSlot, which HomeGamePath rejects
  // in the first step, so the caller learns of it through the callback. The data buffer is used by
  // later steps and must stay valid until then.
  mSlot = slot < kMcGameFiles ? u8(slot) : kNoSlot;
  mpData = data;
  mSizeA = length;
  return 1;
}

int McMgr_Wii::Save(unsigned slot, void* data, unsigned length, Callback cb, void* user) {
  if (!Start(kMcOpSave, 30, cb, user)) return 0;
  mSlot = slot < kMcGameFiles ? u8(slot) : kNoSlot;
  mpData = data;
  mSizeA = length;
  return 1;
}

int McMgr_Wii::LoadGlobalFile(void* data, unsigned length, Callback cb, void* user) {
  if (!Start(kMcOpLoadGlobal, 30, cb, user)) return 0;
  mpData = data;
  mSizeB = length;
  return 1;
}

int McMgr_Wii::SaveGlobalFile(void* data, unsigned length, Callback cb, void* user) {
  if (!Start(kMcOpSaveGlobal, 30, cb, user)) return 0;
  mpData = data;
  mSizeB = length;
  return 1;
}

int McMgr_Wii::LoadHeaders(Callback cb, void* user) {
  if (!Start(kMcOpLoadHeaders, 60, cb, user)) return 0;
  mSlot = 0;
  return 1;
}

int McMgr_Wii::ReformatGameFile(unsigned slot, unsigned size, Callback cb, void* user) {
  if (!Start(kMcOpReformatGameFile, 70, cb, user)) return 0;
  mSlot = slot < kMcGameFiles ? u8(slot) : kNoSlot;
  mSizeA = size;
  return 1;
}

int McMgr_Wii::ReformatGlobalFile(unsigned size, Callback cb, void* user) {
  if (!Start(kMcOpReformatGlobalFile, 80, cb, user)) return 0;
  mSizeB = size;
  return 1;
}

int McMgr_Wii::DeleteTitle(Callback cb, void* user) {
  if (!Start(kMcOpDeleteTitle, 90, cb, user)) return 0;
  // Deletion goes the opposite way to creation: the banner first, then the game files, then the
  // global file.
  mFileKind = kKindBanner;
  mSlot = 0;
  return 1;
}

// The frame.

void McMgr_Wii::Update() {
  // Completions go first, so a call that finished since the last frame has already set the step
  // run below. They can also end the operation, hence the idle test after them.
  NANDRunCompletions();
  if (mOperation == kMcOpIdle) return;
  if (mStep == kStepCloseAfterFailure) {
    mStep = kStepWaitClose;
    // When the close cannot even be issued no completion will come, so the kept result goes out at
    // once.
    if (NANDCloseAsync(&mFile, ClosedAfterFailureCB, &mBlock) != NAND_RESULT_OK) Finish(mPendingResult);
    return;
  }
  if (mStep == kStepWaitClose) return;
  if (mOperation >= kMcOpCount) {
    Finish(kMcResultFailed);
    return;
  }
  const StateFn step = maStateAction[mOperation];
  (this->*step)();
}

// Common parts of the steps.

bool McMgr_Wii::HomePath(const char* name) {
  // Leaves the full path in mPath for the steps that follow. On false the operation has already
  // been ended, so the caller just returns.
  char home[kNANDMaxPath] = {};
  if (NANDGetHomeDir(home) != NAND_RESULT_OK) {
    OSReport("McMgr_Wii - the home directory cannot be read\n");
    End(kMcResultFailed);
    return false;
  }
  // snprintf returns the length the whole path needs, so an answer equal to the size of mPath
  // already means that the end was cut off.
  if (std::snprintf(mPath, sizeof mPath, "%s/%s", home, name) >= int(sizeof mPath)) {
    OSReport("McMgr_Wii - the path of %s is too long\n", name);
    End(kMcResultFailed);
    return false;
  }
  return true;
}

bool McMgr_Wii::HomeGamePath() {
  // This is where kNoSlot, set by the start methods for a slot out of range, turns into a failed
  // result.
  if (mSlot >= kMcGameFiles) {
    OSReport("McMgr_Wii - no game file slot %u\n", unsigned(mSlot));
    End(kMcResultFailed);
    return false;
  }
  char home[kNANDMaxPath] = {};
  if (NANDGetHomeDir(home) != NAND_RESULT_OK) {
    OSReport("McMgr_Wii - the home directory cannot be read\n");
    End(kMcResultFailed);
    return false;
  }
  if (std::snprintf(mPath, sizeof mPath, "%s/%s", home, GameFileName(mSlot)) >= int(sizeof mPath)) {
    OSReport("McMgr_Wii - the path of a game file is too long\n");
    End(kMcResultFailed);
    return false;
  }
  return true;
}

void McMgr_Wii::TmpPath(const char* name) { std::snprintf(mPath, sizeof mPath, "/tmp/%s", name); }

void McMgr_Wii::TmpGamePath() { std::snprintf(mPath, sizeof mPath, "/tmp/%s", GameFileName(mSlot)); }

const char* McMgr_Wii::GameFileName(unsigned slot) {
  // The buffer is shared, so the next call overwrites the name returned before. File names count
  // from 1: slot 0 gives game1.dat.
  static char name[24];
  std::snprintf(name, sizeof name, "game%u.dat", slot + 1);
  return name;
}

const char* McMgr_Wii::GlobalFileName() { return kGlobalName; }

u32 McMgr_Wii::WaitStep() const {
  // The step in which each operation does nothing until its completion arrives, in the order of
  // the kMcOp values. For example, State_Load returns without action in step 25.
  static const u32 kWait[kMcOpCount] = {0, 1, 11, 25, 36, 0, 0, 65, 78, 88, 94};
  return mOperation < kMcOpCount ? kWait[mOperation] : 0;
}

void McMgr_Wii::BeginCall(u32 next, u32 retry) {
  // Must run before the NAND call is issued: TransferAnswer may set mStep to the retry step at
  // once, and parking mStep afterwards would undo that and leave the operation waiting. The count
  // covers tries of the same call and returns to 0 when one succeeds.
  ++mAttempts;
  mNextStep = next;
  mRetryStep = retry;
  mStep = WaitStep();
}

void McMgr_Wii::Issued(s32 answer) {
  // For calls other than reads and writes. A call refused at once ends the operation without a
  // retry, even for a busy answer; retries on busy come from the completion.
  if (answer != NAND_RESULT_OK) End(kMcResultFailed);
}

void McMgr_Wii::ReadFile(void* buf, u32 length) {
  // Kept for Transferred, which counts a transfer as good only when exactly this many bytes went
  // through.
  mRequestedLength = length;
  TransferAnswer(NANDReadAsync(&mFile, buf, length, ReadCB, &mBlock));
}

void McMgr_Wii::WriteFile(const void* buf, u32 length) {
  mRequestedLength = length;
  TransferAnswer(NANDWriteAsync(&mFile, buf, length, WriteCB, &mBlock));
}

void McMgr_Wii::TransferAnswer(s32 answer) {
  // Judges the immediate answer to a read or write. OK means only that the call was accepted, and
  // Transferred judges its outcome later.
  switch (answer) {
    case NAND_RESULT_OK:
      return;
    case NAND_RESULT_BUSY:
      BusyRule();
      return;
    case NAND_RESULT_ECC:
      OSReport(
          "McMgr_Wii - %s: the flash memory cannot read or write it (an ECC error): it is taken as damaged and "
          "left as it is\n",
          mPath);
      mLastDamagedSlot = mSlot;
      End(kMcResultDamaged);
      return;
    case NAND_RESULT_CORRUPT:
      End(kMcResultCorrupt);
      return;
    default:
      End(kMcResultFailed);
      return;
  }
}

void McMgr_Wii::IssueClose(u32 next, u32 retry) {
  // From here on the file is the close's: an ending does not close it again.
  mFileOpen = false;
  BeginCall(next, retry);
  Issued(NANDCloseAsync(&mFile, CloseCB, &mBlock));
}

void McMgr_Wii::IssueMove(u32 next, u32 retry) {
  // Moves the file named by mPath, which must still be the /tmp path set when the file was
  // created, into the home directory.
  char home[kNANDMaxPath] = {};
  if (NANDGetHomeDir(home) != NAND_RESULT_OK) {
    OSReport("McMgr_Wii - the home directory cannot be read\n");
    End(kMcResultFailed);
    return;
  }
  BeginCall(next, retry);
  Issued(NANDMoveAsync(mPath, home, MoveCB, &mBlock));
}

bool McMgr_Wii::WriteFresh(u32 kind, u32 next, u32 retry) {
  // A kind that is neither global nor game gives the banner's size. The sizes come from the start
  // method: mSizeA is the game file's and mSizeB the global file's.
  const u32 size = kind == u32(kKindGlobal) ? mSizeB : kind == u32(kKindGame) ? mSizeA : kBannerFileSize;
  // A write retried after a busy answer sends the buffer it filled (the banner's
  // textures are gone by then).
  if (!mpTempBuffer) {
    // A size of 0 still asks for 1 byte, so a null answer can only mean that memory ran out. The
    // buffer lives until the operation frees it or Finish does.
    mpTempBuffer = _Mem_AllocAlign(size ? size : 1, kBufferAlign);
    if (!mpTempBuffer) {
      OSReport("McMgr_Wii - no memory for a file of %u bytes\n", size);
      End(kMcResultFailed);
      return false;
    }
    if (kind == u32(kKindGlobal))
      SaveGame_FreshGlobalFile(mpTempBuffer, size);
    else if (kind == u32(kKindGame))
      SaveGame_FreshGameFile(mpTempBuffer, size);
    else
      SetupBannerData(mpTempBuffer);
  }
  BeginCall(next, retry);
  WriteFile(mpTempBuffer, size);
  return true;
}

void McMgr_Wii::BusyRule() {
  // A call gets three tries in all: busy answers to the first and second lead back to the retry
  // step, and one to the third ends the operation with kMcResultBusy.
  if (mAttempts >= kMaxAttempts)
    End(kMcResultBusy);
  else
    mStep = mRetryStep;
}

void McMgr_Wii::CreateRule(s32 result) {
  // Shared by the completions of create, delete, close and move, which go on to mNextStep on
  // success and retry only on busy.
  if (result == NAND_RESULT_OK) {
    mAttempts = 0;
    mStep = mNextStep;
  } else if (result == NAND_RESULT_BUSY) {
    BusyRule();
  } else {
    End(result == NAND_RESULT_CORRUPT ? kMcResultCorrupt : kMcResultFailed);
  }
}

void McMgr_Wii::End(int result) {
  // The single way out for steps and completions, for success as well as failure. The operation is
  // not over yet when a file is open: it stays busy and refuses new starts until the close is
  // done.
  if (mFileOpen) {
    // The next update closes the file; the result goes out once that close is back.
    mFileOpen = false;
    mPendingResult = result;
    mStep = kStepCloseAfterFailure;
    return;
  }
  Finish(result);
}

void McMgr_Wii::Finish(int result) {
  Mem_Free(mpTempBuffer);
  mpTempBuffer = nullptr;
  // Done for failed loads too, since a header may have been read from flash before the failure and
  // its name may lack a terminator.
  if (mOperation == kMcOpLoadHeaders) TerminateNames();
  // Start refuses anything while mOperation is not idle, so this must come before the callback for
  // a new operation to be accepted there.
  mOperation = kMcOpIdle;
  mResumeOperation = kMcOpIdle;
  mFileOpen = false;
  // The callback may start the next operation.
  if (mpCallback) mpCallback(result, mpUser);
}

void McMgr_Wii::TerminateNames() {
  if (!mpHeaders) return;
  for (u32 i = 0; i < kMcGameFiles; ++i) mpHeaders[i].profileName[sizeof mpHeaders[i].profileName - 1] = 0;
}

// Completions.

void McMgr_Wii::TitleStatusCB(s32 result, NANDCommandBlock* block) {
  // Answers the status call on the banner for two operations. The title counts as present when its
  // banner exists: CheckSavedTitle reports just that, while ReserveSpace goes on to the deletion
  // whether it exists or not.
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_BUSY) return m->BusyRule();
  if (result == NAND_RESULT_CORRUPT) return m->End(kMcResultCorrupt);
  if (m->mOperation == kMcOpReserveSpace) {
    if (result == NAND_RESULT_OK || result == NAND_RESULT_NOEXISTS) {
      // Every file of the title goes first; the delete comes back to the space check.
      m->mOperation = kMcOpDeleteTitle;
      m->mStep = 90;
      m->mAttempts = 0;
      m->mFileKind = kKindBanner;
      m->mSlot = 0;
      return;
    }
    return m->End(kMcResultFailed);
  }
  if (result == NAND_RESULT_OK) return m->End(kMcResultTitleExists);
  if (result == NAND_RESULT_NOEXISTS) return m->End(kMcResultNoFile);
  m->End(kMcResultFailed);
}

void McMgr_Wii::NANDCheckCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_BUSY) return m->BusyRule();
  if (result == NAND_RESULT_OK && m->mCheckAnswer == 0) {
    m->mAttempts = 0;
    m->mStep = m->mNextStep;
    // A progress report in the middle of ReserveSpace, not its end. mOperation is still set, so a
    // start method called from here is refused; the callback gets the final result later.
    if (m->mpCallback) m->mpCallback(kMcResultSpaceChecked, m->mpUser);
    return;
  }
  // NOSPACE passes this test because the reason for it is in the bits of mCheckAnswer.
  if (result != NAND_RESULT_OK && result != NAND_RESULT_NOSPACE) return m->End(kMcResultFailed);
  // When both blocks and files are short, the blocks are reported.
  if (m->mCheckAnswer & (NAND_CHECK_TOO_FEW_BLOCKS | 0x4)) return m->End(kMcResultNoBlocks);
  if (m->mCheckAnswer & (NAND_CHECK_TOO_FEW_FILES | 0x8)) return m->End(kMcResultNoFiles);
  m->End(kMcResultFailed);
}

void McMgr_Wii::CreateCB(s32 result, NANDCommandBlock* block) { Of(block)->CreateRule(result); }

void McMgr_Wii::DeleteCB(s32 result, NANDCommandBlock* block) {
  // A file that is not there counts as deleted.
  Of(block)->CreateRule(result == NAND_RESULT_NOEXISTS ? NAND_RESULT_OK : result);
}

void McMgr_Wii::OpenCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_OK) {
    // From now on End closes the file before it reports, until IssueClose takes over.
    m->mFileOpen = true;
    m->mAttempts = 0;
    m->mStep = m->mNextStep;
  } else if (result == NAND_RESULT_BUSY) {
    OSReport("OpenCB - RC=NAND_RESULT_BUSY\n");
    m->BusyRule();
  } else if (result == NAND_RESULT_NOEXISTS) {
    OSReport(
        "McMgr_Wii - %s: there is no such file to open (it is missing, or a folder or another entry that is no "
        "file stands in its place): it is taken as damaged and left as it is\n",
        m->mPath);
    m->mLastDamagedSlot = m->mSlot;
    m->End(kMcResultNoFile);
  } else {
    m->End(kMcResultFailed);
  }
}

void McMgr_Wii::SeekCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_OK) {
    m->mAttempts = 0;
    m->mStep = m->mNextStep;
  } else if (result == NAND_RESULT_BUSY) {
    m->BusyRule();
  } else {
    m->End(kMcResultFailed);
  }
}

// A close that fails committed nothing, a move that fails left the file where it was:
// both are failures of the operation.
void McMgr_Wii::CloseCB(s32 result, NANDCommandBlock* block) { Of(block)->CreateRule(result); }
void McMgr_Wii::MoveCB(s32 result, NANDCommandBlock* block) { Of(block)->CreateRule(result); }

void McMgr_Wii::Transferred(s32 result, NANDCommandBlock* block, const char* verb) {
  McMgr_Wii* m = Of(block);
  // The sign is tested first, since a negative error code turned into u32 would be a huge length.
  // A read of 100 bytes out of 400 asked for also counts as damaged.
  if (result >= 0 && u32(result) == m->mRequestedLength) {
    m->mAttempts = 0;
    m->mStep = m->mNextStep;
    return;
  }
  // The file stays as it is: what becomes of it is the player's answer to the save menu.
  if (result >= 0)
    OSReport(
        "McMgr_Wii - %s: %d of its %u bytes could be %s (a file cut short, or empty): it is taken as damaged "
        "and left as it is\n",
        m->mPath, (int)result, m->mRequestedLength, verb);
  else
    OSReport(
        "McMgr_Wii - %s: the flash memory refused the %u bytes to be %s (%d): it is taken as damaged and left "
        "as it is\n",
        m->mPath, m->mRequestedLength, verb, (int)result);
  m->mLastDamagedSlot = m->mSlot;
  m->End(kMcResultDamaged);
}

void McMgr_Wii::ReadCB(s32 result, NANDCommandBlock* block) { Transferred(result, block, "read"); }

void McMgr_Wii::WriteCB(s32 result, NANDCommandBlock* block) { Transferred(result, block, "written"); }

void McMgr_Wii::ClosedAfterFailureCB(s32, NANDCommandBlock* block) {
  // The close's own result is ignored, because the caller is to learn how the operation ended.
  McMgr_Wii* m = Of(block);
  m->Finish(m->mPendingResult);
}

// File data base completions.

void McMgr_Wii::BannerTPLReady(Database*, void* data, unsigned size, void* self) {
  McMgr_Wii* m = static_cast<McMgr_Wii*>(self);
  // Takes ownership of data and drops a texture left from an earlier load. While the textures
  // load, mNextStep is the banner's loaded flag and mRetryStep the icons', which step 16 of
  // State_ReserveSpace waits for.
  Mem_Free(m->mpBannerTexture);
  m->mpBannerTexture = data;
  m->mBannerTextureSize = size;
  m->mNextStep = 1;
  ++m->mProgressDone;
}

void McMgr_Wii::IconTPLReady(Database*, void* data, unsigned size, void* self) {
  McMgr_Wii* m = static_cast<McMgr_Wii*>(self);
  Mem_Free(m->mpIconTexture);
  m->mpIconTexture = data;
  m->mIconTextureSize = size;
  m->mRetryStep = 1;
  ++m->mProgressDone;
}

// Operations.

void McMgr_Wii::State_Idle() {}

void McMgr_Wii::State_CheckSavedTitle() {
  switch (mStep) {
    case 0:
      // Looks for the banner alone; the presence of the other files plays no part.
      if (!HomePath(kBannerName)) return;
      BeginCall(1, 0);
      Issued(NANDGetStatusAsync(mPath, &mStatus, TitleStatusCB, &mBlock));
      return;
    case 1:
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_ReserveSpace() {
  switch (mStep) {
    case 10:
      // Noted before the status call, because TitleStatusCB hands over to State_Delete_Title,
      // which reads these two to come back to step 12 once all files are gone.
      mResumeOperation = kMcOpReserveSpace;
      mResumeStep = 12;
      if (!HomePath(kBannerName)) return;
      BeginCall(12, 10);
      Issued(NANDGetStatusAsync(mPath, &mStatus, TitleStatusCB, &mBlock));
      return;
    case 11:
      return;
    case 12:
      // Also reached again when the space check is retried. NANDCheckCB leads on to step 13 or
      // ends the operation.
      mResumeOperation = kMcOpIdle;
      BeginCall(13, 12);
      Issued(NANDCheckAsync(NeededFlashBlocks(mSizeA, mSizeB), kReserveFiles, &mCheckAnswer, NANDCheckCB, &mBlock));
      return;
    case 13:
      // Start of the loop that makes one file per pass. The banner comes last, so if creation
      // stops early no banner is in the home directory and CheckSavedTitle does not find a title.
      // Building under /tmp keeps half-written files out of the home directory.
      if (mFileKind == kKindGlobal)
        TmpPath(kGlobalName);
      else if (mFileKind == kKindGame)
        TmpGamePath();
      else if (mFileKind == kKindBanner)
        TmpPath(kBannerName);
      else {
        mStep = 21;
        return;
      }
      BeginCall(14, 13);
      Issued(NANDCreateAsync(mPath, 0x30, 0, CreateCB, &mBlock));
      return;
    case 14:
      // Only the banner needs textures; the other kinds skip steps 15 and 16.
      BeginCall(mFileKind == kKindBanner ? 15 : 17, 14);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
      return;
    case 15:
      // No NAND call is under way here, so the two step fields are free to serve as flags. They
      // must be 0 before the requests go out, and the next BeginCall turns them back into steps.
      mNextStep = mRetryStep = 0;  // the two textures' loaded flags
      DB_QFile(kMcFileGroup, kBannerTplPath, BannerTPLReady, this);
      DB_QFile(kMcFileGroup, kIconTplPath, IconTPLReady, this);
      mStep = 16;
      return;
    case 16:
      if (!(mNextStep && mRetryStep)) {
        if (DB_Pending()) return;
        // The data base has nothing left to deliver: a texture it could not read leaves
        // its part of the banner 0 rather than stopping the creation here.
        OSReport("McMgr_Wii - banner texture missing, the banner goes without it\n");
        // Counts a missing texture as done so the total of 8 is still reached. With the banner
        // loaded and the icons missing this adds 0 + 1.
        mProgressDone += u8(!mNextStep) + u8(!mRetryStep);
      }
      mStep = 17;
      return;
    case 17:
      WriteFresh(u32(mFileKind), 18, 17);
      return;
    case 18:
      IssueClose(19, 18);
      return;
    case 19:
      // WriteFresh reuses a buffer that exists, so without this the next file would be written
      // with the contents of this one.
      Mem_Free(mpTempBuffer);
      mpTempBuffer = nullptr;
      mStep = 20;
      return;
    case 20:
      ++mProgressDone;
      // A busy answer retries in step 22 instead of here, so that neither the progress nor the
      // file position moves on twice.
      IssueMove(13, 22);
      // Picks the file for the next pass of step 13. The order is kind 0, then kind 1 for all game
      // slots, then kind 2; kind 3 ends the loop there through step 21. The retry of the move does
      // not need the old values, as mPath still names the file.
      if (mFileKind == kKindGame && mSlot + 1u < kMcGameFiles)
        ++mSlot;
      else
        ++mFileKind;
      return;
    case 22:
      // A move retried after a busy answer: this file is counted already.
      IssueMove(13, 22);
      return;
    case 21:
      End(kMcResultDone);
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_Load() {
  switch (mStep) {
    case 20:
      if (HomeGamePath()) mStep = 21;
      return;
    case 21:
      BeginCall(22, 21);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_READ, OpenCB, &mBlock));
      return;
    case 22:
      // The read lands in the caller's buffer. A file shorter than the length asked for ends as
      // damaged, with the bytes read so far possibly in the buffer.
      BeginCall(23, 22);
      ReadFile(mpData, mSizeA);
      return;
    case 23:
      IssueClose(24, 23);
      return;
    case 24:
      End(kMcResultDone);
      return;
    case 25:
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_Save() {
  switch (mStep) {
    case 30:
      if (HomeGamePath()) mStep = 31;
      return;
    case 31:
      // The file is not created here: one that does not exist ends the operation with
      // kMcResultNoFile.
      BeginCall(32, 31);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
      return;
    case 32:
      BeginCall(33, 32);
      // The new image goes over the old one from its first byte.
      Issued(NANDSeekAsync(&mFile, 0, NAND_SEEK_SET, SeekCB, &mBlock));
      return;
    case 33:
      BeginCall(34, 33);
      WriteFile(mpData, mSizeA);
      return;
    case 34:
      IssueClose(35, 34);
      return;
    case 35:
      // The slot now holds this header: the table says so too.
      if (mpHeaders && mpData && mSizeA >= sizeof(SaveGameHdr)) {
        // Reached only after the close succeeded. The caller's buffer is read once more here, so
        // it has to outlive the write. The name's last character is set to 0 in case the image has
        // no terminator.
        std::memcpy(&mpHeaders[mSlot], mpData, sizeof(SaveGameHdr));
        mpHeaders[mSlot].profileName[sizeof mpHeaders[mSlot].profileName - 1] = 0;
      }
      End(kMcResultDone);
      return;
    case 36:
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_Load_Global() { End(kMcResultFailed); }

void McMgr_Wii::State_Save_Global() { End(kMcResultFailed); }

void McMgr_Wii::State_Load_Headers() {
  switch (mStep) {
    case 60:
      // Goes through the game files in slot order and reads just the header at the front of each.
      // The first file that fails ends the whole operation, and the entries of the slots after it
      // stay as they were.
      if (!mpHeaders) return End(kMcResultFailed);
      if (HomeGamePath()) mStep = 61;
      return;
    case 61:
      BeginCall(62, 61);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_READ, OpenCB, &mBlock));
      return;
    case 62:
      BeginCall(63, 62);
      ReadFile(&mpHeaders[mSlot], sizeof(SaveGameHdr));
      return;
    case 63:
      IssueClose(64, 63);
      return;
    case 64:
      TerminateNames();
      // Back to step 60 for the next slot, which builds a new path and opens the next file.
      if (mSlot + 1u < kMcGameFiles) {
        ++mSlot;
        mStep = 60;
        return;
      }
      End(kMcResultDone);
      return;
    case 65:
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_Reformat_Game_File() { ReformatStep(70, kKindGame); }

void McMgr_Wii::State_Reformat_Global_File() { ReformatStep(80, kKindGlobal); }

// The steps of both reformats from their first step on: delete the file, create it
// under /tmp, write its fresh form there and move it into place.
void McMgr_Wii::ReformatStep(u32 first, s8 kind) {
  const bool game = kind == kKindGame;
  // The steps count from `first`, so both operations share one switch: game step 74 and global
  // step 84 are both case 4. A step below `first` wraps to a large unsigned value and falls to the
  // default.
  switch (mStep - first) {
    case 0:
      if (game ? HomeGamePath() : HomePath(kGlobalName)) mStep = first + 1;
      return;
    case 1:
      // DeleteCB takes a missing file as deleted, so a reformat also creates a file that was not
      // there.
      BeginCall(first + 2, first + 1);
      Issued(NANDDeleteAsync(mPath, DeleteCB, &mBlock));
      return;
    case 2:
      if (game) {
        // The table shows the slot in its initial state from here on, even if creating the new
        // file fails. mPath changes to the /tmp path, which the open and the move below rely on.
        InitHeader(mSlot);  // the old file is gone
        TmpGamePath();
      } else {
        TmpPath(kGlobalName);
      }
      BeginCall(first + 3, first + 2);
      Issued(NANDCreateAsync(mPath, 0x30, 0, CreateCB, &mBlock));
      return;
    case 3:
      BeginCall(first + 4, first + 3);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
      return;
    case 4:
      WriteFresh(u32(kind), first + 5, first + 4);
      return;
    case 5:
      IssueClose(first + 6, first + 5);
      return;
    case 6:
      // Can be retried as it stands, since this step counts nothing and moves no position on.
      IssueMove(first + 7, first + 6);
      return;
    case 7:
      End(kMcResultDone);
      return;
    // The waiting step, 78 for the game file and 88 for the global file; it must agree with the
    // table in WaitStep.
    case 8:
      return;
    default:
      End(kMcResultFailed);
  }
}

void McMgr_Wii::State_Delete_Title() {
  switch (mStep) {
    case 90:
      // Runs from the banner at kind 2 down through the game files to the global file at kind 0,
      // and -1 ends it. With the banner gone first, a deletion that stops early leaves nothing
      // that CheckSavedTitle would report as a title.
      if (mFileKind < kKindGlobal) {
        mStep = 93;
        return;
      }
      if (mFileKind == kKindBanner ? HomePath(kBannerName)
          : mFileKind == kKindGame ? HomeGamePath()
                                   : HomePath(kGlobalName))
        mStep = 91;
      return;
    case 91:
      BeginCall(92, 91);
      Issued(NANDDeleteAsync(mPath, DeleteCB, &mBlock));
      return;
    case 92:
      if (mFileKind == kKindGame) InitHeader(mSlot);  // the file is gone
      // While on the game files the slot counts up before the kind goes down, so all of them are
      // deleted before the global file.
      if (mFileKind == kKindGame && mSlot + 1u < kMcGameFiles)
        ++mSlot;
      else
        --mFileKind;
      mStep = 90;
      return;
    case 93:
      Mem_Free(mpTempBuffer);
      mpTempBuffer = nullptr;
      // An idle resume operation means that DeleteTitle was asked for by itself.
      if (mResumeOperation == kMcOpIdle) {
        End(kMcResultDone);
        return;
      }
      // Part of ReserveSpace: it goes on with the space check.
      mOperation = mResumeOperation;
      mStep = mResumeStep;
      mResumeOperation = kMcOpIdle;
      mAttempts = 0;
      // The deletion used the kind and the slot for its own walk, so they are set back to where
      // creation starts.
      mFileKind = kKindGlobal;
      mSlot = 0;
      return;
    case 94:
      return;
    default:
      End(kMcResultFailed);
  }
}
