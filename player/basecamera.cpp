/*
 * Creates, owns and deletes the renderer camera behind a player camera, and lays out four camera
 * descriptor records for the descriptor manager. The constructor looks up the "basecamera" record,
 * copies the player's matrix, makes the renderer camera at its position, sets the lens and derives
 * both matrices. Derived cameras then move that renderer camera and call CalcMatrices to bring the
 * matrices up to date. The registration functions pair each record's size with its field table.
 */
#include "player/basecamera.h"

#include <cstddef>

#include "core/console.h"
#include "player/playermgr.h"
#include "render/camera.h"
#include "resources/descmgr.h"

namespace {

constexpr f32 kDefaultFov = 45.0f;
constexpr f32 kDefaultNear = kCamNearZ;

constexpr auto Group = DescGroupEntry;
constexpr auto Float = DescFloatEntry;
constexpr DescriptorEntry Int(u32 offset, const char* name, u32 value) {
  return DescWordEntry(kDescInt, offset, name, value);
}
constexpr auto Vector = DescVectorEntry;

#define B(field) (u32) offsetof(BaseCamDesc, field)
const DescriptorEntry kBaseCamFields[] = {
    Group("settings"),
    Float(B(fov), "fov", kDefaultFov),
    Float(B(near), "near", kDefaultNear),
};
#undef B

#define F(field) (u32) offsetof(FixedCamDesc, field)
// These defaults equal the starting values of CameraFixed's own members, so a camera without a
// record behaves like one whose record holds the defaults. Change both together.
const DescriptorEntry kFixedCamFields[] = {
    Group("settings"),
    Float(F(camLeftOffset), "camleftoffset", 0.0f),
    Float(F(camUpOffset), "camupoffset", 5.0f),
    Float(F(camFwdOffset), "camfwdoffset", -10.0f),
    Float(F(lookAtLeftOffset), "lookatleftoffset", 0.0f),
    Float(F(lookAtUpOffset), "lookatupoffset", 3.0f),
    Float(F(lookAtFwdOffset), "lookatfwdoffset", 15.0f),
    Float(F(lagTime), "LagTime", 0.25f),
};
#undef F

#define T(field) (u32) offsetof(Camera3rdPersonDesc, field)
const DescriptorEntry kCamera3rdPersonFields[] = {
    Group("settings"),
    Vector(T(eyeOffset), "eyeoffset", 0.0f, 2.0f, 0.0f),
    Vector(T(initPosition), "initposition", 0.0f, 3.5f, -8.0f),
    Int(T(isFollowJump), "isfollowjump", 0),
    Float(T(maxDolly), "maxdolly", 9.0f),
    Float(T(minDolly), "mindolly", 7.0f),
    Float(T(minViewDolly), "minviewdolly", 4.0f),
    Float(T(pitchMaxAngle), "pitchmaxangel", 2.96706f),
    Float(T(pitchMinAngle), "pitchminangel", 0.349066f),
    Float(T(sensitive), "sensitive", 0.1f),
    Int(T(isAutoRecover), "isautorecover", 1),
    Float(T(pitchOffset), "pitchoffset", 0.5f),
    Float(T(moveVel), "movevel", 8.0f),
    Float(T(moveAcc), "moveacc", 2.0f),
    Group("collision"),
    Float(T(colDistanceX), "coldistancex", 0.5f),
    Float(T(colDistanceY), "coldistancey", 0.5f),
};
#undef T

#define S(field) (u32) offsetof(CamFPSDesc, field)
// A vector entry covers three floats: posOnPlayer starts at byte 12, so transitionMoveSpeed
// follows at 24.
const DescriptorEntry kCamFPSFields[] = {
    Group("settings"),
    Float(S(minPitch), "minpitch", 0.261799f),
    Float(S(maxPitch), "maxpitch", 2.87979f),
    Float(S(turnSpeed), "turnspeed", 1.0f),
    Vector(S(posOnPlayer), "posonplayer", 0.0f, 2.0f, 0.0f),
    Float(S(transitionMoveSpeed), "transitionmovespeed", 15.0f),
    Float(S(transitionRotSpeed), "transitionrotspeed", 0.1f),
};
#undef S

// Takes the array by reference, so a bare pointer does not compile. The group entry counts too:
// kBaseCamFields gives 3.
template <size_t N>
int Count(const DescriptorEntry (&)[N]) {
  return (int)N;
}

}  // namespace

BaseCamera::BaseCamera(const Mtx_t* player) {
  mpDesc = static_cast<const BaseCamDesc*>(DescMgr::FindName("basecamera", (int)kBaseCamDescType));
  if (!mpDesc) OSReport("BaseCamera - no \"basecamera\" record, the camera sees with its defaults\n");
  mPlayerMtx = *player;
  // Identity first, so the matrix getters return something usable even when no renderer camera can
  // be made.
  Corvanth::Math::Identity(&mWorldToCamMtx);
  Corvanth::Math::Identity(&mCamToWorldMtx);
  mpCamera = Cam_New(player->m[12], player->m[13], player->m[14]);
  if (!mpCamera) {
    OSReport("BaseCamera - no room for the renderer camera\n");
    return;
  }
  mpCamera->nearZ = mpDesc ? (f32)mpDesc->near : kDefaultNear;
  // The angle is divided by the aspect that Cam_New left in the camera: 45 degrees at an aspect of
  // 1.5 gives 30.
  mpCamera->fovY = (mpDesc ? (f32)mpDesc->fov : kDefaultFov) / mpCamera->aspect;
  CalcMatrices();
}

BaseCamera::~BaseCamera() {
  if (mpCamera) Cam_Delete(mpCamera);
  mpCamera = nullptr;
}

// Must run again after the eye or look point changes, or the matrices still describe the earlier
// view. Without a renderer camera they stay as they were.
void BaseCamera::CalcMatrices() {
  if (mpCamera) Cam_Mtx(mpCamera, &mWorldToCamMtx, &mCamToWorldMtx);
}

// The type number is the hash of the same name, and the constructor looks the record up by both.
void BaseCamDesc_Register() {
  DescMgr::RegisterType((int)kBaseCamDescType, "basecamera", nullptr, nullptr, (int)sizeof(BaseCamDesc),
                        kBaseCamFields, Count(kBaseCamFields), nullptr);
}

void FixedCamDesc_Register() {
  DescMgr::RegisterType((int)kFixedCamDescType, "fixedcamera", nullptr, nullptr, (int)sizeof(FixedCamDesc),
                        kFixedCamFields, Count(kFixedCamFields), nullptr);
}

void Camera3rdPersonDesc_Register() {
  DescMgr::RegisterType((int)kCamera3rdPersonDescType, "camera3rdperson", nullptr, nullptr,
                        (int)sizeof(Camera3rdPersonDesc), kCamera3rdPersonFields, Count(kCamera3rdPersonFields),
                        nullptr);
}

void CamFPSDesc_Register() {
  DescMgr::RegisterType((int)kCamFPSDescType, "camerafps", nullptr, nullptr, (int)sizeof(CamFPSDesc), kCamFPSFields,
                        Count(kCamFPSFields), nullptr);
}
