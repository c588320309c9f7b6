// Voice library stand-in: the software mixer.
//
// Positions are in source frames, 32.32 fixed point; each output frame advances a voice by
// its rate over AX_RATE. A voice's sample is the straight line between the two source
// frames around its position. Volume follows a ramp of AX_BLOCK_FRAMES frames towards
// the last volume set; a fade-out multiplies by a second ramp down to 0.
#include "platform/audio/ax.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/bigendian.h"
#include "platform/audio/ai.h"
#include "platform/audio/mix.h"

namespace {

// One slot of the voice table. It goes from acquired to playing to ended, and only a new
// AXVoiceAcquire makes it playable again: End clears playing but leaves used set, so the slot
// stays taken until AXVoiceFree. gLock guards the fields except ended, which is atomic because
// AXVoiceEnded reads it without the lock.
struct Voice {
  bool used = false;
  bool playing = false;
  bool paused = false;
  std::atomic<bool> ended{false};
  // A copy of the caller's description. The samples or the ring it points at are not copied, so
  // they must stay alive until the voice has ended or been freed.
  AXVoiceSource src;
  const u8* pcm = nullptr;
  u32 bytes = 0;  // memory the voice reads (for AXVoiceStopIn)
  u64 pos = 0;
  // Source frames per output frame in 32.32: a 48000 Hz source gives 1.5 (0x180000000), an 8000 Hz
  // source 0.25 (0x40000000).
  u64 step = 0;
  float volume = 1.0f;  // current
  float target = 1.0f;
  float volumeStep = 0.0f;
  u32 rampLeft = 0;
  float fade = 1.0f;
  float fadeStep = 0.0f;
  bool fading = false;
};

// Frames mixed per pass; this bounds the float buffer that MixLocked keeps on the stack.
enum { kChunk = 256 };

std::mutex gLock;
bool gInit = false;
u64 gStarted = 0;  // voices started since the program began
u32 gOutputMode = AX_OUTPUT_STEREO;
float gMaster = 1.0f;
Voice gVoices[AX_MAX_VOICES];

// Needs gLock. Out-of-range numbers and free slots give null, so calls on them do nothing. A
// number whose slot was acquired again reaches the new voice, so callers must forget it after
// AXVoiceFree.
Voice* Get(s32 v) { return (v >= 0 && v < AX_MAX_VOICES && gVoices[v].used) ? &gVoices[v] : nullptr; }

void End(Voice& v) {
  v.playing = false;
  v.ended.store(true, std::memory_order_release);
}

inline float Sample(const u8* p) { return (float)be_load<s16>(p); }

// Mixes one voice into acc (stereo float) for up to `frames` frames.
template <u32 CH, bool RING>
void MixVoice(Voice& v, float* acc, u32 frames) {
  const u32 bpf = CH * 2;
  const u8* data;
  u64 avail = 0, total = 0, frameCount = 0, loopLen = 0;
  u32 capacity = 0;
  if constexpr (RING) {
    data = v.src.ring->data;
    capacity = v.src.ring->capacity;
    avail = v.src.ring->written.load(std::memory_order_acquire);
    total = v.src.ring->total.load(std::memory_order_acquire);
  } else {
    data = v.pcm;
    frameCount = v.src.frames;
    loopLen = v.src.loop ? frameCount - v.src.loopStart : 0;
  }
  for (u32 i = 0; i < frames; ++i) {
    const u64 idx = v.pos >> 32;
    const u8* p0;
    const u8* p1;
    if constexpr (RING) {
      if (idx >= total) {
        End(v);
        break;
      }
      // On the stream's last frame both ends of the line are that frame, so the voice does not
      // wait for one that will never be written.
      const u64 next = idx + 1 < total ? idx + 1 : idx;
      if (next >= avail) {  // the ring is dry: silence, and the voice waits
        // The count read before the loop is refreshed only when it runs out. Leaving here keeps
        // position, volume ramp and fade where they are, so all three resume once frames arrive.
        avail = v.src.ring->written.load(std::memory_order_acquire);
        if (next >= avail) break;
      }
      p0 = data + (idx % capacity) * bpf;
      p1 = data + (next % capacity) * bpf;
    } else {
      // A looping voice blends its last frame into loopStart, which keeps the seam continuous; a
      // one-shot voice holds its last frame.
      const u64 next = idx + 1 < frameCount ? idx + 1 : (v.src.loop ? v.src.loopStart : idx);
      p0 = data + idx * bpf;
      p1 = data + next * bpf;
    }
    if (v.rampLeft > 0) {
      // The last step lands on the target itself, so rounding errors from the repeated additions
      // do not remain.
      v.volume = --v.rampLeft == 0 ? v.target : v.volume + v.volumeStep;
    }
    float gain = v.volume;
    if (v.fading) {
      v.fade -= v.fadeStep;
      if (v.fade <= 0.0f) {
        End(v);
        break;
      }
      gain *= v.fade;
    }
    // The low 32 bits are the fraction between the two frames: at position 2.25 t is 0.25, and
    // samples 100 and 200 give 125.
    const float t = (float)(v.pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
    const float l0 = Sample(p0), l1 = Sample(p1);
    const float l = (l0 + (l1 - l0) * t) * gain;
    if constexpr (CH == 1) {
      acc[i * 2] += l;
      acc[i * 2 + 1] += l;
    } else {
      const float r0 = Sample(p0 + 2), r1 = Sample(p1 + 2);
      acc[i * 2] += l;
      acc[i * 2 + 1] += (r0 + (r1 - r0) * t) * gain;
    }
    v.pos += v.step;
    if constexpr (!RING) {
      // Going back by loopLen keeps the fraction: with 100 frames and loopStart 40, position 100.5
      // becomes 40.5. One subtraction may not be enough, since a step of 1.5 can overrun a
      // one-frame loop twice.
      if ((v.pos >> 32) >= frameCount) {
        if (!v.src.loop) {
          End(v);
          break;
        }
        while ((v.pos >> 32) >= frameCount) v.pos -= loopLen << 32;
      }
    }
  }
  // Hands the frames below the current one back to the filling thread. The current frame is still
  // needed as the left end of the next line.
  if constexpr (RING) v.src.ring->consumed.store(v.pos >> 32, std::memory_order_release);
}

// Needs gLock. Works in passes, so 600 frames are mixed as 256, 256 and 88. The buffer is filled
// even when the mixer is not running, with silence.
void MixLocked(s16* out, u32 frames) {
  float acc[kChunk * 2];
  while (frames > 0) {
    const u32 n = std::min<u32>(frames, kChunk);
    std::fill(acc, acc + n * 2, 0.0f);
    if (gInit) {
      for (Voice& v : gVoices) {
        if (!v.used || !v.playing || v.paused) continue;
        const bool ring = v.src.ring != nullptr;
        if (v.src.channels == 1)
          ring ? MixVoice<1, true>(v, acc, n) : MixVoice<1, false>(v, acc, n);
        else
          ring ? MixVoice<2, true>(v, acc, n) : MixVoice<2, false>(v, acc, n);
      }
    }
    const bool mono = gOutputMode == AX_OUTPUT_MONO;
    for (u32 i = 0; i < n; ++i) {
      float l = acc[i * 2] * gMaster, r = acc[i * 2 + 1] * gMaster;
      if (mono) l = r = (l + r) * 0.5f;
      // Clamping comes after the whole sum, so loud voices that partly cancel are not distorted
      // one by one. It also keeps the rounded value within s16.
      out[i * 2] = (s16)std::lrint(std::clamp(l, -32768.0f, 32767.0f));
      out[i * 2 + 1] = (s16)std::lrint(std::clamp(r, -32768.0f, 32767.0f));
    }
    out += n * 2;
    frames -= n;
  }
}

void MixSource(s16* stereo, u32 frames, void*) { AXMix(stereo, frames); }

// NaN and infinity become 0: a single NaN gain would spoil the sum of all voices in the chunk.
float CleanVolume(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 16.0f) : 0.0f; }

}  // namespace

void AXInit() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gInit) return;
    gInit = true;
  }
  // Called with gLock released. The output holds its own lock while it runs MixSource, which takes
  // gLock; taking the two in the opposite order here could deadlock.
  AISetSource(AI_SOURCE_MIX, MixSource, nullptr);
}

void AXQuit() {
  // Removed first and without gLock, for the same lock order as in AXInit. After this the output
  // no longer calls the mixer.
  AISetSource(AI_SOURCE_MIX, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(gLock);
  for (Voice& v : gVoices)
    if (v.used) End(v);
  gInit = false;
}

void MIXQuit() {
  std::lock_guard<std::mutex> lock(gLock);
  for (Voice& v : gVoices)
    if (v.used && v.playing) End(v);
}

bool AXIsInit() {
  std::lock_guard<std::mutex> lock(gLock);
  return gInit;
}

// Checks the source before taking the lock, then takes the lowest free slot. The checks keep
// MixVoice from dividing by a zero ring capacity or wrapping a loop of length 0.
s32 AXVoiceAcquire(const AXVoiceSource& s, float volume) {
  if (s.rate < AX_RATE_MIN || s.rate > AX_RATE_MAX || s.channels < 1 || s.channels > 2) return -1;
  if (s.ring) {
    if (!s.ring->data || s.ring->capacity < 2 || s.ring->channels != s.channels) return -1;
  } else if (!s.pcm || s.frames == 0 || (s.loop && s.loopStart >= s.frames)) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(gLock);
  if (!gInit) return -1;
  for (s32 i = 0; i < AX_MAX_VOICES; ++i) {
    Voice& v = gVoices[i];
    if (v.used) continue;
    v.used = true;
    v.playing = v.paused = v.fading = false;
    v.ended.store(false, std::memory_order_relaxed);
    v.src = s;
    if (s.ring) {
      v.pcm = s.ring->data;
      v.bytes = s.ring->capacity * s.channels * 2;
    } else {
      v.pcm = static_cast<const u8*>(s.pcm);
      v.bytes = s.frames * s.channels * 2;
    }
    v.pos = 0;
    v.step = ((u64)s.rate << 32) / AX_RATE;
    v.volume = v.target = CleanVolume(volume);
    v.rampLeft = 0;
    v.fade = 1.0f;
    return i;
  }
  return -1;
}

void AXVoiceFree(s32 voice) {
  std::lock_guard<std::mutex> lock(gLock);
  if (Voice* v = Get(voice)) {
    End(*v);
    v->used = false;
  }
}

void AXVoiceStart(s32 voice) {
  std::lock_guard<std::mutex> lock(gLock);
  Voice* v = Get(voice);
  // An ended voice cannot be restarted; it has to be freed and acquired again. Starting a voice
  // that already plays is not counted twice.
  if (v && !v->playing && !v->ended.load(std::memory_order_relaxed)) {
    v->playing = true;
    ++gStarted;
  }
}

void AXVoiceStop(s32 voice) {
  std::lock_guard<std::mutex> lock(gLock);
  if (Voice* v = Get(voice)) End(*v);
}

void AXVoiceFadeOut(s32 voice, u32 blocks) {
  std::lock_guard<std::mutex> lock(gLock);
  Voice* v = Get(voice);
  if (!v) return;
  // A voice that is not playing is never mixed, so its fade would never finish; it ends at once
  // instead.
  if (blocks == 0 || !v->playing) {
    End(*v);
    return;
  }
  if (v->fading) return;  // a fade already running goes on
  v->fading = true;
  v->fade = 1.0f;
  // With 2 blocks the fade spans 192 frames and loses 1/192 per frame. MixVoice multiplies it with
  // the volume, so a volume ramp can run at the same time.
  v->fadeStep = 1.0f / (float)(blocks * AX_BLOCK_FRAMES);
}

void AXVoiceSetVolume(s32 voice, float volume) {
  std::lock_guard<std::mutex> lock(gLock);
  Voice* v = Get(voice);
  if (!v) return;
  volume = CleanVolume(volume);
  if (!v->playing) {  // nothing heard yet: no ramp needed
    v->volume = v->target = volume;
    v->rampLeft = 0;
    return;
  }
  // Repeating the same target must not restart the ramp, or a caller setting it every frame would
  // keep stretching it.
  if (volume == v->target) return;
  v->target = volume;
  v->rampLeft = AX_BLOCK_FRAMES;
  // Measured from the volume reached so far, so a change in the middle of a ramp causes no jump.
  v->volumeStep = (volume - v->volume) / (float)AX_BLOCK_FRAMES;
}

void AXVoiceSetPause(s32 voice, bool pause) {
  std::lock_guard<std::mutex> lock(gLock);
  if (Voice* v = Get(voice)) v->paused = pause;
}

// Out-of-range numbers count as ended, so a caller waiting on a failed acquire (-1) does not wait
// forever. A freed slot keeps reporting true until it is acquired again.
bool AXVoiceEnded(s32 voice) {
  if (voice < 0 || voice >= AX_MAX_VOICES) return true;
  return gVoices[voice].ended.load(std::memory_order_acquire);
}

u32 AXVoiceStopIn(const void* begin, u32 size) {
  const u8* b = static_cast<const u8*>(begin);
  u32 n = 0;
  std::lock_guard<std::mutex> lock(gLock);
  for (Voice& v : gVoices) {
    if (!v.used || v.ended.load(std::memory_order_relaxed)) continue;
    // Half-open ranges overlap, so a voice that only touches the border is spared. Paused and not
    // yet started voices are ended too. For a streamed voice the range is the ring's buffer.
    if (v.pcm < b + size && b < v.pcm + v.bytes) {
      End(v);
      ++n;
    }
  }
  return n;
}

u64 AXVoicesStarted() {
  std::lock_guard<std::mutex> lock(gLock);
  return gStarted;
}

u32 AXVoicesInUse() {
  std::lock_guard<std::mutex> lock(gLock);
  u32 n = 0;
  for (const Voice& v : gVoices) n += v.used ? 1 : 0;
  return n;
}

void AXSetOutputMode(u32 mode) {
  std::lock_guard<std::mutex> lock(gLock);
  gOutputMode = mode;
}

u32 AXGetOutputMode() {
  std::lock_guard<std::mutex> lock(gLock);
  return gOutputMode;
}

void AXSetMasterVolume(float volume) {
  std::lock_guard<std::mutex> lock(gLock);
  gMaster = CleanVolume(volume);
}

void AXMix(s16* stereo, u32 frames) {
  if (!stereo) return;
  std::lock_guard<std::mutex> lock(gLock);
  MixLocked(stereo, frames);
}
