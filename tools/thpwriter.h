// Writer of our movie files (the format of platform/thp/thpfile.h): pictures and sound
// in, the file's bytes out. Used by thpbuild and by tests.
//
// The text that thpbuild reads, one statement a line ('#' starts a comment):
//   size W H               the movie's size (even, 16 to 1024 each way; default 640 x 480)
//   rate FPS               frames per second (default 30)
//   quality Q              JPEG quality 1 to 100 (default 90)
//   sound RATE CHANNELS    sound at RATE Hz with 1 or 2 channels (default: none)
//   tone HZ AMPLITUDE      the sound: a sine tone (default 440 Hz at 8000)
//   solid N RRGGBB         N frames of one colour
//   pattern N              N frames of a test pattern that shows each frame's number
//   png N FILE             N frames of a PNG picture (its path relative to the text), scaled
//                          to the movie's size
//   map N FILE             N frames of a picture drawn in a texture's text source
//                          (tools/texwriter.h: its key and row statements), scaled likewise
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

namespace thpwriter {

struct Frame {
  std::vector<u8> rgb;   // width x height x 3 bytes, top row first
  std::vector<s16> pcm;  // the frame's sound: sample frames x channels, interleaved
};

struct Movie {
  u16 width = 640;
  u16 height = 480;
  f32 framesPerSecond = 30.0f;
  int quality = 90;
  u32 audioRate = 0;  // 0: no sound
  u32 audioChannels = 0;
  std::vector<Frame> frames;
};

// A baseline JPEG of an RGB picture, colour sampled 4:2:0.
bool EncodeJpeg(const u8* rgb, u32 width, u32 height, int quality, std::vector<u8>* out, std::string* error);

// The whole file; false with a message for a movie that cannot be written.
bool Write(const Movie& movie, std::vector<u8>* out, std::string* error);

// The test pattern of frame n: colour bars, a moving stripe and the frame number.
void Pattern(u32 width, u32 height, u32 n, std::vector<u8>* rgb);

// The sound of `frames` sample frames of a sine tone, starting at sample frame `start`.
void Tone(u32 rate, u32 channels, f32 hz, f32 amplitude, u64 start, u32 frames, std::vector<s16>* pcm);

// Builds a movie from the text above; PNG paths are taken relative to `base`.
bool ParseText(const std::string& text, const std::string& base, Movie* movie, std::string* error);

}  // namespace thpwriter
