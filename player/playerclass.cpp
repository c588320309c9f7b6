// The script class "player": the player object's methods, each also a global function
// "player_" + its name.
#include "ai/aivomanager.h"
#include "components/gameplay/animationcontrolcomponent.h"
#include "core/crc32.h"
#include "core/reversecrc32mgr.h"
#include "objects/componentcontainer.h"
#include "player/player.h"
#include "player/vehicle.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace {

NomvexClassTable sPlayerClass;

typedef VM::VarType Value;
const Value kNil = {VM::TYPE_NIL, 0, 0};

// Script arguments start at 1, since nargs counts slot 0 as well: player:attach(a, b) arrives with
// nargs 3. Past the end this gives kNil, so a missing argument simply fails the type tests.
const Value& Arg(int nargs, int i) { return i < nargs ? VM::mpStack[i] : kNil; }
// A name travels as userdata whose payload is its CRC value, so callers use the payload directly
// as a key.
bool IsName(const Value& v) { return v.type == VM::TYPE_USERDATA; }
bool IsBool(const Value& v) { return v.type == VM::TYPE_BOOLEAN; }

Player* This() { return static_cast<Player*>(NomvexObject::GetThis(Player::kTypeCrc)); }

// Null without a person sim, so one null test in the caller covers both the call table and the
// mpPersonSim passed to its entries.
const PlayerPersonCalls* Calls(const Player* p) { return p->mpPersonSim ? Player::PersonCalls() : nullptr; }

void ReturnObject(int result, VM::VMObject* obj) {
  if (!obj) {
    VM::ReturnNil(result);
    return;
  }
  Value v;
  VM::SetObject(&v, obj);
  VM::ReturnValue(result, v);
}

void DPosition(int, int result) {
  Player* p = This();
  if (!p) return;
  ReturnObject(result, DScriptMgr::PosAngle2Table(p->GetPosition(), 0.0f));
}

// The voice line of argument 1 for the hero; null (after a console line) when it names none.
bool VoiceTag(int nargs, const char* method, u32* tag) {
  const Value& v = Arg(nargs, 1);
  if (!IsName(v)) {
    VM::Error("Error: Syntax is player:%s('line_name') ***\n", method);
    return false;
  }
  *tag = v.payload;
  return true;
}

VM::VMObject* VoiceTable(Player* p) {
  const PlayerPersonCalls* calls = Calls(p);
  return calls ? calls->voTable(p->mpPersonSim) : nullptr;
}

// A bad callback does not stop the line: playvo(name, 5) has nargs 3, prints the error, leaves
// done null and still plays. An explicit nil counts as given and prints the same error.
void DPlayVO(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  u32 tag = 0;
  if (VoiceTag(nargs, "playvo", &tag)) {
    VM::VMObject* done = nullptr;
    if (nargs > 2) {
      const Value& fn = Arg(nargs, 2);
      if (fn.type == VM::TYPE_FUNCTION)
        done = VM::GetFunction(&fn);
      else
        VM::Error("ERROR - The completion callback must be a function which takes no arguments");
    }
    AiVoManager::Play(p->GetPosition(), p, VoiceTable(p), Corvanth::Crc32::FromValue(tag), done, false);
  }
  VM::ReturnNil(result);
}

void DFlushVO(int, int result) {
  Player* p = This();
  if (!p) return;
  AiVoManager::FlushQueue(p->GetPosition());
  AiVoManager::Stop(p->GetPosition());
  VM::ReturnNil(result);
}

void DQueueVO(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  u32 tag = 0;
  if (VoiceTag(nargs, "queuevo", &tag))
    AiVoManager::QueuePlay(p->GetPosition(), p, VoiceTable(p), Corvanth::Crc32::FromValue(tag));
  VM::ReturnNil(result);
}

void DPerson(int, int result) {
  Player* p = This();
  if (!p) return;
  const PlayerPersonCalls* calls = Calls(p);
  NomvexObject* person = calls ? calls->object(p->mpPersonSim) : nullptr;
  ReturnObject(result, person ? person->GetNomvexTable() : nullptr);
}

void DMissionVehicle(int, int result) {
  Player* p = This();
  if (!p) return;
  ReturnObject(result, p->mpMissionVehicle ? p->mpMissionVehicle->GetScriptTable() : nullptr);
}

// maWorlds fills from the front, and a 0 slot ends the used part. With {A, B, 0, 0}, adding B
// changes nothing and adding C writes the third slot. Once no slot is 0, a new world is not
// recorded and no message appears.
void DAddWorldVisited(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (!IsName(v)) {
    VM::Error("Error: Syntax is player:addworldvisited('world_name') ***\n");
  } else {
    for (u32& slot : p->maWorlds) {
      if (slot == v.payload) break;
      if (slot == 0) {
        slot = v.payload;
        break;
      }
    }
  }
  VM::ReturnNil(result);
}

// Wall jump is also a flag in the person sim. This copies the stored ability there, so it has to
// run after maAbilities is written.
void SetWallJump(Player* p) {
  if (const PlayerPersonCalls* calls = Calls(p))
    calls->setFlags(p->mpPersonSim, kPlayerPersonWallJumpable, p->maAbilities[Player::kWallJump]);
}

// One argument switches the ability on; a second says on or off. Switching on pulls in a
// companion: kDoubleJump sets kJump, and kDodgeRoll sets kCrouch. Switching off clears just the
// named ability, so kJump stays on when kDoubleJump goes.
void DEnableAbility(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  const int given = nargs - 1;
  const char* const kSyntax = "Error: Syntax is player:enableability(type, true/false) ***\n";
  if (given != 1 && given != 2) {
    VM::Error("Error: Expected 1 or 2 parameters! ***\n");
    VM::ReturnNil(result);
    return;
  }
  const Value& name = Arg(nargs, 1);
  // -1 covers a value that is not a name as well as an unknown name; testing IsName first below
  // gives each its own message.
  const int ability = IsName(name) ? Player::AbilityOfKey(name.payload) : -1;
  if (!IsName(name)) {
    VM::Error("%s", kSyntax);
  } else if (ability < 0) {
    VM::Error("Error: Ability tpye is not found. ***\n");
  } else if (given == 1) {
    p->maAbilities[ability] = 1;
    if (ability == Player::kDoubleJump) p->maAbilities[Player::kJump] = 1;
    if (ability == Player::kDodgeRoll) p->maAbilities[Player::kCrouch] = 1;
    if (ability == Player::kWallJump) SetWallJump(p);
  } else {
    const Value& value = Arg(nargs, 2);
    // These two skip the boolean check: a name with a non-zero payload would enable kCrouch, where
    // the same value for kJump prints the syntax error.
    if (ability == Player::kCrouch || ability == Player::kDodgeRoll) {
      // Taken as given, whatever its type.
      const s8 on = value.payload != 0 ? 1 : 0;
      p->maAbilities[ability] = on;
      if (ability == Player::kDodgeRoll && on && !p->maAbilities[Player::kCrouch]) p->maAbilities[Player::kCrouch] = on;
    } else if (!IsBool(value)) {
      VM::Error("%s", kSyntax);
    } else {
      const s8 on = value.payload ? 1 : 0;
      p->maAbilities[ability] = on;
      if (ability == Player::kDoubleJump && on) p->maAbilities[Player::kJump] = 1;
      // Runs for off as well as on, so the sim's flag is cleared along with the ability.
      if (ability == Player::kWallJump) SetWallJump(p);
    }
  }
  VM::ReturnNil(result);
}

// Each error path answers false, so to the script an unknown ability looks like a disabled one;
// the console line tells them apart.
void DIsAbilityEnabled(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  if (nargs - 1 != 1) {
    VM::Error("Error: Expected 1 parameters! ***\n");
    VM::ReturnBool(result, 0);
    return;
  }
  const Value& name = Arg(nargs, 1);
  if (!IsName(name)) {
    VM::Error("Error: Syntax is player:isabilityenabled(type) ***\n");
    VM::ReturnBool(result, 0);
    return;
  }
  const int ability = Player::AbilityOfKey(name.payload);
  if (ability < 0) {
    VM::Error("Error: Ability tpye is not found. ***\n");
    VM::ReturnBool(result, 0);
    return;
  }
  VM::ReturnBool(result, p->maAbilities[ability] ? 1 : 0);
}

// A flag, not a count: after two lockmovement calls, a single unlockmovement clears it.
void DLockMovement(int, int result) {
  if (Player* p = This()) p->mMovementLocked = 1;
  VM::ReturnNil(result);
}

void DUnlockMovement(int, int result) {
  if (Player* p = This()) p->mMovementLocked = 0;
  VM::ReturnNil(result);
}

// The two optional flags default to 0. One of the wrong type prints its message and stays 0, but
// the attach still goes ahead.
void DAttach(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  const Value& name = Arg(nargs, 1);
  if (!IsName(name)) {
    VM::Error("*** DAttach - Error, syntax is player:attach('object_name') ***\n");
    VM::ReturnNil(result);
    return;
  }
  int flags[2] = {0, 0};
  const char* const kErrors[2] = {
      "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n",
      "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n"};
  for (int i = 0; i < 2; ++i) {
    // Stops at the first flag not passed: attach(name, true) has nargs 3, so i = 0 reads argument
    // 2 and i = 1 breaks, leaving {1, 0}.
    if (nargs <= 2 + i) break;
    const Value& v = Arg(nargs, 2 + i);
    if (IsBool(v))
      flags[i] = v.payload ? 1 : 0;
    else
      VM::Error("%s", kErrors[i]);
  }
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name.payload);
  if (!c) {
    VM::Error(
        "*** DAttach - Error, Object '%s' not found. If this is a marker, make sure you assigned root|marker or "
        "other components to it.\n",
        Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(name.payload)));
  } else if (const PlayerPersonCalls* calls = Calls(p)) {
    calls->attach(p->mpPersonSim, c, flags[0], flags[1]);
  }
  VM::ReturnNil(result);
}

void DDetach(int, int result) {
  Player* p = This();
  if (!p) return;
  if (const PlayerPersonCalls* calls = Calls(p)) calls->detach(p->mpPersonSim);
  VM::ReturnNil(result);
}

void DUseAnimationControl(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  if (NomvexObject* o = NomvexObject::GetThis(&Arg(nargs, 1), Player::kAnimControlTypeCrc)) {
    auto* control = static_cast<AnimationControlComponent*>(o);
    p->mpAnimControl = control;
    p->mMode = kPlayerModeAnimationControl;
    // The control and mode are stored first, so the player is already switched over when this
    // runs. mAnimControlState is written afterwards, so 100 stands whatever the call left there.
    control->StartInteraction(p);
    p->mAnimControlState = 100;
  }
  VM::ReturnNil(result);
}

void DToggleCrouchLock(int, int result) {
  if (Player* p = This()) p->mCrouchLock = !p->mCrouchLock;
  VM::ReturnNil(result);
}

// A function replaces the callback, nil or no argument clears it, and a value of another type
// leaves the old callback in place.
void DSetInputCB(int nargs, int result) {
  Player* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (v.type == VM::TYPE_FUNCTION || v.type == VM::TYPE_NIL) {
    VM::VMObject* fn = v.type == VM::TYPE_FUNCTION ? VM::GetFunction(&v) : nullptr;
    // Locking the new function before unlocking the old one matters when both are the same: the
    // other order would leave it without this lock for a moment.
    if (fn) VM::LockObject(fn);
    if (p->mpInputCallback) VM::UnlockObject(p->mpInputCallback);
    p->mpInputCallback = fn;
  }
  VM::ReturnNil(result);
}

// count includes the object itself: 1 for position, which takes no arguments, 2 for
// addworldvisited, which takes one. -1 stands where no fixed count is given, as for attach with
// its one to three arguments.
struct Method {
  const char* key;
  const char* global;
  int count;
  VM::Native native;
};

// A new method needs a native and a row here. The voice rows have globals outside the "player_"
// pattern: playvo is also play_voiceover.
const Method kMethods[] = {
    {"position", "player_position", 1, DPosition},
    {"playvo", "play_voiceover", -1, DPlayVO},
    {"flushvo", "flush_voiceover", 1, DFlushVO},
    {"queuevo", "queue_voiceover", -1, DQueueVO},
    {"person", "player_person", 1, DPerson},
    {"missionvehicle", "player_missionvehicle", 1, DMissionVehicle},
    {"addworldvisited", "player_addworldvisited", 2, DAddWorldVisited},
    {"enableability", "player_enableability", -1, DEnableAbility},
    {"isabilityenabled", "player_isabilityenabled", -1, DIsAbilityEnabled},
    {"lockmovement", "player_lockmovement", 1, DLockMovement},
    {"unlockmovement", "player_unlockmovement", 1, DUnlockMovement},
    {"attach", "player_attach", -1, DAttach},
    {"detach", "player_detach", 1, DDetach},
    {"useanimationcontrol", "player_useanimationcontrol", 2, DUseAnimationControl},
    {"togglecrouchlock", "player_togglecrouchlock", 1, DToggleCrouchLock},
    {"setinputcb", "player_setinputcb", 2, DSetInputCB},
};

void FillClass(VM::VMObject* table) {
  for (const Method& m : kMethods) DScriptMgr::AddClassFunction(table, m.key, m.global, m.count, m.native, nullptr);
}

}  // namespace

VM::VMObject* Player::GetNomvexClass() { return sPlayerClass.Get(FillClass); }

void Player::DestroyNomvexClass() { sPlayerClass.Destroy(); }
