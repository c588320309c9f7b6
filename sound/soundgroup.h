// The volume group and the ducker.
//
// A group is one bit of the sound manager's group masks: it hands its volume (ducking
// level x user volume x global factor) to every emitter of its sounds and pauses and
// resumes them. The effects, music and voice groups (bits 1, 2 and 4) take their user
// volumes from the options. A ducker lowers its destination groups towards its factor
// while one of its source groups has an emitter, and lets them rise again after.
#pragma once
#include <list>
#include <vector>

#include "core/crc32.h"
#include "core/types.h"

namespace Corvanth {
namespace Sound {

class SoundDucker;
class SoundEmitter;

class SoundGroup {
 public:
  SoundGroup(Crc32 name, unsigned int bit, const char* category);

  // The user volume, applied to the group's emitters at once.
  void SetVolume(float volume);
  void SetGlobalVolumeFactor(float factor);
  void Pause();
  void Resume();
  void AddDucker(SoundDucker* ducker);
  void AddEmitterRef(SoundEmitter* emitter);
  void RemoveEmitterRef(SoundEmitter* emitter);
  // The ducking level from the duckers, then the group volume to the emitters.
  void Update(float dt);

  Crc32 GetName() const { return mName; }
  u32 GetBit() const { return mBit; }
  float GetVolume() const { return mUserVolume; }
  float GetGlobalVolumeFactor() const { return mGlobalFactor; }
  float GetDuckingLevel() const { return mDuckingLevel; }
  const char* GetCategory() const { return mCategory; }
  bool HasEmitters() const { return !mEmitters.empty(); }
  size_t EmitterCount() const { return mEmitters.size(); }

 private:
  void ApplyVolume();

  Crc32 mName;
  u32 mBit;
  float mUserVolume;
  float mGlobalFactor;
  float mDuckingLevel;
  char mCategory[16];
  std::list<SoundEmitter*> mEmitters;
  std::vector<SoundDucker*> mDuckers;
};

class SoundDucker {
 public:
  SoundDucker(unsigned int sourceBits, unsigned int destBits, float factor, float attack, float release);

  // Moves the level down while active, up otherwise, within [factor, 1].
  void Update(float dt);
  void SetDisabled(u32 disabled) { mDisabled = disabled; }
  u32 IsDisabled() const { return mDisabled; }
  float GetLevel() const { return mLevel; }
  const std::vector<SoundGroup*>& Sources() const { return mSources; }

 private:
  std::vector<SoundGroup*> mSources;
  float mFactor;
  float mAttack;
  float mRelease;
  float mLevel;
  u32 mDisabled;
};

}  // namespace Sound
}  // namespace Corvanth
