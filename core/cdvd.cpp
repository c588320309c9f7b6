/*
 * Keeps opened files in a fixed table of slots, each holding the file's handle, length and state.
 * A slot is taken while its state is non-zero, so clearing the whole record is what releases it.
 * The stream start function has to be installed before CDVD_Create, which calls it once.
 */
#include "core/cdvd.h"

#include <cstring>

#include "platform/os/os.h"

CDVDFile CDVD_aFiles[kCDVDMaxFiles];
s32 CDVD_nOpen = -1;
s32 CDVD_useCDROM = 0;

namespace {
CDVDStreamCreateFn sStreamCreate = nullptr;
}

void CDVD_SetStreamCreate(CDVDStreamCreateFn fn) { sStreamCreate = fn; }

void CDVD_Create(int useCDROM, int arg) {
  // The count leaves -1 below, so a later call cannot clear slots that are in use.
  if (CDVD_nOpen != -1) return;
  if (sStreamCreate)
    sStreamCreate(400, 16, (unsigned)useCDROM, arg);
  else
    OSReport("CDVD_Create: no disc request layer installed\n");
  CDVD_useCDROM = useCDROM;
  CDVD_nOpen = 0;
  std::memset(CDVD_aFiles, 0, sizeof CDVD_aFiles);
}

CDVDFile* CDVD_Open(const char* path, u32 flags) {
  for (CDVDFile& slot : CDVD_aFiles) {
    if (slot.state != CDVD_STATE_FREE) continue;
    // The file is opened before the slot is marked, so a failed open leaves the slot free and the
    // count unchanged.
    WiiFile* file = File_Open(path, flags);
    if (!file) {
      std::memset(&slot, 0, sizeof slot);
      return nullptr;
    }
    std::memset(&slot, 0, sizeof slot);
    slot.state = CDVD_STATE_OPEN;
    slot.file = file;
    slot.length = File_Length(file);
    ++CDVD_nOpen;
    return &slot;
  }
  OSReport("CDVD_Open: all %d file slots are in use (%s)\n", kCDVDMaxFiles, path ? path : "");
  return nullptr;
}

void CDVD_Close(CDVDFile* slot) {
  if (!slot) return;
  File_Close(slot->file);
  std::memset(slot, 0, sizeof *slot);
  --CDVD_nOpen;
}

int CDVD_isDone(CDVDFile* slot) { return slot && slot->state == CDVD_STATE_DONE; }
int CDVD_isFailed(CDVDFile* slot) { return slot && slot->state == CDVD_STATE_FAILED; }
u32 CDVD_Pos(CDVDFile* slot) { return slot ? slot->position : 0; }
u32 CDVD_Length(CDVDFile* slot) { return slot ? slot->length : 0; }
WiiFile* CDVD_GetFileP(CDVDFile* slot) { return slot ? slot->file : nullptr; }
