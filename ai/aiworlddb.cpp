#include "ai/aiworlddb.h"

#include <new>

#include "ai/aicallrecord.h"
#include "core/guest.h"
#include "platform/os/os.h"

namespace {
AiWorldDbEntry* gEntries = nullptr;  // the pool, kPoolSize entries, while the AI runs
}

void AiWorldDb::MemPoolCreate() {
  AiCallRecord::Note("AiWorldDb::MemPoolCreate");
  if (gEntries) return;
  gEntries = new (std::nothrow) AiWorldDbEntry[AiWorldDbEntry::kPoolSize];
  if (!gEntries) OSReport("AiWorldDb::MemPoolCreate - no room for %d entries, agents perceive nothing\n",
                          AiWorldDbEntry::kPoolSize);
}

void AiWorldDb::MemPoolDestroy() {
  AiCallRecord::Note("AiWorldDb::MemPoolDestroy");
  delete[] gEntries;
  gEntries = nullptr;
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float range, int container, const V_t* position) {
  if (!gEntries) return nullptr;
  for (int i = 0; i < kPoolSize; ++i) {
    AiWorldDbEntry& e = gEntries[i];
    if (!(e.mFlags & kFlagReturned)) continue;
    e = AiWorldDbEntry{};
    e.mKind = (s8)kind;
    e.mFlags = kFlagOwnPosition | kFlagStays;
    e.mRange = range;
    e.mContainer = container;
    if (position) e.mPosition = *position;
    return &e;
  }
  return nullptr;
}

AiWorldDbEntry* AiWorldDbEntry::FromUserData(u32 payload) {
  if (!gEntries || !payload) return nullptr;
  const u32 first = toGuest(gEntries);
  if (payload < first) return nullptr;
  const u32 offset = payload - first;
  if (offset % sizeof(AiWorldDbEntry) || offset / sizeof(AiWorldDbEntry) >= (u32)kPoolSize) return nullptr;
  AiWorldDbEntry* e = &gEntries[offset / sizeof(AiWorldDbEntry)];
  return (e->mFlags & kFlagReturned) ? nullptr : e;
}

void AiWorldDbEntry::UnLock() {
  if (mFlags & kFlagReturned) return;
  if (--mLockCount <= 0) {
    mLockCount = 0;
    mFlags = kFlagReturned;
  }
}
