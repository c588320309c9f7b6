// The sound emitter and the listener.
//
// An emitter is one playable instance of a sound definition, prepared through its bank
// into its sound handle. The sound manager makes it unstarted; its creator starts,
// stops, pauses and fades it and finally hands it back with Release. A positional
// emitter is attenuated by its distance to the listener every frame. Emitters are
// script objects of the class "soundemitter" ("stop", "play", "release", "isplaying").
//
// The sound's volume in the library is group volume x (attenuation x volume), set
// whenever one of the three changes.
//
// The listener is the ear: only its position counts.
#pragma once
#include "core/crc32.h"
#include "core/types.h"
#include "core/vector3.h"
#include "platform/snd/snd.h"
#include "script/dscriptmgr.h"

namespace Corvanth {
namespace Sound {

class SoundBank;
class SoundGroup;
class SoundInfo;
class SoundListener;

class SoundEmitter : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)0xD3AF5F71;

  // With a position the emitter is positional and silent until its first attenuation.
  SoundEmitter(const SoundInfo& info, SoundBank* bank, const Math::Vector3* position, const Math::Vector3* velocity);
  // Leaves the group and detaches the handle (the library sound is not stopped). The
  // last emitter lets the script class go.
  ~SoundEmitter() override;
  SoundEmitter(const SoundEmitter&) = delete;
  SoundEmitter& operator=(const SoundEmitter&) = delete;

  // Prepares the sound through the bank when the handle is empty, else starts it.
  void Start();
  void Stop();
  void Pause();
  void Resume();
  void Prepare() {}
  bool IsPlaying() const;
  // Hands the emitter back to the sound manager.
  void Release();
  void SetVolume(float volume);
  void SetGroupVolume(float volume);
  // A fade of the sound manager to volume 0 over the given seconds that stops the
  // emitter at its end; no time (0 or less) stops it at once, at volume 0.
  void StopWithFade(float seconds);
  // A fade to the target volume over the given seconds; no time sets it at once.
  void FadeTo(float target, float seconds);
  // The distance attenuation against the listener.
  void CalculatePositional(SoundListener* listener);
  // Retires the emitter: stops its sound and lets go of the definition, the bank and
  // the group. A retired emitter does nothing, never plays and only waits to be
  // released by its holder.
  void CutLoose();
  bool IsRetired() const { return mpInfo == nullptr; }

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  // The script methods.
  static void DStop(int nargs, int result);
  static void DPlay(int nargs, int result);
  static void DRelease(int nargs, int result);
  static void DIsPlaying(int nargs, int result);

  const SoundInfo* GetInfo() const { return mpInfo; }
  bool IsPositional() const { return mPositional; }
  bool IsFading() const { return mFading; }
  void SetFading(bool fading) { mFading = fading; }
  float GetVolume() const { return mVolume; }
  float GetAttenuation() const { return mAttenuation; }
  float GetGroupVolume() const { return mGroupVolume; }
  const Math::Vector3& GetPosition() const { return mPosition; }
  void SetPosition(const Math::Vector3& position) { mPosition = position; }
  nw4r::snd::SoundHandle& Handle() { return mSound; }

  static u32 g_SoundEmitterRefCount;

 private:
  SoundGroup* Group() const;
  void ApplyVolume();

  const SoundInfo* mpInfo;
  bool mPositional;
  bool mFading;
  Math::Vector3 mPosition;
  Math::Vector3 mVelocity;
  float mVolume;
  u32 mStarted;
  float mAttenuation;
  SoundBank* mpBank;
  float mGroupVolume;
  nw4r::snd::SoundHandle mSound;
};

// The "soundemitter" class table, made on first use and let go with the last emitter.
extern NomvexClassTable SoundEmitter_pClassTable;

// Stops a held emitter and hands it back; the slot is cleared first. Nothing for null.
inline void StopAndRelease(SoundEmitter*& e) {
  if (!e) return;
  SoundEmitter* held = e;
  e = nullptr;
  held->Stop();
  held->Release();
}

class SoundListener {
 public:
  SoundListener(const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up,
                const Math::Vector3& fourth);
  void SetPosition(const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up);
  void SetReverb(Crc32, float) {}
  const Math::Vector3& GetPosition() const { return mPosition; }

 private:
  Math::Vector3 mPosition;
  Math::Vector3 mForward;
  Math::Vector3 mUp;
};

}  // namespace Sound
}  // namespace Corvanth
