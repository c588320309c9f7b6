// Key types of animation tracks: the stored key layouts (big-endian, read in place)
// and, per type, the functions that evaluate a segment between two keys.
//
// Every key but KeyLinQ14 starts with its time in ticks as a float; KeyLinQ14 packs
// its rotation in bytes 0-6 and its time, in steps of 160 ticks, in byte 7.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

enum AnimKeyType_t : u8 {
  kKeyLinF = 0,
  kKeyLinV = 1,
  kKeyLinQ = 2,
  kKeyLinQV = 3,
  kKeyBezF = 4,
  kKeyBezV = 5,
  // 6 and 7 are not used
  kKeyTcbQ = 8,
  kKeySplV = 9,
  kKeyNote = 10,
  kKeyLinQ16 = 11,
  kKeyLinV2 = 12,  // as kKeyLinV
  kKeyBezV2 = 13,  // as kKeyBezV, without derivatives or closest points
  kKeyLinQ8 = 14,
  kKeyCatV = 15,
  kKeyLinQ14 = 16,
  kKeyStpV = 17,
  kAnimKeyTypes = 18,
};

struct be_V {
  be_f32 x, y, z;
  V_t get() const { return V_t{x, y, z}; }
};
struct be_Q {
  be_f32 x, y, z, w;
  Q_t get() const { return Q_t{x, y, z, w}; }
};
static_assert(sizeof(be_V) == 12 && sizeof(be_Q) == 16);

struct KeyLinF {
  be_f32 time;
  be_f32 value;
};
struct KeyLinV {
  be_f32 time;
  be_V value;
};
struct KeyLinQ {
  be_f32 time;
  be_Q rot;
};
struct KeyLinQV {
  be_f32 time;
  be_Q rot;
  be_V pos;
};
struct KeyBezF {
  be_f32 time;
  be_f32 in, out, value;
};
struct KeyBezV {
  be_f32 time;
  be_V in, out, value;
};
struct KeyTcbQ {
  be_f32 time;
  be_f32 tcb[5];  // not used by the evaluation
  be_Q rot;
};
struct KeySplV {
  be_f32 time;
  be_V value, in, out;  // in and out are absolute control points
  be_V normal;          // only in tracks with normals (13-word keys)
};
struct KeyLinQ16 {
  be_f32 time;
  be_s16 rot[4];
};
struct KeyLinQ8 {
  be_f32 time;
  s8 rot[4];
};
struct KeyCatV {
  be_f32 time;
  be_V value, prev, next;
};
struct KeyLinQ14 {
  u8 bytes[7];  // x, y, z as 16-bit words; w's high byte in byte 6, its low bits in bytes 1, 3 and 5
  u8 time;      // in steps of 160 ticks
};
struct KeyStpV {
  be_f32 time;
  be_V value;
};
static_assert(sizeof(KeyLinF) == 8 && sizeof(KeyLinV) == 16 && sizeof(KeyLinQ) == 20);
static_assert(sizeof(KeyLinQV) == 32 && sizeof(KeyBezF) == 16 && sizeof(KeyBezV) == 40);
static_assert(offsetof(KeyBezV, value) == 28 && offsetof(KeyTcbQ, rot) == 24 && sizeof(KeyTcbQ) == 40);
static_assert(offsetof(KeySplV, in) == 16 && offsetof(KeySplV, out) == 28);
static_assert(offsetof(KeySplV, normal) == 40 && sizeof(KeySplV) == 52);
static_assert(sizeof(KeyLinQ16) == 12 && sizeof(KeyLinQ8) == 8 && sizeof(KeyCatV) == 40);
static_assert(offsetof(KeyCatV, prev) == 16 && offsetof(KeyCatV, next) == 28);
static_assert(sizeof(KeyLinQ14) == 8 && sizeof(KeyStpV) == 16);

// The key of a note track: a moment of an animation and what happens there.
struct KeyNote {
  be_f32 time;  // ticks
  be_f32 rumbleA;
  be_f32 rumbleB;
  be_f32 timeScale;
  be_u32 flags;         // note flags; 0x200 also asks for the script call
  be_u32 soundCrc;      // 0: none
  be_u32 archetypeCrc;  // 0: none
  be_u32 scriptCrc;     // the script function called for flag 0x200
  be_u32 messageCrc;    // 0: none
};
static_assert(sizeof(KeyNote) == 36);
static_assert(offsetof(KeyNote, flags) == 16 && offsetof(KeyNote, scriptCrc) == 28);

// (fraction, key A, key B, output): the value or a derivative of the segment.
typedef void (*AnimInterpolator)(float f, const void* a, const void* b, float* out);
// (point, key A, key B, distance out, time out): the nearest point of the chord A B.
typedef void (*AnimFindClosestFn)(const V_t* point, const void* a, const void* b, float* distance, float* time);

struct AnimKeyInterpolators {
  AnimInterpolator value;
  AnimInterpolator d;   // first derivative with respect to the fraction
  AnimInterpolator d2;  // second derivative
};

extern const AnimKeyInterpolators AnimKey_aInterpolators[kAnimKeyTypes];
extern const AnimFindClosestFn AnimKey_aFindClosest[kAnimKeyTypes];
// The bytes a key of each type needs; a track whose keys are smaller is not evaluated.
extern const u8 AnimKey_aKeyBytes[kAnimKeyTypes];

// The table entries; null for a type without one (and for types past the table).
AnimInterpolator AnimKeyType_Interpolator(u32 type);
AnimInterpolator AnimKeyType_InterpolatorD(u32 type);
AnimInterpolator AnimKeyType_InterpolatorD2(u32 type);
AnimFindClosestFn AnimKeyType_FindClosest(u32 type);

// Quantised rotations, decoded without renormalising.
Q_t KeyLinQ16_Decode(const KeyLinQ16* k);
Q_t KeyLinQ8_Decode(const KeyLinQ8* k);
Q_t KeyLinQ14_Decode(const KeyLinQ14* k);
