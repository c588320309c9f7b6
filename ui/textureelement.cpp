/*
 * Draws a textured element that can grow and shrink about its centre. Enabling expansion records
 * the present rectangle, and a script then chooses the direction; each Update steps the scale
 * towards its target and works out the rectangle from the recorded one, so rounding errors in it
 * do not build up. After a step, one script callback shared by the texture elements is called with
 * the element's table. A generation number ties that callback to the script machine it was set
 * under.
 */
#include "ui/textureelement.h"

#include <new>

VM::VMObject* TextureElement::gp_expansionCB = nullptr;

namespace {

NomvexClassTable gTextureClass;
u32 gCallbackGeneration = 0;  // the machine the callback belongs to

TextureElement* Self(int nargs) {
  return static_cast<TextureElement*>(OverlayElement::ScriptSelf(nargs, TextureElement::kTypeCrc, nullptr));
}

// Calls the shared callback with the element's table.
void CallExpansionCB(TextureElement* e) {
  VM::VMObject* fn = TextureElement::gp_expansionCB;
  // Once the machine's generation has changed, the stored pointer belongs to an earlier machine,
  // so it is not called.
  if (!fn || !VM::IsCreated() || gCallbackGeneration != VM::mnGeneration) return;
  VM::VMObject* table = e->GetNomvexTable();
  if (!table) return;
  const int base = VM::mnSafeStackIndex;
  // The call needs one stack slot, for its only argument.
  if (VM::mvBase + base + 1 > VM::kStackSize) {
    VM::Error("TextureElement - Error, no room on the value stack to call the expansion callback");
    return;
  }
  VM::SetObject(&VM::mpStack[base], table);
  VM::Call(fn, base, 1, -1);
}

}  // namespace

// With mSpeed 4, dt 0.05 and mMaxScale 1.5, growth goes 1, 1.2, 1.4, 1.5. The clamp lands exactly
// on the target, which is what lets the inequality test in Update stop the steps.
void ExpansionStruct::UpdateExpansion(TextureElement* element, float dt) {
  const f32 centreX = mRefX + mRefWidth / 2.0f;
  const f32 centreY = mRefY + mRefHeight / 2.0f;
  const f32 step = dt * mSpeed;
  if (mExpanded) {
    if (mScale >= mMaxScale) return;
    mScale += step;
    if (mScale > mMaxScale) mScale = mMaxScale;
  } else {
    if (mScale <= 1.0f) return;
    mScale -= step;
    if (mScale < 1.0f) mScale = 1.0f;
  }
  // The size changes about the recorded centre: mRefX 100 and mRefWidth 40 at scale 1.5 give mX 90
  // and mWidth 60.
  element->mX = centreX - mScale * mRefWidth / 2.0f;
  element->UpdateEffects();
  element->mY = centreY - mScale * mRefHeight / 2.0f;
  element->UpdateEffects();
  element->mWidth = mScale * mRefWidth;
  element->UpdateEffects();
  element->mHeight = mScale * mRefHeight;
  element->UpdateEffects();
  // This must stay last: the script may call enableexpanding with nil, which deletes this struct,
  // so no member may be touched afterwards.
  CallExpansionCB(element);
}

TextureElement::TextureElement(const Corvanth::Crc32* texture, float x, float y, float height, float width, int layer)
    : OverlayElement(texture, x, y, height, width, layer),
      mSecondTexture(0),
      mTextureMode(kModeQuad),
      mpExpansion(nullptr) {}

TextureElement::~TextureElement() {
  delete mpExpansion;
  mpExpansion = nullptr;
}

int TextureElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || OverlayElement::IsNomvexType(typeCrc); }

void TextureElement::RenderElement() { DrawTextureMode(mTextureMode, mName.Value(), mSecondTexture); }

void TextureElement::Update(Input* input, float dt, int menuActive) {
  OverlayElement::Update(input, dt, menuActive);
  ExpansionStruct* x = mpExpansion;
  // At the target nothing is written, so scripts can move the element; during a movement each step
  // overwrites its position and size.
  if (x && x->mScale != (x->mExpanded ? x->mMaxScale : 1.0f)) x->UpdateExpansion(this, dt);
}

bool TextureElement::EnableExpanding(float maxScale, float speed) {
  if (mpExpansion) return false;
  // The present rectangle becomes the one for scale 1. Expansion starts collapsed, so nothing
  // moves until setexpanded.
  mpExpansion = new (std::nothrow) ExpansionStruct{mX, mY, mWidth, mHeight, maxScale, 1.0f, speed, 0};
  return mpExpansion != nullptr;
}

void TextureElement::DisableExpanding() {
  ExpansionStruct* x = mpExpansion;
  if (!x) return;
  // The recorded rectangle is put back before the struct is freed, so an element stopped halfway
  // does not stay enlarged.
  mX = x->mRefX;
  UpdateEffects();
  mY = x->mRefY;
  UpdateEffects();
  mWidth = x->mRefWidth;
  UpdateEffects();
  mHeight = x->mRefHeight;
  UpdateEffects();
  delete x;
  mpExpansion = nullptr;
}

void TextureElement::SetExpansionCB(VM::VMObject* function) {
  // The unlock pairs with the lock taken below, and is made only in the machine that took it.
  if (gp_expansionCB && VM::IsCreated() && gCallbackGeneration == VM::mnGeneration) VM::UnlockObject(gp_expansionCB);
  gp_expansionCB = function;
  if (!function) return;
  VM::LockObject(function);
  gCallbackGeneration = VM::mnGeneration;
}

// ---- Script class ----------------------------------------------------------------------

void TextureElement::DestroyNomvexClass() {
  // Drops the callback and its lock along with the class; a script has to set it again.
  SetExpansionCB(nullptr);
  gTextureClass.Destroy();
}

VM::VMObject* TextureElement::GetNomvexClass() {
  return gTextureClass.Get([](VM::VMObject* table) {
    static const ClassMethod kMethods[] = {
        {"settexturemode", "textureelement_settexturemode", -1, &DSetTextureMode},
        {"setexpanded", "textureelement_setexpanded", 2, &DSetExpanded},
        {"enableexpanding", "textureelement_enableexpanding", 3, &DEnableExpanding},
        {"setexpansioncb", "textureelement_setexpansioncb", 2, &DSetExpansionCB},
        {"isexpanding", "textureelement_isexpanding", 1, &DIsExpanding},
        {"resetrefattributes", "textureelement_resetrefattributes", 1, &DResetRefAttributes},
    };
    AddClassMethods(table, kMethods);
    AddBaseNomvexFunctions(table, "textureelement");
  });
}

void TextureElement::DSetTextureMode(int nargs, int) {
  TextureElement* e = Self(nargs);
  if (e) TextureModeArgs(nargs, &e->mTextureMode, &e->mSecondTexture);
}

void TextureElement::DSetExpanded(int nargs, int) {
  TextureElement* e = Self(nargs);
  // Sets only the target; the following updates do the moving.
  if (e && e->mpExpansion) e->mpExpansion->mExpanded = ScriptArg(nargs, 1)->payload != 0 ? 1 : 0;
}

void TextureElement::DEnableExpanding(int nargs, int) {
  TextureElement* e = Self(nargs);
  if (!e) return;
  if (ScriptArg(nargs, 1)->type == VM::TYPE_NIL) {
    e->DisableExpanding();
    return;
  }
  if (e->mpExpansion) {
    VM::Error("Expandable Atrribute already enabled");
    return;
  }
  e->EnableExpanding(VM::GetNumber(ScriptArg(nargs, 1)), VM::GetNumber(ScriptArg(nargs, 2)));
}

void TextureElement::DSetExpansionCB(int nargs, int) {
  const VM::VarType* v = ScriptArg(nargs, 1);
  // A value that is not a function clears the callback. Argument 0 is not looked at, as the
  // callback belongs to no single element.
  SetExpansionCB(v->type == VM::TYPE_FUNCTION ? VM::GetFunction(v) : nullptr);
}

void TextureElement::DIsExpanding(int nargs, int result) {
  TextureElement* e = Self(nargs);
  // Reports the chosen direction and not movement: it stays true at full size and is false while
  // shrinking.
  VM::ReturnBool(result, e && e->mpExpansion && e->mpExpansion->mExpanded);
}

void TextureElement::DResetRefAttributes(int nargs, int) {
  TextureElement* e = Self(nargs);
  if (!e || !e->mpExpansion) return;
  ExpansionStruct* x = e->mpExpansion;
  // Later steps start from the recorded rectangle, so without this a script's move or resize would
  // be lost at the next one.
  x->mRefX = e->mX;
  x->mRefY = e->mY;
  x->mRefWidth = e->mWidth;
  x->mRefHeight = e->mHeight;
}
