/*
 * Runs the life of a streamed record: counts its users, reacts when its read arrives and decides
 * when its memory may go. The constructor hands the entry to StreamMgr, which looks the record up
 * and queues its read. StreamDataEntry_StreamCB later marks it loaded and resolves it; if only the
 * city hold keeps it, that waits for Resume. Delete drops holds and leads to Destroy, which defers
 * the deletion while a read may still write the memory. Users waiting for an entry sit in its
 * callback list, whose nodes come from one pool shared by all entries.
 */
#include "resources/streamdataentry.h"

#include <new>

#include "core/mempool.h"
#include "platform/os/os.h"
#include "resources/iopstreamer.h"
#include "resources/stream_mem_alloc.h"
#include "resources/streammgr.h"

namespace {
MemPool* sCallbackPool = nullptr;
}  // namespace

void StreamDataEntry::CreateCBMemPool() {
  if (!sCallbackPool) sCallbackPool = new (std::nothrow) MemPool(kCallbackNodes, sizeof(StreamResolveNode));
}

void StreamDataEntry::DestroyCBMemPool() {
  delete sCallbackPool;
  sCallbackPool = nullptr;
}

// City data starts with no reference and is held by its flag alone; any other entry starts with
// its creator's reference. StreamEntry may leave the new entry marked missing, which is what Keep
// checks.
StreamDataEntry::StreamDataEntry(unsigned crc, unsigned type, int cityData, unsigned priority)
    : mRefCount(cityData ? 0 : 1),
      mFlags(cityData ? kCityData : 0),
      mType((u8)type),
      mCrc(crc),
      mPosition(0),
      mSize(0),
      mpData(nullptr),
      mpFile(nullptr),
      mpCallbacks(nullptr),
      mPriority(priority),
      mOnDelayList(0) {
  StreamMgr::StreamEntry(this);
  // Data that is not a data set's means StreamEntry found the record in a stream file and queued
  // its read.
  if (mpData && !Is(kFromDataset)) SetFlags(kRequested);
}

// Callbacks still waiting are dropped without being called. A data set's record is left alone,
// since its memory did not come from mpMemory.
StreamDataEntry::~StreamDataEntry() {
  while (StreamResolveNode* n = mpCallbacks) {
    mpCallbacks = n->next;
    if (sCallbackPool) sCallbackPool->DeletePage(n);
  }
  StreamMgr::Remove(mCrc, mType, this);
  if (!Is(kFromDataset) && mpData && StreamMgr::mpMgr) StreamMgr::mpMgr->mpMemory->Free(mpData, mSize);
}

int StreamDataEntry::Delete(int force) {
  if (force == 0) {
    // This also keeps the unsigned 16-bit count from wrapping to 65535.
    if (mRefCount == 0) return 0;  // nothing left to drop
    if (--mRefCount != 0) return 0;
    if (Is(kCityData)) {
      SetFlags(kSuspended);
      OnSuspend();
      return 0;
    }
    if (Is(kFromDataset)) {
      delete this;
      return 0;
    }
    return Destroy();
  }
  if (!Is(kCityData)) return 0;
  ClearFlags(kCityData);
  return mRefCount == 0 ? Destroy() : 0;
}

int StreamDataEntry::Destroy() {
  // Already waiting for the flush: destroying it here would leave the list a
  // dangling entry.
  if (mOnDelayList) return 1;
  bool now;
  if (Is(kRequested)) {
    // The memory may be written until the read is taken back or has arrived.
    now = StreamMgr::mpMgr && StreamMgr::mpMgr->mpStreamer->RemoveRequestBySector(mCrc, mPosition);
  } else {
    // Meshes, mesh data and textures die only between frames.
    now = !(mType >= kStreamMesh3d && mType <= kStreamTexture);
  }
  // Without a manager there is no list to defer to, so the entry goes at once.
  if (now || !StreamMgr::mpMgr) {
    delete this;
    return 0;
  }
  StreamMgr::DelayDelete(this);
  return 1;
}

void StreamDataEntry::ResolveEntry() {
  if (mRefCount == 0 && Is(kCityData)) {
    SetFlags(kSuspended);
    return;
  }
  Resolve(0);
}

void StreamDataEntry::Resume() {
  // Flag and count change first, so that OnResume and Resolve already see an entry in use.
  ClearFlags(kSuspended);
  ++mRefCount;
  if (Is(kResolved)) {
    OnResume();
  } else if (mRefCount == 0 && Is(kCityData)) {
    SetFlags(kSuspended);
  } else if (Is(kLoaded)) {
    Resolve(0);
  }
  // Otherwise the read is still on its way; its completion resolves the entry.
}

StreamDataEntry* StreamDataEntry::Share(unsigned crc, unsigned type, int cityData) {
  StreamDataEntry* e = StreamMgr::FindEntry(crc, type);
  if (!e) return nullptr;
  if (cityData) {
    // The city hold is not a reference: the count stays as it is, and Delete(1) ends the hold.
    e->SetFlags(kCityData);
  } else if (e->Is(kSuspended)) {
    e->Resume();
  } else {
    // This also covers city data whose read is still on its way: ResolveEntry then finds a count
    // above 0 and resolves it.
    e->AddRef();
  }
  return e;
}

StreamDataEntry* StreamDataEntry::Keep(StreamDataEntry* e) {
  if (!e->Is(kMissing)) return e;
  delete e;
  return nullptr;
}

int StreamDataEntry::AddResolveCallback(StreamResolveFn fn, void* user, unsigned key) {
  if (Is(kResolved)) {
    fn(this, user);
    return 0;
  }
  return QueueCallback(fn, user, key);
}

int StreamDataEntry::AddReadyCallback(StreamResolveFn fn, void* user, unsigned key) {
  if (Is(kReady)) {
    fn(this, user);
    return 0;
  }
  return QueueCallback(fn, user, key);
}

int StreamDataEntry::QueueCallback(StreamResolveFn fn, void* user, unsigned key) {
  StreamResolveNode* n = sCallbackPool ? static_cast<StreamResolveNode*>(sCallbackPool->AllocDataPage()) : nullptr;
  if (!n) {
    OSReport("StreamDataEntry::AddResolveCallback - no callback node left (entry %08x)\n", mCrc);
    return 0;
  }
  n->fn = fn;
  n->user = user;
  n->key = key;
  n->next = mpCallbacks;
  mpCallbacks = n;
  return 1;
}

int StreamDataEntry::DeleteResolveCallback(unsigned key) {
  // Walking the links instead of the nodes lets a first and a middle node be unlinked by the same
  // assignment. New nodes go to the head, so of several equal keys the newest is removed.
  for (StreamResolveNode** link = &mpCallbacks; *link; link = &(*link)->next) {
    StreamResolveNode* n = *link;
    if (n->key != key) continue;
    *link = n->next;
    sCallbackPool->DeletePage(n);
    return 1;
  }
  return 0;
}

void StreamDataEntry::OnObjectReadyToUse() {
  while (StreamResolveNode* n = mpCallbacks) {
    mpCallbacks = n->next;
    const StreamResolveFn fn = n->fn;
    void* user = n->user;
    // The node is given back before the call, so fn may queue on this entry again; such a callback
    // lands at the head and runs in this same loop. The entry has to outlive fn, as the loop reads
    // mpCallbacks again.
    sCallbackPool->DeletePage(n);
    fn(this, user);
  }
}

void StreamDataEntry_StreamCB(void* arg) {
  StreamDataEntry* e = static_cast<StreamDataEntry*>(arg);
  // The flags change before the resolve, because a Destroy reached from there would otherwise take
  // the read for still under way.
  e->ClearFlags(StreamDataEntry::kRequested);
  e->SetFlags(StreamDataEntry::kLoaded);
  e->ResolveEntry();
}

void StreamDataEntry_StreamFailedCB(void* arg) {
  StreamDataEntry* e = static_cast<StreamDataEntry*>(arg);
  OSReport("StreamMgr: reading %u bytes of %08x (type %u) failed; the record stays missing\n", e->mSize, e->mCrc,
           (u32)e->mType);
  e->ClearFlags(StreamDataEntry::kRequested);
  e->SetFlags(StreamDataEntry::kMissing);
  if (e->mpData && StreamMgr::mpMgr) StreamMgr::mpMgr->mpMemory->Free(e->mpData, e->mSize);
  // Cleared so that the destructor does not free the memory a second time. The entry stays
  // registered, so Share still finds it.
  e->mpData = nullptr;
}

// Bypasses ResolveEntry, so a suspended entry is resolved again as well.
void StreamDataEntry_ReloadedCB(void* arg) { static_cast<StreamDataEntry*>(arg)->Resolve(1); }
