// Voice library stand-in: a software mixer of AX_MAX_VOICES voices at AX_RATE.
//
// A voice plays 16-bit big-endian PCM (the byte order of our sound files), mono or
// stereo interleaved, from memory or from a stream ring that another thread fills, at
// any rate from 8 to 48 kHz (linear resampling). Mono voices sound in both channels;
// stereo voices keep theirs. Volume changes are reached within AX_BLOCK_FRAMES output
// frames, so they do not click.
//
// The mix runs on the thread that pulls the audio output. The calls below take the
// mixer's lock for a moment; the mixer never waits on anything else. A voice's ended
// flag is read without the lock. A voice's memory may be reused once AXVoiceFree (or
// AXVoiceStopIn for it) has returned: the mixer has let go of it by then.
#pragma once
#include <atomic>

#include "core/types.h"

enum { AX_MAX_VOICES = 64, AX_RATE = 32000, AX_BLOCK_FRAMES = 96 };
enum { AX_RATE_MIN = 8000, AX_RATE_MAX = 48000 };

// Output modes of the mix: 0 stereo, 2 surround (mixed as stereo), 3 mono (both channels
// carry the average). Other values mix as stereo.
enum { AX_OUTPUT_STEREO = 0, AX_OUTPUT_SURROUND = 2, AX_OUTPUT_MONO = 3 };

// A stream's frames in a ring. Frame s of the stream (counting every frame in play
// order, loops unrolled) lies at ring frame s % capacity. The filling thread stores
// frames below `written`; it may overwrite frame s only when s < consumed + capacity.
struct AXStreamRing {
  u8* data = nullptr;  // capacity frames of big-endian PCM16
  u32 capacity = 0;    // frames
  u32 channels = 1;
  std::atomic<u64> written{0};
  std::atomic<u64> consumed{0};     // set by the mixer: frames it no longer needs
  std::atomic<u64> total{~(u64)0};  // frames in the stream; ~0: it never ends
};

struct AXVoiceSource {
  const void* pcm = nullptr;     // memory voices: frames x channels big-endian samples
  AXStreamRing* ring = nullptr;  // streamed voices (pcm, frames and the loop unused)
  u32 channels = 1;
  u32 rate = AX_RATE;
  u32 frames = 0;
  bool loop = false;
  u32 loopStart = 0;
};

// Starts the mixer and installs it as the output's mix source. Safe to repeat.
void AXInit();
// Stops every voice and removes the mixer from the output. Safe to repeat.
void AXQuit();
bool AXIsInit();

// A free voice set up to play the source (stopped, volume as given), or -1 when every
// voice is taken, the mixer is not running or the source is not playable (rate outside
// 8 to 48 kHz, 0 or more than 2 channels, no frames, a loop start outside the frames).
s32 AXVoiceAcquire(const AXVoiceSource& source, float volume);
// Gives a voice back; the mixer stops reading its memory before this returns.
void AXVoiceFree(s32 voice);
void AXVoiceStart(s32 voice);
// Ends a voice now (its ended flag is set).
void AXVoiceStop(s32 voice);
// Fades a voice to silence over `blocks` blocks of AX_BLOCK_FRAMES frames, then ends
// it; 0 ends it now.
void AXVoiceFadeOut(s32 voice, u32 blocks);
void AXVoiceSetVolume(s32 voice, float volume);
void AXVoiceSetPause(s32 voice, bool pause);
// True once a started voice has played its last frame or was stopped (or the mixer quit).
bool AXVoiceEnded(s32 voice);
// Ends every voice that reads memory inside [begin, begin + size); returns how many.
// The mixer no longer reads that memory when this returns.
u32 AXVoiceStopIn(const void* begin, u32 size);
// Voices in use (acquired and not freed).
u32 AXVoicesInUse();
// Voices started (a stopped voice set playing) since the program began.
u64 AXVoicesStarted();

void AXSetOutputMode(u32 mode);
u32 AXGetOutputMode();
// The gain of the whole mix (the sound library's master and main output volumes).
void AXSetMasterVolume(float volume);

// Mixes `frames` stereo frames at AX_RATE into `stereo`, saturated to 16 bits. The
// output calls it; tests may call it directly while no output pulls.
void AXMix(s16* stereo, u32 frames);
