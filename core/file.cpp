#include "core/file.h"

#include <cstring>
#include <new>

#include "core/filedev.h"
#include "platform/os/os.h"
#include "platform/os/osthread.h"

namespace {

// A read that fails while the drive says it is usable is tried this many times.
constexpr u32 kMaxReadAttempts = 8;
constexpr u32 kMaxPath = 256;

alignas(32) u8 sTailBuffer[32];

bool Issue(WiiFile* file, void* addr, u32 length) {
  if (DVDReadAsyncPrio(&file->info, addr, length, file->position, File_ReadCallback, 2)) return true;
  gFile_readFailed.store(true, std::memory_order_release);
  return false;
}

}  // namespace

WiiFile* File_Open(const char* path, u32) {
  if (!path || !*path) return nullptr;
  char name[kMaxPath];
  const size_t len = std::strlen(path);
  if (len >= kMaxPath) {
    OSReport("File_Open: path too long: %.64s...\n", path);
    return nullptr;
  }
  for (size_t i = 0; i <= len; ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c == '\\') c = '/';
    name[i] = c;
  }
  WiiFile* file = new (std::nothrow) WiiFile();
  if (!file) return nullptr;
  file->entry = DVDConvertPathToEntrynum(name);
  if (file->entry < 0 || !DVDFastOpen(file->entry, &file->info)) {
    delete file;
    return nullptr;
  }
  file->info.cb.userData = file;
  file->position = 0;
  return file;
}

void File_Close(WiiFile* file) {
  if (!file) return;
  DVDClose(&file->info);
  delete file;
}

void File_ReadCallback(s32 result, DVDFileInfo* info) {
  WiiFile* file = (WiiFile*)info->cb.userData;
  if (result >= 0) {
    file->position += (u32)result;
    gFile_state.fetch_add(1, std::memory_order_acq_rel);
  } else {
    gFile_readFailed.store(true, std::memory_order_release);
  }
}

// Steps: 0 start the body, 1 body in flight, 2 start the tail, 3 tail in flight,
// 4 copy the tail. The completion moves 1 to 2 and 3 to 4.
u32 File_Read(WiiFile* file, char* dest, u32 length) {
  if (!file || !dest || length == 0) return 0;
  if (file->position % 4 != 0) {
    OSReport("File_Read: position %u is not a multiple of 4\n", file->position);
    return 0;
  }
  const u32 tail = length % 32;
  const u32 body = length - tail;
  gFile_state.store(0, std::memory_order_release);
  gFile_readFailed.store(false, std::memory_order_release);
  u32 attempts = 1;
  for (;;) {
    const s32 step = gFile_state.load(std::memory_order_acquire);
    if (step == 0) {
      if (body == 0) {
        gFile_state.store(2, std::memory_order_release);
      } else {
        gFile_state.store(1, std::memory_order_release);
        Issue(file, dest, body);
      }
      continue;
    }
    if (step == 2) {
      if (tail == 0) {
        gFile_state.store(4, std::memory_order_release);
      } else {
        attempts = 1;
        gFile_state.store(3, std::memory_order_release);
        Issue(file, sTailBuffer, 32);
      }
      continue;
    }
    if (step >= 4) {
      std::memcpy(dest + body, sTailBuffer, tail);
      return length;
    }

    // Waiting for step 1 or 3.
    const s32 status = DVDGetDriveStatus();
    if (File_IsDriveError(status)) {
      if (gFile_pfDVDError) gFile_pfDVDError(status, gFile_pDVDErrorUserdata);
      if (gFile_isReturnOnError == 1) {
        // Nothing may land in dest or the tail buffer once the caller has them back.
        DVDCancel(&file->info.cb);
        return 0;
      }
    }
    if (gFile_readFailed.load(std::memory_order_acquire) && File_IsDriveUsable(status)) {
      // The read failed: try it again now that the drive can read, a few times.
      if (attempts >= kMaxReadAttempts) {
        OSReport("File_Read: disc read failed (%u bytes at %u)\n", step == 1 ? body : 32u, file->position);
        return 0;
      }
      ++attempts;
      gFile_readFailed.store(false, std::memory_order_release);
      if (step == 1)
        Issue(file, dest, body);
      else
        Issue(file, sTailBuffer, 32);
      continue;
    }
    OSSleepTicks(OSMicrosecondsToTicks(50));
  }
}

void File_Seek(WiiFile* file, u32 offset, int) {
  if (file) file->position = offset;
}

u32 File_Length(WiiFile* file) { return file ? file->info.length : 0; }

u32 File_DiskOffset(WiiFile* file) { return file ? file->info.startAddr >> 2 : 0; }

void File_CopyDVDFileInfo(WiiFile* file, DVDFileInfo* out) {
  if (!file || !out) return;
  // The command block of the copy starts fresh: only the file's place is shared.
  std::memset(out, 0, sizeof *out);
  out->startAddr = file->info.startAddr;
  out->length = file->info.length;
  out->entry = file->info.entry;
}
