/*
 * Describes a place around an object where a person can stand: a ring sector with a height band,
 * plus a standing spot and a facing angle. Init derives the centre, spot and yaw from the
 * parameters and the object's matrices, so the parameters must be loaded first. For movable
 * objects, Update refreshes the centre and the getters recompute spot and yaw on demand; for
 * others the values from Init stay. TstArea is a pure geometry test that neither looks at the on
 * flag nor calls Enter, so callers combine these themselves.
 */
#include "components/gameplay/hotspotcomponent.h"

#include <cmath>
#include <new>

#include "anim/animmtx.h"
#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"

using Corvanth::Math::Dot;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Sub;

// The two angle limits are kept as cosines, because TstArea compares them directly with a dot
// product. The two flag rows share one word and differ only in their bit, 1 or 2.
ComponentStructDescEntry aHotspotComponentStructDesc[HotspotComponent::kNumParams] = {
    {HotspotComponent::kKeyIsActive, kParamInt, HotspotComponent::kAtIsActive, 0, nullptr, 0},
    {HotspotComponent::kKeyStartMsg, kParamInt, HotspotComponent::kAtStartMsg, 0, nullptr, 0},
    {HotspotComponent::kKeyStopMsg, kParamInt, HotspotComponent::kAtStopMsg, 0, nullptr, 0},
    {HotspotComponent::kKeyEnterMsg, kParamInt, HotspotComponent::kAtEnterMsg, 0, nullptr, 0},
    {HotspotComponent::kKeyAngleLeft, kParamCosAngle, HotspotComponent::kAtAngleLeft, 0, nullptr, 0},
    {HotspotComponent::kKeyAngleRight, kParamCosAngle, HotspotComponent::kAtAngleRight, 0, nullptr, 0},
    {HotspotComponent::kKeyRangeMax, kParamFloat, HotspotComponent::kAtRangeMax, 0, nullptr, 0},
    {HotspotComponent::kKeyRangeMin, kParamFloat, HotspotComponent::kAtRangeMin, 0, nullptr, 0},
    {HotspotComponent::kKeyHeightMax, kParamFloat, HotspotComponent::kAtHeightMax, 0, nullptr, 0},
    {HotspotComponent::kKeyHeightMin, kParamFloat, HotspotComponent::kAtHeightMin, 0, nullptr, 0},
    {HotspotComponent::kKeyKind, kParamInt, HotspotComponent::kAtKind, 0, nullptr, 0},
    {HotspotComponent::kKeyValue, kParamFloat, HotspotComponent::kAtValue, 0, nullptr, 0},
    {HotspotComponent::kKeyFlag1, kParamFlag, HotspotComponent::kAtFlags, 1, nullptr, 0},
    {HotspotComponent::kKeyFlag2, kParamFlag, HotspotComponent::kAtFlags, 2, nullptr, 0},
    {HotspotComponent::kKeyPersonPos, kParamMarker, HotspotComponent::kAtPersonPos, 0, nullptr, 0},
};

namespace {

HotspotComponentFactory gHotspotCompFact;

constexpr float kPi = 3.14159265358979f;

// The yaw of a matrix: the angle of its z axis about the up axis.
float Yaw(const Mtx_t& m) { return std::atan2(m.m[10], m.m[8]); }

// A row of the matrix on the ground, of unit length unless it is (nearly) vertical.
V_t GroundAxis(const Mtx_t& m, int row) {
  V_t a = MtxRow(m, row);
  a.y = 0.0f;
  // A nearly vertical axis leaves almost nothing on the ground, and normalising that would blow up
  // rounding noise into a direction, so it stays short.
  if (LengthSq(a) > 0.00001f) V_Norm(&a);
  return a;
}

// Stands in for the object's matrix when there is no container, so the same arithmetic works in
// both cases.
Mtx_t Identity() {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  return m;
}

}  // namespace

HotspotComponent::HotspotComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void HotspotComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aHotspotComponentStructDesc);
}

// Builds the standing spot's matrix in the object's own space; the caller applies the object's
// matrix.
Mtx_t HotspotComponent::PersonMtx() const {
  const V_t p = {ParamF(kAtPersonPos), ParamF(kAtPersonPos + 4), ParamF(kAtPersonPos + 8)};
  const Q_t q = {ParamF(kAtPersonPos + 12), ParamF(kAtPersonPos + 16), ParamF(kAtPersonPos + 20),
                 ParamF(kAtPersonPos + 24)};
  Mtx_t m;
  Mtx_QV(&m, &q, &p);
  return m;
}

void HotspotComponent::Init() {
  Component_CheckSends(this, "HotspotComponent", mParams);
  GameplayPhysics_MarkTrigger(this, "HotspotComponent", kTriggerBits);
  const Mtx_t local = mpContainer ? *mpContainer->GetLocalMtx() : Identity();
  const Mtx_t world = mpContainer ? *mpContainer->GetWorldMtx() : Identity();
  const V_t p = {ParamF(kAtPersonPos), ParamF(kAtPersonPos + 4), ParamF(kAtPersonPos + 8)};
  Mtx_MulV(&local, &p, &mPersonPos);
  mCentre = MtxRow(world, 3);
  mYaw = Yaw(local);
  Mtx_t stand = PersonMtx();
  Anim_MtxMul(&stand, &stand, &local);
  // The difference between the two yaws does not change when the object turns about the up axis,
  // so it is worked out once and reused by GetPersonAngle.
  mFacingOffset = mYaw - Yaw(stand);
}

void HotspotComponent::Update(float dt) {
  Component::Update(dt);
  if (mpContainer && mpContainer->IsMovable()) mCentre = MtxRow(*mpContainer->GetWorldMtx(), 3);
}

int HotspotComponent::TstArea(const V_t* pos) {
  V_t d = Sub(*pos, mCentre);
  // Both limits are relative to the centre's height and inclusive: with -1 and 2, a point 2 above
  // passes and one 2.1 above fails.
  if (d.y > ParamF(kAtHeightMax) || d.y < ParamF(kAtHeightMin)) return 0;
  // Height is dropped before measuring, so the range is a distance along the ground.
  d.y = 0.0f;
  // Gives the length and leaves d as a unit vector, which the dot products below rely on.
  const float r = V_Norm(&d);
  if (r < ParamF(kAtRangeMin) || r > ParamF(kAtRangeMax)) return 0;
  const Mtx_t world = mpContainer ? *mpContainer->GetWorldMtx() : Identity();
  const V_t x = GroundAxis(world, 0), z = GroundAxis(world, 2);
  const float c = Dot(d, z), s = Dot(d, x);
  // A larger cosine means a smaller angle from the object's z axis. With a limit of 60 degrees,
  // stored as 0.5, a point at 45 degrees gives 0.71 and passes, while one at 75 gives 0.26 and
  // fails. The sign of s picks the limit for that side; straight ahead or behind, where s is 0,
  // uses the right one.
  return c >= ParamF(s > 0.0f ? kAtAngleLeft : kAtAngleRight) ? 1 : 0;
}

// The result points at a member that the next call may overwrite, so copy it if it has to outlast
// that or the component.
const V_t* HotspotComponent::GetPersonPos() {
  if (mpContainer && mpContainer->IsMovable()) {
    const V_t p = {ParamF(kAtPersonPos), ParamF(kAtPersonPos + 4), ParamF(kAtPersonPos + 8)};
    Mtx_MulV(mpContainer->GetWorldMtx(), &p, &mPersonPos);
  }
  return &mPersonPos;
}

float HotspotComponent::GetPersonAngle() {
  if (mpContainer && mpContainer->IsMovable()) mYaw = Yaw(*mpContainer->GetWorldMtx());
  float a = mYaw + mFacingOffset;
  // Brings the sum back into -pi to pi. One step is enough: the yaw lies within pi and the offset
  // within 2 pi, so the sum never passes 3 pi. For example, 3.0 + 1.0 = 4.0 becomes about -2.28.
  if (a > kPi)
    a -= 2.0f * kPi;
  else if (a < -kPi)
    a += 2.0f * kPi;
  return a;
}

// Each call also takes a lock on the object, so every Lock needs exactly one Unlock.
void HotspotComponent::Lock() {
  ++mLockCount;
  if (mpContainer) mpContainer->Lock();
}

void HotspotComponent::Unlock() {
  // Counted down first, because no member may be touched once Release has run.
  --mLockCount;
  if (mpContainer) mpContainer->Release();  // may end the object, and this component with it
}

void HotspotComponent::Enter() {
  // Set before the message goes out, so a receiver that looks at the hotspot already sees it as
  // entered. It is set even when the message parameter is 0 and nothing is sent.
  mEntered = 1;
  if (const u32 msg = Param(kAtEnterMsg); msg && mpContainer) mpContainer->SendMsg((int)msg, 0);
}

void HotspotComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg)) {
    if (!mOn) mOn = 1;
  } else if ((u32)msg == Param(kAtStopMsg)) {
    if (mOn) mOn = 0;
  }
}

void* HotspotComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  // The two flags are saved as 16-bit halves of one word, and any nonzero value is read back as 1.
  mOn = be_load<s16>(b) ? 1 : 0;
  mEntered = be_load<s16>(b + 2) ? 1 : 0;
  return b + 4;
}

void* HotspotComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<s16>(b, (s16)mOn);
  be_store<s16>(b + 2, (s16)mEntered);
  return b + 4;
}

// Forgets an earlier entry as well, then turns the hotspot on only if the active parameter is
// nonzero.
void HotspotComponent::PersistenceReset() {
  mOn = 0;
  mEntered = 0;
  if (Param(kAtIsActive)) mOn = 1;
}

HotspotComponentFactory::HotspotComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void HotspotComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(HotspotComponent::kType, this);
  ArchetypeMgr::RegisterComponent(HotspotComponent::kType, (int)HotspotComponent::kParamBytes,
                                  aHotspotComponentStructDesc, HotspotComponent::kNumParams);
}

Component* HotspotComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) HotspotComponent(name, container, params);
}
