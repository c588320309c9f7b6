/*
 * Simulates a rope as a pendulum of three points (top, hold and free end), tests where it can be
 * grabbed and draws it as a four-sided tube. The calls made for the person mostly record wishes
 * such as a push, a damping or a climbing speed, and Update acts on them: it climbs, steps the
 * pendulum, turns the hold point about the top, lets the free end trail, and then refreshes the
 * world points and informs the person. The motion is computed in the container's local space,
 * while grabbing and drawing use world points. Angles are in radians and swing speeds in radians
 * per second.
 */
#include "components/gameplay/swingropecomponent.h"

#include <cmath>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/texture.h"
#include "render/varnis.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
// Indices into maLocal and maWorld, ordered down the rope so that points i and i + 1 bound a
// segment.
constexpr int kTop = 0, kHold = 1, kEnd = 2;
constexpr u32 kTriangleStrip = 0x98;
// Nothing is found beyond this (squared) distance.
constexpr float kNoHit = 1000000.0f, kHitBelow = 999999.0f;
// Climbing down stops this far above the end.
constexpr float kBottomGap = 1.0f;
// Steering against the swing damps it by this at each bottom pass; letting go by the other.
constexpr float kSteerDamping = 0.85f, kAutoCeaseDamping = 0.8f;

// Offsets here are into the big-endian block that Param and ParamF decode. The top speed is given
// in degrees per second and converted in Init.
ComponentStructDescEntry aSwingRopeComponentStructDesc[SwingRopeComponent::kNumParams] = {
    {SwingRopeComponent::kKeyOnAtReset, kParamInt, SwingRopeComponent::kAtOnAtReset, 0, nullptr, 0},
    {SwingRopeComponent::kKeyOnMsg, kParamInt, SwingRopeComponent::kAtOnMsg, 0, nullptr, 0},
    {SwingRopeComponent::kKeyOffMsg, kParamInt, SwingRopeComponent::kAtOffMsg, 0, nullptr, 0},
    {SwingRopeComponent::kKeyRadius, kParamFloat, SwingRopeComponent::kAtRadius, 0, nullptr, 0},
    {SwingRopeComponent::kKeyLength, kParamFloat, SwingRopeComponent::kAtLength, 0, nullptr, 0},
    {SwingRopeComponent::kKeyTopGap, kParamFloat, SwingRopeComponent::kAtTopGap, 0, nullptr, 0},
    {SwingRopeComponent::kKeyPieceLength, kParamFloat, SwingRopeComponent::kAtPieceLength, 0, nullptr, 0},
    {SwingRopeComponent::kKeyMaxSpeed, kParamFloat, SwingRopeComponent::kAtMaxSpeed, 0, nullptr, 0},
    {SwingRopeComponent::kKeyTexture, kParamInt, SwingRopeComponent::kAtTexture, 0, nullptr, 0},
    {SwingRopeComponent::kKeyUnused, kParamFloat, SwingRopeComponent::kAtUnused, 0, nullptr, 0},
};

// Another piece of the gameplay components is also called this: each keeps its own.
static SwingRopeComponentFactory gRopeCompFact;

const Mtx_t& IdentityMtx() {
  // Static so that the returned reference stays valid, as WorldMtx passes it on.
  static const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

// The unit vector, or null for a vector of no length.
V_t Unit(const V_t& v) {
  const float l = Length(v);
  // The null result is how callers recognise that there is no direction; dividing by a zero length
  // would spread NaN through the rope's points.
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec(0, 0, 0);
}

// The rotation by a about the unit axis, rows as the matrix stores them (upper 3 x 3).
Mtx_t AxisRotation(const V_t& axis, float a) {
  // Rodrigues' formula. The axis must be of unit length or the result also scales. A quarter turn
  // about z has c = 0, s = 1, t = 1, giving m[0] = 0, m[1] = -1, m[4] = 1, m[5] = 0.
  const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  Mtx_t m = IdentityMtx();
  m.m[0] = t * x * x + c, m.m[1] = t * x * y - s * z, m.m[2] = t * x * z + s * y, m.m[3] = 0.0f;
  m.m[4] = t * y * x + s * z, m.m[5] = t * y * y + c, m.m[6] = t * y * z - s * x, m.m[7] = 0.0f;
  m.m[8] = t * z * x - s * y, m.m[9] = t * z * y + s * x, m.m[10] = t * z * z + c, m.m[11] = 0.0f;
  return m;
}

}  // namespace

SwingRopeComponent::SwingRopeComponent(int name, ComponentContainer* container, const void* params)
    : PathISectInterface(name, container, nullptr) {
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  mOn = 0;
}

u32 SwingRopeComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }
float SwingRopeComponent::ParamF(u32 at) const { return be_load<f32>(mParams + at); }

const Mtx_t& SwingRopeComponent::WorldMtx() const {
  // Without a container, local and world space coincide.
  return mpContainer ? *mpContainer->GetWorldMtx() : IdentityMtx();
}

void SwingRopeComponent::ToWorld() {
  // Has to follow a change to maLocal before the world points are used.
  for (int i = 0; i < 3; ++i) Mtx_MulV(&WorldMtx(), &maLocal[i], &maWorld[i]);
}

void SwingRopeComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aSwingRopeComponentStructDesc);
}

void SwingRopeComponent::Init() {
  mRadius = ParamF(kAtRadius);
  mPieceLength = ParamF(kAtPieceLength);
  // Degrees to radians: 90 becomes about 1.571.
  mMaxSpeed = ParamF(kAtMaxSpeed) * kPi / 180.0f;
  mAngVel = mAmplitude = mPush = mClimbSpeed = mAngle = 0.0f;
  mAxis = Vec(0, 0, 1);
  mGravity = -9.8f;
  mSwinging = mDamping = mAutoCease = 0;
  mpPerson = nullptr;
  const float length = ParamF(kAtLength);
  maLocal[kTop] = Vec(0, 0, 0);
  // Until someone grabs it, the hold point sits three quarters down: for a length of 8 it is at -6
  // and the end at -8.
  maLocal[kHold] = Vec(0, -0.75f * length, 0);
  maLocal[kEnd] = Vec(0, -length, 0);
  // Comes before the next two steps, which use the world points.
  ToWorld();
  mDrawnHold = maWorld[kHold];
  InitRope((int)Param(kAtOnAtReset), &maWorld[kTop], &maWorld[kEnd], mRadius);
}

void SwingRopeComponent::Message(int msg) {
  if (msg == 0) return;
  // The on message is tested first, so an id set for both switches the rope on.
  if ((u32)msg == Param(kAtOnMsg))
    mOn = 1;
  else if ((u32)msg == Param(kAtOffMsg))
    mOn = 0;
}

void* SwingRopeComponent::PersistenceLoad(void* p) {
  // Only the switch is saved, as one big-endian word; a swing in progress is not.
  mOn = (int)be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* SwingRopeComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mOn);
  return static_cast<u8*>(p) + 4;
}

void SwingRopeComponent::PersistenceReset() { mOn = Param(kAtOnAtReset) != 0 ? 1 : 0; }

// ---- The grab test -------------------------------------------------------------------------------

int SwingRopeComponent::TestPoint(const V_t* point, V_t* nearest, float* distance) {
  if (!IsActive() || !point) return 0;
  float best = kNoHit;
  V_t bestPoint = {0, 0, 0};
  for (int i = kTop; i < kEnd; ++i) {
    // The two segments, top to hold and hold to end, are tested separately because the rope may
    // bend at the hold point.
    const V_t a = maWorld[i], d = Sub(maWorld[i + 1], a);
    // d is not normalised, so along / dd is the fraction of the segment. From a = (0, 10, 0) with
    // d = (0, -6, 0), the point (1, 7, 0) gives 18 / 36 = 0.5, a foot at height 7 and a squared
    // distance of 1.
    const float along = Dot(Sub(*point, a), d), dd = Dot(d, d);
    // Points past a segment's ends are skipped, not clamped to the end, so a point above the top
    // of a hanging rope finds nothing.
    if (along < 0.0f || along > dd) continue;
    // A segment of no length is its start point.
    const V_t foot = dd > 0.0f ? Add(a, Scale(d, along / dd)) : a;
    const float d2 = LengthSq(Sub(*point, foot));
    // Written as a negation so that a NaN distance is rejected; on a tie the upper segment stays.
    if (!(d2 < best)) continue;
    best = d2;
    bestPoint = foot;
  }
  if (!(best < kHitBelow)) return 0;
  if (nearest) *nearest = bestPoint;
  // This is the squared distance.
  if (distance) *distance = best;
  return 1;
}

// ---- The person's calls --------------------------------------------------------------------------

int SwingRopeComponent::StartSwinging(PersonSim* person, const V_t* grab, const V_t* velocity) {
  if (!grab) return 0;
  // Refuses a grab below the free end, by height alone, as long as the end hangs below the hold
  // point.
  if (grab->y < maWorld[kEnd].y && maWorld[kEnd].y < maWorld[kHold].y) return 0;
  const float lever = Length(Sub(maWorld[kTop], *grab));
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, &WorldMtx());
  // The grabbed point becomes the new hold point, brought into local space where the pendulum
  // works.
  Mtx_MulV(&inverse, grab, &maLocal[kHold]);
  mpPerson = person;
  V_t up = {0, 1, 0}, forward = {0, 0, 1}, steer = {0, 0, 0};
  if (person && spPersonCalls) {
    spPersonCalls->axes(person, &up, &forward);
    if (const V_t* dir = spPersonCalls->controlledDirection(person)) steer = *dir;
  }
  // The swing axis is square to both the person's up and the steering. With no steering, or
  // steering along up, it is null and the previous axis is kept.
  const V_t axis = Unit(Cross(up, steer));
  if (LengthSq(axis) > 0.0f) mAxis = axis;
  mStartDir = steer;
  // A grab at the very top has no lever: the swing starts from rest.
  const float speed = velocity && lever > 0.0f ? Length(*velocity) / lever : 0.0f;
  // The sign of the swing comes from whether the steering agrees with the person's facing; no
  // steering counts as negative. The linear speed over the lever gives its size: 6 at a distance
  // of 3 starts at 2 radians per second.
  mPositiveStart = Dot(mStartDir, forward) > 0.0f ? 1 : 0;
  mAngVel = mPositiveStart ? speed : -speed;
  // The starting speed is capped and its sign put back: -2 with a top speed of 1.5 becomes an
  // amplitude of 1.5 and a velocity of -1.5.
  mAmplitude = std::fmin(std::fabs(mAngVel), mMaxSpeed);
  mAngVel = mAngVel >= 0.0f ? mAmplitude : -mAmplitude;
  mSwinging = 1;
  mDamping = mAutoCease = 0;
  return 1;
}

void SwingRopeComponent::EndSwinging() {
  mpPerson = nullptr;
  // mSwinging stays set, so the rope goes on swinging without the person and Pendulum damps it to
  // rest.
  mAutoCease = 1;
}

void SwingRopeComponent::AutoCeaseSwing() { mAutoCease = 1; }

void SwingRopeComponent::CeaseSwing(float factor) {
  // The smaller factor damps harder and wins: with 0.8 in force, a request for 0.85 is ignored.
  if (mDamping && mDampFactor <= factor) return;
  mDampFactor = factor;
  mDamping = 1;
}

void SwingRopeComponent::AddSwing(float push) {
  mPush = push;
  mDamping = 0;
}

void SwingRopeComponent::SetSwingVel(const V_t* steer, float push) {
  const float d = steer ? Dot(*steer, mStartDir) : 0.0f;
  // Steering counts as pushing when it goes the way the rope moves, with 0.001 of slack so that
  // either side can start from rest. Steering against the motion, or none along the start
  // direction, falls through to the damping below.
  if ((d > 0.0f && mAngVel >= -0.001f) || (d < 0.0f && mAngVel <= 0.001f)) {
    // Pendulum pushes along the sign of mAngVel and takes 0 as positive, so a backward start needs
    // this small negative seed.
    if (!mSwinging && d < 0.0f) mAngVel = -0.001f;
    mDamping = 0;
    mSwinging = 1;
    mPush = push;
    return;
  }
  CeaseSwing(kSteerDamping);
}

int SwingRopeComponent::SetClimbVel(float speed) {
  const V_t r = Sub(maLocal[kHold], maLocal[kTop]);
  // A positive speed climbs towards the top and is refused within the top gap. Zero or negative
  // needs at least kBottomGap of rope left: with a length of 8 and the hold at 7.5, only 0.5
  // remains and the call returns 0.
  if (speed > 0.0f) {
    const float gap = ParamF(kAtTopGap);
    if (LengthSq(r) <= gap * gap) return 0;
  } else if (ParamF(kAtLength) - Length(r) < kBottomGap) {
    return 0;
  }
  // Lasts for one Update, which clears it; a steady climb has to ask again each frame.
  mClimbSpeed = speed;
  return 1;
}

float SwingRopeComponent::GetHoldingLength() const { return Length(Sub(maLocal[kTop], maLocal[kHold])); }

int SwingRopeComponent::TestSwingDir() const {
  // Reads the sign of the acceleration, not of the velocity, mirrored for swings that started the
  // negative way.
  return mPositiveStart ? (mAngAccel >= 0.0f ? 1 : 0) : (mAngAccel < 0.0f ? 1 : 0);
}

float SwingRopeComponent::GetSwingingPosition() const {
  // A rope of no top speed stays at the middle of the animation.
  const float e = mMaxSpeed > 0.0f ? std::fabs(mAngle - kHalfPi) / (2.0f * mMaxSpeed) : 0.0f;
  // The hanging rope is at 0.5. With a top speed of 1 and an angle 0.5 away from hanging, e is
  // 0.25 and the position is 0.25 or 0.75, depending on the direction.
  return TestSwingDir() ? 0.5f - e : 0.5f + e;
}

void SwingRopeComponent::SetHoldingPosition(const V_t* p) {
  // Only the height of p is taken. At or below the free end, the hold goes 0.5 above that end
  // instead.
  if (p->y > maWorld[kEnd].y)
    maWorld[kHold].y = p->y;
  else
    maWorld[kHold] = Add(maWorld[kEnd], Vec(0, 0.5f, 0));
}

// A local-space direction; it keeps the last swinging frame's value once the rope is at rest.
void SwingRopeComponent::GetSwingDir(V_t* out) const { *out = Unit(mLastDisp); }

// ---- The frame -----------------------------------------------------------------------------------

void SwingRopeComponent::Pendulum(float dt, float* step) {
  const V_t r = Sub(maLocal[kHold], maLocal[kTop]);
  // A horizontal direction in the plane of the swing. Measuring the angle from it makes a hanging
  // rope a quarter turn, kHalfPi.
  const V_t c = Cross(mAxis, Vec(0, 1, 0));
  const float lr = Length(r), lc = Length(c);
  // A hold point at the top (or an upright axis) has no angle: the pendulum rests.
  if (!(lr > 0.0f) || !(lc > 0.0f)) return;
  float cosine = Dot(r, c) / (lc * lr);
  // Rounding can push the cosine just outside -1 to 1, where acos gives NaN.
  cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
  mAngle = std::acos(cosine);
  // Gravity is negative, so angles below kHalfPi accelerate downwards in angle's sign and larger
  // ones upwards, both back to hanging. At 60 degrees on a lever of 4 this is 0.001 - 9.8 * 0.5 /
  // 4 = -1.224.
  mAngAccel = 0.001f + mGravity * std::cos(mAngle) / lr;
  mAngVel += mAngAccel * dt;
  // Set again at each step, so clearing mDamping alone does not call off an automatic stop; a new
  // StartSwinging or coming to rest does.
  if (mAutoCease) {
    mDamping = 1;
    mDampFactor = kAutoCeaseDamping;
  }
  // Damping and stopping happen only in this narrow window around hanging, so the swing is not cut
  // short at its height.
  if (std::fabs(mAngle - kHalfPi) < 0.01f && std::fabs(mAngAccel) < 0.05f) {
    if (mPush <= 0.0f && std::fabs(mAngVel) < 0.02f) {
      mAmplitude = mAngVel = 0.0f;
      // Puts the hold point exactly under the top, removing the small offset left by the window.
      maLocal[kHold].x = maLocal[kTop].x;
      maLocal[kHold].z = maLocal[kTop].z;
      mSwinging = mDamping = mAutoCease = 0;
    } else if (mDamping) {
      mAmplitude *= mDampFactor;
      mAngVel *= mDampFactor;
    }
  }
  // mAmplitude follows the greatest speed reached. When that passes the top speed, this step's
  // acceleration is taken back.
  if (std::fabs(mAngVel) > mAmplitude) {
    mAmplitude = std::fabs(mAngVel);
    if (mAmplitude > mMaxSpeed) mAngVel -= mAngAccel * dt;
  }
  if (mAmplitude < mMaxSpeed && mPush != 0.0f) {
    // The push goes along the current motion and is cleared once applied, so it acts for a single
    // step.
    mAngVel += dt * mPush * (mAngVel >= 0.0f ? 1.0f : -1.0f);
    mPush = 0.0f;
  } else if (mAmplitude >= mMaxSpeed) {
    mAmplitude = mMaxSpeed;
  }
  *step = mAngVel * dt;
}

void SwingRopeComponent::Update(float dt) {
  Component::Update(dt);
  // Kept in a local so that the start and the end of the frame deal with the same person.
  PersonSim* person = mpPerson;
  if (person && spPersonCalls) {
    V_t up, forward;
    spPersonCalls->axes(person, &up, &forward);
    const V_t* dir = spPersonCalls->controlledDirection(person);
    // No steering leaves the axis as it was.
    const V_t axis = dir ? Unit(Cross(up, *dir)) : Vec(0, 0, 0);
    if (LengthSq(axis) > 0.0f) mAxis = axis;
  }
  // Climbing.
  if (std::fabs(mClimbSpeed) > 0.05f) {
    const V_t toTop = Unit(Sub(maLocal[kTop], maLocal[kHold]));
    maLocal[kHold] = Add(maLocal[kHold], Scale(toTop, mClimbSpeed * dt));
  }
  mClimbSpeed = 0.0f;

  // Taken after climbing but before the swing step, so that it differs from the later direction by
  // the rotation alone.
  const V_t before = Unit(Sub(maLocal[kHold], maLocal[kTop]));
  float step = 0.0f;
  if (mOn && (mSwinging || mPush > 0.0f)) Pendulum(dt, &step);
  // Tested again because Pendulum may just have brought the rope to rest and cleared mSwinging.
  if (mOn && mSwinging) {
    const Mtx_t m = AxisRotation(mAxis, step);
    const V_t previous = maLocal[kHold], r = Sub(maLocal[kHold], maLocal[kTop]);
    V_t turned;
    Mtx_MulV3(&m, &r, &turned);
    // The rotation acts on the vector from the top, so the top stays fixed and the lever keeps its
    // length.
    maLocal[kHold] = Add(maLocal[kTop], turned);
    mLastDisp = Sub(maLocal[kHold], previous);
    // A frame of no time keeps the velocity it had.
    if (dt > 0.0f) mHoldVel = Scale(mLastDisp, 1.0f / dt);
  } else {
    mHoldVel = Vec(0, 0, 0);
  }

  // The free end trails behind the hold point.
  const float length = ParamF(kAtLength);
  const V_t after = Unit(Sub(maLocal[kHold], maLocal[kTop]));
  // Where the free end would be if the rope were straight, before and after the swing step.
  const V_t target0 = Add(maLocal[kTop], Scale(before, length)), target1 = Add(maLocal[kTop], Scale(after, length));
  // The rope left below the hold: a length of 8 held at 6 leaves 2.
  const float rest = length - Length(Sub(maLocal[kTop], maLocal[kHold]));
  const V_t off = Sub(maLocal[kEnd], target1), v = Scale(Sub(target0, target1), dt);
  const float m = Length(off);
  // A spring along the offset from the straight position. With an offset of 0.5 and no swing, k is
  // 4 * (0.001 - 0.5) = -1.996, so a step of 0.1 brings the end about 0.2 nearer.
  const float k = m > 0.0f ? Dot(off, v) / m + 4.0f * (0.001f - m) : 4.0f * (0.001f - m);
  maLocal[kEnd] = Add(maLocal[kEnd], Scale(Unit(off), k * dt));
  // The spring step can change the distance to the hold, so the end is put back at exactly the
  // remaining length.
  maLocal[kEnd] = Add(maLocal[kHold], Scale(Unit(Sub(maLocal[kEnd], maLocal[kHold])), rest));

  ToWorld();
  if (person && spPersonCalls) {
    // The person supplies the point the rope is drawn through. The velocity passed back is the one
    // that closes the gap to the real hold in one frame: a gap of 0.2 over 0.05 gives 4.
    spPersonCalls->swingPos(person, &mDrawnHold);
    if (dt > 0.0f) {
      V_t velocity = Scale(Sub(maWorld[kHold], mDrawnHold), 1.0f / dt);
      spPersonCalls->updateHoldPosition(person, &velocity);
    }
  } else {
    mDrawnHold = maWorld[kHold];
  }
}

// ---- Drawing -------------------------------------------------------------------------------------

int SwingRopeComponent::Render(int) {
  if (!mOn) return 0;
  // With the hold at its starting place, three quarters down, this radius just reaches the top and
  // more than covers the end.
  const Sphere s = {maWorld[kHold], 0.75f * ParamF(kAtLength)};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  if (seen) {
    const V_t at = MtxRow(WorldMtx(), 3);
    // The callback receives this object itself, so the rope must still exist when the queued
    // drawing runs.
    RenderObj_AddCB(kRenderBin, 0, RenderCallBack, this, &at);
  }
  return seen;
}

void SwingRopeComponent::RenderCallBack(void* data) {
  auto* rope = static_cast<SwingRopeComponent*>(data);
  // Drawn through mDrawnHold rather than the simulated hold, so the bend sits where the person put
  // it.
  RenderSegment(rope, rope->maWorld[kTop], rope->mDrawnHold);
  RenderSegment(rope, rope->mDrawnHold, rope->maWorld[kEnd]);
}

void SwingRopeComponent::RenderSegment(SwingRopeComponent* rope, const V_t& a, const V_t& b) {
  V_t d = Sub(b, a);
  const V_t side = Scale(Unit(Cross(rope->mAxis, d)), rope->mRadius);
  const V_t across = Scale(Unit(rope->mAxis), rope->mRadius);
  const float length = Length(d);
  // A rope too long to place (beyond any float) draws nothing.
  if (!std::isfinite(length)) return;
  // Without a piece length the tube is one piece; a piece too short for the rope's length
  // is stretched so that the tube has at most kMaxPieces pieces.
  float piece = rope->mPieceLength > 0.0f ? rope->mPieceLength : length;
  // A fractional count: a length of 7 in pieces of 2 gives 3.5, so the loop runs four times and
  // the last piece spans 6 to 7. A zero length gives 0 and draws nothing.
  float n = piece > 0.0f ? length / piece : 0.0f;
  if (n > (float)kMaxPieces) {
    n = (float)kMaxPieces;
    piece = length / n;
  }
  d = Unit(d);
  // Listed around the tube, so that neighbouring entries bound one face.
  const V_t corners[4] = {Add(side, across), Sub(across, side), Scale(Add(side, across), -1.0f), Sub(side, across)};
  glColor3f(1, 1, 1);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, rope->Param(kAtTexture));
  glBegin(kTriangleStrip);
  for (int i = 0; (float)i < n; ++i) {
    const V_t p0 = Add(a, Scale(d, piece * (float)i));
    // The last, shorter piece still gets the whole texture.
    const V_t p1 = Add(a, Scale(d, n - (float)i > 1.0f ? piece * (float)(i + 1) : piece * n));
    for (int f = 0; f < 4; ++f) {
      const V_t c1 = corners[f], c2 = corners[(f + 1) % 4];
      // All faces go into one strip. Each face starts on the edge where the last one ended, so the
      // joining triangles lie on the faces, and between pieces they collapse to nothing.
      const V_t q[4] = {Add(p0, c1), Add(p0, c2), Add(p1, c1), Add(p1, c2)};
      const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int k = 0; k < 4; ++k) {
        glTexCoord2f(uv[k][0], uv[k][1]);
        glVertex3f(q[k].x, q[k].y, q[k].z);
      }
    }
  }
  glEnd();
  glDisable(kGLTexture2D);
}

// ---- Factory -------------------------------------------------------------------------------------

SwingRopeComponentFactory::SwingRopeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void SwingRopeComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SwingRopeComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SwingRopeComponent::kType, (int)SwingRopeComponent::kParamBytes,
                                  aSwingRopeComponentStructDesc, SwingRopeComponent::kNumParams);
}

Component* SwingRopeComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Plain new reports a failed allocation by an exception, not by a null result.
  return new SwingRopeComponent(name, container, params);
}
