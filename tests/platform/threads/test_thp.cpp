// The movie player: pictures by the clock, sound through the audio interface, bad files
// and a drive that loses the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/filedev.h"
#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/dvd/dvd.h"
#include "platform/os/ostime.h"
#include "platform/thp/thp.h"
#include "platform/thp/thpfile.h"
#include "tests/support/consolecapture.h"
#include "tests/support/tempdisc.h"
#include "tools/thpwriter.h"

namespace {

typedef std::vector<u8> Bytes;

// The 640 x 480 size agrees with the luminance plane that Texel assumes; the chroma planes are
// half of it in both directions.
const GXRenderModeObj kMode = {0, 640, 480, 480, 0, 0, 640, 480, 0, 0, {}, {}, {}};

// Parsing and writing share one check, so a failure prints the writer's error text but does not
// stop the test, which goes on with whatever bytes there are. A std::string carries zero bytes, so
// the binary movie survives the trip into TempDisc.
std::string Movie(const std::string& text) {
  thpwriter::Movie movie;
  std::string error;
  Bytes bytes;
  EXPECT_TRUE(thpwriter::ParseText(text, ".", &movie, &error) && thpwriter::Write(movie, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// A texel of a plane in GX's tiled intensity-8 layout.
u8 Texel(u32 plane, u32 x, u32 y) {
  const u32 w = plane == THP_PLANE_Y ? 640 : 320;
  // A tile is 8 x 4 texels in 32 bytes, and w / 8 tiles make a row. The last luminance texel (639,
  // 479) gives 119 * 80 * 32 + 79 * 32 + 3 * 8 + 7 = 307199, the last byte of 640 x 480.
  return THPSimpleGetBuffer(plane)[(y / 4) * (w / 8) * 32 + (x / 8) * 32 + (y % 4) * 8 + x % 8];
}

// Four grey frames at 10 a second, and a quiet second channel-less tone.
const char* const kGreys =
    "size 64 48\nrate 10\nsound 16000 1\ntone 500 10000\nsolid 1 202020\nsolid 1 606060\nsolid 1 a0a0a0\n"
    "solid 1 e0e0e0\n";

class THPTest : public testing::Test {
 protected:
  // The clock is manual from 50 s on, so time moves only through Advance and the frame chosen by a
  // decode does not depend on how fast the test runs.
  void SetUp() override {
    OSSetManualTime(true, OSSecondsToTicks(50.0));
    File_SetReturnOnError(0);
    AIInit(nullptr);
  }
  // The player quits before the buffer it was handed is freed; the other order would leave it
  // holding freed memory.
  void TearDown() override {
    THPSimpleQuit();
    AIReset();
    std::free(mBuffer);
    File_SetReturnOnError(0);
    OSSetManualTime(false);
  }

  // Opens a movie of the disc, hands it a buffer and reads ahead.
  bool Start(const char* path) {
    THPSimpleInit(1, &kMode);
    // A refused file returns here, before mBuffer is touched, so TearDown can free it in either
    // case.
    if (!THPSimpleOpen(path)) return false;
    std::free(mBuffer);
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: 100
    // bytes would become 128.
    mBuffer = std::aligned_alloc(32, (THPSimpleCalcNeedMemory() + 31) & ~31u);
    return THPSimpleSetBuffer(mBuffer) && THPSimplePreLoad(0);
  }

  static void Advance(f64 seconds) { OSAdvanceManualTime(OSSecondsToTicks(seconds)); }

  // Samples are interleaved left and right, two per frame. The output runs at 32000 frames a
  // second: 640 frames are 20 ms, or 10 periods of the 500 Hz tone.
  static std::vector<s16> Pull(u32 frames) {
    std::vector<s16> out(frames * 2);
    AIHost_Render(out.data(), frames);
    return out;
  }
  static s32 Peak(const std::vector<s16>& s) {
    s32 peak = 0;
    // Widening to s32 lets -32768 count as a peak of 32768, which s16 cannot hold.
    for (s16 v : s) peak = std::max(peak, std::abs((s32)v));
    return peak;
  }

  TempDisc mDisc;
  void* mBuffer = nullptr;
};

}  // namespace

TEST_F(THPTest, PicturesFollowTheClockAndFillThePlanes) {
  mDisc.Add("data/mov/greys.thp", Movie(kGreys));
  mDisc.Mount();
  // The case differs from the path added to the disc, so the lookup has to ignore it.
  ASSERT_TRUE(Start("DATA/MOV/Greys.thp"));
  THPVideoInfo video;
  ASSERT_TRUE(THPSimpleGetVideoInfo(&video));
  EXPECT_EQ(video.width, 64u);
  EXPECT_EQ(video.height, 48u);
  EXPECT_EQ(video.framesPerSecond, 10.0f);
  EXPECT_EQ(THPSimpleGetTotalFrame(), 4u);
  EXPECT_EQ(Texel(THP_PLANE_Y, 0, 0), 0);  // black until the first decode
  // 128 is neutral chroma; together with luminance 0 it makes black, where 0 would show a strong
  // colour.
  EXPECT_EQ(Texel(THP_PLANE_U, 0, 0), 128);

  // The advances add up. At 10 frames a second the decodes fall at 0.0, 0.05, 0.11, 0.31, 0.39 and
  // 0.41 s, which means frames 0, 0, 1, 3, 3 and then past the end at 0.4 s. The last picture
  // stays up when the movie is done.
  const struct {
    f64 advance;  // seconds before the decode
    s32 result;
    int grey;  // the luminance shown
    bool done;
  } steps[] = {
      {0.0, THP_DECODE_NEW, 0x20, false},   {0.05, THP_DECODE_SAME, 0x20, false},
      {0.06, THP_DECODE_NEW, 0x60, false},  {0.2, THP_DECODE_NEW, 0xe0, false},  // frame 2 is passed over
      {0.08, THP_DECODE_SAME, 0xe0, false}, {0.02, THP_DECODE_SAME, 0xe0, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.grey);
    Advance(s.advance);
    EXPECT_EQ(THPSimpleDecode(0), s.result);
    // The small movie is stretched over the whole plane.
    const u32 corners[2][2] = {{0, 0}, {639, 479}};
    // A tolerance of 2 leaves room for the loss in JPEG coding and colour conversion.
    for (const auto& xy : corners) EXPECT_NEAR(Texel(THP_PLANE_Y, xy[0], xy[1]), s.grey, 2);
    EXPECT_NEAR(Texel(THP_PLANE_U, 319, 239), 128, 2);
    EXPECT_NEAR(Texel(THP_PLANE_V, 100, 10), 128, 2);
    EXPECT_EQ(THPSimpleIsDone(), s.done);
  }
}

TEST_F(THPTest, SoundPlaysAtTheVolumeSetUntilStopped) {
  mDisc.Add("data/mov/greys.thp", Movie(kGreys));
  mDisc.Mount();
  ASSERT_TRUE(Start("data/mov/greys.thp"));
  THPAudioInfo audio;
  ASSERT_TRUE(THPSimpleGetAudioInfo(&audio));
  EXPECT_EQ(audio.channels, 1u);
  EXPECT_EQ(audio.rate, 16000u);
  EXPECT_EQ(Peak(Pull(640)), 0);  // nothing before the start
  THPSimpleAudioStart();
  // A repeated start must not mix the sound in twice; the peak below would then leave the range
  // around 10000.
  THPSimpleAudioStart();
  const std::vector<s16> full = Pull(640);  // 10 periods of the tone
  EXPECT_NEAR(Peak(full), 10000, 100);
  for (size_t i = 0; i < full.size(); i += 2) ASSERT_EQ(full[i], full[i + 1]);  // mono in both channels
  EXPECT_EQ(THPSimpleGetVolume(), 127);

  EXPECT_TRUE(THPSimpleSetVolume(64, 0));
  EXPECT_EQ(THPSimpleGetVolume(), 64);
  // Volume scales linearly with 127 as full: 10000 * 64 / 127 = 5039.
  EXPECT_NEAR(Peak(Pull(640)), 10000 * 64 / 127, 100);
  // Values above the range are clamped to 127, not refused or wrapped.
  THPSimpleSetVolume(500, 0);
  EXPECT_EQ(THPSimpleGetVolume(), 127);
  // A change over 100 ms: still sounding at first, silent once the time has passed.
  THPSimpleSetVolume(0, 100);
  // This pull covers the first 20 ms of the fade. The 2560 frames after it are another 80 ms, so
  // the full 100 ms have passed before silence is expected.
  EXPECT_GT(Peak(Pull(640)), 5000);
  Pull(2560);
  EXPECT_EQ(Peak(Pull(640)), 0);

  // Full volume is restored first, so that the silence at the end can only come from the stop.
  THPSimpleSetVolume(127, 0);
  EXPECT_GT(Peak(Pull(640)), 9000);
  THPSimpleAudioStop();
  EXPECT_EQ(Peak(Pull(640)), 0);
}

TEST_F(THPTest, BadFilesAreRefusedWithAConsoleLine) {
  const std::string good = Movie(kGreys);
  // Each bad file is the good one with a single big-endian word overwritten, so one check at a
  // time is put to work.
  const auto patched = [&](size_t at, u32 value) {
    std::string s = good;
    be_store<u32>(&s[at], value);
    return s;
  };
  // The frame table follows the header with 12 bytes per frame: table + 4 is the image size of
  // frame 0 and table + 12 the offset of frame 1. An image size of 0xFFFFFFF0 added to its offset
  // wraps past 32 bits, so a plain sum would look small. 0x7FC00000 is a NaN, for which a test
  // such as rate <= 0 is false.
  const u32 table = sizeof(MovieFileHeader);
  const struct {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"short", good.substr(0, 20), "too short"},
      {"magic", patched(0, 0x54485000), "not a movie of ours"},
      {"version", patched(4, 2), "not a movie of ours"},
      {"no frames", patched(12, 0), "bad header"},
      {"frame rate", patched(16, 0), "bad header"},
      {"not a number", patched(16, 0x7FC00000), "bad header"},
      {"channels", patched(24, 3), "bad header"},
      {"table", patched(28, (u32)good.size() - 8), "frame table lies outside"},
      {"frames", patched(12, 100000), "frame table lies outside"},
      {"frame offset", patched(table + 12, (u32)good.size()), "frame 1 lies outside"},
      {"unaligned frame", patched(table + 12, be_load<u32>(&good[table + 12]) + 4), "frame 1 lies outside"},
      {"image size", patched(table + 4, 0xFFFFFFF0u), "frame 0 lies outside"},
  };
  for (const auto& c : cases) mDisc.Add(std::string("data/mov/") + c.name + ".thp", c.bytes);
  mDisc.Mount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture capture;
    EXPECT_FALSE(Start((std::string("data/mov/") + c.name + ".thp").c_str()));
    EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
    // A refused file counts as done with no frames, so a caller that waits for the end does not
    // wait for ever.
    EXPECT_TRUE(THPSimpleIsDone());
    EXPECT_EQ(THPSimpleGetTotalFrame(), 0u);
  }
  EXPECT_FALSE(Start("data/mov/missing.thp"));
}

TEST_F(THPTest, ACorruptPictureKeepsTheLastOneAndTheMovieGoesOn) {
  std::string bytes = Movie(kGreys);
  // The offset comes from the second table entry, so the damage hits frame 1 wherever the writer
  // has put it.
  const u32 frame1 = be_load<u32>(&bytes[sizeof(MovieFileHeader) + 12]);
  std::memset(&bytes[frame1], 0x33, 64);  // no JPEG start
  mDisc.Add("data/mov/bad.thp", bytes);
  mDisc.Mount();
  ASSERT_TRUE(Start("data/mov/bad.thp"));
  ConsoleCapture capture;
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);
  Advance(0.1);
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_FAILED);
  EXPECT_TRUE(capture.Contains("THP: bad picture"));
  // Still the grey of frame 0: the failed decode left the planes alone.
  EXPECT_NEAR(Texel(THP_PLANE_Y, 5, 5), 0x20, 2);
  Advance(0.1);
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);
  EXPECT_NEAR(Texel(THP_PLANE_Y, 5, 5), 0xa0, 2);
}

TEST_F(THPTest, EveryCallIsSafeToRepeatInAnyOrder) {
  mDisc.Add("data/mov/greys.thp", Movie(kGreys));
  mDisc.Mount();
  // Without a player or a movie nothing happens.
  THPSimpleClose();
  THPSimpleQuit();
  EXPECT_FALSE(THPIsInitialized());
  EXPECT_FALSE(THPSimpleOpen("data/mov/greys.thp"));  // not initialised
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_FAILED);
  EXPECT_EQ(THPSimpleGetBuffer(0), nullptr);
  EXPECT_EQ(THPSimpleCalcNeedMemory(), 0u);
  EXPECT_FALSE(THPSimplePreLoad(0));
  THPSimpleAudioStart();
  THPSimpleAudioStop();
  THPSimpleLoadStop();
  EXPECT_TRUE(THPSimpleIsDone());

  THPSimpleInit(1, &kMode);
  ASSERT_TRUE(THPSimpleOpen("data/mov/greys.thp"));
  // Reading ahead needs memory from the caller, so it is refused between the open and
  // THPSimpleSetBuffer.
  EXPECT_FALSE(THPSimplePreLoad(0));  // no buffer yet
  // Start initialises and opens again on top of the movie just opened; both must cope with that.
  ASSERT_TRUE(Start("data/mov/greys.thp"));
  EXPECT_TRUE(THPSimplePreLoad(0));
  THPSimpleAudioStart();
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);
  // Stopping loading ends the movie; the picture stays.
  THPSimpleLoadStop();
  THPSimpleLoadStop();
  EXPECT_TRUE(THPSimpleIsDone());
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_FAILED);
  // The media stop's order, then the movie's own clean-up.
  THPSimpleAudioStop();
  THPSimpleClose();
  THPSimpleQuit();
  THPSimpleClose();
  THPSimpleQuit();
  EXPECT_FALSE(THPIsInitialized());
  EXPECT_EQ(THPSimpleGetBuffer(0), nullptr);
  EXPECT_EQ(Peak(Pull(320)), 0);
}

TEST_F(THPTest, ADriveErrorFailsTheOpenOrStallsTheMovie) {
  // Twenty frames, numbered by their grey: the first eight are read ahead.
  std::string text = "size 32 32\nrate 10\n";
  // Frame i has the grey 10 + 10 * i, so the luminance tells which frame is shown. The last is
  // 200, which still fits two hex digits.
  for (int i = 0; i < 20; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "solid 1 %02x%02x%02x\n", 10 + 10 * i, 10 + 10 * i, 10 + 10 * i);
    text += line;
  }
  mDisc.Add("data/mov/long.thp", Movie(text));
  mDisc.Mount();
  File_SetReturnOnError(1);
  DVDTest_SetDriveStatus(DVD_STATUS_NO_DISC);
  EXPECT_FALSE(Start("data/mov/long.thp"));
  DVDTest_SetDriveStatus(0);
  ASSERT_TRUE(Start("data/mov/long.thp"));
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);

  DVDTest_SetDriveStatus(DVD_STATUS_NO_DISC);
  // 0.75 s at 10 a second is frame 7 with grey 80, the last of the eight read ahead.
  Advance(0.75);  // frame 7 was read ahead
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);
  EXPECT_NEAR(Texel(THP_PLANE_Y, 3, 3), 80, 2);
  Advance(0.5);  // frame 12 waits for the disc
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_STALLED);
  // Asking again without the disc gives the same answer, and the stall does not count as the end.
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_STALLED);
  EXPECT_FALSE(THPSimpleIsDone());
  EXPECT_NEAR(Texel(THP_PLANE_Y, 3, 3), 80, 2);
  DVDTest_SetDriveStatus(0);
  // The clock has not moved since the stall, so the decode catches up with frame 12 at 1.25 s: 10
  // + 120 = 130.
  EXPECT_EQ(THPSimpleDecode(0), THP_DECODE_NEW);
  EXPECT_NEAR(Texel(THP_PLANE_Y, 3, 3), 130, 2);
  // This reaches 2.25 s, past the 2.0 s of the twenty frames; the picture left is frame 19 with
  // grey 200.
  Advance(1.0);
  THPSimpleDecode(0);
  EXPECT_TRUE(THPSimpleIsDone());
  EXPECT_NEAR(Texel(THP_PLANE_Y, 3, 3), 200, 2);
}
