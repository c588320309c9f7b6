// The registry of paths, surfaces and ropes (so far what the game flow asks of it: its life
// with a level's world managers and its frame).
#pragma once

class PathMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  static PathMgr* mpMgr;  // null while no level runs
};
