// External lights: the lights that placed meshes take from the level.
#pragma once

class ExtLightMgr {
 public:
  static void Create();
  static void Destroy();
  static bool Exists() { return mbCreated; }

 private:
  static bool mbCreated;
};
