/*
 * Lets a point in the world be tested against a ledge, which is a curve belonging to the
 * container. Init fetches the curve and hands it to the path base; the queries then take world
 * points into the object's space, or curve points out to the world. The on state is held twice, as
 * the word mActive, which is saved, and as a bit in mFlags, so changes after Init go through
 * SetActive.
 */
#include "components/gameplay/ledgecomponent.h"

#include <new>

#include "anim/animtrack.h"
#include "components/gameplay/pathcomponent.h"
#include "core/qornisect.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

using namespace Corvanth::Math;

ComponentStructDescEntry aLedgeComponentStructDesc[LedgeComponent::kNumParams] = {
    {LedgeComponent::kKeyIsActive, kParamInt, LedgeComponent::kAtIsActive, 0, nullptr, 0},
    {LedgeComponent::kKeyCreateMessage, kParamInt, LedgeComponent::kAtCreateMessage, 0, nullptr, 0},
    {LedgeComponent::kKeyDestroyMessage, kParamInt, LedgeComponent::kAtDestroyMessage, 0, nullptr, 0},
    {LedgeComponent::kKeyLedgeReserved, kParamInt, LedgeComponent::kAtLedgeReserved, 0, nullptr, 0},
    {LedgeComponent::kKeyGrabRadius, kParamFloat, LedgeComponent::kAtGrabRadius, 0, nullptr, 0},
};

namespace {

LedgeComponentFactory gLedgeCompFact;

}  // namespace

LedgeComponent::LedgeComponent(int name, ComponentContainer* container, const void* params)
    : PathISectInterface(name, container, nullptr) {
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void LedgeComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aLedgeComponentStructDesc);
}

void LedgeComponent::Init() {
  mpCurve = PathComponent_Curve(mpContainer, "LedgeComponent::Init");
  mpLedgePerson = nullptr;
  // Set before InitPath, which takes the on state as well as the curve.
  mActive = Param(kAtIsActive);
  InitPath((int)mActive, mpCurve);
}

void LedgeComponent::SetActive(u32 on) {
  // The word is kept as given, while the flag only records whether it is non-zero.
  mActive = on;
  PathComponent_SetBits(&mFlags, kFlagActive, on != 0);
}

void LedgeComponent::Message(int msg) {
  const int on = PathComponent_SwitchByMessage(mParams, msg);
  // A negative answer means the message was neither of the two switch messages, and the state
  // stays as it was.
  if (on >= 0) SetActive((u32)on);
}

void* LedgeComponent::PersistenceLoad(void* p) {
  // Writing mActive alone would leave the flag bit at its old state, so loading uses the setter
  // too.
  SetActive(be_load<u32>(p));
  return static_cast<u8*>(p) + 4;
}

void* LedgeComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mActive);
  return static_cast<u8*>(p) + 4;
}

void LedgeComponent::PersistenceReset() { SetActive(Param(kAtIsActive)); }

int LedgeComponent::TestPoint(const V_t* pos, float* t, float* dist) {
  if (!IsGrabbable() || !mpCurve || !pos) return 0;
  // The point moves into the object's space, where the box and the curve are tested, so neither
  // has to be transformed.
  const Sphere sphere = {PathComponent_ToLocal(mpContainer, *pos), GrabRadius()};
  // The cheap box test spares the curve test for points well away from the ledge.
  if (!AABB_x_Sphere(&mBox, &sphere)) return 0;
  float time = 0.0f, distance = 0.0f;
  const int hit = AnimTrack_HitSphere(mpCurve, &sphere, &time, &distance);
  // The outputs are written only on a hit, and either may be null; after a miss the caller's
  // values are unchanged.
  if (hit) {
    if (t) *t = time;
    if (dist) *dist = distance;
  }
  return hit;
}

int LedgeComponent::RangeCheck(float t) const { return PathComponent_RangeCheck(mpCurve, t); }
float LedgeComponent::GetStart() const { return PathComponent_StartTime(mpCurve); }
float LedgeComponent::GetStop() const { return PathComponent_StopTime(mpCurve); }

void LedgeComponent::GetPosVec(float t, V_t* out, unsigned short hint) {
  if (!out) return;
  // Zeroed so that a ledge without a curve gives the object's own origin in the world. The first
  // three values are the position.
  float v[8] = {};
  if (mpCurve) AnimTrack_Interp(mpCurve, &hint, &t, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(PathComponent_WorldMtx(mpContainer), &local, out);
}

float LedgeComponent::GetPosTime(const V_t* pos) {
  if (pos) (void)PathComponent_ToLocal(mpContainer, *pos);
  return 0.0f;
}

V_t LedgeComponent::GetNormal() {
  V_t tangent;
  // The tangent is taken at time 0 alone, so one normal stands for the whole ledge. Crossing it
  // with up gives a horizontal vector across the ledge: a tangent of (1, 0, 0) gives (0, 0, 1).
  Calc(mpCurve, PathComponent_WorldMtx(mpContainer), 0.0f, nullptr, &tangent);
  V_t n = Cross(tangent, Vec(0, 1, 0));
  V_Norm(&n);
  mLastNormal = n;
  return n;
}

LedgeComponentFactory::LedgeComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void LedgeComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LedgeComponent::kType, this);
  ArchetypeMgr::RegisterComponent(LedgeComponent::kType, (int)LedgeComponent::kParamBytes, aLedgeComponentStructDesc,
                                  LedgeComponent::kNumParams);
}

Component* LedgeComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LedgeComponent(name, container, params);
}

// Message hands the bare parameter block to a helper shared with paths, so the two message words
// must lie at the same offsets in both classes.
static_assert(LedgeComponent::kAtCreateMessage == PathComponent::kAtCreateMessage &&
                  LedgeComponent::kAtDestroyMessage == PathComponent::kAtDestroyMessage,
              "ledges and paths switch by the same parameter words");
