// The storage manager of the console's flash memory: the only code that touches the
// title's save files (the banner, the global file and the four game files in the home
// directory). It runs one operation at a time as a chain of asynchronous flash calls,
// one step per Update, and reports the outcome to the caller's callback.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/singleton.h"
#include "core/types.h"
#include "platform/nand/nand.h"
#include "save/savegame_include.h"

// The "mcmgr_wii" descriptor: the banner's texts and icons. The storage manager uses
// the record named "mcmgr_wii".
struct McMgrWiiDesc {
  be_u32 title;      // string id of the banner title
  be_u32 comments;   // string id of the banner comment
  be_u32 bannerTpl;  // name CRC; the texture paths are fixed, nothing reads it
  be_u32 iconTpl;    // name CRC; nothing reads it
  be_s32 iconCount;  // icon images, 1 to 8
  be_u32 iconSpeed;  // speed bits of every icon
  be_u32 flags;      // nothing reads it (the banner flag is always 0)
};
static_assert(sizeof(McMgrWiiDesc) == 28);
static_assert(offsetof(McMgrWiiDesc, iconCount) == 16 && offsetof(McMgrWiiDesc, iconSpeed) == 20);
static_assert(offsetof(McMgrWiiDesc, flags) == 24);

constexpr s32 kMcMgrWiiDescType = (s32)CrcExact("mcmgr_wii");
constexpr u32 kMcMgrWiiDefaultIconSpeed = 0x4B0B990F;
constexpr u32 kMcMgrWiiDefaultFlags = 0x97C7FC66;

// Registers the descriptor type "mcmgr_wii" (28-byte records, ten entries).
void McMgr_WiiDesc_Register();

// Results handed to an operation's callback.
enum McMgrResult : int {
  kMcResultDone = 0,
  kMcResultDamaged = 1,        // a read or write moved another length, or an ECC error; the slot is recorded
  kMcResultCorrupt = 2,        // the flash memory is corrupt
  kMcResultBusy = 4,           // busy for three attempts of one step
  kMcResultNoBlocks = 7,       // the space check found too few free blocks
  kMcResultNoFiles = 8,        // the space check found too few free files
  kMcResultTitleExists = 9,    // CheckSavedTitle: the banner exists
  kMcResultNoFile = 10,        // a file to open or the banner does not exist; on open the slot is recorded
  kMcResultSpaceChecked = 11,  // ReserveSpace: the space check passed, the operation goes on
  kMcResultFailed = 12,        // anything else
};

// Operations, the index of McMgr_Wii::maStateAction.
enum McMgrOperation : u32 {
  kMcOpIdle = 0,
  kMcOpCheckSavedTitle = 1,
  kMcOpReserveSpace = 2,
  kMcOpLoad = 3,
  kMcOpSave = 4,
  kMcOpLoadGlobal = 5,
  kMcOpSaveGlobal = 6,
  kMcOpLoadHeaders = 7,
  kMcOpReformatGameFile = 8,
  kMcOpReformatGlobalFile = 9,
  kMcOpDeleteTitle = 10,
  kMcOpCount = 11,
};

constexpr u32 kMcGameFiles = 4;
constexpr u32 kMcFlashBlockSize = 16384;  // bytes of a flash block
constexpr u32 kMcUserBlockBlocks = 8;     // flash blocks of a block the console's menu shows
constexpr u32 kMcFileGroup = 83;          // file data base group of the banner textures

struct Database;
struct TPLPalette;

class McMgr_Wii {
 public:
  typedef void (*Callback)(int result, void* user);

  // The manager, made by the first use.
  static McMgr_Wii* Instance() { return Corvanth::Singleton<McMgr_Wii, 10>::Instance(); }

  // Finds the "mcmgr_wii" descriptor and makes the header table (four fresh headers).
  McMgr_Wii();
  // Frees the table and any buffer an unfinished operation holds. No call may be
  // outstanding (the flash's completions would come back to a manager that is gone).
  ~McMgr_Wii();
  McMgr_Wii(const McMgr_Wii&) = delete;
  McMgr_Wii& operator=(const McMgr_Wii&) = delete;

  // Set by the entry point; called to leave to the system menu.
  static void (*mpfReturnToMenu)();
  // Leaves to the system menu through mpfReturnToMenu, when it is set; returns 0.
  static int QuitToMenu();

  // Start functions: 1 when the manager was idle and the operation is set up, else 0
  // and nothing changes. cb is called once with the final result from Update
  // (ReserveSpace also reports kMcResultSpaceChecked on the way). Slots are 0 to 3.
  int CheckSavedTitle(Callback cb, void* user);
  // Deletes every save file of the title, checks the space and creates the six files
  // in their fresh forms.
  int ReserveSpace(unsigned gameSize, unsigned globalSize, Callback cb, void* user);
  int Load(unsigned slot, void* data, unsigned length, Callback cb, void* user);
  // Writes the game file in place; on success the slot's header entry takes the
  // header at the start of data.
  int Save(unsigned slot, void* data, unsigned length, Callback cb, void* user);
  // The global file is not read or written: both end with kMcResultFailed.
  int LoadGlobalFile(void* data, unsigned length, Callback cb, void* user);
  int SaveGlobalFile(void* data, unsigned length, Callback cb, void* user);
  // Reads the headers of the four game files into the header table.
  int LoadHeaders(Callback cb, void* user);
  int ReformatGameFile(unsigned slot, unsigned size, Callback cb, void* user);
  int ReformatGlobalFile(unsigned size, Callback cb, void* user);
  int DeleteTitle(Callback cb, void* user);

  // Runs the flash's completions, then one step of the current operation.
  void Update();

  // The name of a game file in the title's home directory ("game1.dat" for slot 0; slots
  // beyond 3 are named as well), for paths and console lines. The text lives until the next
  // call.
  static const char* GameFileName(unsigned slot);
  // The name of the global file.
  static const char* GlobalFileName();

  // The header table: four 64-byte headers.
  SaveGameHdr* GetHeaders() { return mpHeaders; }
  void InitHeader(unsigned slot);
  u8 GetLastCorruptedGameFile() const { return mLastDamagedSlot; }
  // Blocks of 128 KB the console's menu shows for the six files.
  static u32 GetNeededUserBlockSize(u32 gameSize, u32 globalSize);
  // 0 until every step of ReserveSpace is done, then 1.
  float GetPercentageDone() const;
  u32 GetOperation() const { return mOperation; }
  u8 GetAttempts() const { return mAttempts; }

  // File data base completions of the two banner texture files (self: the manager).
  static void BannerTPLReady(Database* db, void* data, unsigned size, void* self);
  static void IconTPLReady(Database* db, void* data, unsigned size, void* self);

  // Builds the 61,600-byte banner in buf from the descriptor's texts and icon settings
  // and the two loaded texture palettes, then frees both palettes. Missing parts (no
  // descriptor, a bad palette, too few textures) leave their bytes 0.
  void SetupBannerData(void* buf);

  typedef void (McMgr_Wii::*StateFn)();
  static const StateFn maStateAction[kMcOpCount];

  const McMgrWiiDesc* mpDesc = nullptr;  // the "mcmgr_wii" record
  u32 mOperation = kMcOpIdle;
  u32 mResumeOperation = kMcOpIdle;  // ReserveSpace, while its title delete runs
  u32 mStep = 0;
  u32 mResumeStep = 0;
  u32 mNextStep = 0;   // while the banner textures load: the banner texture's loaded flag
  u32 mRetryStep = 0;  // while the banner textures load: the icon texture's loaded flag
  NANDCommandBlock mBlock;
  NANDStatus mStatus;
  NANDFileInfo mFile;
  char mPath[kNANDMaxPath] = {};
  u32 mCheckAnswer = 0;
  u32 mRequestedLength = 0;
  u32 mSizeA = 0;  // game file size, or length of a game file load or save
  u32 mSizeB = 0;  // global file size, or length of a global file load or save
  u8 mProgressDone = 0;
  u8 mProgressTotal = 1;
  u8 mSlot = 0;
  u8 mLastDamagedSlot = 0;
  u8 mAttempts = 0;
  s8 mFileKind = 0;  // 0 global file, 1 game file, 2 banner
  void* mpTempBuffer = nullptr;
  void* mpData = nullptr;
  void* mpUser = nullptr;
  Callback mpCallback = nullptr;
  SaveGameHdr* mpHeaders = nullptr;
  // "data/icons/wii_banner.tpl" and "data/icons/wii_icons.tpl" as loaded, with their sizes.
  void* mpBannerTexture = nullptr;
  u32 mBannerTextureSize = 0;
  void* mpIconTexture = nullptr;
  u32 mIconTextureSize = 0;
  // The file is open between an open and its close: an operation ending there closes it
  // first and reports mPendingResult once that close is back.
  bool mFileOpen = false;
  int mPendingResult = 0;

 private:
  void State_Idle();
  void State_CheckSavedTitle();
  void State_ReserveSpace();
  void State_Load();
  void State_Save();
  void State_Load_Global();
  void State_Save_Global();
  void State_Load_Headers();
  void State_Reformat_Game_File();
  void State_Reformat_Global_File();
  void State_Delete_Title();
  void ReformatStep(u32 first, s8 kind);

  bool Start(u32 operation, u32 step, Callback cb, void* user);
  // Path steps; false when the home directory cannot be read (the operation has ended).
  bool HomePath(const char* name);
  bool HomeGamePath();
  void TmpPath(const char* name);
  void TmpGamePath();
  u32 WaitStep() const;
  // A call step: counts the attempt, records the steps and waits.
  void BeginCall(u32 next, u32 retry);
  // The immediate answer of a call other than a read or write.
  void Issued(s32 answer);
  void ReadFile(void* buf, u32 length);
  void WriteFile(const void* buf, u32 length);
  void TransferAnswer(s32 answer);
  void IssueClose(u32 next, u32 retry);
  void IssueMove(u32 next, u32 retry);
  // Fills the temporary buffer with a fresh file and writes it; false when it has ended.
  bool WriteFresh(u32 kind, u32 next, u32 retry);
  void BusyRule();
  void CreateRule(s32 result);
  void End(int result);
  void Finish(int result);
  void TerminateNames();

  static McMgr_Wii* Of(NANDCommandBlock* block) { return static_cast<McMgr_Wii*>(block->userData); }
  static void TitleStatusCB(s32 result, NANDCommandBlock* block);
  static void NANDCheckCB(s32 result, NANDCommandBlock* block);
  static void CreateCB(s32 result, NANDCommandBlock* block);
  static void DeleteCB(s32 result, NANDCommandBlock* block);
  static void OpenCB(s32 result, NANDCommandBlock* block);
  static void SeekCB(s32 result, NANDCommandBlock* block);
  static void CloseCB(s32 result, NANDCommandBlock* block);
  static void MoveCB(s32 result, NANDCommandBlock* block);
  static void ReadCB(s32 result, NANDCommandBlock* block);
  static void WriteCB(s32 result, NANDCommandBlock* block);
  // A read or write that moved all it was asked to goes on; any other ends the operation with
  // the file damaged, and a line names the file and what was moved (verb: "read", "written").
  static void Transferred(s32 result, NANDCommandBlock* block, const char* verb);
  static void ClosedAfterFailureCB(s32 result, NANDCommandBlock* block);
};
