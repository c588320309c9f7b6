/*
 * Keeps a linked list of the things around one agent and scores them from 0 to 1 in mGlobal,
 * mVision and mThreat. A trigger listener adds and removes entries as things come and go,
 * DBEntryAddExternal copies in what another source knows, and Update fades the scores and raises
 * them again by kind, using the chosen vision mode for persons. The entries come from one static
 * pool, so MemPoolCreate has to run first; without it none are made. The list holds one lock on an
 * entry, and the last unlock returns it to the pool.
 */
#include "ai/aiworlddb.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "ai/aicallrecord.h"
#include "ai/aiclassdesc.h"
#include "ai/aiworlddbentrycomponent.h"
#include "anim/animmtx.h"
#include "anim/character.h"
#include "components/gameplay/hotspotcomponent.h"
#include "core/guest.h"
#include "core/qornisect.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "player/vehicle.h"

using Corvanth::Math::Add;
using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::SetMtxRow;
using Corvanth::Math::Sub;

MemPool AiWorldDb::sMemPoolDBEntries;

// Indexed by the mode number given to SetVisionMode. A row pairs the visibility test with the
// setup that Update runs before it.
const AiVisionMode AiWorldDb_aVisionModes[3] = {
    {&AiWorldDb::InFOVNormal, &AiWorldDb::SetupVisionMtxNormal},
    {&AiWorldDb::InFOVSimple, &AiWorldDb::SetupVisionMtxSimple},
    {&AiWorldDb::InFOVSphere, &AiWorldDb::SetupVisionMtxSphere},
};

// FromUserData and UnLock read mFlags of slots that are back in the pool, so kFlagReturned has to
// survive there.
static_assert(offsetof(AiWorldDbEntry, mFlags) >= 2, "a free slot's chain must not reach the flags");

namespace {

constexpr float kFarAway = 10000000.0f;
// Tested against a trigger's mask in DBEntryAdd. kBitHotspot covers two bits, and either one is
// enough.
constexpr u32 kBitPerson = 0x1, kBitVehicle = 0x10, kBitExplosion = 0x2, kBitHotspot = 0x600, kBitMarked = 0x800;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The index is not checked: callers keep it from 0 to below the number of blocks. Slots that are
// back in the pool are reached as well.
AiWorldDbEntry* Slot(int i) {
  return reinterpret_cast<AiWorldDbEntry*>(AiWorldDb::sMemPoolDBEntries.Blocks() +
                                           (size_t)i * (size_t)AiWorldDb::sMemPoolDBEntries.BlockSize());
}

AiWorldDbEntry* NewEntry(char kind, float range, ComponentContainer* container) {
  MemPool& pool = AiWorldDb::sMemPoolDBEntries;
  void* block = pool.Blocks() ? pool.AllocDataPage() : nullptr;
  if (!block) {
    OSReport("AiWorldDbEntry::Create - Error, %s, entry not created\n",
             pool.Blocks() ? "all 600 entries are in use" : "no entry pool");
    return nullptr;
  }
  // The block may have been used before, so a fresh entry is assigned over whatever its last user
  // left. The caller still has to lock it; Append does so for entries in a list.
  AiWorldDbEntry* e = static_cast<AiWorldDbEntry*>(block);
  *e = AiWorldDbEntry{};
  e->mKind = (s8)kind;
  e->mRange = range;
  e->mpContainer = container;
  return e;
}

// The matrix raised by the height along the world's up axis.
Mtx_t Raised(const Mtx_t& m, float height) {
  // Elements 12 to 14 hold the position, so 13 is its height; the axes stay as they are.
  Mtx_t out = m;
  out.m[13] += height;
  return out;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------------------

void AiWorldDb::MemPoolCreate() {
  AiCallRecord::Note("AiWorldDb::MemPoolCreate");
  AiWorldDbEntryComponentFactoryForceLink();
  if (sMemPoolDBEntries.Blocks()) return;
  sMemPoolDBEntries.Init(AiWorldDbEntry::kPoolSize, (int)sizeof(AiWorldDbEntry));
  if (!sMemPoolDBEntries.Blocks()) {
    OSReport("AiWorldDb::MemPoolCreate - no room for %d entries, agents perceive nothing\n", AiWorldDbEntry::kPoolSize);
    return;
  }
  // Every slot starts returned, so a script's value naming a slot never given out is refused.
  for (int i = 0; i < AiWorldDbEntry::kPoolSize; ++i) Slot(i)->mFlags = AiWorldDbEntry::kFlagReturned;
}

void AiWorldDb::MemPoolDestroy() {
  AiCallRecord::Note("AiWorldDb::MemPoolDestroy");
  // Lists still point into these blocks, so databases are to be cleared before this.
  sMemPoolDBEntries.Destroy();
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float range, ComponentContainer* container, void* object) {
  AiWorldDbEntry* e = NewEntry(kind, range, container);
  if (e) e->mpObject = object;
  return e;
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float range, ComponentContainer* container, const V_t* position) {
  AiWorldDbEntry* e = NewEntry(kind, range, container);
  if (!e) return nullptr;
  // Such an entry has no object to follow and keeps a copy of the position. kFlagStays makes the
  // listener's exit leave it alone; Update removes it once mGlobal has faded to 0.
  e->mFlags = kFlagOwnPosition | kFlagStays;
  if (position) e->mPosition = *position;
  return e;
}

AiWorldDbEntry* AiWorldDbEntry::FromUserData(u32 payload) {
  const MemPool& pool = AiWorldDb::sMemPoolDBEntries;
  if (!pool.Blocks() || payload == 0) return nullptr;
  const u32 first = toGuest(pool.Blocks());
  // Checked before the subtraction, which is unsigned and would wrap to a huge offset.
  if (payload < first) return nullptr;
  const u32 offset = payload - first;
  const u32 size = (u32)pool.BlockSize();
  // Only the exact start of a block is accepted. With blocks of 64 bytes, say, offset 128 is slot
  // 2, while 130 is refused.
  if (offset % size || offset / size >= (u32)pool.NumBlocks()) return nullptr;
  AiWorldDbEntry* e = Slot((int)(offset / size));
  return (e->mFlags & kFlagReturned) ? nullptr : e;
}

void AiWorldDbEntry::Lock() {
  if (mLockCount == 0xFF) {
    OSReport("AiWorldDbEntry::Lock - Error, entry %08x is locked %d times already, lock refused\n", toGuest(this),
             (int)mLockCount);
    return;
  }
  ++mLockCount;
}

void AiWorldDbEntry::UnLock() {
  // A second return of the same block would put it into the free chain twice, so an entry that is
  // already back is refused.
  if ((mFlags & kFlagReturned) || mLockCount == 0) {
    OSReport("AiWorldDbEntry::UnLock - Error, entry %08x is %s, unlock refused\n", toGuest(this),
             (mFlags & kFlagReturned) ? "back in the pool" : "not locked");
    return;
  }
  if (--mLockCount > 0) return;
  // Replaces all the flags, so from here on FromUserData answers null for this slot until it is
  // given out again.
  mFlags = kFlagReturned;
  AiWorldDb::sMemPoolDBEntries.DeletePage(this);
}

const V_t* AiWorldDbEntry::GetPosition() {
  // The answer points into the entry or into the live object, so it moves with the object and
  // lasts no longer than it does. It is null for an entry whose object was cleared and for kinds
  // with no position rule below.
  if (mFlags & kFlagOwnPosition) return &mPosition;
  if (!mpObject) return nullptr;
  switch (mKind) {
    case kKindPerson: return &static_cast<PersonSim*>(mpObject)->mPos;
    case kKindVehicle: return reinterpret_cast<const V_t*>(&static_cast<Vehicle*>(mpObject)->GetMatrix()->m[12]);
    case kKindHotspot: return static_cast<HotspotComponent*>(mpObject)->GetPersonPos();
    default: return nullptr;
  }
}

float AiWorldDbEntry::GetSpeed() const {
  if (const PersonSim* p = Person()) return Length(p->mVel);
  if (const Vehicle* v = GetVehicle()) return Length(*v->GetVelocity());
  return 0.0f;
}

VM::VMObject* AiWorldDbEntry::GetNomvexTable() const {
  PersonSim* p = Person();
  return p ? p->GetNomvexTable() : nullptr;
}

// ---- The database ------------------------------------------------------------------------------

void AiWorldDb::Init(AiNpcVariables* vars) {
  // Pointers are overwritten, not released, so a database in use needs Clear first. With no vision
  // mode set afterwards, Update sees no persons.
  mpVars = vars;
  mpFirst = mpLast = nullptr;
  mpListener = nullptr;
  mpVisionTest = nullptr;
  mpVisionSetup = nullptr;
  mFlags = 0;
}

PersonSim* AiWorldDb::Person() const { return mpVars ? mpVars->mpPerson : nullptr; }

// Without a class the range is 0, which makes Sight refuse anything not exactly at the eye.
float AiWorldDb::ClassRange() const { return mpVars && mpVars->mpClass ? (float)mpVars->mpClass->range : 0.0f; }

Vehicle* AiWorldDb::DrivenVehicle() const {
  Vehicle* v = mpVars ? mpVars->mpVehicle : nullptr;
  PersonSim* p = Person();
  // A passenger gets null here, so UpdateVehicle treats him like someone on foot.
  return v && p && v->GetOccupant(v->GetDriverSeat()) == p ? v : nullptr;
}

void AiWorldDb::InitVisionMtx() {
  if (PersonSim* p = Person()) mVisionMtx = Raised(p->mMtx, 1.0f);
}

void AiWorldDb::SetVisionMode(int mode) {
  if (mode < 0 || mode > 2) return;
  mpVisionTest = AiWorldDb_aVisionModes[mode].test;
  mpVisionSetup = AiWorldDb_aVisionModes[mode].setup;
}

void AiWorldDb::CreateListener(const V_t* pos, float range, unsigned friends, unsigned enemies, unsigned neutral) {
  // The old listener goes first, as mpListener is the one pointer to it kept here.
  if (mpListener) {
    mpListener->Destroy();
    mpListener = nullptr;
  }
  TriggerListener* l = TriggerListener::Create(pos, range, ListenWorldDBEnter, ListenWorldDBExit, this, nullptr, nullptr, 0);
  if (!l) return;
  const u32 masks[3] = {friends, enemies, neutral};
  // Index 0 is friends, 1 enemies and 2 neutral, the same numbers AddFactions takes as relation.
  // Both values of a pair start equal, so no change is pending.
  for (int i = 0; i < 3; ++i) l->maMasks[i] = {masks[i], masks[i]};
  l->mNumMasks = 3;
  // Set before Add, because DBEntryAdd measures from mpListener's position and an enter callback
  // raised during Add would need it.
  mpListener = l;
  l->Add();
}

void AiWorldDb::ListenerAdd() {
  if (mpListener) mpListener->Add();
}

void AiWorldDb::ListenerRemove() {
  if (mpListener) mpListener->Remove();
}

bool AiWorldDb::IsListening() const { return mpListener && mpListener->mpHandle; }

void AiWorldDb::AddFactions(int relation, u32 bits) {
  if (!mpListener || relation < 0 || relation > 2) return;
  // Only the pending mask changes here. Update applies it on its next run, so several changes in
  // one frame are applied together.
  mpListener->maMasks[relation].pending |= bits;
  mFlags |= kFlagFactionsChanged;
}

void AiWorldDb::RemFactions(int relation, u32 bits) {
  if (!mpListener || relation < 0 || relation > 2) return;
  mpListener->maMasks[relation].pending &= ~bits;
  mFlags |= kFlagFactionsChanged;
}

void AiWorldDb::ChangeListener(float range, u32 friends, u32 enemies, u32 neutral) {
  TriggerListener* l = mpListener;
  if (!l) return;
  const u32 masks[3] = {friends, enemies, neutral};
  for (int i = 0; i < 3; ++i) l->maMasks[i].pending = masks[i];
  // Unlike AddFactions, this applies the masks at once instead of waiting for Update.
  l->ApplyMasks();
  l->mRadius = range > TriggerMgr::kMinRadius ? range : TriggerMgr::kMinRadius;
  if (l->mpHandle) l->UpdateAABB();
}

void AiWorldDb::Clear() {
  // The listener's exit skips entries with kFlagStays, so the loop at the end takes those. It ends
  // because DBEntryRemove moves mpFirst on with each removal.
  if (mpListener) {
    // Its exit callbacks remove entries as they go; the rest follow.
    if (TriggerMgr::spTriggerMgr) mpListener->Destroy();
    mpListener = nullptr;
  }
  while (mpFirst) DBEntryRemove(mpFirst);
}

int AiWorldDb::NumEntries() const {
  int n = 0;
  for (const AiWorldDbEntry* e = mpFirst; e; e = e->mpNext) ++n;
  return n;
}

void AiWorldDb::ListenWorldDBEnter(TriggerComponent* trigger, void* db) {
  auto* self = static_cast<AiWorldDb*>(db);
  if (!self || !trigger) return;
  void* owner = trigger->mpOwner;
  // The agent must not perceive itself or its own vehicle. The exit callback makes the same test.
  if (owner && (owner == self->Person() || (self->mpVars && owner == self->mpVars->mpVehicle))) return;
  self->DBEntryAdd(trigger);
}

void AiWorldDb::ListenWorldDBExit(TriggerComponent* trigger, void* db) {
  auto* self = static_cast<AiWorldDb*>(db);
  if (!self || !trigger) return;
  void* owner = trigger->mpOwner;
  if (owner && (owner == self->Person() || (self->mpVars && owner == self->mpVars->mpVehicle))) return;
  for (AiWorldDbEntry* e = self->mpFirst; e; e = e->mpNext) {
    if (e->mpContainer != trigger->mpContainer) continue;
    if (!(e->mFlags & AiWorldDbEntry::kFlagStays)) self->DBEntryRemove(e);
    // The search has to stop here: a removed entry may be back in the pool, and its mpNext is
    // cleared.
    return;
  }
}

void AiWorldDb::DBEntryAdd(TriggerComponent* trigger) {
  const u32 bits = trigger->mActiveMask;
  s8 kind = AiWorldDbEntry::kKindOther;
  void* object = trigger->mpOwner;
  // The first matching bit decides, so a mask of 0x11 gives a person, not a vehicle.
  if (bits & kBitPerson) {
    kind = AiWorldDbEntry::kKindPerson;
  } else if (bits & kBitVehicle) {
    kind = AiWorldDbEntry::kKindVehicle;
  } else if (bits & kBitExplosion) {
    kind = AiWorldDbEntry::kKindExplosion;
  } else if (bits & kBitHotspot) {
    kind = AiWorldDbEntry::kKindHotspot;
    ComponentContainer* c = trigger->mpContainer;
    // The entry follows the hotspot component rather than the trigger's owner. If the container
    // has none, object is null and the entry is made from the trigger's position instead.
    object = c ? c->GetComponentByType(HotspotComponent::kType) : nullptr;
  } else if (bits & kBitMarked) {
    kind = AiWorldDbEntry::kKindMarked;
  }
  V_t at;
  trigger->GetPos(&at);
  const V_t from = mpListener ? mpListener->mPos : at;
  const float range = Length(Sub(at, from));
  AiWorldDbEntry* e = object ? AiWorldDbEntry::Create((char)kind, range, trigger->mpContainer, object)
                             : AiWorldDbEntry::Create((char)kind, range, trigger->mpContainer, &at);
  if (e) Append(e);
}

void AiWorldDb::Append(AiWorldDbEntry* e) {
  // This is the list's own lock; DBEntryRemove gives it back.
  e->Lock();
  e->mpPrev = mpLast;
  e->mpNext = nullptr;
  if (mpLast)
    mpLast->mpNext = e;
  else
    mpFirst = e;
  mpLast = e;
}

void AiWorldDb::DBEntryRemove(AiWorldDbEntry* e) {
  if (!e) return;
  if (e->mpPrev)
    e->mpPrev->mpNext = e->mpNext;
  else if (mpFirst == e)
    mpFirst = e->mpNext;
  if (e->mpNext)
    e->mpNext->mpPrev = e->mpPrev;
  else if (mpLast == e)
    mpLast = e->mpPrev;
  e->mpNext = e->mpPrev = nullptr;
  // Someone else's lock can keep the entry alive past this point. With the object cleared,
  // GetPosition answers null instead of pointing at something that may be gone.
  if (e->mFlags & AiWorldDbEntry::kFlagOwnPosition)
    e->mPosition = {0.0f, 0.0f, 0.0f};
  else
    e->mpObject = nullptr;
  e->UnLock();
}

void AiWorldDb::DBEntryAddExternal(AiWorldDbEntry* src) {
  PersonSim* p = Person();
  if (!src || !p) return;
  const V_t* at = src->GetPosition();
  const float d = at ? Length(Sub(*at, p->mPos)) : 0.0f;
  // The scores are scaled by how far the source was against how far this agent is. With a source
  // range of 10 and a distance of 20 the factor is about 0.5, so a score of 0.8 arrives as 0.4.
  // The 0.001 prevents a division by zero.
  const float factor = src->mRange / (d + 0.001f);
  // Things without an object of their own (no container) are never taken for one another.
  for (AiWorldDbEntry* e = src->mpContainer ? mpFirst : nullptr; e; e = e->mpNext) {
    if (e->mpContainer != src->mpContainer) continue;
    // A thing already known only gains in mGlobal; its vision and threat stay this agent's own.
    e->mGlobal = Clamp01(e->mGlobal + factor * src->mGlobal);
    return;
  }
  AiWorldDbEntry* e = (src->mFlags & AiWorldDbEntry::kFlagOwnPosition)
                          ? AiWorldDbEntry::Create((char)src->mKind, src->mRange, src->mpContainer, &src->mPosition)
                          : AiWorldDbEntry::Create((char)src->mKind, src->mRange, src->mpContainer, src->mpObject);
  if (!e) return;
  // Marks the entry as hearsay: Update counts mMemoryTime down and removes the entry once it falls
  // below 0.
  e->mFlags |= AiWorldDbEntry::kFlagInformed;
  e->mMemoryTime = AiWorldDbEntry::kInformedMemory;
  e->mGlobal = Clamp01(factor * src->mGlobal);
  e->mVision = Clamp01(factor * src->mVision);
  e->mThreat = Clamp01(factor * src->mThreat);
  Append(e);
}

// ---- Vision ------------------------------------------------------------------------------------

void AiWorldDb::SetupVisionMtxNormal() {
  PersonSim* p = Person();
  if (!p) return;
  // The head marker is used only at detail level 0, and sight then turns with the head. Otherwise
  // the body's matrix raised to eye height stands in.
  const Mtx_t* head = p->mpCharacter && p->mpCharacter->GetLod() == 0 ? p->GetMarkerMtx(kHeadMarker) : nullptr;
  if (head)
    Anim_MtxMul(&mVisionMtx, head, &p->mMtx);
  else
    mVisionMtx = Raised(p->mMtx, kEyeHeight);
}

void AiWorldDb::SetupVisionMtxSphere() {
  if (PersonSim* p = Person()) mVisionMtx = Raised(p->mMtx, kEyeHeight);
}

// A ray on the vision layer: clear, or only the ignored body in the way.
static bool ClearRay(const V_t* from, const V_t* to, const hkRigidBody* ignore) {
  float fraction = 1.0f;
  V_t normal;
  hkRigidBody* hit = nullptr;
  const u32 filter = HavokPhysics::GetCollisionFilter(AiWorldDb::kVisionLayer, 0);
  return !HavokPhysics::DoRayCast(from, to, filter, &fraction, &normal, &hit) || (ignore && hit == ignore);
}

bool AiWorldDb::Sight(const V_t* point, const hkRigidBody* ignore, float* distance, bool cones) {
  const V_t eye = MtxRow(mVisionMtx, 3);
  const V_t dir = Sub(*point, eye);
  const float d = Length(dir);
  *distance = d;
  // Written even when the point turns out to be hidden; UpdatePerson reads it only after a
  // successful test.
  if (d > 0.0f) mLastSightDir = Scale(dir, 1.0f / d);
  const float range = ClassRange();
  if (d > range) return false;
  if (cones) {
    const AiClassDesc* cls = mpVars->mpClass;
    // The direction in the eye's own axes: x to the side, y up, z ahead.
    const V_t local = {Dot(dir, MtxRow(mVisionMtx, 0)), Dot(dir, MtxRow(mVisionMtx, 1)), Dot(dir, MtxRow(mVisionMtx, 2))};
    V_t h = {local.x, 0.0f, local.z};
    V_t v = {0.0f, local.y, local.z};
    const float hl = Length(h), vl = Length(v);
    if (hl > 0.0f) h = Scale(h, 1.0f / hl);
    if (vl > 0.0f) v = Scale(v, 1.0f / vl);
    // After scaling, z is the cosine of the sideways angle, so a larger hfov means a narrower
    // cone. A local offset of (3, 0, 4) gives 0.8 and passes if hfov is at most 0.8. The vertical
    // test works alike, with separate limits above and below the eye.
    if (h.z < (float)cls->hfov) return false;
    if (v.z < (v.y > 0.0f ? (float)cls->vfovUpper : (float)cls->vfovLower)) return false;
  }
  const V_t to = d > 0.0f ? Add(eye, Scale(dir, std::min(d, range) / d)) : eye;
  return ClearRay(&eye, &to, ignore);
}

bool AiWorldDb::InFOVNormal(const V_t* body, const V_t* head, const hkRigidBody* ignore, float* distance) {
  PersonSim* p = Person();
  if (!p || !mpVars->mpClass) return false;
  const float dx = body->x - p->mPos.x, dz = body->z - p->mPos.z;
  const float flat = std::sqrt(dx * dx + dz * dz);
  *distance = flat;
  // Closer than 1.0 on the ground the cones are skipped, so someone right behind the agent is
  // noticed too. Only a ray from above the agent's feet to the body has to be clear.
  if (flat < 1.0f) {
    const V_t from = Add(p->mPos, MtxRow(p->mMtx, 1));
    const V_t dir = Sub(*body, from);
    if (LengthSq(dir) > 0.0f) mLastSightDir = Scale(dir, 1.0f / Length(dir));
    return ClearRay(&from, body, ignore);
  }
  if (Sight(body, ignore, distance, true)) return true;
  // Sight has replaced the distance by the one from the eye. A body beyond the range ends the
  // test; a body merely hidden or outside the cones still leaves the head to try.
  if (*distance > ClassRange()) return false;
  return head && Sight(head, ignore, distance, true);
}

bool AiWorldDb::InFOVSimple(const V_t* body, const V_t*, const hkRigidBody*, float* distance) {
  PersonSim* p = Person();
  if (!p || !mpVars->mpClass) return false;
  V_t dir = Sub(*body, p->mPos);
  const float d = Length(dir);
  *distance = d;
  if (d <= 0.0f) return false;
  dir = Scale(dir, 1.0f / d);
  mLastSightDir = dir;
  // No ray and no range here: whoever is inside the cone around the agent's forward axis counts as
  // seen, even behind a wall.
  return Dot(dir, MtxRow(p->mMtx, 2)) > (float)mpVars->mpClass->hfov;
}

// Looks in all directions: only the range and a clear ray count, for the body first and then for
// the head.
bool AiWorldDb::InFOVSphere(const V_t* body, const V_t* head, const hkRigidBody* ignore, float* distance) {
  if (!Person() || !mpVars->mpClass) return false;
  if (Sight(body, ignore, distance, false)) return true;
  if (*distance > ClassRange()) return false;
  return head && Sight(head, ignore, distance, false);
}

// ---- The update --------------------------------------------------------------------------------

namespace {

// A car's path: from its front point to its back point moved by its velocity over the
// seconds (by its forward axis over them when it is slower than 1.0): the way its front
// sweeps ahead of it, where its body will stand (0 along it is the front as it stands now,
// so what lies beside or behind the car is never on it).
struct CarPath {
  V_t start;
  // The whole way, not a unit vector, so a position along the path runs from 0 to 1.
  V_t dir;
};

CarPath PathOf(const Vehicle* v, float seconds) {
  const Mtx_t& m = *v->GetMatrix();
  const V_t pos = MtxRow(m, 3), fwd = MtxRow(m, 2);
  const V_t front = Add(pos, Scale(fwd, v->GetFrontExtent()));
  const V_t back = Add(pos, Scale(fwd, v->GetRearExtent()));
  const V_t vel = *v->GetVelocity();
  // With the car at 0, extents of 2 and -2, a speed of 10 and 5 seconds, the path runs from 2 to
  // -2 + 50 = 48. At a standstill it ends at -2 + 5 = 3, which still leaves a short way ahead.
  const V_t move = Length(vel) < 1.0f ? Scale(fwd, seconds) : Scale(vel, seconds);
  return {front, Sub(Add(back, move), front)};
}

}  // namespace

void AiWorldDb::UpdatePerson(AiWorldDbEntry* e, float dt) {
  PersonSim* target = e->Person();
  if (!target) return;
  // Stays in force when no vision test runs, so an unseen person then ends up with this as mRange.
  float distance = kFarAway;
  V_t body, head;
  target->GetBodyPosition(&body);
  target->GetHeadPosition(&head);
  const hkRigidBody* ignore = nullptr;
  // The target's own car would block the ray to him, so its body is let through.
  if (target->mState == PersonSim::kStateVehicle && target->mpVehicle) ignore = target->mpVehicle->GetRigidBody();
  const bool visible = mpVisionTest && (this->*mpVisionTest)(&body, &head, ignore, &distance);
  float gain = 0.0f;
  if (visible) {
    // At a distance of 30 the gain is 2.0. Against the fade of 0.2 in Update, vision grows by 1.8
    // per second and is full after a little over half a second.
    gain = distance < 20.0f ? 10.0f : (distance < 50.0f ? 2.0f : 1.0f);
    e->mVision = Clamp01(e->mVision + gain * dt);
    if (const Vehicle* car = DrivenVehicle()) {
      const CarPath path = PathOf(car, 5.0f);
      const V_t end = Add(path.start, path.dir);
      float t = 0.0f;
      const float d = Dist_PointSegment(&path.start, &end, &target->mPos, &t);
      const V_t fwd = MtxRow(*car->GetMatrix(), 2);
      // The person is ahead of the front, near the path and not behind the agent: -0.707 is the
      // cosine of 135 degrees. With t at 0.2 and d at 2.25 the threat grows by 0.8 * 4 = 3.2 per
      // second, so the near end of the path weighs most.
      if (t > 0.0f && d < 6.25f && Dot(mLastSightDir, fwd) > -0.707f)
        e->mThreat = Clamp01(e->mThreat + (1.0f - t) * (6.25f - d) * dt);
      else
        e->mThreat = Clamp01(e->mThreat - 1.0f * dt);
    }
  }
  // Someone this close raises mGlobal even when not seen.
  if (distance < 1.5f) gain += 0.5f;
  e->mGlobal = Clamp01(e->mGlobal + gain * dt);
  e->mRange = distance;
}

void AiWorldDb::UpdateVehicle(AiWorldDbEntry* e, float dt) {
  const Vehicle* other = e->GetVehicle();
  PersonSim* p = Person();
  if (!other || !p) return;
  const V_t otherPos = MtxRow(*other->GetMatrix(), 3);
  const float speed = Length(*other->GetVelocity());
  float g = 0.0f;
  // A driver compares the paths of both cars over 2 seconds; anyone else takes the second branch,
  // which uses the velocities themselves as paths, one second long.
  if (const Vehicle* car = DrivenVehicle()) {
    const CarPath mine = PathOf(car, 2.0f), theirs = PathOf(other, 2.0f);
    float t = 0.0f, u = 0.0f;
    const float d = Dist_SegmentSegment(&mine.start, &mine.dir, &theirs.start, &theirs.dir, &t, &u);
    const V_t carPos = MtxRow(*car->GetMatrix(), 3);
    const V_t towards = Sub(otherPos, carPos);
    const float apart = Length(towards);
    const V_t dir = apart > 0.0f ? Scale(towards, 1.0f / apart) : V_t{0, 0, 0};
    e->mRange = apart;
    if (t > 0.0f && d < 6.25f && Dot(dir, MtxRow(*car->GetMatrix(), 2)) > -0.707f) {
      // A car on the spot counts as 0.001 away.
      g = 50.0f * (speed + 0.01f) / std::max(e->mRange, 0.001f);
      e->mThreat = Clamp01(e->mThreat + g * dt);
      // Raised together with the threat, in the driver's case only.
      mpVars->mFlags |= kAiVarStopOnce;
    }
  } else {
    e->mRange = Length(Sub(otherPos, p->mPos));
    if (speed > 0.5f) {
      const V_t* vel = &p->mVel;
      const V_t* ovel = other->GetVelocity();
      if (Dist_SegmentSegment(&p->mPos, vel, &otherPos, ovel, nullptr, nullptr) < 4.0f) {
        // Faster and nearer cars count more: a speed of 9.99 at a distance of 50 gives 50 * 10 /
        // 50 = 10 per second, full in a tenth of a second.
        g = 50.0f * (speed + 0.01f) / std::max(e->mRange, 0.001f);
        e->mThreat = Clamp01(e->mThreat + g * dt);
      }
    }
  }
  e->mGlobal = Clamp01(e->mGlobal + g * dt);
}

void AiWorldDb::UpdateHotspot(AiWorldDbEntry* e) {
  HotspotComponent* h = e->Hotspot();
  PersonSim* p = Person();
  if (!h || !p) return;
  const float d = Length(Sub(*h->GetPersonPos(), p->mPos));
  const float value = h->GetHotspotValue();
  // A value of 0 would divide by zero: the share is then the whole way, as any distance over
  // a vanishing value gives.
  e->mGlobal = value != 0.0f ? 1.0f - Clamp01((d + 0.01f) / value) : 0.0f;
  // The score above is set afresh on each run, so the fade in Update leaves no mark on it. With a
  // value of 10 and a distance of 4.99 it is 1 - 5 / 10 = 0.5; from about the value's distance on
  // it is 0.
  e->mRange = d;
}

void AiWorldDb::Update() {
  PersonSim* p = Person();
  if (!p) return;
  TriggerListener* l = mpListener;
  // Faction changes, the listener's new place and the vision matrix come before the loop, since
  // the tests in it read that matrix.
  if (l && (mFlags & kFlagFactionsChanged)) {
    mFlags &= (u8)~kFlagFactionsChanged;
    l->ApplyMasks();
  }
  if (l) {
    l->mPos = p->mPos;
    if (l->mpHandle) l->UpdateAABB();
  }
  if (mpVisionSetup) (this->*mpVisionSetup)();

  const float dt = mpVars->mFrameTime;
  for (AiWorldDbEntry* e = mpFirst; e;) {
    // Read ahead, because removing e clears its links and may return it to the pool.
    AiWorldDbEntry* next = e->mpNext;
    if (e->mFlags & AiWorldDbEntry::kFlagInformed) {
      if (e->mMemoryTime < 0.0f) {
        DBEntryRemove(e);
        e = next;
        continue;
      }
      e->mMemoryTime -= dt;
    }
    // The age test spares a new entry, which may not have been scored yet: it gets at least one
    // full run before a score of 0 removes it.
    if ((e->mFlags & AiWorldDbEntry::kFlagStays) && e->mGlobal <= 0.0f && e->mAge > 0.0f) {
      DBEntryRemove(e);
      e = next;
      continue;
    }
    e->mAge += dt;
    // The fade comes before the update by kind, so a gain builds on the faded value. Left alone, a
    // full mGlobal lasts about 10 seconds, vision and threat about 5.
    e->mGlobal = Clamp01(e->mGlobal - 0.1f * dt);
    e->mVision = Clamp01(e->mVision - 0.2f * dt);
    e->mThreat = Clamp01(e->mThreat - 0.2f * dt);
    switch (e->mKind) {
      case AiWorldDbEntry::kKindPerson: UpdatePerson(e, dt); break;
      case AiWorldDbEntry::kKindVehicle: UpdateVehicle(e, dt); break;
      case AiWorldDbEntry::kKindExplosion:
        // Scored once from the distance at which it was noticed; afterwards it only fades. At a
        // range of 15 it starts at 0.6 and is down to 0 after about 6 seconds.
        if (!(e->mFlags2 & AiWorldDbEntry::kFlag2Scored)) {
          e->mFlags2 |= AiWorldDbEntry::kFlag2Scored;
          e->mGlobal = e->mRange < 10.0f ? 1.0f : (e->mRange < 20.0f ? 0.6f : 0.3f);
        }
        break;
      case AiWorldDbEntry::kKindHotspot: UpdateHotspot(e); break;
      default: break;
    }
    e = next;
  }
}
