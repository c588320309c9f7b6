/*
 * Moves a hook along a straight line between hand and target and draws it with its rope. Fire
 * turns the distance into a flight time, Update advances the clock and places the hook, and
 * Retract is a Fire aimed back at the hand. They share mTotal: at 0, Update pins the hook to the
 * hand, Retract does nothing and RenderMesh leaves out the rope. RenderMesh draws from the
 * matrices the last Update stored.
 */
#include "player/plunger.h"

#include <cmath>

#include "platform/os/os.h"
#include "render/gl.h"
#include "render/texture.h"
#include "resources/mesh3dstr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace {

using namespace Corvanth::Math;

constexpr u32 kTriangleStrip = 0x98;
constexpr float kSoundlessFlight = 0.1f;  // shorter flights make no travel sound

V_t Position(const Mtx_t& m) { return MtxRow(m, 3); }
Corvanth::Math::Vector3 At(const V_t& v) { return Corvanth::Math::Vector3(v.x, v.y, v.z); }
Corvanth::Sound::SoundMgr* Sounds() { return Corvanth::Sound::SoundMgrSingleton::Instance(); }

// The rope's ring: offsets along the first (a) and second (b) axis, closed by the first
// again, and the texture's u at each.
constexpr float kRingA[7] = {-0.01f, -0.02f, -0.01f, 0.01f, 0.02f, 0.01f, -0.01f};
constexpr float kRingB[7] = {-0.04f, 0.0f, 0.04f, 0.04f, 0.0f, -0.04f, -0.04f};
constexpr float kRingU[7] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};

V_t RingPoint(const Mtx_t& m, int i) {
  return Add(Position(m), Add(Scale(MtxRow(m, 0), kRingA[i]), Scale(MtxRow(m, 1), kRingB[i])));
}

}  // namespace

Plunger::Plunger(int mesh, int ropeTexture) : mRopeTexture((u32)ropeTexture) {
  Identity(&mCurMtx);
  mStartMtx = mTargetMtx = mHandMtx = mCurMtx;
  if (mesh) mpMesh = Mesh3dStr::Create((unsigned)mesh, 0, 0);
}

Plunger::~Plunger() {
  Corvanth::Sound::StopAndRelease(mpEmitter);
  if (mpMesh) mpMesh->Delete(0);
}

void Plunger::Fire(const Mtx_t* target, float speed, int arrivalSound) {
  if (!target) return;
  mStartMtx = mCurMtx;
  mTargetMtx = *target;
  Corvanth::Sound::StopAndRelease(mpEmitter);
  mElapsed = 0.0f;
  // Written as a negation so that a NaN speed is turned away too, before it can reach the division
  // below.
  if (!(speed > 0.0f)) {
    OSReport("Plunger::Fire - speed %f is not above 0, the hook stays at the hand\n", (double)speed);
    mTotal = 0.0f;
    mRetracting = 0;
    mArrived = 0;
    mArrivalSound = 0;
    mCurMtx = mHandMtx;
    return;
  }
  // The duration is fixed here: 12 units at speed 24 take 0.5 seconds, even if the target moves
  // later.
  mTotal = Length(Sub(Position(mStartMtx), Position(mTargetMtx))) / speed;
  if (mTotal > kSoundlessFlight) {
    mpEmitter = Sounds()->CreateEmitter(Corvanth::Crc32(mRetracting ? "torvo_grapple_retract" : "torvo_grapple_shoot"),
                                        At(Position(mCurMtx)));
    if (mpEmitter) mpEmitter->Start();
  }
  mArrivalSound = (u32)arrivalSound;
  mArrived = 0;
}

void Plunger::Retract(float speed, int arrivalSound) {
  if (mTotal <= 0.0f || mRetracting) return;
  // Must be set before Fire, which picks the travel sound by it.
  mRetracting = 1;
  Fire(&mHandMtx, speed, arrivalSound);
}

void Plunger::Update(float dt, const Mtx_t* hand) {
  if (hand) mHandMtx = *hand;
  // The hand may move during the pull, so the end point is refreshed each frame while start and
  // duration stay.
  if (mRetracting) mTargetMtx = mHandMtx;
  if (mTotal <= 0.0f) {
    mCurMtx = mHandMtx;
    return;
  }
  // Capped so an overshoot lands exactly on the end: 0.48 + 0.03 of 0.5 becomes 0.5 and falls
  // through to the arrival.
  mElapsed = std::fmin(mElapsed + dt, mTotal);
  if (mElapsed < mTotal) {
    const V_t from = Position(mStartMtx), to = Position(mTargetMtx);
    const V_t p = Add(from, Scale(Sub(to, from), mElapsed / mTotal));
    V_t forward = Sub(to, from);
    V_Norm(&forward);
    // Coming back, the hook travels towards the hand but keeps pointing away from it.
    if (mRetracting) forward = Scale(forward, -1.0f);
    const V_t side = {forward.z, 0.0f, -forward.x};
    SetMtxRow(&mCurMtx, 0, side, 0.0f);
    SetMtxRow(&mCurMtx, 1, Cross(forward, side), 0.0f);
    SetMtxRow(&mCurMtx, 2, forward, 0.0f);
    SetMtxRow(&mCurMtx, 3, p, 1.0f);
    return;
  }
  // A hooked plunger comes through here every frame; the flag keeps the arrival sound to one play
  // per flight.
  if (!mArrived) {
    Corvanth::Sound::StopAndRelease(mpEmitter);
    if (mArrivalSound) Sounds()->Play(Corvanth::Crc32::FromValue(mArrivalSound), At(Position(mTargetMtx)));
    mArrived = 1;
  }
  if (mRetracting) {
    mRetracting = 0;
    mTotal = 0.0f;
    mElapsed = 0.0f;
  }
  mCurMtx = mTargetMtx;
}

void Plunger::RenderMesh() {
  // Without its mesh neither the hook nor the rope is drawn.
  if (!mpMesh || !mpMesh->Is(StreamDataEntry::kReady)) return;
  mpMesh->RenderNow(&mCurMtx);
  if (mTotal <= 0.0f) return;
  glColor3f(1.0f, 1.0f, 1.0f);
  glEnable(kGLTexture2D);
  glBindTexture(kGLTexture2D, mRopeTexture);
  glBegin(kTriangleStrip);
  for (int i = 0; i < 7; ++i) {
    // Each step adds a hand point and its matching hook point, so seven pairs make the rope's six
    // flat sides.
    const V_t h = RingPoint(mHandMtx, i), k = RingPoint(mCurMtx, i);
    glTexCoord2f(kRingU[i], 0.0f);
    glVertex3f(h.x, h.y, h.z);
    glTexCoord2f(kRingU[i], 1.0f);
    glVertex3f(k.x, k.y, k.z);
  }
  glEnd();
  glDisable(kGLTexture2D);
}
