/*
 * Hands out skeletal animations by name CRC, with resident records and streams side by side in one
 * hash table. A streamed entry lives by its stream's reference count: the cache holds one
 * reference, GetAnim adds one per user and ReleaseAnim drops it. At a count of 1 the entry goes on
 * the eviction list, whose tail GetAnim evicts when the 32 slots run out. Callbacks asked for
 * before a stream has arrived wait on its entry until AnimResolveCB runs them. Create has to come
 * first, since the pools and the table exist only between it and Destroy.
 */
#include "anim/skelanimcache.h"

#include "anim/cs_skelanim.h"
#include "core/hashfixed.h"
#include "core/mempool.h"
#include "platform/os/os.h"
#include "resources/db.h"
#include "resources/skelanimstr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

MemPool* SkelAnimCache::gpEntryPool = nullptr;
SkelAnimCache::Entry SkelAnimCache::gaStaticEntries[kStaticEntries];
int SkelAnimCache::gnStaticEntries = 0;
MemPool* SkelAnimCache::gpResolveCBPool = nullptr;
HashFixed* SkelAnimCache::gpHash = nullptr;
SkelAnimCache::Entry* SkelAnimCache::gpMostUsed = nullptr;
SkelAnimCache::Entry* SkelAnimCache::gpLeastUsed = nullptr;

namespace {

// Room for 128 resident and 32 streamed entries, 160 in all, so even a full cache fits the table.
constexpr u32 kHashCapacity = SkelAnimCache::kStaticEntries + SkelAnimCache::kStreamEntries;

u32 CrcOf(const SkelAnimCache::Entry* e) { return e->stream->GetCrc(); }

int CollectOne(void* record, u32 key, u32, void*) {
  // Once all 128 slots are taken, further records are left out of the table.
  if (SkelAnimCache::gnStaticEntries >= SkelAnimCache::kStaticEntries) return 0;
  SkelAnimCache::Entry* e = &SkelAnimCache::gaStaticEntries[SkelAnimCache::gnStaticEntries++];
  *e = SkelAnimCache::Entry{nullptr, static_cast<SkelAnim*>(record), nullptr, nullptr, nullptr};
  HashFixed_Insert(SkelAnimCache::gpHash, key, e);
  return 1;
}

struct Streamed {
  SkelAnimCache::Entry* entries[SkelAnimCache::kStreamEntries];
  int count;
};

// Copies the streamed entries into an array, because Destroy and CollectAnim go on to change the
// table, which must not happen in the middle of the walk.
void GatherStreamed(HashFixed*, u32, void* value, void* user) {
  auto* e = static_cast<SkelAnimCache::Entry*>(value);
  auto* s = static_cast<Streamed*>(user);
  if (e->stream && s->count < SkelAnimCache::kStreamEntries) s->entries[s->count++] = e;
}

}  // namespace

void SkelAnimCache::Create() {
  if (gpHash) Destroy();
  gpEntryPool = new MemPool(kStreamEntries, sizeof(Entry));
  gpResolveCBPool = new MemPool(kResolveCallbacks, sizeof(ResolveCB));
  gpHash = HashFixed_New(kHashBuckets, kHashCapacity);
  gpMostUsed = gpLeastUsed = nullptr;
  gnStaticEntries = 0;
  // Needs the table made above: without gpHash, CollectAnim returns at once.
  CollectAnim();
  if (DScriptMgr::IsCreated()) DScriptMgr::AddFunction("skelanimcache_printstats", 0, &DPrintStats, nullptr);
}

void SkelAnimCache::Destroy() {
  if (gpHash) {
    // Every streamed entry gives back the cache's reference; one still in use loses
    // its users' callbacks (they are gone by now).
    Streamed s{};
    HashFixed_Call(gpHash, GatherStreamed, &s);
    for (int i = 0; i < s.count; ++i) {
      Entry* e = s.entries[i];
      if (!OnList(e) && e->stream->GetRefCount() > 1)
        OSReport("SkelAnimCache::Destroy - animation %08x is still in use\n", CrcOf(e));
      Evict(e);
    }
    HashFixed_Delete(gpHash);
  }
  delete gpEntryPool;
  delete gpResolveCBPool;
  gpHash = nullptr;
  gpEntryPool = nullptr;
  gpResolveCBPool = nullptr;
  gpMostUsed = gpLeastUsed = nullptr;
  gnStaticEntries = 0;
}

void SkelAnimCache::CollectAnim() {
  if (!gpHash) return;
  Streamed s{};
  HashFixed_Call(gpHash, GatherStreamed, &s);
  // The flush drops the streamed entries too, and the eviction list knows only the unused ones,
  // hence the gathering beforehand.
  HashFixed_Flush(gpHash);
  gnStaticEntries = 0;
  DB_Callback(13, CollectOne, nullptr);
  // Streamed entries stay entered (over a resident one of the same name), so that
  // their users' releases still find them.
  for (int i = 0; i < s.count; ++i) HashFixed_Insert(gpHash, CrcOf(s.entries[i]), s.entries[i]);
}

SkelAnimCache::Entry* SkelAnimCache::Find(int crc) {
  return gpHash ? static_cast<Entry*>(HashFixed_Find(gpHash, (u32)crc)) : nullptr;
}

// The head test is for a list of one: its sole entry has no neighbours, just like an unlisted
// entry.
bool SkelAnimCache::OnList(const Entry* e) { return e->moreUsed || e->lessUsed || gpMostUsed == e; }

void SkelAnimCache::Unlink(Entry* e) {
  // For an unlisted entry both neighbours are null, so the lines below would clear both ends and
  // lose the whole list.
  if (!OnList(e)) return;
  (e->moreUsed ? e->moreUsed->lessUsed : gpMostUsed) = e->lessUsed;
  (e->lessUsed ? e->lessUsed->moreUsed : gpLeastUsed) = e->moreUsed;
  e->moreUsed = e->lessUsed = nullptr;
}

// Puts a streamed entry that only the cache still references at the most recently
// released end of the eviction list.
void SkelAnimCache::ListIfUnused(Entry* e) {
  if (e->stream->GetRefCount() != 1 || OnList(e)) return;
  e->moreUsed = nullptr;
  e->lessUsed = gpMostUsed;
  if (gpMostUsed) gpMostUsed->moreUsed = e;
  gpMostUsed = e;
  if (!gpLeastUsed) gpLeastUsed = e;
}

void SkelAnimCache::FreeCallbacks(Entry* e) {
  while (ResolveCB* cb = e->callbacks) {
    e->callbacks = cb->next;
    gpResolveCBPool->DeletePage(cb);
  }
}

// The order matters: CrcOf reads the stream, so the table entry goes before the stream's reference
// does, and the resolve callback, which carries e, is removed before e's slot returns to the pool.
// The removal names the entry as well as the key, because a resident entry may share the CRC.
void SkelAnimCache::Evict(Entry* e) {
  Unlink(e);
  HashFixed_RemoveSpecific(gpHash, CrcOf(e), e);
  FreeCallbacks(e);
  e->stream->DeleteResolveCallback(kResolveKey);
  e->stream->Delete(0);
  gpEntryPool->DeletePage(e);
}

int SkelAnimCache::GetAnim(int crc, SkelAnimCallback cb, void* data) {
  if (!gpHash) {
    OSReport("SkelAnimCache::GetAnim - no cache, animation %08x not given\n", (u32)crc);
    return 0;
  }
  Entry* e = Find(crc);
  if (!e) {
    void* block = gpEntryPool->AllocDataPage();
    if (!block) {
      if (!gpLeastUsed) {
        OSReport("SkelAnimCache::GetAnim - all %d streamed animations in use, %08x refused\n", kStreamEntries,
                 (u32)crc);
        return 0;
      }
      // The tail is the entry released longest ago; evicting it gives back the slot that the next
      // line allocates.
      Evict(gpLeastUsed);
      block = gpEntryPool->AllocDataPage();
    }
    SkelAnimStr* stream = SkelAnimStr::Create((u32)crc, 0, 0);
    if (!stream) {
      OSReport("SkelAnimCache::GetAnim - animation %08x found nowhere\n", (u32)crc);
      // The slot goes back, but an animation evicted to make room stays evicted.
      gpEntryPool->DeletePage(block);
      return 0;
    }
    e = static_cast<Entry*>(block);
    *e = Entry{stream, nullptr, nullptr, nullptr, nullptr};
    HashFixed_Insert(gpHash, (u32)crc, e);
    stream->AddResolveCallback(AnimResolveCB, e, kResolveKey);
  }
  if (!e->stream) {
    // Resident animations are not counted, so no reference is taken here and ReleaseAnim has
    // nothing to undo.
    if (cb) cb(data, e->anim);
    return 1;
  }
  // An entry in use must leave the eviction list, or a later miss could evict it. For a new entry
  // this does nothing.
  Unlink(e);
  e->stream->AddRef();
  if (!cb) return 1;
  if (e->stream->Is(StreamDataEntry::kResolved)) {
    cb(data, e->stream->SkelAnim());
    return 1;
  }
  // All streams share these 32 callback slots. When none is left the caller still holds its
  // reference and must release it.
  ResolveCB* waiting = static_cast<ResolveCB*>(gpResolveCBPool->AllocDataPage());
  if (!waiting) {
    OSReport("SkelAnimCache::GetAnim - no callback left, the callback for %08x is dropped\n", (u32)crc);
    return 1;
  }
  *waiting = ResolveCB{cb, data, e->callbacks};
  e->callbacks = waiting;
  return 1;
}

int SkelAnimCache::ReleaseAnim(int crc, SkelAnimCallback cb, void* data) {
  Entry* e = Find(crc);
  if (!e) {
    OSReport("SkelAnimCache::ReleaseAnim - animation %08x was never got\n", (u32)crc);
    return 0;
  }
  if (!e->stream) return 1;
  // Only the cache's own reference left: nobody got it.
  if (e->stream->GetRefCount() <= 1) {
    OSReport("SkelAnimCache::ReleaseAnim - animation %08x was never got\n", (u32)crc);
    return 0;
  }
  if (cb) {
    // Walking by the address of each link lets the head be removed like any other node. One match
    // goes per release, so asking twice with the same pair takes two releases.
    for (ResolveCB** link = &e->callbacks; *link; link = &(*link)->next) {
      ResolveCB* w = *link;
      if (w->fn != cb || w->data != data) continue;
      *link = w->next;
      gpResolveCBPool->DeletePage(w);
      break;
    }
  }
  e->stream->Delete(0);
  ListIfUnused(e);
  return 1;
}

void SkelAnimCache::AnimResolveCB(StreamDataEntry* entry, void* user) {
  Entry* e = static_cast<Entry*>(user);
  SkelAnimStr* stream = static_cast<SkelAnimStr*>(entry);
  SkelAnim* anim = stream->SkelAnim();
  // A reference of our own while the callbacks run, so that nothing they do can
  // evict the entry under us.
  stream->AddRef();
  // The head is read afresh on each turn, since a callback may change the list through GetAnim or
  // ReleaseAnim. The node goes back to its pool before its function runs, hence the copies of fn
  // and data.
  while (ResolveCB* w = e->callbacks) {
    e->callbacks = w->next;
    const SkelAnimCallback fn = w->fn;
    void* data = w->data;
    gpResolveCBPool->DeletePage(w);
    fn(data, anim);
  }
  stream->Delete(0);
  // If a sole user releases inside its callback, the count goes from 3 to 2, too high for
  // ReleaseAnim to list the entry. The line above brings it to 1, so the listing happens here.
  ListIfUnused(e);
}

void SkelAnimCache::DPrintStats(int, int result) {
  int resident = 0, inUse = 0, unused = 0;
  u32 bytes = 0;
  for (int i = 0; i < gnStaticEntries; ++i)
    if (gaStaticEntries[i].anim) ++resident;
  for (Entry* e = gpMostUsed; e; e = e->lessUsed) ++unused;
  Streamed s{};
  if (gpHash) HashFixed_Call(gpHash, GatherStreamed, &s);
  for (int i = 0; i < s.count; ++i) {
    // A count of 2 is the cache plus one user; the byte total leaves out unused streams.
    if (s.entries[i]->stream->GetRefCount() < 2) continue;
    ++inUse;
    bytes += s.entries[i]->stream->GetSize();
  }
  const int free = s.count <= kStreamEntries ? kStreamEntries - s.count : 0;
  OSReport("SkelAnimCache: %d resident, %d streamed in use (%u bytes), %d unused, %d free\n", resident, inUse, bytes,
           unused, free);
  VM::ReturnNil(result);
}
