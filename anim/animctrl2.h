// Rom-instance animation: the key-framed tracks that a placed object of the level data
// carries (position, rotation, scale and notes), played by a time controller.
//
// AnimStateRom gathers the tracks of a rom instance (its entries tagged 21, 22, 23 and
// 25) with the interval they cover. AnimCtrl2 plays them: it keeps the position,
// rotation and scale the tracks give and the matrix made of them, and turns the notes of
// a note track into script calls, one-shot objects, messages to its owner and sounds.
//
// Track types by what they drive: 1, 5 and 17 the position; 2, 3, 8, 11, 14 and 16 the
// rotation; 12 and 13 the scale; 10 the notes. Type 7 has no evaluator and is left out.
//
// Main thread only.
#pragma once
#include "anim/animtrack.h"
#include "anim/notetrack.h"
#include "anim/timectrl.h"
#include "core/qornmath.h"
#include "core/types.h"

struct RomInstance;
class ComponentContainer;
namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

constexpr int kAnimStateRomTracks = 4;

struct AnimStateRom {
  u32 header;   // the rom instance's first word
  float start;  // ticks: the first key time over all tracks
  float end;    // the last key time over all tracks
  int looping;  // a track wraps before its first or after its last key
  int numTracks;
  AnimTrack* tracks[kAnimStateRomTracks];
};

// Fills the state from the rom instance's tracks (those that can be read; a malformed
// track or one of type 7 is left out with a console line); returns the track count.
int AnimStateRom_InitRomInstance(const RomInstance* ri, AnimStateRom* state);

class AnimCtrl2 {
 public:
  // What a track drives.
  enum TrackRole { kRoleNone, kRolePosition, kRoleRotation, kRoleScale, kRoleNotes };
  static TrackRole RoleOf(u32 keyType);

  // Stopped at the start of the interval, endless loops when the state loops, else one;
  // position and rotation default to the origin and the identity.
  AnimCtrl2(const AnimStateRom* state, const V_t* position, const Q_t* rotation);
  // Stops and releases the sound emitter.
  ~AnimCtrl2();
  AnimCtrl2(const AnimCtrl2&) = delete;
  AnimCtrl2& operator=(const AnimCtrl2&) = delete;

  // Advances the time by dt x speed seconds, evaluates the tracks while playing (or once
  // after a jump or the end), fires the notes passed and rebuilds the matrix.
  void Update(float dt);
  // loops: 0 endless.
  void Play(float loops);
  // Plays once to the fraction of the length.
  void PlayTo(float fraction);
  // Jumps to the fraction of the length (no notes fire).
  void Set(float fraction);
  void Stop();
  // The first position track, or null.
  const AnimTrack* GetTrackPosition() const;
  // The note callback: the script call (queued by the note track), a one-shot object of
  // the archetype at the controller's matrix, the message to the owner and the sound.
  static void NoteTrackCB(KeyNote* note, void* controller);

  int mDirty;  // the matrix must be rebuilt
  int mNumTracks;
  AnimTrack* mapTracks[kAnimStateRomTracks];
  u16 maCursors[kAnimStateRomTracks];
  V_t mPos;
  V_t mScale;
  Q_t mRot;
  Mtx_t mMtx;                                // rotation and position, the diagonal scaled
  int mNoteFlags;                            // the OR of the note flags fired in the last update
  float mSpeed;                              // 1.0 at start
  Corvanth::Sound::SoundEmitter* mpEmitter;  // a streamed note sound, owned
  int mEmitterStarted;                       // a streamed note sound was started in this pass over the interval
  TimeCtrl mTime;
  ComponentContainer* mpOwner;  // receives the note messages

 private:
  void ReleaseEmitter();
};
