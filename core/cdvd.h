// The table of open disc files used by the file data base and the stream readers.
#pragma once
#include "core/file.h"
#include "core/types.h"

constexpr int kCDVDMaxFiles = 20;

enum : u32 {
  CDVD_STATE_FREE = 0,
  CDVD_STATE_OPEN = 1,
  CDVD_STATE_DONE = 3,    // the reader's position has reached the length
  CDVD_STATE_FAILED = 4,  // the read was given up
};

struct CDVDFile {
  u32 state;
  WiiFile* file;
  u32 length;
  u32 position;
  u32 reserved[3];
};

extern CDVDFile CDVD_aFiles[kCDVDMaxFiles];
extern s32 CDVD_nOpen;  // open slots; -1 until CDVD_Create
extern s32 CDVD_useCDROM;

// Starts the disc request layer (400 requests a batch, 16) and sets up the slots;
// only the first call does anything.
void CDVD_Create(int useCDROM, int arg);
// The first free slot with the file opened, or null (no such file, or every slot in use).
CDVDFile* CDVD_Open(const char* path, u32 flags);
void CDVD_Close(CDVDFile* slot);
int CDVD_isDone(CDVDFile* slot);
int CDVD_isFailed(CDVDFile* slot);
u32 CDVD_Pos(CDVDFile* slot);
u32 CDVD_Length(CDVDFile* slot);
WiiFile* CDVD_GetFileP(CDVDFile* slot);

// The disc request layer lives above this library; the program installs its start
// function (the stream request thread's streamCreateEx) before CDVD_Create runs.
typedef int (*CDVDStreamCreateFn)(int maxRequests, int sectorsInBuffer, unsigned useCdRom, int arg);
void CDVD_SetStreamCreate(CDVDStreamCreateFn fn);
