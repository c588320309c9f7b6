// Sound helpers shared by the person's states.
#pragma once
#include "sound/soundemitter.h"

namespace psim {

// Stops a held emitter and hands it back; the slot is cleared first. Nothing for null.
inline void ReleaseEmitter(Corvanth::Sound::SoundEmitter*& e) { Corvanth::Sound::StopAndRelease(e); }

}  // namespace psim
