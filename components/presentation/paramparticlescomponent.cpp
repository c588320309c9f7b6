/*
 * Emits textured quads whose motion is computed from birth data and not stepped frame by frame.
 * Init reads the placement, sizes the pool and leaves the emitter dead; Start and Stop, called by
 * messages, scripts or persistence, steer it from there. Update advances one clock and writes
 * birth velocity, and position where needed, into the slots whose birth time it passes. Drawing
 * derives a slot's age from the clock and its position from the age. A looping emitter reuses its
 * slots cycle after cycle, and a refused one stays dead until an Init succeeds.
 */
#include "components/presentation/paramparticlescomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/animmtx.h"
#include "core/memdelay.h"
#include "core/qornfrustum.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "render/varnis.h"

using PPC = ParamParticlesComponent;

// The same table serves property records and archetypes. Its size is fixed by kNumParams, so rows
// and that count have to change together.
ComponentStructDescEntry aParamParticlesComponentStructDesc[PPC::kNumParams] = {
    {PPC::kKeyPlacement, kParamMarker, PPC::kAtPlacement, 0, nullptr, 0},
    {PPC::kKeyOnAtReset, kParamInt, PPC::kAtOnAtReset, 0, nullptr, 0},
    {PPC::kKeyStartMsg, kParamInt, PPC::kAtStartMsg, 0, nullptr, 0},
    {PPC::kKeyStopMsg, kParamInt, PPC::kAtStopMsg, 0, nullptr, 0},
    {PPC::kKeyFinishedMsg, kParamInt, PPC::kAtFinishedMsg, 0, nullptr, 0},
    {PPC::kKeyCount, kParamInt, PPC::kAtCount, 0, nullptr, 0},
    {PPC::kKeyRate, kParamFloat, PPC::kAtRate, 0, nullptr, 0},
    {PPC::kKeyLifetime, kParamFloat, PPC::kAtLifetime, 0, nullptr, 0},
    {PPC::kKeySpeed, kParamFloat, PPC::kAtSpeed, 0, nullptr, 0},
    {PPC::kKeySpin, kParamAngle, PPC::kAtSpin, 0, nullptr, 0},
    {PPC::kKeyRandomVel, kParamVector, PPC::kAtRandomVel, 0, nullptr, 0},
    {PPC::kKeySpread, kParamVector, PPC::kAtSpread, 0, nullptr, 0},
    {PPC::kKeyAccel, kParamVector, PPC::kAtAccel, 0, nullptr, 0},
    {PPC::kKeyWidth, kParamFloat, PPC::kAtWidth, 0, nullptr, 0},
    {PPC::kKeyHeight, kParamFloat, PPC::kAtHeight, 0, nullptr, 0},
    {PPC::kKeyWidthGrowth, kParamFloat, PPC::kAtWidthGrowth, 0, nullptr, 0},
    {PPC::kKeyHeightGrowth, kParamFloat, PPC::kAtHeightGrowth, 0, nullptr, 0},
    {PPC::kKeyLooping, kParamInt, PPC::kAtLooping, 0, nullptr, 0},
    {PPC::kKeyFaceCamera, kParamInt, PPC::kAtFaceCamera, 0, nullptr, 0},
    {PPC::kKeyEllipsoid, kParamInt, PPC::kAtEllipsoid, 0, nullptr, 0},
    {PPC::kKeyWorldSpace, kParamInt, PPC::kAtWorldSpace, 0, nullptr, 0},
    {PPC::kKeyHidden, kParamInt, PPC::kAtHidden, 0, nullptr, 0},
    {PPC::kKeyRestricted, kParamInt, PPC::kAtRestricted, 0, nullptr, 0},
    {PPC::kKeyColour0, kParamInt, PPC::kAtColour0, 0, nullptr, 0},
    {PPC::kKeyColour1, kParamInt, PPC::kAtColour1, 0, nullptr, 0},
    {PPC::kKeyColour2, kParamInt, PPC::kAtColour2, 0, nullptr, 0},
    {PPC::kKeyColour3, kParamInt, PPC::kAtColour3, 0, nullptr, 0},
    {PPC::kKeyTexture, kParamInt, PPC::kAtTexture, 0, nullptr, 0},
    {PPC::kKeyBlend, kParamInt, PPC::kAtBlend, 0, nullptr, 0},
};

ParamParticlesComponentFactory gParamParticlesComponentFactory;

namespace {

constexpr float kPi = 3.14159265358979f;
// GL layer capabilities, client arrays and blend factors used here.
constexpr u32 kQuads = 0x80;

// A random unit: one of -1.00, -0.98, ..., 1.00.
float RandomUnit() { return 0.02f * (float)(QornRand_Rand() % 101 - 50); }

// trunc(v) + 1 as an index, bounded so that data cannot push it out of the int range.
int EmissionIndex(float v) {
  // Also catches NaN. Returning the index after v makes a span include its end but not its start,
  // so no birth is counted in two updates.
  if (!(v > -1.0f)) return 0;
  if (v > 1.0e9f) return 1000000001;
  return (int)v + 1;
}

V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

void DrawEmitter(void* data) { ParamParticlesComponent::RenderCB(static_cast<ParamParticlesComponent*>(data)); }

}  // namespace

ParamParticlesComponent::ParamParticlesComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Corvanth::Math::Identity(&mLocalMtx);
  mSpin = kPi * RandomUnit();
}

ParamParticlesComponent::~ParamParticlesComponent() {
  MemDelay_Free(mpPool);
  mpPool = nullptr;
}

int ParamParticlesComponent::IsNomvexType(int typeCrc) { return typeCrc == kType || Component::IsNomvexType(typeCrc); }

void ParamParticlesComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aParamParticlesComponentStructDesc);
}

// ---- Placement -------------------------------------------------------------------------------

void ParamParticlesComponent::ComputeEmitterMtx() {
  // Rows 0 to 2 of the matrix are the axes and row 3 the position, so particles leave along the
  // emitter's third axis. Scale in the object's matrix also scales mVel.
  Mtx_t world = mLocalMtx;
  if (mpContainer) Anim_MtxMul(&world, &mLocalMtx, mpContainer->GetWorldMtx());
  mPos = Row(world, 3);
  mVel = Corvanth::Math::Scale(Row(world, 2), ParamF(kAtSpeed));
}

// Lasts until the next Init, which rebuilds mLocalMtx from the placement parameters.
void ParamParticlesComponent::SetLocalMtx(const Mtx_t* m) {
  mLocalMtx = *m;
  ComputeEmitterMtx();
}

void ParamParticlesComponent::UpdateMtx() { ComputeEmitterMtx(); }

void ParamParticlesComponent::EstimateRadius() {
  using namespace Corvanth::Math;
  // The distance covered in a full life, using mVel and mLifetime, which must be set before. For
  // an upward speed of 4 + 1, an acceleration of -2 and a life of 2 it is 10 - 4 = 6.
  const float l = mLifetime;
  const V_t reach = Add(Scale(Add(mVel, ParamV(kAtRandomVel)), l), Scale(ParamV(kAtAccel), 0.5f * l * l));
  mReachRadius = Length(reach);
}

// ---- Life ------------------------------------------------------------------------------------

void ParamParticlesComponent::Init() {
  Component_CheckSends(this, "ParamParticlesComponent", mParams);
  const V_t pos = ParamV(kAtPlacement);
  const Q_t rot = {ParamF(kAtPlacement + 12), ParamF(kAtPlacement + 16), ParamF(kAtPlacement + 20),
                   ParamF(kAtPlacement + 24)};
  Mtx_QV(&mLocalMtx, &rot, &pos);
  ComputeEmitterMtx();

  const s32 count = ParamInt(kAtCount);
  const float rate = ParamF(kAtRate);
  // A looping particle lives exactly one cycle, so it expires as its slot comes up for rebirth: 30
  // particles at 10 per second live 3 s.
  mLifetime = IsLooping() ? (float)count / rate : ParamF(kAtLifetime);

  mFlags = 0;
  const V_t rv = ParamV(kAtRandomVel), spread = ParamV(kAtSpread);
  if (rv.x != 0.0f || rv.y != 0.0f || rv.z != 0.0f) mFlags |= kFlagRandomVel;
  if (spread.x != 0.0f || spread.y != 0.0f || spread.z != 0.0f) mFlags |= kFlagSpread;
  // Positions are stored only when births can differ in place; otherwise particles start at the
  // emitter's origin and the smaller record is enough.
  if ((mFlags & kFlagSpread) || IsWorldSpace()) mFlags |= kFlagPositions;
  if (Param(kAtHidden) || ParamF(kAtSpin) != 0.0f) mFlags |= kFlagSpin;

  // Dead until started.
  mStopping = 1;
  mOff = 1;
  mFirstCycle = 0;
  mMotionRadius = 0.0f;

  // The cycle and the birth times divide by the count and the rate.
  if (!(count > 0) || !(rate > 0.0f) || (!IsLooping() && !(ParamF(kAtLifetime) > 0.0f))) {
    OSReport(
        "ParamParticlesComponent - %s: count %d, rate %g, lifetime %g: an emitter needs all above 0; it stays "
        "dead\n",
        Where(), (int)count, (double)rate, (double)ParamF(kAtLifetime));
    Refuse();
    return;
  }

  MemDelay_Free(mpPool);
  const u32 record = (mFlags & kFlagPositions) ? sizeof(Particle32) : sizeof(Particle16);
  // Worked out in 64 bits, so a huge count is refused and does not wrap to a small block. The
  // limit also keeps 2 * mCount in Update within an int.
  const u64 bytes = (u64)count * record;
  mpPool = bytes <= 0x7FFFFFFFu ? _Mem_AllocAlign((u32)bytes, 5) : nullptr;
  if (!mpPool) {
    OSReport("ParamParticlesComponent - %s: no room for %d particles; it stays dead\n", Where(), (int)count);
    Refuse();
    return;
  }
  std::memset(mpPool, 0, (size_t)bytes);
  mRefused = 0;
  mCount = count;
  mRate = rate;
  EstimateRadius();
  // Puts the clock beyond the limit in IsDead, so the first Start can restart at once: with a life
  // of 2, 10 particles and a rate of 5, the limit is 4 and the clock 5.
  mClock = 1.0f + mLifetime + (float)mCount / mRate;
}

// With a count of 0 the slot loops do nothing, and a lifetime of 1 can be divided by. mRate
// becomes 0, so mRefused has to be tested before dividing by it.
void ParamParticlesComponent::Refuse() {
  mRefused = 1;
  mCount = 0;
  mRate = 0.0f;
  mLifetime = 1.0f;
  mReachRadius = 0.0f;
  mClock = 0.0f;
}

V_t ParamParticlesComponent::RandomUnits() {
  // Three draws: z first, then y, then x.
  V_t v;
  v.z = RandomUnit();
  v.y = RandomUnit();
  v.x = RandomUnit();
  return v;
}

void ParamParticlesComponent::CalcInitialVelPos(Particle32* p) {
  V_t pos = {0, 0, 0};
  if (mFlags & kFlagSpread) {
    const V_t spread = ParamV(kAtSpread);
    const V_t u = RandomUnits();
    pos = V_t{u.x * spread.x, u.y * spread.y, u.z * spread.z};
    // Normalising and scaling again moves the point onto the surface of an ellipsoid with spread
    // as its half axes; without it the points fill a box.
    if (Param(kAtEllipsoid)) {
      V_Norm(&pos);
      pos = V_t{pos.x * spread.x, pos.y * spread.y, pos.z * spread.z};
    }
  }
  // Adding the emitter's position fixes the particle where it was born, so it does not follow when
  // the emitter moves on. RenderInternal leaves out its translation for these.
  if (IsWorldSpace()) pos = Corvanth::Math::Add(pos, mPos);
  p->pos = pos;
  Particle16 q;
  CalcInitialVel(&q);
  p->vel = q.vel;
  p->live = q.live;
}

void ParamParticlesComponent::CalcInitialVel(Particle16* p) {
  V_t vel = mVel;
  if (mFlags & kFlagRandomVel) {
    const V_t range = ParamV(kAtRandomVel);
    const V_t u = RandomUnits();
    vel = V_t{vel.x + u.x * range.x, vel.y + u.y * range.y, vel.z + u.z * range.z};
  }
  p->vel = vel;
  p->live = 1.0f;
}

void ParamParticlesComponent::Restart() {
  mClock = 0.0f;
  mOff = 0;
  mStopping = 0;
  mFirstCycle = 1;
  ComputeEmitterMtx();
  // Update begins with index 1 at clock 0, so slot 0 has to be filled here. Other positions depend
  // on where the emitter is at birth and wait for Update. A one-shot emitter without positions
  // gets no births from Update, so all its velocities are drawn now; AgeOf still makes the slots
  // appear one by one.
  if (mFlags & kFlagPositions) {
    CalcInitialVelPos(Slot32(0));
  } else if (IsLooping()) {
    CalcInitialVel(Slot16(0));
  } else {
    for (int k = 0; k < mCount; ++k) CalcInitialVel(Slot16(k));
  }
}

// A looping emitter that is stopping within its last cycle carries on; one that is off but has
// particles left waits; a dead one restarts. A one-shot emitter that is still alive does not
// restart.
void ParamParticlesComponent::Start() {
  if (mRefused) return;
  mFlags |= kFlagStarted;
  if (IsLooping()) {
    if (mStopping && !mOff) {
      // The last cycle still runs: it goes on.
      mStopping = 0;
      return;
    }
    if (mOff) {
      if (IsDead())
        Restart();
      else
        mRestartPending = 1;
    }
    return;
  }
  if (IsDead()) Restart();
}

// Only a looping emitter can be stopped; a one-shot runs to its end. Particles already born live
// on, and Update sets mOff when the cycle is over.
void ParamParticlesComponent::Stop() {
  if (!IsLooping()) return;
  mStopping = 1;
  mRestartPending = 0;
}

// A one-shot emitter is never on, so a save stores 0 for it and a load does not start it again.
bool ParamParticlesComponent::IsOn() const {
  if (!IsLooping()) return false;
  if (!mOff && !mStopping) return true;
  return mRestartPending != 0;
}

int ParamParticlesComponent::IsDead() {
  if (IsLooping() && !mOff) return 0;
  if (mRefused) return 1;
  // Births take up to count / rate, and the last one then needs a lifetime: 20 particles at 10 per
  // second living 1.5 s are over after 3.5 s.
  return mClock > mLifetime + (float)mCount / mRate ? 1 : 0;
}

void ParamParticlesComponent::Update(float dt) {
  Component::Update(dt);
  if (mRefused) return;
  if (mpContainer && mpContainer->IsMovable()) {
    const V_t old = mPos;
    ComputeEmitterMtx();
    // How far the emitter travels in one particle life at its present speed, added to the culling
    // radius: 0.1 in a dt of 0.05 with a life of 2 gives 4.
    if (dt != 0.0f) mMotionRadius = Corvanth::Math::Length(Corvanth::Math::Sub(old, mPos)) * mLifetime / dt;
  }
  if (mFirstCycle && mClock + dt >= mLifetime) mFirstCycle = 0;

  const bool looping = IsLooping();
  if (looping || (mFlags & kFlagPositions)) {
    // Slot k is due at k / mRate: at a rate of 10, a clock of 0.25 and a dt of 0.2 give first 3
    // and last 5, so slots 3 and 4 are born.
    const int first = EmissionIndex(mClock * mRate);
    const int last = EmissionIndex((mClock + dt) * mRate);
    // Indices only grow: once past the pool (and its one wrap) the rest is skipped too.
    const int end = looping ? 2 * mCount : mCount;
    for (int index = first; index < last && index < end; ++index) {
      // A step may run past the cycle's end; with 30 slots, index 31 is slot 1 of the next cycle.
      const int k = looping && index >= mCount ? index - mCount : index;
      if (k < 0 || k >= mCount) continue;
      if (mFlags & kFlagPositions)
        CalcInitialVelPos(Slot32(k));
      else
        CalcInitialVel(Slot16(k));
      // While stopping, a slot that comes due is marked with a negative live value, so its old
      // particle ends and no new one is drawn.
      if (looping && mStopping) {
        if (mFlags & kFlagPositions)
          Slot32(k)->live = -1.0f;
        else
          Slot16(k)->live = -1.0f;
      }
    }
  }

  mClock += dt;
  // Taking off one lifetime keeps the remainder: 3.1 with a life of 3 goes on at 0.1. Once off,
  // the clock runs on unwrapped so the last particles can age out.
  if (looping && !mOff && mClock >= mLifetime) {
    if (mStopping)
      mOff = 1;
    else
      mClock -= mLifetime;
  }
  if (mRestartPending && IsDead()) {
    mOff = 0;
    mStopping = 0;
    mRestartPending = 0;
    mClock = 0.0f;
    mFirstCycle = 1;
  }
  if (mFlags & kFlagSpin) mSpin += ParamF(kAtSpin) * dt;

  const u32 finished = Param(kAtFinishedMsg);
  if (finished && (mFlags & kFlagStarted) && IsDead()) {
    // Cleared before sending, so the message goes out once for a run and the object is not touched
    // afterwards.
    mFlags &= (u8)~kFlagStarted;
    // Last: the message may end the object.
    if (mpContainer) mpContainer->SendMsg((int)finished, 0);
  }
}

void ParamParticlesComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Param(kAtStartMsg))
    Start();
  else if ((u32)msg == Param(kAtStopMsg))
    Stop();
}

// ---- Persistence ----------------------------------------------------------------------------

void* ParamParticlesComponent::PersistenceSave(void* p) {
  be_store<u32>(p, IsOn() ? 1u : 0u);
  return static_cast<u8*>(p) + 4;
}

void* ParamParticlesComponent::PersistenceLoad(void* p) {
  if (be_load<u32>(p))
    Start();
  else
    Stop();
  return static_cast<u8*>(p) + 4;
}

void ParamParticlesComponent::PersistenceReset() {
  if (Param(kAtOnAtReset))
    Start();
  else
    Stop();
}

// ---- Drawing ---------------------------------------------------------------------------------

f32 ParamParticlesComponent::LiveOf(int k) const {
  return (mFlags & kFlagPositions) ? Slot32(k)->live : Slot16(k)->live;
}

float ParamParticlesComponent::AgeOf(int k) const {
  // With 30 slots at 10 per second and a clock of 0.5, slot 20 gives -1.5. In the first cycle that
  // means not yet born; later it was born in the cycle before, and adding the life of 3 gives 1.5.
  float age = mClock - (float)k / mRate;
  if (IsLooping() && !mOff && !mFirstCycle && age < 0.0f) age += mLifetime;
  return age;
}

bool ParamParticlesComponent::IsDrawn(int k, float* age) const {
  // age is written only after the pool, index and live tests have passed, so callers must not read
  // it on false.
  if (!mpPool || k < 0 || k >= mCount) return false;
  if (LiveOf(k) < 0.0f) return false;
  *age = AgeOf(k);
  return *age >= 0.0f && *age <= mLifetime;
}

V_t ParamParticlesComponent::PositionOf(int k, float age) const {
  const V_t accel = ParamV(kAtAccel);
  // Constant acceleration in closed form, so no position is stored per frame: a velocity of 4, an
  // acceleration of -2 and an age of 1 give 3. Outside world space the result is relative to the
  // emitter.
  const float h = 0.5f * age * age;
  if (mFlags & kFlagPositions) {
    const Particle32* p = Slot32(k);
    return V_t{p->vel.x * age + accel.x * h + p->pos.x, p->vel.y * age + accel.y * h + p->pos.y,
               p->vel.z * age + accel.z * h + p->pos.z};
  }
  const Particle16* p = Slot16(k);
  return V_t{p->vel.x * age + accel.x * h, p->vel.y * age + accel.y * h, p->vel.z * age + accel.z * h};
}

// Splits the life into n equal age bands and takes the first drawn particle of each, from young to
// old. With a life of 2 and n of 4, an age of 0.7 falls in the second band. Empty bands are
// skipped, so out is packed and the result can be below n.
int ParamParticlesComponent::GetParticlePositionList(V_t* out, int n) {
  if (!out || n <= 0 || !mpPool) return 0;
  int found = 0;
  const float band = mLifetime / (float)n;
  for (int i = 0; i < n; ++i) {
    const float lo = (float)i * band, hi = (float)(i + 1) * band;
    for (int k = 0; k < mCount; ++k) {
      float age;
      if (!IsDrawn(k, &age) || !(age > lo && age <= hi)) continue;
      out[found++] = PositionOf(k, age);
      break;
    }
  }
  return found;
}

int ParamParticlesComponent::Render(int mode) {
  if (mode == 0) {
    RenderInternal();
    return 1;
  }
  if (mRefused) return 0;
  const Sphere s = {mPos, mReachRadius + mMotionRadius};
  const int seen = Frustum_x_Sphere(&Varnis_ScreenFrustum, &s);
  if (seen == 0) return 0;
  RenderObj_AddCB(kBin, Param(kAtRestricted) ? kRestrictedFlag : 0, &DrawEmitter, this, &mPos);
  return seen;
}

void ParamParticlesComponent::RenderCB(ParamParticlesComponent* p) { p->RenderInternal(); }

void ParamParticlesComponent::RenderInternal() {
  if (mCount <= 0 || !mpPool || Param(kAtHidden)) return;
  const u8 fog = glIsEnabled(kGLFog);
  glDisable(kGLFog);

  const Mtx_t& axes = Param(kAtFaceCamera) || !mpContainer ? Varnis_CamToWorldMtx : *mpContainer->GetWorldMtx();
  V_t right = Row(axes, 0), up = Row(axes, 1);
  if (mFlags & kFlagSpin) {
    const float c = std::cos(mSpin), s = std::sin(mSpin);
    const V_t r = right, u = up;
    right = V_t{c * r.x + s * u.x, c * r.y + s * u.y, c * r.z + s * u.z};
    up = V_t{-s * r.x + c * u.x, -s * r.y + c * u.y, -s * r.z + c * u.z};
  }

  glPushMatrix();
  if (!IsWorldSpace()) glTranslatef(mPos.x, mPos.y, mPos.z);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, Param(kAtTexture));
  // Blended quads do not write depth, so they cannot hide each other; the default mode writes
  // depth and uses the alpha test.
  switch (Param(kAtBlend)) {
    case kBlendNormal:
      glDepthMask(0);
      glEnable(kGLBlend);
      glBlendFunc(4, 5);
      break;
    case kBlendAdditive:
      glDepthMask(0);
      glEnable(kGLBlend);
      glBlendFunc(1, 1);
      break;
    case kBlendSubtractive:
      glDepthMask(0);
      glEnable(kGLBlend);
      glBlendFunc(0, 3);
      break;
    default:
      glDepthMask(1);
      glDisable(kGLBlend);
      glEnable(kGLAlphaTest);
      break;
  }

  u32 colours[4];
  for (int i = 0; i < 4; ++i) colours[i] = Param(kAtColour0 + 4 * (u32)i);
  const float w0 = ParamF(kAtWidth), h0 = ParamF(kAtHeight);
  const float dw = ParamF(kAtWidthGrowth), dh = ParamF(kAtHeightGrowth);
  glBegin(kQuads);
  for (int k = 0; k < mCount; ++k) {
    float age;
    if (!IsDrawn(k, &age)) continue;
    const float t = mLifetime > 0.0f ? age / mLifetime : 0.0f;
    // The growth is the total over a life, not per second. Both values reach from the centre to
    // the edge, so the quad is twice as wide and high.
    const float hw = w0 + t * dw, hh = h0 + t * dh;
    const V_t R = Corvanth::Math::Scale(right, hw), U = Corvanth::Math::Scale(up, hh);
    // The four colours sit at 0, 1/3, 2/3 and the end of life. At t = 0.5, s is 1.5, halfway
    // between colours 1 and 2; at t = 1, i and j are both 3.
    const float s = 3.0f * t;
    int i = (int)std::floor(s);
    if (i < 0) i = 0;
    if (i > 3) i = 3;
    const int j = i + 1 < 3 ? i + 1 : 3;
    const float f = s - (float)i;
    float rgba[4];
    for (int ch = 0; ch < 4; ++ch) {
      const float ci = (float)((colours[i] >> (8 * ch)) & 0xFF), cj = (float)((colours[j] >> (8 * ch)) & 0xFF);
      rgba[ch] = (ci + f * (cj - ci)) / 255.0f;
    }
    glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
    const V_t P = PositionOf(k, age);
    glTexCoord2f(0, 0);
    glVertex3f(P.x - R.x - U.x, P.y - R.y - U.y, P.z - R.z - U.z);
    glTexCoord2f(1, 0);
    glVertex3f(P.x + R.x - U.x, P.y + R.y - U.y, P.z + R.z - U.z);
    glTexCoord2f(1, 1);
    glVertex3f(P.x + R.x + U.x, P.y + R.y + U.y, P.z + R.z + U.z);
    glTexCoord2f(0, 1);
    glVertex3f(P.x - R.x + U.x, P.y - R.y + U.y, P.z - R.z + U.z);
  }
  glEnd();

  glDepthMask(1);
  glDisable(kGLBlend);
  glBlendFunc(4, 5);
  glDisable(kGLAlphaTest);
  glDisable(kGLTexture2D);
  glPopMatrix();
  if (fog) glEnable(kGLFog);
}

// ---- Script functions ------------------------------------------------------------------------

namespace {

ParamParticlesComponent* Emitter(int nargs) {
  if (nargs < 1) return nullptr;
  return static_cast<ParamParticlesComponent*>(NomvexObject::GetThis(ParamParticlesComponent::kType));
}

}  // namespace

void ParamParticlesComponent::RegisterNomvexFunctions() {
  DScriptMgr::AddFunction("particles_start", 1, &DStart, nullptr);
  DScriptMgr::AddFunction("particles_stop", 1, &DStop, nullptr);
  DScriptMgr::AddFunction("particles_setlocalposnormal", 3, &DSetLocalPosNormal, nullptr);
}

void ParamParticlesComponent::DStart(int nargs, int result) {
  if (ParamParticlesComponent* p = Emitter(nargs)) p->Start();
  VM::ReturnNil(result);
}

void ParamParticlesComponent::DStop(int nargs, int result) {
  if (ParamParticlesComponent* p = Emitter(nargs)) p->Stop();
  VM::ReturnNil(result);
}

void ParamParticlesComponent::DSetLocalPosNormal(int nargs, int result) {
  // Set first, so the early returns below also leave a nil result.
  VM::ReturnNil(result);
  ParamParticlesComponent* p = Emitter(nargs);
  if (!p) return;
  const VM::VMObject* posTable = nargs >= 3 ? VM::GetTable(&VM::mpStack[1]) : nullptr;
  const VM::VMObject* normalTable = nargs >= 3 ? VM::GetTable(&VM::mpStack[2]) : nullptr;
  if (!posTable || !normalTable) {
    VM::Error("ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is 'particles_setlocalposnormal(pos, normal)'\n");
    return;
  }
  V_t pos, n;
  DScriptMgr::Table2PosAngle(posTable, &pos, nullptr);
  DScriptMgr::Table2PosAngle(normalTable, &n, nullptr);
  // A horizontal vector at right angles to n. For an n near vertical it shrinks to nothing, so
  // another is taken: (0, 1, 0) gives t = (0, 0, -1) and b = (-1, 0, 0).
  V_t t = {n.z, 0.0f, -n.x};
  if (V_Norm(&t) <= 0.01f) t = V_t{0.0f, n.z, -n.y};
  const V_t b = Corvanth::Math::Cross(n, t);
  // n becomes row 2, the direction of emission, just as it was given, so its length also scales
  // the speed.
  const Mtx_t m = {{t.x, t.y, t.z, 0.0f, b.x, b.y, b.z, 0.0f, n.x, n.y, n.z, 0.0f, pos.x, pos.y, pos.z, 1.0f}};
  p->SetLocalMtx(&m);
}

// ---- Factory ---------------------------------------------------------------------------------

ParamParticlesComponentFactory::ParamParticlesComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ParamParticlesComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ParamParticlesComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ParamParticlesComponent::kType, (int)ParamParticlesComponent::kParamBytes,
                                  aParamParticlesComponentStructDesc, ParamParticlesComponent::kNumParams);
}

Component* ParamParticlesComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ParamParticlesComponent(name, container, params);
}
