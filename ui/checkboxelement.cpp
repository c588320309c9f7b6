/*
 * Draws the box quad and, while mOn is nonzero, a second quad with the check texture. The script
 * natives read or write mOn, and the next RenderElement shows the change.
 */
#include "ui/checkboxelement.h"

namespace {

NomvexClassTable gCheckBoxClass;

constexpr const char* kIsOnMissing = "*** CheckBoxElement::DIsOn - Error, could not find Nomvex Object ***\n";

CheckBoxElement* Self(int nargs, const char* missingLine) {
  return OverlayElement::ScriptSelfAs<CheckBoxElement>(nargs, missingLine);
}

}  // namespace

// A null check leaves the mark's texture at the default Crc32. The on value is stored as given,
// and any nonzero value counts as on.
CheckBoxElement::CheckBoxElement(const Corvanth::Crc32* name, float x, float y, float height, float width,
                                 int layer, const Corvanth::Crc32* check, int on)
    : OverlayElement(name, x, y, height, width, layer), mCheckTexture(check ? *check : Corvanth::Crc32()), mOn(on) {}

CheckBoxElement::~CheckBoxElement() {}

void CheckBoxElement::RenderElement() {
  // Both quads share these corners and the alpha, so the mark moves and fades with the box.
  f32 c[4][2];
  GetPostEffectCorners(c);
  const f32 colour[4] = {1.0f, 1.0f, 1.0f, mAlpha};
  DrawQuad(mName.Value(), c, colour);
  if (mOn) DrawQuad(mCheckTexture.Value(), c, colour);
}

// ---- Script class ----------------------------------------------------------------------

void CheckBoxElement::DestroyNomvexClass() { gCheckBoxClass.Destroy(); }

VM::VMObject* CheckBoxElement::GetNomvexClass() {
  return gCheckBoxClass.Get([](VM::VMObject* table) {
    AddBaseNomvexFunctions(table, kClassName);
    static const ClassMethod kMethods[] = {
        {"ison", "checkboxelement_ison", 1, &DIsOn},
        {"set", "checkboxelement_set", 2, &DSet},
        {"toggle", "checkboxelement_toggle", 1, &DToggle},
        {"remove", "checkboxelement_remove", 1, &DRemove},
    };
    AddClassMethods(table, kMethods);
  });
}

void CheckBoxElement::DIsOn(int nargs, int result) {
  CheckBoxElement* e = Self(nargs, kIsOnMissing);
  // The nil answer lets a script tell a missing element from a box that is off.
  if (e)
    VM::ReturnBool(result, e->mOn != 0);
  else
    VM::ReturnNil(result);
}

void CheckBoxElement::DSet(int nargs, int) {
  CheckBoxElement* e = Self(nargs, kIsOnMissing);
  if (!e) return;
  const VM::VarType* v = ScriptArg(nargs, 1);
  // Anything but a boolean is refused and mOn keeps its state; numbers are not converted.
  if (v->type != VM::TYPE_BOOLEAN) {
    VM::Error("*** CheckBoxElement::DIsOn - Error, parameter needs to be a boolean value ***\n");
    return;
  }
  e->mOn = v->payload != 0;
}

void CheckBoxElement::DToggle(int nargs, int) {
  // Logical negation brings any stored value back to 0 or 1: an initial 5 becomes 0, then 1.
  if (CheckBoxElement* e = Self(nargs, "*** CheckBoxElement::DToggle - Error, could not find Nomvex Object ***\n"))
    e->mOn = !e->mOn;
}
