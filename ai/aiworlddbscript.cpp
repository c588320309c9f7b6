/*
 * Lets scripts search an agent's perception database and hold, read or create its entries. The
 * searches act for the agent in AiNpc::spAiNpc, walk its entry list and hand back a match as
 * userdata, or nil. The entry functions need no agent: they turn that userdata back into an entry
 * through the pool. A search takes no lock, so a script that keeps a result must lock it and later
 * unlock it, while a created entry arrives with one lock already taken. Unusable arguments end in
 * a neutral result such as nil, 0 or false.
 */
#include "ai/aiworlddbscript.h"

#include "ai/aicallrecord.h"
#include "ai/ainpc.h"
#include "ai/aiworlddb.h"
#include "components/gameplay/hotspotcomponent.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "player/vehicle.h"
#include "script/dscriptmgr.h"

using Corvanth::Math::Length;
using Corvanth::Math::Sub;

// SetupFactions compares a script's userdata payload with these constants, so they must equal the
// hashes of the exact words; a mismatch stops the build.
static_assert(AiWorldDbScript::kFriend == CrcExact("friend") && AiWorldDbScript::kEnemy == CrcExact("enemy") &&
              AiWorldDbScript::kNeutral == CrcExact("neutral") && AiWorldDbScript::kAny == CrcExact("any"));

namespace {

const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

// An argument the script left out reads as nil, so callers test only the type and never index past
// the ones passed.
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNil; }

// A missing or non-numeric argument counts as 0. With the strict comparisons of the person
// searches, that still demands a value above 0: a search given only a faction skips a person whose
// vision awareness is exactly 0.
float Num(int nargs, int i) {
  const VM::VarType* v = Arg(nargs, i);
  return v->type == VM::TYPE_NUMBER ? VM::GetNumber(v) : 0.0f;
}

// The script receives the entry's guest address and the lock count stays as it was. EntryArg is
// the way back from that address to the entry.
void ReturnEntry(int result, AiWorldDbEntry* e) {
  if (!e) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetUserdata(&v, toGuest(e));
  VM::ReturnValue(result, v);
}

// A table, or nil for none.
void ReturnTable(int result, VM::VMObject* table) {
  VM::VarType v;
  VM::SetObject(&v, table);  // nil for null
  VM::ReturnValue(result, v);
}

// The entry argument i names, or null with a console line naming the function.
AiWorldDbEntry* EntryArg(const char* function, int nargs, int i) {
  const VM::VarType* v = Arg(nargs, i);
  // The payload is checked against the pool before anything is read through it, so a hashed name
  // or the address of a returned entry gives null.
  AiWorldDbEntry* e = v->type == VM::TYPE_USERDATA ? AiWorldDbEntry::FromUserData(v->payload) : nullptr;
  if (!e)
    VM::Error("AiWorldDbEntryScript::%s -> ERROR: the argument names no world database entry in use, refused\n",
              function);
  return e;
}

// The agent whose goals are being updated, or null with a console line.
AiNpc* Agent(const char* function) {
  AiNpc* a = AiNpc::spAiNpc;
  if (!a) VM::Error("AiWorldDbScript::%s -> ERROR: no agent is choosing its goals, nothing found\n", function);
  return a;
}

// The faction bits a faction name stands for: the agent's applied mask of that relation,
// or all five for 'any'; 0 (reported) for any other name.
u32 SetupFactions(const AiNpc* agent, const VM::VarType* v) {
  // Anything but userdata becomes key 0, which falls through to the reported default case.
  const u32 key = v->type == VM::TYPE_USERDATA ? v->payload : 0u;
  const TriggerListener* l = agent->mWorldDb.mpListener;
  int relation = -1;
  switch (key) {
    case AiWorldDbScript::kFriend: relation = 0; break;
    case AiWorldDbScript::kEnemy: relation = 1; break;
    case AiWorldDbScript::kNeutral: relation = 2; break;
    case AiWorldDbScript::kAny: return AiWorldDbScript::kFactionBits;
    default:
      VM::Error(
          "AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or 'any'\n");
      return 0;
  }
  // The active mask is used, not the wanted one, so a change made with AddFactions or RemFactions
  // counts here only after the database's next update. Without a listener the mask is 0, which no
  // person matches; 'any' returned earlier and needs no listener.
  return l ? l->maMasks[relation].active & AiWorldDbScript::kFactionBits : 0u;
}

// A person without a description belongs to no faction, so even 'any' leaves that person out.
bool InFaction(const PersonSim* p, u32 mask) { return p->mpDesc && ((u32)p->mpDesc->triggersGroup & mask); }

// Of the entries that pass, the one of the highest global awareness; the first of equal ones.
template <class Pass>
AiWorldDbEntry* Best(const AiWorldDb& db, Pass pass) {
  AiWorldDbEntry* best = nullptr;
  // Starting below the awareness range lets an entry with global awareness 0 win when nothing
  // better passes.
  float top = -1.0f;
  for (AiWorldDbEntry* e = db.mpFirst; e; e = e->mpNext) {
    // Only a strictly higher value replaces the best so far. With 0.4, 0.7 and 0.7 in list order
    // the second entry is returned. The filter runs first, so an entry it refuses cannot raise the
    // bar.
    if (!pass(e) || !(e->mGlobal > top)) continue;
    best = e;
    top = e->mGlobal;
  }
  return best;
}

// The person searches: faction, minVision, minGlobal (and minThreat).
enum class PersonSearch { kPlayer, kPerson, kThreat };

void FindPerson(const char* function, PersonSearch kind, int nargs, int result) {
  AiNpc* agent = Agent(function);
  if (!agent) {
    VM::ReturnNil(result);
    return;
  }
  const u32 mask = SetupFactions(agent, Arg(nargs, 0));
  // The player and person functions are registered with three arguments; the fourth value matters
  // only to the threat search.
  const float minVision = Num(nargs, 1), minGlobal = Num(nargs, 2), minThreat = Num(nargs, 3);
  ReturnEntry(result, Best(agent->mWorldDb, [&](const AiWorldDbEntry* e) {
                const PersonSim* p = e->Person();
                if (!p || !InFaction(p, mask) || !(e->mVision > minVision) || !(e->mGlobal > minGlobal)) return false;
                // The threat search is decided here, so the test for the dead below applies to the
                // player and person searches only.
                if (kind == PersonSearch::kThreat) return e->mThreat > minThreat;
                if (p->IsDead()) return false;
                return kind != PersonSearch::kPlayer || p->Is(PSF_PLAYER);
              }));
}

// With anyGlobal set, awareness is ignored when filtering and only ranks the matches. Otherwise it
// must be above minGlobal: a minimum of 0.5 refuses an entry at exactly 0.5.
void FindKind(const char* function, s8 kind, float minGlobal, bool anyGlobal, int result) {
  AiNpc* agent = Agent(function);
  ReturnEntry(result, agent ? Best(agent->mWorldDb,
                                   [&](const AiWorldDbEntry* e) {
                                     return e->mKind == kind && (anyGlobal || e->mGlobal > minGlobal);
                                   })
                            : nullptr);
}

}  // namespace

// ---- Database functions -----------------------------------------------------------------------

void AiWorldDbScript::SetupScriptFunctions() {
  AiCallRecord::Note("AiWorldDbScript::SetupScriptFunctions");
  // Registration needs a running script machine; without one nothing is added and the names stay
  // unknown to scripts.
  if (!VM::IsCreated()) return;
  DScriptMgr::AddFunction("aidb_find_player", 3, DFindPlayer, nullptr);
  DScriptMgr::AddFunction("aidb_find_person", 3, DFindPerson, nullptr);
  DScriptMgr::AddFunction("aidb_find_person_threat", 4, DFindPersonThreat, nullptr);
  DScriptMgr::AddFunction("aidb_find_hotspot", 2, DFindHotspot, nullptr);
  DScriptMgr::AddFunction("aidb_find_explosion", 1, DFindExplosion, nullptr);
  DScriptMgr::AddFunction("aidb_find_grenade", 0, DFindGrenade, nullptr);
  DScriptMgr::AddFunction("aidb_find_vehicle", 0, DFindVehicle, nullptr);
  DScriptMgr::AddFunction("aidb_find_vehicle_taxi", 0, DFindVehicleTaxi, nullptr);
  DScriptMgr::AddFunction("aidb_inform_all", 5, DInformAll, nullptr);
}

void AiWorldDbScript::DFindPlayer(int nargs, int result) {
  FindPerson("DFindPlayer", PersonSearch::kPlayer, nargs, result);
}
void AiWorldDbScript::DFindPerson(int nargs, int result) {
  FindPerson("DFindPerson", PersonSearch::kPerson, nargs, result);
}
void AiWorldDbScript::DFindPersonThreat(int nargs, int result) {
  FindPerson("DFindPersonThreat", PersonSearch::kThreat, nargs, result);
}

void AiWorldDbScript::DFindHotspot(int nargs, int result) {
  AiNpc* agent = Agent("DFindHotspot");
  const VM::VMObject* table = VM::GetTable(Arg(nargs, 0));
  // Reported only when there is an agent, because Agent has already printed its own line when
  // there is none.
  if (agent && !table) VM::Error("AiWorldDbScript::DFindHotspot -> ERROR: the first argument must be a position table\n");
  if (!agent || !table) {
    VM::ReturnNil(result);
    return;
  }
  V_t at = {0, 0, 0};
  float angle = 0.0f;
  // The call also yields an angle, which the search does not use; only the position takes part.
  DScriptMgr::Table2PosAngle(table, &at, &angle);
  const float minGlobal = Num(nargs, 1);
  ReturnEntry(result, Best(agent->mWorldDb, [&](const AiWorldDbEntry* e) {
                HotspotComponent* h = e->Hotspot();
                // The minimum is inclusive here, unlike in the person searches, so 0 also accepts
                // a hotspot with awareness 0. The hotspot must also be switched on, not be entered
                // already, and accept the given position in its area test.
                return h && e->mGlobal >= minGlobal && h->IsOn() && !h->IsEntered() && h->TstArea(&at);
              }));
}

void AiWorldDbScript::DFindExplosion(int nargs, int result) {
  FindKind("DFindExplosion", AiWorldDbEntry::kKindExplosion, Num(nargs, 0), false, result);
}
void AiWorldDbScript::DFindGrenade(int, int result) {
  FindKind("DFindGrenade", AiWorldDbEntry::kKindGrenade, 0.0f, true, result);
}
void AiWorldDbScript::DFindVehicle(int, int result) {
  FindKind("DFindVehicle", AiWorldDbEntry::kKindVehicle, 0.0f, true, result);
}

void AiWorldDbScript::DFindVehicleTaxi(int, int result) {
  AiNpc* agent = Agent("DFindVehicleTaxi");
  AiWorldDbEntry* found = nullptr;
  const Vehicle* mine[2] = {PlayerMgr::GetVehicle(0), PlayerMgr::GetVehicle(1)};
  // The first match in list order wins and awareness plays no part. Without an agent the list is
  // taken as empty, which leads to nil.
  for (AiWorldDbEntry* e = agent ? agent->mWorldDb.mpFirst : nullptr; e && !found; e = e->mpNext) {
    const Vehicle* v = e->GetVehicle();
    // The null test comes first so that an entry that is no vehicle cannot match a player slot
    // holding null.
    if (v && (v == mine[0] || v == mine[1])) found = e;
  }
  ReturnEntry(result, found);
}

void AiWorldDbScript::DInformAll(int nargs, int result) {
  AiNpc* agent = Agent("DInformAll");
  // The entry to pass on is the fifth argument and is checked before the list is walked. It is
  // looked up only when there is an agent, so a failed call prints one line, not two.
  AiWorldDbEntry* learnt = agent ? EntryArg("DInformAll", nargs, 4) : nullptr;
  if (!learnt) {
    VM::ReturnNumber(result, 0.0f);
    return;
  }
  const u32 mask = SetupFactions(agent, Arg(nargs, 0));
  const float minVision = Num(nargs, 1), minGlobal = Num(nargs, 2), maxDistance = Num(nargs, 3);
  const PersonSim* self = agent->mVars.mpPerson;
  int informed = 0;
  for (AiWorldDbEntry* e = agent->mWorldDb.mpFirst; e; e = e->mpNext) {
    PersonSim* p = e->Person();
    if (!p || p->Is(PSF_PLAYER) || !InFaction(p, mask)) continue;
    // A distance of 0 or less means no limit. With a limit of 10, a person 12 away is skipped, and
    // if the agent has no person of its own nobody can be measured, so nobody is informed.
    if (maxDistance > 0.0f && (!self || Length(Sub(p->mPos, self->mPos)) > maxDistance)) continue;
    // These minimums apply to how well the agent perceives the listener-to-be, not to the entry
    // being passed on.
    if (!(e->mVision > minVision) || !(e->mGlobal > minGlobal)) continue;
    auto* other = static_cast<AiNpc*>(p->mpAiNpc);
    // Only persons driven by an agent have a database to add to; others are passed over and not
    // counted.
    if (!other) continue;
    other->mWorldDb.DBEntryAddExternal(learnt);
    // Counts the agents told, whether the news became a new entry or was added to one they already
    // had.
    ++informed;
  }
  VM::ReturnNumber(result, (float)informed);
}

// ---- Entry functions --------------------------------------------------------------------------

void AiWorldDbEntryScript::SetupScriptFunctions() {
  AiCallRecord::Note("AiWorldDbEntryScript::SetupScriptFunctions");
  if (!VM::IsCreated()) return;
  DScriptMgr::AddFunction("aidbentry_lock", 1, DLock, nullptr);
  DScriptMgr::AddFunction("aidbentry_unlock", 1, DUnlock, nullptr);
  DScriptMgr::AddFunction("aidbentry_awareness_global", 1, DAwarenessGlobal, nullptr);
  DScriptMgr::AddFunction("aidbentry_awareness_vision", 1, DAwarenessVision, nullptr);
  DScriptMgr::AddFunction("aidbentry_awareness_threat", 1, DAwarenessThreat, nullptr);
  DScriptMgr::AddFunction("aidbentry_range", 1, DRange, nullptr);
  DScriptMgr::AddFunction("aidbentry_position", 1, DPosition, nullptr);
  DScriptMgr::AddFunction("aidbentry_speed", 1, DSpeed, nullptr);
  DScriptMgr::AddFunction("aidbentry_object", 1, DObject, nullptr);
  DScriptMgr::AddFunction("aidbentry_tstobj", 1, DTstObj, nullptr);
  DScriptMgr::AddFunction("aidbentry_createhotspot", 1, DCreateHotSpotEntry, nullptr);
  DScriptMgr::AddFunction("aidbentry_createperson", 1, DCreatePersonEntry, nullptr);
  DScriptMgr::AddFunction("aidbentry_createvehcile", 1, DCreateVehicleEntry, nullptr);
}

void AiWorldDbEntryScript::DLock(int nargs, int result) {
  // Each lock needs its own unlock. An entry in a database has count 1; the script's lock makes it
  // 2, the database dropping it leaves 1, and the script's unlock brings it to 0 and frees the
  // slot. A handle kept without a lock can end up naming whatever entry takes the slot next.
  if (AiWorldDbEntry* e = EntryArg("DLock", nargs, 0)) e->Lock();
  VM::ReturnNil(result);
}

void AiWorldDbEntryScript::DUnlock(int nargs, int result) {
  // A value that is not userdata, such as nil, is ignored without a console line, so a script may
  // unlock a variable that was never filled. Userdata naming no entry in use is still reported.
  if (Arg(nargs, 0)->type == VM::TYPE_USERDATA)
    if (AiWorldDbEntry* e = EntryArg("DUnlock", nargs, 0)) e->UnLock();
  VM::ReturnNil(result);
}

namespace {

// An awareness value: 0.0 for a value that is no userdata, or (reported) no entry.
void Awareness(const char* function, f32 AiWorldDbEntry::*field, int nargs, int result) {
  AiWorldDbEntry* e = Arg(nargs, 0)->type == VM::TYPE_USERDATA ? EntryArg(function, nargs, 0) : nullptr;
  VM::ReturnNumber(result, e ? e->*field : 0.0f);
}

}  // namespace

void AiWorldDbEntryScript::DAwarenessGlobal(int nargs, int result) {
  Awareness("DAwarenessGlobal", &AiWorldDbEntry::mGlobal, nargs, result);
}
void AiWorldDbEntryScript::DAwarenessVision(int nargs, int result) {
  Awareness("DAwarenessVision", &AiWorldDbEntry::mVision, nargs, result);
}
void AiWorldDbEntryScript::DAwarenessThreat(int nargs, int result) {
  Awareness("DAwarenessThreat", &AiWorldDbEntry::mThreat, nargs, result);
}

void AiWorldDbEntryScript::DRange(int nargs, int result) {
  // Unlike the awareness functions, this one also reports a nil argument before returning 0.
  AiWorldDbEntry* e = EntryArg("DRange", nargs, 0);
  VM::ReturnNumber(result, e ? e->mRange : 0.0f);
}

void AiWorldDbEntryScript::DPosition(int nargs, int result) {
  AiWorldDbEntry* e = EntryArg("DPosition", nargs, 0);
  const V_t* at = e ? e->GetPosition() : nullptr;
  // An entry keeps no heading, so the table's angle is always 0. When the thing is gone there is
  // no position and the script gets nil.
  VM::VMObject* table = at ? DScriptMgr::PosAngle2Table(at, 0.0f) : nullptr;
  ReturnTable(result, table);
}

void AiWorldDbEntryScript::DSpeed(int nargs, int result) {
  AiWorldDbEntry* e = EntryArg("DSpeed", nargs, 0);
  VM::ReturnNumber(result, e ? e->GetSpeed() : 0.0f);
}

void AiWorldDbEntryScript::DObject(int nargs, int result) {
  AiWorldDbEntry* e = EntryArg("DObject", nargs, 0);
  // Only a person has a table to give; a vehicle, hotspot or explosion entry results in nil
  // without a console line, as nothing is wrong with the argument.
  VM::VMObject* table = e ? e->GetNomvexTable() : nullptr;
  ReturnTable(result, table);
}

void AiWorldDbEntryScript::DTstObj(int nargs, int result) {
  AiWorldDbEntry* e = EntryArg("DTstObj", nargs, 0);
  int there = 0;
  if (e) there = (e->mFlags & AiWorldDbEntry::kFlagOwnPosition) ? e->mPosition.x != 0.0f : e->mpObject != nullptr;
  VM::ReturnBool(result, there);
}

namespace {

// A created entry: held by the script (lock count 1).
void ReturnCreated(int result, AiWorldDbEntry* e) {
  // Create returns the entry with count 0, so this lock is what makes the script its holder. The
  // entry is linked into no database here, so the script's unlock is what sends it back to the
  // pool. A null from an exhausted pool passes through and becomes nil.
  if (e) e->Lock();
  ReturnEntry(result, e);
}

NomvexObject* ObjectArg(int nargs, int type) {
  NomvexObject* o = NomvexObject::GetThis(Arg(nargs, 0), 0);
  // The type must be confirmed here because the callers static_cast the result to PersonSim or
  // Vehicle, and that cast checks nothing itself.
  return o && o->IsNomvexType(type) ? o : nullptr;
}

}  // namespace

void AiWorldDbEntryScript::DCreateHotSpotEntry(int nargs, int result) {
  const VM::VarType* v = Arg(nargs, 0);
  // The hotspot is named by the hash of its container's name, carried as userdata. Any other value
  // becomes 0, which skips the lookup.
  const u32 name = v->type == VM::TYPE_USERDATA ? v->payload : 0u;
  ComponentContainer* c = name ? ComponentContainerMgr::FindContainer((int)name) : nullptr;
  auto* h = c ? static_cast<HotspotComponent*>(c->GetComponentByType(HotspotComponent::kType)) : nullptr;
  if (!h) {
    // One message covers three cases: no usable name, no container of that name, and a container
    // without a hotspot component. The hash is looked up in reverse to show readable text.
    VM::Error("AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component [%s] not found entry not created!\n",
              Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(name)));
    VM::ReturnNil(result);
    return;
  }
  ReturnCreated(result, AiWorldDbEntry::Create(AiWorldDbEntry::kKindHotspot, kCreatedRange, c, (void*)h));
}

void AiWorldDbEntryScript::DCreatePersonEntry(int nargs, int result) {
  auto* p = static_cast<PersonSim*>(ObjectArg(nargs, PersonSim::kTypeCrc));
  if (!p) {
    VM::Error("AiWorldDbEntryScript::DCreatePersonEntry -> ERROR: No personsim found entry not created!\n");
    VM::ReturnNil(result);
    return;
  }
  // The entry stores the container beside the person, and DBEntryAddExternal matches entries by
  // container, so passing this entry to an agent that already knows the person adds to the
  // existing one.
  ReturnCreated(result, AiWorldDbEntry::Create(AiWorldDbEntry::kKindPerson, kCreatedRange, p->mpContainer, (void*)p));
}

void AiWorldDbEntryScript::DCreateVehicleEntry(int nargs, int result) {
  auto* v = static_cast<Vehicle*>(ObjectArg(nargs, Vehicle::kTypeCrc));
  if (!v) {
    VM::Error("AiWorldDbEntryScript::DCreateVehicleEntry -> ERROR: No vehicle found entry not created!\n");
    VM::ReturnNil(result);
    return;
  }
  ReturnCreated(result,
                AiWorldDbEntry::Create(AiWorldDbEntry::kKindVehicle, kCreatedRange, v->GetContainer(), (void*)v));
}
