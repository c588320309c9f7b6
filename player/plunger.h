// The hero's plunger tool (so far what a person holding it asks of it): a grapple hook
// that flies to a target and is pulled back.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

class Plunger {
 public:
  Plunger() = default;
  // The hook of that mesh, drawn with its rope of that texture (name keys).
  Plunger(u32 mesh, u32 ropeTex) : mMesh(mesh), mRopeTex(ropeTex) {}

  void Update(float dt, const Mtx_t* handMatrix);
  void RenderMesh() {}
  // Shoots the hook to the target's translation; the flight lasts distance / speed.
  void Fire(const Mtx_t* target, float speed, int sound);
  // Pulls the hook back when it is out and not already coming back.
  void Retract(float speed, int sound);
  int IsOut() const { return mTotal > 0.0f ? 1 : 0; }
  int HasArrived() const { return mElapsed >= mTotal ? 1 : 0; }

  Mtx_t mHandMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  V_t mTarget = {0, 0, 0};
  float mElapsed = 0.0f;  // seconds of the flight so far
  float mTotal = 0.0f;    // seconds the flight lasts; 0 while the hook is home
  int mRetracting = 0;
  int mUpdates = 0;
  u32 mMesh = 0;
  u32 mRopeTex = 0;
};
