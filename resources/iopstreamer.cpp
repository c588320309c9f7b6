#include "resources/iopstreamer.h"

#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"

IopStreamer::IopStreamer()
    : mNumRequests(0),
      mHighCount(0),
      mHighBytes(0),
      mpList(),
      mCellMode(0),
      mSorted(1),
      mHasCellData(0),
      mInFlight(0),
      mLastError(0) {}

IopStreamer::~IopStreamer() {
  for (int i = (int)mNumRequests - 1; i >= 0; --i) {
    Request* r = mpList[i];
    if (r->position.load() == kTaken) DVDCancel(&r->info.cb);
    Free(i);
  }
}

void IopStreamer::Free(int i) {
  Request* r = mpList[i];
  std::free(r->buffer);
  delete r;
  mpList[i] = mpList[--mNumRequests];
  mpList[mNumRequests] = nullptr;
}

void IopStreamer::AddRequest(WiiFile* file, unsigned crc, unsigned position, unsigned size, void* dest,
                             void (*cb)(void*), void* arg, int priority) {
  if (mNumRequests >= (u32)kMaxRequests) {
    OSReport("IopStreamer::AddRequest - the request list is full\n");
    return;
  }
  ConsoleMem::HostAllocScope host;
  Request* r = new Request();
  r->position.store(position);
  r->size = size;
  r->dest = dest;
  r->crc = crc;
  r->file = file;
  r->cb = cb;
  r->arg = arg;
  r->priority = priority;
  r->buffer = nullptr;
  if (priority > 0) {
    ++mHighCount;
    mHighBytes += size;
  }
  mSorted = 0;
  mpList[mNumRequests++] = r;
}

int IopStreamer::RemoveRequestBySector(unsigned crc, unsigned position) {
  for (u32 i = 0; i < mNumRequests; ++i) {
    Request* r = mpList[i];
    if (r->position.load() != position || r->crc != crc) continue;
    if (r->priority > 0) {
      --mHighCount;
      mHighBytes -= r->size;
    }
    mSorted = 0;
    Free((int)i);
    return 1;
  }
  return 0;
}

void IopStreamer::ReadDone(s32 result, DVDFileInfo* info) {
  if (result <= 0) return;  // stays in flight, as a failed batch does
  static_cast<Request*>(info->cb.userData)->position.store(kDone, std::memory_order_release);
}

void IopStreamer::SendRequests() {
  for (u32 i = 0; i < mNumRequests; ++i) {
    Request* r = mpList[i];
    const u32 pos = r->position.load();
    if (pos == kTaken || pos == kDone) continue;
    if (mCellMode && r->priority == 0) continue;
    const u32 len = (r->size + 31) & ~31u;
    {
      ConsoleMem::HostAllocScope host;
      r->buffer = static_cast<u8*>(std::aligned_alloc(32, len ? len : 32));
    }
    File_CopyDVDFileInfo(r->file, &r->info);
    r->info.cb.userData = r;
    r->position.store(kTaken);
    if (r->priority > 0) mHighBytes -= r->size;
    ++mInFlight;
    if (!DVDReadAsyncPrio(&r->info, r->buffer, len, (pos & 0x0FFFFFFF) * 16, ReadDone, 2))
      OSReport("IopStreamer::SendRequests - the read of %u bytes could not be queued\n", r->size);
  }
}

void IopStreamer::ReceiveRequests() {
  struct Call {
    void (*cb)(void*);
    void* arg;
  };
  static Call calls[kMaxRequests];
  int n = 0;
  for (int i = (int)mNumRequests - 1; i >= 0; --i) {
    Request* r = mpList[i];
    if (r->position.load(std::memory_order_acquire) != kDone) continue;
    if (r->dest && r->size) std::memcpy(r->dest, r->buffer, r->size);
    if (r->cb) calls[n++] = {r->cb, r->arg};
    if (r->priority > 0) --mHighCount;
    --mInFlight;
    Free(i);
  }
  for (int i = 0; i < n; ++i) calls[i].cb(calls[i].arg);
}

int IopStreamer::isIdle(int highOnly) {
  if (highOnly && mCellMode) return mHighCount == 0 && mInFlight == 0;
  return mInFlight == 0 && mNumRequests == 0;
}

int IopStreamer::IsDVDError() {
  const s32 status = DVDGetDriveStatus();
  if (status == DVD_STATUS_NO_DISC || status == DVD_STATUS_WRONG_DISC || status == DVD_STATUS_RETRY)
    mLastError = status;
  else if (status != DVD_STATUS_WAITING)
    mLastError = 0;
  return mLastError;
}
