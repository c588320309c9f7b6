// Texture animation: the level's animated texture groups.
#pragma once

class TexAnimMgr {
 public:
  static void Create();
  static void Destroy();
  static bool Exists() { return mbCreated; }

 private:
  static bool mbCreated;
};
