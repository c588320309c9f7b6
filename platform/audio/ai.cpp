// Audio-interface stand-in: sums its sources into 16-bit stereo output, pulled by SDL2's
// audio thread where a device is open, else by the run loop or the tests.
#include "platform/audio/ai.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/audio/aihost.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"

namespace {

struct Source {
  AISourceFn fn = nullptr;
  void* user = nullptr;
};

// Frames per chunk; it fixes the size of the stack buffers, so a request of any length is rendered
// in pieces.
enum { kChunk = 512 };

std::mutex gLock;  // the output: sources and their state
bool gRunning = false;
bool gUseDevice = false;
SDL_AudioDeviceID gDevice = 0;
Source gSources[AI_SOURCE_COUNT];
// Run-loop pulls (main thread only).
double gCarry = 0.0;
std::vector<s16> gFrame;

// One chunk of output with the lock held.
void RenderLocked(s16* out, u32 frames) {
  s16 part[kChunk * 2];
  // Sums in 32 bits so that only the final total is clamped: 30000 + 10000 - 15000 comes out as
  // 25000, whereas clamping after each source would give 17767.
  s32 sum[kChunk * 2];
  while (frames > 0) {
    const u32 n = std::min<u32>(frames, kChunk);
    std::fill(sum, sum + n * 2, 0);
    // While stopped the sources are not called and the zeroed sum goes out as silence.
    if (gRunning) {
      for (const Source& s : gSources) {
        if (!s.fn) continue;
        // The source has to fill all n stereo frames, as part still holds the previous source's
        // samples. It runs under gLock, so it must not call functions here that take the lock.
        s.fn(part, n, s.user);
        for (u32 i = 0; i < n * 2; ++i) sum[i] += part[i];
      }
    }
    for (u32 i = 0; i < n * 2; ++i) out[i] = (s16)std::clamp<s32>(sum[i], -32768, 32767);
    out += n * 2;
    frames -= n;
  }
}

void DeviceCallback(void*, Uint8* stream, int len) {
  std::lock_guard<std::mutex> lock(gLock);
  // A stereo frame of 16-bit samples is 4 bytes, so 2048 bytes ask for 512 frames.
  RenderLocked(reinterpret_cast<s16*>(stream), (u32)len / 4);
}

void OpenDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    OSReport("AI: no audio (%s): the output is pulled by the frame\n", SDL_GetError());
    return;
  }
  SDL_AudioSpec want = {};
  want.freq = AI_OUTPUT_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = DeviceCallback;
  SDL_AudioSpec have;
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to the device's format
  if (gDevice == 0) {
    OSReport("AI: cannot open an audio device (%s): the output is pulled by the frame\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // SDL opens devices paused; the callback starts only with this call.
  SDL_PauseAudioDevice(gDevice, 0);
}

void CloseDevice() {
  if (gDevice == 0) return;
  // Must be called without gLock held: the callback takes that lock, and waiting for it here would
  // deadlock.
  SDL_CloseAudioDevice(gDevice);  // waits for the callback to return
  gDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

void AIInit(u8*) {
  bool open;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gRunning) return;
    gRunning = true;
    // Only decided under the lock; the device is opened after its release. If opening fails,
    // gRunning stays true and AIHost_Frame does the pulling.
    open = gUseDevice && gDevice == 0;
  }
  if (open) {
    ConsoleMem::HostAllocScope host;
    OpenDevice();
  }
}

void AIReset() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    gRunning = false;
  }
  CloseDevice();
}

bool AICheckInit() {
  std::lock_guard<std::mutex> lock(gLock);
  return gRunning;
}

void AISetSource(u32 slot, AISourceFn fn, void* user) {
  if (slot >= AI_SOURCE_COUNT) return;
  // The function and its user pointer change together, so a render never sees one without the
  // other.
  std::lock_guard<std::mutex> lock(gLock);
  gSources[slot].fn = fn;
  gSources[slot].user = user;
}

u32 AIResampleLinear(const s16* in, u32 inFrames, u32 channels, u32 inRate, u32 outRate, u64* phase, s16* last,
                     s16* out, u32 outCap) {
  if (!in || !phase || !last || !out || channels == 0 || inRate == 0 || outRate == 0) return 0;
  // The position counts input frames from `last` (frame -1 of this call) in 32.32 fixed point.
  const u64 step = ((u64)inRate << 32) / outRate;
  u32 written = 0;
  u64 pos = *phase;
  while (written < outCap && (pos >> 32) < inFrames) {
    const u64 i = pos >> 32;  // between frame i - 1 (last when 0) and frame i
    const float t = (float)(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
    for (u32 c = 0; c < channels; ++c) {
      const float a = i == 0 ? last[c] : in[(i - 1) * channels + c];
      const float b = in[i * channels + c];
      out[written * channels + c] = (s16)std::lrint(a + (b - a) * t);
    }
    ++written;
    pos += step;
  }
  if (inFrames > 0) {
    for (u32 c = 0; c < channels; ++c) last[c] = in[(inFrames - 1) * channels + c];
    // Makes the position relative to the next call's input: 4.5 after 4 input frames becomes 0.5.
    // The minimum keeps the unsigned value from wrapping when outCap ended the loop early.
    pos -= std::min<u64>(pos, (u64)inFrames << 32);
  }
  *phase = pos;
  return written;
}

void AIHost_UseDevice(bool use) {
  std::lock_guard<std::mutex> lock(gLock);
  // Takes effect at the next AIInit that starts the output; a device already open is left alone.
  gUseDevice = use;
}

bool AIHost_DeviceOpen() { return gDevice != 0; }

void AIHost_Render(s16* stereo, u32 frames) {
  if (!stereo) return;
  std::lock_guard<std::mutex> lock(gLock);
  RenderLocked(stereo, frames);
}

void AIHost_Frame(double seconds) {
  if (gDevice != 0 || !(seconds > 0.0)) return;
  // A long stall is cut to one second of sound, which bounds the buffer.
  gCarry += std::min(seconds, 1.0) * (double)AI_OUTPUT_RATE;
  const u32 frames = (u32)(gCarry + 1e-6);  // 533.33 x 3 makes 1600, not 1599
  // The fraction of a frame carries over, so the rate holds over many calls.
  gCarry -= frames;
  ConsoleMem::HostAllocScope host;
  gFrame.resize((size_t)frames * 2);
  AIHost_Render(gFrame.data(), frames);
}

const s16* AIHost_LastFrame(u32* frames) {
  if (frames) *frames = (u32)(gFrame.size() / 2);
  // The pointer holds until the next AIHost_Frame, which may reallocate the buffer.
  return gFrame.data();
}
