#include "player/camerafixed.h"

#include <cmath>

#include "core/console.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "script/vm.h"

namespace {

NomvexClassTable sFixedCameraClass;

const char* const kBadNumber[7] = {
    "*** DSetCamFwdOffset() : Bad parameter - Must be a number \n",
    "*** DSetCamUpOffset() : Bad parameter - Must be a number \n",
    "*** DSetCamLeftOffset() : Bad parameter - Must be a number \n",
    "*** DSetLookAtFwdOffset() : Bad parameter - Must be a number \n",
    "*** DSetLookAtUpOffset() : Bad parameter - Must be a number \n",
    "*** DSetLookAtLeftOffset() : Bad parameter - Must be a number \n",
    "*** DSetLagTime() : Bad parameter - Must be a number \n",
};

// The setter of value i (in the order of kBadNumber): argument 1 must be a number.
template <int I>
void DSet(int nargs, int result) {
  CameraFixed* cam = static_cast<CameraFixed*>(NomvexObject::GetThis(CameraFixed::kTypeCrc));
  if (cam) {
    const VM::VarType* v = nargs > 1 ? &VM::mpStack[1] : nullptr;
    if (!v || v->type != VM::TYPE_NUMBER) {
      VM::Error("%s", kBadNumber[I]);
    } else {
      f32* fields[7] = {&cam->mCamFwdOffset,    &cam->mCamUpOffset,      &cam->mCamLeftOffset, &cam->mLookAtFwdOffset,
                        &cam->mLookAtUpOffset, &cam->mLookAtLeftOffset, &cam->mLagTime};
      *fields[I] = VM::GetNumber(v);
    }
  }
  VM::ReturnNil(result);
}

V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }

V_t Offset(const Mtx_t& m, f32 left, f32 up, f32 fwd) {
  const V_t r = Row(m, 0), u = Row(m, 1), f = Row(m, 2), p = Row(m, 3);
  return V_t{p.x + f.x * fwd + u.x * up + r.x * left, p.y + f.y * fwd + u.y * up + r.y * left,
             p.z + f.z * fwd + u.z * up + r.z * left};
}

V_t Toward(const V_t& from, const V_t& to, f32 t) {
  return V_t{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
}

// Whether the forward axis `to` is turned more than two thirds of a half turn away from
// `from`, across the ground.
bool TurnedRound(const V_t& from, const V_t& to) {
  const f32 a = std::sqrt(from.x * from.x + from.z * from.z), b = std::sqrt(to.x * to.x + to.z * to.z);
  return a > 1e-4f && b > 1e-4f && from.x * to.x + from.z * to.z < -0.5f * a * b;
}

}  // namespace

CameraFixed::CameraFixed(const Mtx_t* player) : BaseCamera(player) {
  mpFixedDesc = static_cast<const FixedCamDesc*>(DescMgr::FindName("fixedcamera", (int)kFixedCamDescType));
  if (!mpFixedDesc) OSReport("CameraFixed - no \"fixedcamera\" record, the camera keeps its defaults\n");
  CopyDesc();
  mLastPlayer = Row(mPlayerMtx, 3);
  mLastForward = Row(mPlayerMtx, 2);
  if (!mpCamera) return;
  mpCamera->kind = kCamLookAt;
  Targets(&mpCamera->eye, &mpCamera->look);
  CalcMatrices();
}

void CameraFixed::CopyDesc() {
  if (!mpFixedDesc) return;
  const FixedCamDesc& d = *mpFixedDesc;
  mCamLeftOffset = d.camLeftOffset;
  mCamUpOffset = d.camUpOffset;
  mCamFwdOffset = d.camFwdOffset;
  mLookAtLeftOffset = d.lookAtLeftOffset;
  mLookAtUpOffset = d.lookAtUpOffset;
  mLookAtFwdOffset = d.lookAtFwdOffset;
  mLagTime = d.lagTime;
}

void CameraFixed::Targets(V_t* eye, V_t* look) const {
  *look = Offset(mPlayerMtx, mLookAtLeftOffset, mLookAtUpOffset, mLookAtFwdOffset);
  *eye = Offset(mPlayerMtx, mCamLeftOffset, mCamUpOffset, mCamFwdOffset);
}

void CameraFixed::Update(PlayerInput*, float dt) {
  if (mHold) return;
  CopyDesc();
  if (!mpCamera) return;
  if (mShaken) {
    mpCamera->eye = mSteadyEye;
    mShaken = 0;
  }
  V_t eye, look;
  Targets(&eye, &look);
  // A player turned round in a moment (a wall jump, a jump back off a net) would have the eye
  // chase its target straight over the player, looking down past it, and a player put
  // somewhere faster than anything runs (seated in a plane in flight, beamed) would be out of
  // the picture until the chase caught up: the view cuts to the targets instead, as it does
  // when the camera is made the player's again after another showed the view. A turn the
  // player's own stick made (however quick: a crouching player pulled round by the stick
  // turns round at once) is chased: a cut would turn the stick's meaning round with the view,
  // and so the player, again and again.
  const V_t at = Row(mPlayerMtx, 3), forward = Row(mPlayerMtx, 2);
  const V_t moved = {at.x - mLastPlayer.x, at.y - mLastPlayer.y, at.z - mLastPlayer.z};
  const bool put = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z > kPutSpeed * kPutSpeed * dt * dt;
  const bool turned = !mOwnTurn && TurnedRound(mLastForward, forward);
  const bool cut = put || turned || mTakenUp;
  mLastPlayer = at;
  mLastForward = forward;
  mTakenUp = 0;
  if (mLagTime > 0.0f && !cut) {
    const f32 t = dt / mLagTime;  // not limited: a long frame overshoots
    mpCamera->eye = Toward(mpCamera->eye, eye, t);
    mpCamera->look = Toward(mpCamera->look, look, t);
  } else {
    mpCamera->eye = eye;
    mpCamera->look = look;
  }
  if (cut) ++mCuts;
  CalcMatrices();
  if (mShakeTime > 0.0f) {
    mSteadyEye = mpCamera->eye;
    for (f32* e : {&mpCamera->eye.x, &mpCamera->eye.y, &mpCamera->eye.z}) {
      mShakeSeed = mShakeSeed * 1664525u + 1013904223u;
      *e += 0.02f * (f32)((s32)((mShakeSeed >> 16) % 101u) - 50) * mShakeStrength;
    }
    mShaken = 1;
    mShakeTime -= dt;
  }
}

VM::VMObject* CameraFixed::GetNomvexClass() {
  return sFixedCameraClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "setcamfwdoffset", "fixedcam_setcamforwardoffset", 2, &DSet<0>, nullptr);
    DScriptMgr::AddClassFunction(table, "setcamupoffset", "fixedcam_setcamupoffset", 2, &DSet<1>, nullptr);
    DScriptMgr::AddClassFunction(table, "setcamleftoffset", "fixedcam_setcamleftoffset", 2, &DSet<2>, nullptr);
    DScriptMgr::AddClassFunction(table, "setlookatfwdoffset", "fixedcam_setlookatforwardoffset", 2, &DSet<3>,
                                 nullptr);
    DScriptMgr::AddClassFunction(table, "setlookatupoffset", "fixedcam_setlookatupoffset", 2, &DSet<4>, nullptr);
    DScriptMgr::AddClassFunction(table, "setlookatleftoffset", "fixedcam_setlookatleftoffset", 2, &DSet<5>, nullptr);
    DScriptMgr::AddClassFunction(table, "setLagTime", "fixedcam_setLagTime", 2, &DSet<6>, nullptr);
  });
}

void CameraFixed::DestroyNomvexClass() { sFixedCameraClass.Destroy(); }
