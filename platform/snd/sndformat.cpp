// Checks of our sound archive and stream file formats.
#include "platform/snd/sndformat.h"

#include <cmath>
#include <cstring>

namespace snd_format {

namespace {

// Lets each check report and return in one statement. The reasons are string literals, so the
// caller can keep the pointer.
bool Fail(const char** why, const char* text) {
  if (why) *why = text;
  return false;
}

// Requires one or two channels, a rate within the limits and at least one frame. A loop must start
// before the last frame ends: with 1000 frames, 999 passes and 1000 fails. Without a loop,
// loopStart is ignored.
bool SoundShapeOk(u32 channels, u32 rate, u32 frames, bool loop, u32 loopStart) {
  if (channels < 1 || channels > 2 || rate < kMinRate || rate > kMaxRate || frames == 0) return false;
  return !loop || loopStart < frames;
}

}  // namespace

// Needs only the header itself in memory, so a disc archive can be checked before its information
// block is read.
bool CheckArchiveHeader(const SndArcHeader& h, u32 fileSize, const char** why) {
  if (h.magic != kArchiveMagic) return Fail(why, "not a sound archive");
  if (h.version != kVersion) return Fail(why, "unknown version");
  if (h.infoSize < sizeof(SndArcHeader) || h.infoSize > kMaxInfoSize || h.infoSize > fileSize)
    return Fail(why, "information block out of bounds");
  return true;
}

bool CheckArchive(const u8* info, u32 size, u32 fileSize, const char** why) {
  if (!info || size < sizeof(SndArcHeader)) return Fail(why, "shorter than its header");
  const SndArcHeader& h = *reinterpret_cast<const SndArcHeader*>(info);
  if (!CheckArchiveHeader(h, fileSize, why)) return false;
  // Widened to 64 bits so that sums cannot wrap: 64 + 0xFFFFFFFF would become 63 in 32 bits and
  // pass.
  const u64 infoSize = h.infoSize, dataSize = h.dataSize;
  // fileSize may exceed what is in memory, so the block is also held to `size` before any table in
  // it is read.
  if (infoSize > size) return Fail(why, "information block out of bounds");
  if (infoSize + dataSize > fileSize) return Fail(why, "data out of bounds");
  const u32 count = h.soundCount;
  if (count > kMaxSounds) return Fail(why, "too many sounds");
  if ((u64)h.soundsOffset + (u64)count * sizeof(SndArcSound) > infoSize) return Fail(why, "sound table out of bounds");
  if ((u64)h.groupOffset + (u64)h.groupCount * 4 > infoSize) return Fail(why, "group list out of bounds");
  const SndArcSound* sounds = reinterpret_cast<const SndArcSound*>(info + h.soundsOffset);
  for (u32 i = 0; i < count; ++i) {
    const SndArcSound& s = sounds[i];
    const bool streamed = (s.flags & kSoundStreamed) != 0;
    if (!SoundShapeOk(s.channels, s.rate, s.frames, (s.flags & kSoundLoop) != 0, s.loopStart))
      return Fail(why, "a sound's format is out of range");
    const float v = s.volume;
    // NaN must be caught by isfinite, since both comparisons are false for it.
    if (!std::isfinite(v) || v < 0.0f || v > 16.0f) return Fail(why, "a sound's volume is out of range");
    if (streamed) {
      const u32 at = s.data;
      if (at >= infoSize) return Fail(why, "a stream path is out of bounds");
      // The search stops at the block's end, so an unterminated path gives null. The terminator's
      // distance from the start is the path length, which must be from 1 to kMaxPath - 1.
      const u8* end = static_cast<const u8*>(std::memchr(info + at, 0, (size_t)(infoSize - at)));
      if (!end || end == info + at || end - (info + at) >= (ptrdiff_t)kMaxPath)
        return Fail(why, "a stream path is empty, too long or not terminated");
    } else {
      // Two bytes per sample: 1000 stereo frames take 4000 bytes. The offset must be even to keep
      // the samples aligned.
      const u64 bytes = (u64)s.frames * s.channels * 2;
      if (s.data % 2 != 0 || (u64)s.data + bytes > dataSize) return Fail(why, "a sound's samples are out of bounds");
    }
  }
  // Entries are indices into the sound table, not sound numbers, so each must be below the count.
  const u8* group = info + h.groupOffset;
  for (u32 i = 0; i < h.groupCount; ++i)
    if (be_load<u32>(group + i * 4) >= count) return Fail(why, "a group entry names no sound");
  return true;
}

// The stream file repeats its archive entry's format, and the two must agree. Loop starts are
// compared only when both loop.
bool CheckStream(const SndStreamHeader& h, const SndArcSound& s, u32 fileSize, const char** why) {
  if (h.magic != kStreamMagic) return Fail(why, "not a stream file");
  if (h.version != kVersion) return Fail(why, "unknown version");
  const bool loop = (h.flags & kSoundLoop) != 0;
  if (!SoundShapeOk(h.channels, h.rate, h.frames, loop, h.loopStart)) return Fail(why, "format out of range");
  if (h.channels != s.channels || h.rate != s.rate || h.frames != s.frames || loop != ((s.flags & kSoundLoop) != 0) ||
      (loop && h.loopStart != s.loopStart))
    return Fail(why, "the stream differs from its archive entry");
  // Samples start on a 32-byte boundary after the header, and the last frame must still lie within
  // the file.
  if (h.dataOffset % 32 != 0 || h.dataOffset < sizeof(SndStreamHeader) ||
      (u64)h.dataOffset + (u64)h.frames * h.channels * 2 > fileSize)
    return Fail(why, "samples out of bounds");
  return true;
}

}  // namespace snd_format
