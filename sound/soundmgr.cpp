// Placeholder of the sound manager: keeps the settings it is given.
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

void SoundMgr::SetOutputMode(OutputMode mode) {
  if (mode >= kOutputMono && mode <= kOutputSurround) mOutputMode = mode;
}

void SoundMgr::SetGroupVolume(unsigned int mask, float volume) {
  for (int i = 0; i < kMaxGroups; ++i)
    if (mask & (1u << i)) mUserVolume[i] = volume;
}

}  // namespace Sound
}  // namespace Corvanth
