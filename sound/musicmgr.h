// The background-music manager (so far its life cycle: the cross-fades and play lists
// come with the music issue).
#pragma once

class MusicMgr {
 public:
  // Makes the manager once (a second call does nothing).
  static void Create();
  static void Update(float dt);
  static void Destroy();

  // Plays the music of that name CRC, looping or not, cross-faded over fade seconds (-1:
  // the default fade). Recorded until the music issue.
  static void PlayMusic(unsigned int crc, int loop, float fade);
  // Stops the music and forgets it.
  static void Flush();
  // The "musicmgr" script class (made with the music issue).
  static void RegisterNomvexInterface() {}
  static void DestroyNomvexClass() {}

  static MusicMgr* mpMgr;  // null until Create

  float mTime = 0.0f;  // seconds since creation
  unsigned int mMusic = 0;
  int mLoop = 0;
  float mFade = 0.0f;
};
