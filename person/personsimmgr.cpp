/*
 * Hands out persons from fixed pools of slots and shares character records, with their meshes and
 * textures, between them. A request takes a free slot, finds or adds the record and gives the
 * caller one reference; once the references are gone the slot is freed, but the person object
 * stays for reuse. Update runs the persons first and the loads second, so data that finishes
 * loading reaches waiting persons on the next Update. Player, weapon and laser code reach persons
 * through function tables that Create installs and Destroy removes. Ray casts merge Havok world
 * hits with hits on the persons' capsules.
 */
#include "person/personsimmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "anim/characterdesc.h"
#include "components/gameplay/lasercomponent.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "core/reversecrc32mgr.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "player/weapon.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "resources/texromstr.h"
#include "script/dscriptmgr.h"

using namespace Corvanth::Math;

// Null before Create and after Destroy. The static entry points test it, so a call without a
// manager returns null, zero or does nothing.
PersonSimMgr* PersonSimMgr::mpMgr = nullptr;

namespace {

constexpr u32 kSlotAlign = 16;
NomvexClassTable gMgrClass;

// These values ask for a choice from the current pedestrian set. The entry chosen then replaces
// the caller's person descriptor, character and animation table, while pool, texture set and throw
// object stay as given.
bool IsRandomPedestrian(u32 personDesc) {
  return personDesc == 0 || personDesc == PersonSimCreateParams::kAnyPerson ||
         personDesc == PersonSimCreateParams::kAnySpecialPerson;
}

// The name argument of a "personsimmgr" method: the last one given (after the table when
// called as a method). False when it is no name.
bool NameArg(int nargs, u32* name) {
  // The last argument sits at nargs - 1 in both call forms: personsimmgr:preload('x') has nargs 2
  // and the name at index 1, personsimmgr_preload('x') has nargs 1 and the name at index 0.
  if (nargs < 1) return false;
  const VM::VarType* v = &VM::mpStack[nargs - 1];
  // Names arrive as userdata whose payload is the CRC of the text. Other types are refused, and
  // *name is then left unwritten, so callers must test the result first.
  if (v->type != VM::TYPE_USERDATA) return false;
  *name = v->payload;
  return true;
}

// Gives a stream entry of the character data back.
template <class T>
void Drop(T*& e) {
  // The pointer is taken by reference so that the record's own field becomes null. A second Drop
  // of the same field then does nothing.
  if (e) e->Delete(0);
  e = nullptr;
}

// Turns a CRC back into text for error messages; the lookups themselves work on the number.
const char* NameText(u32 crc) { return Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(crc)); }

// Each method is a global function too.
void AddMethod(VM::VMObject* table, const char* method, const char* global, VM::Native native) {
  // The global name is set only when the class function was made, and both names then share that
  // one function object.
  if (VM::VMObject* fn = DScriptMgr::AddClassFunction(table, method, global, -1, native, nullptr))
    VM::SetVarFunction(Str_Crc32(global), fn);
}

void FillClass(VM::VMObject* table) {
  AddMethod(table, "preload", "personsimmgr_preload", PersonSimMgr::DPreload);
  AddMethod(table, "unload", "personsimmgr_unload", PersonSimMgr::DUnload);
  AddMethod(table, "printstats", "personsimmgr_printstats", PersonSimMgr::DPrintStats);
}

}  // namespace

// ---- Create params ---------------------------------------------------------------------------

void PersonSimCreateParams::Init(int pool, int personDesc, int character, int animTable, int textureSet,
                                 int splineId, int throwObject, int zoneBody, VM::VMObject* voTable,
                                 NomvexObject* voOwner) {
  mPool = pool;
  mPersonDesc = personDesc;
  mCharacter = character;
  mAnimTable = animTable;
  mTextureSet = textureSet;
  mSplineId = splineId;
  mThrowObject = throwObject;
  mZoneBody = zoneBody;
  mpVoTable = voTable;
  mpVoOwner = voOwner;
}

// ---- Ray hit collector -------------------------------------------------------------------------

void PersonRayHitCollector::Reset(PersonRayCastHitObject* hits, int maxHits) {
  // A fraction of 1 is the end of the ray, so at first Havok may report hits along its whole
  // length. Add lowers this once the array is full.
  m_earlyOutHitFraction = 1.0f;
  mNumHits = 0;
  // Without an array the capacity is 0, which makes Add ignore every hit instead of writing
  // through null.
  mMaxHits = hits ? maxHits : 0;
  mpHits = hits;
}

// Keeps the nearest mMaxHits hits, unsorted. With room for two, hits at 0.8 and 0.3 fill the array
// and set the early-out to 0.8; a hit at 0.5 then replaces 0.8 and the early-out drops to 0.5; a
// later hit at 0.9 is refused.
void PersonRayHitCollector::Add(const PersonRayCastHitObject& hit) {
  if (mMaxHits <= 0) return;
  if (mNumHits < mMaxHits) {
    mpHits[mNumHits++] = hit;
    // While there is room the early-out must stay at 1, or farther hits that still fit would be
    // cut off.
    if (mNumHits < mMaxHits) return;
  } else {
    // Full: the farthest stored hit gives way to a nearer one only.
    int far = 0;
    for (int i = 1; i < mNumHits; ++i)
      if (mpHits[i].mFraction > mpHits[far].mFraction) far = i;
    // Equal fractions keep the stored hit. The negated test also turns away a NaN fraction.
    if (!(hit.mFraction < mpHits[far].mFraction)) return;
    mpHits[far] = hit;
  }
  // The farthest stored hit is now the limit: Havok can skip whatever lies beyond it, since Add
  // would refuse it anyway.
  float largest = mpHits[0].mFraction;
  for (int i = 1; i < mNumHits; ++i) largest = std::fmax(largest, mpHits[i].mFraction);
  m_earlyOutHitFraction = largest;
}

// Called by Havok during castRay for a hit in the world. Such entries carry a body, no person and
// capsule -1; entries for persons have no body and a capsule index, which is how readers tell them
// apart.
void PersonRayHitCollector::addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) {
  hkRigidBody* rb = hkGetRigidBody(body.getRootCollidable());
  if (!rb) return;
  Add({rb, nullptr, hit.m_hitFraction, Vec(hit.m_normal.x, hit.m_normal.y, hit.m_normal.z), -1});
}

// Compares instead of subtracting, because the result is an int: 0.2 - 0.7 would be cut to 0 and
// count as equal.
int PersonRayHitCollector::SortCB(const void* a, const void* b) {
  const float fa = static_cast<const PersonRayCastHitObject*>(a)->mFraction;
  const float fb = static_cast<const PersonRayCastHitObject*>(b)->mFraction;
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

// ---- Life --------------------------------------------------------------------------------------

PersonSimMgr::PersonSimMgr() {
  for (int p = 0; p < kNumPools; ++p) {
    Pool& pool = maPools[p];
    pool.mCapacity = kPoolCapacity[p];
    pool.mNumInUse = 0;
    // The slot memory is raw, so the loop below must fill each slot. On failure the capacity
    // becomes 0, and the loops over this pool then never touch the null pointer.
    pool.mpSlots = static_cast<Slot*>(_Mem_AllocAlign(sizeof(Slot) * (u32)pool.mCapacity, kSlotAlign));
    if (!pool.mpSlots) {
      OSReport("PersonSimMgr - no memory for the slots of pool %d\n", p);
      pool.mCapacity = 0;
      continue;
    }
    for (int i = 0; i < pool.mCapacity; ++i) {
      // A failed allocation leaves a slot with a null person. It is never handed out, because the
      // search for a free slot requires a person as well as a clear mInUse.
      PersonSim* person = new (std::nothrow) PersonSim;
      if (person) person->NomvexDeactivate();
      pool.mpSlots[i] = {person, nullptr, 0};
    }
  }
  mpRayHitCollector = new PersonRayHitCollector;
  if (VM::IsCreated()) {
    // The script side is optional: without a VM the manager works, but scripts get no
    // "personsimmgr" table. The global is an instance table made from the class that FillClass
    // fills.
    if (VM::VMObject* cls = gMgrClass.Get(FillClass)) {
      if (VM::VMObject* face = VM::NewTable(cls)) {
        VM::VarType v;
        VM::SetObject(&v, face);
        VM::SetVar(Str_Crc32("personsimmgr"), &v);
      }
    }
  }
}

// Persons in use are ended through DeletePersonSim first, which needs mpMgr still set and gives
// their character users back. Only then are the person objects and slot arrays freed, and after
// them the character records.
PersonSimMgr::~PersonSimMgr() {
  for (Pool& pool : maPools) {
    if (!pool.mpSlots) continue;
    for (int i = 0; i < pool.mCapacity; ++i)
      if (pool.mpSlots[i].mInUse) DeletePersonSim(pool.mpSlots[i].mpPerson);
  }
  for (Pool& pool : maPools) {
    if (!pool.mpSlots) continue;
    for (int i = 0; i < pool.mCapacity; ++i) delete pool.mpSlots[i].mpPerson;
    Mem_Free(pool.mpSlots);
    pool.mpSlots = nullptr;
  }
  for (CharacterData& d : maCharacterData)
    if (d.mCharacter) DeleteCharacterData(&d);
  delete mpRayHitCollector;
  mpRayHitCollector = nullptr;
  gMgrClass.Destroy();
  PersonSim::DestroyNomvexClass();
}

namespace {

constexpr u32 kPlayerName = 0x98197A65;  // CRC-32 of "player"

// The player code has its own copies of these flags and states and passes them through as plain
// numbers, so a change on one side must stop the build.
static_assert(kPlayerPersonTurningAnims == PSF_ALLOWTURNINGANIMS);
static_assert(kPlayerPersonWallJumpable == PSF_WALLJUMPABLE);
static_assert(kPlayerPersonTurnToRequested == PSF_TURNTOREQUESTED);
static_assert(kPlayerPersonStateVehicle == PersonSim::kStateVehicle);
static_assert(kPlayerPersonStateStunned == PersonSim::kStateStunned);

// What the players ask of their persons.
const PlayerPersonCalls kPlayerCalls = {
    [](const V_t* pos, float angle, const PlayerPersonParams& in, PlayerInput* playerInput) -> PersonSim* {
      PersonSimCreateParams params;
      params.Init();
      // Ends with the person locked once for the player; the release entry below gives that
      // reference back.
      params.Init(in.pool, (int)in.personDesc, (int)in.charDesc, (int)in.animDesc, in.textureSet, in.splineId,
                  in.throwObject, in.zoneBody, in.voTable, in.owner);
      PersonSim* p = PersonSimMgr::GetPersonSimPlayer(pos, angle, params);
      if (!p) return nullptr;
      p->SetName((int)kPlayerName);
      p->mpPlayerInput = playerInput;
      return p;
    },
    [](PersonSim* person) {
      // The input is detached before the release, since another reference may keep the person
      // alive after the player has let go.
      person->mpPlayerInput = nullptr;
      PersonSimMgr::ReleasePersonSim(person);
    },
    [](PersonSim* person, const V_t* move, float angle, int jump) {
      person->SetMoveDirection(move);
      // A negative angle means keep the present heading; 0 is a real angle and is applied.
      if (angle >= 0.0f) person->SetAngle(angle, 0);
      if (jump) person->DoJump();
    },
    [](const PersonSim* person) -> const V_t* { return &person->mPos; },
    [](const PersonSim* person) -> const V_t* { return &person->mVel; },
    [](const PersonSim* person) -> const Mtx_t* { return &person->mMtx; },
    [](const PersonSim* person) { return person->GetBallRadius(); },
    [](const PersonSim* person) { return person->mHealth; },
    [](const PersonSim* person) { return person->mState; },
    [](const PersonSim* person) { return person->IsStruggling(); },
    [](PersonSim* person, u64 flags, int on) { person->Set(flags, on != 0); },
    [](PersonSim* person, float dt) { person->Update(dt); },
    [](PersonSim* person, const V_t* pos, float angle, int reset) { return person->Beam(pos, angle, reset); },
    [](PersonSim* person, int on) { person->SetNeverCull(on); },
    [](PersonSim* person, Vehicle* vehicle, int door, int seat) { return person->GetIntoVehicle(vehicle, door, seat); },
    [](PersonSim* person, ComponentContainer* c, int rotate, int move) { person->DoAttach(c, rotate, move, nullptr); },
    [](PersonSim* person) { person->DoDetach(); },
    [](PersonSim* person, Plunger* a, Plunger* b) { person->SetPlungers(a, b); },
    [](PersonSim* person) -> NomvexObject* { return person; },
    [](const PersonSim* person) { return person->mpVoTable; },
};

// What weapons ask of the persons: their shots and lasers meet persons too.
const WeaponPersonCalls kWeaponCalls = {
    [](const V_t* from, const V_t* to, u32 filter, WeaponRayHit* hits, int maxHits) {
      // The local array bounds the cast, so maxHits is cut to its size. The hits come back nearest
      // first and are copied without the capsule index.
      PersonRayCastHitObject found[Weapon::kMaxHits];
      const int n = PersonSimMgr::DoRayCastList(from, to, filter, found, std::min(maxHits, Weapon::kMaxHits));
      for (int i = 0; i < n; ++i) hits[i] = {found[i].mpBody, found[i].mpPerson, found[i].mFraction, found[i].mNormal};
      return n;
    },
    [](const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal) {
      return PersonSimMgr::DoRayCast(from, to, filter, fraction, normal, nullptr, nullptr, nullptr);
    },
    [](PersonSim* person) { return person->GetSurfaceProperties(); },
};

// What lasers ask of the persons: the ray against the level and the persons on a collision
// layer, and the hit.
const LaserPersonCalls kLaserCalls = {
    [](const V_t* from, const V_t* to, u32 layer, float* fraction, V_t* normal, void** person) -> int {
      PersonSim* who = nullptr;
      // The layer is turned into a Havok filter here. A hit on the level leaves who null, so the
      // laser tells a level hit from a person hit by that pointer.
      const int hit = PersonSimMgr::DoRayCast(from, to, HavokPhysics::GetCollisionFilter(layer, 0), fraction, normal,
                                              nullptr, &who, nullptr);
      *person = who;
      return hit;
    },
    [](void* person, float damage) { static_cast<PersonSim*>(person)->HitByLaser(damage); },
};

const PlayerMgrPersonCalls kPlayerMgrCalls = {
    [](const PersonSim* p, float* jump, float* doubleJump, float* gravity, float* top) {
      // A person without a descriptor reports no jump speeds, no extra gravity and a top speed of
      // 10.
      const PersonSimDesc* d = p->mpDesc;
      *jump = d ? (f32)d->airJumpspeed : 0.0f;
      *doubleJump = d ? (f32)d->airDoublejumpspeed : 0.0f;
      *gravity = d ? (f32)d->groundExtragravity : 0.0f;
      *top = d ? (f32)d->speedMax : 10.0f;
    },
    [](const PersonSim* p, int zone) { return p->IsInZone(zone); },
    [](PersonSim* p, float amount) { p->AddHealth(amount); },
    [](PersonSim* p, int cause) { p->Kill(cause); },
    [](PersonSim* p, int on) { p->SetDontRender(on); },
};

}  // namespace

// May be called again: an existing manager is kept and the tables are just set anew. If the
// allocation fails no table is installed, so no caller is led to a manager that isn't there.
void PersonSimMgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) PersonSimMgr;
  if (mpMgr) {
    PlayerMgr::SetPersonCalls(&kPlayerCalls);
    PlayerMgr::SetMgrPersonCalls(&kPlayerMgrCalls);
    Weapon::SetPersonCalls(&kWeaponCalls);
    LaserComponent_pPersonCalls = &kLaserCalls;
  }
}

void PersonSimMgr::Destroy() {
  // The players' persons go with the manager.
  PlayerMgr::SetPersonCalls(nullptr);
  PlayerMgr::SetMgrPersonCalls(nullptr);
  Weapon::SetPersonCalls(nullptr);
  LaserComponent_pPersonCalls = nullptr;
  // The destructor's deletions still find the manager.
  delete mpMgr;
  // Cleared only after the delete, because DeletePersonSim and DeleteCharacterData both go through
  // mpMgr.
  mpMgr = nullptr;
}

// ---- Persons -----------------------------------------------------------------------------------

PersonSim* PersonSimMgr::GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& p) {
  // Vehicle null and seat -1 stand for a person on foot, physical is 1 and player is 0. The other
  // variants differ from this one in those arguments and the spline. The person returned holds a
  // reference that ReleasePersonSim must give back.
  return GetPersonSimInternal(pos, angle, p.mPool, p.mPersonDesc, p.mCharacter, p.mAnimTable, p.mTextureSet,
                              p.mThrowObject, nullptr, -1, 1, p.mZoneBody, 0, p.mpVoTable, p.mpVoOwner, p.mSplineId);
}

PersonSim* PersonSimMgr::GetPersonSimPlayer(const V_t* pos, float angle, const PersonSimCreateParams& p) {
  return GetPersonSimInternal(pos, angle, p.mPool, p.mPersonDesc, p.mCharacter, p.mAnimTable, p.mTextureSet,
                              p.mThrowObject, nullptr, -1, 1, p.mZoneBody, 1, p.mpVoTable, p.mpVoOwner, p.mSplineId);
}

PersonSim* PersonSimMgr::GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams& p) {
  // Physical is 0, and the spline is passed as 0 whatever the params hold.
  return GetPersonSimInternal(pos, angle, p.mPool, p.mPersonDesc, p.mCharacter, p.mAnimTable, p.mTextureSet,
                              p.mThrowObject, nullptr, -1, 0, p.mZoneBody, 0, p.mpVoTable, p.mpVoOwner, 0);
}

// The start position is the vehicle's translation, elements 12 to 14 of its matrix. Passing the
// vehicle also limits a random choice to set entries marked for vehicles.
PersonSim* PersonSimMgr::GetPersonSimInVehicle(Vehicle* vehicle, int seat, const PersonSimCreateParams& p) {
  if (!vehicle) return nullptr;
  const Mtx_t* m = vehicle->GetMatrix();
  const V_t pos = Vec(m->m[12], m->m[13], m->m[14]);
  return GetPersonSimInternal(&pos, 0.0f, p.mPool, p.mPersonDesc, p.mCharacter, p.mAnimTable, p.mTextureSet,
                              p.mThrowObject, vehicle, seat, 0, p.mZoneBody, 0, p.mpVoTable, p.mpVoOwner, 0);
}

// Does the work for the four public variants. Each check that can fail comes before the slot is
// marked, so an early return leaves the pool unchanged; a null result is a normal outcome that
// callers must handle, for instance with a full pool or no loaded pedestrian.
PersonSim* PersonSimMgr::GetPersonSimInternal(const V_t* pos, float angle, int pool, int personDesc, int character,
                                              int animTable, int textureSet, int throwObject, Vehicle* vehicle,
                                              int seat, int physical, int zoneBody, int player,
                                              VM::VMObject* voTable, NomvexObject* voOwner, int splineId) {
  PersonSimMgr* m = mpMgr;
  if (!m || !pos) return nullptr;
  if (pool < 0 || pool >= kNumPools) {
    OSReport("PersonSimMgr::GetPersonSim - there is no pool %d\n", pool);
    return nullptr;
  }
  // 1.
  Pool& P = m->maPools[pool];
  // A cheap way out before the search. The search can still fail, as slots without a person object
  // count towards the capacity.
  if (P.mNumInUse >= P.mCapacity) return nullptr;
  Slot* slot = nullptr;
  for (int i = 0; i < P.mCapacity && !slot; ++i)
    if (!P.mpSlots[i].mInUse && P.mpSlots[i].mpPerson) slot = &P.mpSlots[i];
  if (!slot) return nullptr;
  // 2-3.
  CharacterData* data;
  if (IsRandomPedestrian((u32)personDesc)) {
    const SetEntry* e =
        GetRandomPersonData(vehicle != nullptr, (u32)personDesc == PersonSimCreateParams::kAnySpecialPerson);
    if (!e) return nullptr;
    personDesc = (int)e->mPersonDesc;
    animTable = e->mAnimTable;
    data = e->mpData;
    // The entry names a script global. With no VM, no name or no such variable, the table passed
    // by the caller stays in use.
    if (e->mVoTable)
      if (const VM::VarType* v = VM::IsCreated() ? VM::GetVar(e->mVoTable) : nullptr) voTable = VM::GetTable(v);
  } else {
    // The record may not be loaded yet. The person is created all the same and is told by Update
    // once the data is there.
    data = AddCharacterToDataPool((u32)character);
    if (!data) return nullptr;
  }
  // 4-5. A failed lookup gives its user back, so that the record can be evicted again.
  ++data->mNumUsers;
  const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID((u32)personDesc, (int)kPersonSimDescType));
  if (!desc) {
    --data->mNumUsers;
    return nullptr;
  }
  // 6.
  PersonSim* person = slot->mpPerson;
  person->Create(pos, angle, desc, data->mpCharDesc, animTable, textureSet, throwObject, vehicle, seat, physical,
                 zoneBody, player, voTable, voOwner, splineId);
  // This is the caller's reference. Without it the next Update would find mRefCount at 0 and
  // delete the new person.
  person->Lock();
  slot->mpData = data;
  slot->mInUse = 1;
  ++P.mNumInUse;
  // Data that is already loaded is announced at once, so the person needn't wait for the next
  // Update.
  if (data->mbLoaded) person->Loaded();
  return person;
}

// Finds only slots in use, so a person that was already deleted isn't found, although its object
// still sits in the slot. *pool is written only on success.
PersonSimMgr::Slot* PersonSimMgr::FindSlot(const PersonSim* person, int* pool) {
  for (int p = 0; p < kNumPools; ++p) {
    Pool& P = maPools[p];
    for (int i = 0; i < P.mCapacity; ++i) {
      if (P.mpSlots[i].mInUse && P.mpSlots[i].mpPerson == person) {
        *pool = p;
        return &P.mpSlots[i];
      }
    }
  }
  return nullptr;
}

void PersonSimMgr::DeletePersonSim(PersonSim* person) {
  PersonSimMgr* m = mpMgr;
  if (!m || !person) return;
  int pool = 0;
  Slot* slot = m->FindSlot(person, &pool);
  if (!slot) {
    OSReport("PersonSimMgr::DeletePersonSim - the person is in no pool\n");
    return;
  }
  // The slot still counts as in use while Destroy runs, so a person requested from inside it can't
  // be given the same slot.
  person->Destroy();
  slot->mInUse = 0;
  --m->maPools[pool].mNumInUse;
  // Only the user count drops. The record and its stream data stay cached until
  // AddCharacterToDataPool needs the place for another character.
  if (CharacterData* d = slot->mpData) --d->mNumUsers;
  slot->mpData = nullptr;
}

int PersonSimMgr::IsInUse(const PersonSim* person) {
  int pool = 0;
  return mpMgr && person && mpMgr->FindSlot(person, &pool) ? 1 : 0;
}

// Gives back one reference and deletes the person only when none is left. After this call the
// pointer may belong to somebody else's person, as objects are reused.
void PersonSimMgr::ReleasePersonSim(PersonSim* person) {
  if (!mpMgr || !person) return;
  person->Unlock();
  if (person->mRefCount == 0) DeletePersonSim(person);
}

void PersonSimMgr::Restart() {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  for (Pool& P : m->maPools)
    for (int i = 0; i < P.mCapacity; ++i)
      if (P.mpSlots[i].mInUse && P.mpSlots[i].mpPerson->mRefCount == 0) DeletePersonSim(P.mpSlots[i].mpPerson);
}

// ---- Character data ----------------------------------------------------------------------------

PersonSimMgr::CharacterData* PersonSimMgr::FindCharacterData(u32 character) {
  // Zero marks a free record, so looking it up would otherwise return an empty one as a match.
  if (!character) return nullptr;
  for (CharacterData& d : maCharacterData)
    if (d.mCharacter == character) return &d;
  return nullptr;
}

// Returns the character's record, adding it if needed, or null when it has no descriptor or all
// records have users. It takes no user itself: a caller that wants the record to stay must raise
// mNumUsers before the next character is added, or that call may evict it.
PersonSimMgr::CharacterData* PersonSimMgr::AddCharacterToDataPool(u32 character) {
  PersonSimMgr* m = mpMgr;
  if (!m || !character) return nullptr;
  // 1.
  if (CharacterData* d = m->FindCharacterData(character)) return d;
  CharacterData* spare = nullptr;
  CharacterData* unused = nullptr;
  for (CharacterData& d : m->maCharacterData) {
    if (!d.mCharacter) {
      if (!spare) spare = &d;
    } else if (d.mNumUsers == 0) {
      // The last unused record in array order wins, not the oldest. It is evicted only if no free
      // record exists.
      unused = &d;
    }
  }
  // 3 before 2: a character without a descriptor takes no record, and evicts none.
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID(character, (int)kCharacterDescType));
  if (!desc) return nullptr;
  // 2.
  if (!spare) {
    if (!unused) return nullptr;
    DeleteCharacterData(unused);
    spare = unused;
  }
  // 4.
  *spare = CharacterData{};
  spare->mCharacter = character;
  spare->mpCharDesc = desc;
  spare->mbLoadPending = 1;
  return spare;
}

// Creates the stream entries for what the descriptor names and returns without waiting; Update
// polls them afterwards. A zero id is skipped as not wanted, whereas a failed Create sets
// mbMissing, which keeps the record from ever being marked loaded.
void PersonSimMgr::StartCharacterDataLoad(CharacterData* d) {
  PersonSimMgr* m = mpMgr;
  if (!m || !d || !d->mCharacter || !d->mbLoadPending) return;
  const CharacterDesc* desc = d->mpCharDesc;
  // A level without a mesh (a body without levels of detail) asks for nothing.
  for (int i = 0; i < kNumMeshes; ++i) {
    if (!(u32)desc->mesh[i]) continue;
    d->mapMeshes[i] = Mesh3dStr::Create((u32)desc->mesh[i], 0, 0);
    if (!d->mapMeshes[i]) d->mbMissing = 1;
  }
  // The descriptor's skin count is cut to the arrays' size; skin textures and billboards share the
  // same index.
  const int skins = std::min((int)(u32)desc->numSkins, kMaxTextures);
  for (int i = 0; i < skins; ++i) {
    if (!(u32)desc->skinTexture[i]) continue;
    d->mapTextures[i] = TexRomStr::Create((u32)desc->skinTexture[i], 0, 0);
    if (!d->mapTextures[i]) d->mbMissing = 1;
  }
  for (int i = 0; i < skins; ++i) {
    if (!(u32)desc->skinBillboard[i]) continue;
    d->mapAltTextures[i] = TexRomStr::Create((u32)desc->skinBillboard[i], 0, 0);
    if (!d->mapAltTextures[i]) d->mbMissing = 1;
  }
  // Cleared even if something was missing, so the load isn't tried again each frame. From here
  // until its deletion the record holds one of the kMaxCharacterLoads places.
  d->mbLoadPending = 0;
  ++m->mNumCharacterLoads;
}

bool PersonSimMgr::IsCharacterDataLoaded(const CharacterData* d) {
  if (!d) return false;
  // Null entries are passed over. Update asks only about records without mbMissing, so a null here
  // means the descriptor named nothing for that place.
  for (const Mesh3dStr* e : d->mapMeshes)
    if (e && !e->Is(StreamDataEntry::kReady)) return false;
  for (int i = 0; i < kMaxTextures; ++i) {
    if (d->mapTextures[i] && !d->mapTextures[i]->Is(StreamDataEntry::kReady)) return false;
    if (d->mapAltTextures[i] && !d->mapAltTextures[i]->Is(StreamDataEntry::kReady)) return false;
  }
  return true;
}

void PersonSimMgr::DeleteCharacterData(CharacterData* d) {
  if (!d || !d->mCharacter) return;
  for (Mesh3dStr*& e : d->mapMeshes) Drop(e);
  for (int i = 0; i < kMaxTextures; ++i) {
    Drop(d->mapTextures[i]);
    Drop(d->mapAltTextures[i]);
  }
  // Only a record whose load was started was counted. One evicted while still pending must not
  // lower the count, or more loads than allowed could start later.
  if (!d->mbLoadPending && mpMgr) --mpMgr->mNumCharacterLoads;
  d->mCharacter = 0;
  d->mpCharDesc = nullptr;
  // Set entries may still point at this record; they notice the change because its mCharacter no
  // longer matches theirs.
  d->mbLoadPending = d->mbLoaded = d->mbMissing = d->mbInSet = d->mbPreloaded = 0;
}

// Waits only for characters marked by DPreload; with none marked, or no manager, the answer is 1.
int PersonSimMgr::IsPreloadingDone() {
  PersonSimMgr* m = mpMgr;
  if (!m) return 1;
  for (const CharacterData& d : m->maCharacterData)
    if (d.mCharacter && d.mbPreloaded && !d.mbLoaded) return 0;
  return 1;
}

// ---- Pedestrian set ----------------------------------------------------------------------------

void PersonSimMgr::SetCurrentSet(int n, int* personDescs, int* characters, int* animTables, unsigned int* voTables,
                                 int* inVehicle, int* special) {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  if (n > kMaxSetEntries) {
    OSReport("PersonSimMgr::SetCurrentSet - %d entries, only the first %d are kept\n", n, kMaxSetEntries);
    n = kMaxSetEntries;
  }
  // The arrays run in parallel and are all needed, so one null pointer empties the set.
  if (n < 0 || !personDescs || !characters || !animTables || !voTables || !inVehicle || !special) n = 0;
  m->mNumSetEntries = n;
  for (int i = 0; i < n; ++i) {
    SetEntry& e = m->maSet[i];
    e.mPersonDesc = (u32)personDescs[i];
    e.mCharacter = (u32)characters[i];
    e.mAnimTable = animTables[i];
    e.mVoTable = voTables[i];
    e.mInVehicle = (s16)inVehicle[i];
    e.mSpecial = (s16)special[i];
    // May be null when no record can be had. The entry stays in the set but isn't picked. Being in
    // the set adds no user, so the record can be evicted later.
    e.mpData = AddCharacterToDataPool((u32)characters[i]);
  }
  for (CharacterData& d : m->maCharacterData) {
    if (!d.mCharacter) continue;
    // Worked out anew for each record in the pool, so characters of the previous set lose the
    // mark.
    d.mbInSet = 0;
    for (int i = 0; i < n; ++i)
      if ((u32)characters[i] == d.mCharacter) d.mbInSet = 1;
  }
}

// Picks evenly among the usable entries by counting them first and then walking to the chosen one.
// With entries 1, 3 and 4 usable and a random value of 7, pick is 7 % 3 = 1: entry 1 lowers it to
// 0 and entry 3 is returned.
const PersonSimMgr::SetEntry* PersonSimMgr::GetRandomPersonData(int inVehicle, int special) {
  PersonSimMgr* m = mpMgr;
  if (!m) return nullptr;
  // An entry without a record, or whose record was since given to another character,
  // counts as not loaded.
  auto candidate = [&](const SetEntry& e) {
    return e.mpData && e.mpData->mCharacter == e.mCharacter && e.mpData->mbLoaded && (!inVehicle || e.mInVehicle) &&
           (!special || e.mSpecial);
  };
  int count = 0;
  for (int i = 0; i < m->mNumSetEntries; ++i)
    if (candidate(m->maSet[i])) ++count;
  if (count == 0) return nullptr;
  // The unsigned cast keeps the remainder from going negative; the return above keeps count from
  // being 0.
  int pick = (int)((u32)QornRand_Rand() % (u32)count);
  for (int i = 0; i < m->mNumSetEntries; ++i)
    if (candidate(m->maSet[i]) && pick-- == 0) return &m->maSet[i];
  return nullptr;
}

// ---- Frame -------------------------------------------------------------------------------------

void PersonSimMgr::Update(float dt) {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  // 1.
  for (Pool& P : m->maPools) {
    for (int i = 0; i < P.mCapacity; ++i) {
      Slot& s = P.mpSlots[i];
      if (!s.mInUse) continue;
      PersonSim* person = s.mpPerson;
      person->Update(dt);
      // Sent on each Update while the data is loaded, not just once, so Loaded has to cope with
      // repeated calls.
      if (s.mpData && s.mpData->mbLoaded) person->Loaded();
      // Checked after the person's own update, so a person whose last reference was dropped
      // elsewhere gets one more update before its slot is freed.
      if (person->mRefCount == 0) DeletePersonSim(person);
    }
  }
  // 2.
  for (CharacterData& d : m->maCharacterData) {
    if (!d.mCharacter) continue;
    // Started loads keep their place even when finished, until the record is deleted, so this
    // limits how many records hold stream data, not how many are loading at once. The others stay
    // pending and are tried again each frame.
    if (d.mbLoadPending && m->mNumCharacterLoads < kMaxCharacterLoads) StartCharacterDataLoad(&d);
    if (!d.mbLoadPending && !d.mbLoaded && !d.mbMissing) d.mbLoaded = IsCharacterDataLoaded(&d) ? 1 : 0;
  }
}

void PersonSimMgr::Render() {
  PersonSimMgr* m = mpMgr;
  if (!m) return;
  for (Pool& P : m->maPools)
    for (int i = 0; i < P.mCapacity; ++i)
      if (P.mpSlots[i].mInUse) P.mpSlots[i].mpPerson->Render();
}

// ---- Ray casts ---------------------------------------------------------------------------------

template <class Hit>
void PersonSimMgr::RayCastPersons(const V_t* from, const V_t* to, Hit hit) {
  V_t d = Sub(*to, *from);
  const float len = Length(d);
  // A ray of no length gets a zero direction instead of a division by zero; the range test below
  // then measures the plain distance to the start point.
  d = len > 0.0f ? Scale(d, 1.0f / len) : Vec(0, 0, 0);
  for (Pool& P : maPools) {
    for (int i = 0; i < P.mCapacity; ++i) {
      if (!P.mpSlots[i].mInUse) continue;
      PersonSim* person = P.mpSlots[i].mpPerson;
      // The test point lies one unit above the person's position.
      const V_t q = Sub(Add(person->mPos, Vec(0, 1.0f, 0)), *from);
      // Removes the part of q along the ray, leaving the distance to the ray's line. From (0,0,0)
      // towards +x, a person at (4,0,0) gives q = (4,1,0), Dot = 4 and off = (0,1,0), so a
      // distance of 1. The line has no ends here: a person behind the start passes too, and the
      // capsule test decides.
      const V_t off = Sub(q, Scale(d, Dot(q, d)));
      if (!(Length(off) < kRayPersonRange)) continue;
      float f = 0.0f;
      int capsule = 0;
      V_t normal = {0, 0, 0};
      if (person->IntersectSegmentCapsules(from, to, &f, &capsule, &normal)) hit(person, f, normal, capsule);
    }
  }
}

// Finds the nearest hit among world and persons. The filter applies to the world alone; persons
// are tested whatever it holds. The outputs may each be null and are written only on a hit.
// Without a manager just the world is tested.
int PersonSimMgr::DoRayCast(const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal,
                            hkRigidBody** body, PersonSim** person, int* capsule) {
  PersonSimMgr* m = mpMgr;
  if (!from || !to) return 0;
  // 1.
  float best = 1.0f;
  V_t n = {0, 0, 0};
  hkRigidBody* worldBody = nullptr;
  int hit = HavokPhysics::DoRayCast(from, to, filter, &best, &n, &worldBody);
  PersonSim* who = nullptr;
  int zone = 0;
  // 2.
  if (m) {
    m->RayCastPersons(from, to, [&](PersonSim* p, float f, const V_t& pn, int c) {
      // With a world hit at 0.6, a person at 0.7 is refused and one at 0.4 takes over; at equal
      // fractions the earlier hit stays.
      if (hit && !(f < best)) return;
      hit = 1;
      best = f;
      who = p;
      n = pn;
      zone = c;
      // The nearest hit is now a person, so the world body found before must not be reported with
      // it.
      worldBody = nullptr;
    });
  }
  // 3.
  if (!hit) return 0;
  if (fraction) *fraction = best;
  if (normal) *normal = n;
  if (body) *body = worldBody;
  if (person) *person = who;
  if (capsule) *capsule = zone;
  return 1;
}

// Fills hits with up to maxHits of the nearest hits, sorted by fraction, and returns their number.
// The single shared collector is reset on each call, so a second list cast must not start while
// one is running.
int PersonSimMgr::DoRayCastList(const V_t* from, const V_t* to, u32 filter, PersonRayCastHitObject* hits,
                                int maxHits) {
  PersonSimMgr* m = mpMgr;
  if (!m || !from || !to || !hits || maxHits <= 0 || !m->mpRayHitCollector) return 0;
  PersonRayHitCollector& c = *m->mpRayHitCollector;
  // 1-2.
  c.Reset(hits, maxHits);
  if (hkWorld* world = HavokPhysics::GetWorld()) {
    hkWorldRayCastInput in;
    in.m_from = hkVector4{from->x, from->y, from->z, 0.0f};
    in.m_to = hkVector4{to->x, to->y, to->z, 0.0f};
    in.m_filterInfo = filter;
    in.m_enableShapeCollectionFilter = false;
    world->castRay(in, c);
  }
  // 3.
  m->RayCastPersons(from, to, [&](PersonSim* p, float f, const V_t& n, int capsule) {
    c.Add({nullptr, p, f, n, capsule});
  });
  // 4.
  std::qsort(hits, (size_t)c.mNumHits, sizeof(PersonRayCastHitObject), PersonRayHitCollector::SortCB);
  return c.mNumHits;
}

// ---- Script class ------------------------------------------------------------------------------

void PersonSimMgr::DPreload(int nargs, int result) {
  u32 name;
  if (!NameArg(nargs, &name)) {
    VM::Error("PersonSimMgr::DPreload - Error, syntax is personsimmgr:preload('character_name')\n");
  } else if (CharacterData* d = AddCharacterToDataPool(name)) {
    // A second preload must not add another user, since DUnload gives back only one.
    if (d->mbPreloaded) {
      VM::Error("PersonSimMgr::DPreload - Error, Unable to preload character '%s', it is already preloaded!\n",
                NameText(name));
    } else {
      d->mbPreloaded = 1;
      ++d->mNumUsers;
    }
  } else {
    VM::Error("PersonSimMgr::DPreload - Error, Unable to preload character '%s', no space in data pool\n",
              NameText(name));
  }
  VM::ReturnNil(result);
}

void PersonSimMgr::DUnload(int nargs, int result) {
  u32 name;
  if (!NameArg(nargs, &name)) {
    VM::Error("PersonSimMgr::DUnload - Error, syntax is personsimmgr:unload('character_name')\n");
  } else if (CharacterData* d = mpMgr ? mpMgr->FindCharacterData(name) : nullptr) {
    if (d->mbPreloaded) {
      d->mbPreloaded = 0;
      // Takes back just the preload's user. With two persons on the character the count goes from
      // 3 to 2; even at 0 the data stays until its record is needed.
      --d->mNumUsers;
    } else {
      VM::Error("PersonSimMgr::DUnload - Error, Unable to unload character '%s', it was never preloaded!\n",
                NameText(name));
    }
  } else {
    VM::Error("PersonSimMgr::DUnload - Error, Unable to unload character '%s', it's not currently loaded!\n",
              NameText(name));
  }
  VM::ReturnNil(result);
}

void PersonSimMgr::DPrintStats(int, int result) { VM::ReturnNil(result); }
