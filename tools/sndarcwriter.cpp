// Writer of our sound archives and stream files, and their text.
#include "tools/sndarcwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/snd/sndformat.h"

namespace sndarc {

using namespace snd_format;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stores the value big-endian over bytes that exist already; out is not grown here, so it must
// reach at least sizeof(T) past at.
template <class T>
void Put(std::vector<u8>& out, size_t at, T value) {
  be_store<T>(out.data() + at, value);
}

void PutSamples(std::vector<u8>& out, size_t at, const std::vector<s16>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) be_store<s16>(out.data() + at + i * 2, samples[i]);
}

// Rounds up to a multiple of 32 by adding 31 and clearing the low five bits: 33 becomes 64, while
// 0 and 32 stay.
size_t Align32(size_t n) { return (n + 31) & ~(size_t)31; }

bool Err(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The caller makes sure that four bytes exist from at on. The top byte is widened first, because
// shifting it by 24 as an int could reach the sign bit.
u32 Le32(const std::vector<u8>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24;
}
u16 Le16(const std::vector<u8>& b, size_t at) { return (u16)(b[at] | b[at + 1] << 8); }

}  // namespace

bool Generate(const Generator& g, u32 rate, u32 channels, std::vector<s16>* out, std::string* error) {
  if (rate < kMinRate || rate > kMaxRate) return Err(error, "rate out of range");
  if (channels < 1 || channels > 2) return Err(error, "channels must be 1 or 2");
  // Negating the comparison makes NaN fail as well, which a plain length <= 0 would let through.
  if (!(g.length > 0.0) || g.length > 60.0) return Err(error, "length out of range");
  if (!(g.amp >= 0.0) || g.amp > 32767.0) return Err(error, "amp out of range");
  if (g.wave != "noise" && !(g.freq > 0.0)) return Err(error, "freq must be positive");
  const u32 frames = (u32)std::lround(g.length * rate);
  out->assign((size_t)frames * channels, 0);
  // Shifts and XORs turn zero into zero again, so a zero seed would give a constant instead of
  // noise.
  u32 noise = g.seed ? g.seed : 1;
  for (u32 i = 0; i < frames; ++i) {
    const double t = (double)i / rate;
    double v;
    if (g.wave == "sine") {
      v = std::sin(2.0 * kPi * g.freq * t);
    } else if (g.wave == "square") {
      v = std::fmod(g.freq * t, 1.0) < 0.5 ? 1.0 : -1.0;
    } else if (g.wave == "noise") {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // Only the low 16 bits count: 0 maps to -1 and 65535 to 1.
      v = (double)(noise & 0xFFFF) / 32767.5 - 1.0;
    } else {
      return Err(error, "unknown gen \"" + g.wave + "\"");
    }
    double env = 1.0;
    if (g.attack > 0.0 && t < g.attack) env = t / g.attack;
    const double left = g.length - t;
    // Where attack and release overlap, the lower ramp wins. With length 0.12 and release 0.04, t
    // = 0.1 leaves 0.02 s and a factor of 0.5.
    if (g.release > 0.0 && left < g.release) env = std::min(env, left / g.release);
    const s16 s = (s16)std::lround(std::clamp(v * env * g.amp, -32768.0, 32767.0));
    for (u32 c = 0; c < channels; ++c) (*out)[(size_t)i * channels + c] = s;
  }
  return true;
}

// Walks the chunks after the 12-byte RIFF header until the data chunk, which ends the search;
// later chunks are not looked at. The channels and rate of out are overwritten from the format
// chunk.
bool ReadWav(const std::vector<u8>& b, Sound* out, std::string* error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return Err(error, "not a WAV file");
  bool haveFmt = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const u32 size = Le32(b, at + 4);
    const size_t body = at + 8;
    // The loop condition keeps body within the file, so the subtraction cannot wrap, whereas body
    // + size could where size_t has 32 bits.
    if (size > b.size() - body) return Err(error, "WAV chunk out of bounds");
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      if (size < 16) return Err(error, "WAV format chunk too short");
      if (Le16(b, body) != 1 || Le16(b, body + 14) != 16) return Err(error, "WAV is not 16-bit PCM");
      out->channels = Le16(b, body + 2);
      out->rate = Le32(b, body + 4);
      if (out->channels < 1 || out->channels > 2) return Err(error, "WAV must be mono or stereo");
      if (out->rate < kMinRate || out->rate > kMaxRate) return Err(error, "WAV rate out of range");
      haveFmt = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // The sample count below is divided by the channel number, which is only known to be 1 or 2
      // once the format chunk has been checked.
      if (!haveFmt) return Err(error, "WAV data before its format");
      // Drops an incomplete last frame: 10 bytes of stereo are 5 samples, of which 4 are kept.
      const size_t n = size / 2 / out->channels * out->channels;
      out->samples.resize(n);
      for (size_t i = 0; i < n; ++i) out->samples[i] = (s16)Le16(b, body + i * 2);
      return n > 0 ? true : Err(error, "WAV has no samples");
    }
    // Chunk bodies are padded to an even length that size leaves out, so a body of 5 bytes
    // advances by 6.
    at = body + size + (size & 1);
  }
  return Err(error, "WAV has no data");
}

// Measures every part first, then fills a zeroed buffer of exactly that size: header, sound table,
// group list, paths, padding to 32, sample data. The second pass must advance by the same amounts
// as the first, or the parts would overlap.
std::vector<u8> WriteArchive(const std::vector<Sound>& sounds) {
  std::vector<u32> group;
  size_t pathsSize = 0;
  for (size_t i = 0; i < sounds.size(); ++i) {
    // The group list holds positions in the sound table, not sound numbers.
    if (sounds[i].inGroup) group.push_back((u32)i);
    if (sounds[i].streamed) pathsSize += sounds[i].path.size() + 1;
  }
  const size_t soundsAt = sizeof(SndArcHeader);
  const size_t groupAt = soundsAt + sounds.size() * sizeof(SndArcSound);
  const size_t pathsAt = groupAt + group.size() * 4;
  const size_t infoSize = Align32(pathsAt + pathsSize);
  size_t dataSize = 0;
  for (const Sound& s : sounds)
    if (!s.streamed) dataSize += Align32(s.samples.size() * 2);
  std::vector<u8> out(infoSize + dataSize, 0);
  Put<u32>(out, 0, kArchiveMagic);
  Put<u16>(out, 4, kVersion);
  Put<u16>(out, 6, (u16)sounds.size());
  Put<u32>(out, 8, (u32)group.size());
  Put<u32>(out, 12, (u32)infoSize);
  Put<u32>(out, 16, (u32)dataSize);
  Put<u32>(out, 20, (u32)soundsAt);
  Put<u32>(out, 24, (u32)groupAt);
  size_t pathAt = pathsAt, dataAt = 0;
  for (size_t i = 0; i < sounds.size(); ++i) {
    const Sound& s = sounds[i];
    const size_t e = soundsAt + i * sizeof(SndArcSound);
    Put<u32>(out, e + 0, s.number);
    Put<u16>(out, e + 4, (u16)((s.streamed ? kSoundStreamed : 0) | (s.loop ? kSoundLoop : 0)));
    Put<u16>(out, e + 6, (u16)s.channels);
    Put<u32>(out, e + 8, s.rate);
    Put<u32>(out, e + 12, s.Frames());
    Put<u32>(out, e + 16, s.loopStart);
    Put<f32>(out, e + 24, s.volume);
    // The word at 20 depends on the flag: for a streamed sound it is the path's offset from the
    // file start, otherwise the samples' offset from the start of the data part at infoSize.
    if (s.streamed) {
      Put<u32>(out, e + 20, (u32)pathAt);
      std::memcpy(out.data() + pathAt, s.path.c_str(), s.path.size() + 1);
      pathAt += s.path.size() + 1;
    } else {
      Put<u32>(out, e + 20, (u32)dataAt);
      PutSamples(out, infoSize + dataAt, s.samples);
      // Each sound starts on a multiple of 32 within the data: after 100 mono samples, 200 bytes,
      // the next one is at 224.
      dataAt += Align32(s.samples.size() * 2);
    }
  }
  for (size_t i = 0; i < group.size(); ++i) Put<u32>(out, groupAt + i * 4, group[i]);
  return out;
}

std::vector<u8> WriteStream(const Sound& s) {
  const size_t dataAt = sizeof(SndStreamHeader);
  std::vector<u8> out(dataAt + s.samples.size() * 2, 0);
  Put<u32>(out, 0, kStreamMagic);
  Put<u16>(out, 4, kVersion);
  Put<u16>(out, 6, (u16)s.channels);
  Put<u32>(out, 8, s.rate);
  Put<u32>(out, 12, s.Frames());
  Put<u32>(out, 16, s.loopStart);
  Put<u32>(out, 20, s.loop ? kSoundLoop : 0);
  Put<u32>(out, 24, (u32)dataAt);
  PutSamples(out, dataAt, s.samples);
  return out;
}

// Each line gathers its fields, then makes the samples, then checks what depends on them. The
// first bad line ends the parse, and out keeps the sounds of the lines before it.
bool ParseText(const std::string& text, const std::string& baseDir, std::vector<Sound>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  out->clear();
  while (std::getline(lines, line)) {
    ++lineNo;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind != "sound" && kind != "stream") return Err(error, where + "expected sound or stream");
    // With a map the order of keys in a line has no effect, and a repeated key keeps its last
    // value.
    std::map<std::string, std::string> kv;
    for (std::string w; words >> w;) {
      const size_t eq = w.find('=');
      if (eq == std::string::npos || eq == 0) return Err(error, where + "expected key=value, got \"" + w + "\"");
      kv[w.substr(0, eq)] = w.substr(eq + 1);
    }
    Sound s;
    s.streamed = kind == "stream";
    Generator g;
    bool haveNumber = false;
    try {
      for (const auto& [k, v] : kv) {
        if (k == "number")
          s.number = (u32)std::stoul(v), haveNumber = true;
        else if (k == "rate")
          s.rate = (u32)std::stoul(v);
        else if (k == "channels")
          s.channels = (u32)std::stoul(v);
        else if (k == "volume")
          s.volume = std::stof(v);
        else if (k == "loop")
          s.loop = std::stoul(v) != 0;
        else if (k == "loopstart")
          s.loopStart = (u32)std::stoul(v);
        else if (k == "group")
          s.inGroup = std::stoul(v) != 0;
        else if (k == "path")
          s.path = v;
        else if (k == "gen")
          g.wave = v;
        else if (k == "freq")
          g.freq = std::stod(v);
        else if (k == "length")
          g.length = std::stod(v);
        else if (k == "amp")
          g.amp = std::stod(v);
        else if (k == "attack")
          g.attack = std::stod(v);
        else if (k == "release")
          g.release = std::stod(v);
        else if (k == "seed")
          g.seed = (u32)std::stoul(v);
        else if (k != "wav")
          return Err(error, where + "unknown key \"" + k + "\"");
      }
    } catch (const std::exception&) {
      return Err(error, where + "bad number");
    }
    if (!haveNumber) return Err(error, where + "no number");
    std::string why;
    // Runs after the keys are read, so a WAV file's rate and channels replace those given in the
    // line; without wav the generator uses them.
    if (kv.count("wav")) {
      std::ifstream in(baseDir + "/" + kv["wav"], std::ios::binary);
      if (!in) return Err(error, where + "cannot read " + kv["wav"]);
      std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!ReadWav(bytes, &s, &why)) return Err(error, where + kv["wav"] + ": " + why);
    } else if (!Generate(g, s.rate, s.channels, &s.samples, &why)) {
      return Err(error, where + why);
    }
    if (s.streamed && (s.path.empty() || s.path.size() >= kMaxPath)) return Err(error, where + "stream needs a path");
    // Needs the samples, since Frames() counts them: 2 s at 32000 Hz have 64000 frames, so 63999
    // is the last valid loop start.
    if (s.loop && s.loopStart >= s.Frames()) return Err(error, where + "loopstart beyond the sound");
    if (!(s.volume >= 0.0f && s.volume <= 16.0f)) return Err(error, where + "volume out of range");
    out->push_back(std::move(s));
  }
  if (out->empty()) return Err(error, "no sounds");
  return true;
}

}  // namespace sndarc
