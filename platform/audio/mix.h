// Mixer-library stand-in: the voice mixer lives in the voice library (ax.h); this only
// shuts it down with the rest of the audio.
#pragma once

// Stops every voice. Safe to repeat.
void MIXQuit();
