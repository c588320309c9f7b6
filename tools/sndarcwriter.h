// Writer of our sound archives and stream files (platform/snd/sndformat.h), and the text
// they are built from (sndarcbuild, the tests).
//
// The text: one sound a line, `#` starts a comment, fields are key=value:
//   sound number=1 gen=sine freq=880 length=0.12 amp=12000 attack=0.005 release=0.04
//   sound number=2 gen=square freq=110 length=1 amp=6000 loop=1 group=0
//   sound number=3 wav=boom.wav
//   stream number=4 path=sound/music.zstm gen=noise seed=7 length=2 amp=3000 loop=1 loopstart=16000
// `sound` lines are memory sounds, `stream` lines streamed sounds whose file is written
// at `path` below the data folder. Keys: gen (sine, square, noise) with freq (Hz), length
// (seconds), amp (peak), attack and release (linear envelope, seconds), seed (noise);
// or wav (a 16-bit PCM WAV file, relative to the text's folder). Further: rate (default
// 32000; a WAV file brings its own), channels (1 or 2; generated stereo has the same
// samples on both), volume (initial, default 1), loop (0 or 1), loopstart (frame), group
// (1, the default: in group 0, so a memory sound is loaded with the bank; 0: outside).
#pragma once
#include <string>
#include <vector>

#include "core/types.h"

namespace sndarc {

struct Sound {
  u32 number = 0;
  bool streamed = false;
  bool loop = false;
  bool inGroup = true;
  u32 rate = 32000;
  u32 channels = 1;
  u32 loopStart = 0;
  float volume = 1.0f;
  std::string path;          // streamed: the file below the data folder
  std::vector<s16> samples;  // interleaved, host order
  u32 Frames() const { return channels ? (u32)(samples.size() / channels) : 0; }
};

struct Generator {
  std::string wave = "sine";  // sine, square, noise
  double freq = 440.0;
  double length = 1.0;
  double amp = 8000.0;
  double attack = 0.0;
  double release = 0.0;
  u32 seed = 1;
};

// Samples of a generated sound (channels copies of each sample).
bool Generate(const Generator& g, u32 rate, u32 channels, std::vector<s16>* out, std::string* error);
// A 16-bit PCM WAV file's samples, rate and channels.
bool ReadWav(const std::vector<u8>& bytes, Sound* out, std::string* error);

std::vector<u8> WriteArchive(const std::vector<Sound>& sounds);
std::vector<u8> WriteStream(const Sound& sound);

// Parses the text (WAV files relative to baseDir).
bool ParseText(const std::string& text, const std::string& baseDir, std::vector<Sound>* out, std::string* error);

}  // namespace sndarc
