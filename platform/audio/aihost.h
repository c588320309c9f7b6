// Host side of the audio interface: the SDL2 device, and the pulls of the output where
// there is no device (the run loop's frame and the tests).
#pragma once
#include "core/types.h"

// Whether AIInit may open an SDL2 audio device (the launcher allows it for windowed
// runs; off by default, so tests pull the output themselves). A change takes effect at
// the next AIInit.
void AIHost_UseDevice(bool use);
// True while SDL2 pulls the output.
bool AIHost_DeviceOpen();

// Pulls `frames` stereo frames of output into `stereo`. Silence while the output is
// stopped (then no source advances). Does nothing useful while a device pulls: use it
// only without one.
void AIHost_Render(s16* stereo, u32 frames);

// The run loop's pull: one frame of `seconds` worth of output (fractions of a sample
// carried to the next frame) into the frame buffer. Nothing while a device pulls.
void AIHost_Frame(double seconds);
// The output of the last AIHost_Frame: its stereo frames and their count.
const s16* AIHost_LastFrame(u32* frames);
