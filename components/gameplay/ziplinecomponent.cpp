/*
 * Turns the path track of a container into a line that persons can hang on and ride. Init fetches
 * the path and registers it; from then on TestPoint works in the object's frame while GetPosVec
 * returns world points. Riders form a singly linked list whose head is mpRiders and whose links
 * lie in the persons themselves, reached through spRiderCalls. Without that table nobody can be
 * linked, and the list stays empty.
 */
#include "components/gameplay/ziplinecomponent.h"

#include <cmath>
#include <new>

#include "anim/animtrack.h"
#include "components/gameplay/interactcomponent.h"
#include "components/gameplay/pathcomponent.h"
#include "core/qornisect.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

using namespace Corvanth::Math;

ComponentStructDescEntry aZipLineComponentStructDesc[ZipLineComponent::kNumParams] = {
    {ZipLineComponent::kKeyOnAtReset, kParamInt, ZipLineComponent::kAtOnAtReset, 0, nullptr, 0},
    {ZipLineComponent::kKeyOnMsg, kParamInt, ZipLineComponent::kAtOnMsg, 0, nullptr, 0},
    {ZipLineComponent::kKeyOffMsg, kParamInt, ZipLineComponent::kAtOffMsg, 0, nullptr, 0},
    {ZipLineComponent::kKeySpeed, kParamFloat, ZipLineComponent::kAtSpeed, 0, nullptr, 0},
    {ZipLineComponent::kKeyGrabRadius, kParamFloat, ZipLineComponent::kAtGrabRadius, 0, nullptr, 0},
};

ZipLineComponentFactory gZipLineCompFact;

// Message hands this class's own block to the path component's switch helper, so both layouts must
// keep the two message words at the same offsets.
static_assert(ZipLineComponent::kAtOnMsg == PathComponent::kAtCreateMessage &&
                  ZipLineComponent::kAtOffMsg == PathComponent::kAtDestroyMessage,
              "zip lines switch by the same parameter words as paths");

ZipLineComponent::ZipLineComponent(int name, ComponentContainer* container, const void* params)
    : PathISectInterface(name, container, nullptr) {
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  // Must follow CopyParams, as it reads the block just filled.
  mOn = Param(kAtOnAtReset) ? 1 : 0;
}

// The loop ends because each call unlinks the head. RemovePerson does nothing without
// spRiderCalls, so the table must stay set while anyone rides.
ZipLineComponent::~ZipLineComponent() {
  // A rider keeps no pointer to a line that is gone.
  while (mpRiders) RemovePerson(mpRiders);
}

void ZipLineComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aZipLineComponentStructDesc);
}

void ZipLineComponent::Init() {
  mpInteract = mpContainer ? static_cast<InteractComponent*>(mpContainer->GetComponentByType(InteractComponent::kType))
                           : nullptr;
  mpPath = PathComponent_Curve(mpContainer, "ZipLineComponent::Init");
  // Clears only the head and not the links in the persons, so Init belongs before the first rider.
  mpRiders = nullptr;
  mDirection = Vec(0, 0, 0);
  if (mpPath) {
    V_t start, end;
    GetPosVec(&start, GetStart(), 0);
    GetPosVec(&end, GetStop(), 0);
    // Points from the end back to the start: a line from (0, 0, 0) to (0, 0, 5) gives (0, 0, -1).
    // Worked out only here, with the container's matrix of this moment.
    mDirection = Sub(start, end);
    V_Norm(&mDirection);
  }
  // Without a path the line is registered but never testable.
  InitPath(mpPath ? (int)Param(kAtOnAtReset) : 0, mpPath);
}

void ZipLineComponent::SetTestable(int on) {
  PathComponent_SetBits(&mFlags, kFlagActive, on && mpPath);
}

void ZipLineComponent::Message(int msg) {
  const int on = PathComponent_SwitchByMessage(mParams, msg);
  // A negative answer means the message is neither the on nor the off message; the state stays as
  // it is.
  if (on < 0) return;
  mOn = on;
  SetTestable(on);
}

void* ZipLineComponent::PersistenceLoad(void* p) {
  mOn = be_load<u32>(p) ? 1 : 0;
  return static_cast<u8*>(p) + 4;
}

void* ZipLineComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mOn);
  return static_cast<u8*>(p) + 4;
}

void ZipLineComponent::PersistenceReset() { mOn = Param(kAtOnAtReset) ? 1 : 0; }

int ZipLineComponent::TestPoint(const V_t* p, float* time, float* distance) {
  if (!IsActive() || !mpPath || !p) return 0;
  const Sphere sphere = {PathComponent_ToLocal(mpContainer, *p), ParamF(kAtGrabRadius)};
  // A cheap rejection before the track search. The centre itself must lie in the box, not just
  // some part of the sphere. The outputs are written only on a hit.
  if (!AABB_x_Point(&mBox, &sphere.centre)) return 0;
  float t = 0.0f, d = 0.0f;
  const int hit = AnimTrack_HitSphere(mpPath, &sphere, &t, &d);
  if (hit) {
    if (time) *time = t;
    if (distance) *distance = d;
  }
  return hit ? 1 : 0;
}

float ZipLineComponent::GetStart() const { return PathComponent_StartTime(mpPath); }
float ZipLineComponent::GetStop() const { return PathComponent_StopTime(mpPath); }
int ZipLineComponent::RangeCheck(float t) const { return PathComponent_RangeCheck(mpPath, t); }

void ZipLineComponent::GetPosVec(V_t* out, float t, u16 cursor) {
  if (!out) return;
  const Mtx_t* world = PathComponent_WorldMtx(mpContainer);
  if (!mpPath) {
    *out = MtxRow(*world, 3);
    return;
  }
  // Zeroed with room for eight channels, of which the first three are the position. The cursor is
  // a copy, so the caller does not see where the key search ended.
  float v[8] = {};
  AnimTrack_Interp(mpPath, &cursor, &t, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(world, &local, out);
}

void ZipLineComponent::AddPerson(PersonSim* person) {
  const ZipLineRiderCalls* calls = spRiderCalls;
  if (!person || !calls) return;
  // A reference to the link stored in the person, so assigning it changes the person. The old
  // line's RemovePerson sets it to null, which is why the new line is written after that call.
  ZipLineComponent*& line = *calls->line(person);
  if (line == this) return;
  if (line) line->RemovePerson(person);
  line = this;
  *calls->next(person) = mpRiders;
  mpRiders = person;
}

void ZipLineComponent::RemovePerson(PersonSim* person) {
  const ZipLineRiderCalls* calls = spRiderCalls;
  if (!person || !calls) return;
  // link points at the pointer to patch, be it the head or a rider's next, so the first rider
  // needs no special case. Taking B out of A, B, C makes A's next C and leaves B's next null.
  for (PersonSim** link = &mpRiders; *link; link = calls->next(*link)) {
    if (*link != person) continue;
    PersonSim** next = calls->next(person);
    *link = *next;
    *next = nullptr;
    *calls->line(person) = nullptr;
    return;
  }
}

PersonSim* ZipLineComponent::IsBlocked(PersonSim* person) const {
  const ZipLineRiderCalls* calls = spRiderCalls;
  if (!person || !calls) return nullptr;
  // Times 2.0 and 2.5 with radii of 0.3 each block, as 0.5 is less than 0.6; a difference equal to
  // the sum does not.
  const float time = calls->time(person), radius = calls->ballRadius(person);
  for (PersonSim* r = mpRiders; r; r = *calls->next(r))
    if (r != person && std::fabs(time - calls->time(r)) < calls->ballRadius(r) + radius) return r;
  return nullptr;
}

ZipLineComponentFactory::ZipLineComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void ZipLineComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ZipLineComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ZipLineComponent::kType, (int)ZipLineComponent::kParamBytes,
                                  aZipLineComponentStructDesc, ZipLineComponent::kNumParams);
}

Component* ZipLineComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) ZipLineComponent(name, container, params);
}
