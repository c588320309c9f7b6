// Disc stand-in: the game disc is a host folder.
//
// Every regular file under the folder is one disc entry, named by its path relative
// to the folder in lower case with forward slashes. Entry numbers follow the sorted
// list of those names, and so do the synthetic disc addresses: each file starts on a
// 32 KiB boundary behind the previous one. Reads are queued by priority and carried
// out by one worker thread (the drive), which also runs the completion callbacks.
// Reads are whole 32-byte units at offsets that are multiples of 4; bytes beyond the
// end of a file read as zeros.
#pragma once
#include "core/types.h"

// Drive and command states.
enum : s32 {
  DVD_STATUS_FATAL = -1,
  DVD_STATUS_READY = 0,  // idle; a command block in this state has finished
  DVD_STATUS_BUSY = 1,
  DVD_STATUS_WAITING = 2,
  DVD_STATUS_NO_DISC = 4,
  DVD_STATUS_COVER_OPEN = 5,
  DVD_STATUS_WRONG_DISC = 6,
  DVD_STATUS_CANCELED = 10,
  DVD_STATUS_RETRY = 11,
};

// Results handed to completion callbacks besides a byte count.
enum : s32 {
  DVD_RESULT_FAILED = -1,
  DVD_RESULT_CANCELED = -3,
};

struct DVDCommandBlock;
struct DVDFileInfo;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);
typedef void (*DVDCallback)(s32 result, DVDFileInfo* info);

struct DVDCommandBlock {
  s32 state;       // read it with DVDGetCommandBlockStatus while a command may run
  void* userData;  // free for the caller
  // The command in flight (set by the calls below).
  void* addr;
  u32 length;
  u32 offset;
  s32 priority;
  DVDCBCallback checkCallback;
};

struct DVDFileInfo {
  DVDCommandBlock cb;
  u32 startAddr;  // disc byte address / 4
  u32 length;     // bytes
  DVDCallback callback;
  s32 entry;  // disc entry of the open file
};

// The host folder that holds the disc (the launcher's disc setting). Changing it
// while the drive is up reads the folder again.
void DVDSetRoot(const char* hostDir);
const char* DVDGetRoot();

// Reads the folder and starts the drive thread (once; later calls do nothing).
void DVDInit();

// The entry of a disc path ("data/x.wii"; a leading slash is ignored), or -1.
s32 DVDConvertPathToEntrynum(const char* path);
bool DVDFastOpen(s32 entry, DVDFileInfo* info);
bool DVDClose(DVDFileInfo* info);

// Queues a read of length bytes at offset within the file into addr. Smaller
// priority numbers go first; equal ones in order of arrival. The callback gets the
// byte count, or a negative result when the read failed (the command block's state
// then tells why). Returns false when the command could not be queued.
bool DVDReadAsyncPrio(DVDFileInfo* info, void* addr, u32 length, u32 offset, DVDCallback callback, s32 priority);

// DVD_STATUS_READY when idle, BUSY while commands are queued or running, or the
// state of the drive: NO_DISC (the folder is missing), COVER_OPEN, or a status a
// test set.
s32 DVDGetDriveStatus();
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);

// Asks whether the game disc is in the drive: the callback gets 1 when the folder is
// there, the cover is closed and no test says the disc is missing or wrong, else 0.
bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);

// Takes a command back. A queued command is dropped without its callback; for a
// command the drive is working on, waits until its callback has returned. After
// this call the drive no longer touches the block or the command's memory.
// Returns true when the command was dropped before it ran.
bool DVDCancel(DVDCommandBlock* block);

// The identity of the disc in the drive: a hash of every entry's name, size and bytes, the
// same for the same files wherever the folder lies and whenever they were made, another for
// any change of them; 0 when there is no disc (never 0 otherwise). It reads the whole disc.
u32 DVDHost_DiscIdentity();

// True while the drive's state fails every read (an error status, the cover open, no disc):
// no read can end until that changes.
bool DVDHost_ReadsBlocked();

// Controls of the drive's state, for tests and for the disc faults a replayed session makes.
// A drive status that overrides the drive's own (0 clears it). While it is an error
// (anything but ready, busy or waiting) every read fails.
void DVDTest_SetDriveStatus(s32 status);
// The next count reads fail (count < 0: every read until DVDTest_FailReads(0)).
void DVDTest_FailReads(s32 count);
// Opens or closes the cover: while it is open every read fails and the drive
// reports COVER_OPEN.
void DVDTest_SetCoverOpen(bool open);
// Called on the drive thread before each read is carried out.
typedef void (*DVDReadObserver)(s32 entry, u32 offset, u32 length, void* user);
void DVDTest_SetReadObserver(DVDReadObserver observer, void* user);
// Holds the drive: queued commands wait until it is released.
void DVDTest_HoldDrive(bool hold);
// Clears every test control.
void DVDTest_Reset();
// Waits until no command is queued or running (at most timeoutMs); true when idle.
bool DVDTest_WaitIdle(u32 timeoutMs);
