// An agent's perception database. Until it is built it only keeps whether its listener
// is in the trigger system and counts its updates; its entry pool is made and freed with
// the AI manager (and recorded, AiCallRecord) and hands out entries that only count their
// locks.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

// One perceived thing, shared by lock count between the databases, goals, actions and
// scripts that hold it; scripts see it as a userdata value carrying its guest address.
class AiWorldDbEntry {
 public:
  enum : u8 { kFlagReturned = 0x4, kFlagStays = 0x20, kFlagOwnPosition = 0x40 };
  static constexpr int kPoolSize = 600;

  // A new entry holding its own position (lock count 0), or null when the pool is missing
  // or exhausted.
  static AiWorldDbEntry* Create(char kind, float range, int container, const V_t* position);
  // The entry a script's userdata value names, or null when it names none in use.
  static AiWorldDbEntry* FromUserData(u32 payload);
  void Lock() { ++mLockCount; }
  // One lock less; at 0 the entry is marked returned and goes back to the pool.
  void UnLock();

  s8 mKind = 0;
  u8 mFlags = kFlagReturned;
  s32 mLockCount = 0;
  f32 mRange = 0.0f;
  s32 mContainer = 0;
  V_t mPosition = {0, 0, 0};
};

class AiWorldDb {
 public:
  static void MemPoolCreate();
  static void MemPoolDestroy();

  // The perception sphere at the position with that radius, and the masks of what it
  // counts as friend, enemy and neutral; it joins the trigger system.
  void CreateListener(const V_t* pos, float range, unsigned friends, unsigned enemies, unsigned neutral) {
    mListenerPos = pos ? *pos : V_t{0, 0, 0};
    mRange = range;
    mMasks[0] = friends;
    mMasks[1] = enemies;
    mMasks[2] = neutral;
    mListening = 1;
  }
  // The listener joins / leaves the trigger system.
  void ListenerAdd() { mListening = 1; }
  void ListenerRemove() { mListening = 0; }
  void Update() { ++mUpdates; }
  // Drops every entry and the listener.
  void Clear() { mListening = 0; }

  V_t mListenerPos = {0, 0, 0};
  float mRange = 0.0f;
  unsigned mMasks[3] = {0, 0, 0};
  int mListening = 0;
  int mUpdates = 0;
};
