// The audio output and the voice mixer.
#include <gtest/gtest.h>

#include <vector>

#include "core/bigendian.h"
#include "platform/audio/ai.h"
#include "platform/audio/aihost.h"
#include "platform/audio/ax.h"
#include "platform/audio/mix.h"

namespace {

// Big-endian PCM16 as the mixer reads it.
std::vector<u8> Pcm(const std::vector<s16>& samples) {
  std::vector<u8> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) be_store<s16>(&out[i * 2], samples[i]);
  return out;
}

// Returns interleaved stereo: frame i has its left sample at out[i * 2] and its right at out[i * 2
// + 1]. Each call continues where the last one stopped, so the tests count frames across
// successive pulls.
std::vector<s16> Pull(u32 frames) {
  std::vector<s16> out(frames * 2);
  AIHost_Render(out.data(), frames);
  return out;
}

// Brings the output and the mixer up for each test and takes both down afterwards. Stereo mode and
// full master volume are set explicitly because the tests compare exact sample values, which
// depend on both.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AIInit(nullptr);
    AXInit();
    AXSetOutputMode(AX_OUTPUT_STEREO);
    AXSetMasterVolume(1.0f);
  }
  void TearDown() override {
    // The list still holds voices a test has freed itself, so AXVoiceFree has to accept a handle a
    // second time.
    for (s32 v : mVoices) AXVoiceFree(v);
    AXQuit();
    AIReset();
    // AIReset leaves sources attached, and the movie source may point at a local of the finished
    // test, so it is detached here.
    AISetSource(AI_SOURCE_MOVIE, nullptr, nullptr);
  }
  // The source carries a bare pointer into pcm, so the caller keeps the vector alive while the
  // voice plays. The handle is recorded for TearDown.
  s32 Voice(const std::vector<u8>& pcm, u32 channels, u32 rate, bool loop = false, u32 loopStart = 0,
            float volume = 1.0f) {
    AXVoiceSource s;
    s.pcm = pcm.data();
    s.channels = channels;
    s.rate = rate;
    // Bytes to frames: 128 interleaved stereo samples are 256 bytes, and 256 / 2 / 2 gives 64
    // frames.
    s.frames = (u32)(pcm.size() / 2 / channels);
    s.loop = loop;
    s.loopStart = loopStart;
    const s32 v = AXVoiceAcquire(s, volume);
    EXPECT_GE(v, 0);
    mVoices.push_back(v);
    return v;
  }
  std::vector<s32> mVoices;
};

TEST_F(AudioTest, MixerTable) {
  // A 32 kHz square of amplitude 8,000 at volume 0.5: +-4,000 once a block has passed.
  {
    std::vector<s16> sq(3200);
    for (size_t i = 0; i < sq.size(); ++i) sq[i] = (i / 16) % 2 ? -8000 : 8000;
    const std::vector<u8> pcm = Pcm(sq);
    const s32 v = Voice(pcm, 1, 32000);
    AXVoiceStart(v);
    std::vector<s16> out = Pull(10);
    EXPECT_EQ(out[0], 8000);
    AXVoiceSetVolume(v, 0.5f);
    out = Pull(AX_BLOCK_FRAMES);
    for (size_t i = 1; i < out.size() / 2; ++i) EXPECT_LE(std::abs(out[i * 2]), 8000);  // no jump past the ramp
    out = Pull(64);
    for (u32 i = 0; i < 64; ++i) {
      EXPECT_EQ(std::abs(out[i * 2]), 4000) << i;
      EXPECT_EQ(out[i * 2], out[i * 2 + 1]);  // a mono voice sounds in the middle
    }
    // The output sums the playing voices, so each block frees its own before the next one checks
    // exact values.
    AXVoiceFree(v);
  }
  // A 16 kHz source lasts twice its frames; the ended flag follows the last frame.
  {
    const std::vector<u8> pcm = Pcm(std::vector<s16>(100, 1000));
    const s32 v = Voice(pcm, 1, 16000);
    AXVoiceStart(v);
    // 100 frames at 16 kHz fill output frames 0 to 199. This pull stops at 198, which is source
    // frame 99; the next covers 199, the last to sound, and 200, which is silent.
    std::vector<s16> out = Pull(199);
    EXPECT_FALSE(AXVoiceEnded(v));
    EXPECT_EQ(out[198 * 2], 1000);
    out = Pull(2);
    EXPECT_TRUE(AXVoiceEnded(v));
    EXPECT_EQ(out[0], 1000);  // the last frame sounded
    EXPECT_EQ(out[2], 0);
    AXVoiceFree(v);
  }
  // Two full-scale voices clip at the 16-bit limits, never wrap.
  for (s16 full : {(s16)32767, (s16)-32768}) {
    // The sums are 65534 and -65536; wrapped to 16 bits they would read -2 and 0. Only 32 of the
    // 64 frames are pulled, so neither voice runs out.
    const std::vector<u8> pcm = Pcm(std::vector<s16>(64, full));
    const s32 a = Voice(pcm, 1, 32000), b = Voice(pcm, 1, 32000);
    AXVoiceStart(a);
    AXVoiceStart(b);
    const std::vector<s16> out = Pull(32);
    for (s16 s : out) EXPECT_EQ(s, full);
    AXVoiceFree(a);
    AXVoiceFree(b);
  }
  // Mono output gives equal channels (the average); stereo keeps them apart.
  {
    std::vector<s16> st;
    for (int i = 0; i < 64; ++i) st.insert(st.end(), {1000, 3000});
    const std::vector<u8> pcm = Pcm(st);
    const s32 v = Voice(pcm, 2, 32000, true, 0);
    AXVoiceStart(v);
    std::vector<s16> out = Pull(4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 3000);
    AXSetOutputMode(AX_OUTPUT_MONO);
    out = Pull(4);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[1], 2000);
    AXSetOutputMode(AX_OUTPUT_SURROUND);
    out = Pull(4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 3000);
    AXSetOutputMode(AX_OUTPUT_STEREO);
    AXVoiceFree(v);
  }
  // Pause resumes at its sample.
  {
    std::vector<s16> ramp(400);
    // Each sample is its index plus one, so an output value tells the play position: ten frames
    // end on 10, and playback must resume with 11.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (s16)(i + 1);
    const std::vector<u8> pcm = Pcm(ramp);
    const s32 v = Voice(pcm, 1, 32000);
    AXVoiceStart(v);
    Pull(10);
    AXVoiceSetPause(v, true);
    std::vector<s16> out = Pull(20);
    for (s16 s : out) EXPECT_EQ(s, 0);
    AXVoiceSetPause(v, false);
    out = Pull(3);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[2], 12);
    AXVoiceFree(v);
  }
  // A loop repeats from its loop start, and never ends.
  {
    const std::vector<u8> pcm = Pcm({10, 20, 30, 40});
    // Loop start 1 plays frame 0 once, then repeats the three frames 20, 30, 40.
    const s32 v = Voice(pcm, 1, 32000, true, 1);
    AXVoiceStart(v);
    const std::vector<s16> out = Pull(10);
    const s16 want[] = {10, 20, 30, 40, 20, 30, 40, 20, 30, 40};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i * 2], want[i]) << i;
    Pull(32000);
    EXPECT_FALSE(AXVoiceEnded(v));
    AXVoiceFree(v);
  }
}

TEST_F(AudioTest, ResamplingIsLinearBetweenFrames) {
  const std::vector<u8> pcm = Pcm({0, 1000, 2000, 3000, 4000});
  const s32 v = Voice(pcm, 1, 16000);
  AXVoiceStart(v);
  // Each output frame advances half a source frame, so output 1 is (0 + 1000) / 2 = 500. Six
  // frames reach only position 2.5, clear of the end of the source.
  const std::vector<s16> out = Pull(6);
  const s16 want[] = {0, 500, 1000, 1500, 2000, 2500};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i * 2], want[i]);
}

TEST_F(AudioTest, FadeOutEndsTheVoiceAfterItsBlocks) {
  const std::vector<u8> pcm = Pcm(std::vector<s16>(4000, 10000));
  // The voice loops, so only the fade can end it.
  const s32 v = Voice(pcm, 1, 32000, true, 0);
  AXVoiceStart(v);
  AXVoiceFadeOut(v, 2);
  // One frame short of two blocks, so the voice must still be live; the later pull of two crosses
  // the boundary.
  const std::vector<s16> out = Pull(2 * AX_BLOCK_FRAMES - 1);
  EXPECT_FALSE(AXVoiceEnded(v));
  EXPECT_LT(out[(2 * AX_BLOCK_FRAMES - 2) * 2], out[0]);
  Pull(2);
  EXPECT_TRUE(AXVoiceEnded(v));
}

// Each refusal spoils one field and puts it right before the next, so the final -1 can only come
// from the lack of a free voice.
TEST_F(AudioTest, RefusesUnplayableSourcesAndRunsOutOfVoices) {
  const std::vector<u8> pcm = Pcm(std::vector<s16>(8, 1));
  AXVoiceSource s;
  s.pcm = pcm.data();
  s.frames = 8;
  for (u32 rate : {7999u, 48001u}) {
    s.rate = rate;
    EXPECT_EQ(AXVoiceAcquire(s, 1.0f), -1);
  }
  s.rate = 32000;
  s.loop = true;
  // Eight frames are numbered 0 to 7, so 8 is just past the end.
  s.loopStart = 8;
  EXPECT_EQ(AXVoiceAcquire(s, 1.0f), -1);
  s.loop = false;
  s.channels = 3;
  EXPECT_EQ(AXVoiceAcquire(s, 1.0f), -1);
  s.channels = 1;
  // Acquiring alone takes a voice; none of these is started.
  for (int i = 0; i < AX_MAX_VOICES; ++i) Voice(pcm, 1, 32000);
  EXPECT_EQ(AXVoiceAcquire(s, 1.0f), -1);
}

TEST_F(AudioTest, StopInEndsTheVoicesOfAMemoryRange) {
  const std::vector<u8> a = Pcm(std::vector<s16>(100, 1)), b = Pcm(std::vector<s16>(100, 2));
  const s32 va = Voice(a, 1, 32000, true, 0), vb = Voice(b, 1, 32000, true, 0);
  AXVoiceStart(va);
  AXVoiceStart(vb);
  // The range is two bytes inside a's samples, not at their start: overlapping the buffer is
  // enough. The result counts the voices stopped.
  EXPECT_EQ(AXVoiceStopIn(a.data() + 10, 2), 1u);
  EXPECT_TRUE(AXVoiceEnded(va));
  EXPECT_FALSE(AXVoiceEnded(vb));
  EXPECT_EQ(Pull(1)[0], 2);
}

// Reads the value through user on every call, so a test can change the movie's level between
// pulls.
void MovieSource(s16* stereo, u32 frames, void* user) {
  const s16 v = *static_cast<s16*>(user);
  for (u32 i = 0; i < frames * 2; ++i) stereo[i] = v;
}

TEST_F(AudioTest, OutputSumsTheMixAndTheMovieWithSaturation) {
  const std::vector<u8> pcm = Pcm(std::vector<s16>(64, 30000));
  const s32 v = Voice(pcm, 1, 32000);
  AXVoiceStart(v);
  s16 movie = 30000;
  AISetSource(AI_SOURCE_MOVIE, MovieSource, &movie);
  EXPECT_EQ(Pull(1)[0], 32767);
  movie = -1000;
  EXPECT_EQ(Pull(1)[1], 29000);
  // A stopped output is silent and holds its sources where they are.
  AIReset();
  EXPECT_EQ(Pull(1)[0], 0);
  AIInit(nullptr);
  AIInit(nullptr);
  // 30000 - 1000 shows that both sources survived the reset; losing the movie would give 30000,
  // losing the voice -1000.
  EXPECT_EQ(Pull(1)[0], 29000);
}

TEST_F(AudioTest, TheRunLoopPullsOneFrameOfOutputPerFrame) {
  // 1600 frames at 32 kHz last exactly three frames of 1/60 s, so the fourth finds the voice
  // finished.
  const std::vector<u8> pcm = Pcm(std::vector<s16>(1600, 500));
  const s32 v = Voice(pcm, 1, 32000);
  AXVoiceStart(v);
  u32 total = 0, frames = 0;
  for (int i = 0; i < 3; ++i) {
    AIHost_Frame(1.0 / 60.0);
    const s16* out = AIHost_LastFrame(&frames);
    EXPECT_EQ(out[0], 500);
    total += frames;
  }
  EXPECT_EQ(total, 1600u);  // 3 x 533.33, the fractions carried
  AIHost_Frame(1.0 / 60.0);
  EXPECT_TRUE(AXVoiceEnded(v));  // sounds end without a device
}

TEST(AudioResample, ConvertsBetweenRatesAcrossCalls) {
  const s16 in[] = {0, 100, 200, 300};
  s16 out[16];
  u64 phase = 0;
  // Holds the final input frame of the previous call, one sample per channel, to interpolate from.
  s16 last[1] = {0};
  // 16 kHz to 32 kHz: twice the frames, halfway values between.
  u32 n = AIResampleLinear(in, 4, 1, 16000, 32000, &phase, last, out, 16);
  EXPECT_EQ(n, 8u);
  // Output starts from last, one input frame behind: 0 to 0 gives 0, 0, then 0 to 100 gives 0, 50.
  // The 300 only becomes the starting point in the next call, which yields 300 and 350.
  const s16 want[] = {0, 0, 0, 50, 100, 150, 200, 250};
  for (u32 i = 0; i < n; ++i) EXPECT_EQ(out[i], want[i]) << i;
  const s16 more[] = {400};
  n = AIResampleLinear(more, 1, 1, 16000, 32000, &phase, last, out, 16);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[1], 350);
}

// Runs without the fixture, so the opening calls may meet modules that are already down.
TEST(AudioRepeat, InitAndQuitAreSafeToRepeat) {
  AXQuit();
  MIXQuit();
  AIReset();
  AIInit(nullptr);
  AIInit(nullptr);
  AXInit();
  AXInit();
  EXPECT_TRUE(AXIsInit());
  EXPECT_TRUE(AICheckInit());
  MIXQuit();
  AXQuit();
  AXQuit();
  AIReset();
  AIReset();
  EXPECT_FALSE(AXIsInit());
  EXPECT_FALSE(AICheckInit());
}

}  // namespace
