#include "components/gameplay/pushboxcomponent.h"

#include <cmath>

#include "objects/componentcontainer.h"
#include "platform/physkit/hkworld.h"

using namespace Corvanth::Math;

namespace {

V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : v;
}

const Mtx_t& Identity() {
  static Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

}  // namespace

const Mtx_t* PushBoxComponent::GetNearestInteract(const V_t* pos) {
  const Mtx_t& box = mpContainer ? *mpContainer->GetWorldMtx() : Identity();
  V_t points[4];
  for (int i = 0; i < 4; ++i) Mtx_MulV(&box, &maInteractPoints[i], &points[i]);
  if (!mPushing) {
    float best = -1.0f;
    for (int i = 0; i < 4; ++i) {
      const float d = LengthSq(Sub(points[i], *pos));
      if (best < 0.0f || d < best) best = d, mSide = i;
    }
  }
  const V_t p = points[mSide];
  const V_t u = Unit(Sub(Vec(box.m[12], box.m[13], box.m[14]), p));
  const V_t z = Vec(u.x, 0.0f, u.z);
  const V_t x = Unit(Cross(Vec(0, 1, 0), u));
  const float rows[4][3] = {{x.x, x.y, x.z}, {0, 1, 0}, {z.x, z.y, z.z}, {p.x, p.y, p.z}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) mInteract.m[4 * r + c] = rows[r][c];
    mInteract.m[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
  return &mInteract;
}

void PushBoxComponent::SetPushDirection(const V_t*, const V_t* push) {
  mWantedPush = push ? *push : Vec(0, 0, 0);
  mPushDirection = Unit(Vec(mWantedPush.x, 0.0f, mWantedPush.z));
}

void PushBoxComponent::ApplyPushForce() { mPushForce = Scale(mPushDirection, mPushStrength); }

void PushBoxComponent::SetPushing(int on) {
  if (mpBody) mpBody->setMotionType(on ? hkMotion::MOTION_KEYFRAMED : hkMotion::MOTION_DYNAMIC);
  mPushing = on ? 1 : 0;
}

void PushBoxComponent::StopPushing() { mStopped = 1; }

void PushBoxComponent::SendEnterMessage() {
  if (mEnterMsg && mpContainer) mpContainer->SendMsg(mEnterMsg, 0);
}

void PushBoxComponent::SendExitMessage() {
  if (mExitMsg && mpContainer) mpContainer->SendMsg(mExitMsg, 0);
}
