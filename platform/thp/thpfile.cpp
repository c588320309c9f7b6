/*
 * Bounds checks for movie data read from a file: the header check settles the limits and the frame
 * table's extent, the frame check then judges one table entry at a time.
 */
#include "platform/thp/thpfile.h"

const char* MovieFile_CheckHeader(const MovieFileHeader& h, u32 length) {
  if (length < sizeof(MovieFileHeader)) return "not a movie (too short)";
  if (h.magic != kMovieFileMagic || h.version != kMovieFileVersion) return "not a movie of ours";
  // The negated comparisons below also turn away a NaN rate, which fails every ordered comparison.
  const f32 fps = h.framesPerSecond;
  if (h.width < 2 || h.height < 2 || h.width > kMovieMaxSide || h.height > kMovieMaxSide || h.width % 2 ||
      h.height % 2 || h.frameCount == 0 || h.frameCount > kMovieMaxFrames || !(fps > 0.0f) ||
      !(fps <= kMovieMaxFramesPerSecond) || h.audioChannels > 2 ||
      (h.audioChannels && (h.audioRate < kMovieMinAudioRate || h.audioRate > kMovieMaxAudioRate)))
    return "bad header";
  const u64 tableEnd = (u64)h.frameTableOffset + (u64)h.frameCount * sizeof(MovieFrameEntry);
  if (h.frameTableOffset % 4 || h.frameTableOffset < sizeof(MovieFileHeader) || tableEnd > length)
    return "the frame table lies outside the file";
  return nullptr;
}

u32 MovieFile_FrameBytes(const MovieFrameEntry& e, u32 channels, u32 length) {
  // In 64 bits neither this sum nor the end offset can wrap; 1000 image bytes with 100 stereo
  // sample frames give 1400.
  const u64 size = (u64)e.imageBytes + (u64)e.audioFrames * channels * 2;
  if (e.offset % 32 || e.imageBytes == 0 || size > kMovieMaxFrameBytes || e.offset + size > length) return 0;
  return (u32)size;
}
