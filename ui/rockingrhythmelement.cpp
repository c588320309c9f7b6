/*
 * Runs a rhythm meter: an advancing phase drives a target between -1 and 1, and the progress is
 * gained by holding the stick near that target and drained at a steady rate. Update moves the
 * phase, then the target, then the progress, since each step reads the result of the one before.
 * RenderElement changes none of this and takes its pose from Tilt and LampLit. The script methods
 * find their meter through Self, then set a rate or read the progress.
 */
#include "ui/rockingrhythmelement.h"

#include <cmath>
#include <cstdio>

#include "core/input.h"
#include "core/qornmath.h"
#include "render/gl.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kTwoPi = 2.0f * kPi;
// The target crosses from one end to the other in 0.2 swings.
constexpr f32 kTargetSpeed = 10.0f;
// The stick counts as deflected beyond this.
constexpr f32 kStickDeflected = 0.5f;

NomvexClassTable gRhythmClass;

RockingRhythmElement* Self(int nargs, const char* missingLine) {
  return static_cast<RockingRhythmElement*>(
      OverlayElement::ScriptSelf(nargs, RockingRhythmElement::kTypeCrc, missingLine));
}

// Sets a field of the meter behind argument 0 to scale x argument 1; a missing meter or an
// argument that is not a number is reported under the method's name.
void SetFromScript(int nargs, const char* method, f32 RockingRhythmElement::*field, f32 scale) {
  // One buffer serves both messages, so the second is written only after Self has finished with
  // the first.
  char line[128];
  std::snprintf(line, sizeof line, "*** RockingRhythmElement::%s - Error, could not find Nomvex Object ***\n", method);
  RockingRhythmElement* e = Self(nargs, line);
  if (!e) return;
  std::snprintf(line, sizeof line, "*** RockingRhythmElement::%s - Error, value passed in is not a number ***\n",
                method);
  float v;
  // When ScriptNumber fails, v is not read and the field keeps its old value. The value's range is
  // not checked here.
  if (OverlayElement::ScriptNumber(nargs, line, &v)) e->*field = scale * v;
}

void Vertex(f32 x, f32 y, f32 s, f32 t) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, 0.0f);
}

// A quad from (left, bottom) to (right, top), its texture mirrored left to right when asked.
void Quad(u32 texture, f32 left, f32 bottom, f32 right, f32 top, bool mirrored) {
  const f32 s0 = mirrored ? 1.0f : 0.0f, s1 = mirrored ? 0.0f : 1.0f;
  glBindTexture(kGLTexture2D, texture);
  glBegin(GX_PRIM_TRIANGLESTRIP);
  Vertex(left, bottom, s0, 1.0f);
  Vertex(right, bottom, s1, 1.0f);
  Vertex(left, top, s0, 0.0f);
  Vertex(right, top, s1, 0.0f);
  glEnd();
}

}  // namespace

// The base is passed height before width, the reverse of this parameter list; both are floats, so
// a mix-up would still compile. The rhythm is stored as given, in radians per second, unlike the
// value DSetRhythm takes.
RockingRhythmElement::RockingRhythmElement(const Corvanth::Crc32* name, int lampOff, int lampOn, float x, float y,
                                           float width, float height, float lampX, float lampY, float lampWidth,
                                           float lampHeight, float rhythm, float growthRate, float decayRate,
                                           float threshold, float progress, int layer)
    : OverlayElement(name, x, y, height, width, layer),
      mLampOff((u32)lampOff),
      mLampOn((u32)lampOn),
      maLampSize{lampWidth, lampHeight},
      maLampOffset{lampX, lampY},
      mRhythm(rhythm),
      mPhase(0.0f),
      mGrowthRate(growthRate),
      mDecayRate(decayRate),
      mThreshold(threshold),
      mProgress(progress),
      mTarget(0.0f) {}

RockingRhythmElement::~RockingRhythmElement() {}

int RockingRhythmElement::IsNomvexType(int typeCrc) {
  return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc);
}

void RockingRhythmElement::Update(Input* input, float dt, int menuActive) {
  OverlayElement::Update(input, dt, menuActive);
  if (!input) return;

  mPhase += dt * mRhythm;
  if (mPhase > kTwoPi) mPhase -= kTwoPi;
  const f32 c = std::cos(mPhase);

  // With a rhythm of pi (half a cycle per second) and dt = 0.02 the step is 0.2, so going from -1
  // to 1 takes ten updates, or 0.2 seconds.
  const f32 step = kTargetSpeed * dt * mRhythm / kPi;
  // Between the two levels the target holds still: with a threshold of 0.5 it moves right while
  // the cosine is above 0.5 and turns back only once it is below -0.5.
  if (c > mThreshold && mTarget < 1.0f) {
    mTarget += step;
    if (mTarget > 1.0f) mTarget = 1.0f;
  }
  if (c < -mThreshold && mTarget > -1.0f) {
    mTarget -= step;
    if (mTarget < -1.0f) mTarget = -1.0f;
  }

  const f32 s = input->axes[0].cur;
  // With a threshold of 0.5 the stick must be within 1.5 of the target. At target 1, a stick at
  // 0.6 gives 2 - 0.4 - 0.5 = 1.1 and counts; at -0.6 it gives -0.1 and does not.
  if (2.0f - std::fabs(s - mTarget) - mThreshold > 0.0f && std::fabs(s) > kStickDeflected) mProgress += dt * mGrowthRate;

  // Decay also applies while the stick matches, so the net gain is growth minus decay, and the
  // meter can only fill if growth is the larger. Clamping waits until both are applied.
  mProgress -= dt * mDecayRate;
  if (mProgress > 1.0f) mProgress = 1.0f;
  // A rate a script made NaN would leave the meter NaN for good: it starts again empty.
  if (!(mProgress >= 0.0f)) mProgress = 0.0f;
}

f32 RockingRhythmElement::Tilt() const { return -(kPi / 4.0f) * mTarget; }

bool RockingRhythmElement::LampLit(int side) const {
  // Strict comparisons: exactly at the threshold the lamp is dark.
  return side ? mTarget > mThreshold : mTarget < -mThreshold;
}

void RockingRhythmElement::RenderElement() {
  glEnable(kGLTexture2D);
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(1.0f, 1.0f, 1.0f, mAlpha);

  // The picture: its corners about the bottom centre, turned, then placed at (x, y).
  Mtx_t turn;
  Mtx_EulerZ(&turn, Tilt());
  const f32 halfW = mWidth / 2.0f;
  const f32 corners[4][3] = {{-halfW, 0.0f, 1.0f}, {halfW, 0.0f, 1.0f}, {-halfW, mHeight, 0.0f}, {halfW, mHeight, 0.0f}};
  glBindTexture(kGLTexture2D, mName.Value());
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (int i = 0; i < 4; ++i) {
    const V_t corner{corners[i][0], corners[i][1], 0.0f};
    V_t turned;
    Mtx_MulV3(&turn, &corner, &turned);
    // The third value of a corner is its t coordinate, while s is 0 for the even (left) corners
    // and 1 for the odd (right) ones.
    Vertex(mX + turned.x, mY + turned.y, (f32)(i & 1), corners[i][2]);
  }
  glEnd();

  // The lamps, the left one the mirror image of the right.
  const f32 bottom = mY + maLampOffset[1], top = bottom + maLampSize[1];
  const f32 rightEdge = mX + maLampOffset[0];
  Quad(LampLit(1) ? mLampOn : mLampOff, rightEdge, bottom, rightEdge + maLampSize[0], top, false);
  // Mirrored about mX: with mX = 320, an offset of 50 and a width of 40, the right lamp spans 370
  // to 410 and the left one 230 to 270. Neither tilts with the picture.
  const f32 leftEdge = mX - maLampOffset[0];
  Quad(LampLit(0) ? mLampOn : mLampOff, leftEdge - maLampSize[0], bottom, leftEdge, top, true);

  glDisable(kGLTexture2D);
  glDisable(kGLBlend);
}

// ---- Script class ----------------------------------------------------------------------

void RockingRhythmElement::DestroyNomvexClass() { gRhythmClass.Destroy(); }

VM::VMObject* RockingRhythmElement::GetNomvexClass() {
  return gRhythmClass.Get([](VM::VMObject* table) {
    // The counts include the meter itself as argument 0, so a setter has 2 and the getter 1.
    static const ClassMethod kMethods[] = {
        {"setrhythm", "rockingrhythmelement_setrhythm", 2, &DSetRhythm},
        {"getprogress", "rockingrhythmelement_getprogress", 1, &DGetProgress},
        {"setdecayrate", "rockingrhythmelement_setdecayrate", 2, &DSetDecayRate},
        {"setgrowthrate", "rockingrhythmelement_setgrowthrate", 2, &DSetGrowthRate},
    };
    AddClassMethods(table, kMethods);
    AddBaseNomvexFunctions(table, kClassName);
  });
}

void RockingRhythmElement::DSetRhythm(int nargs, int) {
  // Scripts give the rhythm in half cycles per second: 1 is stored as pi, 2 as a full cycle each
  // second. The phase is kept, so the swing carries on from where it is.
  SetFromScript(nargs, "DSetRhythm", &RockingRhythmElement::mRhythm, kPi);
}

void RockingRhythmElement::DGetProgress(int nargs, int result) {
  RockingRhythmElement* e =
      Self(nargs, "*** RockingRhythmElement::DGetProgress - Error, could not find Nomvex Object ***\n");
  // Nil lets a script tell a missing meter from an empty one, which returns 0.
  if (e)
    VM::ReturnNumber(result, e->mProgress);
  else
    VM::ReturnNil(result);
}

void RockingRhythmElement::DSetDecayRate(int nargs, int) {
  SetFromScript(nargs, "DSetDecayRate", &RockingRhythmElement::mDecayRate, 1.0f);
}

void RockingRhythmElement::DSetGrowthRate(int nargs, int) {
  SetFromScript(nargs, "DSetGrowthRate", &RockingRhythmElement::mGrowthRate, 1.0f);
}
