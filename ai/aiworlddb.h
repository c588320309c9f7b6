// An agent's perception database. Until it is built it only keeps whether its listener
// is in the trigger system and counts its updates; its entry pool is only recorded
// (AiCallRecord).
#pragma once
#include "core/qornmath.h"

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
