#include "resources/xbox_thread.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/file.h"
#include "core/filedev.h"
#include "core/qornheap.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "platform/os/osthread.h"
#include "resources/sifstreamer_ee_stream.h"

namespace {

constexpr u32 kMaxTails = 512;
constexpr u32 kMaxReadBlocks = 2048;
constexpr int kNumBuffers = 2;
// A read that fails while the drive is usable is tried this many times; then its
// requests are marked failed (their destinations are not written) and the batch goes on.
constexpr u32 kMaxReadAttempts = 8;

struct XBoxBatchSlot;

// The last bytes of a request that is not a whole number of 32-byte units.
struct XBoxTail {
  alignas(32) u8 data[32];
  u32 count;
  void* dest;
};

struct XBoxReadBlock {
  DVDFileInfo info;
  XBoxBatchSlot* slot;
  XBoxTail* tail;          // or null
  _IOPRequestData* entry;  // the request read, or null for a batch read
  void* owner;
  // The read itself, kept so that a failed read can be issued again.
  void* addr;
  u32 length;
  u32 offset;
  u32 attempts;
  bool batchRead;  // the whole batch into the slot's buffer
  XBoxReadBlock* nextFailed;
};

struct XBoxBatchSlot {
  XBoxBatchDoneCB done;
  void* arg;
  std::atomic<u16> outstanding;  // reads issued and not yet arrived (failed ones included)
  u16 toIssue;                   // requests whose reads are still to be started
  u32 span;                      // bytes of the batch read
  u8* buffer;                    // null: every request is read straight into its destination
  std::atomic<s32> status;       // of the last failed read
  std::atomic<u32> numRequests;  // 0: the slot is free
  _IOPRequestData* entries;
  u32 minOffset;          // the lowest offset of the batch, 16-byte units
  XBoxReadBlock* failed;  // failed reads waiting to be issued again (under the lock)
};

struct XBoxStreamMgr {
  OSThread thread;
  u8* buffers[kNumBuffers];
  XBoxTail tails[kMaxTails];
  XBoxTail* freeTails[kMaxTails];
  u32 numFreeTails;
  XBoxReadBlock blocks[kMaxReadBlocks];
  XBoxReadBlock* freeBlocks[kMaxReadBlocks];
  u32 numFreeBlocks;
  int numSlots;
  XBoxBatchSlot* slots;
  // Stands for the interrupt masking of the console: the read completions (on the
  // drive's thread) and this thread share the free stacks and the failed lists.
  std::mutex irq;
};

XBoxStreamMgr sMgr;

void Thread_ReadAsyncCallback(s32 result, DVDFileInfo* info);

void PushFailed(XBoxReadBlock* block) {
  std::lock_guard<std::mutex> lock(sMgr.irq);
  block->nextFailed = block->slot->failed;
  block->slot->failed = block;
}

void StartRead(XBoxReadBlock* block) {
  block->info.cb.userData = block;
  if (!DVDReadAsyncPrio(&block->info, block->addr, block->length, block->offset, Thread_ReadAsyncCallback, 2))
    PushFailed(block);
}

// A read has arrived, or was given up (failed): copy its bytes out, or mark its
// requests failed, and release it.
void FinishRead(XBoxReadBlock* block, bool failed = false) {
  XBoxBatchSlot* slot = block->slot;
  XBoxTail* tail = block->tail;
  if (failed) {
    if (block->batchRead) {
      const u32 n = slot->numRequests.load(std::memory_order_relaxed);
      for (u32 i = 0; i < n; ++i) slot->entries[i].failed = 1;
    } else {
      block->entry->failed = 1;
    }
  } else if (block->batchRead) {
    const u32 n = slot->numRequests.load(std::memory_order_relaxed);
    for (u32 i = 0; i < n; ++i) {
      const _IOPRequestData& e = slot->entries[i];
      const u64 at = (u64)(e.offset - slot->minOffset) * 16;
      if (at + e.size <= slot->span) std::memcpy(e.dest, slot->buffer + at, e.size);
    }
  } else if (tail) {
    std::memcpy(tail->dest, tail->data, tail->count);
  }
  {
    std::lock_guard<std::mutex> lock(sMgr.irq);
    if (tail) sMgr.freeTails[sMgr.numFreeTails++] = tail;
    sMgr.freeBlocks[sMgr.numFreeBlocks++] = block;
  }
  slot->outstanding.fetch_sub(1, std::memory_order_acq_rel);
}

void Thread_ReadAsyncCallback(s32 result, DVDFileInfo* info) {
  XBoxReadBlock* block = (XBoxReadBlock*)info->cb.userData;
  if (result > 0) {
    FinishRead(block);
  } else {
    // The read stays outstanding; the thread issues it again once the drive can read.
    block->slot->status.store(DVDGetCommandBlockStatus(&info->cb), std::memory_order_relaxed);
    PushFailed(block);
  }
}

// Takes blocks (and a tail record) for one request, all or none.
bool TakeBlocks(u32 numBlocks, bool wantTail, XBoxReadBlock** blocks, XBoxTail** tail) {
  std::lock_guard<std::mutex> lock(sMgr.irq);
  if (sMgr.numFreeBlocks < numBlocks || (wantTail && sMgr.numFreeTails == 0)) return false;
  for (u32 i = 0; i < numBlocks; ++i) blocks[i] = sMgr.freeBlocks[--sMgr.numFreeBlocks];
  *tail = wantTail ? sMgr.freeTails[--sMgr.numFreeTails] : nullptr;
  return true;
}

void PrepareBlock(XBoxReadBlock* block, XBoxBatchSlot* slot, _IOPRequestData& e, void* addr, u32 length, u32 offset) {
  File_CopyDVDFileInfo(e.file, &block->info);
  block->slot = slot;
  block->tail = nullptr;
  block->entry = &e;
  block->owner = slot;
  block->addr = addr;
  block->length = length;
  block->offset = offset;
  block->attempts = 1;
  block->batchRead = false;
  block->nextFailed = nullptr;
}

void RetryFailed(XBoxBatchSlot& slot) {
  XBoxReadBlock* list;
  {
    std::lock_guard<std::mutex> lock(sMgr.irq);
    list = slot.failed;
    slot.failed = nullptr;
  }
  if (!list) return;
  const bool usable = File_IsDriveUsable(DVDGetDriveStatus());
  while (list) {
    XBoxReadBlock* block = list;
    list = block->nextFailed;
    if (!usable) {
      PushFailed(block);  // the disc is not there: wait for it
    } else if (block->attempts >= kMaxReadAttempts) {
      OSReport("XBoxStreamMgr: disc read failed (%u bytes at %u), given up\n", block->length, block->offset);
      FinishRead(block, true);
    } else {
      ++block->attempts;
      StartRead(block);
    }
  }
}

void IssueReads(XBoxBatchSlot& slot, u32 n) {
  if (slot.buffer) {
    XBoxReadBlock* block;
    XBoxTail* none;
    if (!TakeBlocks(1, false, &block, &none)) return;
    _IOPRequestData& first = slot.entries[0];
    PrepareBlock(block, &slot, first, slot.buffer, slot.span, slot.minOffset * 16);
    block->batchRead = true;
    block->entry = nullptr;
    slot.toIssue = 0;
    slot.outstanding.fetch_add(1, std::memory_order_acq_rel);
    StartRead(block);
    return;
  }
  while (slot.toIssue > 0) {
    _IOPRequestData& e = slot.entries[n - slot.toIssue];
    if (!e.file) {
      --slot.toIssue;
      continue;
    }
    const u32 body = e.size & ~31u;
    const u32 tailBytes = e.size & 31u;
    XBoxReadBlock* blocks[2];
    XBoxTail* tail;
    const u32 numBlocks = (body ? 1 : 0) + (tailBytes ? 1 : 0);
    if (!TakeBlocks(numBlocks, tailBytes != 0, blocks, &tail)) return;  // again at the next pass
    u32 b = 0;
    if (body) {
      PrepareBlock(blocks[b], &slot, e, e.dest, body, e.offset * 16);
      slot.outstanding.fetch_add(1, std::memory_order_acq_rel);
      StartRead(blocks[b++]);
    }
    if (tailBytes) {
      tail->count = tailBytes;
      tail->dest = (u8*)e.dest + body;
      PrepareBlock(blocks[b], &slot, e, tail->data, 32, e.offset * 16 + body);
      blocks[b]->tail = tail;
      slot.outstanding.fetch_add(1, std::memory_order_acq_rel);
      StartRead(blocks[b]);
    }
    --slot.toIssue;
  }
}

void ServiceSlot(XBoxBatchSlot& slot) {
  const u32 n = slot.numRequests.load(std::memory_order_acquire);
  if (n == 0) return;
  RetryFailed(slot);
  if (slot.toIssue > 0) IssueReads(slot, n);
  if (slot.toIssue == 0 && slot.outstanding.load(std::memory_order_acquire) == 0) {
    const XBoxBatchDoneCB done = slot.done;
    void* arg = slot.arg;
    slot.numRequests.store(0, std::memory_order_release);
    if (done) done(arg, nullptr);
  }
}

void* XBoxStreamMgr_Thread(void*) {
  for (;;) {
    for (int i = 0; i < sMgr.numSlots; ++i) ServiceSlot(sMgr.slots[i]);
    OSSleepTicks(OSMillisecondsToTicks(10));
  }
  return nullptr;
}

}  // namespace

void XBoxStreamMgr_Create(int slots) {
  if (sMgr.slots || slots <= 0) return;
  sMgr.slots = new XBoxBatchSlot[slots]();
  if (!sMgr.slots) {
    OSReport("XBoxStreamMgr_Create: no memory for %d batch slots\n", slots);
    return;
  }
  sMgr.numSlots = slots;
  for (u32 i = 0; i < kMaxReadBlocks; ++i) sMgr.freeBlocks[i] = &sMgr.blocks[i];
  sMgr.numFreeBlocks = kMaxReadBlocks;
  for (u32 i = 0; i < kMaxTails; ++i) sMgr.freeTails[i] = &sMgr.tails[i];
  sMgr.numFreeTails = kMaxTails;
  for (int i = 0; i < kNumBuffers; ++i) {
    sMgr.buffers[i] = (u8*)_Mem2_AllocAlign(kXBoxBufferSize, 5);
    if (!sMgr.buffers[i]) OSReport("XBoxStreamMgr_Create: no memory for read buffer %d\n", i);
  }
  OSCreateThread(&sMgr.thread, XBoxStreamMgr_Thread, nullptr, nullptr, 8192, 8, 0);
  OSResumeThread(&sMgr.thread);
}

bool XBoxStreamMgr_AddBatch(unsigned n, _IOPRequestData* entries, XBoxBatchDoneCB done, void* arg) {
  if (n == 0 || !entries) return false;
  for (int i = 0; i < sMgr.numSlots; ++i) {
    XBoxBatchSlot& slot = sMgr.slots[i];
    if (slot.numRequests.load(std::memory_order_acquire) != 0) continue;
    u64 lo = entries[0].offset;
    u64 end = (u64)entries[0].offset * 16 + entries[0].size;
    for (unsigned k = 1; k < n; ++k) {
      if (entries[k].offset < lo) lo = entries[k].offset;
      const u64 e = (u64)entries[k].offset * 16 + entries[k].size;
      if (e > end) end = e;
    }
    slot.minOffset = (u32)lo;
    slot.span = 0;
    slot.buffer = nullptr;
    if (n > 1) {
      const u64 span = (end - lo * 16 + 31) & ~(u64)31;
      if (i < kNumBuffers && sMgr.buffers[i] && span <= kXBoxBufferSize) {
        slot.span = (u32)span;
        slot.buffer = sMgr.buffers[i];
      }
    }
    slot.entries = entries;
    slot.outstanding.store(0, std::memory_order_relaxed);
    slot.status.store(0, std::memory_order_relaxed);
    slot.failed = nullptr;
    slot.toIssue = (u16)n;
    slot.done = done;
    slot.arg = arg;
    // Published last: the disc thread takes the slot up from here.
    slot.numRequests.store(n, std::memory_order_release);
    return true;
  }
  return false;
}
