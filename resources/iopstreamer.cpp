/*
 * Keeps the list of disc reads between the code that queues them and the stream threads that carry
 * them out. AddRequest appends a waiting entry and SendRequests wakes the idle request thread,
 * which calls RequestListLoaderCB to sort the list and take a batch off its front. Taken requests
 * stay in the list until ReceiveRequests finds them marked done, frees them and runs their
 * callbacks. The position word of a request doubles as its state, and changes to the list, its
 * counters and its sorted and all-taken marks are made under mMutex.
 */
#include "resources/iopstreamer.h"

#include <algorithm>
#include <new>

#include "core/file.h"
#include "platform/os/os.h"

namespace {

struct DoneCallback {
  void (*fn)(void*);
  void* arg;
};
// Filled under the list's mutex and run after its release; with one slot for each possible
// request, a single pass cannot overflow it.
DoneCallback sDoneCallbacks[kIopMaxRequests];

// 0 waiting, 1 taken, 2 done.
int RequestClass(u32 position) {
  if (position == kIopDone) return 2;
  if (position == kIopTaken) return 1;
  return 0;
}

}  // namespace

IopStreamer::IopStreamer()
    : mNumRequests(0),
      mNumHighPriority(0),
      mHighPriorityBytes(0),
      mpRequests(),
      mPool(kIopMaxRequests, sizeof(IopRequest)),
      mCellMode(0),
      mSorted(1),
      mAllTaken(0),
      mHasCellData(0) {
  OSInitMutex(&mMutex);
  // Registered last, since from here on the request thread may call the loader, which locks the
  // mutex.
  streamSetRequestLoader(RequestListLoaderCB, this);
}

IopStreamer::~IopStreamer() {
  // No batch may still point into the pool once it is gone.
  Quiesce();
  streamRequestReceived((int)streamNumOfLoadedReq());
}

void IopStreamer::Quiesce() {
  // The loader goes first, so no new batch can start while the drain waits for the current one.
  streamSetRequestLoader(nullptr, nullptr);
  streamDrain();
}

bool IopStreamer::UsesFile(const WiiFile* file) {
  OSLockMutex(&mMutex);
  bool used = false;
  for (u32 i = 0; i < mNumRequests && !used; ++i) used = mpRequests[i]->file == file;
  OSUnlockMutex(&mMutex);
  return used;
}

void IopStreamer::AddRequest(WiiFile* file, unsigned crc, unsigned position, unsigned size, void* dest,
                             void (*cb)(void*), void* arg, int priority, void (*failedCb)(void*)) {
  if (position >= kIopTaken) {
    OSReport("IopStreamer::AddRequest: bad disc position %08x (crc %08x)\n", position, crc);
    return;
  }
  OSLockMutex(&mMutex);
  void* block = mNumRequests < kIopMaxRequests ? mPool.AllocDataPage() : nullptr;
  // A refused request is only reported on the console: neither cb nor failedCb runs for it.
  if (!block) {
    OSUnlockMutex(&mMutex);
    OSReport("IopStreamer::AddRequest: the request list is full (crc %08x)\n", crc);
    return;
  }
  IopRequest* r = new (block) IopRequest;
  r->position.store(position, std::memory_order_relaxed);
  r->size = size;
  r->dest = dest;
  r->crc = crc;
  r->file = file;
  r->callback = cb;
  r->arg = arg;
  r->priority = priority;
  r->failedCallback = failedCb;
  r->failed = 0;
  if (priority > 0) {
    ++mNumHighPriority;
    mHighPriorityBytes.fetch_add(size, std::memory_order_relaxed);
  }
  // Both marks must fall: with mAllTaken still set, the loader would return at once and never see
  // the new request.
  mSorted = 0;
  mAllTaken = 0;
  mpRequests[mNumRequests++] = r;
  OSUnlockMutex(&mMutex);
}

int IopStreamer::RemoveRequestBySector(unsigned crc, unsigned position) {
  // The two state words are no disc positions; letting them through would match requests already
  // taken or done.
  if (position >= kIopTaken) return 0;
  return RemoveWaiting(
      [&](const IopRequest* r) { return r->position.load(std::memory_order_relaxed) == position && r->crc == crc; });
}

int IopStreamer::RemoveRequest(void (*cb)(void*), void* arg) {
  return RemoveWaiting([&](const IopRequest* r) {
    return r->position.load(std::memory_order_relaxed) < kIopTaken && r->callback == cb && r->arg == arg;
  });
}

template <class Match>
int IopStreamer::RemoveWaiting(const Match& match) {
  OSLockMutex(&mMutex);
  for (u32 i = 0; i < mNumRequests; ++i) {
    IopRequest* r = mpRequests[i];
    if (!match(r)) continue;
    // The last request is about to fill the gap, which breaks the order: removing index 2 of 5
    // moves index 4 there.
    mSorted = 0;
    if (r->priority > 0) {
      --mNumHighPriority;
      mHighPriorityBytes.fetch_sub(r->size, std::memory_order_relaxed);
    }
    mpRequests[i] = mpRequests[--mNumRequests];
    r->~IopRequest();
    mPool.DeletePage(r);
    OSUnlockMutex(&mMutex);
    return 1;
  }
  OSUnlockMutex(&mMutex);
  return 0;
}

int IopStreamer::RetargetCallbacks(void (*cb)(void*), void* arg, void (*newCb)(void*), void* newArg) {
  int n = 0;
  OSLockMutex(&mMutex);  // ReceiveRequests copies the callbacks under it
  for (u32 i = 0; i < mNumRequests; ++i) {
    IopRequest* r = mpRequests[i];
    if (r->callback != cb || r->arg != arg) continue;
    r->callback = newCb;
    r->failedCallback = newCb;
    r->arg = newArg;
    ++n;
  }
  OSUnlockMutex(&mMutex);
  return n;
}

int IopStreamer::RequestCmp(const void* a, const void* b) {
  const IopRequest* ra = *(IopRequest* const*)a;
  const IopRequest* rb = *(IopRequest* const*)b;
  const u32 pa = ra->position.load(std::memory_order_relaxed);
  const u32 pb = rb->position.load(std::memory_order_relaxed);
  const int ca = RequestClass(pa);
  const int cb = RequestClass(pb);
  if (ca != cb) return ca < cb ? -1 : 1;
  // Taken and done requests have no order within their class, so completion callbacks cannot be
  // relied on to follow one.
  if (ca != 0) return 0;
  if (ra->priority != rb->priority) return ra->priority > rb->priority ? -1 : 1;
  const u32 ka = pa + File_DiskOffset(ra->file);
  const u32 kb = pb + File_DiskOffset(rb->file);
  if (ka != kb) return ka < kb ? -1 : 1;
  return 0;
}

// Called with the list's mutex held.
void IopStreamer::Sort() {
  std::sort(mpRequests, mpRequests + mNumRequests, [](IopRequest* a, IopRequest* b) { return RequestCmp(&a, &b) < 0; });
  mSorted = 1;
}

int IopStreamer::RequestListLoaderCB(_IOPRequestData* out, int max, void* self) {
  IopStreamer* s = (IopStreamer*)self;
  OSLockMutex(&s->mMutex);
  if (s->mNumRequests == 0 || s->mAllTaken) {
    OSUnlockMutex(&s->mMutex);
    return 0;
  }
  if (!s->mSorted) s->Sort();
  const s32 batchPriority = s->mpRequests[0]->priority;
  const bool cellMode = s->mCellMode.load(std::memory_order_relaxed) != 0;
  int n = 0;
  s64 lo = 0, hi = 0;  // byte range of the batch so far
  WiiFile* file = nullptr;
  for (u32 i = 0; i < s->mNumRequests && n < max; ++i) {
    IopRequest* r = s->mpRequests[i];
    const u32 position = r->position.load(std::memory_order_relaxed);
    if (position >= kIopTaken) break;
    // Drops the file number: position 0x10000040 gives offset 0x40, which is byte 1024 of the
    // file.
    const u32 offset = position & 0x0FFFFFFF;
    const s64 start = (s64)offset * 16;
    const s64 end = start + r->size;
    // The span counts gaps as well as data: with a batch starting at byte 0, a request ending at
    // 1048576 still fits, and one ending 16 bytes later does not.
    if (n > 0) {
      // One read covers the batch: it must fit the disc thread's buffer.
      if (std::max(hi, end) - std::min(lo, start) > (s64)kIopBatchSpan) break;
      if (r->file != file) break;
    }
    if (cellMode && r->priority == 0) break;
    if (r->priority != batchPriority) break;
    out[n].offset = offset;
    out[n].failed = 0;
    out[n].size = r->size;
    out[n].dest = r->dest;
    out[n].request = r;
    out[n].file = r->file;
    if (r->priority > 0) s->mHighPriorityBytes.fetch_sub(r->size, std::memory_order_relaxed);
    r->position.store(kIopTaken, std::memory_order_relaxed);
    lo = n == 0 ? start : std::min(lo, start);
    hi = n == 0 ? end : std::max(hi, end);
    file = r->file;
    ++n;
  }
  if (n > 0) {
    // With room left in out and the whole list taken, later calls can return early until
    // AddRequest clears the mark.
    if (n < max && (u32)n == s->mNumRequests)
      s->mAllTaken = 1;
    else
      s->mSorted = 0;  // the next batch sorts the taken requests to the end
  }
  OSUnlockMutex(&s->mMutex);
  return n;
}

void IopStreamer::ReceiveRequests() {
  if (streamNumOfLoadedReq() == 0) return;
  OSLockMutex(&mMutex);
  streamLockReqAccess();
  // Sorting puts the done requests at the tail, where they can be popped one by one without moving
  // the others.
  Sort();
  int removed = 0;
  u32 numCallbacks = 0;
  while (mNumRequests > 0) {
    IopRequest* r = mpRequests[mNumRequests - 1];
    if (r->position.load(std::memory_order_relaxed) != kIopDone) break;
    if (!r->failed) {
      if (r->callback) sDoneCallbacks[numCallbacks++] = DoneCallback{r->callback, r->arg};
    } else if (r->failedCallback) {
      sDoneCallbacks[numCallbacks++] = DoneCallback{r->failedCallback, r->arg};
    } else {
      OSReport("IopStreamer: reading %u bytes of %08x failed; the request is left unanswered\n", r->size, r->crc);
    }
    if (r->priority > 0) --mNumHighPriority;
    --mNumRequests;
    r->~IopRequest();
    mPool.DeletePage(r);
    ++removed;
  }
  streamRequestReceived(removed);
  streamUnLockReqAccess();
  OSUnlockMutex(&mMutex);
  // The callbacks run from copies, with the requests freed and the locks released, so they may
  // queue new reads that reuse those places.
  for (u32 i = 0; i < numCallbacks; ++i) sDoneCallbacks[i].fn(sDoneCallbacks[i].arg);
}

void IopStreamer::SendRequests() {
  if (streamIsIdle() && mNumRequests > 0) streamActivateThread();
}

int IopStreamer::isIdle(int highOnly) {
  // Cell mode leaves normal requests waiting, so only high-priority ones count; outside it
  // highOnly makes no difference.
  if (highOnly && mCellMode.load(std::memory_order_relaxed)) return streamIsIdle() && mNumHighPriority == 0;
  return streamIsIdle() && mNumRequests == 0;
}

int IopStreamer::IsDVDError() { return streamIsDVDError(); }

void IopStreamer::SetCellMode(int on) {
  OSLockMutex(&mMutex);
  mCellMode.store(on ? 1 : 0, std::memory_order_relaxed);
  mSorted = 0;
  OSUnlockMutex(&mMutex);
}
