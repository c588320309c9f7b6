// Our movie files (".thp" on the disc): a header, a frame table and the frames.
//
// All values are big-endian. The header lies at offset 0; the frame table (frameCount
// entries) at frameTableOffset. Each frame starts on a 32-byte boundary of the file and
// holds one baseline JPEG image of the movie's size with three components sampled 4:2:0
// (a full-size luminance plane and two colour planes of half the size each way),
// followed at once by the frame's sound: audioFrames sample frames of 16-bit signed PCM,
// audioChannels interleaved samples each.
#pragma once
#include <cstddef>

#include "core/bigendian.h"

constexpr u32 kMovieFileMagic = 0x5A4D4F56;  // "ZMOV"
constexpr u32 kMovieFileVersion = 1;

// Limits a loader holds a file to.
constexpr u32 kMovieMaxSide = 1024;            // pixels, each way
constexpr u32 kMovieMaxFrames = 1u << 20;      // frames in a file
constexpr u32 kMovieMaxFrameBytes = 4u << 20;  // image and sound of one frame
constexpr u32 kMovieMinAudioRate = 8000;       // Hz
constexpr u32 kMovieMaxAudioRate = 48000;      // Hz
constexpr f32 kMovieMaxFramesPerSecond = 120.0f;

struct MovieFileHeader {
  be_u32 magic;  // kMovieFileMagic
  be_u32 version;
  be_u16 width, height;  // pixels, both even
  be_u32 frameCount;
  be_f32 framesPerSecond;
  be_u32 audioRate;      // Hz; 0 without sound
  be_u32 audioChannels;  // 0 (no sound), 1 or 2
  be_u32 frameTableOffset;
};
static_assert(sizeof(MovieFileHeader) == 32);
static_assert(offsetof(MovieFileHeader, width) == 8 && offsetof(MovieFileHeader, frameCount) == 12);
static_assert(offsetof(MovieFileHeader, framesPerSecond) == 16 && offsetof(MovieFileHeader, audioRate) == 20);
static_assert(offsetof(MovieFileHeader, frameTableOffset) == 28);

struct MovieFrameEntry {
  be_u32 offset;       // of the frame in the file, a multiple of 32
  be_u32 imageBytes;   // the JPEG image
  be_u32 audioFrames;  // sample frames of sound behind the image
};
static_assert(sizeof(MovieFrameEntry) == 12);
static_assert(offsetof(MovieFrameEntry, imageBytes) == 4 && offsetof(MovieFrameEntry, audioFrames) == 8);

// Null when the header is sound for a file of `length` bytes (its frame table included),
// else what is wrong with it.
const char* MovieFile_CheckHeader(const MovieFileHeader& header, u32 length);
// The bytes of a frame (image and sound) of a movie with `channels` sound channels in a
// file of `length` bytes, or 0 when the entry lies outside it, is unaligned or too large.
u32 MovieFile_FrameBytes(const MovieFrameEntry& entry, u32 channels, u32 length);
