// The person manager (so far what the game flow asks of it: its life with a level's world
// managers, its frame and its restart between levels).
#pragma once

class PersonSimMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // Lets every person go and starts the pools afresh.
  static void Restart();
  static PersonSimMgr* mpMgr;  // null while no level runs
};
