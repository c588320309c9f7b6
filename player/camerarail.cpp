/*
 * Steers the player camera by points on named rails. Script methods turn a rail and the player's
 * position into a target for the eye or for the point looked at, and Update moves both towards
 * their targets and writes them to the renderer camera. Update chases first and only then renews
 * the look target from the player, so that target takes effect one update later. Shake and jump
 * rise go into the renderer camera alone, so the next chase starts from a steady eye. A look
 * target set by a script holds until it is reset.
 */
#include "player/camerarail.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "components/presentation/railcameracomponent.h"
#include "core/console.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "player/playermgr.h"
#include "player/scriptargs.h"
#include "render/camera.h"
#include "resources/descmgr.h"
#include "script/vm.h"

// Both pointers must be set before Update swaps its time step; with either one null it uses the dt
// it was given.
const float* CameraRail_pTimeScale = nullptr;
const float* CameraRail_pUnscaledDelta = nullptr;

namespace {

NomvexClassTable sRailCameraClass;

// Serves both as the record field's default and as Update's fallback without a record, so the two
// cases ease alike.
constexpr f32 kDefaultLag = 0.1f;

#define R(field) (u32) offsetof(RailCamDesc, field)
const DescriptorEntry kRailCamFields[] = {
    DescGroupEntry("settings"),
    DescFloatEntry(R(forwardOffset), "forwardoffset", 0.0f),
    DescFloatEntry(R(lagFactor), "lagfactor", kDefaultLag),
    DescFloatEntry(R(moveTransitionSpeed), "movetransitionspeed", 1.0f),
    DescFloatEntry(R(stopTransitionSpeed), "stoptransitionspeed", 1.0f),
};
#undef R

using playerscript::Arg;
using playerscript::IsName;
using playerscript::IsNumber;
typedef VM::VarType Value;

// The cast relies on GetThis being asked for this class's type number. Callers test for null and
// then just return nil to the script.
CameraRail* This() { return static_cast<CameraRail*>(NomvexObject::GetThis(CameraRail::kTypeCrc)); }

V_t Add(const V_t& a, const V_t& b) { return V_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(const V_t& a, const V_t& b) { return V_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Scale(const V_t& a, f32 s) { return V_t{a.x * s, a.y * s, a.z * s}; }
f32 Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The share t is not limited here: from 2 to 6, 0.25 gives 3, while 1.5 gives 8, past the goal.
V_t Toward(const V_t& from, const V_t& to, f32 t) { return Add(from, Scale(Sub(to, from), t)); }

// The point looked at or the eye's target, as a method's kind says.
V_t* Target(CameraRail* cam, bool look) {
  // Asking for the look target also takes it away from the player, so call this only when a point
  // is about to be written.
  if (look) cam->mLookOverride = 1;
  return look ? &cam->mLookTarget : &cam->mEyeTarget;
}

// The rail named by argument i; null (nothing to do) when it is not a name or is missing.
RailCameraComponent* RailArg(int nargs, int i) {
  const Value& v = Arg(nargs, i);
  return IsName(v) ? CameraRail_FindRail(v.payload) : nullptr;
}

void SetClosest(int nargs, int result, bool look) {
  CameraRail* cam = This();
  if (cam) {
    if (!IsName(Arg(nargs, 1))) {
      VM::Error("*** DSetClosest - Error, syntax is railcam:setclosest('rail_name') ***\n");
    } else if (RailCameraComponent* rail = RailArg(nargs, 1)) {
      // With an unknown rail or no player position the old target stays, and no error is raised.
      if (const V_t* focus = PlayerMgr::GetPos(-1)) rail->GetClosestPosition(Target(cam, look), focus);
    }
  }
  VM::ReturnNil(result);
}

void SetClosestOffset(int nargs, int result, bool look) {
  CameraRail* cam = This();
  if (cam) {
    if (!IsName(Arg(nargs, 1)) || !IsNumber(Arg(nargs, 2))) {
      VM::Error("*** DSetClosestOffset - Error, syntax is railcam:setclosestoffset('rail_name', offset) ***\n");
    } else if (RailCameraComponent* rail = RailArg(nargs, 1)) {
      if (const V_t* focus = PlayerMgr::GetPos(-1)) {
        f32 t = rail->GetClosestTime(focus);
        // A rail without a length takes no offset.
        const f32 length = rail->GetLength();
        // The offset is a distance, turned into a share of the rail: on a rail 20 long, a nearest
        // time of 0.4 and an offset of 5 give 0.65. An offset of -10 would give -0.1, which is
        // held at 0.
        if (length > 0.0f) t += VM::GetNumber(&VM::mpStack[2]) / length;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        rail->GetPositionAtTime(Target(cam, look), t);
      }
    }
  }
  VM::ReturnNil(result);
}

// Places the target between the nearest points of two rails, as far along the line joining them as
// the player stands.
void SetCrossBlend(int nargs, int result, bool look) {
  CameraRail* cam = This();
  if (cam) {
    if (!IsName(Arg(nargs, 1)) || !IsName(Arg(nargs, 2))) {
      VM::Error(
          "*** DSetCrossBlend - Error, syntax is railcam:setcrossblend('rail_name_1', 'rail_name_2', <offset>) ***\n");
    } else {
      RailCameraComponent* first = RailArg(nargs, 1);
      RailCameraComponent* second = RailArg(nargs, 2);
      const V_t* focus = PlayerMgr::GetPos(-1);
      if (first && second && focus) {
        V_t p1, p2;
        first->GetClosestPosition(&p1, focus);
        second->GetClosestPosition(&p2, focus);
        const V_t d = Sub(p2, p1);
        const f32 length = std::sqrt(Dot(d, d));
        V_t* target = Target(cam, look);
        // Written as a negated test so that a length that is not a number also ends here, before
        // the divisions below.
        if (!(length > 0.0f)) {
          // Both nearest points coincide: the first rail's.
          *target = p1;
        } else {
          // Dividing twice by the length turns the dot product into a share of the line. With the
          // points at x = 0 and 10 and the player at 4, it is 40 / 10 / 10 = 0.4; an offset of 2
          // then makes it 0.6, so x = 6.
          f32 s = Dot(Sub(*focus, p1), d) / length / length;
          // The third argument is optional, and anything but a number is ignored.
          if (IsNumber(Arg(nargs, 3))) s += VM::GetNumber(&VM::mpStack[3]) / length;
          *target = s < 0.0f ? p1 : (s > 1.0f ? p2 : Add(p1, Scale(d, s)));
        }
      }
    }
  }
  VM::ReturnNil(result);
}

void SetToTime(int nargs, int result, bool look) {
  CameraRail* cam = This();
  if (cam) {
    if (!IsName(Arg(nargs, 1)) || !IsNumber(Arg(nargs, 2))) {
      VM::Error("*** DSetToTime - Error, syntax is railcam:settotime('rail_name', <time>) ***\n");
    } else if (RailCameraComponent* rail = RailArg(nargs, 1)) {
      // The script names the time itself, so this works without a player position.
      rail->GetPositionAtTime(Target(cam, look), VM::GetNumber(&VM::mpStack[2]));
    }
  }
  VM::ReturnNil(result);
}

// A number argument into a field, or the error line.
void SetNumber(int nargs, int result, f32 CameraRail::*field, const char* error) {
  // The member pointer lets one body serve the forward offset, the look height and the blend time.
  // No range is checked: Update treats a forward offset or blend time of zero or less as off.
  if (CameraRail* cam = This()) {
    if (IsNumber(Arg(nargs, 1)))
      cam->*field = VM::GetNumber(&VM::mpStack[1]);
    else
      VM::Error("%s", error);
  }
  VM::ReturnNil(result);
}

}  // namespace

RailCameraComponent* CameraRail_FindRail(u32 name) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name);
  // Null when either the container or its rail component is missing, so callers have to test the
  // result.
  return c ? static_cast<RailCameraComponent*>(c->GetComponentByType(RailCameraComponent::kType)) : nullptr;
}

CameraRail::CameraRail(const Mtx_t* player) : BaseCamera(player) {
  mpRailDesc = static_cast<const RailCamDesc*>(DescMgr::FindName("railcamera", (int)kRailCamDescType));
  if (!mpRailDesc) OSReport("CameraRail - no \"railcamera\" record, the camera keeps its defaults\n");
  mForwardOffset = mpRailDesc ? (f32)mpRailDesc->forwardOffset : 0.0f;
  const V_t p = {player->m[12], player->m[13], player->m[14]};
  // Eye and target start equal, so the first chase stands still unless a target has been changed
  // by then. These are set before the test for a renderer camera so that they hold values without
  // one.
  mEye = mEyeTarget = {p.x, p.y + kEyeHeight, p.z};
  mLook = mLookTarget = p;
  if (!mpCamera) return;
  mpCamera->kind = kCamLookAt;
  mpCamera->eye = mEye;
  mpCamera->look = mLook;
  CalcMatrices();
}

// A jump under way keeps its speed and duration; only its second jump would use the new boost.
void CameraRail::SetUpJump(float jumpSpeed, float doubleJumpSpeed, float gravity) {
  mJumpSpeed = jumpSpeed;
  mDoubleJumpSpeed = doubleJumpSpeed;
  mGravity = gravity;
}

void CameraRail::Blend(const BaseCamera* from) {
  if (mpCamera && from && from->GetCamera()) Cam_Copy(mpCamera, from->GetCamera());
  // The copy can bring another camera's mode with it, so look-at mode is set again.
  if (mpCamera) mpCamera->kind = kCamLookAt;
  mBlendTime = kBlendSeconds;
}

void CameraRail::TakeOver(const V_t& player, const Cam* shown) {
  const V_t look = {player.x, player.y + mLookHeight, player.z};
  const V_t off = {mLookTarget.x - look.x, mLookTarget.y - look.y, mLookTarget.z - look.z};
  // Nothing changes when a script holds the look target, or when it is still within kLeftBehind of
  // the player. Squares are compared, which saves the root.
  if (mLookOverride || off.x * off.x + off.y * off.y + off.z * off.z <= kLeftBehind * kLeftBehind) return;
  // This frame still shows the view shown so far; the next update places the camera.
  if (shown) {
    mEye = shown->eye;
    mLook = shown->look;
    if (mpCamera) {
      mpCamera->eye = mEye;
      mpCamera->look = mLook;
      CalcMatrices();
    }
  }
  // Set by hand because Update renews the look target only after its chase; the coming cut would
  // otherwise go to the old place.
  mLookTarget = look;
  // Raises the count to at least 1 but keeps a longer suppression already asked for.
  if (mSuppress < 1) mSuppress = 1;
}

void CameraRail::DoAction(PlayerModes code) {
  mAction = (s32)code;
  if (code != 1) return;
  // A negative offset means no jump is under way. Setting it to 0 starts the arc, which Update
  // then advances.
  if (mJumpOffset < 0.0f) {
    mJumpVelocity = mJumpSpeed;
    mJumpOffset = 0.0f;
    mJumpTime = 0.0f;
    mDoubleJumped = 0;
    // The time to rise and fall back: a jump speed of 10 and a gravity of -10.2 give 20 / 20 = 1
    // second. It serves only to time the second jump.
    mJumpDuration = 2.0f * mJumpSpeed / (9.8f - mGravity);
    return;
  }
  if (mDoubleJumped) return;
  const f32 share = mJumpTime / mJumpDuration;
  // A second jump counts once, and only in the middle of the first: between 0.3 and 0.7 seconds of
  // a 1 second jump. Its speed adds to whatever the arc has left.
  if (share > 0.3f && share < 0.7f) {
    mJumpVelocity += mDoubleJumpSpeed;
    mDoubleJumped = 1;
  }
}

void CameraRail::Update(PlayerInput*, float dt) {
  // A held camera freezes everything, including the running blend, shake, suppression count and
  // jump arc.
  if (mHold) return;
  // While the time scale is exactly 0 the camera goes on moving by unscaled time.
  if (CameraRail_pTimeScale && *CameraRail_pTimeScale == 0.0f && CameraRail_pUnscaledDelta)
    dt = *CameraRail_pUnscaledDelta;
  const f32 lag = mpRailDesc ? (f32)mpRailDesc->lagFactor : kDefaultLag;

  // 1. Chase the targets.
  const bool suppressed = mSuppress > 0;
  // The step is divided by the time left after it, so the share grows as the blend runs out: with
  // 1 second left and steps of 0.25 it is 1/3, then 1/2, then 1. Suppressed updates use up no
  // blend time.
  if (mBlendTime > 0.0f && mSuppress == 0) {
    mBlendTime -= dt;
    f32 t = dt / mBlendTime;  // a step to exactly 0 snaps; one past it moves nothing
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    mEye = Toward(mEye, mEyeTarget, t);
    mLook = Toward(mLook, mLookTarget, t);
  } else if (lag > 0.0f && mSuppress == 0) {
    // Here the lag factor is a rate, so a larger one follows faster: 3 with a step of 0.1 covers
    // 0.3 of the way.
    const f32 k = lag * dt;
    mEye = Toward(mEye, mEyeTarget, k);
    mLook = Toward(mLook, mLookTarget, k);
  } else {
    // Reached while suppressed, or without a blend when the lag factor is zero or less. Only the
    // suppressed case can count as a cut.
    mEye = mEyeTarget;
    mLook = mLookTarget;
    if (suppressed) {
      --mSuppress;
      // mPlaced still tells of the update before, so a run of suppressed updates counts as one
      // cut. It may be renewed only after this test.
      if (!mPlaced) ++mCuts;
    }
  }
  mPlaced = suppressed ? 1 : 0;
  if (mBlendTime < 0.0f) mBlendTime = 0.0f;

  // 2. The player, raised, and led ahead as it runs (a script's look target stays put).
  const V_t player = {mPlayerMtx.m[12], mPlayerMtx.m[13], mPlayerMtx.m[14]};
  if (!mLookOverride) mLookTarget = {player.x, player.y + mLookHeight, player.z};
  if (mForwardOffset > 0.0f) {
    const f32 move = mpRailDesc ? (f32)mpRailDesc->moveTransitionSpeed : 1.0f;
    const f32 stop = mpRailDesc ? (f32)mpRailDesc->stopTransitionSpeed : 1.0f;
    const f32 wanted = mPlayerSpeed > 0.1f ? mTopSpeed : 0.0f;
    // The lead speed ramps instead of jumping, so the view does not jerk when the player starts or
    // stops. With a top speed of 8, a transition speed of 1 and a step of 0.1 it changes by 0.8.
    // It keeps ramping while a script holds the look target.
    if (std::fabs(mLeadSpeed - wanted) > 0.1f)
      mLeadSpeed += mLeadSpeed < wanted ? mTopSpeed * dt * move : -mTopSpeed * dt * stop;
    else
      mLeadSpeed = wanted;
    // The top speed must be above 0 because it divides below: a forward offset of 2 at lead speed
    // 4 of 8 looks 1 unit ahead.
    if (!mLookOverride && mTopSpeed > 0.0f) {
      const V_t forward = {mPlayerMtx.m[8], mPlayerMtx.m[9], mPlayerMtx.m[10]};
      mLookTarget = Add(mLookTarget, Scale(forward, mForwardOffset * mLeadSpeed / mTopSpeed));
    }
  }

  // 3. The renderer camera, shaken while asked.
  if (!mpCamera) return;
  if (mShakeTime > 0.0f) {
    V_t jitter;
    // The remainder less 50 runs from -50 to 50, so each axis moves by at most the shake strength.
    for (f32* e : {&jitter.x, &jitter.y, &jitter.z}) *e = 0.02f * (f32)(QornRand_RandLook() % 101 - 50) * mShakeStrength;
    mpCamera->eye = Add(mEye, jitter);
    mShakeTime -= dt;
  } else {
    mpCamera->eye = mEye;
  }
  mpCamera->look = mLook;
  CalcMatrices();

  // 4. The jump arc raises the eye until it falls back below its start.
  if (mJumpOffset >= 0.0f) {
    // Added after CalcMatrices, so the camera matrices leave the jump's rise out. Once the offset
    // drops below 0 the eye is no longer raised and DoAction may start a new jump.
    mJumpTime += dt;
    mJumpOffset += mJumpVelocity * dt;
    mJumpVelocity -= kArcGravity * dt;
    if (mJumpOffset >= 0.0f) mpCamera->eye.y += mJumpOffset;
  }
}

void CameraRail::DSetFwdOffset(int nargs, int result) {
  SetNumber(nargs, result, &CameraRail::mForwardOffset, "*** DSetFwdOffset() : Bad parameter - Must be a number \n");
}
// The last argument picks the point: false moves the eye, true the point looked at, which also
// stops it following the player.
void CameraRail::DSetClosest(int nargs, int result) { SetClosest(nargs, result, false); }
void CameraRail::DSetClosestOffset(int nargs, int result) { SetClosestOffset(nargs, result, false); }
void CameraRail::DSetCrossBlend(int nargs, int result) { SetCrossBlend(nargs, result, false); }
void CameraRail::DSetToTime(int nargs, int result) { SetToTime(nargs, result, false); }
void CameraRail::DLookAtSetClosest(int nargs, int result) { SetClosest(nargs, result, true); }
void CameraRail::DLookAtSetClosestOffset(int nargs, int result) { SetClosestOffset(nargs, result, true); }
void CameraRail::DLookAtSetCrossBlend(int nargs, int result) { SetCrossBlend(nargs, result, true); }
void CameraRail::DLookAtSetToTime(int nargs, int result) { SetToTime(nargs, result, true); }

void CameraRail::DLookAtReset(int, int result) {
  // Only the flag is cleared. The next update still chases the script's point once, then aims at
  // the player again.
  if (CameraRail* cam = This()) cam->mLookOverride = 0;
  VM::ReturnNil(result);
}

void CameraRail::DLookAtOffset(int nargs, int result) {
  // TakeOver measures from this height too, so both agree on where the player is looked at.
  SetNumber(nargs, result, &CameraRail::mLookHeight,
            "*** DLookAtReset - Error, syntax is railcam:lookatoffset(<offset>) ***\n");
}

void CameraRail::DSetBlend(int nargs, int result) {
  SetNumber(nargs, result, &CameraRail::mBlendTime, "*** DSetBlend - Error, syntax is railcam:setblend(<time>) ***\n");
}

void CameraRail::DReset(int nargs, int result) {
  // The camera itself is left alone; the reset acts on the named rail.
  if (This()) {
    if (!IsName(Arg(nargs, 1)))
      VM::Error("*** DReset - Error, syntax is railcam:reset('rail_name') ***\n");
    else if (RailCameraComponent* rail = RailArg(nargs, 1))
      rail->ResetTimes();
  }
  VM::ReturnNil(result);
}

void CameraRail::DSuppressBlending(int, int result) {
  // The next update puts the eye and look point straight on their targets, then normal easing
  // resumes.
  if (CameraRail* cam = This()) cam->mSuppress = 1;
  VM::ReturnNil(result);
}

void CameraRail::DGetClosestTime(int nargs, int result) {
  if (This()) {
    if (!IsName(Arg(nargs, 1))) {
      VM::Error("*** DGetClosestTime - Error, syntax is railcam:getclosesttime('rail_name') ***\n");
    } else if (RailCameraComponent* rail = RailArg(nargs, 1)) {
      if (const V_t* focus = PlayerMgr::GetPos(-1)) {
        // Returns at once so that the nil below does not replace the number. Scripts get nil when
        // the rail or the player is missing.
        VM::ReturnNumber(result, rail->GetClosestTime(focus));
        return;
      }
    }
  }
  VM::ReturnNil(result);
}

VM::VMObject* CameraRail::GetNomvexClass() {
  return sRailCameraClass.Get([](VM::VMObject* table) {
    // The counts include the camera object itself, so a method with one argument lists 2. The
    // cross blends have -1 because their offset may be left out.
    static const playerscript::Method kMethods[] = {
        {"setfwdoffset", "railcam_setforwardoffset", 2, &DSetFwdOffset},
        {"setclosest", "railcam_setclosest", 2, &DSetClosest},
        {"setclosestoffset", "railcam_setclosestoffset", 3, &DSetClosestOffset},
        {"setcrossblend", "railcam_setcrossblend", -1, &DSetCrossBlend},
        {"settotime", "railcam_settotime", 3, &DSetToTime},
        {"lookat_setclosest", "railcam_lookat_setclosest", 2, &DLookAtSetClosest},
        {"lookat_setclosestoffset", "railcam_lookat_setclosestoffset", 3, &DLookAtSetClosestOffset},
        {"lookat_setcrossblend", "railcam_lookat_setcrossblend", -1, &DLookAtSetCrossBlend},
        {"lookat_settotime", "railcam_lookat_settotime", 3, &DLookAtSetToTime},
        {"lookat_reset", "railcam_lookat_reset", 1, &DLookAtReset},
        {"lookat_offset", "railcam_lookat_offset", 2, &DLookAtOffset},
        {"setblend", "railcam_setblend", 2, &DSetBlend},
        {"reset", "railcam_reset", 2, &DReset},
        {"suppressblending", "railcam_suppressblending", 1, &DSuppressBlending},
        {"getclosesttime", "railcam_getclosesttime", 2, &DGetClosestTime},
    };
    playerscript::AddMethods(table, kMethods, false);
  });
}

void CameraRail::DestroyNomvexClass() { sRailCameraClass.Destroy(); }

void RailCamDesc_Register() {
  DescMgr::RegisterType((int)kRailCamDescType, "railcamera", nullptr, nullptr, (int)sizeof(RailCamDesc), kRailCamFields,
                        (int)(sizeof kRailCamFields / sizeof kRailCamFields[0]), nullptr);
}
