// The background-music manager (so far its life cycle: the cross-fades and play lists
// come with the music issue).
#pragma once

class MusicMgr {
 public:
  // Makes the manager once (a second call does nothing).
  static void Create();
  static void Update(float dt);
  static void Destroy();

  static MusicMgr* mpMgr;  // null until Create

  float mTime = 0.0f;  // seconds since creation
};
