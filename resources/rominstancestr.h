// Stream entries of rom instances. Placeholder until the stream manager: an entry
// hands out the record it was made for and counts its references; Create finds the
// entries registered with it by the record's name.
#pragma once
#include "core/types.h"
#include "resources/rominstance.h"

class RomInstanceStr {
 public:
  explicit RomInstanceStr(::RomInstance* record) : mpRecord(record), mRefCount(0), mpNextRegistered(nullptr) {}

  // The entry of the rom instance with that name, with one more reference; null when
  // no such record exists.
  static RomInstanceStr* Create(unsigned crc, int cityData, unsigned priority);
  // Drops a reference; returns 0 (the entry is never deferred here).
  int Delete(int force);

  // The record, or null while the entry is not ready.
  ::RomInstance* RomInstance() const { return mpRecord; }
  // The instance and all its descendants are resolved (here: their entries are
  // registered with a record). A child found nowhere keeps its ancestors from ever
  // being ready.
  int isReady() const;
  void AddRef() { ++mRefCount; }
  u16 GetRefCount() const { return mRefCount; }

  // The entries Create can find (until the stream manager holds them).
  static void Register(RomInstanceStr* entry);
  static void Unregister(RomInstanceStr* entry);

 private:
  static RomInstanceStr* Find(unsigned crc);
  static int CountPending(const RomInstanceStr* e, int depth);

  ::RomInstance* mpRecord;
  u16 mRefCount;
  RomInstanceStr* mpNextRegistered;
  static RomInstanceStr* mpRegistered;
};
