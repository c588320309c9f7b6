// Key tracks: a keyed curve over time (ticks of 1/4800 s), stored big-endian in
// data sets (section 9), inside skeletal animations and in stream records, and read
// in place. Sampling keeps a key cursor per track and user, so that a track played
// forwards costs one step per key crossed.
#pragma once
#include "anim/animkeys.h"
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/types.h"

constexpr u8 kAnimTrackPrepared = 0x10;
constexpr u8 kAnimTrackWriteBackTime = 0x20;

struct AnimTrack {
  u8 keyType;   // AnimKeyType_t
  u8 keyWords;  // key size in 32-bit words
  u8 flags;     // bits 0-1 before-first mode, 2-3 after-last mode (0 clamp, else wrap), 4 prepared, 5 write back time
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

// Null when the track's bytes hold what the evaluation reads (every key's time inside
// the record), else the reason.
inline const char* AnimTrack_Check(const void* record, u32 size) {
  if (size < sizeof(AnimTrack)) return "track cut short";
  const AnimTrack* t = static_cast<const AnimTrack*>(record);
  if (AnimTrack_Sizeof(t) > size) return "track keys outside the record";
  if (t->numKeys > t->numStoredKeys) return "track evaluates more keys than it stores";
  if (t->numKeys > 0 && t->keyWords < (t->keyType == kKeyLinQ14 ? 2 : 1)) return "track keys too small";
  return nullptr;
}

// Marks the track as prepared, once; the two values are not used.
inline void AnimTrack_Prepare(AnimTrack* t, float, float) {
  if (!(t->flags & kAnimTrackPrepared)) t->flags |= kAnimTrackPrepared;
}

// The keys that are evaluated: the key count, cut to the keys stored.
inline u32 AnimTrack_NumKeys(const AnimTrack* t) {
  const u32 n = t->numKeys, stored = t->numStoredKeys;
  return n < stored ? n : stored;
}

inline const u8* AnimTrack_Key(const AnimTrack* t, u32 i) {
  return reinterpret_cast<const u8*>(t + 1) + 4 * (u32)t->keyWords * i;
}

// The time of key i in ticks.
inline f32 AnimTrack_KeyTime(const AnimTrack* t, u32 i) {
  const u8* key = AnimTrack_Key(t, i);
  if (t->keyType == kKeyLinQ14) return (f32)key[7] * 160.0f;
  return be_load<f32>(key);
}

// Finds the segment of the time: maps a time outside the keys by the track's clamp or
// wrap modes (written back to *time with flag bit 5), points *keyA and *keyB at the
// segment's keys and sets *fraction; returns the new cursor. An empty track finds
// nothing: the keys become null, the fraction 0 and the cursor stays.
u32 AnimTrack_Slice(const AnimTrack* t, u32 cursor, float* time, float* fraction, const u8** keyA, const u8** keyB);

// The value at the time (1, 3, 4 or 7 floats by key type); returns the segment
// fraction. With flag bit 5 the caller's time becomes the wrapped time. A type without
// a value function, or keys too small for their type, leave the output and the cursor
// alone and return 0; so does an empty track.
float AnimTrack_Interp(const AnimTrack* t, u16* cursor, float* time, float* out);
// The first and second derivatives with respect to the segment fraction, for the types
// that have them (else as above); the caller's time is not written.
float AnimTrack_InterpD(const AnimTrack* t, u16* cursor, float time, float* out);
float AnimTrack_InterpD2(const AnimTrack* t, u16* cursor, float time, float* out);
// The normal of a spline track with normals (13-word keys): the two keys' normals
// slerped by the segment fraction.
float SplVTrack_InterpN(const AnimTrack* t, u16* cursor, float time, float* out);

// The nearest point of a path track (KeyBezV and KeySplV keys, measured on the
// chords between keys) to the point: *time and *distance (the squared distance) of the
// best segment, searched over every segment, from the cursor on, or within `window`
// segments of the cursor. The cursor becomes the best segment. Returns 0 when nothing
// was measured, or when the nearest point is the window's outer end and the point lies
// beyond it (the caller searches again), else 1.
int AnimTrack_FindClosest(const AnimTrack* t, const V_t* point, u16* cursor, int window, float* time, float* distance);

// The first segment of a vector path whose chord the sphere touches: *distance (squared,
// from the sphere's centre to the chord) and *time there; 1 on a hit, else 0.
int AnimTrack_HitSphere(const AnimTrack* t, const Sphere* sphere, float* time, float* distance);
