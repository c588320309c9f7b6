/*
 * Resolves an object's path track into a checked curve and answers queries on it in world space.
 * The free functions take a container and a curve, and the PathComponent methods mostly pass their
 * own to them. World points are brought into the object's frame before a search, and results are
 * turned back with its world matrix. Init must run before the queries mean anything, since it sets
 * the curve and box; the active flag gates only TestPoint, not the closest-point search or the
 * evaluations.
 */
#include "components/gameplay/pathcomponent.h"

#include <new>

#include "anim/animtrack.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "physics/pathisectinterface.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"

using namespace Corvanth::Math;

ComponentStructDescEntry aPathComponentStructDesc[PathComponent::kNumParams] = {
    {PathComponent::kKeyIsActive, kParamInt, PathComponent::kAtIsActive, 0, nullptr, 0},
    {PathComponent::kKeyCreateMessage, kParamInt, PathComponent::kAtCreateMessage, 0, nullptr, 0},
    {PathComponent::kKeyDestroyMessage, kParamInt, PathComponent::kAtDestroyMessage, 0, nullptr, 0},
    {PathComponent::kKeyType, kParamInt, PathComponent::kAtType, 0, nullptr, 0},
};

namespace {

PathComponentFactory gPathCompFact;

// The most floats a track value has.
constexpr int kMaxValues = 8;

}  // namespace

// ---- The curve of an object -------------------------------------------------------------------

const AnimTrack* PathComponent_Curve(const ComponentContainer* container, const char* who) {
  const RomInstance* ri = container ? container->GetRomInstance() : nullptr;
  // An object without a path is normal and returns quietly; only a path that is present but bad is
  // reported.
  if (!ri || !ri->path) return nullptr;
  u32 bytes = 0;
  const void* entry = RomInstance_FindStreamEntry(ri, kRomEntryPath, &bytes);
  // The byte count belongs to the entry that was found, so it can bound the track only when the
  // instance's path pointer is that same entry. The track check runs only then, and a null reason
  // means the curve is good.
  const char* why = entry != static_cast<const void*>(ri->path) ? "the path is not the object's path entry"
                                                                 : AnimTrack_Check(entry, bytes);
  if (why) {
    OSReport("%s - %s: bad path (%s), it stays without a curve\n", who, ComponentContainer_Where(container), why);
    return nullptr;
  }
  return static_cast<const AnimTrack*>(entry);
}

float PathComponent_StartTime(const AnimTrack* curve) {
  return curve && AnimTrack_NumKeys(curve) ? AnimTrack_KeyTime(curve, 0) : 0.0f;
}

float PathComponent_StopTime(const AnimTrack* curve) {
  const u32 n = curve ? AnimTrack_NumKeys(curve) : 0;
  // The count is tested first because n is unsigned: with no keys, n - 1 would wrap to a huge
  // index.
  return n ? AnimTrack_KeyTime(curve, n - 1) : 0.0f;
}

int PathComponent_RangeCheck(const AnimTrack* curve, float t) {
  if (!curve || !AnimTrack_NumKeys(curve)) return 0;
  // The end is tested first and is inclusive. For keys from 10 to 20, a time of 9 gives -1, 10
  // gives 0 and 20 gives 1; a curve with a single key never gives 0.
  if (t >= PathComponent_StopTime(curve)) return 1;
  if (t < PathComponent_StartTime(curve)) return -1;
  return 0;
}

int PathComponent_SwitchByMessage(const u8* params, int msg) {
  // The create message wins when both parameters hold the same key, so such a path can be switched
  // on by message but not off.
  if ((u32)msg == be_load<u32>(params + PathComponent::kAtCreateMessage)) return 1;
  if ((u32)msg == be_load<u32>(params + PathComponent::kAtDestroyMessage)) return 0;
  return -1;
}

const Mtx_t* PathComponent_WorldMtx(const ComponentContainer* container) {
  static const Mtx_t identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return container ? container->GetWorldMtx() : &identity;
}

V_t PathComponent_ToLocal(const ComponentContainer* container, const V_t& p) {
  Mtx_t inverse;
  // Inverted on every call, so an object that has moved is followed. Searches then run in the
  // object's frame, and their distances are measured there too.
  Mtx_FastInverse(&inverse, PathComponent_WorldMtx(container));
  V_t q;
  Mtx_MulV(&inverse, &p, &q);
  return q;
}

// ---- PathComponent ----------------------------------------------------------------------------

PathComponent::PathComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

PathComponent::~PathComponent() {
  // A neighbour is changed only while it still points back here, so one that has since been linked
  // to another path keeps that link. The pointer and its flag bit are cleared together because the
  // getters trust the bit.
  if (mpPrevPath && mpPrevPath->mpNextPath == this) {
    mpPrevPath->mpNextPath = nullptr;
    PathComponent_SetBits(&mpPrevPath->mFlags, kFlagNext, 0);
  }
  if (mpNextPath && mpNextPath->mpPrevPath == this) {
    mpNextPath->mpPrevPath = nullptr;
    PathComponent_SetBits(&mpNextPath->mFlags, kFlagPrev, 0);
  }
}

void PathComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aPathComponentStructDesc);
}

void PathComponent::Init() {
  mpCurve = PathComponent_Curve(mpContainer, "PathComponent::Init");
  // Without a curve the box keeps its zeros; TestPoint checks the curve first and never consults
  // that box.
  if (mpCurve) PathISectInterface::PathBox(mpCurve, &mBox);
}

void PathComponent::Message(int msg) {
  const int on = PathComponent_SwitchByMessage(mParams, msg);
  // A result of -1 must not reach SetBits, which would take any nonzero value as on.
  if (on >= 0) PathComponent_SetBits(&mFlags, kFlagActive, on);
}

void* PathComponent::PersistenceLoad(void* p) {
  // Any nonzero word counts as active and is turned into the single flag bit; the link bits are
  // left alone.
  PathComponent_SetBits(&mFlags, kFlagActive, be_load<u32>(p) != 0);
  return static_cast<u8*>(p) + 4;
}

void* PathComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mFlags & kFlagActive);
  return static_cast<u8*>(p) + 4;
}

void PathComponent::PersistenceReset() { PathComponent_SetBits(&mFlags, kFlagActive, Param(kAtIsActive) != 0); }

int PathComponent::TestPoint(const V_t* pos, float radius, float* t, float* dist) {
  if (!IsActive() || !mpCurve || !pos) return 0;
  const V_t local = PathComponent_ToLocal(mpContainer, *pos);
  // A cheap rejection before the curve search. It tests the point alone, so a position outside the
  // box misses even when its radius would reach inside.
  if (!AABB_x_Point(&mBox, &local)) return 0;
  const Sphere sphere = {local, radius};
  float time = 0.0f, distance = 0.0f;
  const int hit = AnimTrack_HitSphere(mpCurve, &sphere, &time, &distance);
  // The outputs are written only on a hit; after a miss the caller's values are unchanged.
  if (hit) {
    if (t) *t = time;
    if (dist) *dist = distance;
  }
  return hit;
}

int PathComponent_FindClosest(const ComponentContainer* container, const AnimTrack* curve, const V_t* pos, float* t,
                              float* dist) {
  if (!curve || !pos) return 0;
  const V_t local = PathComponent_ToLocal(container, *pos);
  // A fresh cursor of 0 starts each search at the first key, so the result does not depend on
  // earlier calls.
  unsigned short cursor = 0;
  float time = 0.0f, distance = 0.0f;
  const int found = AnimTrack_FindClosest(curve, &local, &cursor, 0, &time, &distance);
  if (t) *t = time;
  if (dist) *dist = distance;
  return found;
}

void PathComponent_Calc(const ComponentContainer* container, const AnimTrack* curve, float* t, unsigned short* hint,
                        V_t* out) {
  if (!out) return;
  // Sized for the widest track value, because the interpolation writes as many floats as the track
  // has although only three are used. The zeros make a missing curve evaluate to the local origin.
  float v[kMaxValues] = {};
  unsigned short scratch = 0;
  float time = t ? *t : 0.0f;
  // A caller that steps along the curve can pass its own cursor to keep it between calls; the
  // scratch one starts from 0 each time.
  if (curve) AnimTrack_Interp(curve, hint ? hint : &scratch, &time, v);
  if (t) *t = time;
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(PathComponent_WorldMtx(container), &local, out);
}

int PathComponent::FindClosestPoint(const V_t* pos, float* t, float* dist) {
  return PathComponent_FindClosest(mpContainer, mpCurve, pos, t, dist);
}

void PathComponent::Calc(float* t, unsigned short* hint, V_t* out) { PathComponent_Calc(mpContainer, mpCurve, t, hint, out); }

void PathComponent::CalcD(float t, unsigned short* hint, V_t* out) {
  PathISectInterface::Calc(mpCurve, PathComponent_WorldMtx(mpContainer), t, hint, out);
}

void PathComponent::CalcD2(float t, unsigned short* hint, V_t* out) {
  if (!out) return;
  float v[kMaxValues] = {};
  unsigned short scratch = 0;
  if (mpCurve) AnimTrack_InterpD2(mpCurve, hint ? hint : &scratch, t, v);
  const V_t local = {v[0], v[1], v[2]};
  // Derivatives are directions, so the matrix is applied without its translation. For an object at
  // (10, 0, 0) a zero vector stays zero, where the point transform used by Calc would give (10, 0,
  // 0).
  Mtx_MulV3(PathComponent_WorldMtx(mpContainer), &local, out);
}

void PathComponent::CalcN(float t, unsigned short* hint, V_t* out) {
  if (!out) return;
  float v[kMaxValues] = {};
  unsigned short scratch = 0;
  if (mpCurve) SplVTrack_InterpN(mpCurve, hint ? hint : &scratch, t, v);
  const V_t local = {v[0], v[1], v[2]};
  // Turned as a direction, like the derivatives; the result is not normalized here.
  Mtx_MulV3(PathComponent_WorldMtx(mpContainer), &local, out);
}

const void* PathComponent::GetStartPos() const {
  return mpCurve && AnimTrack_NumKeys(mpCurve) ? AnimTrack_Key(mpCurve, 0) : nullptr;
}

const void* PathComponent::GetStopPos() const {
  const u32 n = mpCurve ? AnimTrack_NumKeys(mpCurve) : 0;
  return n ? AnimTrack_Key(mpCurve, n - 1) : nullptr;
}

int PathComponent::IsGoingUp() const {
  const u8* first = static_cast<const u8*>(GetStartPos());
  const u8* last = static_cast<const u8*>(GetStopPos());
  // A null first key means the last is null too, as both depend on the same key count. The
  // comparison reads the word at byte 4, so keys of fewer than two words answer 0, as do equal
  // heights and a single key.
  if (!first || mpCurve->keyWords < 2) return 0;
  return be_load<f32>(last + 4) > be_load<f32>(first + 4) ? 1 : 0;
}

void PathComponent::RemoveGoingUp() {
  // The counter is an unsigned byte, so taking one from 0 would wrap to 255.
  if (mGoingUp) --mGoingUp;
}

void PathComponent::RemoveGoingDown() {
  if (mGoingDown) --mGoingDown;
}

int PathComponent::IsMovable() const { return mpContainer ? mpContainer->IsMovable() : 0; }

PathComponentFactory::PathComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void PathComponentFactory::Create() {
  ComponentFactory::Create();
  // The type id ties this factory to the component, and the archetype registration below gives the
  // block size and table that describe its parameters.
  ComponentFactoryMgr::Register(PathComponent::kType, this);
  ArchetypeMgr::RegisterComponent(PathComponent::kType, (int)PathComponent::kParamBytes, aPathComponentStructDesc,
                                  PathComponent::kNumParams);
}

Component* PathComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Returns null when memory runs out, so the result must be checked before use.
  return new (std::nothrow) PathComponent(name, container, params);
}
