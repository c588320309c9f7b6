#include "resources/rominstancestr.h"

RomInstanceStr* RomInstanceStr::mpRegistered = nullptr;

RomInstanceStr* RomInstanceStr::Find(unsigned crc) {
  for (RomInstanceStr* e = mpRegistered; e; e = e->mpNextRegistered)
    if (e->mpRecord && (u32)e->mpRecord->name == crc) return e;
  return nullptr;
}

int RomInstanceStr::CountPending(const RomInstanceStr* e, int depth) {
  // A chain deeper than any hierarchy of objects can only be a loop of names.
  if (!e || !e->mpRecord || depth > 32) return 1;
  const be_u32* children = RomInstance_Children(e->mpRecord);
  if (!children) return 0;
  int pending = 0;
  for (u32 i = 0, n = children[0]; i < n; ++i) pending += CountPending(Find(children[1 + i]), depth + 1);
  return pending;
}

int RomInstanceStr::isReady() const { return CountPending(this, 0) == 0; }

RomInstanceStr* RomInstanceStr::Create(unsigned crc, int, unsigned) {
  RomInstanceStr* e = Find(crc);
  if (e) e->AddRef();
  return e;
}

int RomInstanceStr::Delete(int) {
  if (mRefCount > 0) --mRefCount;
  return 0;
}

void RomInstanceStr::Register(RomInstanceStr* entry) {
  Unregister(entry);
  entry->mpNextRegistered = mpRegistered;
  mpRegistered = entry;
}

void RomInstanceStr::Unregister(RomInstanceStr* entry) {
  for (RomInstanceStr** link = &mpRegistered; *link; link = &(*link)->mpNextRegistered) {
    if (*link == entry) {
      *link = entry->mpNextRegistered;
      entry->mpNextRegistered = nullptr;
      return;
    }
  }
}
