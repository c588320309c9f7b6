// Flash-memory stand-in: the console's internal flash is a host folder.
//
// The folder holds "home", the title's home directory (NANDGetHomeDir answers kNANDHomeDir),
// and "tmp" for "/tmp/<name>"; no other path exists on this flash. File names are one
// level deep, never start with '.' (the stand-in's own files do) and keep the whole path
// under kNANDMaxPath bytes.
//
// Every call but NANDGetHomeDir is asynchronous: it answers at once (0: accepted, else a
// refusal that changed nothing), the work runs on a worker thread one call at a time, and
// the completion callback runs later on the thread that calls NANDRunCompletions, in the
// order the calls completed, never inside the call.
//
// Writes survive a failure at any step: a file opened for writing is kept in memory and its
// close commits it whole (a synced temporary file renamed over the old one, then the folder
// synced) only when every write since the open moved all its bytes; a failed or short
// write, a handle never closed or a power cut leaves the old file byte for byte. Moves and
// deletes sync the folder. NANDInit clears "tmp" and the temporary files of unfinished
// commits.
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

constexpr s32 NAND_RESULT_OK = 0;
constexpr s32 NAND_RESULT_ACCESS = -1;     // a path outside the flash, or a file held by a writer
constexpr s32 NAND_RESULT_NOSPACE = -2;    // the space check found too little room
constexpr s32 NAND_RESULT_BUSY = -3;       // try again
constexpr s32 NAND_RESULT_CORRUPT = -4;    // the flash memory is corrupt
constexpr s32 NAND_RESULT_ECC = -5;        // the flash memory could not be read or written
constexpr s32 NAND_RESULT_EXISTS = -6;     // create: the file is there already
constexpr s32 NAND_RESULT_INVALID = -8;    // a bad argument or handle
constexpr s32 NAND_RESULT_NOEXISTS = -12;  // no such file
constexpr s32 NAND_RESULT_FATAL = -64;     // the host folder failed, or a close committed nothing

// Open modes.
constexpr u8 NAND_ACCESS_READ = 1;
constexpr u8 NAND_ACCESS_WRITE = 2;

// Seek origins.
constexpr s32 NAND_SEEK_SET = 0;
constexpr s32 NAND_SEEK_CUR = 1;
constexpr s32 NAND_SEEK_END = 2;

// Space check answer bits.
constexpr u32 NAND_CHECK_TOO_FEW_BLOCKS = 0x1;
constexpr u32 NAND_CHECK_TOO_FEW_FILES = 0x2;

constexpr u32 kNANDMaxPath = 64;  // bytes of a path buffer, with its terminator
constexpr const char* kNANDHomeDir = "/home";
constexpr const char* kNANDTmpDir = "/tmp";

struct NANDCommandBlock;
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

// One per outstanding call; userData is the caller's.
struct NANDCommandBlock {
  void* userData = nullptr;
};

// An open file. Read and write completions answer the bytes moved; the others 0.
struct NANDFileInfo {
  s32 handle = 0;  // 0: not open
  u8 mode = 0;
  char path[kNANDMaxPath] = {};
};

struct NANDStatus {
  u32 length = 0;  // bytes of the file
};

// The host folder that holds the flash memory (the launcher's flash setting).
void NANDSetRoot(const char* hostDir);
const char* NANDGetRoot();

// Makes the home and tmp folders, empties tmp and removes unfinished commits; drops every
// open handle, queued call and undelivered completion. Over the same folder after a power
// cut it is the restart.
s32 NANDInit();

// Copies kNANDHomeDir into path (kNANDMaxPath bytes).
s32 NANDGetHomeDir(char* path);

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb, NANDCommandBlock* block);
// Sets *answer to the NAND_CHECK_* bits for blocks 16 KiB blocks and files more files.
s32 NANDCheckAsync(u32 blocks, u32 files, u32* answer, NANDCallback cb, NANDCommandBlock* block);
// Makes an empty file. An existing file answers NAND_RESULT_EXISTS, except a /tmp file no
// handle holds (left by a creation that failed on the way), which is replaced.
// Permissions and attributes are not kept.
s32 NANDCreateAsync(const char* path, u8 permissions, u8 attributes, NANDCallback cb, NANDCommandBlock* block);
s32 NANDOpenAsync(const char* path, NANDFileInfo* file, u8 mode, NANDCallback cb, NANDCommandBlock* block);
s32 NANDSeekAsync(NANDFileInfo* file, s32 offset, s32 origin, NANDCallback cb, NANDCommandBlock* block);
s32 NANDReadAsync(NANDFileInfo* file, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* file, const void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block);
// Releases the handle; a file open for writing is committed here (see above). A busy
// answer leaves the file open.
s32 NANDCloseAsync(NANDFileInfo* file, NANDCallback cb, NANDCommandBlock* block);
// Moves the file into the folder dir ("/home" or "/tmp") under its name, replacing a file
// there.
s32 NANDMoveAsync(const char* path, const char* dir, NANDCallback cb, NANDCommandBlock* block);
s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);

// Runs the completions queued before this call, in order, on the calling thread (the
// storage manager's update calls it first); answers how many ran.
s32 NANDRunCompletions();

// The banner header that NANDInitBanner writes: bytes 0-3 our tag, 4-7 the flag, the
// title and the comment as up to 32 big-endian UTF-16 units each; every other byte of
// the 160 is 0.
constexpr u32 kNANDBannerTag = 0x5A424E52;  // "ZBNR"
constexpr u32 kNANDBannerHeaderSize = 160;
constexpr u32 kNANDBannerTitleOffset = 32;
constexpr u32 kNANDBannerCommentOffset = 96;
constexpr u32 kNANDBannerTextUnits = 32;

// Starts a banner: writes its 160-byte header. Title and comment are host-order UTF-16
// texts, read up to their terminator or 32 units (null: empty).
void NANDInitBanner(void* banner, u32 flag, const u16* title, const u16* comment);

// Test controls.

enum class NANDCall : u8 { Any, HomeDir, Status, Check, Create, Open, Seek, Read, Write, Close, Move, Delete };

enum class NANDFaultKind : u8 {
  Refuse,           // the call answers code at once and does nothing (HomeDir: the home-directory failure)
  Complete,         // the call does nothing and completes with code (busy k times: times = k)
  Short,            // a read or write moves amount bytes fewer and reports what it moved
  CheckBits,        // the space check completes 0 with the answer amount
  PowerCut,         // this call and every later one never complete; nothing more reaches the folder
  CutBeforeRename,  // a close of a written file, a create or a move does its work up to its rename, then the cut
  CutBeforeSync,    // ... up to the folder sync after its rename, then the cut
  Slow,             // the call is worked as usual, amount milliseconds late (a busy host's disc)
};

// A rule fires on the calls of kind whose path (a handle's: the path it was opened with)
// contains pathPart: the occurrence-th such call since the rule was added and the next
// times - 1 of them (occurrence 0: every one). The first rule that fires decides.
struct NANDFault {
  NANDCall call = NANDCall::Any;
  std::string pathPart;
  u32 occurrence = 1;
  NANDFaultKind kind = NANDFaultKind::Refuse;
  s32 code = NAND_RESULT_BUSY;
  u32 times = 1;
  u32 amount = 0;
};

struct NANDLogEntry {
  NANDCall call;
  std::string path;
  s32 answer;      // the immediate answer
  bool completed;  // a completion was queued
  s32 result;      // its result
};

void NANDTest_AddFault(const NANDFault& fault);
void NANDTest_ClearFaults();
// The free space the check measures against (default: ample).
void NANDTest_SetFreeSpace(u32 blocks, u32 files);
std::vector<NANDLogEntry> NANDTest_Log();
void NANDTest_ClearLog();
// Clears faults, log and free space, and restarts (NANDInit).
void NANDTest_Reset();
// Waits until every accepted call has been worked (or dropped by a cut); false on timeout.
// A run at a fixed frame rate waits so at every frame boundary, so its flash calls complete in
// the same frames every time.
bool NANDHost_WaitIdle(u32 timeoutMs);
inline bool NANDTest_WaitIdle(u32 timeoutMs) { return NANDHost_WaitIdle(timeoutMs); }
// True once a power cut has happened (until NANDInit).
bool NANDTest_PowerIsCut();
const char* NANDTest_CallName(NANDCall call);
