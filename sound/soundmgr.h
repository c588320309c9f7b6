// Placeholder of the sound manager: the singleton and the two settings the options
// apply (the user volume of masked groups and the output mode). It keeps the values
// it was given and plays nothing.
#pragma once
#include "core/singleton.h"
#include "core/types.h"

namespace Corvanth {
namespace Sound {

class SoundMgr {
 public:
  // The game's audio output setting (the options record's values).
  enum OutputMode : s32 { kOutputMono = 0, kOutputStereo = 1, kOutputSurround = 2 };

  static constexpr int kMaxGroups = 32;

  // Modes other than 0 to 2 change nothing.
  void SetOutputMode(OutputMode mode);
  // Sets the user volume of every group whose bit is in the mask.
  void SetGroupVolume(unsigned int mask, float volume);

  // What the placeholder was given: the user volume by group bit index (1.0 until
  // set) and the output mode (stereo until set).
  float GetGroupVolume(int index) const { return (index >= 0 && index < kMaxGroups) ? mUserVolume[index] : 0.0f; }
  OutputMode GetOutputMode() const { return mOutputMode; }

 private:
  float mUserVolume[kMaxGroups] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                   1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                   1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  OutputMode mOutputMode = kOutputStereo;
};

// The manager's singleton (longevity 9).
typedef Corvanth::Singleton<SoundMgr, 9> SoundMgrSingleton;

}  // namespace Sound
}  // namespace Corvanth
