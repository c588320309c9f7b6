// Key tracks: a keyed curve over time (ticks of 1/4800 s), stored big-endian in
// data sets (section 9) and inside skeletal animations. Only the record layout and
// what loading needs live here so far.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

constexpr u8 kAnimKeyLinQ14 = 16;  // 8-byte keys whose time is a byte of 160 ticks
constexpr u8 kAnimTrackPrepared = 0x10;

struct AnimTrack {
  u8 keyType;   // 0 to 17
  u8 keyWords;  // key size in 32-bit words
  u8 flags;     // bits 0-1 before-first mode, 2-3 after-last mode, 4 prepared, 5 write back time
  u8 unused3;
  be_u16 numKeys;        // keys that are evaluated
  be_u16 numStoredKeys;  // keys stored (gives the size)
  // keys follow, in increasing time
};
static_assert(sizeof(AnimTrack) == 8);
static_assert(offsetof(AnimTrack, flags) == 2);
static_assert(offsetof(AnimTrack, numKeys) == 4);
static_assert(offsetof(AnimTrack, numStoredKeys) == 6);

inline u32 AnimTrack_Sizeof(const AnimTrack* t) { return 8 + 4 * (u32)t->keyWords * (u32)t->numStoredKeys; }

// Marks the track as prepared, once; the two values are not used.
inline void AnimTrack_Prepare(AnimTrack* t, float, float) {
  if (!(t->flags & kAnimTrackPrepared)) t->flags |= kAnimTrackPrepared;
}

// The time of key i in ticks.
inline f32 AnimTrack_KeyTime(const AnimTrack* t, u32 i) {
  const u8* key = reinterpret_cast<const u8*>(t + 1) + 4 * (u32)t->keyWords * i;
  if (t->keyType == kAnimKeyLinQ14) return (f32)key[7] * 160.0f;
  return be_load<f32>(key);
}
