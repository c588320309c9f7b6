// The disc device behind the file layer: the read step counter and the drive-error
// hooks shared by every synchronous disc read.
#pragma once
#include <atomic>

#include "core/types.h"

typedef void (*FileDVDErrorCB)(int status, void* user);

// The step of the read in progress (see File_Read); advanced by the read completion.
extern std::atomic<s32> gFile_state;
// Set by the read completion when the drive could not carry out the read.
extern std::atomic<bool> gFile_readFailed;
extern FileDVDErrorCB gFile_pfDVDError;
extern void* gFile_pDVDErrorUserdata;
extern int gFile_isReturnOnError;

// The callback a waiting read calls while the drive reports no disc (4), the wrong
// disc (6) or a retry (11).
void File_SetDVDErrorCB(FileDVDErrorCB callback, void* user);
// 1: a read that meets a drive error gives up at once and returns 0.
void File_SetReturnOnError(int on);

// The drive statuses the error callback is told about.
bool File_IsDriveError(s32 status);
// Whether a failed read can be tried again now (the drive is ready, busy or waiting),
// rather than after the disc is back.
bool File_IsDriveUsable(s32 status);
