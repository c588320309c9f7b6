#include "resources/rominstancestr.h"

RomInstanceStr* RomInstanceStr::mpRegistered = nullptr;

RomInstanceStr* RomInstanceStr::Find(unsigned crc) {
  for (RomInstanceStr* e = mpRegistered; e; e = e->mpNextRegistered)
    if (e->mpRecord && (u32)e->mpRecord->name == crc) return e;
  return nullptr;
}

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
