/*
 * While enabled, tests two pointers against a rectangle and turns the result into script calls:
 * the hover function when the hovered state changes, the click function on a press while a pointer
 * is inside. The script natives work the other way: they find the button through argument 0, check
 * what they were given and write the fields that the next Update reads. Both sides share the user
 * data, which is passed to the two functions. Its script object is held by reference, so it must
 * change through SetUserData and not by assignment.
 */
#include "ui/buttonelement.h"

#include "core/input.h"
#include "ui/overlay.h"

namespace {

NomvexClassTable gClass;

// Arg hands out its address for an absent argument, so callers can read a type without a null
// test.
const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

// Argument i of the running native; nil when the call gave fewer.
const VM::VarType* Arg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNil; }

// Values whose script object the button holds while it keeps them.
bool HoldsObject(const VM::VarType& v) {
  return v.type == VM::TYPE_STRING || v.type == VM::TYPE_TABLE || v.type == VM::TYPE_FUNCTION;
}

// The button of argument 0, or null after the method's error line.
ButtonElement* Self(int nargs, const char* method) {
  // The static_cast below checks nothing itself, so the type CRC passed here is what ties the
  // object to this class.
  NomvexObject* o = NomvexObject::GetThis(Arg(nargs, 0), ButtonElement::kTypeCrc);
  if (!o) VM::Error("*** ButtonElement::%s - Error, could not find Nomvex Object ***\n", method);
  return static_cast<ButtonElement*>(o);
}

// Argument i as a number; false after the method's error line when it is not one.
bool NumberArg(int nargs, int i, const char* method, float* out) {
  const VM::VarType* v = Arg(nargs, i);
  // A missing argument arrives as nil and fails here too. *out is not written on failure, so
  // callers must test the result before reading it.
  if (v->type != VM::TYPE_NUMBER) {
    VM::Error("*** ButtonElement::%s - Error, value passed in is not a number ***\n", method);
    return false;
  }
  *out = VM::GetNumber(v);
  return true;
}

// A one-number setter: field = scale x argument 1.
void SetField(int nargs, const char* method, f32 ButtonElement::*field, f32 scale) {
  ButtonElement* b = Self(nargs, method);
  float v;
  if (b && NumberArg(nargs, 1, method, &v)) b->*field = v * scale;
}

// The pointer of an input in screen units, (-1, -1) without an input or a valid pointer.
void PointOf(const Input* in, f32* x, f32* y) {
  *x = *y = -1.0f;
  // The pointer runs from -1 to 1 on both axes with y downward: x 0 gives 320, y -1 gives 480 (the
  // top) and y 1 gives 0 (the bottom).
  if (!in || !in->pointerValid) return;
  *x = 640.0f * (1.0f + in->pointerX) * 0.5f;
  *y = 480.0f * (in->pointerY - 1.0f) / -2.0f;
}

// Indexed by ButtonElement::Choice, so the order must follow that enum.
constexpr u32 kChoiceBits[4] = {kInputA, kInputB, kInputZ, kInputC};

}  // namespace

ButtonElement::ButtonElement(float x, float y, float width, float height, int hoverCrc, int clickCrc,
                             int buttonChoice)
    : mX(x),
      mY(y),
      mWidth(width),
      mHeight(height),
      mEnabled(1),
      mHovered(0),
      mHoverFunc((u32)hoverCrc),
      mClickFunc((u32)clickCrc),
      mButtonChoice(buttonChoice),
      mUserData(kNil) {}

// Storing nil releases the reference to the object held until now.
ButtonElement::~ButtonElement() { SetUserData(kNil); }

int ButtonElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* ButtonElement::GetNomvexClass() {
  return gClass.Get([](VM::VMObject* table) {
    struct Method {
      const char* name;
      const char* label;
      int nargs;
      VM::Native native;
    };
    // The counts include the object itself as argument 0, so setpos has 3. setuserdata is
    // registered with -1, and its native looks at the argument count itself.
    static const Method kMethods[] = {
        {"setenabled", "buttonelement_setenabled", 2, &DSetEnabled},
        {"remove", "buttonelement_remove", 1, &DRemove},
        {"setpos", "buttonelement_setpos", 3, &DSetPos},
        {"setxpos", "buttonelement_setxpos", 2, &DSetXPos},
        {"setypos", "buttonelement_setypos", 2, &DSetYPos},
        {"setheight", "buttonelement_setheight", 2, &DSetHeight},
        {"setwidth", "buttonelement_setwidth", 2, &DSetWidth},
        {"setuserdata", "buttonelement_setuserdata", -1, &DSetUserData},
        {"setcallbacks", "buttonelement_setcallbacks", 3, &DSetCallbacks},
    };
    for (const Method& m : kMethods) DScriptMgr::AddClassFunction(table, m.name, m.label, m.nargs, m.native, nullptr);
  });
}

void ButtonElement::DestroyNomvexClass() { gClass.Destroy(); }

void ButtonElement::SetUserData(const VM::VarType& v) {
  // The machine may have gone (and every object with it) before the last button.
  const bool live = VM::IsCreated();
  VM::VarType value = live ? v : kNil;
  if (HoldsObject(value)) {
    // A value whose object cannot be found is stored as nil, so that a later release matches a
    // lock taken here.
    if (VM::VMObject* o = VM::GetObject(&value))
      VM::LockObject(o);
    else
      value = kNil;
  }
  const VM::VarType old = mUserData;
  mUserData = value;
  // The release comes after the new value is locked and stored: when both are the same object,
  // releasing first could drop its last reference.
  if (live && HoldsObject(old)) VM::DecreaseObjectRef(&old);
}

void ButtonElement::CallHover(int left) {
  if (!mHoverFunc) return;
  VM::VarType args[2];
  VM::SetNumber(&args[0], (float)left);
  args[1] = mUserData;
  DScriptMgr::CallWithArgs(mHoverFunc, args, mUserData.type == VM::TYPE_NIL ? 1 : 2);
}

void ButtonElement::Update(Input* player1, Input* player2, float) {
  // mHovered keeps its value while the button is disabled; DSetEnabled is what clears it.
  if (!mEnabled) return;
  f32 px[2], py[2];
  PointOf(player1, &px[0], &py[0]);
  PointOf(player2, &px[1], &py[1]);
  bool inside = false;
  // Edges count as inside: x 100 with width 50 accepts 100 to 150. Both pointers share one hovered
  // flag, so a second pointer arriving, or one of two leaving, causes no hover call.
  for (int p = 0; p < 2 && !inside; ++p)
    inside = px[p] >= mX && px[p] <= mX + mWidth && py[p] >= mY && py[p] <= mY + mHeight;
  if (!inside) {
    if (mHovered) CallHover(1);
    mHovered = 0;
    return;
  }
  if (!mHovered) CallHover(0);
  mHovered = 1;
  // The range test guards the table index; a choice outside 0 to 3 gives no bit and therefore no
  // click.
  const u32 bit = mButtonChoice >= 0 && mButtonChoice < 4 ? kChoiceBits[mButtonChoice] : 0;
  const bool clicked = bit && ((player1 && (player1->pressed & bit)) || (player2 && (player2->pressed & bit)));
  if (!clicked || !mClickFunc) return;
  // With nil user data the function is called with no arguments instead of a nil one.
  DScriptMgr::CallWithArgs(mClickFunc, &mUserData, mUserData.type == VM::TYPE_NIL ? 0 : 1);
}

// ---- Script methods --------------------------------------------------------------------

void ButtonElement::DSetEnabled(int nargs, int) {
  ButtonElement* b = Self(nargs, "DSetEnabled");
  if (!b) return;
  const VM::VarType* v = Arg(nargs, 1);
  if (v->type != VM::TYPE_BOOLEAN) {
    VM::Error("*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***\n");
    return;
  }
  b->mEnabled = (s32)v->payload;
  // With the flag cleared, a pointer already over the button counts as entering at the next
  // enabled update. Disabling a hovered button makes no "left" call.
  b->mHovered = 0;
}

void ButtonElement::DRemove(int nargs, int) {
  ButtonElement* b = Self(nargs, "DRemove");
  if (!b) return;
  // Disabled first, so a later Update on this button would return before calling any script.
  b->mEnabled = 0;
  Overlay::RemoveButtonElement(b);
}

void ButtonElement::DSetPos(int nargs, int) {
  ButtonElement* b = Self(nargs, "DSetXPos");
  float x, y;
  // Both numbers are read before either is stored, so a bad y leaves x unchanged too. Arguments
  // 0.5 and 0.25 give 320 and 120.
  if (!b || !NumberArg(nargs, 1, "DSetXPos", &x) || !NumberArg(nargs, 2, "DSetXPos", &y)) return;
  b->mX = 640.0f * x;
  b->mY = 480.0f * y;
}

void ButtonElement::DSetXPos(int nargs, int) { SetField(nargs, "DSetXPos", &ButtonElement::mX, 640.0f); }
void ButtonElement::DSetYPos(int nargs, int) { SetField(nargs, "DSetYPos", &ButtonElement::mY, 480.0f); }
void ButtonElement::DSetHeight(int nargs, int) { SetField(nargs, "DSetHeight", &ButtonElement::mHeight, 480.0f); }
void ButtonElement::DSetWidth(int nargs, int) { SetField(nargs, "DSetWidth", &ButtonElement::mWidth, 640.0f); }

void ButtonElement::DSetUserData(int nargs, int) {
  ButtonElement* b = static_cast<ButtonElement*>(NomvexObject::GetThis(Arg(nargs, 0), kTypeCrc));
  // Any count other than 2 clears the user data, so calling with the object alone is how a script
  // unsets it.
  if (b) b->SetUserData(nargs == 2 ? *Arg(nargs, 1) : kNil);
}

void ButtonElement::DSetCallbacks(int nargs, int) {
  ButtonElement* b = static_cast<ButtonElement*>(NomvexObject::GetThis(Arg(nargs, 0), kTypeCrc));
  if (!b) return;
  // Each function is replaced only by an argument of this type; anything else keeps the current
  // one, so a script can change just one of the two.
  if (Arg(nargs, 1)->type == VM::TYPE_USERDATA) b->mHoverFunc = Arg(nargs, 1)->payload;
  if (Arg(nargs, 2)->type == VM::TYPE_USERDATA) b->mClickFunc = Arg(nargs, 2)->payload;
}
