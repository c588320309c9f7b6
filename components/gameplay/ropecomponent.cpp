/*
 * Simulates a rope as a chain of points whose speed is held only in the gap between their present
 * and previous places. Init lays the chain out and fixes the far end; Update moves the points,
 * pulls the links toward their length, then applies the ground plane and the pins, in that order.
 * Anchors then refreshes the two extra points that drawing needs beyond the ends. A null mpPoints
 * marks a rope that could not be laid out, and simulation, queries and drawing return early on it.
 * Messages and saved state change only flags and the ground plane, which a later Update acts on.
 */
#include "components/gameplay/ropecomponent.h"

#include <cmath>
#include <new>

#include "core/bigendian.h"
#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/varnis.h"

using namespace Corvanth::Math;

namespace {

// Used both by LoadParams to fill mParams and by Create to describe the type, so key, type and
// offset must agree with what the be_load calls read.
ComponentStructDescEntry aRopeComponentStructDesc[RopeComponent::kNumParams] = {
    {RopeComponent::kKeyOnAtReset, kParamInt, RopeComponent::kAtOnAtReset, 0, nullptr, 0},
    {RopeComponent::kKeyCoiled, kParamInt, RopeComponent::kAtCoiled, 0, nullptr, 0},
    {RopeComponent::kKeyOnMsg, kParamInt, RopeComponent::kAtOnMsg, 0, nullptr, 0},
    {RopeComponent::kKeyOffMsg, kParamInt, RopeComponent::kAtOffMsg, 0, nullptr, 0},
    {RopeComponent::kKeySegments, kParamInt, RopeComponent::kAtSegments, 0, nullptr, 0},
    {RopeComponent::kKeyLength, kParamFloat, RopeComponent::kAtLength, 0, nullptr, 0},
    {RopeComponent::kKeyStartFree, kParamInt, RopeComponent::kAtStartFree, 0, nullptr, 0},
    {RopeComponent::kKeyFreeStartMsg, kParamInt, RopeComponent::kAtFreeStartMsg, 0, nullptr, 0},
    {RopeComponent::kKeyEndFree, kParamInt, RopeComponent::kAtEndFree, 0, nullptr, 0},
    {RopeComponent::kKeyFreeEndMsg, kParamInt, RopeComponent::kAtFreeEndMsg, 0, nullptr, 0},
};

// Another piece of the gameplay components is also called this: each keeps its own.
static RopeComponentFactory gRopeCompFact;

constexpr u32 kTriangleStrip = 0x98;
constexpr float kGravity = -9.8f;
// A release looks this far below the rope's length for ground.
constexpr float kGroundReach = 50.0f;
// Compared with squared lengths, so it stands for a real length of about 0.0032.
constexpr float kTiny = 1e-5f;

// A rope without an object hangs in the world's frame.
const Mtx_t& WorldOf(const ComponentContainer* c) {
  // Built once, on the first call, because the function returns a reference that must outlive it.
  static const Mtx_t identity = [] {
    Mtx_t m;
    Identity(&m);
    return m;
  }();
  return c ? *c->GetWorldMtx() : identity;
}

// A signed spread of the engine generator: 0.02 x (rand() mod 101 - 50).
float Spread() { return 0.02f * (float)(QornRand_Rand() % 101 - 50); }

}  // namespace

RopeComponent::RopeComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

RopeComponent::~RopeComponent() { delete[] mpPoints; }

float RopeComponent::Length() const { return be_load<f32>(mParams + kAtLength); }

void RopeComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aRopeComponentStructDesc);
}

// Can run again on a laid-out rope. It leaves mOn alone: that flag comes from the reset, a loaded
// state or a message.
void RopeComponent::Init() {
  const Mtx_t& m = WorldOf(mpContainer);
  const V_t at = MtxRow(m, 3), forward = MtxRow(m, 2), side = MtxRow(m, 0);
  const int segments = (int)be_load<u32>(mParams + kAtSegments);
  const float length = Length();
  // Worked out only here, so a pinned far end stays at this world position, while the pinned start
  // is read from the object's matrix on each update.
  mFixedEnd = Add(at, Scale(forward, length));
  mStartFree = be_load<u32>(mParams + kAtStartFree) ? 1 : 0;
  mEndFree = be_load<u32>(mParams + kAtEndFree) ? 1 : 0;
  mGroundOn = 0;
  mAttached = -1;
  // The old points go and the count is zeroed before the checks, so that the early returns below
  // leave a consistent empty rope.
  delete[] mpPoints;
  mpPoints = nullptr;
  mNumPoints = 0;
  // No segments or no length: nothing to lay out (the segment length and the anchors would
  // divide by or read outside nothing).
  if (segments < 1 || segments > kMaxSegments || !(length > 0.0f) || !std::isfinite(length)) {
    OSReport("RopeComponent - %s: %d segments (1 to %d) over a length of %g, no rope\n", Where(), segments,
             kMaxSegments, (double)length);
    return;
  }
  mpPoints = new (std::nothrow) Point[(size_t)segments + 1];
  if (!mpPoints) {
    OSReport("RopeComponent - %s: no memory for %d points, no rope\n", Where(), segments + 1);
    return;
  }
  mNumPoints = segments + 1;
  // The checks above also matter later: GetPositionOnRope and AddMass divide by this value.
  mSegment = length / (float)segments;
  const bool coiled = be_load<u32>(mParams + kAtCoiled) != 0;
  const float amplitude = coiled ? vRandCoiled : vRandStraight;
  for (int i = 0; i < mNumPoints; ++i) {
    // A coiled rope zigzags: with a segment of 2 the points lie 0, 2, 0, 2 to the side of the
    // origin. In both layouts neighbours start one segment apart before the jitter, so the first
    // updates have little to correct. The jitter reaches 0.4 per axis when coiled and 0.2 when
    // straight.
    V_t p = coiled ? Add(at, Scale(side, mSegment * (float)(i % 2))) : Add(at, Scale(forward, mSegment * (float)i));
    p.z += Spread() * amplitude;
    p.y += Spread() * amplitude;
    p.x += Spread() * amplitude;
    // Equal present and previous places mean the point starts at rest.
    mpPoints[i] = {p, p};
  }
  Anchors();
}

// Places one extra point beyond each end, so the curve through the first and last links has a
// neighbour to bend toward. A free end mirrors its inner neighbour: with points at y = 0 and y =
// -1 the anchor is at y = 1. A pinned end puts it one segment out along the object's axis, so the
// rope leaves the pin in that direction. Reading p[1] is sound because Init makes at least two
// points.
void RopeComponent::Anchors() {
  if (!mpPoints) return;
  const V_t forward = MtxRow(WorldOf(mpContainer), 2);
  const Point* p = mpPoints;
  const int last = mNumPoints - 1;
  mStartAnchor = mStartFree ? Sub(Scale(p[0].pos, 2.0f), p[1].pos) : Sub(p[0].pos, Scale(forward, mSegment));
  mEndAnchor = mEndFree ? Sub(Scale(p[last].pos, 2.0f), p[last - 1].pos) : Add(p[last].pos, Scale(forward, mSegment));
}

void RopeComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpPoints) return;
  Point* p = mpPoints;
  for (int i = 0; i < mNumPoints; ++i) {
    // This is pos + 0.99 x (pos - prev): the last step is repeated with 1% taken off as damping.
    // The step is not scaled by dt, so motion depends on the update rate; only gravity uses dt.
    V_t next = Sub(Scale(p[i].pos, 1.99f), Scale(p[i].prev, 0.99f));
    next.y += kGravity * dt * dt;
    p[i].prev = p[i].pos;
    p[i].pos = next;
  }
  // One pass from start to end, in place, so each link already sees the shift made by the link
  // before it. The stretch left over is worked off in later updates.
  for (int i = 0; i + 1 < mNumPoints; ++i) {
    const float wi = i == mAttached ? mAttachedInvMass : vPointInvMass;
    const float wj = i + 1 == mAttached ? mAttachedInvMass : vPointInvMass;
    const V_t d = Sub(p[i + 1].pos, p[i].pos);
    const float len = Corvanth::Math::Length(d);
    // Two points in one place have no direction to be pushed apart along.
    if (!(len > 0.0f)) continue;
    // Half of the length error is corrected, shared by inverse mass. With a segment of 1, points 2
    // apart and both inverse masses 1, k is -0.25, each point moves 0.25 inward and the link
    // becomes 1.5 long.
    const float k = (mSegment - len) / (len * (wi + wj));
    p[i].pos = Sub(p[i].pos, Scale(d, 0.5f * wi * k));
    p[i + 1].pos = Add(p[i + 1].pos, Scale(d, 0.5f * wj * k));
  }
  if (mGroundOn) {
    for (int i = 0; i < mNumPoints; ++i) {
      // Negative below the plane. For flat ground at y = 3 a point at y = 2.5 gives -0.5 and is
      // lifted by 0.5 along the normal.
      const float under = Dot(p[i].pos, mGroundNormal) - mGroundDist;
      if (under < 0.0f) p[i].pos = Sub(p[i].pos, Scale(mGroundNormal, under));
    }
  }
  // The pins come after the links and the ground, since both may have moved the end points; a
  // pinned end must finish exactly in its place.
  if (!mStartFree) p[0].pos = MtxRow(WorldOf(mpContainer), 3);
  if (!mEndFree) p[mNumPoints - 1].pos = mFixedEnd;
  Anchors();
}

void RopeComponent::Message(int msg) {
  // An unset message parameter is 0, so message 0 would otherwise match it.
  if (msg == 0) return;
  const u32 m = (u32)msg;
  if (m == be_load<u32>(mParams + kAtOnMsg))
    mOn = 1;
  else if (m == be_load<u32>(mParams + kAtOffMsg))
    mOn = 0;
  // Tested apart from the on and off messages, so one message can switch the rope on and release
  // both ends.
  if (m == be_load<u32>(mParams + kAtFreeStartMsg)) FreeStart(1);
  if (m == be_load<u32>(mParams + kAtFreeEndMsg)) FreeEnd(1);
}

// Casts straight down: a rope 10 long looks 60 below the point. A miss keeps whatever plane was
// there; a hit replaces it, as one plane serves the whole rope.
void RopeComponent::GroundUnder(const V_t& from) {
  const V_t to = Sub(from, Vec(0, Length() + kGroundReach, 0));
  float fraction = 0.0f;
  V_t normal = {0, 1, 0};
  if (!ComponentContainerMgr::RayCast(&from, &to, kGroundFilter, &fraction, &normal)) return;
  const V_t hit = Add(from, Scale(Sub(to, from), fraction));
  mGroundNormal = normal;
  // With the normal this defines the plane as Dot(normal, point) = mGroundDist, the form Update
  // tests against.
  mGroundDist = Dot(normal, hit);
  mGroundOn = 1;
}

// The early return keeps a repeated message from casting the ray again. The flag is set even on a
// rope without points.
void RopeComponent::FreeStart(int withGround) {
  if (mStartFree) return;
  mStartFree = 1;
  if (withGround && mpPoints) GroundUnder(mpPoints[0].pos);
}

void RopeComponent::FreeEnd(int withGround) {
  if (mEndFree) return;
  mEndFree = 1;
  if (withGround && mpPoints) GroundUnder(mpPoints[mNumPoints - 1].pos);
}

// A distance along the rope brought into [0, length] (a distance that is not a number: 0).
static float Along(float s, float length) { return s > 0.0f ? (s < length ? s : length) : 0.0f; }

// Interpolates between the two points around s. With a length of 10 in 5 segments, s = 5 gives f =
// 2.5, halfway between points 2 and 3. At s = 10 the index is the last point, which has no
// successor, hence the other branch. Without points, out is left untouched.
void RopeComponent::GetPositionOnRope(V_t* out, float s) {
  if (!mpPoints) return;
  const float length = Length();
  s = Along(s, length);
  const float f = s / mSegment;
  const int i = (int)f;
  if (i < mNumPoints - 1)
    *out = Add(mpPoints[i].pos, Scale(Sub(mpPoints[i + 1].pos, mpPoints[i].pos), f - (float)i));
  else
    *out = mpPoints[mNumPoints - 1].pos;
}

// Only one point carries a mass; a further call moves it. The negated test also refuses a mass
// that is not a number.
void RopeComponent::AddMass(float mass, float s) {
  if (!(mass > 0.0f)) {
    OSReport("RopeComponent::AddMass - Error, %s: a mass of %g is refused\n", Where(), (double)mass);
    return;
  }
  if (!mpPoints) return;  // a rope without points (said at Init)
  const float length = Length();
  s = Along(s, length);
  // A mass of 4 gives 0.25, so against a plain neighbour this point takes a fifth of each link
  // correction and the neighbour four fifths.
  mAttachedInvMass = 1.0f / mass;
  mAttached = (int)(s / mSegment);
}

// The own count and the container's lock move together, one step per call, so Lock and Unlock must
// be paired.
void RopeComponent::Lock() {
  ++mLocks;
  if (mpContainer) mpContainer->Lock();
}

void RopeComponent::Unlock() {
  --mLocks;
  if (mpContainer) mpContainer->Release();
}

// ---- Persistence ---------------------------------------------------------------------------------

void* RopeComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mOn, b[1] = mStartFree, b[2] = mEndFree, b[3] = 0;
  be_store<f32>(b + 4, mGroundNormal.x);
  be_store<f32>(b + 8, mGroundNormal.y);
  be_store<f32>(b + 12, mGroundNormal.z);
  be_store<f32>(b + 16, mGroundDist);
  return b + 20;
}

void* RopeComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mOn = b[0] ? 1 : 0;
  const bool startFree = b[1] != 0, endFree = b[2] != 0;
  // A state saved with both ends free only switches the rope off; its end flags and plane are not
  // taken over.
  if (startFree && endFree) {
    mOn = 0;
  } else if (startFree || endFree) {
    if (startFree) mStartFree = 1;
    if (endFree) mEndFree = 1;
    mGroundNormal = Vec(be_load<f32>(b + 4), be_load<f32>(b + 8), be_load<f32>(b + 12));
    mGroundDist = be_load<f32>(b + 16);
    mGroundOn = 1;
  }
  return static_cast<u8*>(p) + 20;
}

// Only the flags return to their parameters; the points keep their places until Init lays them
// out.
void RopeComponent::PersistenceReset() {
  mOn = be_load<u32>(mParams + kAtOnAtReset) ? 1 : 0;
  mStartFree = be_load<u32>(mParams + kAtStartFree) ? 1 : 0;
  mEndFree = be_load<u32>(mParams + kAtEndFree) ? 1 : 0;
  mGroundOn = 0;
}

// ---- Drawing -------------------------------------------------------------------------------------

int RopeComponent::Render(int viaBins) {
  if (!mOn || !mpPoints) return 0;
  if (viaBins == 0) {
    RenderCallBack(this);
    return 1;
  }
  const V_t at = MtxRow(WorldOf(mpContainer), 3);
  // Centred between the two ends of the stretched rope. Half the length would just reach them; the
  // extra quarter leaves room for sag and swing.
  const Sphere s = {Scale(Add(at, mFixedEnd), 0.5f), 0.75f * Length()};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  // The bin gets a bare pointer, so the rope must still exist when the callback runs.
  if (seen) RenderObj_AddCB(kRenderBin, 0, RenderCallBack, this, &at);
  return seen;
}

void RopeComponent::RenderCallBack(void* data) {
  auto* rope = static_cast<RopeComponent*>(data);
  // Checked again because Init may have emptied the rope between queueing and drawing.
  if (!rope->mpPoints) return;
  const Point* p = rope->mpPoints;
  const int n = rope->mNumPoints;
  const V_t camZ = MtxRow(Varnis_CamToWorldMtx, 2);
  auto pair = [](const V_t& c, const V_t& side) {
    const V_t a = Add(c, Scale(side, lRopeWidth)), b = Sub(c, Scale(side, lRopeWidth));
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
  };
  glColor3f(0, 0, 0);
  glBegin(kTriangleStrip);
  V_t previous = rope->mStartAnchor, side = {0, 0, 0};
  for (int i = 0; i + 1 < n; ++i) {
    const V_t p1 = p[i].pos, p2 = p[i + 1].pos, p3 = i + 2 < n ? p[i + 2].pos : rope->mEndAnchor;
    // Both forms point back toward the start of the rope, which keeps the side vector from
    // flipping on the last link.
    V_t tangent = i + 2 < n ? Sub(previous, p2) : Sub(p1, rope->mEndAnchor);
    if (LengthSq(tangent) > kTiny) tangent = Scale(tangent, 1.0f / Corvanth::Math::Length(tangent));
    // Perpendicular to the rope and to the camera's z axis, so the ribbon turns its flat face to
    // the view.
    side = Cross(tangent, camZ);
    if (LengthSq(side) > kTiny) side = Scale(side, 1.0f / Corvanth::Math::Length(side));
    pair(p1, side);
    for (int k = 1; k < 5; ++k) {
      const float u = 0.2f * (float)k, u2 = u * u, u3 = u2 * u;
      // A Catmull-Rom curve, kept doubled until the final 0.5. It passes through p1 at u = 0 and
      // p2 at u = 1, so links join without gaps; the loop adds u = 0.2 to 0.8 and the next link
      // draws p2 itself.
      V_t c = Scale(p1, 2.0f);
      c = Add(c, Scale(Sub(p2, previous), u));
      c = Add(c, Scale(Add(Sub(Scale(previous, 2.0f), Scale(p1, 5.0f)), Sub(Scale(p2, 4.0f), p3)), u2));
      c = Add(c, Scale(Add(Sub(Scale(p1, 3.0f), previous), Sub(p3, Scale(p2, 3.0f))), u3));
      pair(Scale(c, 0.5f), side);
    }
    previous = p1;
  }
  // Closes the strip at the last point with the side of the last link. Ten segments make 51 vertex
  // pairs in all.
  pair(p[n - 1].pos, side);
  glEnd();
}

// ---- Factory -------------------------------------------------------------------------------------

RopeComponentFactory::RopeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RopeComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RopeComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RopeComponent::kType, (int)RopeComponent::kParamBytes, aRopeComponentStructDesc,
                                  RopeComponent::kNumParams);
}

Component* RopeComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RopeComponent(name, container, params);
}
