/*
 * Turns the calls a goal function makes into actions for the agent being updated. Run wraps the
 * body of a native: it takes the agent from AiNpc::spAiNpc, packs it with the argument count into
 * a Call, and returns nil to the script whether or not the body ran. A body reads its arguments
 * through the Call, which answers absent ones with nil, builds an action in ActionMemPool and
 * hands it to the agent's plan. SetupScriptFunctions registers the tables at the end and needs the
 * script machine to exist first.
 */
#include "ai/aiscriptactions.h"

#include <utility>

#include "ai/actionscombat.h"
#include "ai/actionsgeneric.h"
#include "ai/actionsmove.h"
#include "ai/actionsroad.h"
#include "ai/actionsvehicle.h"
#include "ai/aicallrecord.h"
#include "ai/ainpc.h"
#include "ai/aiworlddb.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "script/dscriptmgr.h"

namespace {

// Stands in for an argument the script left out, so the readers of Call can look at its type and
// payload without a null check.
const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

// One call of a native: the agent whose plan it builds and the arguments.
struct Call {
  AiNpc* agent;
  AiNpcVariables* vars;
  int nargs;

  // Reads the script stack in place. An index at or past nargs gives kNil instead of whatever lies
  // on the stack there, which is what makes optional arguments work.
  const VM::VarType* Arg(int i) const { return i < nargs ? &VM::mpStack[i] : &kNil; }
  bool Is(int i, int type) const { return Arg(i)->type == type; }
  // The number, or the default when the argument is absent or no number.
  f32 Num(int i, f32 def = 0.0f) const { return Is(i, VM::TYPE_NUMBER) ? VM::GetNumber(Arg(i)) : def; }
  // Drops the fraction, so 2.9 gives 2. The default is used for a wrong type as well as for an
  // absent argument.
  s32 Int(int i, s32 def = 0) const { return Is(i, VM::TYPE_NUMBER) ? ActionUtilsTruncate(VM::GetNumber(Arg(i))) : def; }
  // The argument's 32-bit payload as it stands.
  u32 Raw(int i) const { return Arg(i)->payload; }
  // A number or a Boolean that is not zero / false.
  bool NonZero(int i) const { return Is(i, VM::TYPE_NUMBER) ? VM::GetNumber(Arg(i)) != 0.0f : VM::Truth(Arg(i)) != 0; }
  // The world-database entry a userdata argument carries, or null.
  AiWorldDbEntry* Entry(int i) const {
    // The type is tested before the payload is read as an entry. Bodies that do not test the type
    // themselves pass the null on to the action.
    return Is(i, VM::TYPE_USERDATA) ? AiWorldDbEntry::FromUserData(Arg(i)->payload) : nullptr;
  }
  // The position of a table argument (read as a position in any case: no table gives a
  // script error line and the origin).
  V_t Pos(int i) const {
    V_t p = {0, 0, 0};
    DScriptMgr::Table2PosAngle(VM::GetTable(Arg(i)), &p, nullptr);
    return p;
  }
  // Reports misuse with the agent's name.
  void Error(const char* format) const {
    // The agent's name is the one value passed, so a format needs exactly one %s.
    VM::Error(format, Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(agent->mVars.mNameId)));
  }
  void Add(ActionBase* action) const { agent->mGoalMgr.mPlan.AddAction(action); }
  template <class T, class... A>
  T* New(A&&... args) const {
    // The agent's variables go in front of the arguments given here. Actions built from the agent
    // without its variables, such as MovExitVehicle, call ActionMemPool::New directly.
    return ActionMemPool::New<T>(vars, std::forward<A>(args)...);
  }
  // An action aimed at an entry (a userdata argument) or else at a position.
  template <class T, class... A>
  T* NewAt(int i, A&&... args) const {
    // Whatever is not userdata goes the position way, so a nil ends in Pos's script error and aims
    // at the origin. Bodies that want to refuse it test the type first, as DThrow does. The
    // position passed is a local variable: an action has to copy it and must not keep the pointer.
    if (Is(i, VM::TYPE_USERDATA)) return New<T>(Entry(i), std::forward<A>(args)...);
    const V_t p = Pos(i);
    return New<T>(&p, std::forward<A>(args)...);
  }
};

using Body = void (*)(const Call&);

// Every native: nothing outside a goal function, nil for a result.
template <Body B>
void Run(int nargs, int result) {
  // The body is a template argument, so each one becomes its own plain function with the signature
  // the script machine wants.
  if (AiNpc* agent = AiNpc::spAiNpc) B(Call{agent, &agent->mVars, nargs});
  VM::ReturnNil(result);
}

// ---- Goals -------------------------------------------------------------------------------------

void DCreateGoal(const Call& c) {
  // Argument 0 is not read. The goal gets the number in 1 and the function in 2, and the arguments
  // from 3 on are its entries.
  AiGoal* goal = c.agent->mGoalMgr.AddGoal(0, c.Num(1), VM::GetFunction(c.Arg(2)));
  // Without a goal the loop does not start. An argument that is no userdata is skipped and does
  // not end the list.
  for (int i = 3; goal && i < c.nargs; ++i)
    if (AiWorldDbEntry* e = c.Entry(i)) goal->AddEntry(e);
}

// ---- Moving ----------------------------------------------------------------------------------------

// Speed and arrival distance (2.0) of the moves; false (reported) for a wrong count.
bool MoveToParameters(const Call& c, f32* speed, f32* distanceSq) {
  // Checked by hand because these natives are registered with -1, which lets any count through.
  if (c.nargs < 1 || c.nargs > 2) {
    c.Error("AiBackupMgr::GetMoveToParameters Ai[%s] -> ERROR: wrong number of arguments!\n");
    return false;
  }
  *speed = c.Num(0);
  // The distance is squared here, once for the moves that share this: 3 gives 9, and the default 2
  // gives 4.
  const f32 d = c.Num(1, 2.0f);
  *distanceSq = d * d;
  return true;
}

// One body for three moves. The tolerance comes in tenths as a whole number because it is a
// template argument: 5 stands for 0.5 and 10 for 1.0.
template <class T, int kTolerance10>
void DMove(const Call& c) {
  f32 speed, distSq;
  if (MoveToParameters(c, &speed, &distSq)) c.Add(c.New<T>(speed, kTolerance10 / 10.0f, distSq));
}

// No count is wrong here: an absent argument, or one that is no number, takes its own default, and
// the last one is squared (2 gives 4).
void DRunAwayTo(const Call& c) {
  const f32 d = c.Num(3, 2.0f);
  c.Add(c.New<MovRunAwayTo>(c.Num(0, 0.3f), c.Num(1, 5.0f), c.Num(2, 20.0f), 1.0f, d * d));
}

// A macro of the move and the other action, or nothing (all given back) when one is missing.
void AddMacro(const Call& c, MacroMoveToFace* macro, ActionBase* move, ActionBase* other) {
  // The macro takes over both parts. Without one, the parts belong to nobody and go back to the
  // pool here. Either of them may be null at that point, since a missing part is one of the
  // reasons for having no macro.
  if (macro) {
    c.Add(macro);
    return;
  }
  ActionMemPool::DeleteAction(move);
  ActionMemPool::DeleteAction(other);
}

// Makes the move and the turn first and joins them afterwards, so that a script gets both in a
// single plan step.
void DMacroMoveToFace(const Call& c) {
  if (c.nargs != 3) {
    c.Error("AiBackupMgr::DMacroMoveToFace Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  // Unlike in the plain moves there is no default: a distance that is no number counts as 0.
  const f32 d = c.Num(1);
  MovMoveTo* move = c.New<MovMoveTo>(c.Num(0), 0.5f, d * d);
  // The values are the turn rate and the offset in radians, in the order DFace uses.
  GenFace* face = c.NewAt<GenFace>(2, 1.0f, 0.0f);
  AddMacro(c, move && face ? c.New<MacroMoveToFace>(move, face) : nullptr, move, face);
}

// Same scheme as DMacroMoveToFace, with a spin in place of the turn. AddMacro can take this macro
// because its type derives from MacroMoveToFace.
void DMacroMoveToSpin(const Call& c) {
  if (c.nargs != 2) {
    c.Error("AiBackupMgr::DMacroMoveToSpin Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  const f32 d = c.Num(1);
  MovMoveTo* move = c.New<MovMoveTo>(c.Num(0), 0.5f, d * d);
  ActionSpinAttack* spin = c.New<ActionSpinAttack>(0.0f);
  AddMacro(c, move && spin ? c.New<MacroMoveToSpin>(move, spin) : nullptr, move, spin);
}

// Any other type of argument adds nothing and reports nothing, whereas DSetPosClosest reports it.
void DSetPos(const Call& c) {
  if (c.Is(0, VM::TYPE_USERDATA) || c.Is(0, VM::TYPE_TABLE)) c.Add(c.NewAt<MovSetPos>(0));
}

void DSetPosBackOff(const Call& c) { c.Add(c.New<MovSetPosBackOff>(c.Entry(0), c.Num(1, 10.0f))); }

void DSetPosClosest(const Call& c) {
  if (!c.Is(0, VM::TYPE_USERDATA) && !c.Is(0, VM::TYPE_TABLE)) {
    c.Error("AiScriptActions::SetPosClosest Ai[%s] -> ERROR: No entity or position set!\n");
    return;
  }
  // A missing second argument reads as nil's payload, which is 0.
  c.Add(c.NewAt<MovSetPosClosest>(0, (int)c.Raw(1)));
}

void DSetPosHome(const Call& c) { c.Add(c.New<ActionSetPosHome>()); }
void DSetPosInteract(const Call& c) { c.Add(c.New<MovSetPosInteract>(c.Raw(0))); }
void DInteract(const Call& c) { c.Add(c.New<MovInteract>(c.Raw(0))); }

void DJumpTo(const Call& c) { c.Add(c.NewAt<MovJumpTo>(0, c.Raw(1), c.Num(2), c.Num(3))); }

// ---- Animations --------------------------------------------------------------------------------------

void DPlayAnimation(const Call& c) {
  // Lets 1, 3, 4 and 5 arguments through, and also 0, where the first payload is nil's 0.
  if (c.nargs == 2 || c.nargs > 5) {
    c.Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  // Takes a payload from userdata alone, so that a number or a Boolean in these places counts as 0
  // and not as an animation.
  const auto userdata = [&](int i) { return c.Is(i, VM::TYPE_USERDATA) ? c.Raw(i) : 0u; };
  const u8 flag = c.Is(4, VM::TYPE_BOOLEAN) ? (u8)(c.Raw(4) ? 1 : 0) : 0;
  c.Add(c.New<ActionPlayAnimation>(c.Raw(0), userdata(1), userdata(2), c.Int(3, 1), flag));
}

void DPlayAnimations(const Call& c) {
  if (c.nargs != 4) {
    c.Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  // Sequential holds unless the script names the other order. An unknown userdata is reported, but
  // the action is still added with this order; an argument of another type is passed over
  // silently.
  u8 order = ActionPlayAnimation::kSequential;
  if (c.Is(1, VM::TYPE_USERDATA)) {
    if (c.Raw(1) == AiScriptActions::kRandom)
      order = ActionPlayAnimation::kRandom;
    else if (c.Raw(1) != AiScriptActions::kSequential)
      c.Error(
          "AiScriptActions::PlayAnimation Ai[%s] -> ERROR: 2nd argument isn't a recoginzed userdata put 'sequential' or "
          "'random' here!\n");
  }
  const u8 flag = c.Is(3, VM::TYPE_BOOLEAN) ? (u8)(c.Raw(3) ? 1 : 0) : 0;
  // The number defaults to 0 here but to 1 in DPlayAnimation.
  c.Add(c.New<ActionPlayAnimation>(VM::GetTable(c.Arg(0)), order, c.Int(2, 0), flag));
}

// The same action as DPlayAnimation's with everything 0, including the number that defaults to 1
// there.
void DIdle(const Call& c) { c.Add(c.New<ActionPlayAnimation>(0u, 0u, 0u, 0, (u8)0)); }

// ---- Roads and vehicles -------------------------------------------------------------------------------

void DWalkIntersection(const Call& c) { c.Add(c.New<ActionWalkIntersection>(c.Num(0))); }
void DWalkRoad(const Call& c) { c.Add(c.New<ActionWalkRoad>(c.Num(0))); }
void DWalkSection(const Call& c) {
  // One call adds two actions with the same speed, the intersection before the road.
  c.Add(c.New<ActionWalkIntersection>(c.Num(0)));
  c.Add(c.New<ActionWalkRoad>(c.Num(0)));
}

void DWalkSectionFrom(const Call& c) {
  if (c.nargs != 2 && c.nargs != 3) {
    c.Error("AiBackupMgr::WalkSectionFrom Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  c.Add(c.New<MovWalkSectionFrom>(c.Entry(0), c.Num(1), c.Num(2, 0.0f)));
}

void DDriveTo(const Call& c) {
  // The two flags come as a pair, so a count of 4 is refused.
  if (c.nargs != 2 && c.nargs != 3 && c.nargs != 5) {
    c.Error("AiBackupMgr::DriveTo Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  // From km/h to units a second: 36 gives 10. An absent second speed stays 0.
  const f32 speed = c.Num(1) / AiScriptActions::kDriveSpeedDivisor;
  const f32 second = c.Num(2) / AiScriptActions::kDriveSpeedDivisor;
  // The flags are looked at with five arguments only. Argument 3 sets 0x10 and argument 4 sets
  // 0x8, so both true give 0x18.
  const u32 flags = (c.nargs == 5 && c.NonZero(3) ? 0x10u : 0u) | (c.nargs == 5 && c.NonZero(4) ? 0x8u : 0u);
  if (c.Is(0, VM::TYPE_USERDATA)) {
    c.Add(ActionMemPool::New<MovDriveTo>(c.vars, c.agent, c.Entry(0), speed, second, flags));
  } else {
    const V_t p = c.Pos(0);
    c.Add(ActionMemPool::New<MovDriveTo>(c.vars, c.agent, &p, speed, second, flags));
  }
}

void DDriveSection(const Call& c) { c.Add(c.New<ActionDriveSection>()); }
void DEnterVehicle(const Call& c) { c.Add(c.New<MovEnterVehicle>(c.Entry(0), c.Raw(1), c.Raw(2), c.Raw(3))); }
void DExitVehicle(const Call& c) { c.Add(ActionMemPool::New<MovExitVehicle>(c.agent, (int)c.Raw(0))); }
void DStopVehicle(const Call& c) { c.Add(c.New<MovStopVehicle>()); }
void DHonkHorn(const Call& c) { c.Add(ActionMemPool::New<CarHonkHorn>(c.agent)); }

// ---- Person actions ----------------------------------------------------------------------------------

void DAttackMelee(const Call& c) { c.Add(c.New<ActAttackMelee>(c.Num(0), c.Int(1, 0))); }

// Shared by the five actions that take a single number and nothing else.
template <class T>
void DRecover(const Call& c) {
  c.Add(c.New<T>(c.Num(0)));
}

void DAlert(const Call& c) { c.Add(c.New<ActAlert>(c.Num(0), c.Num(1))); }

void DFireAt(const Call& c) {
  if (c.nargs < 1 || c.nargs > 4) {
    c.Error("AiBackupMgr::DFireAt Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  // The script's order differs from the constructor's: argument 3 goes in first as a raw payload,
  // 0 when absent, and the two numbers follow. The target's type is not tested, so a missing one
  // becomes the origin.
  c.Add(c.NewAt<ActFireAt>(0, (int)c.Raw(3), c.Num(1, 0.0f), c.Num(2, 0.0f)));
}

void DThrow(const Call& c) {
  if (!c.Is(0, VM::TYPE_USERDATA) && !c.Is(0, VM::TYPE_TABLE)) {
    c.Error("AiScriptActions::DThrow Ai[%s] -> ERROR: 1st argument isn't a table nor an object!\n");
    return;
  }
  c.Add(c.NewAt<ActThrowAt>(0, c.Num(1), c.Num(2), c.Num(3)));
}

void DGrapple(const Call& c) {
  // A table is refused too: this action has no form that aims at a position.
  if (!c.Is(0, VM::TYPE_USERDATA)) {
    c.Error("AiScriptActions::DGrapple Ai[%s] -> ERROR: 1st argument isn't an object!\n");
    return;
  }
  c.Add(c.New<ActGrapple>(c.Entry(0)));
}

void DFaceFront(const Call& c) { c.Add(c.New<ActionFaceFront>()); }

// ---- Facing, waiting and the plan ----------------------------------------------------------------------

void DFace(const Call& c) {
  if (c.nargs < 1 || c.nargs > 4) {
    c.Error("AiBackupMgr::Face Ai[%s] -> ERROR: wrong number of arguments!\n");
    return;
  }
  constexpr f32 kDeg = AiScriptActions::kRadPerDegree;
  // The script gives degrees, so 90 becomes about 1.57. The default 5.0 is already in radians and
  // must stay outside the conversion, which would shrink it to 0.087.
  const f32 rate = c.Is(1, VM::TYPE_NUMBER) ? c.Num(1) * kDeg : 5.0f;
  const f32 offset = c.Num(2) * kDeg;
  // Looks at the payload whatever the type is; an absent argument counts as false.
  const bool finish = c.nargs > 3 && c.Raw(3) != 0;
  if (c.Is(0, VM::TYPE_USERDATA)) {
    // The script's last argument counts for an entry only. The position and angle forms below pass
    // 1 whatever it says.
    c.Add(c.New<GenFace>(c.Entry(0), rate, offset, finish ? 1 : 0));
  } else if (c.Is(0, VM::TYPE_TABLE)) {
    const V_t p = c.Pos(0);
    c.Add(c.New<GenFace>(&p, rate, offset, 1));
  } else if (c.Is(0, VM::TYPE_NUMBER)) {
    // A bare number is a heading in degrees: 180 becomes about 3.14.
    c.Add(c.New<GenFace>(c.Num(0) * kDeg, rate, offset, 1));
  } else {
    c.Error("AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n");
  }
}

void DLookAround(const Call& c) { c.Add(c.New<ActionLookAround>(c.Num(0), c.Num(1), c.Num(2))); }
void DIgnoreAvoidance(const Call& c) { c.Add(c.New<GenIgnoreAvoidance>((int)c.Raw(0))); }
void DReevaluateGoals(const Call& c) { c.Add(c.New<GenReevaluateGoals>(c.agent)); }
void DRestartPlan(const Call& c) { c.Add(c.New<ActionRestartPlan>(c.Int(0, 0))); }

void DSetMood(const Call& c) {
  // The lock is tested when the plan is built, so a mood action already in the plan does not pass
  // through this test again.
  if (c.agent->mFlags & AiNpc::kFlagMoodLocked) return;
  c.Add(c.New<ActionSetMood>(c.Int(0, 0)));
}

void DScriptCall(const Call& c) { c.Add(c.New<GenScriptCall>(VM::GetFunction(c.Arg(0)))); }
void DPlayVO(const Call& c) { c.Add(c.New<GenPlayVO>(c.Raw(0), c.Raw(1))); }
void DWait(const Call& c) { c.Add(c.New<ActionWait>(c.Num(0))); }

}  // namespace

// The names are what scripts call, so renaming a row breaks the scripts that use it. The count
// goes to DScriptMgr::AddFunction; rows with -1 have optional arguments, which their bodies check
// or fill with defaults. Both creategoal names share one body.
const AiScriptActions::Native AiScriptActions::saNatives[] = {
    {"mov_creategoal", -1, Run<DCreateGoal>},
    {"act_creategoal", -1, Run<DCreateGoal>},
    {"mov_moveto", -1, Run<DMove<MovMoveTo, 5>>},
    {"mov_movetoflexible", -1, Run<DMove<MovMoveToFlexible, 5>>},
    {"mov_directmoveto", -1, Run<DMove<ActionDirectMoveTo, 10>>},
    {"mov_runawayto", -1, Run<DRunAwayTo>},
    {"macro_movetoface", 3, Run<DMacroMoveToFace>},
    {"macro_movetospin", 2, Run<DMacroMoveToSpin>},
    {"mov_setpos", 1, Run<DSetPos>},
    {"mov_setposbackoff", -1, Run<DSetPosBackOff>},
    {"mov_setposclosest", -1, Run<DSetPosClosest>},
    {"mov_setposhome", 0, Run<DSetPosHome>},
    {"mov_setposinteract", 1, Run<DSetPosInteract>},
    {"mov_interact", 1, Run<DInteract>},
    {"mov_jumpto", 4, Run<DJumpTo>},
    {"mov_playanimation", -1, Run<DPlayAnimation>},
    {"mov_playanimations", 4, Run<DPlayAnimations>},
    {"mov_idle", 0, Run<DIdle>},
    {"mov_walkintersection", 1, Run<DWalkIntersection>},
    {"mov_walkroad", 1, Run<DWalkRoad>},
    {"mov_walksection", 1, Run<DWalkSection>},
    {"mov_walksectionfrom", -1, Run<DWalkSectionFrom>},
    {"mov_driveto", -1, Run<DDriveTo>},
    {"mov_drivesection", 0, Run<DDriveSection>},
    {"mov_entervehicle", 4, Run<DEnterVehicle>},
    {"mov_exitvehicle", 1, Run<DExitVehicle>},
    {"mov_stopvehicle", 0, Run<DStopVehicle>},
    {"car_honkhorn", 1, Run<DHonkHorn>},
    {"act_attackmelee", -1, Run<DAttackMelee>},
    {"act_attackcomponent", 1, Run<DRecover<ActAttackComponent>>},
    {"act_conjure", 1, Run<DRecover<ActConjure>>},
    {"act_alert", 2, Run<DAlert>},
    {"act_jumpattack", 1, Run<DRecover<ActJumpAttack>>},
    {"act_fireat", -1, Run<DFireAt>},
    {"act_throw", 4, Run<DThrow>},
    {"act_grapple", 1, Run<DGrapple>},
    {"act_spinattack", 1, Run<DRecover<ActionSpinAttack>>},
    {"act_getstunned", 1, Run<DRecover<ActionGetStunned>>},
    {"act_facefront", 0, Run<DFaceFront>},
    {"gen_face", -1, Run<DFace>},
    {"gen_lookaround", 3, Run<DLookAround>},
    {"gen_ignoreavoidance", 1, Run<DIgnoreAvoidance>},
    {"gen_reevaluategoals", 0, Run<DReevaluateGoals>},
    {"gen_restartplan", -1, Run<DRestartPlan>},
    {"gen_setmood", 1, Run<DSetMood>},
    {"gen_scriptcall", 1, Run<DScriptCall>},
    {"gen_playvo", 2, Run<DPlayVO>},
    {"gen_wait", 1, Run<DWait>},
};
// The header declares the array without a size, so code elsewhere needs this count to walk it.
const int AiScriptActions::sNumNatives = (int)(sizeof saNatives / sizeof saNatives[0]);

// Three groups that reuse the same small numbers: moods 0 to 6, stances 0 and 1, and what the last
// plan did, 0 to 2. A value has a meaning only within its group.
const AiScriptActions::Global AiScriptActions::saGlobals[] = {
    {"mood_default", 0},   {"mood_cautious", 1},    {"mood_afraid", 2},      {"mood_aggressive", 3},
    {"mood_shocked", 4},   {"mood_alert", 5},       {"mood_raining", 6},     {"stand", 0},
    {"crouch", 1},         {"ur_normal_kick", 0},   {"ur_plan_failed", 1},   {"ur_plan_finished", 2},
};
const int AiScriptActions::sNumGlobals = (int)(sizeof saGlobals / sizeof saGlobals[0]);

void AiScriptActions::SetupScriptFunctions() {
  AiCallRecord::Note("AiScriptActions::SetupScriptFunctions");
  // Nothing is kept for later: called too early, it has to be called again once the machine
  // exists.
  if (!VM::IsCreated()) return;
  for (const Native& n : saNatives) DScriptMgr::AddFunction(n.name, n.nargs, n.function, nullptr);
  for (const Global& g : saGlobals) {
    VM::VarType v;
    // Stored as a script number, which is what Call::Int expects: mood_aggressive goes in as 3.0
    // and reaches DSetMood as 3.
    VM::SetNumber(&v, (float)g.value);
    VM::SetVar(Str_Crc32(g.name), &v);
  }
}
