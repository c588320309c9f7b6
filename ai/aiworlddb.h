// An agent's perception database. Until it is built it only keeps whether its listener
// is in the trigger system and counts its updates; its entry pool is only recorded
// (AiCallRecord).
#pragma once

class AiWorldDb {
 public:
  static void MemPoolCreate();
  static void MemPoolDestroy();

  // The listener joins / leaves the trigger system.
  void ListenerAdd() { mListening = 1; }
  void ListenerRemove() { mListening = 0; }
  void Update() { ++mUpdates; }
  // Drops every entry and the listener.
  void Clear() { mListening = 0; }

  int mListening = 0;
  int mUpdates = 0;
};
