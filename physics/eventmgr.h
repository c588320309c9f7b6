// The collision and bullet event dispatcher (so far what the game flow asks of it: its
// life with a level's world managers).
#pragma once

class EventMgr {
 public:
  static void Create();
  static void Destroy();
  static EventMgr* mpMgr;  // null while no level runs
};
