// Our sound archive and stream file formats (big-endian, built by tools/sndarcbuild).
//
// Sound archive:
//   SndArcHeader
//   SndArcSound[soundCount]           at soundsOffset
//   be_u32 group 0 list[groupCount]    at groupOffset: indices into the sound table
//   NUL-terminated external paths      (streamed sounds), anywhere inside the information block
//   ------------------------------------- infoSize: everything above is the information block
//   16-bit big-endian PCM, interleaved  dataSize bytes; a memory sound's data offset counts from here
//
// Stream file: SndStreamHeader, then 16-bit big-endian PCM, interleaved, from dataOffset.
#pragma once
#include <cstddef>

#include "core/bigendian.h"

namespace snd_format {

enum : u32 {
  kArchiveMagic = 0x5A534E44,  // "ZSND"
  kStreamMagic = 0x5A53544D,   // "ZSTM"
  kVersion = 1,
};

enum : u16 {
  kSoundStreamed = 1,
  kSoundLoop = 2,
};

// Limits a reader enforces.
enum : u32 {
  kMaxSounds = 4096,
  kMaxPath = 128,  // bytes with the terminating NUL
  kMaxInfoSize = 0x100000,
  kMinRate = 8000,
  kMaxRate = 48000,
};

struct SndArcHeader {
  be_u32 magic;
  be_u16 version;
  be_u16 soundCount;
  be_u32 groupCount;
  be_u32 infoSize;  // bytes from the start of the file to the PCM data
  be_u32 dataSize;  // bytes of PCM data
  be_u32 soundsOffset;
  be_u32 groupOffset;
  be_u32 reserved;
};
static_assert(sizeof(SndArcHeader) == 32);
static_assert(offsetof(SndArcHeader, infoSize) == 12);
static_assert(offsetof(SndArcHeader, groupOffset) == 24);

struct SndArcSound {
  be_u32 number;    // the sound's number, as the game asks for it
  be_u16 flags;     // kSoundStreamed, kSoundLoop
  be_u16 channels;  // 1 or 2
  be_u32 rate;      // 8,000 to 48,000 Hz
  be_u32 frames;
  be_u32 loopStart;  // frame a loop goes back to
  be_u32 data;       // memory: offset of the PCM in the data; streamed: offset of the path in the file
  be_f32 volume;     // initial volume, 0 to 16
  be_u32 reserved;
};
static_assert(sizeof(SndArcSound) == 32);
static_assert(offsetof(SndArcSound, rate) == 8);
static_assert(offsetof(SndArcSound, data) == 20);
static_assert(offsetof(SndArcSound, volume) == 24);

struct SndStreamHeader {
  be_u32 magic;
  be_u16 version;
  be_u16 channels;
  be_u32 rate;
  be_u32 frames;
  be_u32 loopStart;
  be_u32 flags;       // kSoundLoop
  be_u32 dataOffset;  // multiple of 32
  be_u32 reserved;
};
static_assert(sizeof(SndStreamHeader) == 32);
static_assert(offsetof(SndStreamHeader, frames) == 12);
static_assert(offsetof(SndStreamHeader, dataOffset) == 24);

// Checks an archive's header as read from the disc: its information block's size is
// what a disc archive reads next.
bool CheckArchiveHeader(const SndArcHeader& h, u32 fileSize, const char** why);
// Checks an archive's information block (`size` bytes at `info`, of a file of `fileSize`
// bytes; for a whole archive in memory both are the file's size). False, with the reason
// in `why`, for anything out of bounds or out of range.
bool CheckArchive(const u8* info, u32 size, u32 fileSize, const char** why);
// Checks a stream file's header against what the archive says of the sound.
bool CheckStream(const SndStreamHeader& h, const SndArcSound& s, u32 fileSize, const char** why);

}  // namespace snd_format
