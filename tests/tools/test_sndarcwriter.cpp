// The sound archive writer and its text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/snd/sndformat.h"
#include "tools/sndarcwriter.h"

namespace {

// Appends v low byte first, so Le(b, 0x1234, 2) adds 0x34 and then 0x12. At most 4 bytes may be
// asked for, because a u32 cannot be shifted by 32.
void Le(std::vector<u8>& b, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back((u8)(v >> (8 * i)));
}

// Builds a 44-byte PCM header with the samples behind it. The chunk sizes, byte rate and frame
// size count two bytes a sample whatever bits says, so bits changes nothing but its own field.
std::vector<u8> Wav(u32 rate, u16 channels, u16 bits, const std::vector<s16>& samples) {
  std::vector<u8> b = {'R', 'I', 'F', 'F'};
  Le(b, 36 + (u32)samples.size() * 2, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back((u8)c);
  Le(b, 16, 4);
  Le(b, 1, 2);
  Le(b, channels, 2);
  Le(b, rate, 4);
  Le(b, rate * channels * 2, 4);
  Le(b, channels * 2, 2);
  Le(b, bits, 2);
  for (char c : std::string("data")) b.push_back((u8)c);
  Le(b, (u32)samples.size() * 2, 4);
  for (s16 s : samples) Le(b, (u16)s, 2);
  return b;
}

TEST(SndArcWriter, TextBuildsArchivesThatReadBack) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zendrabo-sndarc-test";
  std::filesystem::create_directories(dir);
  {
    const std::vector<u8> wav = Wav(22050, 2, 16, {100, -100, 200, -200, 300, -300});
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before ParseText opens the file.
    std::ofstream(dir / "t.wav", std::ios::binary).write((const char*)wav.data(), (std::streamsize)wav.size());
  }
  const std::string text =
      "# comment\n"
      "sound number=4 wav=t.wav volume=0.5\n"
      "sound number=5 gen=square freq=1000 length=0.01 amp=8000 group=0\n"
      "stream number=6 path=sound/s.zstm gen=noise seed=3 length=0.002 amp=100 loop=1 loopstart=10\n";
  std::vector<sndarc::Sound> sounds;
  std::string error;
  ASSERT_TRUE(sndarc::ParseText(text, dir.string(), &sounds, &error)) << error;
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0].rate, 22050u);
  EXPECT_EQ(sounds[0].channels, 2u);
  EXPECT_EQ(sounds[0].samples, (std::vector<s16>{100, -100, 200, -200, 300, -300}));
  // The text gives this sound no rate, so 320 frames for 0.01 seconds come from a default of
  // 32000.
  EXPECT_EQ(sounds[1].Frames(), 320u);
  // At 32000 frames a second a 1000 Hz square repeats after 32 frames: 0 to 15 are high and 16
  // starts the low half.
  EXPECT_EQ(sounds[1].samples[0], 8000);  // a square of the given amplitude
  EXPECT_EQ(sounds[1].samples[16], -8000);
  std::filesystem::remove_all(dir);

  const std::vector<u8> a = sndarc::WriteArchive(sounds);
  const char* why = "";
  ASSERT_TRUE(snd_format::CheckArchive(a.data(), (u32)a.size(), (u32)a.size(), &why)) << why;
  const auto& h = *reinterpret_cast<const snd_format::SndArcHeader*>(a.data());
  EXPECT_EQ(h.soundCount, 3u);
  EXPECT_EQ(h.groupCount, 2u);  // sound 5 stays outside group 0
  const auto* s = reinterpret_cast<const snd_format::SndArcSound*>(a.data() + h.soundsOffset);
  EXPECT_EQ(s[0].number, 4u);
  EXPECT_EQ((f32)s[0].volume, 0.5f);
  // For a stored sound, data counts from the end of the info part, so infoSize is added; the extra
  // 2 bytes step over the first sample, 100.
  EXPECT_EQ(be_load<s16>(a.data() + h.infoSize + s[0].data + 2), -100);  // big-endian samples
  EXPECT_EQ(s[2].flags, snd_format::kSoundStreamed | snd_format::kSoundLoop);
  // For a streamed sound, data counts from the start of the archive instead and leads to the path,
  // ended by a zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + s[2].data), "sound/s.zstm");
  const std::vector<u8> st = sndarc::WriteStream(sounds[2]);
  EXPECT_TRUE(snd_format::CheckStream(*reinterpret_cast<const snd_format::SndStreamHeader*>(st.data()), s[2],
                                      (u32)st.size(), &why))
      << why;
}

TEST(SndArcWriter, TextErrorsNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no sounds"},
      {"noise number=1\n", "line 1: expected sound or stream"},
      {"sound gen=sine\n", "line 1: no number"},
      {"\nsound number=1 colour=red\n", "line 2: unknown key"},
      {"sound number=x\n", "line 1: bad number"},
      {"sound number=1 gen=saw\n", "line 1: unknown gen"},
      {"sound number=1 rate=96000\n", "line 1: rate out of range"},
      {"sound number=1 channels=3\n", "line 1: channels must be 1 or 2"},
      {"sound number=1 length=0.001 loop=1 loopstart=32\n", "line 1: loopstart beyond the sound"},
      {"stream number=1\n", "line 1: stream needs a path"},
      {"sound number=1 wav=none.wav\n", "line 1: cannot read none.wav"},
  };
  for (const auto& c : cases) {
    std::vector<sndarc::Sound> sounds;
    std::string error;
    EXPECT_FALSE(sndarc::ParseText(c.text, ".", &sounds, &error)) << c.text;
    // rfind from position 0 can match nowhere but at the start, so the message must begin with the
    // expected words and may go on after them.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
  }
}

TEST(SndArcWriter, WavFilesOtherThan16BitPcmAreRefused) {
  sndarc::Sound s;
  std::string error;
  EXPECT_FALSE(sndarc::ReadWav(Wav(22050, 1, 8, {1}), &s, &error));
  EXPECT_FALSE(sndarc::ReadWav(Wav(96000, 1, 16, {1}), &s, &error));
  EXPECT_FALSE(sndarc::ReadWav(Wav(22050, 3, 16, {1, 2, 3}), &s, &error));
  std::vector<u8> cut = Wav(22050, 1, 16, {1, 2, 3, 4});
  // Two of the four samples go, while the header still promises 8 bytes.
  cut.erase(cut.end() - 4, cut.end());  // the data chunk says more than there is
  EXPECT_FALSE(sndarc::ReadWav(cut, &s, &error));
  EXPECT_TRUE(sndarc::ReadWav(Wav(8000, 1, 16, {1, 2}), &s, &error));
}

}  // namespace
