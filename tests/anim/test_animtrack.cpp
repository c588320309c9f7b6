// Key tracks: every key type's value and derivatives, segment finding with clamping,
// wrapping and the key cursor, the quantised rotations and the path queries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/animtrack.h"
#include "tests/anim/tracktestutil.h"

namespace {

using vaps::TrackKey;
typedef std::vector<float> Floats;

constexpr float kUntouched = 99.0f;
const float kHalf = std::sqrt(0.5f);

void ExpectFloats(const float* got, const Floats& want, float tol, const char* what) {
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

// One key type over a segment from key A (time 0) to key B: the value at fractions 0,
// 0.5 and 1, and the derivatives where the type has them (empty: none, the output
// stays untouched).
struct KeyRow {
  uint32_t type;
  float timeB;
  std::vector<double> a, b;
  Floats value[3] = {};
  Floats d[3] = {};
  Floats d2[3] = {};
  float tol = 1e-6f;
};

// Rotations from (0, 0, 0, 1) to (0, 0, 1, 0): a quarter turn about z halfway.
const Floats kQ0 = {0, 0, 0, 1}, kQh = {0, 0, kHalf, kHalf}, kQ1 = {0, 0, 1, 0};
// A cubic in x with the control values 0, 3, 9, 6 and constant 1 in y: value, first and
// second derivative at f = 0, 0.5 and 1.
const Floats kCubic[3] = {{0, 1, 0}, {5.25f, 1, 0}, {6, 1, 0}};
const Floats kCubicD[3] = {{9, 0, 0}, {9, 0, 0}, {-9, 0, 0}};
const Floats kCubicD2[3] = {{18, 0, 0}, {-18, 0, 0}, {-54, 0, 0}};

std::vector<KeyRow> KeyRows() {
  const Floats lin[3] = {{0, 1, 2}, {2, 3, 6}, {4, 5, 10}};
  const Floats linD = {4, 4, 8};
  std::vector<KeyRow> rows = {
      {kKeyLinF, 3, {2}, {6}, {{2}, {4}, {6}}},
      {kKeyLinV, 3, {0, 1, 2}, {4, 5, 10}, {lin[0], lin[1], lin[2]}, {linD, linD, linD}},
      {kKeyLinQ, 3, {0, 0, 0, 1}, {0, 0, 1, 0}, {kQ0, kQh, kQ1}},
      {kKeyLinQV,
       3,
       {0, 0, 0, 1, 0, 0, 0},
       {0, 0, 1, 0, 2, 4, 6},
       {{0, 0, 0, 1, 0, 0, 0}, {0, 0, kHalf, kHalf, 1, 2, 3}, {0, 0, 1, 0, 2, 4, 6}}},
      // Tangents over a 3-tick segment: P1 = P0 + out, P2 = P3 + in.
      {kKeyBezF, 3, {0, 3, 0}, {3, 0, 6}, {{0}, {5.25f}, {6}}},
      {kKeyBezV,
       3,
       {0, 0, 0, 3, 0, 0, 0, 1, 0},
       {3, 0, 0, 0, 0, 0, 6, 1, 0},
       {kCubic[0], kCubic[1], kCubic[2]},
       {kCubicD[0], kCubicD[1], kCubicD[2]},
       {kCubicD2[0], kCubicD2[1], kCubicD2[2]}},
      {6, 3, {}, {}, {}},
      {7, 3, {}, {}, {}},
      {kKeyTcbQ, 3, {1, 2, 3, 4, 5, 0, 0, 0, 1}, {5, 4, 3, 2, 1, 0, 0, 1, 0}, {kQ0, kQh, kQ1}},
      // Absolute control points: A's out and B's in.
      {kKeySplV,
       3,
       {0, 1, 0, -5, -5, -5, 3, 1, 0},
       {6, 1, 0, 9, 1, 0, 7, 7, 7},
       {kCubic[0], kCubic[1], kCubic[2]},
       {kCubicD[0], kCubicD[1], kCubicD[2]},
       {kCubicD2[0], kCubicD2[1], kCubicD2[2]}},
      {kKeyNote, 3, {1, 2, 3, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0}, {}},
      {kKeyLinQ16, 3, {0, 0, 0, 1}, {0, 0, 1, 0}, {kQ0, kQh, kQ1}},
      {kKeyLinV2, 3, {0, 1, 2}, {4, 5, 10}, {lin[0], lin[1], lin[2]}, {linD, linD, linD}},
      {kKeyBezV2, 3, {0, 0, 0, 3, 0, 0, 0, 1, 0}, {3, 0, 0, 0, 0, 0, 6, 1, 0}, {kCubic[0], kCubic[1], kCubic[2]}},
      {kKeyLinQ8, 3, {0, 0, 0, 1}, {0, 0, 1, 0}, {kQ0, kQh, kQ1}},
      // Catmull-Rom: x through 0, 1, 2, 3 (a line); y through 0, 0, 1, 0.
      {kKeyCatV,
       3,
       {1, 0, 0, 0, 0, 0, 9, 9, 9},
       {2, 1, 0, 9, 9, 9, 3, 0, 0},
       {{1, 0, 0}, {1.5f, 0.5625f, 0}, {2, 1, 0}},
       {{1, 0.5f, 0}, {1, 1.375f, 0}, {1, 0, 0}}},
      // Three steps of 160 ticks; x, y and z carry w's low bits, so they are 3 / 32767
      // where the other keys hold 0.
      {kKeyLinQ14, 480, {0, 0, 0, 1}, {0, 0, 1, 0}, {kQ0, kQh, kQ1}, {}, {}, 4e-4f},
      {kKeyStpV, 3, {1, 2, 3}, {4, 5, 6}, {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}},
  };
  return rows;
}

TEST(AnimKeyTypes, EveryTypeAtFractionsZeroHalfAndOne) {
  const std::vector<KeyRow> rows = KeyRows();
  ASSERT_EQ(rows.size(), (size_t)kAnimKeyTypes);
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "key type " << row.type);
    const TestTrack t = MakeTrack(row.type, 0, {{0, row.a}, {row.timeB, row.b}});
    const bool evaluates = !row.value[0].empty() || row.type == kKeyNote;
    EXPECT_EQ(AnimKeyType_Interpolator(row.type) != nullptr, evaluates);
    EXPECT_EQ(AnimKeyType_InterpolatorD(row.type) != nullptr, !row.d[0].empty());
    EXPECT_EQ(AnimKeyType_InterpolatorD2(row.type) != nullptr, !row.d2[0].empty());
    for (int i = 0; i < 3; ++i) {
      float time = row.timeB * 0.5f * (float)i;
      const float want = evaluates ? 0.5f * (float)i : 0.0f;
      float out[8], d[8], d2[8];
      std::fill(out, out + 8, kUntouched);
      std::fill(d, d + 8, kUntouched);
      std::fill(d2, d2 + 8, kUntouched);
      u16 cursor = 0;
      EXPECT_EQ(AnimTrack_Interp(t, &cursor, &time, out), want);
      EXPECT_EQ(AnimTrack_InterpD(t, &cursor, time, d), row.d[0].empty() ? 0.0f : want);
      EXPECT_EQ(AnimTrack_InterpD2(t, &cursor, time, d2), row.d2[0].empty() ? 0.0f : want);
      ExpectFloats(out, row.value[i], row.tol, "value");
      ExpectFloats(d, row.d[i], row.tol, "derivative");
      ExpectFloats(d2, row.d2[i], row.tol, "second derivative");
      // Nothing past the type's output is written.
      EXPECT_EQ(out[row.value[i].size()], kUntouched);
      EXPECT_EQ(d[row.d[i].size()], kUntouched);
      EXPECT_EQ(d2[row.d2[i].size()], kUntouched);
    }
  }
  EXPECT_EQ(AnimKeyType_Interpolator(kAnimKeyTypes), nullptr);
  EXPECT_EQ(AnimKeyType_FindClosest(255), nullptr);
}

TEST(AnimKeyTypes, WriterKeySizesHoldWhatEachTypeReads) {
  for (uint32_t type = 0; type < kAnimKeyTypes; ++type)
    EXPECT_GE(4 * vaps::TrackKeyWords(type), (int)AnimKey_aKeyBytes[type]) << type;
  EXPECT_EQ(4 * vaps::TrackKeyWords(kKeySplV, true), (int)sizeof(KeySplV));
}

TEST(AnimKeyTypes, QuantisedRotationsDecodeWithoutRenormalising) {
  KeyLinQ8 q8 = {0.0f, {127, -127, 0, 64}};
  const Q_t r8 = KeyLinQ8_Decode(&q8);
  EXPECT_EQ(r8.x, 1.0f);
  EXPECT_EQ(r8.y, -1.0f);
  EXPECT_EQ(r8.z, 0.0f);
  EXPECT_EQ(r8.w, 64.0f / 127.0f);

  KeyLinQ16 q16 = {0.0f, {32767, -32767, 0, -16384}};
  const Q_t r16 = KeyLinQ16_Decode(&q16);
  EXPECT_EQ(r16.x, 1.0f);
  EXPECT_EQ(r16.y, -1.0f);
  EXPECT_EQ(r16.w, -16384.0f / 32767.0f);

  // w's high byte is byte 6; its low bits come from the low two bits of bytes 1, 3 and 5.
  KeyLinQ14 q14 = {{0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80}, 3};
  Q_t r14 = KeyLinQ14_Decode(&q14);
  EXPECT_EQ(r14.x, 1.0f);
  EXPECT_EQ(r14.y, 0.0f);
  EXPECT_EQ(r14.z, 0.0f);
  EXPECT_EQ(r14.w, (float)(s16)0x80C0 / 32767.0f);
  KeyLinQ14 bits = {{0x00, 0x02, 0x00, 0x01, 0xFF, 0xFE, 0x12}, 0};
  r14 = KeyLinQ14_Decode(&bits);
  EXPECT_EQ(r14.x, 2.0f / 32767.0f);
  EXPECT_EQ(r14.y, 1.0f / 32767.0f);
  EXPECT_EQ(r14.z, -2.0f / 32767.0f);
  EXPECT_EQ(r14.w, (float)0x1298 / 32767.0f);  // 0x12 << 8 | 2 << 6 | 1 << 4 | 2 << 2

  // The time byte counts steps of 160 ticks.
  const TestTrack t = MakeTrack(kKeyLinQ14, 0, {{0, {0, 0, 0, 1}}, {4800, {0, 0, 0, 1}}});
  EXPECT_EQ(AnimTrack_KeyTime(t, 1), 4800.0f);
  EXPECT_EQ(t.bytes[8 + 8 + 7], 30);
}

// A float track whose value is its time.
TestTrack Ramp(std::vector<float> times, uint8_t flags) {
  std::vector<TrackKey> keys;
  for (float t : times) keys.push_back({t, {t}});
  return MakeTrack(kKeyLinF, flags, keys);
}

float Sample(const AnimTrack* t, u16* cursor, float time) {
  float out = kUntouched;
  AnimTrack_Interp(t, cursor, &time, &out);
  return out;
}

TEST(AnimTrackSlice, ClampsBeforeTheFirstAndAfterTheLastKey) {
  for (const std::vector<float>& times : {std::vector<float>{100, 300}, std::vector<float>{100, 200, 300}}) {
    SCOPED_TRACE(times.size());
    const TestTrack t = Ramp(times, 0);
    u16 cursor = 1;
    float time = 50, out;
    EXPECT_EQ(AnimTrack_Interp(t, &cursor, &time, &out), 0.0f);
    EXPECT_EQ(out, 100.0f);
    EXPECT_EQ(cursor, times.size() == 2 ? 1 : 0);
    time = 1000;
    EXPECT_EQ(AnimTrack_Interp(t, &cursor, &time, &out), 1.0f);
    EXPECT_EQ(out, 300.0f);
    EXPECT_EQ(time, 1000.0f);  // no write-back without bit 5
    // After the last key of three or more, the cursor is left at the last key.
    EXPECT_EQ(cursor, times.size() == 2 ? 1 : 2);
    EXPECT_EQ(Sample(t, &cursor, 300), 300.0f);  // the last key's own time
  }
}

TEST(AnimTrackSlice, WrapsOverTheSpanAndWritesTheTimeBackWithBit5) {
  struct Case {
    uint8_t flags;
    float time, value, timeAfter;
  } cases[] = {
      {0x04, 6000, 1200, 6000},    // after the last key, wrapping
      {0x24, 6000, 1200, 1200},    // the same, written back
      {0x24, 4800, 0, 0},          // the last key's time wraps to the first
      {0x01, -1200, 3600, -1200},  // before the first key
      {0x21, -6000, 3600, 3600},   // more than a span before: still inside the keys
      {0x20, -6000, 0, 0},         // clamping maps the time to the first key's
      {0x08, 10000, 400, 10000},   // any wrap mode wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << (int)c.flags << " time " << c.time);
    for (size_t n : {2, 3}) {
      const TestTrack t = Ramp(n == 2 ? std::vector<float>{0, 4800} : std::vector<float>{0, 2400, 4800}, c.flags);
      u16 cursor = 0;
      float time = c.time, out;
      AnimTrack_Interp(t, &cursor, &time, &out);
      EXPECT_EQ(out, c.value);
      EXPECT_EQ(time, c.timeAfter);
    }
  }
}

TEST(AnimTrackSlice, CursorWalksBothWaysFromWhereItWasLeft) {
  const TestTrack t = Ramp({0, 100, 200, 300, 400, 500}, 0);
  u16 cursor = 0;
  EXPECT_EQ(Sample(t, &cursor, 450), 450.0f);
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(Sample(t, &cursor, 600), 500.0f);
  EXPECT_EQ(cursor, 5);  // left at the end
  EXPECT_EQ(Sample(t, &cursor, 50), 50.0f);
  EXPECT_EQ(cursor, 0);  // stepped back
  EXPECT_EQ(Sample(t, &cursor, 250), 250.0f);
  EXPECT_EQ(cursor, 2);
  // A time on a key ends the segment before it; a cursor past the keys starts at the end.
  EXPECT_EQ(Sample(t, &cursor, 300), 300.0f);
  EXPECT_EQ(cursor, 2);
  cursor = 60000;
  EXPECT_EQ(Sample(t, &cursor, 150), 150.0f);
  EXPECT_EQ(cursor, 1);

  // The slice itself: the keys of the segment and the fraction.
  float time = 125, f;
  const u8 *a, *b;
  EXPECT_EQ(AnimTrack_Slice(t, 4, &time, &f, &a, &b), 1u);
  EXPECT_EQ(a, AnimTrack_Key(t, 1));
  EXPECT_EQ(b, AnimTrack_Key(t, 2));
  EXPECT_EQ(f, 0.25f);
}

TEST(AnimTrackSlice, StepKeysHoldUntilTheFractionIsExactlyOne) {
  const TestTrack t = MakeTrack(kKeyStpV, 0, {{0, {1, 1, 1}}, {100, {2, 2, 2}}, {200, {3, 3, 3}}});
  const struct {
    float time, x;
  } cases[] = {{0, 1}, {99.99f, 1}, {100, 2}, {100.01f, 2}, {199.99f, 2}, {200, 3}, {250, 3}};
  for (const auto& c : cases) {
    u16 cursor = 0;
    float time = c.time, out[3];
    AnimTrack_Interp(t, &cursor, &time, out);
    EXPECT_EQ(out[0], c.x) << c.time;
  }
}

TEST(AnimTrackSlice, DegenerateTracksAreDefined) {
  float out[3] = {kUntouched, kUntouched, kUntouched};
  u16 cursor = 7;
  float time = 50;

  // Empty: output and cursor stay.
  TestTrack empty = Ramp({}, 0);
  EXPECT_EQ(AnimTrack_Interp(empty, &cursor, &time, out), 0.0f);
  EXPECT_EQ(out[0], kUntouched);
  EXPECT_EQ(cursor, 7);
  float f = 5;
  const u8 *a = nullptr, *b = nullptr;
  EXPECT_EQ(AnimTrack_Slice(empty, 7, &time, &f, &a, &b), 7u);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(a, nullptr);

  // One key: its value, fraction 0, cursor unchanged.
  EXPECT_EQ(AnimTrack_Interp(Ramp({10}, 0x25), &cursor, &time, out), 0.0f);
  EXPECT_EQ(out[0], 10.0f);
  EXPECT_EQ(cursor, 7);

  // Keys at one time: fraction 0, and a wrap over no span clamps.
  for (size_t n : {2, 3}) {
    const TestTrack same = Ramp(std::vector<float>(n, 10.0f), 0x2F);
    time = 30;
    cursor = 0;
    const float fr = AnimTrack_Interp(same, &cursor, &time, out);
    EXPECT_TRUE(fr == 0.0f || fr == 1.0f);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(time, 10.0f);
  }
  const TestTrack flat = MakeTrack(kKeyLinF, 0, {{0, {1}}, {5, {2}}, {5, {3}}, {9, {4}}});
  cursor = 1;
  time = 5;
  EXPECT_EQ(AnimTrack_Interp(flat, &cursor, &time, out), 0.0f);
  EXPECT_EQ(out[0], 2.0f);

  // A key count above the stored count is cut to it.
  vaps::TrackDesc d;
  d.type = kKeyLinF;
  d.count = 50;
  d.keys = {{0, {0}}, {100, {100}}, {200, {200}}};
  const TestTrack cut = MakeTrack(d);
  EXPECT_EQ(AnimTrack_NumKeys(cut), 3u);
  EXPECT_EQ(Sample(cut, &cursor, 1000), 200.0f);
  EXPECT_EQ(cursor, 2);

  // Keys too small for their type, and types without a value function: nothing.
  d = vaps::TrackDesc();
  d.type = kKeyLinV;
  d.keyWords = 2;
  d.keys = {{0, {1, 2, 3}}, {100, {4, 5, 6}}};
  const TestTrack small = MakeTrack(d);
  std::fill(out, out + 3, kUntouched);
  cursor = 1;
  time = 50;
  const TestTrack type6 = MakeTrack(6, 0x20, {{0, {}}, {100, {}}});
  const TestTrack type7 = MakeTrack(7, 0x20, {{0, {}}, {100, {}}});
  for (const AnimTrack* t : {(const AnimTrack*)small, (const AnimTrack*)type6, (const AnimTrack*)type7}) {
    EXPECT_EQ(AnimTrack_Interp(t, &cursor, &time, out), 0.0f);
    EXPECT_EQ(AnimTrack_InterpD(t, &cursor, time, out), 0.0f);
    EXPECT_EQ(out[0], kUntouched);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(time, 50.0f);
  }
}

TEST(AnimTrack, SizeAndPreparedBit) {
  AnimTrack t = {};
  t.keyWords = 3;
  t.numStoredKeys = 10;
  t.numKeys = 4;
  EXPECT_EQ(AnimTrack_Sizeof(&t), 128u);
  AnimTrack_Prepare(&t, 1.0f, 2.0f);
  EXPECT_EQ(t.flags, kAnimTrackPrepared);
  AnimTrack_Prepare(&t, 0.0f, 0.0f);
  EXPECT_EQ(t.flags, kAnimTrackPrepared);

  EXPECT_EQ(AnimTrack_Check(&t, 127), std::string("track keys outside the record"));
  EXPECT_EQ(AnimTrack_Check(&t, 128), nullptr);
  EXPECT_EQ(AnimTrack_Check(&t, 7), std::string("track cut short"));
}

TEST(AnimTrack, SplineNormalsSlerpByTheFraction) {
  const TestTrack t =
      MakeTrack(kKeySplV, 0, {{0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}}, {100, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}}});
  EXPECT_EQ(t.bytes[1], 13);
  u16 cursor = 0;
  float n[3];
  EXPECT_EQ(SplVTrack_InterpN(t, &cursor, 50, n), 0.5f);
  ExpectFloats(n, {kHalf, kHalf, 0}, 1e-6f, "normal");
  // Without normals: nothing.
  const TestTrack plain =
      MakeTrack(kKeySplV, 0, {{0, {0, 0, 0, 0, 0, 0, 0, 0, 0}}, {100, {1, 0, 0, 1, 0, 0, 1, 0, 0}}});
  n[0] = kUntouched;
  EXPECT_EQ(SplVTrack_InterpN(plain, &cursor, 50, n), 0.0f);
  EXPECT_EQ(n[0], kUntouched);
}

// A straight path along x: key i at (10 i, 0, 0) at time 100 i.
TestTrack Path(uint32_t type, int n) {
  std::vector<TrackKey> keys;
  for (int i = 0; i < n; ++i) {
    const double x = 10.0 * i;
    if (type == kKeySplV)
      keys.push_back({100.0f * (float)i, {x, 0, 0, x, 0, 0, x, 0, 0}});
    else
      keys.push_back({100.0f * (float)i, {0, 0, 0, 0, 0, 0, x, 0, 0}});
  }
  return MakeTrack(type, 0, keys);
}

TEST(AnimTrackPaths, ClosestPointOverEverySegmentFromTheCursorOrInAWindow) {
  for (uint32_t type : {(uint32_t)kKeyBezV, (uint32_t)kKeySplV}) {
    SCOPED_TRACE(type);
    const TestTrack t = Path(type, 20);
    const V_t p = {45, 3, 0};
    float time = -1, dist = -1;
    EXPECT_EQ(AnimTrack_FindClosest(t, &p, nullptr, 0, &time, &dist), 1);
    EXPECT_EQ(time, 450.0f);
    EXPECT_EQ(dist, 9.0f);  // squared

    // From the cursor on: segments 5 to 18; the point lies before the first one.
    u16 cursor = 5;
    EXPECT_EQ(AnimTrack_FindClosest(t, &p, &cursor, 0, &time, &dist), 0);
    EXPECT_EQ(cursor, 5);
    EXPECT_EQ(time, 500.0f);
    EXPECT_EQ(dist, 25.0f + 9.0f);

    // Window 2 around cursor 5: segments 3 to 6 only.
    const struct {
      V_t point;
      int result;
      u16 cursor;
      float time, dist;
    } cases[] = {
        {{45, 3, 0}, 1, 4, 450, 9},             // inside the window
        {{15, 4, 0}, 0, 3, 300, 15 * 15 + 16},  // before the window's start
        {{95, 0, 0}, 0, 6, 700, 25 * 25},       // beyond its end
        {{30, 5, 0}, 1, 3, 300, 25},            // on the first key, not before it
        {{70, 0, 1}, 1, 6, 700, 1},             // on the last key, not beyond it
    };
    for (const auto& c : cases) {
      cursor = 5;
      EXPECT_EQ(AnimTrack_FindClosest(t, &c.point, &cursor, 2, &time, &dist), c.result) << c.point.x;
      EXPECT_EQ(cursor, c.cursor) << c.point.x;
      EXPECT_EQ(time, c.time) << c.point.x;
      EXPECT_EQ(dist, c.dist) << c.point.x;
    }

    // A window at the track's ends, and a cursor past the keys: nothing measured.
    cursor = 1;
    const V_t start = {-5, 0, 0};
    EXPECT_EQ(AnimTrack_FindClosest(t, &start, &cursor, 2, &time, &dist), 0);
    EXPECT_EQ(cursor, 0);
    cursor = 19;
    EXPECT_EQ(AnimTrack_FindClosest(t, &p, &cursor, 0, &time, &dist), 0);
    EXPECT_EQ(cursor, 19);
    EXPECT_EQ(dist, 1e8f);
  }

  // Types without a closest-point function write nothing.
  const TestTrack line = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {100, {10, 0, 0}}});
  float time = -1, dist = -1;
  const V_t p = {5, 0, 0};
  EXPECT_EQ(AnimTrack_FindClosest(line, &p, nullptr, 0, &time, &dist), 0);
  EXPECT_EQ(time, -1.0f);
  EXPECT_EQ(dist, -1.0f);
}

TEST(AnimTrackPaths, SphereHitsTheFirstSegmentItTouches) {
  const TestTrack t = MakeTrack(kKeyLinV, 0, {{0, {0, 0, 0}}, {100, {10, 0, 0}}, {200, {20, 0, 0}}, {300, {30, 0, 0}}});
  Sphere s = {{25, 3, 0}, 4};
  float time = -1, dist = -1;
  EXPECT_EQ(AnimTrack_HitSphere(t, &s, &time, &dist), 1);
  EXPECT_EQ(time, 250.0f);
  EXPECT_EQ(dist, 9.0f);
  s = {{15, 3, 0}, 40};  // touches every segment: the first wins
  EXPECT_EQ(AnimTrack_HitSphere(t, &s, &time, &dist), 1);
  EXPECT_EQ(time, 100.0f);
  s = {{25, 5, 0}, 4};
  time = -1;
  EXPECT_EQ(AnimTrack_HitSphere(t, &s, &time, &dist), 0);
  EXPECT_EQ(time, -1.0f);
}

}  // namespace
