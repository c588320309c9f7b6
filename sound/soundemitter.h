// Placeholders of the sound emitter and the listener: what the sound manager and the
// banks use of them. An emitter is one playable instance of a sound definition, prepared
// through its bank into its sound handle.
#pragma once
#include "core/crc32.h"
#include "core/types.h"
#include "core/vector3.h"
#include "platform/snd/snd.h"

namespace Corvanth {
namespace Sound {

class SoundBank;
class SoundGroup;
class SoundInfo;
class SoundListener;

class SoundEmitter {
 public:
  // With a position the emitter is positional and silent until its first attenuation.
  SoundEmitter(const SoundInfo& info, SoundBank* bank, const Math::Vector3* position, const Math::Vector3* velocity);
  // Leaves the group and detaches the handle (the library sound is not stopped).
  ~SoundEmitter();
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
  // The distance attenuation against the listener.
  void CalculatePositional(SoundListener* listener);
  // Stops the sound and lets go of the definition, the bank and the group: the emitter
  // never plays again and only waits to be released.
  void CutLoose();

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
