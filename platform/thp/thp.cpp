// Movie-player stand-in: reads frames ahead into a ring of read buffers in the work
// buffer, decodes the picture due into the planes and hands the sound, converted to the
// output's rate, to the audio interface through a ring of its own.
#include "platform/thp/thp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/file.h"
#include "platform/audio/ai.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/os/oscache.h"
#include "platform/os/ostime.h"
#include "platform/thp/thpfile.h"
#include "platform/thp/thpjpeg.h"

namespace {

constexpr u32 kReadSlots = 8;                         // frames read ahead
constexpr u32 kSoundRingFrames = 2 * AI_OUTPUT_RATE;  // two seconds of output
constexpr u32 kAlign = 32;

// The mask works because kAlign is a power of two: 33 becomes 64. Values above 0xFFFFFFE0 would
// wrap to 0.
u32 AlignUp(u32 v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// Memory from std::aligned_alloc must go back through std::free; the default deleter would use
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The sound on its way to the output. The ring holds stereo frames at the output rate;
// the output's thread takes them out, the main thread puts them in.
struct Sound {
  // Guards the ring, its two counters and the volume state, which both threads use. The conversion
  // state below belongs to the main thread and is used without it while sound is pushed.
  std::mutex lock;
  std::vector<s16> ring;  // kSoundRingFrames stereo frames
  // Both count frames since the movie was opened and are reduced modulo the ring size only for
  // indexing, so written minus read is the number of frames waiting.
  u64 written = 0, read = 0;
  s32 volume = kTHPMaxVolume;  // the target, 0 to 127
  f32 gain = 1.0f;             // what the output applies now
  f32 gainStep = 0.0f;         // per output frame while a change runs
  u32 rampFrames = 0;
  // Conversion of the movie's rate (main thread only).
  u64 phase = 0;
  s16 last[2] = {};
};
Sound sSound;

struct Player {
  bool initialized = false;
  bool open = false;
  bool preloaded = false;
  bool loadStopped = false;
  bool ended = false;  // the last picture's time has passed
  bool soundOn = false;
  u32 planeW = 640, planeH = 480;  // luminance plane; the colours half each way
  WiiFile* file = nullptr;
  // The file.
  u32 width = 0, height = 0, frames = 0, audioRate = 0, audioChannels = 0;
  f32 fps = 0.0f;
  std::vector<MovieFrameEntry> table;
  u32 slotBytes = 0;
  // The work buffer.
  u8* buffer = nullptr;
  u8* planes[3] = {};
  u8* slots = nullptr;
  // Playback.
  u32 loaded = 0;  // frames read
  s32 shown = -1;  // the picture in the planes
  bool clockStarted = false;
  OSTime start = 0;
  THPJpegDecoder decoder;
  std::vector<s16> scratch;  // sound conversion
};
Player sPlayer;

// Size of a plane at one byte a texel, with the width rounded up to 8 and the height to 4 for
// whole tiles. 640 x 480 gives 307,200 bytes and 320 x 240 gives 76,800.
u32 PlaneBytes(u32 w, u32 h) { return AlignUp(((w + 7) & ~7u) * ((h + 3) & ~3u)); }

// The sound source of the audio interface (output thread, output lock held).
void SoundSource(s16* stereo, u32 frames, void*) {
  std::lock_guard<std::mutex> lock(sSound.lock);
  const u32 cap = (u32)(sSound.ring.size() / 2);
  for (u32 i = 0; i < frames; ++i) {
    // The ramp advances for each output frame, also while the ring is empty. Its last step sets
    // the exact target, so the rounding of many small steps does not remain in the gain.
    if (sSound.rampFrames > 0) {
      sSound.gain += sSound.gainStep;
      if (--sSound.rampFrames == 0) sSound.gain = (f32)sSound.volume / kTHPMaxVolume;
    }
    // An empty ring yields silence and leaves the read count where it is, so sound that arrives
    // late is played from its start.
    if (sSound.read < sSound.written && cap > 0) {
      const s16* in = &sSound.ring[(sSound.read % cap) * 2];
      ++sSound.read;
      stereo[2 * i] = (s16)std::lrint(in[0] * sSound.gain);
      stereo[2 * i + 1] = (s16)std::lrint(in[1] * sSound.gain);
    } else {
      stereo[2 * i] = stereo[2 * i + 1] = 0;
    }
  }
}

// Puts one frame's sound (big-endian, the movie's rate and channels) into the ring; when the
// ring is full the oldest sound gives way, so the sound keeps up with the pictures.
void PushSound(const u8* be, u32 audioFrames) {
  Player& p = sPlayer;
  const u32 ch = p.audioChannels;
  // A movie without sound has its rate set to 0 by Load; this return keeps that 0 out of the
  // division below.
  if (ch == 0 || audioFrames == 0) return;
  std::vector<s16> in;
  {
    ConsoleMem::HostAllocScope host;
    in.resize((size_t)audioFrames * ch);
    // The division rounds down, so two more frames leave room for the remainder and for the
    // position carried over from the previous call.
    const u32 outCap = (u32)((u64)audioFrames * AI_OUTPUT_RATE / p.audioRate + 2);
    p.scratch.resize((size_t)outCap * ch);
  }
  for (size_t i = 0; i < in.size(); ++i) in[i] = be_load<s16>(be + 2 * i);
  const u32 outCap = (u32)(p.scratch.size() / ch);
  // The phase and the last samples carry over from one movie frame to the next, so the conversion
  // runs on without a break at the seam. It runs before the lock is taken, so the output thread
  // waits only for the copy into the ring.
  const u32 n = AIResampleLinear(in.data(), audioFrames, ch, p.audioRate, AI_OUTPUT_RATE, &sSound.phase, sSound.last,
                                 p.scratch.data(), outCap);
  std::lock_guard<std::mutex> lock(sSound.lock);
  const u32 cap = (u32)(sSound.ring.size() / 2);
  if (cap == 0) return;
  for (u32 i = 0; i < n; ++i) {
    s16* out = &sSound.ring[(sSound.written % cap) * 2];
    out[0] = p.scratch[(size_t)i * ch];
    // With one channel, ch - 1 is 0 and the same sample goes to both sides; with two it picks the
    // second one.
    out[1] = p.scratch[(size_t)i * ch + ch - 1];
    ++sSound.written;
  }
  // With room for 100 frames, 130 written and none read, the read count moves to 30 and the oldest
  // 30 frames are dropped. The lock is held throughout, so the output does not see the count
  // before it is corrected.
  if (sSound.written - sSound.read > cap) sSound.read = sSound.written - cap;
}

// Frame 10 lies in slot 2, and frame 18 would overwrite it. THPSimpleDecode therefore reads ahead
// only as far as due + 7 while frame due may still be needed.
u8* Slot(u32 frame) { return sPlayer.slots + (size_t)(frame % kReadSlots) * sPlayer.slotBytes; }

// Reads the next frame into its slot and passes its sound on. False when the read gave up.
bool ReadNext() {
  Player& p = sPlayer;
  const MovieFrameEntry& e = p.table[p.loaded];
  u8* slot = Slot(p.loaded);
  const u32 bytes = e.imageBytes + e.audioFrames * p.audioChannels * 2;  // checked at open
  File_Seek(p.file, e.offset, 0);
  if (File_Read(p.file, reinterpret_cast<char*>(slot), bytes) != bytes) return false;
  PushSound(slot + e.imageBytes, e.audioFrames);
  ++p.loaded;
  return true;
}

// Writes the decoded picture into the three tiled planes, scaled to their size.
void FillPlanes() {
  Player& p = sPlayer;
  const THPJpegDecoder& d = p.decoder;
  const struct {
    const u8* src;
    u32 stride, srcW, srcH, w, h;
  } planes[3] = {
      {d.Y(), d.YStride(), p.width, p.height, p.planeW, p.planeH},
      {d.U(), d.CStride(), p.width / 2, p.height / 2, p.planeW / 2, p.planeH / 2},
      {d.V(), d.CStride(), p.width / 2, p.height / 2, p.planeW / 2, p.planeH / 2},
  };
  std::vector<u32> columns;
  for (int k = 0; k < 3; ++k) {
    const auto& pl = planes[k];
    const u32 tilesX = (pl.w + 7) / 8, rowsPadded = (pl.h + 3) & ~3u;
    const bool sameWidth = pl.srcW == pl.w;
    if (!sameWidth) {
      ConsoleMem::HostAllocScope host;
      columns.resize((size_t)tilesX * 8);
      // Picks the nearest source column at or to the left: from 320 to 640 texels, column 3 reads
      // 1 and column 639 reads 319. Columns of padding repeat the last real one.
      for (u32 x = 0; x < tilesX * 8; ++x) columns[x] = (u32)((u64)std::min(x, pl.w - 1) * pl.srcW / pl.w);
    }
    u8* out = p.planes[k];
    // Tiles of 8 x 4 texels, left to right, then top to bottom.
    for (u32 y = 0; y < rowsPadded; ++y) {
      const u32 sy = (u32)((u64)std::min(y, pl.h - 1) * pl.srcH / pl.h);
      const u8* row = pl.src + (size_t)sy * pl.stride;
      u8* dst = out + (size_t)(y / 4) * tilesX * 32 + (y % 4) * 8;
      // Whole runs of 8 can be copied only when nothing is scaled and the width has no padding. At
      // a width of 12 the second tile would read four bytes beyond the picture's line, so the
      // other branch clamps each column.
      if (sameWidth && pl.w % 8 == 0) {
        for (u32 tx = 0; tx < tilesX; ++tx) std::memcpy(dst + tx * 32, row + tx * 8, 8);
      } else {
        for (u32 tx = 0; tx < tilesX; ++tx)
          for (u32 i = 0; i < 8; ++i) {
            const u32 x = tx * 8 + i;
            dst[tx * 32 + i] = row[sameWidth ? std::min(x, pl.w - 1) : columns[x]];
          }
      }
    }
    // The texture unit reads the plane from memory.
    DCStoreRange(out, (u32)tilesX * 32 * (rowsPadded / 4));
  }
}

// The size is rounded up because std::aligned_alloc expects a multiple of the alignment. Whatever
// `out` held before is freed, and a short read counts as a failure.
bool ReadAligned(WiiFile* file, u32 offset, u32 bytes, std::unique_ptr<u8, FreeDeleter>* out) {
  out->reset(static_cast<u8*>(std::aligned_alloc(kAlign, AlignUp(bytes))));
  if (!*out) return false;
  File_Seek(file, offset, 0);
  return File_Read(file, reinterpret_cast<char*>(out->get()), bytes) == bytes;
}

// Checks the header and the frame table against the file's length; keeps them.
bool Load(const char* path) {
  Player& p = sPlayer;
  const u32 length = File_Length(p.file);
  if (length < sizeof(MovieFileHeader)) {
    OSReport("THP: %s: not a movie (too short)\n", path);
    return false;
  }
  std::unique_ptr<u8, FreeDeleter> bytes;
  if (!ReadAligned(p.file, 0, sizeof(MovieFileHeader), &bytes)) {
    OSReport("THP: %s: cannot read the header\n", path);
    return false;
  }
  const MovieFileHeader& h = *reinterpret_cast<const MovieFileHeader*>(bytes.get());
  if (const char* fault = MovieFile_CheckHeader(h, length)) {
    OSReport("THP: %s: %s\n", path, fault);
    return false;
  }
  // The header fields are copied out here because `bytes` is used again for the frame table, which
  // frees the memory that h refers to.
  const u32 frames = h.frameCount, channels = h.audioChannels, tableOffset = h.frameTableOffset;
  p.width = h.width, p.height = h.height, p.frames = frames, p.fps = h.framesPerSecond;
  p.audioRate = channels ? (u32)h.audioRate : 0, p.audioChannels = channels;
  const u32 tableBytes = frames * (u32)sizeof(MovieFrameEntry);
  if (!ReadAligned(p.file, tableOffset, tableBytes, &bytes)) {
    OSReport("THP: %s: cannot read the frame table\n", path);
    return false;
  }
  ConsoleMem::HostAllocScope host;
  p.table.resize(frames);
  std::memcpy(p.table.data(), bytes.get(), tableBytes);
  u32 largest = 0;
  // Every entry is checked now, so ReadNext can use offsets and sizes without checks of its own. A
  // size of 0 marks an entry that was refused.
  for (u32 i = 0; i < frames; ++i) {
    const u32 size = MovieFile_FrameBytes(p.table[i], channels, length);
    if (size == 0) {
      OSReport("THP: %s: frame %u lies outside the file or is too large\n", path, i);
      return false;
    }
    largest = std::max(largest, size);
  }
  // Each slot can hold the largest frame, picture and sound together. The rounding keeps all slots
  // on 32-byte boundaries.
  p.slotBytes = AlignUp(largest);
  return true;
}

void StartClock() {
  sPlayer.clockStarted = true;
  sPlayer.start = OSGetTime();
}

}  // namespace

bool THPSimpleInit(s32, const GXRenderModeObj* renderMode) {
  Player& p = sPlayer;
  if (p.open) THPSimpleClose();
  // Clearing the lowest bit makes the size even, so the colour planes are exactly half of it: 641
  // becomes 640. The minimum of 2 leaves them at least one texel.
  p.planeW = renderMode ? std::max<u32>(2, renderMode->fbWidth & ~1u) : 640;
  p.planeH = renderMode ? std::max<u32>(2, renderMode->efbHeight & ~1u) : 480;
  p.initialized = true;
  return true;
}

void THPSimpleQuit() {
  THPSimpleClose();
  sPlayer.initialized = false;
}

bool THPIsInitialized() { return sPlayer.initialized; }

// A movie that is already open is closed first, so a failure after that leaves none open. On
// success the caller goes on with THPSimpleCalcNeedMemory, THPSimpleSetBuffer and THPSimplePreLoad
// before the first decode.
bool THPSimpleOpen(const char* path) {
  Player& p = sPlayer;
  if (!p.initialized || !path) return false;
  if (p.open) THPSimpleClose();
  p.file = File_Open(path, 0);
  if (!p.file) return false;
  if (!Load(path)) {
    File_Close(p.file);
    p.file = nullptr;
    return false;
  }
  p.open = true;
  p.preloaded = p.loadStopped = p.ended = false;
  p.buffer = nullptr;
  p.slots = nullptr;
  std::fill(p.planes, p.planes + 3, nullptr);
  p.loaded = 0;
  p.shown = -1;
  p.clockStarted = false;
  {
    ConsoleMem::HostAllocScope host;
    std::lock_guard<std::mutex> lock(sSound.lock);
    sSound.ring.assign((size_t)kSoundRingFrames * 2, 0);
    sSound.written = sSound.read = 0;
    // Each open goes back to full volume, so a volume set before it does not carry over to the new
    // movie.
    sSound.volume = kTHPMaxVolume;
    sSound.gain = 1.0f;
    sSound.rampFrames = 0;
    sSound.phase = 0;
    sSound.last[0] = sSound.last[1] = 0;
  }
  return true;
}

// The sound source is removed first, then the file is closed. The work buffer belongs to the
// caller and is only forgotten here. Calling this with nothing open does no harm.
void THPSimpleClose() {
  Player& p = sPlayer;
  THPSimpleAudioStop();
  if (p.file) File_Close(p.file);
  p.file = nullptr;
  p.open = p.preloaded = false;
  p.buffer = p.slots = nullptr;
  std::fill(p.planes, p.planes + 3, nullptr);
  p.loaded = 0;
  p.shown = -1;
}

bool THPSimpleGetVideoInfo(THPVideoInfo* info) {
  if (!info || !sPlayer.open) return false;
  *info = THPVideoInfo{sPlayer.width, sPlayer.height, sPlayer.fps};
  return true;
}

bool THPSimpleGetAudioInfo(THPAudioInfo* info) {
  if (!info || !sPlayer.open) return false;
  *info = THPAudioInfo{sPlayer.audioChannels, sPlayer.audioRate};
  return true;
}

u32 THPSimpleGetTotalFrame() { return sPlayer.open ? sPlayer.frames : 0; }

// Needs an open movie, because the slot size depends on its largest frame. For 640 x 480 the
// planes take 307,200 + 2 * 76,800 = 460,800 bytes, and the eight read slots come on top.
u32 THPSimpleCalcNeedMemory() {
  const Player& p = sPlayer;
  if (!p.open) return 0;
  return PlaneBytes(p.planeW, p.planeH) + 2 * PlaneBytes(p.planeW / 2, p.planeH / 2) + kReadSlots * p.slotBytes;
}

// The buffer must be 32-byte aligned and hold at least THPSimpleCalcNeedMemory bytes; its size
// cannot be checked here. After the preload a new buffer is refused, since the slots already hold
// frames.
bool THPSimpleSetBuffer(void* buffer) {
  Player& p = sPlayer;
  if (!p.open || !buffer || reinterpret_cast<uintptr_t>(buffer) % kAlign || p.preloaded) return false;
  u8* b = static_cast<u8*>(buffer);
  p.buffer = b;
  const u32 yBytes = PlaneBytes(p.planeW, p.planeH), cBytes = PlaneBytes(p.planeW / 2, p.planeH / 2);
  p.planes[0] = b;
  p.planes[1] = b + yBytes;
  p.planes[2] = b + yBytes + cBytes;
  p.slots = b + yBytes + 2 * cBytes;
  std::memset(p.planes[0], 0, yBytes);  // black
  // The two colour planes lie next to each other, so one call fills both. 128 is the neutral
  // colour value; zero would tint the black picture.
  std::memset(p.planes[1], 128, 2 * (size_t)cBytes);
  DCStoreRange(b, yBytes + 2 * cBytes);
  return true;
}

// Reads up to eight frames, fewer for a shorter movie, and queues their sound before the output
// starts. After a failure the frames already read are kept, and another call goes on from there.
bool THPSimplePreLoad(s32) {
  Player& p = sPlayer;
  if (!p.open || !p.buffer) return false;
  if (p.preloaded) return true;
  while (p.loaded < std::min(p.frames, kReadSlots))
    if (!ReadNext()) return false;
  p.preloaded = true;
  return true;
}

void THPSimpleAudioStart() {
  Player& p = sPlayer;
  if (!p.open || !p.preloaded || p.soundOn || p.audioChannels == 0) return;
  AISetSource(AI_SOURCE_MOVIE, SoundSource, nullptr);
  p.soundOn = true;
}

void THPSimpleAudioStop() {
  if (!sPlayer.soundOn) return;
  AISetSource(AI_SOURCE_MOVIE, nullptr, nullptr);
  sPlayer.soundOn = false;
}

// Makes THPSimpleDecode fail and THPSimpleIsDone return true from now on; only opening a movie
// again clears it.
void THPSimpleLoadStop() {
  if (sPlayer.open) sPlayer.loadStopped = true;
}

s32 THPSimpleDecode(s32) {
  Player& p = sPlayer;
  if (!p.open || !p.preloaded || p.loadStopped) return THP_DECODE_FAILED;
  // The clock starts with the first decode, so time spent between opening, preloading and this
  // call skips no pictures.
  if (!p.clockStarted) StartClock();
  const f64 seconds = OSTicksToSeconds(OSGetTime() - p.start);
  const f64 position = std::max(0.0, seconds) * p.fps;
  // The picture follows the clock, not the number of calls: at 30 frames a second, 2.5 seconds
  // give frame 75. From the end of the movie on, it stays at the last frame.
  u32 due = position >= (f64)p.frames ? p.frames : (u32)position;
  const bool atEnd = due >= p.frames;
  if (atEnd) due = p.frames - 1;
  // Frames whose picture is skipped are still read one by one, because their sound has to reach
  // the ring.
  while (p.loaded <= due)
    if (!ReadNext()) return THP_DECODE_STALLED;
  s32 result = THP_DECODE_SAME;
  if ((s32)due != p.shown) {
    const MovieFrameEntry& e = p.table[due];
    // Set before decoding, so a picture that fails is reported once; later calls for the same
    // frame return THP_DECODE_SAME instead of trying again.
    p.shown = (s32)due;
    if (p.decoder.Decode(Slot(due), e.imageBytes, p.width, p.height)) {
      FillPlanes();
      result = THP_DECODE_NEW;
    } else {
      result = THP_DECODE_FAILED;
    }
  }
  // Set even when the last picture could not be decoded, so a caller waiting on THPSimpleIsDone
  // still gets its end.
  if (atEnd) p.ended = true;
  // Read ahead for the sound.
  while (p.loaded < p.frames && p.loaded < due + kReadSlots)
    if (!ReadNext()) break;
  // A failed read ahead does not change the result, which speaks only of the picture due; the next
  // call tries that frame again.
  return result;
}

u8* THPSimpleGetBuffer(u32 plane) { return plane < 3 ? sPlayer.planes[plane] : nullptr; }

bool THPSimpleIsDone() { return !sPlayer.open || sPlayer.loadStopped || sPlayer.ended; }

s32 THPSimpleGetVolume() {
  std::lock_guard<std::mutex> lock(sSound.lock);
  return sSound.volume;
}

bool THPSimpleSetVolume(s32 volume, s32 timeMs) {
  volume = std::clamp<s32>(volume, 0, kTHPMaxVolume);
  std::lock_guard<std::mutex> lock(sSound.lock);
  sSound.volume = volume;
  const f32 target = (f32)volume / kTHPMaxVolume;
  // The 64-bit product avoids overflow for long times: 500 ms gives half of AI_OUTPUT_RATE. A time
  // of zero or less gives 0 frames, which sets the gain at once and avoids a division by zero.
  const u32 frames = timeMs > 0 ? (u32)((u64)timeMs * AI_OUTPUT_RATE / 1000) : 0;
  if (frames == 0) {
    sSound.gain = target;
    sSound.rampFrames = 0;
  } else {
    // The step starts from the gain in force now, so a change during a running ramp makes no jump:
    // from 1.0 to 0 over 1,000 frames it is -0.001. THPSimpleGetVolume already returns the target
    // meanwhile.
    sSound.gainStep = (target - sSound.gain) / (f32)frames;
    sSound.rampFrames = frames;
  }
  return true;
}
