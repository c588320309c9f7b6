// The track writer: the text form, the stored bytes and the errors it reports.
#include <gtest/gtest.h>

#include <string>

#include "anim/notetrack.h"
#include "tests/anim/tracktestutil.h"

namespace {

// Comparing the two routes alone would miss an error they share, so the bytes are also spelled
// out: an 8-byte header, then two keys of four big-endian floats, a time and three values. The
// second key's time, 4800, is 0x45960000.
TEST(TrackWriter, TextAndCodeGiveTheSameBigEndianBytes) {
  vaps::ByteVec fromText;
  std::string error;
  ASSERT_TRUE(vaps::BuildTrackFromText(R"(
    # a rising ramp
    track KeyLinV
    flags 0x25
    key 0    1 2 3
    key 4800 4 5 6.5   # the last key
  )",
                                       &fromText, &error))
      << error;
  const TestTrack code = MakeTrack(kKeyLinV, 0x25, {{0, {1, 2, 3}}, {4800, {4, 5, 6.5}}});
  EXPECT_EQ(fromText, code.bytes);
  EXPECT_EQ(fromText, (vaps::ByteVec{1,    4,    0x25, 0, 0,    2,    0,    2,    0,    0,    0,    0,    0x3F, 0x80,
                                     0,    0,    0x40, 0, 0,    0,    0x40, 0x40, 0,    0,    0x45, 0x96, 0,    0,
                                     0x40, 0x80, 0,    0, 0x40, 0xA0, 0,    0,    0x40, 0xD0, 0,    0}));

  // Types by number, key size and evaluated count given; notes with their words.
  ASSERT_TRUE(vaps::BuildTrackFromText("track 10\nkeywords 10\ncount 1\nkey 100 0.5 0.25 -1 0x200 1 2 0x1C81873A 4\n",
                                       &fromText, &error))
      << error;
  // The key line gives nine words and the key size is ten, so the header is followed by one key of
  // 40 bytes whose last word must be filled in.
  ASSERT_EQ(fromText.size(), 8u + 40u);
  const AnimTrack* t = reinterpret_cast<const AnimTrack*>(fromText.data());
  EXPECT_EQ(t->keyWords, 10);
  EXPECT_EQ((u16)t->numKeys, 1);
  const KeyNote* note = reinterpret_cast<const KeyNote*>(AnimTrack_Key(t, 0));
  EXPECT_EQ((f32)note->time, 100.0f);
  EXPECT_EQ((f32)note->timeScale, -1.0f);
  EXPECT_EQ((u32)note->flags, kNoteFlagScriptCall);
  EXPECT_EQ((u32)note->scriptCrc, 0x1C81873Au);
  EXPECT_EQ((u32)note->messageCrc, 4u);
  EXPECT_EQ(be_load<u32>(&fromText[8 + 36]), 0u);  // padded to the key size

  // A camera's channel goes into the header's fourth byte.
  ASSERT_TRUE(vaps::BuildTrackFromText("track KeyLinF\nchannel 4\nkey 0 1\n", &fromText, &error)) << error;
  EXPECT_EQ(fromText[3], 4);
}

TEST(TrackWriter, QuantisedRotationsRoundTrip) {
  // This format stores time in steps of 160 ticks: 320 is 2 steps and 40800 is 255, the largest
  // allowed. Both are whole steps, so the times below come back exactly, while the rotations may
  // be off by their rounding.
  const TestTrack t = MakeTrack(kKeyLinQ14, 0, {{320, {0.5, -0.25, 1, -0.99}}, {40800, {0, 0, 0, -1}}});
  ASSERT_EQ(t.bytes.size(), 8u + 16u);
  for (u32 i = 0; i < 2; ++i) {
    const Q_t q = KeyLinQ14_Decode(reinterpret_cast<const KeyLinQ14*>(AnimTrack_Key(t, i)));
    const float want[2][4] = {{0.5f, -0.25f, 1, -0.99f}, {0, 0, 0, -1}};
    EXPECT_NEAR(q.x, want[i][0], 1.0f / 8000);
    EXPECT_NEAR(q.y, want[i][1], 1.0f / 8000);
    EXPECT_NEAR(q.z, want[i][2], 1.0f / 8000);
    EXPECT_NEAR(q.w, want[i][3], 1.0f / 8000);
  }
  EXPECT_EQ(AnimTrack_KeyTime(t, 0), 320.0f);
  EXPECT_EQ(AnimTrack_KeyTime(t, 1), 40800.0f);

  const TestTrack q8 = MakeTrack(kKeyLinQ8, 0, {{0, {1, -1, 0.5, 0}}});
  // The components start at byte 12, after the header and a 4-byte time. They are scaled by 127: 1
  // gives 0x7F, -1 gives 0x81, and 0.5 gives 63.5, rounded to 64.
  EXPECT_EQ(vaps::ByteVec(q8.bytes.begin() + 12, q8.bytes.end()), (vaps::ByteVec{0x7F, 0x81, 64, 0}));
  const TestTrack q16 = MakeTrack(kKeyLinQ16, 0, {{0, {1, -1, 0, 0}}});
  // Here the scale is 32767, so 1 is 0x7FFF and -1 is 0x8001, high byte first.
  EXPECT_EQ(vaps::ByteVec(q16.bytes.begin() + 12, q16.bytes.end()), (vaps::ByteVec{0x7F, 0xFF, 0x80, 1, 0, 0, 0, 0}));
}

TEST(TrackWriter, ErrorsNameTheLineOrTheKey) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"key 0 1\n", "line 1: a track description starts with: track <key type>"},
      {"track KeyLinX\n", "line 1: track <key type>"},
      {"track 18\n", "line 1: track <key type>"},
      {"track KeyLinF\nflags 300\n", "line 2: flags <0 to 255>"},
      {"track KeyLinF\nchannel -1\n", "line 2: channel <0 to 255>"},
      {"track KeyLinF\nkey 0 1 x\n", "line 2: not a number: x"},
      {"track KeyLinF\nspeed 2\n", "line 2: unknown statement: speed"},
      {"track KeyLinF\ntrack KeyLinV\n", "line 2: one track per description"},
      {"track KeyLinV\nkey 0 1 2 3\nkey 1 1 2\nkey 2 1 2 3\n", "line 3: key 1: takes 3 values, not 2"},
      {"track KeyLinQ8\nkey 0 0 0 0 1.5\n", "line 2: key 0: rotation component outside [-1, 1]"},
      {"track KeyLinQ14\nkey 41000 0 0 0 1\n", "line 2: key 0: time past 255 steps of 160 ticks"},
      {"track KeyNote\nkey 0 0 0 0 -1 0 0 0 0\n", "line 2: key 0: note word is not a 32-bit number"},
      {"# nothing\n", "line 1: no track"},
  };
  // Each case must fail and give its exact message, so the first error found has to be the one
  // named.
  for (const auto& c : cases) {
    vaps::ByteVec out;
    std::string error;
    EXPECT_FALSE(vaps::BuildTrackFromText(c.text, &out, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
