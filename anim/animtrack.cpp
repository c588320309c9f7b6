/*
 * Samples and searches keyed curves that are read in place from big-endian records. A sampling
 * call hands its cursor and time to AnimTrack_Slice, which picks two neighbouring keys and a
 * fraction between them; the key type's function turns these into values. The cursor belongs to
 * the caller and only says where the search starts, so a stale one mainly costs extra steps. The
 * two path searches walk the segments themselves, without AnimTrack_Slice.
 */
#include "anim/animtrack.h"

#include <cmath>

#include "core/qornsphere.h"
#include "resources/rominstance.h"

namespace {

// Wraps t into [first, last] over the track's span.
float Wrap(float t, float first, float span) {
  float r = std::fmod(span + t - first, span);
  // A time more than a span before the first key leaves a negative remainder.
  if (r < 0.0f) r += span;
  return first + r;
}

float Fraction(float t, float ta, float tb) { return tb != ta ? (t - ta) / (tb - ta) : 0.0f; }

// True when the track's keys are large enough for what its type reads.
bool KeysFit(const AnimTrack* t, u32 bytes) { return 4 * (u32)t->keyWords >= bytes; }
// The type is tested before it indexes the size table, so a type byte out of range fails instead
// of reading past the table.
bool KeysFit(const AnimTrack* t) { return t->keyType < kAnimKeyTypes && KeysFit(t, AnimKey_aKeyBytes[t->keyType]); }

// Samples with one of the type's functions; nothing without one.
float Evaluate(AnimInterpolator fn, const AnimTrack* t, u16* cursor, float* time, float* out) {
  // AnimTrack_Slice gives null keys for an empty track, so the count is tested before fn can read
  // them.
  if (!fn || !KeysFit(t) || AnimTrack_NumKeys(t) == 0) return 0.0f;
  float f;
  const u8 *a, *b;
  *cursor = (u16)AnimTrack_Slice(t, *cursor, time, &f, &a, &b);
  fn(f, a, b, out);
  return f;
}

// The point of a path key: at byte 4, but for Bezier keys after their tangents.
V_t PathPoint(const u8* key, u32 type = kKeySplV) {
  const u32 at = type == kKeyBezV ? offsetof(KeyBezV, value) : offsetof(KeySplV, value);
  return reinterpret_cast<const be_V*>(key + at)->get();
}

// Rom instances check their tracks as they are loaded.
[[maybe_unused]] const bool kRomTracksChecked = (RomInstance_pCheckTrack = AnimTrack_Check, true);

}  // namespace

u32 AnimTrack_Slice(const AnimTrack* t, u32 cursor, float* time, float* fraction, const u8** keyA, const u8** keyB) {
  const u32 n = AnimTrack_NumKeys(t);
  *fraction = 0.0f;
  if (n == 0) {
    *keyA = *keyB = nullptr;
    return cursor;
  }
  if (n == 1) {
    *keyA = *keyB = AnimTrack_Key(t, 0);
    return cursor;
  }

  const float first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, n - 1);
  const float span = last - first;
  float tm = *time;
  bool before = false, after = false;
  // Clamping maps the time to the end key's; a wrap over no span clamps.
  if (tm < first) {
    if ((t->flags & 3) && span > 0.0f) {
      tm = Wrap(tm, first, span);
    } else {
      before = true;
      tm = first;
    }
  } else if (tm >= last) {
    // A time exactly at the last key comes here too: wrapping sends it to the first key, clamping
    // keeps it. With keys from 0 to 100, time 250 wraps to fmod(350, 100) = 50.
    if ((t->flags & 0xC) && span > 0.0f) {
      tm = Wrap(tm, first, span);
    } else {
      after = true;
      tm = last;
    }
  }

  u32 c = cursor;
  if (n == 2) {
    *keyA = AnimTrack_Key(t, 0);
    *keyB = AnimTrack_Key(t, 1);
    *fraction = Fraction(tm, first, last);
  } else if (before) {
    *keyA = *keyB = AnimTrack_Key(t, 0);
    c = 0;
  } else if (after) {
    *keyA = *keyB = AnimTrack_Key(t, n - 1);
    *fraction = 1.0f;
    c = n - 1;
  } else {
    // Clamping after the last key leaves the cursor at n - 1, where no segment starts; n - 2 keeps
    // key c + 1 inside the track.
    if (c > n - 2) c = n - 2;
    float ta = AnimTrack_KeyTime(t, c), tb = AnimTrack_KeyTime(t, c + 1);
    // From cursor 0 with keys at 0, 100, 200 and 300, time 250 steps to segment 2 and gives
    // fraction 0.5. A time equal to tb stays in its segment, with fraction 1.
    if (tm >= ta) {
      // The last segment ends at the last key, which a time here never passes.
      while (tm > tb && c + 2 < n) {
        ++c;
        ta = tb;
        tb = AnimTrack_KeyTime(t, c + 1);
      }
    } else {
      while (tm < ta && c > 0) {
        --c;
        tb = ta;
        ta = AnimTrack_KeyTime(t, c);
      }
    }
    *keyA = AnimTrack_Key(t, c);
    *keyB = AnimTrack_Key(t, c + 1);
    *fraction = Fraction(tm, ta, tb);
  }
  if (t->flags & kAnimTrackWriteBackTime) *time = tm;
  return c;
}

float AnimTrack_Interp(const AnimTrack* t, u16* cursor, float* time, float* out) {
  return Evaluate(AnimKeyType_Interpolator(t->keyType), t, cursor, time, out);
}

float AnimTrack_InterpD(const AnimTrack* t, u16* cursor, float time, float* out) {
  return Evaluate(AnimKeyType_InterpolatorD(t->keyType), t, cursor, &time, out);
}

float AnimTrack_InterpD2(const AnimTrack* t, u16* cursor, float time, float* out) {
  return Evaluate(AnimKeyType_InterpolatorD2(t->keyType), t, cursor, &time, out);
}

float SplVTrack_InterpN(const AnimTrack* t, u16* cursor, float time, float* out) {
  if (!KeysFit(t, sizeof(KeySplV)) || AnimTrack_NumKeys(t) == 0) return 0.0f;
  float f;
  const u8 *a, *b;
  *cursor = (u16)AnimTrack_Slice(t, *cursor, &time, &f, &a, &b);
  const V_t na = reinterpret_cast<const KeySplV*>(a)->normal.get();
  const V_t nb = reinterpret_cast<const KeySplV*>(b)->normal.get();
  V_t n;
  V_Slerp(&n, &na, &nb, f);
  out[0] = n.x;
  out[1] = n.y;
  out[2] = n.z;
  return f;
}

int AnimTrack_FindClosest(const AnimTrack* t, const V_t* point, u16* cursor, int window, float* time, float* distance) {
  using namespace Corvanth::Math;
  const AnimFindClosestFn fn = AnimKeyType_FindClosest(t->keyType);
  if (!fn || !KeysFit(t)) return 0;
  const s32 n = (s32)AnimTrack_NumKeys(t);
  *distance = 1e8f;
  *time = 0.0f;
  s32 s = 0, e = n - 1;
  if (cursor) {
    s = *cursor;
    if (window > 0) {
      // 64-bit sums keep a large window from overflowing. Cursor 10 with window 3 on 20 keys
      // searches segments 7 to 12.
      const s64 from = (s64)*cursor - window, to = (s64)*cursor + window;
      s = from > 0 ? (s32)from : 0;
      e = to < n - 1 ? (s32)to : n - 1;
    }
  }

  s32 best = -1;
  bool beforeFirst = false, beyondLast = false;
  for (s32 i = s; i < e; ++i) {
    const u8* a = AnimTrack_Key(t, (u32)i);
    const u8* b = AnimTrack_Key(t, (u32)i + 1);
    float d, tm;
    fn(point, a, b, &d, &tm);
    // Ties keep the earlier segment, and a squared distance of 1e8 or more is never accepted,
    // which can leave best at -1.
    if (!(d < *distance)) continue;
    *distance = d;
    *time = tm;
    best = i;
    if (i != s && i != e - 1) continue;
    // The nearest point is an end of an outer segment: the point may lie outside the window.
    const float ta = be_load<f32>(a), tb = be_load<f32>(b);
    if (std::fabs(tm - ta) > 0.0001f && std::fabs(tm - tb) > 0.0001f) continue;
    const V_t va = PathPoint(a, t->keyType), chord = Sub(PathPoint(b, t->keyType), va);
    const float along = Dot(Sub(*point, va), chord);
    // The dot product grows with the position along the chord up to its squared length: on a chord
    // of length 10, a point 12 along gives 120, above 100, and lies beyond.
    if (i == s) beforeFirst = along < 0.0f;
    if (i == e - 1) beyondLast = along > LengthSq(chord);
  }
  if (best < 0) return 0;
  if (cursor) *cursor = (u16)best;
  // The cursor, time and distance are already set, so a caller that gets 0 can search again from
  // the segment found. Each flag counts only while its own segment is still the best.
  if ((best == s && beforeFirst) || (best == e - 1 && beyondLast)) return 0;
  return 1;
}

int AnimTrack_HitSphere(const AnimTrack* t, const Sphere* sphere, float* time, float* distance) {
  using namespace Corvanth::Math;
  if (!KeysFit(t, sizeof(KeyLinV))) return 0;
  const u32 n = AnimTrack_NumKeys(t);
  for (u32 i = 0; i + 1 < n; ++i) {
    const u8* a = AnimTrack_Key(t, i);
    const u8* b = AnimTrack_Key(t, i + 1);
    const V_t va = PathPoint(a), vb = PathPoint(b);
    const V_t chord = Sub(vb, va);
    Ray ray;
    ray.origin = va;
    ray.length = V_SetLength(&ray.dir, &chord, 1.0f);
    // Segments are tried in key order, so the hit is the first along the path, not the nearest; a
    // miss leaves both outputs untouched.
    if (!Sphere_x_Ray(sphere, &ray)) continue;
    float u;
    *distance = Dist_PointSegment(&va, &vb, &sphere->centre, &u);
    const float ta = be_load<f32>(a), tb = be_load<f32>(b);
    *time = ta + u * (tb - ta);
    return 1;
  }
  return 0;
}
