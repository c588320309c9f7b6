// The grapple hook a person shoots at a grapple point and pulls back, with the rope drawn
// from the person's hand to the hook. The player makes two and hands them to its person,
// which updates them every frame with its hand matrices, fires and retracts them and
// draws them from its render callback.
//
// The hook is at the hand while its travel time is 0; a shot flies from wherever the hook
// is drawn to the target in distance / speed seconds and stays there until it is pulled
// back, when it follows the moving hand home.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

class Mesh3dStr;
namespace Corvanth::Sound {
class SoundEmitter;
}

class Plunger {
 public:
  // The hook mesh's stream entry (one reference; none for 0) and the rope's texture.
  Plunger(int mesh, int ropeTexture);
  ~Plunger();
  Plunger(const Plunger&) = delete;
  Plunger& operator=(const Plunger&) = delete;

  // Shoots the hook at the target matrix; the arrival sound (0: none) plays once it is
  // there. A speed of 0 or less leaves the hook at the hand.
  void Fire(const Mtx_t* target, float speed, int arrivalSound);
  // Pulls the hook back to the hand, when it is out and not already coming back.
  void Retract(float speed, int arrivalSound);
  // Keeps the hand matrix and moves the hook.
  void Update(float dt, const Mtx_t* hand);
  // Draws the hook and, while it is away from the hand, the rope (inside a render
  // callback); nothing until the hook mesh is ready.
  void RenderMesh();

  // Away from the hand (flying, hooked or coming back).
  int IsOut() const { return mTotal > 0.0f ? 1 : 0; }
  // The current flight has reached its end (also while at the hand).
  int HasArrived() const { return mElapsed >= mTotal ? 1 : 0; }

  Mtx_t mCurMtx;          // where the hook is drawn
  Mtx_t mStartMtx;        // where the last flight began
  Mtx_t mTargetMtx;       // where it goes
  Mtx_t mHandMtx;         // the latest hand matrix
  float mElapsed = 0.0f;  // seconds of the flight so far
  float mTotal = 0.0f;    // seconds the flight lasts; 0 while the hook is at the hand
  int mArrived = 0;       // the arrival of the current flight was handled
  u32 mArrivalSound = 0;
  int mRetracting = 0;
  Mesh3dStr* mpMesh = nullptr;
  u32 mRopeTexture = 0;
  Corvanth::Sound::SoundEmitter* mpEmitter = nullptr;  // the travel sound
};
