// Files of the game disc, opened by path and read synchronously.
#pragma once
#include "core/types.h"
#include "platform/dvd/dvd.h"

struct WiiFile {
  u32 position;  // byte offset of the next read
  s32 entry;     // disc entry of the path
  u32 reserved[2];
  DVDFileInfo info;  // its command block's user data points back here
};

// Opens a disc file: the path is lower-cased and backslashes become slashes.
// Null for an empty or unknown path. The flags are not used.
WiiFile* File_Open(const char* path, u32 flags);
void File_Close(WiiFile* file);
// Reads length bytes at the file's position into dest (32-byte aligned) and returns
// length, or 0 when the read gave up. The disc reads whole 32-byte units: a length
// that is not a multiple of 32 reads its last part through a buffer of its own, and
// the position then stands past the requested end, on the next 32-byte unit.
u32 File_Read(WiiFile* file, char* dest, u32 length);
void File_ReadCallback(s32 result, DVDFileInfo* info);
void File_Seek(WiiFile* file, u32 offset, int whence);
u32 File_Length(WiiFile* file);
// The file's place on the disc in 16-byte units (orders reads by disc position).
u32 File_DiskOffset(WiiFile* file);
// The file's disc information, for reads of other threads.
void File_CopyDVDFileInfo(WiiFile* file, DVDFileInfo* out);
