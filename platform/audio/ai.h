// Audio-interface stand-in: the console's 16-bit stereo output.
//
// The output runs at AI_OUTPUT_RATE. Its sources are summed with saturation: the voice
// mixer (source AI_SOURCE_MIX, installed by AXInit) and a second source for the movie
// player's sound (AI_SOURCE_MOVIE). Each source hands over its samples already at the
// output rate; AIResampleLinear converts a block of samples of another rate.
//
// Where the launcher allows a device (AIHost_UseDevice) and SDL2 opens one, SDL2's audio
// thread pulls the output. Otherwise nothing pulls by itself: the run loop pulls one
// frame's worth every frame (AIHost_Frame) and tests pull what they need (AIHost_Render),
// so sounds still advance and end.
#pragma once
#include "core/types.h"

enum { AI_OUTPUT_RATE = 32000 };
enum { AI_SOURCE_MIX = 0, AI_SOURCE_MOVIE = 1, AI_SOURCE_COUNT = 2 };

// Starts the output (the stack argument is not used). Safe to repeat.
void AIInit(u8* stack);
// Stops the output: sources are no longer pulled. AIInit starts it again.
void AIReset();
bool AICheckInit();

// A source: fills `frames` stereo frames (left, right; host order) at AI_OUTPUT_RATE.
// It runs on the thread that pulls the output, with the output's lock held.
typedef void (*AISourceFn)(s16* stereo, u32 frames, void* user);
// Installs (or, with a null function, removes) the source of a slot. When it returns,
// the old function is no longer running and will not run again.
void AISetSource(u32 slot, AISourceFn fn, void* user);

// Linear resampling of interleaved 16-bit samples from one rate to another. `phase` (in
// 1/2^32 input frames) carries the position between calls; `last` holds the previous
// call's last input frame (channels values) and is updated. Returns the frames written
// to `out`, at most outCap; all `inFrames` input frames are consumed.
u32 AIResampleLinear(const s16* in, u32 inFrames, u32 channels, u32 inRate, u32 outRate, u64* phase, s16* last,
                     s16* out, u32 outCap);
