// The script class "ai": what mission and level scripts do with an agent.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

#include "ai/aicallrecord.h"
#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "player/vehicle.h"
#include "resources/descmgr.h"

namespace {

using Value = VM::VarType;

constexpr f32 kPi = std::numbers::pi_v<f32>;
constexpr f32 kRadToDeg = 57.29578f;
constexpr f32 kDegToRad = 0.01745329f;

// Keys of the "changeclass" table fields.
constexpr u32 kFieldName = 0x5E237E06;
constexpr u32 kFieldAiClass = 0xB43F283F;
constexpr u32 kFieldVisionMode = 0xBDC2D907;
constexpr u32 kFieldPerson = 0x34DCD176;
constexpr u32 kFieldAnimTable = 0xF23F5E29;
constexpr u32 kFieldDeathCb = 0x510BE2DF;
constexpr u32 kFieldDeleteCb = 0x81C42366;
constexpr u32 kFieldVoLookup = 0x333D6BD4;
constexpr u32 kFieldPriority = 0x62A6DC27;
// The vision modes by name: normal, simple, sphere.
constexpr u32 kVisionKeys[3] = {0x0C751B40, 0x8C65590E, 0x78091523};

const Value kNil = VM::MakeValue(VM::TYPE_NIL, 0);

// Argument 0 is the agent's own table, so a method's first real argument is index 1. The bound
// check keeps a short call from reading stack slots beyond its own arguments; the returned
// reference is either a live stack slot or kNil.
const Value& Arg(int nargs, int i) { return i < nargs ? VM::mpStack[i] : kNil; }

// Null when argument 0 is no agent. The handlers test this first and leave without writing a
// result.
AiNpc* This() { return static_cast<AiNpc*>(NomvexObject::GetThis((int)AiNpc::kTypeCrc)); }

// The agent's person, or null with the script error line.
PersonSim* PersonOf(AiNpc* agent) {
  PersonSim* p = agent->mVars.mpPerson;
  if (!p) VM::Error("ERROR: Ai doesn't have a person\n");
  return p;
}

f32 Num(const Value& v) { return v.type == VM::TYPE_NUMBER ? VM::GetNumber(&v) : 0.0f; }

// Brought into [-pi, pi] once.
f32 Wrap(f32 a) { return a > kPi ? a - 2.0f * kPi : a < -kPi ? a + 2.0f * kPi : a; }

// Wraps a script object as the method's result. The person and position getters hand in null when
// the agent has no body.
void ReturnTable(int result, VM::VMObject* table) {
  Value v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

// A function value becomes the held object (locked), anything else clears it.
void HoldFunction(VM::VMObject** slot, const Value& v) {
  VM::VMObject* f = v.type == VM::TYPE_FUNCTION ? VM::GetFunction(&v) : nullptr;
  // The new function is locked before the old one is unlocked. If a script sets the callback that
  // is already stored, the other order could drop its last lock and free it while the slot still
  // points to it.
  if (f) VM::LockObject(f);
  if (*slot) VM::UnlockObject(*slot);
  *slot = f;
}

// A field of the table that is there and not nil.
const Value* Field(const VM::VMObject* t, u32 key) {
  // Treats a field set to nil like an absent one. For the callback fields of changeclass this
  // means nil keeps the stored function, while another value that is no function, such as false,
  // reaches HoldFunction and clears it.
  const Value* v = VM::GetTableVar(t, key);
  return v && v->type != VM::TYPE_NIL ? v : nullptr;
}

// The faction bits of a method's argument: a collision-filter text, else its payload.
u32 FactionBits(const Value& v) {
  if (v.type == VM::TYPE_STRING) {
    const char* text = VM::GetString(&v);
    return text ? TriggerMgr::ParseCollisionFilterStr(text) : 0u;
  }
  return v.payload;
}

// The number from the method's table row, carried in the function's userdata pointer. It lets one
// native serve three script names: 0 friends, 1 enemies, 2 neutral.
int Relation() { return (int)(intptr_t)VM::GetCurrentFunctionUserdata(); }

// One row per script method. nargs counts the agent's own table, so a method without further
// arguments has 1; the three methods with optional arguments (leavecar, attach, playvo) have -1
// and look at the nargs they are called with. user is what Relation reads back, and is 0 where the
// native doesn't use it.
struct Method {
  const char* name;
  int nargs;
  VM::Native native;
  int user;
};

const Method kMethods[] = {
    {"remove", 1, AiNpc::DAiRemoveRequest, 0},
    {"destroy", 1, AiNpc::DAiRemoveInstant, 0},
    {"removefrommission", 1, AiNpc::DAiRemoveMission, 0},
    {"forceupdate", 1, AiNpc::DForceUpdate, 0},
    {"changeclass", 2, AiNpc::DChangeClass, 0},
    {"changegoal", 3, AiNpc::DChangeGoal, 0},
    {"setdeathcb", 2, AiNpc::DSetDeathCB, 0},
    {"setdeletecb", 2, AiNpc::DSetDeleteCB, 0},
    {"addfactionfriends", 2, AiNpc::DAddFactions, 0},
    {"addfactionenemies", 2, AiNpc::DAddFactions, 1},
    {"addfactionneutral", 2, AiNpc::DAddFactions, 2},
    {"remfactionfriends", 2, AiNpc::DRemFactions, 0},
    {"remfactionenemies", 2, AiNpc::DRemFactions, 1},
    {"remfactionneutral", 2, AiNpc::DRemFactions, 2},
    {"isdead", 1, AiNpc::DIsDead, 0},
    {"isstuck", 1, AiNpc::DIsStuck, 0},
    {"gethomeangle", 1, AiNpc::DGetHomeAngle, 0},
    {"sethomeangle", 2, AiNpc::DSetHomeAngle, 0},
    {"home2angledif", 1, AiNpc::DHome2AngleDif, 0},
    {"gethomeposition", 1, AiNpc::DGetHomePosition, 0},
    {"sethomeposition", 2, AiNpc::DSetHomePosition, 0},
    {"home2positionlen", 1, AiNpc::DHome2PosLen, 0},
    {"setpriority", 2, AiNpc::DSetPriority, 0},
    {"setforcestopvehicle", 2, AiNpc::DSetFroceStopVehicle, 0},
    {"setforceraycast", 2, AiNpc::DSetForceRaycast, 0},
    {"isforceraycast", 1, AiNpc::DIsForceRaycast, 0},
    {"setignoreavoidance", 2, AiNpc::DSetIgnoreAvoidance, 0},
    {"checkareaforenemies", 2, AiNpc::DCheckAreaForEnemies, 0},
    {"person", 1, AiNpc::DPersonTable, 0},
    {"isalert", 1, AiNpc::DIsAlert, 0},
    {"beam", 2, AiNpc::DBeam, 0},
    {"position", 1, AiNpc::DPositionTable, 0},
    {"angle", 1, AiNpc::DPersonAngle, 0},
    {"inzone", 2, AiNpc::DInZone, 0},
    {"incar", 1, AiNpc::DInCar, 0},
    {"leavecar", -1, AiNpc::DLeaveCar, 0},
    {"everyoneleavecar", 1, AiNpc::DEveryoneLeaveCar, 0},
    {"getvehicle", 1, AiNpc::DGetVehicle, 0},
    {"setmood", 2, AiNpc::DSetMood, 0},
    {"forcemood", 2, AiNpc::DForceMood, 0},
    {"attach", -1, AiNpc::DAttach, 0},
    {"detach", 1, AiNpc::DDetach, 0},
    {"playvo", -1, AiNpc::DPlayVO, 0},
    {"queuevo", 2, AiNpc::DQueueVO, 0},
    {"flushvo", 1, AiNpc::DFlushVO, 0},
};
// Holds the table to its expected size, so a row added or lost stops the build until this number
// is changed with it.
static_assert(sizeof kMethods / sizeof kMethods[0] == 45);

// Registers each method under its own name in the class table and under a prefixed global name,
// for example "isdead" and "ai_isdead". The buffer has room for names of up to 44 characters after
// the prefix; snprintf would cut a longer one short.
void FillClass(VM::VMObject* table) {
  for (const Method& m : kMethods) {
    char global[48] = "ai_";
    std::snprintf(global + 3, sizeof global - 3, "%s", m.name);
    DScriptMgr::AddClassFunction(table, m.name, global, m.nargs, m.native, (void*)(intptr_t)m.user);
  }
}

// The one class table shared by all agents; GetNomvexClass hands it out and DestroyNomvexClass
// lets it go.
NomvexClassTable AiNpc_pClassTable;

}  // namespace

VM::VMObject* AiNpc::GetNomvexClass() { return AiNpc_pClassTable.Get(FillClass); }

void AiNpc::DestroyNomvexClass() {
  AiCallRecord::Note("AiNpc::DestroyNomvexClass");
  AiNpc_pClassTable.Destroy();
}

// ---- Life, class and goals ------------------------------------------------------------------

void AiNpc::DAiRemoveRequest(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // The mission's tie is cut at once, before the removal is requested, so the mission's table of
  // agents no longer lists an agent that is on its way out.
  a->RemMission();
  AiSpatialMgr::AiRemoveRequest(a);
  VM::ReturnNil(result);
}

void AiNpc::DAiRemoveInstant(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Unlike the request above, this goes straight to the removal. The agent isn't touched after the
  // call; only the result slot is written.
  AiSpatialMgr::AiRemove(a);
  VM::ReturnNil(result);
}

void AiNpc::DAiRemoveMission(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Cuts the tie to the mission but asks for no removal, so the agent lives on without it.
  a->RemMission();
  VM::ReturnNil(result);
}

void AiNpc::DForceUpdate(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Nothing is chosen here: the flag is picked up at the agent's next update.
  a->mFlags |= kFlagReevaluate;
  VM::ReturnNil(result);
}

// Changes an agent piece by piece from a table in which each field is optional. A bad field is
// reported and skipped while the later ones still apply, so a call can succeed in part. Without a
// table nothing changes, not even the population kind.
void AiNpc::DChangeClass(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  const VM::VMObject* t = VM::GetTable(&Arg(nargs, 1));
  // The result is written up front, so the early return below already has its nil.
  VM::ReturnNil(result);
  if (!t) return;
  PersonSim* p = a->mVars.mpPerson;
  if (const Value* v = Field(t, kFieldName)) {
    if (v->type == VM::TYPE_USERDATA) {
      // The id is stored even without a body; the person is renamed as well when there is one.
      a->mVars.mNameId = v->payload;
      if (p) p->SetName((int)v->payload);
    } else {
      VM::Error("Mission::DChangeClass - Error, table.name must be a userdata");
    }
  }
  if (const Value* v = Field(t, kFieldAiClass)) {
    const auto* cls = static_cast<const AiClassDesc*>(DescMgr::FindID(v->payload, (int)kAiClassDescType));
    if (!cls) {
      VM::Error("Mission::DChangeClass - Error, no aiclass '%s', the agent keeps its class\n",
                Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(v->payload)));
    } else {
      a->mVars.mpClass = cls;
      // A new class restarts the goals from the class's own function and init ids. For the
      // listener, the faction bits and object bits of each relation are merged into one mask, so
      // factions and objects are told apart by their bits alone.
      a->mGoalMgr.Init(a, (int)(u32)cls->function, (int)(u32)cls->init);
      a->mWorldDb.ChangeListener(cls->range, cls->friendsFaction | cls->friendsObjects,
                                 cls->enemiesFaction | cls->enemiesObjects, cls->neutralFaction | cls->neutralObjects);
    }
  }
  if (const Value* v = Field(t, kFieldVisionMode)) {
    if (v->type != VM::TYPE_USERDATA) {
      VM::Error("Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32");
    } else {
      // The index of the matching key is the mode number, and 3 means no key matched. An unknown
      // key is reported and then sets mode 0, normal, whereas a value of the wrong type above
      // leaves the current mode alone.
      int mode = 0;
      while (mode < 3 && kVisionKeys[mode] != v->payload) ++mode;
      if (mode == 3) {
        VM::Error("Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!");
        mode = 0;
      }
      a->mWorldDb.SetVisionMode(mode);
    }
  }
  // The descriptor and the animation table belong to the body, so without a person both fields are
  // passed over without an error.
  if (const Value* v = Field(t, kFieldPerson); v && p) {
    // A person must always have a descriptor: an unknown name keeps the one it has.
    if (const auto* d = static_cast<const PersonSimDesc*>(DescMgr::FindID(v->payload, (int)kPersonSimDescType)))
      p->ChangeDesc(d);
    else
      VM::Error("Mission::DChangeClass - Error, no person '%s', the person keeps its descriptor\n",
                Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(v->payload)));
  }
  if (const Value* v = Field(t, kFieldAnimTable); v && p) p->ChangeAnimTable((int)v->payload);
  // The three callback slots own a lock on what they hold, so they are changed through
  // HoldFunction and not by plain assignment.
  if (const Value* v = Field(t, kFieldDeathCb)) HoldFunction(&a->mVars.mpDeathCB, *v);
  if (const Value* v = Field(t, kFieldDeleteCb)) HoldFunction(&a->mVars.mpDeleteCB, *v);
  if (const Value* v = Field(t, kFieldVoLookup)) HoldFunction(&a->mVars.mpVoLookup, *v);
  // Goes through SetPrio, which also picks the re-evaluation interval belonging to the priority. A
  // value that is no number counts as 0, which keeps the interval.
  if (const Value* v = Field(t, kFieldPriority)) a->SetPrio((u8)(int)Num(*v));
  // An agent changed by script leaves the population it was counted in. Pedestrians, fares and
  // cars (1 to 3) are taken off their count; kinds 0 and 4 are not. Setting kPopOwned afterwards
  // keeps a second changeclass from lowering the same count again.
  if (a->mPopKind >= kPopPedestrian && a->mPopKind <= kPopCar) AiPopulousMgr::LowerCount(a->mPopKind);
  a->mPopKind = kPopOwned;
}

void AiNpc::DChangeGoal(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Restarts the goal manager with the two payloads as function and init ids, in the same order as
  // changeclass takes them from a class. The agent's class pointer and its perception stay as they
  // are.
  a->mGoalMgr.Init(a, (int)Arg(nargs, 1).payload, (int)Arg(nargs, 2).payload);
  VM::ReturnNil(result);
}

void AiNpc::DSetDeathCB(int nargs, int) {
  // Calling this with nil, or with no argument, clears the stored callback.
  if (AiNpc* a = This()) HoldFunction(&a->mVars.mpDeathCB, Arg(nargs, 1));
}

void AiNpc::DSetDeleteCB(int nargs, int) {
  if (AiNpc* a = This()) HoldFunction(&a->mVars.mpDeleteCB, Arg(nargs, 1));
}

void AiNpc::DAddFactions(int nargs, int) {
  if (AiNpc* a = This()) a->mWorldDb.AddFactions(Relation(), FactionBits(Arg(nargs, 1)));
}

void AiNpc::DRemFactions(int nargs, int) {
  if (AiNpc* a = This()) a->mWorldDb.RemFactions(Relation(), FactionBits(Arg(nargs, 1)));
}

void AiNpc::DIsDead(int, int result) {
  // Reads the flag that marks the death as handled, which also covers an agent whose body is still
  // there.
  if (AiNpc* a = This()) VM::ReturnBool(result, (a->mFlags & kFlagDead) ? 1 : 0);
}

void AiNpc::DIsStuck(int, int result) {
  // Either bit is enough: an agent told to hold still counts as stuck too. These bits are in the
  // variables' own flag word, not in the agent's mFlags.
  if (AiNpc* a = This()) VM::ReturnBool(result, (a->mVars.mFlags & (kAiVarHoldStill | kAiVarStuck)) ? 1 : 0);
}

// ---- Home -----------------------------------------------------------------------------------

void AiNpc::DGetHomeAngle(int, int result) {
  // The stored angle is in radians and may lie outside one turn, since sethomeangle doesn't wrap
  // it. Wrapping comes before the conversion: 4.0 radians is returned as about -130.8 degrees.
  if (AiNpc* a = This()) VM::ReturnNumber(result, Wrap(a->mVars.mHomeAngle) * kRadToDeg);
}

void AiNpc::DSetHomeAngle(int nargs, int) {
  AiNpc* a = This();
  if (!a) return;
  // Takes either a number in degrees (90 is stored as about 1.571) or a position table, from which
  // the angle alone is read; the null position leaves the home position untouched.
  const Value& v = Arg(nargs, 1);
  if (v.type == VM::TYPE_NUMBER)
    a->mVars.mHomeAngle = VM::GetNumber(&v) * kDegToRad;
  else if (const VM::VMObject* t = VM::GetTable(&v))
    DScriptMgr::Table2PosAngle(t, nullptr, &a->mVars.mHomeAngle);
  else
    VM::Error("ERROR: no number or position table passed in!\n");
}

void AiNpc::DHome2AngleDif(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = a->mVars.mpPerson;
  // Without a body the person's angle counts as 0.
  f32 d = a->mVars.mHomeAngle - (p ? p->mAngle : 0.0f);
  // Takes the short way round. Home at 3.0 and the person at -3.0 differ by 6.0, which becomes 6.0
  // - 6.283 = -0.283 and is returned as about 16.2 degrees. The sign is dropped, so scripts learn
  // how far off the agent is but not to which side.
  if (std::fabs(d) > kPi) d = (std::fabs(d) - 2.0f * kPi) * (d >= 0.0f ? 1.0f : -1.0f);
  VM::ReturnNumber(result, std::fabs(d) * kRadToDeg);
}

void AiNpc::DGetHomePosition(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // The table speaks degrees, as every angle of this class does.
  ReturnTable(result, DScriptMgr::PosAngle2Table(&a->mVars.mHome, a->mVars.mHomeAngle * kRadToDeg));
}

void AiNpc::DSetHomePosition(int nargs, int) {
  AiNpc* a = This();
  if (!a) return;
  // Reads the position alone: the null angle keeps the home angle, which has its own setter.
  DScriptMgr::Table2PosAngle(VM::GetTable(&Arg(nargs, 1)), &a->mVars.mHome, nullptr);
}

void AiNpc::DHome2PosLen(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  // The position comes from the body, so an agent without one answers nil rather than a distance
  // of 0, which would read as being at home.
  const V_t* at = a->GetPosition();
  if (!at) {
    VM::ReturnNil(result);
    return;
  }
  const V_t& h = a->mVars.mHome;
  // The distance is taken over all three axes, so a difference in height counts as well.
  VM::ReturnNumber(result, Corvanth::Math::Length(V_t{at->x - h.x, at->y - h.y, at->z - h.z}));
}

// ---- Settings -------------------------------------------------------------------------------

void AiNpc::DSetPriority(int nargs, int) {
  if (AiNpc* a = This()) a->mPrio = (u8)(int)Num(Arg(nargs, 1));
}

void AiNpc::DSetFroceStopVehicle(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  // The raw payload decides and the type isn't looked at: false, nil and a missing argument carry
  // 0 and clear the flag.
  if (Arg(nargs, 1).payload)
    a->mVars.mFlags |= kAiVarForceStopVehicle;
  else
    a->mVars.mFlags &= (u16)~kAiVarForceStopVehicle;
  VM::ReturnNil(result);
}

void AiNpc::DSetForceRaycast(int nargs, int) {
  AiNpc* a = This();
  if (!a) return;
  PersonSim* p = a->mVars.mpPerson;
  // An agent created non-physical can't be switched on: the request then acts like switching off.
  const bool on = Arg(nargs, 1).payload != 0 && !(a->mFlags & kFlagPhysicsOff);
  if (on)
    a->mFlags |= kFlagForceRayCast;
  else
    a->mFlags &= ~kFlagForceRayCast;
  if (!p) return;
  // The two person flags are kept opposite, so the ground has one source: either the person casts
  // for it itself, or the agent supplies it from outside.
  p->Set(PSF_FORCERAYCAST, on);
  p->Set(PSF_EXTERNALGROUND, !on);
}

void AiNpc::DIsForceRaycast(int, int result) {
  if (AiNpc* a = This()) VM::ReturnBool(result, (a->mFlags & kFlagForceRayCast) ? 1 : 0);
}

void AiNpc::DSetIgnoreAvoidance(int nargs, int) {
  AiNpc* a = This();
  if (!a) return;
  // The flag is set for a payload of exactly 1, which is narrower than the nonzero test of
  // setforcestopvehicle.
  if (Arg(nargs, 1).payload == 1)
    a->mVars.mFlags |= kAiVarIgnoreAvoidance;
  else
    a->mVars.mFlags &= (u16)~kAiVarIgnoreAvoidance;
}

void AiNpc::DCheckAreaForEnemies(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = a->mVars.mpPerson;
  const V_t* at = a->GetPosition();
  // The person's own trigger group is passed along with the position and radius; it is 0 when
  // there is no body or no descriptor.
  const u32 group = p && p->mpDesc ? (u32)p->mpDesc->triggersGroup : 0u;
  // The spatial manager answers whether the area is clear, so the result is turned round. Without
  // a body there is no position to test and the answer is false.
  const bool enemy = at && !AiSpatialMgr::IsPositionClearOfEnemies(at, Num(Arg(nargs, 1)), group);
  VM::ReturnBool(result, enemy ? 1 : 0);
}

// ---- The person -----------------------------------------------------------------------------

void AiNpc::DPersonTable(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  PersonSim* p = PersonOf(a);
  ReturnTable(result, p ? p->GetNomvexTable() : nullptr);
}

void AiNpc::DIsAlert(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = PersonOf(a);
  VM::ReturnBool(result, p && p->mState == PersonSim::kStateAlert ? 1 : 0);
}

void AiNpc::DBeam(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  // Nil is set before the checks, so a missing person or a wrong argument still leaves the script
  // with a result.
  VM::ReturnNil(result);
  PersonSim* p = PersonOf(a);
  if (!p) return;
  const VM::VMObject* t = VM::GetTable(&Arg(nargs, 1));
  if (!t) {
    VM::Error("ERROR: Syntax is ai:beam(position)\n");
    return;
  }
  V_t pos;
  f32 angle;
  DScriptMgr::Table2PosAngle(t, &pos, &angle);
  p->Beam(&pos, angle, 1);
  // The walking-map sector is looked up again from where the person stands after the beam. Without
  // this the agent would keep the ground and walls of the place it left until a later check.
  a->CheckMapSector(&p->mPos);
}

void AiNpc::DPositionTable(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = PersonOf(a);
  // The table's angle is filled with 0, not the person's; scripts get the facing from the angle
  // method.
  ReturnTable(result, p ? DScriptMgr::PosAngle2Table(&p->mPos, 0.0f) : nullptr);
}

void AiNpc::DPersonAngle(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  if (const PersonSim* p = PersonOf(a))
    VM::ReturnNumber(result, Wrap(p->mAngle) * kRadToDeg);
  else
    VM::ReturnNil(result);
}

void AiNpc::DInZone(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = PersonOf(a);
  VM::ReturnBool(result, p && p->IsInZone((int)Arg(nargs, 1).payload) ? 1 : 0);
}

void AiNpc::DInCar(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = PersonOf(a);
  // Both conditions are needed: the person must be in the vehicle state and also hold a vehicle.
  VM::ReturnBool(result, p && p->mState == PersonSim::kStateVehicle && p->mpVehicle ? 1 : 0);
}

// Asks the agent to leave its vehicle, by its own door or by the one nearer to a given position.
// True means the request was recorded, not that the person is out; the seat and state set here are
// acted on in the frame step.
void AiNpc::DLeaveCar(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  const PersonSim* p = PersonOf(a);
  if (!p || p->mState != PersonSim::kStateVehicle) {
    VM::ReturnBool(result, 0);
    return;
  }
  int seat = p->mVehicleSeat;
  // The position counts only in a call with exactly one argument besides the agent. Otherwise the
  // person leaves by its own seat's door.
  const VM::VMObject* t = nargs == 2 ? VM::GetTable(&Arg(nargs, 1)) : nullptr;
  if (t && p->mpVehicle) {
    V_t pos;
    DScriptMgr::Table2PosAngle(t, &pos, nullptr);
    const int mirror = Vehicle::GetOppositeDoor(seat);
    V_t own, other;
    p->mpVehicle->GetDoorExitPos(seat, &own);
    p->mpVehicle->GetDoorExitPos(mirror, &other);
    const auto dist2 = [&pos](const V_t& e) {
      return Corvanth::Math::LengthSq(V_t{e.x - pos.x, e.y - pos.y, e.z - pos.z});
    };
    // Squared distances are enough for comparing. With 4 for its own door and 9 for the opposite
    // one the seat stays; at equal distances the opposite door is taken.
    if (!(dist2(own) < dist2(other))) seat = mirror;
  }
  a->mSeatToLeave = (s8)seat;
  a->mVehicleState = kVehicleLeaving;
  VM::ReturnBool(result, 1);
}

void AiNpc::DEveryoneLeaveCar(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  Vehicle* v = a->mVars.mpVehicle;
  if (!v) {
    VM::Error("ERROR: Ai doesn't have a vehicle\n");
    return;
  }
  // Only this agent is told: it leaves from the last seat whose person sits in the vehicle.
  for (int seat = 0; seat < v->GetNumSeats(); ++seat) {
    const PersonSim* o = v->GetOccupant(seat);
    // Empty seats and occupants not in the vehicle state are passed over. With seats 0 and 2
    // taken, seat 2 is what remains stored; with none taken, the agent's vehicle state doesn't
    // change.
    if (!o || o->mState != PersonSim::kStateVehicle) continue;
    a->mSeatToLeave = (s8)seat;
    a->mVehicleState = kVehicleLeaving;
  }
}

void AiNpc::DGetVehicle(int, int result) {
  AiNpc* a = This();
  // An agent without a vehicle gets no result written and no script error, unlike
  // everyoneleavecar.
  if (!a || !a->mVars.mpVehicle) return;
  ReturnTable(result, a->mVars.mpVehicle->GetNomvexTable());
}

void AiNpc::DSetMood(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  PersonSim* p = PersonOf(a);
  // While forcemood holds the lock, this is ignored without an error, so ordinary mood changes
  // can't override a forced mood.
  if (p && !(a->mFlags & kFlagMoodLocked)) p->mMood = (int)Num(Arg(nargs, 1));
}

void AiNpc::DForceMood(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  PersonSim* p = PersonOf(a);
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  // A number sets the mood and locks it, even over an earlier lock. A value of another type
  // releases the lock and leaves the mood at its last value until setmood changes it.
  if (v.type == VM::TYPE_NUMBER) {
    p->mMood = (int)VM::GetNumber(&v);
    a->mFlags |= kFlagMoodLocked;
  } else {
    a->mFlags &= ~kFlagMoodLocked;
  }
}

void AiNpc::DAttach(int nargs, int) {
  AiNpc* a = This();
  if (!a) return;
  PersonSim* p = a->mVars.mpPerson;
  const Value& name = Arg(nargs, 1);
  // The object is named by a hashed id, which arrives as userdata; a plain string is refused here.
  if (!p || name.type != VM::TYPE_USERDATA) {
    VM::Error("*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
    return;
  }
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name.payload);
  if (!c)
    VM::Error(
        "*** DAttach - Error, Object '%s' not found. If this is a marker, make sure you assigned root|marker or "
        "other components to it.\n",
        Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(name.payload)));
  static const char* const kErrors[2] = {
      "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n",
      "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n"};
  int use[2] = {0, 0};
  // Reads up to two optional booleans, orientation then velocity. With three arguments in all only
  // the first is read. A value that is no boolean is reported with the syntax line for its place
  // and stays 0, and the attach still goes ahead.
  for (int i = 0; i < 2 && nargs > 2 + i; ++i) {
    const Value& v = Arg(nargs, 2 + i);
    if (v.type == VM::TYPE_BOOLEAN)
      use[i] = v.payload ? 1 : 0;
    else
      VM::Error("%s", kErrors[i]);
  }
  p->DoAttach(c, use[0], use[1], nullptr);
}

void AiNpc::DDetach(int, int) {
  AiNpc* a = This();
  // Without a body there is nothing to detach, and no error is raised.
  if (a && a->mVars.mpPerson) a->mVars.mpPerson->DoDetach();
}

// ---- Voice lines ----------------------------------------------------------------------------

void AiNpc::DPlayVO(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  VM::VMObject* done = nullptr;
  if (nargs > 2) {
    const Value& v = Arg(nargs, 2);
    // A completion argument that is no function is reported and dropped; the line is still played,
    // but without a callback.
    done = v.type == VM::TYPE_FUNCTION ? VM::GetFunction(&v) : nullptr;
    if (!done) VM::Error("ERROR - The completion callback must be a function which takes no arguments");
  }
  // The voice manager needs a place to play at, so an agent without a body stays silent and the
  // script sees nil either way. The agent's own lookup function goes along with the line's id.
  if (const V_t* at = a->GetPosition())
    AiVoManager::Play(at, a, a->mVars.mpVoLookup, Corvanth::Crc32::FromValue(Arg(nargs, 1).payload), done, true);
}

void AiNpc::DQueueVO(int nargs, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  // Queues the line with the same position, lookup and id as playvo, but takes no completion
  // callback.
  if (const V_t* at = a->GetPosition())
    AiVoManager::QueuePlay(at, a, a->mVars.mpVoLookup, Corvanth::Crc32::FromValue(Arg(nargs, 1).payload), true);
}

void AiNpc::DFlushVO(int, int result) {
  AiNpc* a = This();
  if (!a) return;
  VM::ReturnNil(result);
  // The queue is addressed by position and not by agent: the agent itself isn't passed on.
  if (const V_t* at = a->GetPosition()) AiVoManager::FlushQueue(at);
}
