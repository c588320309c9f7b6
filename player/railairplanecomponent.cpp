#include "player/railairplanecomponent.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "anim/animtrack.h"
#include "components/gameplay/pathcomponent.h"
#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"
#include "player/basecamera.h"
#include "player/carcomponent.h"
#include "player/playermgr.h"
#include "player/scriptargs.h"
#include "player/vehicle.h"
#include "render/camera.h"

using namespace Corvanth::Math;
using RA = RailAirplaneComponent;

static_assert(RA::kType == (int)CrcLower("railairplane"));
static_assert(RA::kTypeCrc == (int)CrcLower("railairplanecomponent"));

ComponentStructDescEntry aRailAirplaneComponentStructDesc[RA::kNumParams] = {
    {RA::kKeyIsActive, kParamInt, RA::kAtIsActive, 0, nullptr, 0},
    {RA::kKeyCreateMessage, kParamInt, RA::kAtCreateMessage, 0, nullptr, 0},
    {RA::kKeyReserved, kParamInt, RA::kAtReserved, 0, nullptr, 0},
    {RA::kKeyPlaneWidth, kParamFloat, RA::kAtPlaneWidth, 0, nullptr, 0},
    {RA::kKeyRailSpeed, kParamFloat, RA::kAtRailSpeed, 0, nullptr, 0},
    {RA::kKeyMaxMoveSpeed, kParamFloat, RA::kAtMaxMoveSpeed, 0, nullptr, 0},
    {RA::kKeyMinMoveSpeed, kParamFloat, RA::kAtMinMoveSpeed, 0, nullptr, 0},
    {RA::kKeyAcceleration, kParamFloat, RA::kAtAcceleration, 0, nullptr, 0},
    {RA::kKeyCameraOffset, kParamFloat, RA::kAtCameraOffset, 0, nullptr, 0},
    {RA::kKeyCameraBank, kParamInt, RA::kAtCameraBank, 0, nullptr, 0},
    {RA::kKeyPlayerMoveSpeed, kParamFloat, RA::kAtPlayerMoveSpeed, 0, nullptr, 0},
    {RA::kKeyCollisionResponseScale, kParamFloat, RA::kAtCollisionResponseScale, 0, nullptr, 0},
};

RailAirplaneComponentFactory gRailAirplaneCompFact;

int (*RailAirplaneComponent::spBrake)(const PlayerInput*) = [](const PlayerInput*) { return 0; };

namespace {

NomvexClassTable gRailAirplaneClass;

// The working values scripts reach: the method's name after get, set or mod, and the
// name its error texts give.
struct ScriptValue {
  const char* method;
  const char* name;
  float RailAirplaneComponent::*field;
};
constexpr ScriptValue kScriptValues[] = {
    {"railspeed", "RailSpeed", &RA::mRailSpeed},
    {"maxrailspeed", "MaxMoveSpeed", &RA::mMaxRailSpeed},
    {"minrailspeed", "MinMoveSpeed", &RA::mMinRailSpeed},
    {"acceleration", "Acceleration", &RA::mAcceleration},
    {"camoffset", "CamOffset", &RA::mCameraOffset},
    {"planewidth", "PlaneWidth", &RA::mPlaneWidth},
    {"playermovespeed", "PlayerMoveSpeed", &RA::mPlayerMoveSpeed},
    {"collrespscale", "CollRespScale", &RA::mCollisionResponseScale},
};
constexpr int kNumScriptValues = (int)(sizeof kScriptValues / sizeof kScriptValues[0]);

RA* This() { return static_cast<RA*>(NomvexObject::GetThis(RA::kTypeCrc)); }

void NotFound(const char* op, const char* name) {
  VM::Error("*** RailAirplaneComponent::D%s%s - Error, could not find Nomvex Object ***\n", op, name);
}

template <int I>
void DGet(int, int result) {
  const ScriptValue& v = kScriptValues[I];
  if (RA* c = This()) {
    VM::ReturnNumber(result, c->*v.field);
  } else {
    NotFound("Get", v.name);
    VM::ReturnNil(result);
  }
}

// Set (add 0) or Mod (add 1): the object first, then the number.
template <int I, int Add>
void DChange(int nargs, int result) {
  const ScriptValue& v = kScriptValues[I];
  const char* op = Add ? "Mod" : "Set";
  RA* c = This();
  if (!c) {
    NotFound(op, v.name);
  } else if (!playerscript::IsNumber(playerscript::Arg(nargs, 1))) {
    VM::Error("*** RailAirplaneComponent::D%s%s - Error, value passed in is not a number ***\n", op, v.name);
  } else {
    const float n = VM::GetNumber(&playerscript::Arg(nargs, 1));
    c->*v.field = Add ? c->*v.field + n : n;
  }
  VM::ReturnNil(result);
}

void AddMethod(VM::VMObject* table, const std::string& method, int nargs, VM::Native native) {
  const std::string global = "railairplane_" + method;
  DScriptMgr::AddClassFunction(table, method.c_str(), global.c_str(), nargs, native, nullptr);
  DScriptMgr::AddFunction(global.c_str(), nargs, native, nullptr);
}

template <int... I>
void AddValueMethods(VM::VMObject* table, std::integer_sequence<int, I...>) {
  ((AddMethod(table, std::string("get") + kScriptValues[I].method, 1, &DGet<I>),
    AddMethod(table, std::string("set") + kScriptValues[I].method, 2, &DChange<I, 0>),
    AddMethod(table, std::string("mod") + kScriptValues[I].method, 2, &DChange<I, 1>)),
   ...);
}

V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : V_t{0, 0, 0};
}

float Clamp(float v, float half) { return v < -half ? -half : (v > half ? half : v); }

}  // namespace

// ---- The component ----------------------------------------------------------------------------

RailAirplaneComponent::RailAirplaneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Identity(&mRailMtx);
}

int RailAirplaneComponent::IsNomvexType(int typeCrc) {
  return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc);
}

VM::VMObject* RailAirplaneComponent::GetNomvexClass() {
  return gRailAirplaneClass.Get([](VM::VMObject* table) {
    AddMethod(table, "getrailairplane", 1, &DGetRailAirplane);
    AddValueMethods(table, std::make_integer_sequence<int, kNumScriptValues>());
  });
}

void RailAirplaneComponent::DestroyNomvexClass() { gRailAirplaneClass.Destroy(); }

void RailAirplaneComponent::DGetRailAirplane(int, int result) {
  RA* c = This();
  playerscript::ReturnObject(result, c ? c->GetNomvexTable() : nullptr);
}

void RailAirplaneComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aRailAirplaneComponentStructDesc);
}

void RailAirplaneComponent::Init() {
  mpAirplane = mpContainer ? static_cast<AirplaneComponent*>(mpContainer->GetComponentByType(AirplaneComponent::kType))
                           : nullptr;
}

void RailAirplaneComponent::Message(int msg) {
  if (msg && (u32)msg == Param(kAtCreateMessage)) Start();
}

void* RailAirplaneComponent::PersistenceSave(void* p) {
  *static_cast<u8*>(p) = 0;
  return static_cast<u8*>(p) + kSaveBytes;
}

void* RailAirplaneComponent::PersistenceLoad(void* p) { return static_cast<u8*>(p) + kSaveBytes; }

void RailAirplaneComponent::PersistenceReset() {
  if (Param(kAtIsActive)) Start();
}

V_t RailAirplaneComponent::RailPoint(float time) {
  float v[4] = {};
  AnimTrack_Interp(mpRail, &mKeyCursor, &time, v);
  const V_t local = {v[0], v[1], v[2]};
  V_t out;
  Mtx_MulV(PathComponent_WorldMtx(mpContainer), &local, &out);
  return out;
}

void RailAirplaneComponent::Start() {
  const AnimTrack* rail = PathComponent_Curve(mpContainer, "RailAirplaneComponent::Start");
  if (!rail) {
    if (mpContainer)
      OSReport("RailAirplaneComponent::Start - %s has no rail, the flight does not start\n", Where());
    return;
  }
  mpRail = rail;
  mKeyCursor = 0;
  mRailTime = 0.0f;
  const V_t p0 = RailPoint(0.0f);
  const V_t p1 = RailPoint(kStartLookBack);
  mBackDir = Unit(Sub(p0, p1));
  mRailPos = mPlanePos = mCameraPoint = p0;
  mPlaneOffset = V_t{0, 0, 0};

  mPlaneWidth = ParamF(kAtPlaneWidth);
  mRailSpeed = ParamF(kAtRailSpeed);
  mMaxRailSpeed = ParamF(kAtMaxMoveSpeed);
  mMinRailSpeed = ParamF(kAtMinMoveSpeed);
  mAcceleration = ParamF(kAtAcceleration);
  mCameraOffset = ParamF(kAtCameraOffset);
  mPlayerMoveSpeed = ParamF(kAtPlayerMoveSpeed);
  mCollisionResponseScale = ParamF(kAtCollisionResponseScale);
  Identity(&mRailMtx);
  // Down to the max first, then up to the min: the min wins when it is the larger.
  if (mRailSpeed > mMaxRailSpeed) mRailSpeed = mMaxRailSpeed;
  if (mRailSpeed < mMinRailSpeed) mRailSpeed = mMinRailSpeed;
}

void RailAirplaneComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpRail) return;
  mRailTime += mRailSpeed * dt;
  mHalfWidth = mPlaneWidth;

  // Where the rail is now, and the way back along it. A rail that did not move (no speed,
  // or past its end) keeps the last direction rather than none.
  const V_t previous = mRailPos;
  mRailPos = RailPoint(mRailTime);
  const V_t back = Sub(previous, mRailPos);
  if (LengthSq(back) > 0.0f) mBackDir = Unit(back);
  mCameraPoint = Add(mRailPos, Scale(mBackDir, mCameraOffset));

  // The rail's frame from the key normal: side, up and forward made unit, so that the matrix
  // is a rotation also where the rail climbs or dives (the plain cross products shrink
  // there). A normal along the rail gives no side: the last frame's is kept.
  float nv[4] = {};
  SplVTrack_InterpN(mpRail, &mKeyCursor, mRailTime, nv);
  V_t n = {nv[0], nv[1], nv[2]};
  Mtx_MulV3(PathComponent_WorldMtx(mpContainer), &n, &n);
  V_t side = Unit(Cross(n, mBackDir));
  if (LengthSq(side) == 0.0f) side = Unit(MtxRow(mRailMtx, 0));
  const V_t up = Unit(Cross(mBackDir, side));
  const V_t forward = Cross(side, up);
  SetMtxRow(&mRailMtx, 0, side, 0.0f);
  SetMtxRow(&mRailMtx, 1, up, 0.0f);
  SetMtxRow(&mRailMtx, 2, forward, 0.0f);
  SetMtxRow(&mRailMtx, 3, mRailPos, 1.0f);
  Mtx_MulV(&mRailMtx, &mPlaneOffset, &mPlanePos);

  // The flight simulation of the airplane's vehicle: a collision puts the plane where it
  // hit; otherwise the simulation takes the plane's matrix, and the player gets in.
  Vehicle* vehicle = mpAirplane ? mpAirplane->mpVehicle : nullptr;
  RailAirplaneSim* sim = vehicle ? vehicle->GetRailAirplaneSim() : nullptr;
  V_t hit;
  if (sim && sim->IsColliding(&hit)) {
    mPlanePos = hit;
    Mtx_t inverse;
    Mtx_Inverse(&inverse, &mRailMtx);
    Mtx_MulV(&inverse, &hit, &mPlaneOffset);
  } else if (sim) {
    Mtx_t plane = mRailMtx;
    SetMtxRow(&plane, 3, mPlanePos, 1.0f);
    sim->SetPlaneMtx(&plane);
    sim->SetCollisionResponseScale(mCollisionResponseScale);
    if (!PlayerMgr::GetVehicle(0)) PlayerMgr::GetIntoVehicle(vehicle, 0);
  }

  // The hero's stick moves the plane across the corridor, the throttle and brake change
  // the rail speed: while the hero rides it. A plane left empty takes no stick (it would
  // follow the hero's walk and climb away from where it was left). A rider waiting to get
  // out brings it down at the stick's speed, below the corridor if need be, until the ground
  // under it holds it (the airplane raises a plane handed below the ground onto it).
  Player* player = PlayerMgr::GetPlayer(0);
  const bool ridden = vehicle && PlayerMgr::GetVehicle(0) == vehicle;
  const bool landing = sim && sim->IsLandingAsked();
  if (landing) {
    mPlaneOffset.y -= mPlayerMoveSpeed * dt;
  } else if (const PlayerInput* in = player && ridden ? player->mpInput : nullptr) {
    const float m = mPlayerMoveSpeed * dt;
    if (in->mStickY < 0.0f) mPlaneOffset.y += m;
    if (in->mStickY > 0.0f) mPlaneOffset.y -= m;
    if (in->mStickX > 0.0f) mPlaneOffset.x += m;
    if (in->mStickX < 0.0f) mPlaneOffset.x -= m;
    if (in->mThrottle != 0.0f) {
      mRailSpeed += mAcceleration * dt;
      if (mRailSpeed > mMaxRailSpeed) mRailSpeed = mMaxRailSpeed;
    }
    if (spBrake(in)) {
      mRailSpeed -= mAcceleration * dt;
      if (mRailSpeed < mMinRailSpeed) mRailSpeed = mMinRailSpeed;
    }
  }
  mPlaneOffset.x = Clamp(mPlaneOffset.x, mHalfWidth);
  mPlaneOffset.y = landing ? std::fmin(mPlaneOffset.y, mHalfWidth) : Clamp(mPlaneOffset.y, mHalfWidth);
  mPlaneOffset.z = 0.0f;

  // The player camera (asked each frame: the player manager may have changed it).
  BaseCamera* camera = PlayerMgr::GetBaseCamera();
  Cam* cam = camera ? camera->GetCamera() : nullptr;
  if (cam && Param(kAtCameraBank)) cam->roll = BankAngle(mRailMtx);
}

float RailAirplaneComponent::BankAngle(const Mtx_t& rail) {
  const V_t a = MtxRow(rail, 0);
  const V_t b = Unit(Cross(MtxRow(rail, 2), V_t{0, 1, 0}));
  const float la = Length(a), lb = Length(b);
  if (la == 0.0f || lb == 0.0f) return 0.0f;
  const float c = Dot(a, b) / (la * lb);
  if (c >= 1.0f) return std::numbers::pi_v<float>;
  if (c <= -1.0f) return 0.0f;
  return std::numbers::pi_v<float> - std::acos(c);
}

// ---- The factory ------------------------------------------------------------------------------

RailAirplaneComponentFactory::RailAirplaneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RailAirplaneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RA::kType, this);
  ArchetypeMgr::RegisterComponent(RA::kType, (int)RA::kParamBytes, aRailAirplaneComponentStructDesc, RA::kNumParams);
}

Component* RailAirplaneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RailAirplaneComponent(name, container, params);
}

void RailAirplaneComponentFactory::ForceUnlock() { VehicleComponents_ForceUnlockEach<RA>(this); }

void RailAirplaneComponent_ForceUnlockAll() { gRailAirplaneCompFact.ForceUnlock(); }

void RailAirplaneComponentFactory_Link() {}
