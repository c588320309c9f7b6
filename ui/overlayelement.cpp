/*
 * Turns script calls into changes of an on-screen rectangle, runs the effects that animate it and
 * draws a texture over the result. The script methods find their element through Self and convert
 * screen fractions to screen units; position and size setters then inform the effects through
 * UpdateEffects. The element owns its effects in a list without gaps, sorted by descending
 * priority, and Update, InsertEffect and the search for an existing fade rely on that order. For
 * drawing, GetPostEffectCorners averages what the effects make of each corner, and DrawTextureMode
 * passes the four points to one of six layouts of triangle strips.
 */
#include "ui/overlayelement.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "render/gl.h"
#include "render/texobj.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"
#include "ui/elasticeffect.h"
#include "ui/fadeeffect.h"
#include "ui/overlay.h"
#include "ui/timereffect.h"
#include "ui/wobbleeffect.h"

namespace {

// Stands in for arguments the call did not give, so a reader sees a nil with payload 0 instead of
// a stack slot past the call's own values.
const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);

const VM::VarType* Arg(int nargs, int i) { return OverlayElement::ScriptArg(nargs, i); }

// The element of argument 0, or null after the method's error line.
OverlayElement* Self(int nargs, const char* method) {
  // The static_cast below is valid only as long as objects that answer to kTypeCrc derive from
  // OverlayElement.
  NomvexObject* o = NomvexObject::GetThis(Arg(nargs, 0), OverlayElement::kTypeCrc);
  if (!o) VM::Error("*** OverlayElement::%s - Error, could not find Nomvex Object ***\n", method);
  return static_cast<OverlayElement*>(o);
}

// Argument 1 as a number; false after the method's error line when it is not one.
bool NumberArg(int nargs, const char* method, float* out) {
  // A missing argument arrives here as kNil and so takes the same error path as one of the wrong
  // type; *out is then left unwritten.
  const VM::VarType* v = Arg(nargs, 1);
  if (v->type != VM::TYPE_NUMBER) {
    VM::Error("*** OverlayElement::%s - Error, value passed in is not a number ***\n", method);
    return false;
  }
  *out = VM::GetNumber(v);
  return true;
}

// A number truncated toward zero, saturated to the int range (no number: 0).
int TruncateToInt(float v) {
  // Only NaN differs from itself; it must be caught first, because it would fail both range tests
  // and reach the cast.
  if (!(v == v)) return 0;
  // As a float the constant rounds up to 2147483648, which no int can hold, so equality has to
  // saturate too. The next lower float, 2147483520, still converts exactly.
  if (v >= 2147483647.0f) return 0x7FFFFFFF;
  if (v <= -2147483648.0f) return (int)0x80000000;
  return (int)v;
}

// The field a setter or adder of one number works on.
enum Field { kFieldX, kFieldY, kFieldHeight, kFieldWidth, kFieldAlpha };

// Returns a reference, so the getters, setters and adders can share one selection. Any new Field
// value needs its own case here, or it falls through to mAlpha.
f32& FieldOf(OverlayElement* e, Field f) {
  switch (f) {
    case kFieldX:
      return e->mX;
    case kFieldY:
      return e->mY;
    case kFieldHeight:
      return e->mHeight;
    case kFieldWidth:
      return e->mWidth;
    default:
      return e->mAlpha;
  }
}

// Screen units per script unit: horizontal fields scale by 640, vertical ones by 480, and alpha
// passes through unchanged. It must agree with FieldOf on which field is meant.
f32 ScaleOf(Field f) {
  switch (f) {
    case kFieldX:
    case kFieldWidth:
      return OverlayElement::kScreenW;
    case kFieldY:
    case kFieldHeight:
      return OverlayElement::kScreenH;
    default:
      return 1.0f;
  }
}

// Getters: the field in script units.
void GetField(int nargs, int result, const char* method, Field f) {
  OverlayElement* e = Self(nargs, method);
  // An mX of 160 is returned as 160 / 640 = 0.25. Without a live element no result is returned at
  // all.
  if (e) VM::ReturnNumber(result, FieldOf(e, f) / ScaleOf(f));
}

// Setters tell the effects (positions and sizes); adders do not.
void SetField(int nargs, const char* method, Field f, bool add) {
  OverlayElement* e = Self(nargs, method);
  float v;
  // The order matters: the argument is examined only once the element is known, so a call reports
  // at most one error, and v is read only after NumberArg has filled it.
  if (!e || !NumberArg(nargs, method, &v)) return;
  f32& field = FieldOf(e, f);
  if (add)
    field += v * ScaleOf(f);
  else
    field = v * ScaleOf(f);
  // Alpha is not part of the rectangle, so UpdatePosition has nothing to pick up from it.
  if (!add && f != kFieldAlpha) e->UpdateEffects();
}

}  // namespace

// ---- Element ---------------------------------------------------------------------------

OverlayElement::OverlayElement() : OverlayElement(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 1) {}

// Height comes before width here, while the effect constructors and ElementEffects_RectCorner take
// width first. A null name gives a default Crc32, and the effect list starts empty with the
// element hidden and fully transparent.
OverlayElement::OverlayElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer)
    : mX(x),
      mY(y),
      mHeight(height),
      mWidth(width),
      mLayer(layer),
      mName(name ? *name : Corvanth::Crc32()),
      mAlpha(0.0f),
      mapEffects{},
      mnEffects(0),
      mVisible(0),
      mDieWhenEffectsEnd(0),
      mFrozenInMenus(1) {
  // A place or size that is no number would leave the element nowhere: 0 is taken.
  const struct {
    const char* what;
    f32* field;
  } kPlace[] = {{"x", &mX}, {"y", &mY}, {"height", &mHeight}, {"width", &mWidth}};
  // Runs after the initializers, so it repairs the stored fields in place; infinities are replaced
  // as well as NaN. The line is reported before the overwrite, so that it shows the rejected
  // value.
  for (const auto& p : kPlace)
    if (!std::isfinite(*p.field)) {
      VM::Error("*** OverlayElement::Constructor - Error, its %s %g is no number, 0 taken ***\n", p.what,
                (double)*p.field);
      *p.field = 0.0f;
    }
  // Elements made by a menu (or under a system message) keep animating in menus.
  const Overlay* o = Overlay::mpOverlay;
  // Decided once, at construction: a menu opened or closed later does not change whether this
  // element freezes.
  if (Overlay::IsMainMenu() || Overlay::IsPauseMenu() || (o && o->mSystemCondition != 0)) mFrozenInMenus = 0;
}

// The effects must go with the element, since fade and timer effects were given a pointer to its
// mAlpha and wobble and elastic effects a pointer to the element.
OverlayElement::~OverlayElement() { ClearEffects(); }

bool OverlayElement::TextureKnown(u32 name) {
  // An entry that shares the default texture's image does not count as loaded; the name can then
  // still be known because a stream file holds it.
  const TextureObject_t* t = _glTextureManager_Find(name);
  return (t && t->image != g_vDefaultTexObj_I8.image) || StreamMgr::Holds(name, kStreamTexture);
}

int OverlayElement::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

void OverlayElement::Update(Input*, float dt, int menuActive) {
  // A frozen element still updates its effects, with a step of 0, so removal and blocking work as
  // usual while time stands still.
  const float step = menuActive && mFrozenInMenus ? 0.0f : dt;
  for (int i = 0; i < mnEffects;) {
    ElementEffects* effect = mapEffects[i];
    // Removal happens at the start of an effect's turn, so one that gets marked during its own
    // Update below stays in the list, and in the corner average, until a later call. The index
    // stays put because the next effect has moved into this slot.
    if (effect->mRemove) {
      RemoveEffectAt(i);
      continue;
    }
    effect->Update(step);
    // A blocking effect holds back those behind it, which have equal or lower priority: they are
    // neither advanced nor removed in this call.
    if (effect->mBlocking) break;
    ++i;
  }
}

int OverlayElement::IsReadyToDie() {
  // With the flag set and no effects left the answer is 1, so clearing the effects of a flagged
  // element makes it ready to die at once.
  if (!mDieWhenEffectsEnd) return 0;
  for (int i = 0; i < mnEffects; ++i)
    if (!mapEffects[i]->mFinished) return 0;
  return 1;
}

int OverlayElement::IsVisisble() { return mVisible == 1; }

void OverlayElement::SetLayer(int layer) {
  if (layer < 0 || layer > 5) return;
  // mLayer still holds the old layer while ChangeLayer runs and is stored only on success, which
  // keeps it in step with the overlay's own lists.
  if (Overlay::ChangeLayer(this, layer)) mLayer = layer;
}

void OverlayElement::UpdateEffects() {
  for (int i = 0; i < mnEffects; ++i) mapEffects[i]->UpdatePosition();
}

bool OverlayElement::RoomForEffect(const char* method) {
  // InsertEffect does no bounds check of its own, so callers must ask this first, before they
  // allocate the effect.
  if (mnEffects < kMaxEffects) return true;
  VM::Error("*** OverlayElement::%s - Error, the element already has %d effects ***\n", method, kMaxEffects);
  return false;
}

// Takes ownership of the effect. The >= puts it behind effects of equal priority: into priorities
// 5, 3, 1 a new 3 goes at index 2, and the 1 moves to index 3.
void OverlayElement::InsertEffect(ElementEffects* effect) {
  int at = 0;
  while (at < mnEffects && mapEffects[at]->mPriority >= effect->mPriority) ++at;
  // Shifts from the end downward; going upward would copy the same pointer over all the later
  // slots.
  for (int i = mnEffects; i > at; --i) mapEffects[i] = mapEffects[i - 1];
  mapEffects[at] = effect;
  ++mnEffects;
}

// Deletes the effect and closes the gap: removing index 0 of three moves 1 to 0 and 2 to 1, then
// nulls slot 2. Loops over the list must not advance their index after this.
void OverlayElement::RemoveEffectAt(int index) {
  delete mapEffects[index];
  for (int i = index + 1; i < mnEffects; ++i) mapEffects[i - 1] = mapEffects[i];
  mapEffects[--mnEffects] = nullptr;
}

// Everything that can fail comes before the first change, so a refused direction, a full list or a
// failed allocation leaves the flag and the old fade as they were.
void OverlayElement::AddFadeEffect(float time, int directionCrc, int dieWhenDone) {
  if (FadeEffect::DirectionOf(directionCrc) < 0) {
    VM::Error("*** OverlayElement::DAddFadeEffect - Error, 0x%08x is not a fade direction ***\n", (u32)directionCrc);
    return;
  }
  // A fade met before the first effect of lower priority gives up its slot.
  int fade = -1;
  // The list is sorted, so the search can stop at the first effect of lower priority.
  for (int i = 0; i < mnEffects && mapEffects[i]->mPriority >= FadeEffect::kPriority; ++i)
    if (mapEffects[i]->GetName() == FadeEffect::kName) {
      fade = i;
      break;
    }
  // Room is needed only for an additional effect; replacing a fade works even when all four slots
  // are taken.
  if (fade < 0 && !RoomForEffect("DAddFadeEffect")) return;
  FadeEffect* effect = new (std::nothrow) FadeEffect(mX, mY, mWidth, mHeight, &mAlpha, time, directionCrc);
  if (!effect) return;
  // Written on each successful call, so a fade with dieWhenDone 0 also cancels a flag that an
  // earlier fade or timer effect had set.
  mDieWhenEffectsEnd = (s8)dieWhenDone;
  if (fade >= 0) {
    // The new fade inherits the slot, so the count and the order of the other effects do not
    // change.
    delete mapEffects[fade];
    mapEffects[fade] = effect;
  } else {
    InsertEffect(effect);
  }
}

// Leaves mAlpha at the last value an effect gave it and does not reset mDieWhenEffectsEnd.
void OverlayElement::ClearEffects() {
  for (int i = 0; i < mnEffects; ++i) {
    delete mapEffects[i];
    mapEffects[i] = nullptr;
  }
  mnEffects = 0;
}

// The sums are kept apart because each GetVert call reuses *x and *y. With one effect its result
// stands as it is; with two that put x at 100 and 110 the outcome is 105.
void OverlayElement::GetPostEffectPos(int corner, float* x, float* y) {
  float sumX = 0.0f, sumY = 0.0f;
  for (int i = 0; i < mnEffects; ++i) {
    mapEffects[i]->GetVert(corner, x, y);
    sumX += *x;
    sumY += *y;
  }
  if (mnEffects > 1) {
    *x = sumX / (float)mnEffects;
    *y = sumY / (float)mnEffects;
  }
}

int OverlayElement::ModeCrc2Enum(int crc) {
  // Compared as unsigned because one of the names, 0x8369B1E6, does not fit a positive int. An
  // unknown name becomes kModeNone, which DrawTextureMode answers by drawing nothing.
  switch ((u32)crc) {
    case 0x32C8975D:
      return kModeQuad;
    case 0x640A6A12:
      return kModeQuadMirror;
    case 0x8369B1E6:
      return kModeVertMirror;
    case 0x7D41DCD0:
      return kModeHorzMirror;
    case 0x427D1D44:
      return kModeTopBottomSeparate;
    case 0x31E826F0:
      return kModeLeftRightSeparate;
    default:
      return kModeNone;
  }
}

// ---- Script methods --------------------------------------------------------------------

const VM::VarType* OverlayElement::ScriptArg(int nargs, int i) { return i < nargs ? &VM::mpStack[i] : &kNil; }

// Passing a null missingLine keeps the failure silent, which ScriptSelfAs uses so that it can
// report both a missing object and one of the wrong class with a single line.
NomvexObject* OverlayElement::ScriptSelf(int nargs, int typeCrc, const char* missingLine) {
  NomvexObject* o = NomvexObject::GetThis(ScriptArg(nargs, 0), typeCrc);
  // The line goes through "%s" so that a percent sign in it is not taken for a format.
  if (!o && missingLine) VM::Error("%s", missingLine);
  return o;
}

// The counterpart of NumberArg for derived classes, which supply the whole error line instead of a
// method name.
bool OverlayElement::ScriptNumber(int nargs, const char* notNumberLine, float* out) {
  const VM::VarType* v = ScriptArg(nargs, 1);
  if (v->type != VM::TYPE_NUMBER) {
    VM::Error("%s", notNumberLine);
    return false;
  }
  *out = VM::GetNumber(v);
  return true;
}

void OverlayElement::TextureModeArgs(int nargs, int* mode, u32* second) {
  *mode = ModeCrc2Enum((int)ScriptArg(nargs, 1)->payload);
  *second = nargs == 3 ? ScriptArg(nargs, 2)->payload : kDefaultSecondTexture;
}

// The counts include the element itself, so "setpos" with x and y is 3. "addfadeeffect" takes any
// count (-1) because its last argument is optional; DAddFadeEffect checks nargs itself.
void OverlayElement::AddBaseNomvexFunctions(VM::VMObject* classTable, const char* className) {
  struct Method {
    const char* name;
    int nargs;
    VM::Native native;
  };
  static const Method kMethods[] = {
      {"getname", 1, &DGetName},
      {"getxpos", 1, &DGetXPos},
      {"getypos", 1, &DGetYPos},
      {"getheight", 1, &DGetHeight},
      {"getwidth", 1, &DGetWidth},
      {"getlayer", 1, &DGetLayer},
      {"getalpha", 1, &DGetAlpha},
      {"setpos", 3, &DSetPos},
      {"setxpos", 2, &DSetXPos},
      {"setypos", 2, &DSetYPos},
      {"setheight", 2, &DSetHeight},
      {"setwidth", 2, &DSetWidth},
      {"setlayer", 2, &DSetLayer},
      {"setalpha", 2, &DSetAlpha},
      {"addxpos", 2, &DAddXPos},
      {"addypos", 2, &DAddYPos},
      {"addheight", 2, &DAddHeight},
      {"addwidth", 2, &DAddWidth},
      {"addalpha", 2, &DAddAlpha},
      {"remove", 1, &DRemove},
      {"addwobbleeffect", 3, &DAddWobbleEffect},
      {"addelasticeffect", 4, &DAddElasticEffect},
      {"addtimereffect", 4, &DAddTimerEffect},
      {"addfadeeffect", -1, &DAddFadeEffect},
      {"cleareffects", 1, &DClearEffects},
      {"show", 1, &DShow},
      {"hide", 1, &DHide},
  };
  char label[128];
  for (const Method& m : kMethods) {
    // A class name "Box" gives labels such as "Box_getname"; anything beyond 127 characters is cut
    // off.
    std::snprintf(label, sizeof label, "%s_%s", className, m.name);
    DScriptMgr::AddClassFunction(classTable, m.name, label, m.nargs, m.native, nullptr);
  }
}

void OverlayElement::DGetName(int nargs, int result) {
  OverlayElement* e = Self(nargs, "DGetName");
  // The name goes back as its CRC value in a userdata, not as text.
  if (e) VM::ReturnValue(result, VM::MakeValue(VM::TYPE_USERDATA, e->mName.Value()));
}
void OverlayElement::DGetXPos(int nargs, int result) { GetField(nargs, result, "DGetXPos", kFieldX); }
void OverlayElement::DGetYPos(int nargs, int result) { GetField(nargs, result, "DGetYPos", kFieldY); }
void OverlayElement::DGetHeight(int nargs, int result) { GetField(nargs, result, "DGetHeight", kFieldHeight); }
void OverlayElement::DGetWidth(int nargs, int result) { GetField(nargs, result, "DGetWidth", kFieldWidth); }
void OverlayElement::DGetAlpha(int nargs, int result) { GetField(nargs, result, "DGetAlpha", kFieldAlpha); }
void OverlayElement::DGetLayer(int nargs, int result) {
  OverlayElement* e = Self(nargs, "DGetLayer");
  if (e) VM::ReturnNumber(result, (float)e->mLayer);
}

void OverlayElement::DSetPos(int nargs, int) {
  OverlayElement* e = Self(nargs, "DSetPos");
  if (!e) return;
  e->mX = VM::GetNumber(Arg(nargs, 1)) * kScreenW;
  e->mY = VM::GetNumber(Arg(nargs, 2)) * kScreenH;
  // The effects are told once, after both coordinates are in place, so they never see the new x
  // with the old y.
  e->UpdateEffects();
}
// The setters and adders differ only in the last argument: setxpos with 0.5 stores 320, and
// addxpos with 0.1 then adds 64 to give 384.
void OverlayElement::DSetXPos(int nargs, int) { SetField(nargs, "DSetXPos", kFieldX, false); }
void OverlayElement::DSetYPos(int nargs, int) { SetField(nargs, "DSetYPos", kFieldY, false); }
void OverlayElement::DSetHeight(int nargs, int) { SetField(nargs, "DSetHeight", kFieldHeight, false); }
void OverlayElement::DSetWidth(int nargs, int) { SetField(nargs, "DSetWidth", kFieldWidth, false); }
void OverlayElement::DSetAlpha(int nargs, int) { SetField(nargs, "DSetAlpha", kFieldAlpha, false); }
void OverlayElement::DAddXPos(int nargs, int) { SetField(nargs, "DAddXPos", kFieldX, true); }
void OverlayElement::DAddYPos(int nargs, int) { SetField(nargs, "DAddYPos", kFieldY, true); }
void OverlayElement::DAddHeight(int nargs, int) { SetField(nargs, "DAddHeight", kFieldHeight, true); }
void OverlayElement::DAddWidth(int nargs, int) { SetField(nargs, "DAddWidth", kFieldWidth, true); }
void OverlayElement::DAddAlpha(int nargs, int) { SetField(nargs, "DAddAlpha", kFieldAlpha, true); }

// The fraction is dropped, so 5.9 selects layer 5 and -0.5 layer 0, while 6 and -1 are ignored
// without an error line. NaN fails the comparisons and is ignored as well.
void OverlayElement::DSetLayer(int nargs, int) {
  OverlayElement* e = Self(nargs, "DSetLayer");
  float v;
  if (!e || !NumberArg(nargs, "DSetLayer", &v)) return;
  // Only 0..5 after truncation toward zero; the test in floats keeps any number safe.
  if (!(v > -1.0f && v < 6.0f)) return;
  e->SetLayer((int)v);
}

void OverlayElement::DRemove(int nargs, int) {
  OverlayElement* e = Self(nargs, "DRemove");
  // The overlay keeps the element in its layers, so removal has to go through it rather than
  // through a delete here.
  if (e) Overlay::RemoveElement(e);
}

namespace {

// A script's number for an effect within lo to hi; else a line naming what it is and false.
bool EffectNumber(const char* method, const char* what, f32 v, f32 lo, f32 hi) {
  // Both bounds are included. NaN fails both comparisons and is therefore reported like a number
  // out of range.
  if (v >= lo && v <= hi) return true;
  VM::Error("*** OverlayElement::%s - Error, its %s %g lies outside %g to %g: no effect is added ***\n", method, what,
            (double)v, (double)lo, (double)hi);
  return false;
}

}  // namespace

void OverlayElement::DAddWobbleEffect(int nargs, int) {
  OverlayElement* e = Self(nargs, "DAddWobbleEffect");
  // Tested before the numbers, so a full list is the only error reported for such a call.
  if (!e || !e->RoomForEffect("DAddWobbleEffect")) return;
  const f32 amplitude = VM::GetNumber(Arg(nargs, 1)), speed = VM::GetNumber(Arg(nargs, 2));
  // A wobble moves the corners a little and slowly: one that is no number leaves the element
  // nowhere, a huge one flings it off the screen, and a speed below 0 jumps every frame.
  if (!EffectNumber("DAddWobbleEffect", "amplitude", amplitude, 0.0f, kMaxWobbleAmplitude) ||
      !EffectNumber("DAddWobbleEffect", "speed", speed, 0.0f, kMaxWobbleSpeed))
    return;
  // The nothrow form returns null when memory runs out, and the element then simply stays without
  // the new effect.
  ElementEffects* effect = new (std::nothrow) WobbleEffect(e, amplitude, speed);
  if (effect) e->InsertEffect(effect);
}

void OverlayElement::DAddElasticEffect(int nargs, int) {
  OverlayElement* e = Self(nargs, "DAddElasticEffect");
  if (!e || !e->RoomForEffect("DAddElasticEffect")) return;
  // The effect starts from the rectangle as it is now; later changes through the setters are
  // announced to it by UpdateEffects.
  ElementEffects* effect =
      new (std::nothrow) ElasticEffect(e, e->mX, e->mY, e->mWidth, e->mHeight, VM::GetNumber(Arg(nargs, 1)),
                                       VM::GetNumber(Arg(nargs, 2)), VM::GetNumber(Arg(nargs, 3)));
  if (effect) e->InsertEffect(effect);
}

void OverlayElement::DAddTimerEffect(int nargs, int) {
  OverlayElement* e = Self(nargs, "DAddTimerEffect");
  if (!e || !e->RoomForEffect("DAddTimerEffect")) return;
  const f32 fade = VM::GetNumber(Arg(nargs, 1)), hold = VM::GetNumber(Arg(nargs, 2)),
            count = VM::GetNumber(Arg(nargs, 3));
  // A blink fades in, holds and fades out: a fade shorter than 0.01 s leaves the element dark
  // for a frame a blink (it flickers, and vanishes after a count of blinks); the count is -1
  // (for ever) or up to kMaxTimerBlinks.
  if (!EffectNumber("DAddTimerEffect", "fade time", fade, kMinTimerFade, kMaxTimerTime) ||
      !EffectNumber("DAddTimerEffect", "hold time", hold, 0.0f, kMaxTimerTime) ||
      !EffectNumber("DAddTimerEffect", "count", count, -1.0f, (f32)kMaxTimerBlinks))
    return;
  // The count is cut to a whole number, so 2.9 becomes 2. The effect gets the address of mAlpha,
  // because it writes the element's alpha directly.
  ElementEffects* effect =
      new (std::nothrow) TimerEffect(e->mX, e->mY, e->mWidth, e->mHeight, &e->mAlpha, fade, hold, TruncateToInt(count));
  if (!effect) return;
  // A timer effect marks the element for deletion without the script asking for it, even if an
  // earlier fade had cleared the flag. It is set only once the effect exists, since a flagged
  // element without effects would die at once.
  e->mDieWhenEffectsEnd = 1;
  e->InsertEffect(effect);
}

void OverlayElement::DAddFadeEffect(int nargs, int) {
  OverlayElement* e = Self(nargs, "DAddFadeEffect");
  if (!e) return;
  int die = 0;
  // The element counts as the first value, so the optional die argument is present from four
  // values on.
  if (nargs >= 4) {
    const VM::VarType* v = Arg(nargs, 3);
    // Follows script truth: nil and false mean no, and any other value means yes, including the
    // number 0.
    die = v->type == VM::TYPE_BOOLEAN ? (v->payload != 0) : v->type != VM::TYPE_NIL;
  }
  // The direction's payload is passed on without a type check; AddFadeEffect refuses a value that
  // names no direction.
  e->AddFadeEffect(VM::GetNumber(Arg(nargs, 1)), (int)Arg(nargs, 2)->payload, die);
}

void OverlayElement::DClearEffects(int nargs, int) {
  OverlayElement* e = Self(nargs, "DClearEffects");
  if (e) e->ClearEffects();
}

void OverlayElement::DShow(int nargs, int) {
  OverlayElement* e = Self(nargs, "DShow");
  if (e) e->mVisible = 1;
}

// Only the flag changes. Update does not look at it, so effects also advance on a hidden element.
void OverlayElement::DHide(int nargs, int) {
  OverlayElement* e = Self(nargs, "DHide");
  if (e) e->mVisible = 0;
}
// ---- Texture modes ---------------------------------------------------------------------

namespace {

constexpr u32 kWrapS = 45, kWrapT = 46;

struct Point {
  f32 x, y;
};

// The points of the grids: the corners and the midpoints between the (moved) corners.
struct Grid {
  Point c[4];  // corners 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right
  Point bottom, top, left, right, centre;

  // Expects four corners in the order given at c. Because the midpoints come from the moved
  // corners, the halves and quarters of a layout follow the distortion.
  explicit Grid(const f32 (*v)[2]) {
    for (int i = 0; i < 4; ++i) c[i] = Point{v[i][0], v[i][1]};
    bottom = Mid(c[0], c[1]);
    top = Mid(c[2], c[3]);
    left = Mid(c[0], c[2]);
    right = Mid(c[1], c[3]);
    // Taken on the diagonal from bottom-left to top-right: (0, 0) and (640, 480) give (320, 240).
    // On a distorted quad it need not lie on the other diagonal.
    centre = Mid(c[0], c[3]);
  }
  static Point Mid(Point a, Point b) { return Point{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
};

struct StripVertex {
  Point p;
  f32 s, t;
};

// Each vertex after the second forms a triangle with the two before it, so four vertices give two
// triangles and six give four. The colour and texture must be set beforehand. The strips below all
// begin counterclockwise on an unmoved rectangle, which a reordering should keep.
void Strip(std::initializer_list<StripVertex> vertices) {
  glBegin(GX_PRIM_TRIANGLESTRIP);
  for (const StripVertex& v : vertices) {
    // The coordinate has to precede its vertex, because glVertex3f takes the current one with it.
    glTexCoord2f(v.s, v.t);
    glVertex3f(v.p.x, v.p.y, 0.0f);
  }
  glEnd();
}

// Binds the texture, clamped in both directions or with its wrap as it is.
void Bind(u32 texture, bool clamp) {
  // The bind comes first because glTexParameteri acts on the texture that is bound.
  glBindTexture(kGLTexture2D, texture);
  if (!clamp) return;
  glTexParameteri(kGLTexture2D, kWrapS, 0);
  glTexParameteri(kGLTexture2D, kWrapT, 0);
}

}  // namespace

void OverlayElement::DrawQuad(u32 texture, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(texture, true);
  // t is 1 along the bottom edge and 0 along the top: screen y grows upward, while t grows down
  // the image.
  Strip({{g.c[0], 0, 1}, {g.c[1], 1, 1}, {g.c[2], 0, 0}, {g.c[3], 1, 0}});
}

void OverlayElement::DrawQuadMirror(u32 texture, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(texture, false);
  // The image four times, its (1, 1) corner at the centre.
  Strip({{g.c[0], 0, 0}, {g.bottom, 1, 0}, {g.left, 0, 1}, {g.centre, 1, 1}, {g.c[2], 0, 0}, {g.top, 1, 0}});
  // The right half repeats bottom, centre and top with the same coordinates as the left strip, so
  // the halves meet without a seam. Along the bottom edge s runs 0, 1, 0.
  Strip({{g.bottom, 1, 0}, {g.c[1], 0, 0}, {g.centre, 1, 1}, {g.right, 0, 1}, {g.top, 1, 0}, {g.c[3], 0, 0}});
}

// t runs from 0 at the bottom edge to 1 at half height and back to 0 at the top: the upper half
// shows the whole image upright, the lower half the same image flipped.
void OverlayElement::DrawVertMirror(u32 texture, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(texture, true);
  Strip({{g.c[0], 0, 0}, {g.c[1], 1, 0}, {g.left, 0, 1}, {g.right, 1, 1}, {g.c[2], 0, 0}, {g.c[3], 1, 0}});
}

// s runs 0, 1, 0 from left to right, so the left half shows the whole image and the right half its
// mirror image. The vertices go in top and bottom pairs across the quad.
void OverlayElement::DrawHorzMirror(u32 texture, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(texture, true);
  Strip({{g.c[2], 0, 0}, {g.c[0], 0, 1}, {g.top, 1, 0}, {g.bottom, 1, 1}, {g.c[3], 0, 0}, {g.c[1], 0, 1}});
}

// The second texture fills the lower half and the first the upper, each with its whole image. The
// points left and right need t 0 for one and 1 for the other, hence two strips.
void OverlayElement::DrawTopBottomSeparate(u32 texture, u32 second, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(second, true);
  Strip({{g.c[0], 0, 1}, {g.c[1], 1, 1}, {g.left, 0, 0}, {g.right, 1, 0}});
  Bind(texture, true);
  Strip({{g.left, 0, 1}, {g.right, 1, 1}, {g.c[2], 0, 0}, {g.c[3], 1, 0}});
}

// The first texture fills the left half and the second the right. The midpoints top and bottom end
// the first image at s 1 and start the second at s 0.
void OverlayElement::DrawLeftRightSeparate(u32 texture, u32 second, const f32 (*vertices)[2], const f32* colour) {
  const Grid g(vertices);
  glColor4fv(colour);
  Bind(texture, true);
  Strip({{g.c[2], 0, 0}, {g.c[0], 0, 1}, {g.top, 1, 0}, {g.bottom, 1, 1}});
  Bind(second, false);
  Strip({{g.top, 0, 0}, {g.bottom, 0, 1}, {g.c[3], 1, 0}, {g.c[1], 1, 1}});
}

void OverlayElement::GetPostEffectCorners(f32 (*corners)[2]) {
  for (int corner = 0; corner < 4; ++corner) {
    // The unmoved corner must be written first, because GetPostEffectPos leaves the values
    // untouched when the element has no effects.
    ElementEffects_RectCorner(mX, mY, mWidth, mHeight, corner, &corners[corner][0], &corners[corner][1]);
    GetPostEffectPos(corner, &corners[corner][0], &corners[corner][1]);
  }
}

// Only the two separate modes use the second texture. The corners are worked out anew on each
// call, so changes by effects since the last draw are included.
void OverlayElement::DrawTextureMode(int mode, u32 texture, u32 second) {
  f32 v[4][2];
  GetPostEffectCorners(v);
  const f32 colour[4] = {1.0f, 1.0f, 1.0f, mAlpha};
  switch (mode) {
    case kModeQuad:
      DrawQuad(texture, v, colour);
      break;
    case kModeQuadMirror:
      DrawQuadMirror(texture, v, colour);
      break;
    case kModeVertMirror:
      DrawVertMirror(texture, v, colour);
      break;
    case kModeHorzMirror:
      DrawHorzMirror(texture, v, colour);
      break;
    case kModeTopBottomSeparate:
      DrawTopBottomSeparate(texture, second, v, colour);
      break;
    case kModeLeftRightSeparate:
      DrawLeftRightSeparate(texture, second, v, colour);
      break;
    default:
      break;
  }
}
