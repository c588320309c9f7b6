/*
 * Evaluates the segment between two stored keys, for each key type that has an evaluator. The
 * functions take a fraction and two untyped key pointers, read the big-endian fields, and pass
 * plain floats to shared linear, slerp and cubic helpers. Callers reach them through tables
 * indexed by key type, using lookups that return null where there is nothing to call. The three
 * tables follow the order of AnimKeyType_t, so a new type needs an entry in each of them. Nothing
 * here keeps state between calls.
 */
#include "anim/animkeys.h"

#include "core/qornisect.h"

namespace {

template <class K>
const K* As(const void* p) {
  // An unchecked cast: the key type used to pick the function must be that of the keys passed in.
  return static_cast<const K*>(p);
}

void Put(float* out, const V_t& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
void Put(float* out, const Q_t& q) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

// The fraction isn't clamped, so values outside 0 to 1 extrapolate. From 2 to 10 at 0.25 gives 4.
float Lerp(float a, float b, float f) { return a + f * (b - a); }
V_t Lerp(const V_t& a, const V_t& b, float f) { return V_t{Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f)}; }

// The cubic through P0 .. P3, in the nested form.
float Cubic(float p0, float p1, float p2, float p3, float f) {
  // Multiplied out, the weights are g^3, 3g^2f, 3gf^2 and f^3, which sum to 1. At f = 0.5 they are
  // 1/8, 3/8, 3/8 and 1/8, so points 0, 0, 8, 8 give 4.
  const float g = 1.0f - f;
  return g * (g * (g * p0 + 3.0f * f * p1) + 3.0f * f * f * p2) + f * f * f * p3;
}
float CubicD(float p0, float p1, float p2, float p3, float f) {
  const float g = 1.0f - f;
  // The derivative is by the fraction, not by ticks; divide by the segment's duration for a rate
  // per tick. At f = 0 it is 3(p1 - p0).
  return 3.0f * g * g * (p1 - p0) + 6.0f * f * g * (p2 - p1) + 3.0f * f * f * (p3 - p2);
}
float CubicD2(float p0, float p1, float p2, float p3, float f) {
  // Linear in f: it runs from 6(p2 - 2p1 + p0) at A to 6(p3 - 2p2 + p1) at B.
  return 6.0f * (p2 - 2.0f * p1 + p0) + 6.0f * f * (p3 - 3.0f * p2 + 3.0f * p1 - p0);
}

// One signature for values and derivatives lets CubicV apply any of them to each axis in turn.
typedef float (*CubicFn)(float, float, float, float, float);
void CubicV(CubicFn fn, const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, float f, float* out) {
  out[0] = fn(p0.x, p1.x, p2.x, p3.x, f);
  out[1] = fn(p0.y, p1.y, p2.y, p3.y, f);
  out[2] = fn(p0.z, p1.z, p2.z, p3.z, f);
}

void Slerp(const Q_t& a, const Q_t& b, float f, float* out) {
  Q_t q;
  Q_Slerp(&q, &a, &b, f);
  Put(out, q);
}

// --- Linear and step keys -------------------------------------------------------

void LinF(float f, const void* a, const void* b, float* out) {
  out[0] = Lerp(As<KeyLinF>(a)->value, As<KeyLinF>(b)->value, f);
}
void LinV(float f, const void* a, const void* b, float* out) {
  Put(out, Lerp(As<KeyLinV>(a)->value.get(), As<KeyLinV>(b)->value.get(), f));
}
void LinVD(float, const void* a, const void* b, float* out) {
  // Constant over the segment and measured per whole segment: going from 10 to 30 gives 20,
  // however many ticks lie between the keys.
  Put(out, Corvanth::Math::Sub(As<KeyLinV>(b)->value.get(), As<KeyLinV>(a)->value.get()));
}
void StpV(float f, const void* a, const void* b, float* out) {
  // Holds A's value for the whole segment and switches to B only at a fraction of exactly 1; 0.999
  // still gives A.
  Put(out, (f == 1.0f ? As<KeyStpV>(b) : As<KeyStpV>(a))->value.get());
}

// --- Rotations ------------------------------------------------------------------

void LinQ(float f, const void* a, const void* b, float* out) {
  Slerp(As<KeyLinQ>(a)->rot.get(), As<KeyLinQ>(b)->rot.get(), f, out);
}
void LinQV(float f, const void* a, const void* b, float* out) {
  const KeyLinQV* ka = As<KeyLinQV>(a);
  const KeyLinQV* kb = As<KeyLinQV>(b);
  Slerp(ka->rot.get(), kb->rot.get(), f, out);
  // The position follows the four rotation floats, so the output buffer needs room for seven.
  Put(out + 4, Lerp(ka->pos.get(), kb->pos.get(), f));
}
void TcbQ(float f, const void* a, const void* b, float* out) {
  Slerp(As<KeyTcbQ>(a)->rot.get(), As<KeyTcbQ>(b)->rot.get(), f, out);
}
void LinQ16(float f, const void* a, const void* b, float* out) {
  Slerp(KeyLinQ16_Decode(As<KeyLinQ16>(a)), KeyLinQ16_Decode(As<KeyLinQ16>(b)), f, out);
}
void LinQ8(float f, const void* a, const void* b, float* out) {
  Slerp(KeyLinQ8_Decode(As<KeyLinQ8>(a)), KeyLinQ8_Decode(As<KeyLinQ8>(b)), f, out);
}
void LinQ14(float f, const void* a, const void* b, float* out) {
  Slerp(KeyLinQ14_Decode(As<KeyLinQ14>(a)), KeyLinQ14_Decode(As<KeyLinQ14>(b)), f, out);
}

// --- Curves ---------------------------------------------------------------------

// Bezier keys hold tangents: the inner control points lie a third of the segment's
// duration along them.
void BezF(float f, const void* a, const void* b, float* out) {
  const KeyBezF* ka = As<KeyBezF>(a);
  const KeyBezF* kb = As<KeyBezF>(b);
  // Tangents are per tick. With keys at 0 and 480, h is 160, and an out tangent of 0.05 puts P1 8
  // above A. The in tangent is added too, so it points back towards A: a straight rise from 0 to
  // 24 needs out = 0.05 and in = -0.05, giving inner points 8 and 16.
  const float h = (kb->time - ka->time) / 3.0f;
  const float p0 = ka->value, p3 = kb->value;
  out[0] = Cubic(p0, p0 + h * ka->out, p3 + h * kb->in, p3, f);
}

void BezVWith(CubicFn fn, float f, const void* a, const void* b, float* out) {
  using namespace Corvanth::Math;
  const KeyBezV* ka = As<KeyBezV>(a);
  const KeyBezV* kb = As<KeyBezV>(b);
  const float h = (kb->time - ka->time) / 3.0f;
  const V_t p0 = ka->value.get(), p3 = kb->value.get();
  CubicV(fn, p0, Add(p0, Scale(ka->out.get(), h)), Add(p3, Scale(kb->in.get(), h)), p3, f, out);
}
void BezV(float f, const void* a, const void* b, float* out) { BezVWith(Cubic, f, a, b, out); }
void BezVD(float f, const void* a, const void* b, float* out) { BezVWith(CubicD, f, a, b, out); }
void BezVD2(float f, const void* a, const void* b, float* out) { BezVWith(CubicD2, f, a, b, out); }

// Spline keys hold their control points themselves.
void SplVWith(CubicFn fn, float f, const void* a, const void* b, float* out) {
  // Only A's out point and B's in point shape this segment; A's in and B's out belong to the
  // neighbouring segments. Key times play no part.
  const KeySplV* ka = As<KeySplV>(a);
  const KeySplV* kb = As<KeySplV>(b);
  CubicV(fn, ka->value.get(), ka->out.get(), kb->in.get(), kb->value.get(), f, out);
}
void SplV(float f, const void* a, const void* b, float* out) { SplVWith(Cubic, f, a, b, out); }
void SplVD(float f, const void* a, const void* b, float* out) { SplVWith(CubicD, f, a, b, out); }
void SplVD2(float f, const void* a, const void* b, float* out) { SplVWith(CubicD2, f, a, b, out); }

// Catmull-Rom through A and B, shaped by the point before A and the point after B.
float CatRom(float q0, float q1, float q2, float q3, float f) {
  // Gives q1 at f = 0 and q2 at f = 1, with slope (q2 - q0) / 2 at A, so segments that share a key
  // meet smoothly when their keys hold matching neighbours.
  return 0.5f * (2.0f * q1 + f * (q2 - q0) + f * f * (2.0f * q0 - 5.0f * q1 + 4.0f * q2 - q3) +
                 f * f * f * (-q0 + 3.0f * q1 - 3.0f * q2 + q3));
}
float CatRomD(float q0, float q1, float q2, float q3, float f) {
  return 0.5f * (q2 - q0) + f * (2.0f * q0 - 5.0f * q1 + 4.0f * q2 - q3) +
         1.5f * f * f * (-q0 + 3.0f * q1 - 3.0f * q2 + q3);
}
void CatVWith(CubicFn fn, float f, const void* a, const void* b, float* out) {
  // The neighbours are stored in the keys, so two keys are enough to evaluate a segment. The
  // points go in as before, A, B, after, an order that suits CatRom and CatRomD but not the Cubic
  // functions.
  const KeyCatV* ka = As<KeyCatV>(a);
  const KeyCatV* kb = As<KeyCatV>(b);
  CubicV(fn, ka->prev.get(), ka->value.get(), kb->value.get(), kb->next.get(), f, out);
}
void CatV(float f, const void* a, const void* b, float* out) { CatVWith(CatRom, f, a, b, out); }
void CatVD(float f, const void* a, const void* b, float* out) { CatVWith(CatRomD, f, a, b, out); }

// Notes are fired by the note track, not evaluated.
void Note(float, const void*, const void*, float*) {}

// --- Closest points of paths ----------------------------------------------------

void ClosestOnChord(const V_t& va, const V_t& vb, float ta, float tb, const V_t* point, float* distance, float* time) {
  // The fraction u along the chord is turned into a key time linearly: between 480 and 960, u =
  // 0.25 gives 600. For a curved segment both distance and time are approximations, since the
  // chord is measured and not the curve.
  float u;
  *distance = Dist_PointSegment(&va, &vb, point, &u);
  *time = ta + u * (tb - ta);
}
void BezVClosest(const V_t* point, const void* a, const void* b, float* distance, float* time) {
  const KeyBezV* ka = As<KeyBezV>(a);
  const KeyBezV* kb = As<KeyBezV>(b);
  ClosestOnChord(ka->value.get(), kb->value.get(), ka->time, kb->time, point, distance, time);
}
void SplVClosest(const V_t* point, const void* a, const void* b, float* distance, float* time) {
  const KeySplV* ka = As<KeySplV>(a);
  const KeySplV* kb = As<KeySplV>(b);
  ClosestOnChord(ka->value.get(), kb->value.get(), ka->time, kb->time, point, distance, time);
}

// 32767 maps to 1, while -32768 falls slightly below -1.
float Q16(s16 v) { return (float)v / 32767.0f; }

}  // namespace

// The note entry is a function that writes nothing, so type 10 has a non-null evaluator and leaves
// the output as it was.
const AnimKeyInterpolators AnimKey_aInterpolators[kAnimKeyTypes] = {
    {LinF, nullptr, nullptr},     // kKeyLinF
    {LinV, LinVD, nullptr},       // kKeyLinV
    {LinQ, nullptr, nullptr},     // kKeyLinQ
    {LinQV, nullptr, nullptr},    // kKeyLinQV
    {BezF, nullptr, nullptr},     // kKeyBezF
    {BezV, BezVD, BezVD2},        // kKeyBezV
    {nullptr, nullptr, nullptr},  // 6
    {nullptr, nullptr, nullptr},  // 7
    {TcbQ, nullptr, nullptr},     // kKeyTcbQ
    {SplV, SplVD, SplVD2},        // kKeySplV
    {Note, nullptr, nullptr},     // kKeyNote
    {LinQ16, nullptr, nullptr},   // kKeyLinQ16
    {LinV, LinVD, nullptr},       // kKeyLinV (12)
    {BezV, nullptr, nullptr},     // kKeyBezV (13)
    {LinQ8, nullptr, nullptr},    // kKeyLinQ8
    {CatV, CatVD, nullptr},       // kKeyCatV
    {LinQ14, nullptr, nullptr},   // kKeyLinQ14
    {StpV, nullptr, nullptr},     // kKeyStpV
};

const AnimFindClosestFn AnimKey_aFindClosest[kAnimKeyTypes] = {
    nullptr,     nullptr, nullptr, nullptr, nullptr, BezVClosest, nullptr, nullptr, nullptr,
    SplVClosest, nullptr, nullptr, nullptr, nullptr, nullptr,     nullptr, nullptr, nullptr,
};

// Spline keys are measured only up to their normal, 40 bytes and not 52, so tracks without normals
// are accepted as well. Sizes must fit in a byte.
const u8 AnimKey_aKeyBytes[kAnimKeyTypes] = {
    sizeof(KeyLinF),
    sizeof(KeyLinV),
    sizeof(KeyLinQ),
    sizeof(KeyLinQV),
    sizeof(KeyBezF),
    sizeof(KeyBezV),
    4,
    4,
    sizeof(KeyTcbQ),
    offsetof(KeySplV, normal),
    sizeof(KeyNote),
    sizeof(KeyLinQ16),
    sizeof(KeyLinV),
    sizeof(KeyBezV),
    sizeof(KeyLinQ8),
    sizeof(KeyCatV),
    sizeof(KeyLinQ14),
    sizeof(KeyStpV),
};

// Null means either a type past the table or one without an evaluator, so test the result before
// calling it.
AnimInterpolator AnimKeyType_Interpolator(u32 type) {
  return type < kAnimKeyTypes ? AnimKey_aInterpolators[type].value : nullptr;
}
AnimInterpolator AnimKeyType_InterpolatorD(u32 type) {
  return type < kAnimKeyTypes ? AnimKey_aInterpolators[type].d : nullptr;
}
AnimInterpolator AnimKeyType_InterpolatorD2(u32 type) {
  return type < kAnimKeyTypes ? AnimKey_aInterpolators[type].d2 : nullptr;
}
AnimFindClosestFn AnimKeyType_FindClosest(u32 type) {
  return type < kAnimKeyTypes ? AnimKey_aFindClosest[type] : nullptr;
}

Q_t KeyLinQ16_Decode(const KeyLinQ16* k) { return Q_t{Q16(k->rot[0]), Q16(k->rot[1]), Q16(k->rot[2]), Q16(k->rot[3])}; }

Q_t KeyLinQ8_Decode(const KeyLinQ8* k) {
  return Q_t{(float)k->rot[0] / 127.0f, (float)k->rot[1] / 127.0f, (float)k->rot[2] / 127.0f,
             (float)k->rot[3] / 127.0f};
}

Q_t KeyLinQ14_Decode(const KeyLinQ14* k) {
  const u8* b = k->bytes;
  // The casts give the word its sign. The low two bits also carry bits of w and are not masked
  // out, which shifts x, y and z by at most 3/32767.
  const s16 x = (s16)(u16)(b[0] << 8 | b[1]);
  const s16 y = (s16)(u16)(b[2] << 8 | b[3]);
  const s16 z = (s16)(u16)(b[4] << 8 | b[5]);
  // Byte 6 fills bits 15 to 8, and the three bit pairs fill bits 7 to 2; the lowest two stay 0.
  // With byte 6 = 0x40 and pairs 1, 2, 3 the word is 0x406C, or 16492, about 0.503.
  const s16 w = (s16)(u16)(b[6] << 8 | (b[1] & 3) << 6 | (b[3] & 3) << 4 | (b[5] & 3) << 2);
  return Q_t{Q16(x), Q16(y), Q16(z), Q16(w)};
}
