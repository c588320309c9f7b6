#include "resources/sifstreamer_ee_stream.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "platform/os/osthread.h"
#include "platform/pad/padhost.h"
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
  u32 serial;    // the batch's number: batches are numbered in the order they are sent
  bool arrived;  // stepped: all its reads are in, to be handed over at a boundary (sCondMutex)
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
NeverDestroyed<OSCond> sAsleep;  // signalled each time the request thread goes to sleep
OSMutex sCondMutex;
bool sWakePending = false;
bool sThreadWaiting = false;  // the request thread sleeps on the condition
u32 sNextSerial = 0;          // the request thread's

// Stepped (while a session records or replays its deliveries): what the game sees of the
// batches changes only at frame boundaries. A batch whose reads are in waits there as
// arrived; the main thread's wake-ups wait for the boundary too, where the request thread
// runs while the game stands: it takes the batches handed over back and sends the next ones,
// so what a batch holds does not depend on when the thread happens to run. Under sCondMutex.
bool sStepped = false;
bool sWakeWanted = false;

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

void Wake() {
  OSLockMutex(&sCondMutex);
  sWakePending = true;
  OSSignalCond(sCond.get());
  OSUnlockMutex(&sCondMutex);
}

// Wakes the request thread and waits until it sleeps again (main thread).
void WakeAndSettle() {
  OSLockMutex(&sCondMutex);
  sWakePending = true;
  OSSignalCond(sCond.get());
  while (!sThreadWaiting || sWakePending) OSWaitCond(sAsleep.get(), &sCondMutex);
  OSUnlockMutex(&sCondMutex);
}

void streamQueueDoneCallback(void* arg, void*) {
  RequestSlot* slot = (RequestSlot*)arg;
  OSLockMutex(&sCondMutex);
  if (sStepped) {
    slot->arrived = true;
    OSUnlockMutex(&sCondMutex);
    return;
  }
  OSUnlockMutex(&sCondMutex);
  slot->state.store(SLOT_FINISHED, std::memory_order_release);
  Wake();
}

// Hands the arrived batch over: the request thread takes it back at its next run. Under
// sCondMutex.
void HandOver(RequestSlot& slot) {
  slot.arrived = false;
  slot.state.store(SLOT_FINISHED, std::memory_order_release);
}

// The slot of a batch sent and not handed over yet, by its number; null when none is.
RequestSlot* InFlight(u32 serial) {
  for (RequestSlot& slot : sSlots)
    if (slot.state.load(std::memory_order_acquire) == SLOT_READING && slot.serial == serial) return &slot;
  return nullptr;
}

bool AnyInFlight() {
  for (const RequestSlot& slot : sSlots)
    if (slot.state.load(std::memory_order_acquire) == SLOT_READING) return true;
  return false;
}

// Waits (main thread) until every batch in flight has arrived, however long the host takes to
// read it: at a fixed pace what a frame hands over must not depend on the host's speed (a busy
// machine can take seconds over a read). Not at all while the drive can read nothing (no disc,
// the cover open), since nothing arrives then. A console line every 5 s says that it waits.
void WaitForArrivals() {
  const auto start = std::chrono::steady_clock::now();
  for (int reported = 0;;) {
    OSLockMutex(&sCondMutex);
    bool all = true;
    for (const RequestSlot& slot : sSlots)
      all = all && (slot.state.load(std::memory_order_acquire) != SLOT_READING || slot.arrived);
    OSUnlockMutex(&sCondMutex);
    if (all || DVDHost_ReadsBlocked()) return;
    OSSleepTicks(OSMicrosecondsToTicks(250));
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() >= 5 * (reported + 1)) {
      ++reported;
      OSReport("stream: a batch of disc reads has been on its way for %d s; the frame waits for it\n", 5 * reported);
    }
  }
}

// A recording's boundary: what has arrived by now is handed over (with a fixed frame time, once
// all that is under way has arrived, again and again until nothing is), the groups written down.
// A replay of a session without deliveries hands work over in the same way, at a fixed pace.
void RecordBoundary() {
  // A session's slow drive: nothing arrives while it lasts.
  if (PadHost_DiscFault() == kPadDiscSlow) return;
  const bool fixedPace = PadHost_FixedPace() || PadHost_ReplayFrames() > 0;
  for (;;) {
    if (fixedPace) WaitForArrivals();
    u32 group[kNumSlots];
    u32 n = 0;
    OSLockMutex(&sCondMutex);
    for (;;) {  // in the order the batches were sent
      RequestSlot* next = nullptr;
      for (RequestSlot& slot : sSlots)
        if (slot.state.load(std::memory_order_acquire) == SLOT_READING && slot.arrived &&
            (!next || slot.serial < next->serial))
          next = &slot;
      if (!next) break;
      HandOver(*next);
      group[n++] = next->serial;
    }
    const bool wake = n > 0 || sWakeWanted;
    sWakeWanted = false;
    OSUnlockMutex(&sCondMutex);
    if (!wake) return;
    PadHost_RecordDeliveries(group, n);
    WakeAndSettle();
    if (!fixedPace || !AnyInFlight()) return;
  }
}

// A replay's boundary: the recorded groups, each batch waited for until its reads are in.
void ReplayBoundary() {
  std::vector<u32> group;
  while (PadHost_NextDeliveries(&group)) {
    for (u32 serial : group) {
      // Sent by now, as in the recording; its reads may still be on their way.
      bool handed = false, sent = true;
      for (int i = 0; i < 40000 && sent && !handed; ++i) {  // at most ten seconds
        OSLockMutex(&sCondMutex);
        RequestSlot* slot = InFlight(serial);
        sent = slot != nullptr;
        if (slot && slot->arrived) {
          HandOver(*slot);
          handed = true;
        }
        OSUnlockMutex(&sCondMutex);
        if (sent && !handed) OSSleepTicks(OSMicrosecondsToTicks(250));
      }
      if (!sent) PadHost_ReportDivergence("a batch of disc reads it handed over was not sent");
      if (sent && !handed) PadHost_ReportDivergence("a batch of disc reads it handed over did not arrive");
    }
    OSLockMutex(&sCondMutex);
    sWakeWanted = false;
    OSUnlockMutex(&sCondMutex);
    WakeAndSettle();
  }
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
        OSLockMutex(&sCondMutex);
        slot.serial = sNextSerial++;
        slot.arrived = false;
        OSUnlockMutex(&sCondMutex);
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
    OSSignalCond(sAsleep.get());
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
  OSInitCond(sAsleep.get());
  OSInitMutex(&sCondMutex);
  OSInitMutex(&sCritSection);
  OSCreateThread(&sThread, streamThreadFunc, nullptr, nullptr, 8192, 12, 0);
  OSResumeThread(&sThread);
  XBoxStreamMgr_Create(kNumSlots);
  sCreated = true;
  PadHost_AddBoundaryWork(streamFrameBoundary);
  return 0;
}

void streamSetRequestLoader(StreamRequestLoader loader, void* data) {
  std::lock_guard<std::mutex> lock(sLoaderLock);
  sLoader = loader;
  sLoaderData = data;
}

void streamActivateThread() {
  // A session that steps from before the first boundary (the reader made in the session's
  // first frame) steps from the first wake-up on: a batch sent and finished before the boundary
  // would be handed over whenever the threads happen to run, and in no group.
  const bool stepping = PadHost_Stepping();
  OSLockMutex(&sCondMutex);
  if (stepping) sStepped = true;
  if (sStepped) {
    sWakeWanted = true;
  } else {
    sWakePending = true;
    OSSignalCond(sCond.get());
  }
  OSUnlockMutex(&sCondMutex);
}

void streamFrameBoundary() {
  if (!sCreated) return;
  const bool stepping = PadHost_Stepping();
  OSLockMutex(&sCondMutex);
  if (!stepping) {
    // Out of step again: what waits for a boundary goes on at once.
    bool wake = sStepped && sWakeWanted;
    if (sStepped)
      for (RequestSlot& slot : sSlots)
        if (slot.state.load(std::memory_order_acquire) == SLOT_READING && slot.arrived) {
          HandOver(slot);
          wake = true;
        }
    sStepped = false;
    sWakeWanted = false;
    OSUnlockMutex(&sCondMutex);
    if (wake) Wake();
    return;
  }
  sStepped = true;
  OSUnlockMutex(&sCondMutex);
  if (PadHost_ReplayHoldsDeliveries())
    ReplayBoundary();
  else
    RecordBoundary();
}

void streamDrain() {
  for (;;) {
    bool handed = false;
    OSLockMutex(&sCondMutex);
    if (sStepped)
      for (RequestSlot& slot : sSlots)
        if (slot.state.load(std::memory_order_acquire) == SLOT_READING && slot.arrived) {
          HandOver(slot);
          handed = true;
        }
    OSUnlockMutex(&sCondMutex);
    if (handed) WakeAndSettle();
    if (streamIsIdle()) return;
    OSSleepTicks(OSMillisecondsToTicks(1));
  }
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
  const bool stepped = sStepped;
  OSUnlockMutex(&sCondMutex);
  // Stepped, the boundary has done what keeps the game in step.
  return asleep && (stepped || streamIsIdle());
}

int streamWaitSettled(u32 timeoutMs) {
  for (u32 waited = 0;; waited += 250) {
    if (streamIsSettled()) return 1;
    if (waited >= timeoutMs * 1000u || DVDHost_ReadsBlocked()) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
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
