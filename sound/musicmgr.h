// The background-music manager.
//
// One current track plays at a time. A new track is queued and replaces the current one
// with a fade-out (the old track fades to silence, then the new one starts) or a
// cross-fade (the new track starts at once and rises while the old one falls). A
// one-shot track played over a looping one keeps the looping track as the main track
// and returns to it when the one-shot ends. A play list of up to 8 tracks, filled by
// the ambient music zones, picks its tracks at random with random silent gaps.
//
// Tracks are ordinary sound definitions played through emitters that the manager
// holds and hands back to the sound manager. Everything is static and main-thread only.
#pragma once
#include "core/types.h"
#include "script/dscriptmgr.h"

namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

class MusicMgr {
 public:
  static constexpr int kMaxPlaylistEntries = 8;

  static u32 smCurrentMusic;                        // name CRC of the current track (0: none)
  static u32 smMainMusic;                           // looping track to return to after a one-shot (0: none)
  static u32 smMusicOnQueue;                        // track waiting to start (0: none)
  static u32 smQueueMusicWillLoop;                  // loop flag of the last queued track
  static Corvanth::Sound::SoundEmitter* smMusicID;  // emitter of the current track
  static Corvanth::Sound::SoundEmitter* smXFadeID;  // emitter of the queued track while cross-fading
  static float smFadeValue;                         // progress of the change of track, 0 to 1
  static float smFadeTime;                          // progress per second
  static u32 smXfade;         // 1: the queued track cross-fades; 0: the current one fades out first
  static float smAbortXfade;  // progress of the abort of a running cross-fade (0: none)
  static u32 m_initialPlay;   // the next track started directly fades in from silence
  static u32 smaPlaylist[kMaxPlaylistEntries];
  static int smnPlaylistEntries;
  static float smvTimeBetweenEntries;  // seconds left before the next play-list pick
  static float smvMinTimeBetweenEntries;
  static float smvMaxTimeBetweenEntries;

  // No tracks, no emitters, speed 1, cross-fade on, an empty play list.
  static void Create();
  // Stops and hands back both emitters at once.
  static void Destroy();
  // Whether Create ran (and Destroy did not since).
  static bool IsCreated() { return smCreated; }

  // Queues a track, looping or not; speed is progress per second (-1: a quarter of a
  // second). Nothing when the track is already current, queued or the main track.
  static void PlayMusic(int track, int loop, float speed);
  // Fades both emitters out over a second, hands them back and forgets every track and
  // the play list.
  static void Flush();
  static void Update(float dt);
  // Appends a track while the list holds fewer than 8.
  static void AddToPlaylist(int track);
  // Nothing while the current track is in the play list; otherwise the music fades out
  // over a second and the list starts from silence with the given loop flag.
  static void StartNewPlaylist(int loop);

  // The "musicmgr" script class and global.
  static void RegisterNomvexInterface();
  static void DestroyNomvexClass();
  static void DPlayMusic(int nargs, int result);
  static void DStopMusic(int nargs, int result);
  static void DIsPlaying(int nargs, int result);

 private:
  // Makes and starts a plain emitter of the track; null when none can be made.
  static Corvanth::Sound::SoundEmitter* StartTrack(u32 track);
  // Stops the emitter (with a fade when seconds > 0), hands it back and clears the pointer.
  static void ReleaseEmitter(Corvanth::Sound::SoundEmitter*& emitter, float seconds);
  static bool smCreated;
};

extern NomvexClassTable MusicMgr_pClassTable;
