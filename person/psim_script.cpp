// The script class "person": every person is a script object whose methods (person:health(),
// person:kill(), ...) read and drive it. Methods are matched by their exact key; each one
// is also known by its own name "person_" + the key in lower case.
#include <cmath>
#include <new>

#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/splinepathcomponent.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/trailcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"
#include "player/vehicle.h"
#include "render/lightstate.h"
#include "resources/descmgr.h"
#include "resources/rominstancestr.h"
#include "script/dscriptmgr.h"

// Lets scripts read and drive a person through native methods. FillClass registers the entries of
// kMethods in the class table, under their key and a lower-case full name. A native finds its
// person through This() and does nothing without one; it takes its arguments through Arg(), where
// index 0 is the person, and writes its answer into the result slot. Changes go to the person's
// fields or through its state changes. Objects worn or shown are streamed: the old one and its
// pending request are dropped first, and the new one arrives later through a PersonSim callback.
NomvexClassTable PersonSim_pClassTable;

namespace {

// mAngle is held in radians and scripts get degrees: 1.5708 goes out as about 90.
constexpr float kRadToDeg = 57.2957763671875f;
// Shared by the user-animation state and the held pose, so body and hair blend at the same rate.
constexpr float kUserAnimBlend = 5.0f;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMarkerLeftHand = 0x61, kMarkerRightHand = 0x62;
constexpr u32 kPowerUp = 0x1628DAAE;
constexpr const char* kReferenceSkeleton = "skel_brumok_01_lod0";

typedef VM::VarType Value;
// Arg() returns a reference to this for a missing argument, so it has to outlive the calls. Its
// zero payload makes an omitted argument read as false, 0.0 or CRC 0 in the methods that check no
// type.
const Value kNil = {VM::TYPE_NIL, 0, 0};

// Argument i of the running method (0 the person); nil past the ones given.
const Value& Arg(int nargs, int i) { return i < nargs ? VM::mpStack[i] : kNil; }
// A name travels as userdata with its 32-bit CRC in the payload, the same form that ReturnName
// sends out.
bool IsName(const Value& v) { return v.type == VM::TYPE_USERDATA; }
bool IsNumber(const Value& v) { return v.type == VM::TYPE_NUMBER; }
bool IsBool(const Value& v) { return v.type == VM::TYPE_BOOLEAN; }
// The raw 32-bit payload of methods that check no type: as a flag, a float, a CRC.
bool PayloadTrue(const Value& v) { return v.payload != 0; }
// The bits are reinterpreted, not converted: payload 0x3F800000 reads as 1.0.
float PayloadFloat(const Value& v) { return VM::BitsFloat(v.payload); }
// A number truncated toward zero, kept inside the integers.
int Truncated(float f) {
  // NaN is the one value that differs from itself, and converting it to int is undefined, so it
  // becomes 0.
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31, so 3e9 gives that value instead of an undefined
  // conversion. The lower bound is exactly representable, and -3e9 gives -2147483648. In between
  // the cast drops the fraction: -2.7 becomes -2.
  if (f >= 2147483520.0f) return 0x7FFFFF80;
  if (f <= -2147483648.0f) return (int)0x80000000;
  return (int)f;
}

// The static cast relies on GetThis being asked for this type's CRC. The result can be null, which
// callers have to test before using it.
PersonSim* This() { return static_cast<PersonSim*>(NomvexObject::GetThis(PersonSim::kTypeCrc)); }

void ReturnName(int result, u32 crc) {
  Value v;
  VM::SetUserdata(&v, crc);
  VM::ReturnValue(result, v);
}

// The field is cleared before the message and the release, so code that runs during either of them
// finds it null and cannot release the same container twice. The stop message goes out while the
// reference is still held. The return value is null on both paths.
ComponentContainer* ReleaseHeld(ComponentContainer*& c, bool stop) {
  if (!c) return nullptr;
  ComponentContainer* held = c;
  c = nullptr;
  if (stop) held->SendMsg(kMsgStop, 1);
  held->Release();
  return nullptr;
}

// ---- Shared by several methods ---------------------------------------------------------------

// A script callback field: a function replaces it (locked while held), nil clears it when
// allowed; anything else is a syntax error and the field stays.
void SetCallback(VM::VMObject*& field, int nargs, int result, bool nilClears, const char* error) {
  // An omitted argument counts as nil here, so calling the setter with nothing clears the field
  // where nilClears is true and is a syntax error where it is false.
  const Value& v = Arg(nargs, 1);
  if (v.type == VM::TYPE_FUNCTION) {
    VM::VMObject* fn = VM::GetFunction(&v);
    if (fn) {
      // The new function is locked before the old one is unlocked. In the other order, setting the
      // function that is already held would leave it for a moment without this field's lock.
      VM::LockObject(fn);
      if (field) VM::UnlockObject(field);
      field = fn;
    }
  } else if (v.type == VM::TYPE_NIL && nilClears) {
    if (field) VM::UnlockObject(field);
    field = nullptr;
  } else {
    // The text is passed as an argument to "%s", so a percent sign in it is not taken for a
    // format.
    VM::Error("%s", error);
  }
  VM::ReturnNil(result);
}

// The user-animation state at once with one animation (no intro, no end).
void SwitchToUserAnim(PersonSim* p, u32 anim, int loops) {
  p->CancelSpinAttack();
  p->mUserAnimLoop = anim;
  p->mUserAnimIn = p->mUserAnimOut = 0;
  p->mUserAnimLoopCount = loops;
  p->mUserAnimBlendRate = kUserAnimBlend;
  // The change of state comes last because the fields above describe the animation it is to play.
  p->ChangeStateNow(PersonSim::kStateUserAnim);
}

// A dress object replaced: the one worn (or still on its way) goes, the new one is asked
// for at the drawn position and kept by its callback.
void ReplaceDress(PersonSim* p, ComponentContainer*& field, ComponentContainerMgr::CreateCallback cb, u32 archetype,
                  bool make) {
  // Cancelling comes first: an earlier request still streaming could otherwise reach the callback
  // later and fill the slot again. The request is found by person and callback, so each dress slot
  // needs a callback of its own.
  ComponentContainerMgr::CancelStreamingContainer(p, cb);
  ReleaseHeld(field, true);
  // Without make the work ends with the slot empty, which is how the remove methods use this. With
  // make the field stays null until the callback delivers the container.
  if (make) ComponentContainerMgr::CreateContainer((int)archetype, &p->mDrawMtx, 1, cb, p, 0, nullptr);
}

// A hint is either held as a container or still on its way, marked by PSF_HINTPENDING. Both stages
// are undone here, and with neither present nothing happens.
void RemoveHint(PersonSim* p) {
  ReleaseHeld(p->mpHintContainer, true);
  if (p->Is(PSF_HINTPENDING)) {
    ComponentContainerMgr::CancelStreamingContainer(p, PersonSim::HintCreationCB);
    p->ClrFlag(PSF_HINTPENDING);
  }
}

// ---- The methods ----------------------------------------------------------------------------------

void DName(int, int result) {
  if (PersonSim* p = This()) ReturnName(result, p->mName);
}

void DPosition(int, int result) {
  PersonSim* p = This();
  if (!p) return;
  Value v;
  // Position and heading go out together in one table; Table2PosAngle reads such a table back in
  // DJumpToDest.
  VM::SetObject(&v, DScriptMgr::PosAngle2Table(&p->mPos, p->mAngle));
  VM::ReturnValue(result, v);
}

void DAngle(int, int result) {
  if (PersonSim* p = This()) VM::ReturnNumber(result, p->mAngle * kRadToDeg);
}

void DHealth(int, int result) {
  if (PersonSim* p = This()) VM::ReturnNumber(result, p->mHealth);
}

void DSetHealth(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (IsNumber(v))
    p->mHealth = VM::GetNumber(&v);
  else
    VM::Error("Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n");
  VM::ReturnNil(result);
}

void DAddHealth(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  // The sum is clamped: 0.9 plus 0.3 gives 1.0, and 0.2 plus -0.5 gives 0.0. Only mHealth is
  // written; reaching 0.0 does not call Kill from here.
  if (IsNumber(v))
    p->mHealth = std::fmin(std::fmax(p->mHealth + VM::GetNumber(&v), 0.0f), 1.0f);
  else
    VM::Error("Error: Syntax is person:addhealth(float); the value should be in the range of 0.0 to 1.0 ***\n");
  VM::ReturnNil(result);
}

void DGender(int, int result) {
  // A person without a character description answers with name 0, so the script still receives a
  // value.
  if (PersonSim* p = This()) ReturnName(result, p->mpCharDesc ? (u32)p->mpCharDesc->gender : 0u);
}

void DKill(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  // nargs counts the person too, so 2 means one script argument. That argument is passed to Kill
  // if it is a name and ignored otherwise; person:kill() has nargs 1 and kills with 0.
  if (nargs == 2) {
    if (IsName(Arg(nargs, 1))) p->Kill((int)Arg(nargs, 1).payload);
  } else {
    p->Kill(0);
  }
  VM::ReturnNil(result);
}

// Both the state and the pointer are tested, because the callers use mpVehicle afterwards with no
// test of their own.
bool InVehicle(const PersonSim* p) { return p->mState == PersonSim::kStateVehicle && p->mpVehicle; }

void DIsVehicle(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  int answer = 0;
  // Outside a vehicle the answer is false before the argument is looked at, so a wrong argument is
  // reported only for a person in a vehicle.
  if (InVehicle(p)) {
    const Value& v = Arg(nargs, 1);
    if (IsName(v))
      answer = p->mpVehicle->HasName((int)v.payload);
    else
      VM::Error("Error: Syntax is person:isvehicle('vehicle_name') ***\n");
  }
  VM::ReturnBool(result, answer);
}

void DVehicle(int, int result) {
  PersonSim* p = This();
  if (!p) return;
  // Nil stands for two cases: the person is not in a vehicle, or the vehicle has no script table.
  VM::VMObject* table = InVehicle(p) ? p->mpVehicle->GetScriptTable() : nullptr;
  if (!table) {
    VM::ReturnNil(result);
    return;
  }
  Value v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

void DFaction(int, int result) {
  if (PersonSim* p = This()) ReturnName(result, p->mpDesc ? (u32)p->mpDesc->triggersGroup : 0u);
}

void DPlayAnim(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& anim = Arg(nargs, 1);
  if (!IsName(anim)) {
    VM::Error("Error: Syntax is person:playanim('anim_name',nloops=[0-x],isShowWeapons=false) ***\n");
    VM::ReturnNil(result);
    return;
  }
  const int s = p->mState;
  // From 0 to 14 this leaves out 1, 3, 6 and 11 to 14, the same states in which FreezePose does
  // not switch; a change to one list belongs in the other. In a refused state the call returns nil
  // without an error.
  const bool allowed = s == 0 || s == 2 || s == 4 || s == 5 || s == 7 || s == 8 || s == 9 || s == 10 || s >= 15;
  if (allowed) {
    const Value& loops = Arg(nargs, 2);
    // The loop count is 1 when it is missing or not a number, and a fraction is dropped: 2.9 plays
    // two loops.
    SwitchToUserAnim(p, anim.payload, IsNumber(loops) ? Truncated(VM::GetNumber(&loops)) : 1);
  }
  VM::ReturnNil(result);
}

// An animation played once over whatever the body plays, its rotations added on (a nod, a
// flinch), whatever state the person is in.
void DPlayAddAnim(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& anim = Arg(nargs, 1);
  if (!IsName(anim)) {
    VM::Error("Error: Syntax is person:playaddanim('anim_name') ***\n");
  } else if (p->mpCharacter) {
    p->mpCharacter->PlayAddAnim(anim.payload);
  }
  VM::ReturnNil(result);
}

void DSheatheWeapon(int, int) {
  PersonSim* p = This();
  if (p && (p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun)) p->ChangeStateNow(7);
}

void DUnsheatheWeapon(int, int) {
  PersonSim* p = This();
  // Pushing a box is accepted here besides idle and run, while sheathing accepts only those two.
  // In other states the call does nothing.
  if (p && (p->mState == PersonSim::kStateIdle || p->mState == PersonSim::kStateRun ||
            p->mState == PersonSim::kStatePushBox))
    p->ChangeStateNow(PersonSim::kStateUnsheatheWeapon);
}

// Each use defines one native tied to one callback field of the person. The two grapple target
// fields pass false for nilClears: nil is a syntax error there and the function already held
// stays.
#define CALLBACK_SETTER(fn, field, nilClears, error) \
  void fn(int nargs, int result) {                   \
    if (PersonSim* p = This()) SetCallback(p->field, nargs, result, nilClears, error); \
  }
CALLBACK_SETTER(DSetAirStompHitCB, mpAirStompHitCB, true, "Error, syntax is person:setairstomphitcallback(function)\n")
CALLBACK_SETTER(DSetMeleeHitCB, mpMeleeHitCB, true, "Error, syntax is person:setmeleehitcallback(function)\n")
CALLBACK_SETTER(DSetChargeRunHitCB, mpChargeRunHitCB, true,
                "Error, syntax is person:setchargerunhitcallback(function)\n")
CALLBACK_SETTER(DSetMagicHitCB, mpMagicHitCB, true, "Error, syntax is person:setmagichitcallback(function)\n")
CALLBACK_SETTER(DSetShockwaveHitCB, mpShockwaveHitCB, true,
                "Error, syntax is person:setshockwavehitcallback(function)\n")
CALLBACK_SETTER(DSetFumesHitCB, mpFumesHitCB, true, "Error, syntax is person:setfumeshitcallback(function)\n")
CALLBACK_SETTER(DSetDeathCB, mpDeathCB, true, "Error, syntax is person:setdeathcallback(function)\n")
CALLBACK_SETTER(DSetGrappleTargetHitCB, mpGrappleTargetHitCB, false,
                "Error, syntax is person:setgrappletargethitcallback(function)\n")
CALLBACK_SETTER(DSetGrappleTargetReachedCB, mpGrappleTargetReachedCB, false,
                "Error, syntax is person:setgrappletargetreachedcallback(function)\n")
CALLBACK_SETTER(DSetHealthChangedCB, mpHealthChangedCB, true,
                "Error, syntax is person:sethealthchangedcallback(function)\n")
#undef CALLBACK_SETTER

void DSetGrappleRange(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (IsNumber(v))
    p->mGrappleRange = VM::GetNumber(&v);
  else
    VM::Error("Error, syntax is person:setgrapplerange(range)\n");
  VM::ReturnNil(result);
}

// A boolean flag method: the flag follows the boolean; anything else is the error.
void BoolMethod(int nargs, const char* error, void (*apply)(PersonSim*, bool)) {
  // The result slot is left to the caller. That is why setnodie and dontrender test This()
  // themselves before returning nil. The person is handed to apply as a parameter because a lambda
  // that captures cannot become a plain function pointer.
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (IsBool(v))
    apply(p, v.payload != 0);
  else
    VM::Error("%s", error);
}

void DSetNoDie(int nargs, int result) {
  if (!This()) return;
  BoolMethod(nargs, "Error, syntax is person:setnodie(true/false)\n", [](PersonSim* p, bool on) { p->Set(PSF_NODIE, on); });
  VM::ReturnNil(result);
}

void DInZone(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  // A wrong argument is reported and also answered with false, so a script condition still gets a
  // boolean.
  if (!IsName(v)) {
    VM::Error("Error, syntax is person:inzone('zone_name')\n");
    VM::ReturnBool(result, 0);
    return;
  }
  VM::ReturnBool(result, p->IsInZone((int)v.payload));
}

void DDontRender(int nargs, int result) {
  if (!This()) return;
  BoolMethod(nargs, "Error: Syntax is person:dontrender(true/false) ***\n",
             [](PersonSim* p, bool on) { p->SetDontRender(on ? 1 : 0); });
  VM::ReturnNil(result);
}

void DFreeze(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  // No type is checked, so person:freeze() without an argument unfreezes: nil has payload 0.
  if (PayloadTrue(Arg(nargs, 1))) {
    p->SetFlag(PSF_SCRIPTFROZEN);
    p->Freeze();
  } else {
    p->ClrFlag(PSF_SCRIPTFROZEN);
    p->Unfreeze();
  }
  VM::ReturnNil(result);
}

// One pose held: the animation asked for at the phase, the state switched to the user
// animation, the body (and the hair body with its paired animation) updated at once.
void FreezePose(PersonSim* p, u32 anim, float phase) {
  p->SetFlag(PSF_SCRIPTFROZEN);
  // The phase is not among the arguments of the PlayAnim call below, and FreezeAnimCB is given
  // just the person, so the phase is stored there before the animation is asked for.
  p->mFreezePosePhase = phase;
  p->Freeze();
  Character* body = p->mpCharacter;
  if (body)
    body->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::FreezeAnimCB, p, kUserAnimBlend, 0, nullptr, nullptr);
  // These states are kept as they are, though the body has already been asked for the animation
  // above. From the others the person moves to the user-animation state.
  switch (p->mState) {
    case 1:
    case 3:
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
      break;
    default:
      SwitchToUserAnim(p, anim, 1);
      break;
  }
  p->SetFlag(PSF_POSEFROZEN);
  // Without a body the person is still frozen and flagged; what follows concerns the visible
  // models.
  if (!body) return;
  body->mfHoldTime = phase;
  body->mbHoldPose = 1;
  if (p->mpLightState) p->mpLightState->Update(&p->mPos, 1.0f);
  // The pose is applied here just for a body that is loaded. One still loading keeps the hold time
  // and flag set above.
  if (body->IsLoaded()) {
    body->SetUp();
    body->Update(&p->mDrawMtx, p->mDt, 0.0f, 0);
  }
  Character* hair = p->mpHairCharacter;
  const u32 hairAnim = p->HairAnimFor(anim);
  if (!hair || hairAnim == PersonSim::kNoHairAnim) return;  // no paired animation: the hair keeps its own
  // The hair gets no callback; its hold time and flag are set directly below, with the same phase
  // as the body so that the two match.
  hair->PlayAnim(hairAnim, 0, nullptr, 0.0f, nullptr, nullptr, kUserAnimBlend, 0, nullptr, nullptr);
  hair->mfHoldTime = phase;
  hair->mbHoldPose = 1;
  if (hair->IsLoaded()) {
    hair->SetUp();
    hair->Update(&p->mHairMtx, p->mDt, 0.0f, 0);
  }
}

void DFreezePose(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  // Neither argument is checked for its type. A missing phase reads as 0.0 and holds the pose at
  // time 0.
  FreezePose(p, Arg(nargs, 1).payload, PayloadFloat(Arg(nargs, 2)));
  VM::ReturnNil(result);
}

void DJumpToDest(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value &dest = Arg(nargs, 1), &spline = Arg(nargs, 2), &height = Arg(nargs, 3);
  VM::VMObject* table = VM::GetTable(&dest);
  // All three arguments are tested before the table is read, so a wrong call reports the syntax
  // and starts no jump.
  if (!table || !IsName(spline) || !IsNumber(height)) {
    VM::Error("Error: Syntax is person:jumptodest(dest, splineid, height)\n");
  } else {
    V_t pos;
    // The null says that the angle is not wanted; the jump takes just the position.
    DScriptMgr::Table2PosAngle(table, &pos, nullptr);
    p->DoJumpToDest(&pos, (int)spline.payload, VM::GetNumber(&height));
  }
  VM::ReturnNil(result);
}

void DSetCurrentSpline(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  if (!IsName(v)) {
    // The cast gives null both for another kind of locomotion and for a person with none, and the
    // call then does nothing. The spline also stays as it was when no container has that name or
    // the container has no spline component.
    VM::Error("Error: Syntax is person:setcurrentspline(splineid)\n");
  } else if (auto* loco = dynamic_cast<HavokSplineLocoMotion*>(p->mpLocoMotion)) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer((int)v.payload);
    Component* spline = c ? c->GetComponentByType(SplinePathComponent::kType) : nullptr;
    if (spline) loco->SetLedgeSpline(static_cast<SplinePathComponent*>(spline));
  }
  VM::ReturnNil(result);
}

void DIsDead(int, int result) {
  if (PersonSim* p = This()) VM::ReturnBool(result, p->mState == PersonSim::kStateDead);
}

void DUseAlternateSounds(int nargs, int) {
  if (!This()) return;
  BoolMethod(nargs, "Error: Syntax is person:usealternatesounds(true/false) ***\n",
             [](PersonSim* p, bool on) { p->Set(PSF_ALTSOUNDS, on); });
}

void DSetWeapon(int nargs, int) {
  PersonSim* p = This();
  if (!p) return;
  // The weapon in hand goes before the arguments are looked at, so a call without a valid name
  // leaves the person unarmed with mWeaponId 0.
  ReleaseHeld(p->mpWeaponContainer, false);
  p->HoldWeapon(nullptr);
  p->mWeaponId = 0;
  // The person is not counted: setweapon('x') has nargs 2, so given is 1 and the offset is reset
  // to 0. An offset that is not a number is reported and the former offset stays; the weapon is
  // still made.
  const int given = nargs - 1;
  if (given == 1) {
    p->mWeaponOffset = 0.0f;
  } else if (given == 2) {
    const Value& offset = Arg(nargs, 2);
    if (IsNumber(offset))
      p->mWeaponOffset = VM::GetNumber(&offset);
    else
      VM::Error("Error: Syntax is person:setweapon(weapon_name, offset) ***\n");
  } else {
    VM::Error("Error: Expected 1 or 2 parameters! ***\n");
  }
  const Value& name = Arg(nargs, 1);
  if (!IsName(name)) return;
  ComponentContainer* c = p->MakeInHand(name.payload, kMarkerRightHand, false);
  if (!c) return;
  p->HoldWeapon(c);
  // Set after the container exists, so a creation that fails leaves the id at 0.
  p->mWeaponId = name.payload;
}

void DSetTool(int nargs, int) {
  PersonSim* p = This();
  if (!p) return;
  const Value& name = Arg(nargs, 1);
  // Tested before the release, unlike in DSetWeapon: a wrong argument leaves the present tool in
  // hand.
  if (!IsName(name)) return;
  ReleaseHeld(p->mpToolContainer, false);
  p->mToolId = 0;
  p->mpToolContainer = p->MakeInHand(name.payload, kMarkerLeftHand, false);
  if (p->mpToolContainer) p->mToolId = name.payload;
}

void DSetShockwaveEffect(int nargs, int) {
  PersonSim* p = This();
  if (!p) return;
  ReleaseHeld(p->mpAttackEffect, false);
  const u32 archetype = Arg(nargs, 1).payload;
  // Archetype 0, which is also what a missing argument gives, just removes the effect. The
  // container is returned directly here, so there is no pending request to cancel.
  if (archetype) p->mpAttackEffect = ComponentContainerMgr::CreateContainer(&p->mMtx, (int)archetype, 1, 0, 0, nullptr);
}

void DSetHintComponent(int nargs, int) {
  PersonSim* p = This();
  if (!p) return;
  // Removes a hint that is shown and cancels one still streaming, so the person has one hint at a
  // time.
  RemoveHint(p);
  p->mHintHeight = PayloadFloat(Arg(nargs, 2));
  // A copy, so that raising the hint does not move the person: element 13 is the vertical part of
  // the matrix's translation.
  Mtx_t at = p->mMtx;
  at.m[13] += p->mHintHeight;
  // Raised before the request is made, so the flag is already up whenever the callback runs, and
  // RemoveHint can tell that there is something to cancel.
  p->SetFlag(PSF_HINTPENDING);
  // Deleted once let go of: the person holds the only reference.
  ComponentContainerMgr::CreateContainer((int)Arg(nargs, 1).payload, &at, 1, PersonSim::HintCreationCB, p, 0, nullptr);
}

void DCancelHintComponent(int, int) {
  if (PersonSim* p = This()) RemoveHint(p);
}

void DSetHairStyle(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const auto* hair =
      static_cast<const PersonSimHairDesc*>(DescMgr::FindID(Arg(nargs, 1).payload, (int)kPersonSimHairDescType));
  // Two lookups in a row: the hair description names the character description of its model. If
  // either is not found, the present hair stays.
  const auto* body =
      hair ? static_cast<const CharacterDesc*>(DescMgr::FindID(hair->hairHairchardesc, (int)kCharacterDescType))
           : nullptr;
  if (body) {
    // The old hair is deleted only once both descriptions are known. If the allocation fails the
    // pointer becomes null, which FreezePose and DSetTextureColor test for.
    delete p->mpHairCharacter;
    p->mpHairCharacter = new (std::nothrow)
        Character(body, (int)(u32)hair->hairHairanimdesc, kReferenceSkeleton, nullptr, nullptr, -1);
    p->mpHairDesc = hair;
  }
  VM::ReturnNil(result);
}

// The member pointer picks the slot, so one body serves earrings, head gear and arm band, both for
// setting and removing. The callback has to be the one that belongs to the slot, since
// ReplaceDress cancels by it. With make false the archetype is not used.
void Dress(int nargs, int result, ComponentContainer* PersonSim::*field, ComponentContainerMgr::CreateCallback cb,
           bool make) {
  PersonSim* p = This();
  if (!p) return;
  ReplaceDress(p, p->*field, cb, Arg(nargs, 1).payload, make);
  VM::ReturnNil(result);
}

void DSetEarrings(int nargs, int result) { Dress(nargs, result, &PersonSim::mpEarring, PersonSim::EarringCB, true); }
void DRemoveEarrings(int nargs, int result) {
  Dress(nargs, result, &PersonSim::mpEarring, PersonSim::EarringCB, false);
}
void DSetHeadGear(int nargs, int result) { Dress(nargs, result, &PersonSim::mpHeadGear, PersonSim::HeadGearCB, true); }
void DRemoveHeadGear(int nargs, int result) {
  Dress(nargs, result, &PersonSim::mpHeadGear, PersonSim::HeadGearCB, false);
}
void DSetArmBand(int nargs, int result) { Dress(nargs, result, &PersonSim::mpArmBand, PersonSim::ArmBandCB, true); }
void DRemoveArmBand(int nargs, int result) { Dress(nargs, result, &PersonSim::mpArmBand, PersonSim::ArmBandCB, false); }

void DAttachObject(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const int given = nargs - 1;
  if (given == 2 || given == 3) {
    // There is one request slot per person, and its address is given to the callback. A second
    // request would overwrite the marker and archetype of the first while that is still streaming,
    // so it is refused.
    if (p->mNumAttachRequests > 0) {
      VM::Error("person:attachobject - an object is still being attached; this one is refused\n");
    } else {
      // The script gives the marker first and the archetype second; the request stores them the
      // other way round.
      p->mAttachRequest = PersonSim::AttachRequest{p, Arg(nargs, 2).payload,
                                                   SkelMarker_GetSkelMarker((int)Arg(nargs, 1).payload)};
      const int option = given == 3 ? (int)Arg(nargs, 3).payload : 1;
      // Counted before the container is asked for, so the callback finds the request already
      // registered.
      ++p->mNumAttachRequests;
      ComponentContainerMgr::CreateContainer((int)p->mAttachRequest.archetype, &p->mDrawMtx, option,
                                             PersonSim::AttachObjectCB, &p->mAttachRequest, 0, nullptr);
    }
  }
  VM::ReturnNil(result);
}

void DDetachObject(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  // At least the first argument is needed, otherwise nothing is detached; a missing second one is
  // passed as 0.
  if (nargs >= 2) p->RemoveAttachedObject((int)Arg(nargs, 1).payload, nargs >= 3 ? (int)Arg(nargs, 2).payload : 0);
  VM::ReturnNil(result);
}

void DSetCharStyle(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value& v = Arg(nargs, 1);
  // Also the fallback: an argument that is not a number is reported and style 0 is applied.
  int index = 0;
  if (IsNumber(v))
    index = Truncated(VM::GetNumber(&v));
  else
    VM::Error("Error: Syntax is person:setcharstyle(style) ***\n");
  if (p->mpCharacter) p->mpCharacter->ChangeTextureIndex(index);
  VM::ReturnNil(result);
}

void DSetTextureColor(int nargs, int result) {
  PersonSim* p = This();
  if (!p) return;
  const Value &dst = Arg(nargs, 1), &src = Arg(nargs, 2), &range = Arg(nargs, 3), &hair = Arg(nargs, 4);
  if (!IsName(dst) || !IsName(src) || !IsName(range) || !IsNumber(hair))
    VM::Error("Error: Syntax is person:settexturecolor(dst, src, blendrange, ishair) \n");
  // A number is compared by value, since -0.0 has a non-zero payload; other types go by their
  // payload, so true selects the hair. The syntax error above does not end the call.
  const bool onHair = IsNumber(hair) ? VM::GetNumber(&hair) != 0.0f : hair.payload != 0;
  Character* body = onHair ? p->mpHairCharacter : p->mpCharacter;
  if (body) body->BlendTexture(dst.payload, src.payload, range.payload);
  VM::ReturnNil(result);
}

void DSetAlpha(int nargs, int) {
  PersonSim* p = This();
  // The payload is taken as a float without a type check, so a missing argument sets alpha 0.0.
  if (p && p->mpCharacter) p->mpCharacter->SetAlpha(PayloadFloat(Arg(nargs, 1)));
}

void DEnablePowerUp(int nargs, int) {
  PersonSim* p = This();
  // One power-up name is accepted, and it stands for bit 0 of mPowerUps. The name alone switches
  // the bit on; with a third value its payload decides. The other bits are kept.
  if (!p || Arg(nargs, 1).payload != kPowerUp) return;
  if (nargs == 2)
    p->mPowerUps |= 1u;
  else if (nargs == 3)
    p->mPowerUps = PayloadTrue(Arg(nargs, 2)) ? (p->mPowerUps | 1u) : (p->mPowerUps & ~1u);
}

void DChangeAnimTable(int nargs, int) {
  if (PersonSim* p = This()) p->ChangeAnimTable((int)Arg(nargs, 1).payload);
}

void DKnockBack(int, int) {
  // With no direction DoKnockBack throws the person backward, against the third axis of its
  // matrix. It accepts six states and just marks the knock-back as pending.
  if (PersonSim* p = This()) p->DoKnockBack(nullptr, nullptr);
}

void DSetInvulnerable(int nargs, int) {
  // The payload decides without a type check, so a call with no argument clears the flag.
  if (PersonSim* p = This()) p->Set(PSF_INVULNERABLE, PayloadTrue(Arg(nargs, 1)));
}

void DSetAllowTurningAnims(int nargs, int) {
  if (PersonSim* p = This()) p->Set(PSF_ALLOWTURNINGANIMS, PayloadTrue(Arg(nargs, 1)));
}

// The count includes the person: "name" has 1, and "freezepose" with its two arguments has 3. -1
// marks the methods that take a varying number and look at what was given.
struct Method {
  const char* key;
  int count;
  VM::Native native;
};

// In the order the table is filled.
const Method kMethods[] = {
    {"name", 1, DName},
    {"position", 1, DPosition},
    {"angle", 1, DAngle},
    {"health", 1, DHealth},
    {"sethealth", 2, DSetHealth},
    {"addhealth", 2, DAddHealth},
    {"gender", 1, DGender},
    {"kill", -1, DKill},
    {"isvehicle", 2, DIsVehicle},
    {"vehicle", 1, DVehicle},
    {"faction", 1, DFaction},
    {"playanim", -1, DPlayAnim},
    {"sheatheweapon", 1, DSheatheWeapon},
    {"unsheatheweapon", 1, DUnsheatheWeapon},
    {"setairstomphitcallback", 2, DSetAirStompHitCB},
    {"setmeleehitcallback", 2, DSetMeleeHitCB},
    {"setchargerunhitcallback", 2, DSetChargeRunHitCB},
    {"setmagichitcallback", 2, DSetMagicHitCB},
    {"setshockwavehitcallback", 2, DSetShockwaveHitCB},
    {"setfumeshitcallback", 2, DSetFumesHitCB},
    {"setdeathcallback", 2, DSetDeathCB},
    {"setgrapplerange", 2, DSetGrappleRange},
    {"setgrappletargethitcb", 2, DSetGrappleTargetHitCB},
    {"setgrappletargetreachedcb", 2, DSetGrappleTargetReachedCB},
    {"setnodie", 2, DSetNoDie},
    {"inzone", 2, DInZone},
    {"dontrender", 2, DDontRender},
    {"freeze", 2, DFreeze},
    {"freezepose", 3, DFreezePose},
    {"jumptodest", 4, DJumpToDest},
    {"setcurrentspline", 2, DSetCurrentSpline},
    {"isdead", 1, DIsDead},
    {"usealternatesounds", 2, DUseAlternateSounds},
    {"setweapon", -1, DSetWeapon},
    {"settool", 2, DSetTool},
    {"setshockwaveeffect", 2, DSetShockwaveEffect},
    {"sethintcomponent", 3, DSetHintComponent},
    {"cancelhintcomponent", 1, DCancelHintComponent},
    {"sethairstyle", 2, DSetHairStyle},
    {"setearrings", 2, DSetEarrings},
    {"removeearrings", 1, DRemoveEarrings},
    {"setheadgear", 2, DSetHeadGear},
    {"removeheadgear", 1, DRemoveHeadGear},
    {"setarmband", 2, DSetArmBand},
    {"removearmband", 1, DRemoveArmBand},
    {"attachobject", -1, DAttachObject},
    {"detachobject", -1, DDetachObject},
    {"setcharstyle", 2, DSetCharStyle},
    {"settexturecolor", 5, DSetTextureColor},
    {"setalpha", 2, DSetAlpha},
    {"sethealthchangedcallback", 2, DSetHealthChangedCB},
    {"enablepowerup", -1, DEnablePowerUp},
    {"changeanimtable", 2, DChangeAnimTable},
    {"KnockBack", 1, DKnockBack},
    {"setinvulnerable", 2, DSetInvulnerable},
    {"setallowturninganims", 2, DSetAllowTurningAnims},
    // The game's own, after the person's 56.
    {"playaddanim", 2, DPlayAddAnim},
};
// Adding or removing a method means changing this number too.
static_assert(sizeof kMethods / sizeof kMethods[0] == 57);

void FillClass(VM::VMObject* table) {
  for (const Method& m : kMethods) {
    char full[64] = "person_";
    // Writing starts right after the seven characters of "person_". The loop stops at index 63 to
    // leave room for the end mark, so a key can add up to 56 characters and a longer one is cut.
    // "KnockBack" becomes "person_knockback" here, while the key is registered with its capitals.
    int n = 7;
    for (const char* k = m.key; *k && n < (int)sizeof full - 1; ++k, ++n)
      full[n] = (*k >= 'A' && *k <= 'Z') ? (char)(*k - 'A' + 'a') : *k;
    full[n] = 0;
    DScriptMgr::AddClassFunction(table, m.key, full, m.count, m.native, nullptr);
  }
}

}  // namespace

// FillClass is handed over as the function that fills the table, which keeps the method list
// private to these sources.
VM::VMObject* PersonSim::GetNomvexClass() { return PersonSim_pClassTable.Get(FillClass); }

void PersonSim::DestroyNomvexClass() { PersonSim_pClassTable.Destroy(); }
