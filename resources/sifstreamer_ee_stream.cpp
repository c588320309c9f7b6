#include "resources/sifstreamer_ee_stream.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "platform/os/osthread.h"
#include "resources/iopstreamer.h"
#include "resources/xbox_thread.h"

namespace {

constexpr int kNumSlots = 2;

enum : u32 {
  SLOT_FREE = 0,
  SLOT_READING = 1,   // with the disc thread
  SLOT_FINISHED = 2,  // its reads have arrived
};

struct RequestSlot {
  std::atomic<u32> state;
  _IOPRequestData* entries;
  u32 count;
};

RequestSlot sSlots[kNumSlots];
int sMaxRequests = 0;
unsigned sUseCdRom = 0;
int sSectorsInBuffer = 0;
int sArg = 0;
bool sCreated = false;

// The loader is called under this lock, so that it can be replaced safely.
std::mutex sLoaderLock;
StreamRequestLoader sLoader = nullptr;
void* sLoaderData = nullptr;

std::atomic<u32> sNumDone{0};

// The wake-up of the request thread. A wake-up is remembered until the thread
// takes it, so that a batch finishing while the thread is busy is never missed.
NeverDestroyed<OSCond> sCond;
OSMutex sCondMutex;
bool sWakePending = false;
bool sThreadWaiting = false;  // the request thread sleeps on the condition

OSMutex sCritSection;
OSThread sThread;

s32 sDVDError = 0;

void streamReceiveRequests() {
  for (RequestSlot& slot : sSlots) {
    if (slot.state.load(std::memory_order_acquire) != SLOT_FINISHED) continue;
    OSLockMutex(&sCritSection);
    for (u32 i = 0; i < slot.count; ++i) {
      IopRequest* r = slot.entries[i].request;
      r->failed = slot.entries[i].failed;
      r->position.store(kIopDone, std::memory_order_relaxed);
    }
    sNumDone.fetch_add(slot.count, std::memory_order_acq_rel);
    slot.state.store(SLOT_FREE, std::memory_order_release);
    OSUnlockMutex(&sCritSection);
  }
}

void streamQueueDoneCallback(void* arg, void*) {
  RequestSlot* slot = (RequestSlot*)arg;
  slot->state.store(SLOT_FINISHED, std::memory_order_release);
  streamActivateThread();
}

void streamSendRequests() {
  for (RequestSlot& slot : sSlots) {
    if (slot.state.load(std::memory_order_acquire) != SLOT_FREE) continue;
    int n = 0;
    {
      std::lock_guard<std::mutex> lock(sLoaderLock);
      if (sLoader) n = sLoader(slot.entries, sMaxRequests, sLoaderData);
      if (n > 0) {
        slot.count = (u32)n;
        slot.state.store(SLOT_READING, std::memory_order_release);
      }
    }
    if (n > 0 && !XBoxStreamMgr_AddBatch((unsigned)n, slot.entries, streamQueueDoneCallback, &slot))
      OSPanic(__FILE__, __LINE__, "streamSendRequests: the disc thread has no free batch slot\n");
  }
}

void* streamThreadFunc(void*) {
  for (;;) {
    OSLockMutex(&sCondMutex);
    sThreadWaiting = true;
    while (!sWakePending) OSWaitCond(sCond.get(), &sCondMutex);
    sThreadWaiting = false;
    sWakePending = false;
    OSUnlockMutex(&sCondMutex);
    streamReceiveRequests();
    streamSendRequests();
  }
  return nullptr;
}

}  // namespace

int streamCreateEx(int maxRequests, int sectorsInBuffer, unsigned useCdRom, int arg) {
  if (sCreated) return 0;
  if (maxRequests <= 0) return -1;
  sMaxRequests = maxRequests;
  for (RequestSlot& slot : sSlots) {
    const u32 bytes = (u32)sizeof(_IOPRequestData) * (u32)maxRequests;
    slot.entries = (_IOPRequestData*)_Mem_AllocAlign(bytes, 6);
    if (!slot.entries) {
      OSReport("streamCreateEx: Out of EE Memory\n");
      for (RequestSlot& s : sSlots) {
        Mem_Free(s.entries);
        s.entries = nullptr;
      }
      return -1;
    }
    std::memset((void*)slot.entries, 0, bytes);
    slot.count = 0;
    slot.state.store(SLOT_FREE, std::memory_order_relaxed);
  }
  sSectorsInBuffer = sectorsInBuffer;
  sUseCdRom = useCdRom;
  sArg = arg;
  OSInitCond(sCond.get());
  OSInitMutex(&sCondMutex);
  OSInitMutex(&sCritSection);
  OSCreateThread(&sThread, streamThreadFunc, nullptr, nullptr, 8192, 12, 0);
  OSResumeThread(&sThread);
  XBoxStreamMgr_Create(kNumSlots);
  sCreated = true;
  return 0;
}

void streamSetRequestLoader(StreamRequestLoader loader, void* data) {
  std::lock_guard<std::mutex> lock(sLoaderLock);
  sLoader = loader;
  sLoaderData = data;
}

void streamActivateThread() {
  OSLockMutex(&sCondMutex);
  sWakePending = true;
  OSSignalCond(sCond.get());
  OSUnlockMutex(&sCondMutex);
}

int streamIsIdle() {
  for (const RequestSlot& slot : sSlots)
    if (slot.state.load(std::memory_order_acquire) != SLOT_FREE) return 0;
  return 1;
}

int streamIsSettled() {
  if (!sCreated) return 1;
  OSLockMutex(&sCondMutex);
  const bool asleep = sThreadWaiting && !sWakePending;
  OSUnlockMutex(&sCondMutex);
  return asleep && streamIsIdle();
}

u32 streamNumOfLoadedReq() { return sNumDone.load(std::memory_order_acquire); }

void streamRequestReceived(int n) { sNumDone.fetch_sub((u32)n, std::memory_order_acq_rel); }

void streamLockReqAccess() { OSLockMutex(&sCritSection); }
void streamUnLockReqAccess() { OSUnlockMutex(&sCritSection); }
void streamBatchUpdate() {}

int streamIsDVDError() {
  const s32 status = DVDGetDriveStatus();
  if (status == DVD_STATUS_NO_DISC || status == DVD_STATUS_WRONG_DISC || status == DVD_STATUS_RETRY)
    sDVDError = status;
  else if (status != DVD_STATUS_WAITING)
    sDVDError = 0;
  return sDVDError;
}
