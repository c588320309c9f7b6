/*
 * Holds the step counter and failure flag that File_Read shares with its completion callback,
 * along with the drive-error hooks.
 */
#include "core/filedev.h"

#include "platform/dvd/dvd.h"

std::atomic<s32> gFile_state{0};
std::atomic<bool> gFile_readFailed{false};
FileDVDErrorCB gFile_pfDVDError = nullptr;
void* gFile_pDVDErrorUserdata = nullptr;
int gFile_isReturnOnError = 0;

void File_SetDVDErrorCB(FileDVDErrorCB callback, void* user) {
  gFile_pfDVDError = callback;
  gFile_pDVDErrorUserdata = user;
}

void File_SetReturnOnError(int on) { gFile_isReturnOnError = on; }

bool File_IsDriveError(s32 status) {
  return status == DVD_STATUS_NO_DISC || status == DVD_STATUS_WRONG_DISC || status == DVD_STATUS_RETRY;
}

// A status in neither this set nor the error set keeps File_Read sleeping and polling.
bool File_IsDriveUsable(s32 status) {
  return status == DVD_STATUS_READY || status == DVD_STATUS_BUSY || status == DVD_STATUS_WAITING;
}
