/*
 * Builds small movies from text and reads them back to show that pictures and sound survive.
 * ParseText fills a Movie, Write turns it into file bytes, and Parse copies out the header and
 * frame table that lead to each picture and its sound. The decoder's planes are then measured by
 * Compare against Expected, which works from the Movie's own pixels, so the Movie has to be kept
 * until then. Other cases look at frames scaled from picture files, the reasons given for bad
 * texts, and the pictures the decoder turns down.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "platform/thp/thpfile.h"
#include "platform/thp/thpjpeg.h"
#include "tests/support/consolecapture.h"
#include "tools/thpwriter.h"

namespace {

typedef std::vector<u8> Bytes;

// The luminance and colour planes a picture should decode to (full-range YCbCr, the colours
// averaged over 2 x 2 pixels).
struct Planes {
  std::vector<f32> y, u, v;
};
// Both sides must be even. Grey gives 128 in both colour planes because their factors add up to 0;
// the red ff0000 gives y 76.2 and u 85.0, while v is not clamped and comes to 255.5.
Planes Expected(const Bytes& rgb, u32 w, u32 h) {
  Planes p;
  p.y.resize(w * h);
  std::vector<f32> cb(w * h), cr(w * h);
  for (u32 i = 0; i < w * h; ++i) {
    const f32 r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    p.y[i] = 0.299f * r + 0.587f * g + 0.114f * b;
    cb[i] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
    cr[i] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
  }
  for (u32 y = 0; y < h / 2; ++y)
    for (u32 x = 0; x < w / 2; ++x) {
      // The top left pixel of the 2 x 2 square: for x 3, y 1 and width 96 it is 198, and 199, 294
      // and 295 complete it.
      const u32 i = 2 * y * w + 2 * x;
      p.u.push_back((cb[i] + cb[i + 1] + cb[i + w] + cb[i + w + 1]) / 4);
      p.v.push_back((cr[i] + cr[i + 1] + cr[i + w] + cr[i + w + 1]) / 4);
    }
  return p;
}

// Mean and largest difference of a decoded plane from what it should be.
void Compare(const std::vector<f32>& want, const u8* got, u32 stride, u32 w, u32 h, f32* mean, f32* most) {
  f64 sum = 0;
  *most = 0;
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      const f32 d = std::fabs(want[y * w + x] - got[y * stride + x]);
      sum += d;
      *most = std::max(*most, d);
    }
  *mean = (f32)(sum / (w * h));
}

// The frames of a parsed movie file, checked against its header and table.
struct Parsed {
  MovieFileHeader header;
  std::vector<MovieFrameEntry> table;
};
Parsed Parse(const Bytes& file) {
  Parsed p;
  // These are plain byte copies: nothing is swapped or bounds-checked here, so the file must hold
  // its whole table.
  std::memcpy(&p.header, file.data(), sizeof p.header);
  for (u32 i = 0; i < p.header.frameCount; ++i) {
    MovieFrameEntry e;
    std::memcpy(&e, &file[p.header.frameTableOffset + i * sizeof e], sizeof e);
    p.table.push_back(e);
  }
  return p;
}

}  // namespace

TEST(THPWriter, FramesDecodeBackToTheirSourceWithinJpegLoss) {
  // Solid colours and the pattern (sharp edges: the hardest case for the codec).
  const std::string text =
      "size 96 64\nrate 25\nsound 32000 2\ntone 1000 12000\nsolid 1 ff0000\nsolid 1 20c040\npattern 2\n";
  thpwriter::Movie movie;
  std::string error;
  ASSERT_TRUE(thpwriter::ParseText(text, ".", &movie, &error)) << error;
  Bytes file;
  ASSERT_TRUE(thpwriter::Write(movie, &file, &error)) << error;
  const Parsed p = Parse(file);
  EXPECT_EQ(be_load<u32>(file.data()), kMovieFileMagic);
  EXPECT_EQ(p.header.width, 96);
  EXPECT_EQ(p.header.height, 64);
  EXPECT_EQ(p.header.frameCount, 4u);
  EXPECT_EQ(p.header.framesPerSecond, 25.0f);
  EXPECT_EQ(p.header.audioRate, 32000u);
  EXPECT_EQ(p.header.audioChannels, 2u);
  THPJpegDecoder decoder;
  u64 soundFrames = 0;
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const MovieFrameEntry& e = p.table[i];
    ASSERT_EQ(e.offset % 32, 0u);
    // The sound follows the picture directly, at 4 bytes a frame for two 16-bit channels. The
    // bound is asserted before the file is indexed with these values.
    ASSERT_LE(e.offset + e.imageBytes + e.audioFrames * 4, file.size());
    EXPECT_EQ(e.audioFrames, 1280u);  // 32000 / 25
    // The sound is the tone, big-endian, in both channels.
    const u8* pcm = &file[e.offset + e.imageBytes];
    // The tone repeats every 32 frames and 97 is 3 x 32 + 1, so each step lands one frame further
    // into the wave.
    for (u32 s = 0; s < e.audioFrames; s += 97, soundFrames += 97) {
      // Time counts from the start of the movie, where each picture's 1280 frames are 40 whole
      // waves. The tolerance of 1 covers the rounding to integers.
      const f64 want = 12000 * std::sin(2 * M_PI * 1000 * (f64)(i * 1280 + s) / 32000);
      EXPECT_NEAR(be_load<s16>(pcm + 4 * s), want, 1.0);
      EXPECT_EQ(be_load<s16>(pcm + 4 * s + 2), be_load<s16>(pcm + 4 * s));
    }
    ASSERT_TRUE(decoder.Decode(&file[e.offset], e.imageBytes, 96, 64));
    const Planes want = Expected(movie.frames[i].rgb, 96, 64);
    f32 mean, most;
    Compare(want.y, decoder.Y(), decoder.YStride(), 96, 64, &mean, &most);
    EXPECT_LT(mean, 2.5f);
    // The first two frames are solid and must be close everywhere. At the sharp edges of the
    // pattern single pixels may be far off, while the limit on the mean stays the same.
    EXPECT_LT(most, i < 2 ? 3.0f : 80.0f);
    Compare(want.u, decoder.U(), decoder.CStride(), 48, 32, &mean, &most);
    EXPECT_LT(mean, 2.5f);
    EXPECT_LT(most, i < 2 ? 3.0f : 60.0f);
    Compare(want.v, decoder.V(), decoder.CStride(), 48, 32, &mean, &most);
    EXPECT_LT(mean, 2.5f);
    EXPECT_LT(most, i < 2 ? 3.0f : 60.0f);
  }
}

TEST(THPWriter, PngFramesAreScaledToTheMovie) {
  // A 4 x 2 picture: left half white, right half black.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("thpwriter_" + std::to_string(getpid()));
  // The process id in the name keeps two runs at the same time from sharing, and removing, one
  // directory.
  std::filesystem::create_directories(dir);
  const u8 pixels[4 * 2 * 3] = {255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0,
                                255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 4, image.height = 2, image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed, and it accepts the image only with
  // the version set above.
  ASSERT_TRUE(png_image_write_to_file(&image, (dir / "half.png").c_str(), 0, pixels, 0, nullptr));
  thpwriter::Movie movie;
  std::string error;
  ASSERT_TRUE(thpwriter::ParseText("size 32 16\npng 2 half.png\n", dir.string(), &movie, &error)) << error;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(movie.frames.size(), 2u);
  EXPECT_EQ(movie.audioChannels, 0u);
  const Bytes& rgb = movie.frames[1].rgb;
  ASSERT_EQ(rgb.size(), 32u * 16 * 3);
  // Each source pixel becomes 8 x 8: columns 8 to 15 come from the second, white one and 16 begins
  // the black, with no blend at the edge.
  EXPECT_EQ(rgb[(5 * 32 + 15) * 3], 255);
  EXPECT_EQ(rgb[(5 * 32 + 16) * 3], 0);
  Bytes file;
  ASSERT_TRUE(thpwriter::Write(movie, &file, &error)) << error;
  const Parsed p = Parse(file);
  EXPECT_EQ(p.header.audioRate, 0u);
  EXPECT_EQ(p.table[1].audioFrames, 0u);
}

TEST(THPWriter, PixelMapFramesAreScaledToTheMovieOverBlack) {
  // A 4 x 2 map: red on the left, see-through on the right.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("thpmap_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The see-through key is white with alpha 0, so a reader that ignored alpha would leave 255
  // where black is expected.
  std::ofstream(dir / "half.txt") << "size 4 2\nformat rgba8\nkey r ff0000ff\nkey . ffffff00\nrow rr..\nrow rr..\n";
  thpwriter::Movie movie;
  std::string error;
  ASSERT_TRUE(thpwriter::ParseText("size 32 16\nmap 2 half.txt\n", dir.string(), &movie, &error)) << error;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(movie.frames.size(), 2u);
  const Bytes& rgb = movie.frames[1].rgb;
  ASSERT_EQ(rgb.size(), 32u * 16 * 3);
  EXPECT_EQ(rgb[(5 * 32 + 15) * 3], 255);
  EXPECT_EQ(rgb[(5 * 32 + 15) * 3 + 1], 0);
  EXPECT_EQ(rgb[(5 * 32 + 16) * 3], 0);
  EXPECT_EQ(rgb[(5 * 32 + 16) * 3 + 1], 0);
}

TEST(THPWriter, BadTextsAndMoviesAreRefusedWithAReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "frames"},
      {"size 15 16\nsolid 1 000000\n", "size"},
      {"size 17 16\nsolid 1 000000\n", "size"},
      {"rate 0\nsolid 1 000000\n", "rate"},
      {"solid 1 12345\n", "solid N RRGGBB"},
      {"solid 1 00zz00\n", "solid N RRGGBB"},
      {"flash 3\n", "unknown statement"},
      {"size 16 16\npng 1 missing.png\n", "missing.png"},
      {"size 16 16\nmap 1 missing.txt\n", "missing.txt"},
      {"size 16 16\nsound 7000 1\nsolid 1 000000\n", "8000 to 48000"},
      {"size 16 16\nsound 32000 3\nsolid 1 000000\n", "1 or 2 channels"},
      {"size 16 16\nquality 0\nsolid 1 000000\n", "quality"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    thpwriter::Movie movie;
    Bytes file;
    std::string error;
    // A text may fail in either step. Write is skipped after a failed parse, so error still holds
    // the parser's message.
    const bool ok = thpwriter::ParseText(c.text, ".", &movie, &error) && thpwriter::Write(movie, &file, &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(THPWriter, TheDecoderRefusesPicturesOfAnotherShape) {
  // This has to exist before the decoder runs, as the messages looked for below are collected from
  // here on.
  ConsoleCapture capture;
  Bytes rgb(32 * 16 * 3, 100), jpeg;
  std::string error;
  ASSERT_TRUE(thpwriter::EncodeJpeg(rgb.data(), 32, 16, 90, &jpeg, &error)) << error;
  THPJpegDecoder decoder;
  EXPECT_TRUE(decoder.Decode(jpeg.data(), (u32)jpeg.size(), 32, 16));
  EXPECT_FALSE(decoder.Decode(jpeg.data(), (u32)jpeg.size(), 32, 32));  // not the movie's size
  EXPECT_TRUE(capture.Contains("not a 32 x 32 baseline 4:2:0 picture"));
  EXPECT_FALSE(decoder.Decode(jpeg.data(), (u32)jpeg.size() / 2, 32, 16));  // cut short
  Bytes junk(jpeg.begin(), jpeg.end());
  // The first 200 bytes and the last two, where a JPEG has its end marker, are left as they were.
  for (size_t i = 200; i < junk.size() - 2; i += 7) junk[i] ^= 0x5A;  // scrambled entropy data
  decoder.Decode(junk.data(), (u32)junk.size(), 32, 16);              // may or may not be noticed: no crash
  EXPECT_FALSE(decoder.Decode(rgb.data(), 100, 32, 16));              // no JPEG at all
  EXPECT_TRUE(capture.Contains("THP: bad picture"));
}
