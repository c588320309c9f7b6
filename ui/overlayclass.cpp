// The "overlay" script class: the methods through which menu, HUD and front-end scripts
// make screen elements, run fades, the iris and the frame-buffer effects, pause and menus,
// raise the requests the game flow polls, and reach the save slots, options and language
// of the game state.
//
// Natives read argument 0 (the overlay's table) and their arguments 1.. from the value
// stack and write their result into the given slot unless it is -1. Positions and sizes
// are screen fractions: x and widths are multiplied by 640, y and heights by 480. Slots are
// 1..4 as scripts see them; the game state gets slot - 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/movie_avi.h"
#include "core/qorncrc32.h"
#include "core/reversecrc32mgr.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/underwatereffect.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "script/dscriptmgr.h"
#include "ui/arrowinputelement.h"
#include "ui/barelement.h"
#include "ui/buttonelement.h"
#include "ui/checkboxelement.h"
#include "ui/counterelement.h"
#include "ui/minimapelement.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/overlayelement.h"
#include "ui/rockingrhythmelement.h"
#include "ui/sliderelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"
#include "ui/texturestrelement.h"
#include "ui/virtualkeyboardelement.h"

namespace {

using Corvanth::Crc32;

// Class table that InitOverlayClassTable hands out, with FillOverlayClass as the function that
// puts the rows of kMethods into it. RegisterDFun adds further methods to the same table, and
// DestroyOverlayClassTable drops it.
NomvexClassTable gOverlayClass;

constexpr f32 kW = OverlayElement::kScreenW;
constexpr f32 kH = OverlayElement::kScreenH;
// Mode stored by reloadprofiles when the script gives no mode of its own.
constexpr u32 kDefaultProfileLoadMode = 0xB9DC3D0C;
// The two font names addtext and addusertext accept as their eleventh argument; AddText turns them
// into font 0 (header) and font 1 (in-game).
constexpr u32 kFontHeader = 0x6E72A8C1;
constexpr u32 kFontInGame = 0xBA54D88D;
// Size of the array AddText fills on its stack, so the count taken from the script must be cut to
// this before the copy.
constexpr int kMaxTextNumbers = 5;
constexpr f32 kPi = 3.14159265358979f;
// The rate of a fade or wipe of no (or negative) time: over within one frame, and still
// finite when multiplied by a frame time of 0.
constexpr f32 kInstantRate = 1.0e30f;

// Effect records the strength methods ramp, found by name with any type.
constexpr u32 kMonoEffect = 0x8DF0463F;
// These ids reach the records through Effect, which casts whatever it finds to EffectDesc. An id
// added here must therefore name a record of that kind.
constexpr u32 kBlurEffect = 0x1DE54F73;
constexpr u32 kContrastEffect = 0xA34D3A08;
constexpr u32 kDepthBlurEffect = 0xFB40287D;
constexpr u32 kGelEffect = 0xEE57B626;
constexpr u32 kBloomEffect = 0xC6CD7D1B;
constexpr u32 kStrobeEffect = 0xD888E03B;

// ---- Arguments ---------------------------------------------------------------------------

// Argument i (0 is the overlay's table); nil past the arguments given.
const VM::VarType* Arg(int nargs, int i) { return OverlayElement::ScriptArg(nargs, i); }
// The type tests need no check of the argument count first: an argument past the end reads as nil,
// so each of them answers false for it.
bool IsNumber(int nargs, int i) { return Arg(nargs, i)->type == VM::TYPE_NUMBER; }
bool IsBool(int nargs, int i) { return Arg(nargs, i)->type == VM::TYPE_BOOLEAN; }
bool IsFunction(int nargs, int i) { return Arg(nargs, i)->type == VM::TYPE_FUNCTION; }
bool IsCrc(int nargs, int i) { return Arg(nargs, i)->type == VM::TYPE_USERDATA; }

// A number argument; 0 for any other type.
f32 Num(int nargs, int i) { return IsNumber(nargs, i) ? VM::GetNumber(Arg(nargs, i)) : 0.0f; }

// A number truncated toward zero (0 for a non-number or a value no int holds).
int Int(int nargs, int i) {
  const f32 f = Num(nargs, i);
  // Converting a float that no int can hold is undefined in C++, so infinities, NaN and magnitudes
  // from 2.0e9 up become 0 before the cast. A value of 2.9 gives 2 and -2.9 gives -2.
  return std::isfinite(f) && std::fabs(f) < 2.0e9f ? (int)f : 0;
}

// A name CRC or string id: the userdata's value, or a number's whole value.
u32 Crc(int nargs, int i) { return IsCrc(nargs, i) ? Arg(nargs, i)->payload : (u32)Int(nargs, i); }
// Wraps an id that is already hashed; no text is hashed here. A number works too, but since Crc
// goes through Int, one of 2.0e9 or more turns into id 0.
Crc32 Name(int nargs, int i) { return Crc32::FromValue(Crc(nargs, i)); }

// The value of a flag argument: a boolean's value, a number other than 0, any other
// non-nil value.
int Flag(int nargs, int i) { return IsNumber(nargs, i) ? Num(nargs, i) != 0.0f : VM::Truth(Arg(nargs, i)); }

// The result may be null, and the callers in this class test for that before they use the text.
// None of them keeps the pointer in the overlay.
const char* Text(int nargs, int i) { return VM::GetString(Arg(nargs, i)); }

// For functions kept beyond the current call. The lock taken here has to be matched by one
// Release, which is why each field filled from this method is released before it is overwritten.
// Null comes back, with nothing locked, when the argument holds no function.
VM::VMObject* LockedFunction(int nargs, int i) {
  VM::VMObject* f = VM::GetFunction(Arg(nargs, i));
  if (f) VM::LockObject(f);
  return f;
}

// Takes the pointer by reference so that the field is cleared along with the lock, which makes a
// second Release of the same field harmless. Once the VM is gone there is nothing to unlock, and
// only the pointer is cleared.
void Release(VM::VMObject*& object) {
  if (object && VM::IsCreated()) VM::UnlockObject(object);
  object = nullptr;
}

// The overlay, or null after the error line.
Overlay* Get() {
  // The error is printed here once, so callers just return on null. Most of them then leave the
  // result slot unwritten.
  if (!Overlay::mpOverlay) VM::Error("Error, overlay doesn't exist\n");
  return Overlay::mpOverlay;
}

// The overlay when a game state exists too, or null after an error line.
Overlay* GetWithGameState(const char* method) {
  Overlay* o = Get();
  // When the overlay itself is missing, Get has already printed its line; the second message is
  // only for an overlay without a game state.
  if (o && !GameState::pGS) {
    VM::Error("overlay:%s - Error, there is no game state\n", method);
    return nullptr;
  }
  return o;
}

// The game state's slot (0..3) of a script's slot argument (1..4), or -1 after an error line.
int Slot(int nargs, const char* method) {
  const f32 f = Num(nargs, 1);
  // The range test is written as a negated "inside" test so that NaN fails it too. The upper bound
  // is below 5 rather than at most 4 because the fraction is cut off afterwards: 4.9 becomes 4 and
  // then slot 3.
  if (!IsNumber(nargs, 1) || !(f >= 1.0f && f < 5.0f)) {
    VM::Error("overlay:%s - Error, the slot must be a number from 1 to 4\n", method);
    return -1;
  }
  return (int)f - 1;
}

// Makes a new VM string from the text and returns that object, so the script holds no pointer into
// the game state's or the database's own buffers.
void ReturnString(int result, const char* text) {
  VM::VMObject* s = VM::NewString(text);
  VM::VarType v;
  VM::SetObject(&v, s);
  VM::ReturnValue(result, v);
}

void ReturnTable(int result, VM::VMObject* table) {
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

// Enters a new element into its layer and answers its table; without room (or without the
// element) nil, and the element is deleted.
void EnterElement(OverlayElement* e, int result, const char* method) {
  // Callers build the element with the non-throwing new right in the argument list, so a failed
  // allocation arrives here as null and is reported like any other failure.
  if (!e) {
    VM::Error("overlay:%s - Error, no memory for the element\n", method);
    VM::ReturnNil(result);
    return;
  }
  if (!Overlay::AddElement(e)) {
    // The message reads the layer from the element, so it has to come before the delete.
    VM::Error("overlay:%s - Error, layer %d is full or no layer, the element is not made\n", method, (int)e->mLayer);
    delete e;
    VM::ReturnNil(result);
    return;
  }
  // From here on the layer holds the element and the script holds only its table; this method must
  // not delete it any more.
  ReturnTable(result, e->GetNomvexTable());
}

// ---- Screen and effects ------------------------------------------------------------------

void DEnableSaving(int nargs, int result) {
  if (!Get()) return;
  if (!IsBool(nargs, 1)) VM::Error("Error: Syntax is overlay:enablesaving(bool) ***\n");
  VM::ReturnNil(result);
}

// Answers nil even without an overlay, unlike the natives that return before touching the result
// slot.
void SetElementsEnabled(int result, int enabled) {
  if (Overlay* o = Get()) o->mElementsEnabled = enabled;
  VM::ReturnNil(result);
}
void DEnable(int, int result) { SetElementsEnabled(result, 1); }
void DDisable(int, int result) { SetElementsEnabled(result, 0); }

// Opens a movie and switches the overlay to its movie state. The picture covers the full 640 by
// 480 screen, and the current language is passed along as a number. Nil is answered whether or not
// the movie starts.
void DPlayMovie(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  const char* name = Text(nargs, 1);
  VM::ReturnNil(result);
  if (!name) {
    VM::Error("Error: Syntax is overlay:playmovie(\"filename\")");
    return;
  }
  // A movie the overlay already holds is kept: the new name is then not opened, and only the state
  // changes.
  if (!o->mpMovie) {
    o->mpMovie = Movie_New(name, 640, 480, 0.0f, 0.0f, kW, kH, 0.0f, 0.0f, 1.0f, 1.0f, (int)GameState::Language());
    if (!o->mpMovie) {
      OSReport("overlay:playmovie - the movie '%s' can't be played\n", name);
      return;
    }
  }
  // Reached only with a movie in place. A failed open returns above, so the overlay doesn't enter
  // the movie state with nothing to play.
  o->mState = Overlay::kMovie;
}

// The effect record of that name (any type), or null.
EffectDesc* Effect(u32 id) { return static_cast<EffectDesc*>(DescMgr::FindID(id, -1)); }

// Both ends are included. Because a missing argument reads as nil, this also catches calls with
// too few arguments.
bool AllNumbers(int nargs, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (!IsNumber(nargs, i)) return false;
  return true;
}

void DSetMonoEffectColor(int nargs, int result) {
  if (!Get()) return;
  VM::ReturnNil(result);
  if (!AllNumbers(nargs, 1, 3)) {
    VM::Error("Syntax is overlay:setmonoeffectcolor(red, green, blue)");
    return;
  }
  // Scripts give colour parts as 0 to 255 and the record holds fractions, so 255 is stored as 1.0
  // and 51 as 0.2. Nothing is clamped, and without the record the call has no effect.
  if (EffectDesc* e = Effect(kMonoEffect))
    for (int i = 0; i < 3; ++i) e->colour[i] = Num(nargs, 1 + i) / 255.0f;
}

// One record carries both ends of the gradient: arguments 1 to 3 go to colour for the top, 4 to 6
// to fadeColour for the bottom, each divided by 255.
void DSetGelEffectColor(int nargs, int result) {
  if (!Get()) return;
  VM::ReturnNil(result);
  if (!AllNumbers(nargs, 1, 6)) {
    VM::Error(
        "Syntax is overlay:setgeleffectcolor(top_red, top_green, top_blue, bottom_red, bottom_green, bottom_blue)");
    return;
  }
  // The loop pairs the two colours part by part: with i at 1 it reads arguments 2 and 5, the two
  // greens.
  if (EffectDesc* e = Effect(kGelEffect)) {
    for (int i = 0; i < 3; ++i) {
      e->colour[i] = Num(nargs, 1 + i) / 255.0f;
      e->fadeColour[i] = Num(nargs, 4 + i) / 255.0f;
    }
  }
}

// The strength ramp of an effect record: at once for a fade time of exactly 0, else the
// change per second that reaches the target in that time (the in-game update moves it).
void RampEffect(int nargs, int result, u32 id, const char* syntax) {
  if (!Get()) return;
  VM::ReturnNil(result);
  if (!AllNumbers(nargs, 1, 2)) {
    // Printed through "%s" so that a percent sign in the syntax text could not be taken for a
    // format of its own.
    VM::Error("%s", syntax);
    return;
  }
  EffectDesc* e = Effect(id);
  if (!e) return;
  const f32 target = Num(nargs, 1);
  const f32 time = Num(nargs, 2);
  // The target is stored in both cases, because the ramp needs to know where to stop as well as
  // how fast to move.
  e->strengthDest = target;
  if (time == 0.0f) {
    e->strength = target;
    // A delta left from an earlier ramp would go on moving the strength away from the value just
    // set, so it is cleared.
    e->strengthDelta = 0.0f;
  } else {
    // Starts from the present strength, so a ramp can be replaced halfway without a jump. From 0.2
    // to 1.0 in 2 seconds the delta is 0.4 per second; from 1.0 to 0.5 in 2 seconds it is -0.25.
    e->strengthDelta = (target - (f32)e->strength) / time;
  }
}

void DSetMonoEffect(int nargs, int result) {
  RampEffect(nargs, result, kMonoEffect, "Syntax is overlay:setmonoeffect(strength, fade_time)");
}
void DSetBlurEffect(int nargs, int result) {
  RampEffect(nargs, result, kBlurEffect, "Syntax is overlay:setblureffect(strength, fade_time)");
}
void DSetContrastEffect(int nargs, int result) {
  RampEffect(nargs, result, kContrastEffect, "Syntax is overlay:setcontrasteffect(strength, fade_time)");
}
void DSetDepthBlurEffect(int nargs, int result) {
  RampEffect(nargs, result, kDepthBlurEffect, "Syntax is overlay:setdepthblureffect(strength, fade_time)");
}
void DSetGelEffect(int nargs, int result) {
  RampEffect(nargs, result, kGelEffect, "Syntax is overlay:setgeleffect(strength, fade_time)");
}
void DSetBloomEffect(int nargs, int result) {
  RampEffect(nargs, result, kBloomEffect, "Syntax is overlay:setbloomeffect(strength, fade_time)");
}
// Shares the ramp of the other effects, but the strength field here carries flashes per second
// instead of an amount.
void DSetStrobeEffect(int nargs, int result) {
  RampEffect(nargs, result, kStrobeEffect, "Syntax is overlay:setstrobeeffect(flashespersec, fade_time)");
}

// Has no record and no ramp: the strength is kept in the overlay and handed to the graphics layer
// at once.
void DSetMotionBlurEffect(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  VM::ReturnNil(result);
  if (!IsNumber(nargs, 1)) {
    VM::Error("Syntax is overlay:setmotionblureffect(strength)");
    return;
  }
  o->mMotionBlur = Num(nargs, 1);
  glSetMotionBlurExt(o->mMotionBlur);
}

// Has three forms. Without arguments the darkening goes on at 0.5; with one, that flag decides and
// the amount stays 0.5; with two, the second is the amount. So enabledarkenframe(true, 0.3)
// darkens by 0.3.
void DEnableDarkenFrame(int nargs, int) {
  if (!Get()) return;
  if (nargs <= 1)
    Overlay::EnableDarkenFrame(1, 0.5f);
  else
    Overlay::EnableDarkenFrame(Flag(nargs, 1), nargs == 2 ? 0.5f : Num(nargs, 2));
}

// Governs DPause only as far as no return to title or abandon is requested; those requests let a
// pause through even when this flag is 0.
void DEnablePause(int nargs, int) {
  if (Overlay* o = Get()) o->mPauseEnabled = (s8)Flag(nargs, 1);
}

void DShowHealthMeter(int, int result) {
  Overlay* o = Get();
  if (!o) return;
  VM::ReturnNil(result);
  // The record is looked up on first use and then kept in the overlay. While the search fails the
  // pointer stays null, so a later call tries again.
  if (!o->mpDesc) o->mpDesc = static_cast<OverlayDesc*>(DescMgr::FindID(kOverlayDescType, (int)kOverlayDescType));
  if (!o->mpDesc) {
    OSReport("overlay:showhealthmeter - there is no overlay record, the meter stays as it is\n");
    return;
  }
  // Only the fade-in rate and the time at full are set here, both copied from the record; the
  // meter's present level is left alone.
  o->mHealthRate = o->mpDesc->fadeInRate;
  o->mHealthHold = o->mpDesc->fadeFullTime;
}

void DRegisterTextureStrReadyCB(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  // The new function is locked before the old one is released. When a script registers the same
  // function again, this order keeps it from losing its last lock in between. An argument that is
  // no function just removes the callback.
  VM::VMObject* f = LockedFunction(nargs, 1);
  Release(o->mpTextureReadyCB);
  o->mpTextureReadyCB = f;
}

void DUnderwaterEffect(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  if (Flag(nargs, 1)) {
    o->mpUnderwater = UnderwaterEffect::Create();
  } else {
    // Destroy ends the effect object, so the overlay's pointer is cleared right after it;
    // otherwise it would point at an object that is gone.
    UnderwaterEffect::Destroy();
    o->mpUnderwater = nullptr;
  }
}

// ---- Elements ----------------------------------------------------------------------------

void DAddTexture(int nargs, int result) {
  if (!Get()) return;
  const Crc32 name = Name(nargs, 1);
  // Scripts give the height (argument 4) before the width (argument 5), so the first is scaled by
  // 480 and the second by 640. For example addtexture(name, 0.5, 0.25, 0.1, 0.2, n) gives x 320, y
  // 120, height 48 and width 128.
  EnterElement(new (std::nothrow) TextureElement(&name, kW * Num(nargs, 2), kH * Num(nargs, 3), kH * Num(nargs, 4),
                                                 kW * Num(nargs, 5), Int(nargs, 6)),
               result, "addtexture");
}

// A streamed texture waits in the pending list until its texture is resident; the update
// then moves it into its layer.
void DAddTextureStr(int nargs, int result) {
  if (!Get()) return;
  const Crc32 name = Name(nargs, 1);
  TextureStrElement* e =
      new (std::nothrow) TextureStrElement(&name, kW * Num(nargs, 2), kH * Num(nargs, 3), kH * Num(nargs, 4),
                                           kW * Num(nargs, 5), Int(nargs, 6), Overlay::UnloadedStreamCB);
  // Unlike the other elements, this one is not entered into a layer here, so EnterElement can't be
  // used. If the pending list doesn't take the element it still belongs to this method, which
  // deletes it; deleting null does nothing.
  if (!e || !Overlay::AddPendingStream(e)) {
    VM::Error("overlay:addtexturestr - Error, the streamed element can't wait for its texture, it is not made\n");
    delete e;
    VM::ReturnNil(result);
    return;
  }
  ReturnTable(result, e->GetNomvexTable());
}

// Shared by both counter methods, which differ only in the colour. Arguments 1 to 10 mean the same
// for both; argument 7 is a string id, and its text is fetched from the database before the
// element is made.
void AddCounter(int nargs, int result, f32 red, f32 green, f32 blue, const char* method) {
  if (!Get()) return;
  const Crc32 background = Name(nargs, 2);
  EnterElement(new (std::nothrow) CounterElement(Int(nargs, 1), &background, kW * Num(nargs, 3), kH * Num(nargs, 4),
                                                 kW * Num(nargs, 5), kH * Num(nargs, 6), DB_GetString(Crc(nargs, 7)),
                                                 kW * Num(nargs, 8), kH * Num(nargs, 9), (int)Crc(nargs, 10), red,
                                                 green, blue),
               result, method);
}
void DAddCounter(int nargs, int result) {
  AddCounter(nargs, result, Num(nargs, 11), Num(nargs, 12), Num(nargs, 13), "addcounter");
}
// Takes ten arguments instead of thirteen and draws in white, the three colour parts being 1.0.
void DAddCounterSimple(int nargs, int result) { AddCounter(nargs, result, 1.0f, 1.0f, 1.0f, "addcountersimple"); }

void DAddBar(int nargs, int result) {
  if (!Get()) return;
  const Crc32 frame = Name(nargs, 1), fill = Name(nargs, 7);
  // The constructor wants width before height while the script gives height first, hence argument
  // 5 ahead of 4. The later pairs, 10 with 11 and 12 with 13, are already in x, y order.
  EnterElement(new (std::nothrow) BarElement(&frame, kW * Num(nargs, 2), kH * Num(nargs, 3), kW * Num(nargs, 5),
                                             kH * Num(nargs, 4), Int(nargs, 6), &fill, kW * Num(nargs, 10),
                                             kH * Num(nargs, 11), kW * Num(nargs, 12), kH * Num(nargs, 13),
                                             Num(nargs, 8), (int)Crc(nargs, 9)),
               result, "addbar");
}

// "addtext" and "addusertext": eleven arguments end with a font name; otherwise the font
// is the in-game one and the arguments after the colour are numbers for the text's "@"
// fields (at most five).
void AddText(int nargs, int result, const char* text, const char* method) {
  if (!Get()) return;
  int font = 1;
  int count = 0;
  f32 numbers[kMaxTextNumbers] = {};
  // The count includes the overlay's table, so 12 means eleven script arguments, the last being
  // the font. A lone extra argument is therefore read as a font name, and number fields start with
  // two extra arguments.
  if (nargs == 12) {
    const u32 crc = Crc(nargs, 11);
    if (crc == kFontHeader)
      font = 0;
    else if (crc != kFontInGame)
      VM::Error("Error, the font set should be either ingame or header.\n");
  } else if (nargs > 11) {
    // With nargs at 13, the arguments 11 and 12 are numbers and the count is 2. With nargs at 19
    // the count would be 8; it is reported and cut to 5.
    count = nargs - 11;
    if (count > kMaxTextNumbers) {
      VM::Error("overlay:%s - Error, %d numbers given, the first %d are shown\n", method, count, kMaxTextNumbers);
      count = kMaxTextNumbers;
    }
    // Entries past the count keep the 0 they were given when the array was declared.
    for (int i = 0; i < count; ++i) numbers[i] = Num(nargs, 11 + i);
  }
  EnterElement(new (std::nothrow) TextElement(kW * Num(nargs, 1), kH * Num(nargs, 2), Int(nargs, 3), text,
                                              kW * Num(nargs, 5), Num(nargs, 6), (int)Crc(nargs, 7), Num(nargs, 8),
                                              Num(nargs, 9), Num(nargs, 10), font, count, numbers),
               result, method);
}
// The text comes from the string database by id, while addusertext takes the characters from the
// script itself.
void DAddText(int nargs, int result) { AddText(nargs, result, DB_GetString(Crc(nargs, 4)), "addtext"); }
void DAddUserText(int nargs, int result) {
  const char* text = Text(nargs, 4);
  // An argument that is no string becomes empty text, so the element is made all the same and
  // AddText is not handed a null pointer.
  AddText(nargs, result, text ? text : "", "addusertext");
}

void DAddButton(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  // Buttons live in an array of their own instead of a layer, so the room is tested here, before
  // anything is allocated, and EnterElement is not used.
  if (o->mnButtons >= Overlay::kMaxButtons) {
    VM::Error("overlay:addbutton - Too many button elements!!");
    VM::ReturnNil(result);
    return;
  }
  // Arguments without the overlay's table: four for the rectangle, then optionally two ids and a
  // number.
  const int count = nargs - 1;
  if (count >= 7 && !IsNumber(nargs, 7)) VM::Error("Syntax Error: overlay:addbutton - param 7 must be a int.\n");
  if (count >= 6 && !IsCrc(nargs, 6)) VM::Error("Syntax Error: overlay:addbutton - param 6 must be a Crc32.\n");
  if (count >= 5 && !IsCrc(nargs, 5)) VM::Error("Syntax Error: overlay:addbutton - param 5 must be a Crc32.\n");
  for (int i = 4; i >= 1; --i)
    if (!IsNumber(nargs, i)) VM::Error("Syntax Error: overlay:addbutton - param %d must be a Number.\n", i);
  // The checks above only print their lines. The button is still made, with 0 for whatever was
  // missing or of the wrong type.
  if (count < 4 || count > 7) VM::Error("Syntax Error: overlay:addbutton - Wrong argument number.\n");
  // Ids that were left out or have the wrong type are passed as 0, so the element gets the same
  // value for both cases.
  const int hover = count >= 5 && IsCrc(nargs, 5) ? (int)Crc(nargs, 5) : 0;
  const int click = count >= 6 && IsCrc(nargs, 6) ? (int)Crc(nargs, 6) : 0;
  const int choice = count >= 7 ? Int(nargs, 7) : 0;
  ButtonElement* b = new (std::nothrow) ButtonElement(kW * Num(nargs, 1), kH * Num(nargs, 2), kW * Num(nargs, 3),
                                                      kH * Num(nargs, 4), hover, click, choice);
  if (!b) {
    VM::ReturnNil(result);
    return;
  }
  // The array now holds the button, and the count grows only once the allocation has succeeded, so
  // entries below mnButtons are not null.
  o->mapButtons[o->mnButtons++] = b;
  ReturnTable(result, b->GetNomvexTable());
}

void DAddCheckBox(int nargs, int result) {
  if (!Get()) return;
  // Argument 7 is a second texture, for the check itself, and argument 8 the starting state. The
  // first six arguments follow the order used by addtexture.
  const Crc32 name = Name(nargs, 1), check = Name(nargs, 7);
  EnterElement(new (std::nothrow) CheckBoxElement(&name, kW * Num(nargs, 2), kH * Num(nargs, 3), kH * Num(nargs, 4),
                                                  kW * Num(nargs, 5), Int(nargs, 6), &check, Flag(nargs, 8)),
               result, "addcheckbox");
}

void DAddSlider(int nargs, int result) {
  if (!Get()) return;
  // The first six arguments are those of addtexture; the seventh names the knob's texture, and the
  // last two numbers are passed on unscaled.
  const Crc32 name = Name(nargs, 1), knob = Name(nargs, 7);
  EnterElement(new (std::nothrow) SliderElement(&name, kW * Num(nargs, 2), kH * Num(nargs, 3), kH * Num(nargs, 4),
                                                kW * Num(nargs, 5), Int(nargs, 6), &knob, Num(nargs, 8),
                                                Num(nargs, 9)),
               result, "addslider");
}

void DAddArrowInput(int nargs, int result) {
  if (!Get()) return;
  const Crc32 name = Name(nargs, 1), arrow = Name(nargs, 7);
  // What the prompt names that nothing is: it is made all the same, drawn with the graphics
  // layer's stand-in checker where a texture is missing, answering no one without a function.
  const struct {
    const char* what;
    u32 texture;
  } kTextures[] = {{"backdrop", name.Value()}, {"arrow", arrow.Value()}};
  // Each missing texture gets its own line. The id is turned back into readable text for the
  // message by the reverse lookup.
  for (const auto& t : kTextures)
    if (!OverlayElement::TextureKnown(t.texture))
      VM::Error(
          "*** overlay:addarrowinput - Error, its %s texture '%s' is no texture of the game: a checker is drawn "
          "in its place ***\n",
          t.what, Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(t.texture)));
  // Only a report: the same null is passed on to the element below.
  if (!VM::GetFunction(Arg(nargs, 10)))
    VM::Error(
        "*** overlay:addarrowinput - Error, its completion function is no function: the prompt's answer goes "
        "nowhere ***\n");
  EnterElement(new (std::nothrow) ArrowInputElement(&name, kW * Num(nargs, 2), kH * Num(nargs, 3),
                                                    kH * Num(nargs, 4), kW * Num(nargs, 5), Int(nargs, 6), &arrow,
                                                    (int)Crc(nargs, 8), Num(nargs, 9),
                                                    VM::GetFunction(Arg(nargs, 10))),
               result, "addarrowinput");
}

void DAddKeyboard(int nargs, int result) {
  if (!Get()) return;
  // Arguments 4 to 6 go through as the script gave them, without the scaling by 640 and 480 that
  // the other elements get.
  EnterElement(new (std::nothrow) VirtualKeyboardElement(Int(nargs, 1), (int)Crc(nargs, 2), (int)Crc(nargs, 3),
                                                         Num(nargs, 4), Num(nargs, 5), Num(nargs, 6),
                                                         Flag(nargs, 7)),
               result, "addkeyboard");
}

void DAddRhythmMeter(int nargs, int result) {
  if (!Get()) return;
  const Crc32 name = Name(nargs, 1);
  // One number stands for both sides of a size. It is scaled by 640 for the width and 480 for the
  // height, so 0.1 gives 64 by 48 pixels. The lamp size in argument 9 works the same way.
  const f32 size = Num(nargs, 6), lampSize = Num(nargs, 9);
  EnterElement(new (std::nothrow) RockingRhythmElement(
                   &name, (int)Crc(nargs, 2), (int)Crc(nargs, 3), kW * Num(nargs, 4), kH * Num(nargs, 5), kW * size,
                   kH * size, kW * Num(nargs, 7), kH * Num(nargs, 8), kW * lampSize, kH * lampSize,
                   kPi * Num(nargs, 10), Num(nargs, 11), Num(nargs, 12), Num(nargs, 13), Num(nargs, 14),
                   Int(nargs, 15)),
               result, "addrhythmmeter");
}

// Makes no element: the mini-map exists once, is found through its static pointer, and is here
// entered into a layer, set up and answered. Without one, nil is returned after an error.
void DAddMinimap(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  MinimapElement* m = MinimapElement::mpMinimapElement;
  if (!m) {
    VM::Error("overlay:addminimap - Error, there is no mini-map\n");
    VM::ReturnNil(result);
    return;
  }
  // Entered once: a mini-map already in its layer is only moved by SetMinimap.
  bool entered = false;
  // The layer number is tested before it is used as an index, since a mini-map without a valid
  // layer has no list to search.
  if (m->mLayer >= 0 && m->mLayer < Overlay::kNumLayers)
    for (int i = 0; i < o->manLayerCount[m->mLayer]; ++i) entered |= o->mapLayer[m->mLayer][i] == m;
  if (!entered) Overlay::AddElement(m);
  // Runs on each call, so a script can change an entered mini-map by calling the method again. The
  // numbers are handed over unscaled.
  m->SetMinimap((int)Crc(nargs, 1), Num(nargs, 2), Num(nargs, 3), Num(nargs, 4), Num(nargs, 5), Num(nargs, 6),
                Int(nargs, 7), Num(nargs, 8), Num(nargs, 9), (int)Crc(nargs, 10), (int)Crc(nargs, 11));
  ReturnTable(result, m->GetNomvexTable());
}

void DRemoveAllElement(int, int) {
  if (Get()) Overlay::RemoveAllElements();
}

// ---- Menu functions, pause and states ----------------------------------------------------

void DPushFunction(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  if (!IsFunction(nargs, 1)) {
    VM::Error("Syntax Error: overlay:pushfunction - Arguement being passed in is not a function.\n");
    return;
  }
  if (o->mnPushed >= Overlay::kMaxPushed) {
    VM::Error("Syntax Error: overlay:pushfunction - Too many functions pushed!!!\n");
    return;
  }
  // The type and the room were tested first, so each stored entry is a function and holds exactly
  // one lock for the pop to give back.
  o->mapPushed[o->mnPushed++] = LockedFunction(nargs, 1);
}

void DPopFunction(int, int) {
  Overlay* o = Get();
  if (!o) return;
  if (o->mnPushed <= 0) {
    VM::Error("Error, overlay:popfunction - Function call stack is currently empty\n");
    return;
  }
  // The count is lowered first because it points one past the top: with three functions pushed,
  // entry 2 is released and the count becomes 2.
  Release(o->mapPushed[--o->mnPushed]);
}

void DClearFunctions(int, int) {
  Overlay* o = Get();
  if (!o) return;
  while (o->mnPushed > 0) Release(o->mapPushed[--o->mnPushed]);
}

void DPause(int, int) {
  Overlay* o = Get();
  if (!o) return;
  // A disabled pause still gives way when a return to title or an abandon is waiting. The call
  // only asks for the pause by changing the state; it does not enter the menu itself.
  if (o->mPauseEnabled || o->maRequest[Overlay::kRequestReturnToTitle] || o->maRequest[Overlay::kRequestAbandon])
    o->mState = Overlay::kPauseRequested;
}

void DUnpause(int, int) {
  if (Get()) Overlay::ExitPause();
}

// Replaces the overlay's state with the user pause and keeps a function with its arguments for it.
// userpause(f, a, b) arrives with nargs at 4, so the count is 2 and the values come from arguments
// 2 and 3.
void DUserPause(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  // Has to come first: the fields below are overwritten, and the locks on the former function and
  // arguments would be lost with them.
  Overlay::ForgetUserPause();
  if (!IsFunction(nargs, 1)) VM::Error("overlay:userpause - Error, the first argument is not a function\n");
  o->mpUserPauseFunc = LockedFunction(nargs, 1);
  int count = nargs - 2;
  if (count > Overlay::kMaxUserPauseArgs) {
    VM::Error("overlay:userpause - Error, %d arguments given, the first %d are kept\n", count,
              Overlay::kMaxUserPauseArgs);
    count = Overlay::kMaxUserPauseArgs;
  }
  for (int i = 0; i < count; ++i) {
    o->maUserPauseArgs[i] = *Arg(nargs, 2 + i);
    // Only values that are VM objects need a lock to stay alive after the call; numbers, booleans
    // and nil are complete in the copy.
    if (VM::VMObject* held = VM::GetObject(&o->maUserPauseArgs[i])) VM::LockObject(held);
  }
  // A call without even a function has nargs at 1 and a count of -1, which is stored as 0.
  o->mnUserPauseArgs = count < 0 ? 0 : count;
  // The state is remembered before it is replaced, so that the pause can give it back.
  o->mReturnState = o->mState;
  o->mState = Overlay::kUserPause;
}

void DReloadProfiles(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  o->mProfileLoadStep = 0;
  // Same order as in DUserPause: the old state is saved first, then replaced. Both use the one
  // mReturnState field, so the later of the two calls decides what it holds.
  o->mReturnState = o->mState;
  o->mState = Overlay::kProfileLoad;
  o->mProfileLoadMode = nargs == 2 ? Crc(nargs, 1) : kDefaultProfileLoadMode;
}

void DIsPauseMenu(int, int result) {
  // True only in the menu state itself. Just after pause() the state is still the request, and the
  // answer is false.
  if (Overlay* o = Get()) VM::ReturnBool(result, o->mState == Overlay::kPauseMenu);
}

void DIsCurrentPlayerInput(int nargs, int result) {
  // Scripts count players from 1 and the overlay from 0, so asking for player 2 compares with 1.
  // Anything but a number answers false.
  if (Overlay* o = Get()) VM::ReturnBool(result, IsNumber(nargs, 1) && o->mActivePlayer == Int(nargs, 1) - 1);
}

void DNumSGStatusIndices(int, int) {}
void DSetSGStatusIndex(int, int) {}

// Only raises a flag and starts nothing itself. Raising the same request twice is the same as
// raising it once.
void SetRequest(int request) {
  if (Overlay* o = Get()) o->maRequest[request] = 1;
}
void DDoNewGame(int, int) { SetRequest(Overlay::kRequestNewGame); }
// Resuming is raised as the load request; there is no request of its own for it.
void DDoResumeGame(int, int) { SetRequest(Overlay::kRequestLoad); }
void DDoCredits(int, int) { SetRequest(Overlay::kRequestCredits); }

void DDoAbandon(int, int) {
  Overlay* o = Get();
  if (!o) return;
  // Quit is taken back so that the two requests are not raised together, whichever the script
  // asked for first.
  o->maRequest[Overlay::kRequestQuit] = 0;
  o->maRequest[Overlay::kRequestAbandon] = 1;
}

void DDoQuit(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  // Without arguments both quit and return to title are raised. A first argument makes it one or
  // the other: true leaves only return to title, false only quit.
  o->maRequest[Overlay::kRequestQuit] = 1;
  o->maRequest[Overlay::kRequestReturnToTitle] = 1;
  if (nargs < 2) return;
  const int title = Flag(nargs, 1);
  o->maRequest[Overlay::kRequestReturnToTitle] = (s8)title;
  o->maRequest[Overlay::kRequestQuit] = title == 0;
  if (nargs < 3) return;
  // Called above this call's arguments, its result into this call's result slot.
  VM::Call(VM::GetFunction(Arg(nargs, 2)), nargs, 0, result == -1 ? -1 : result - VM::mvBase);
}

void DGoToCustomization(int, int) {
  Overlay* o = Get();
  // Being there already counts as nothing to do, since a second call would set the step back to
  // its start.
  if (!o || !o->mCustomizeAllowed || o->mState == Overlay::kCustomization) return;
  o->mCustomizeStep = 99;
  o->mState = Overlay::kCustomization;
}

// The world map over the game: only from the game itself, its steps from the first.
void DGoToWorldMap(int, int) {
  Overlay* o = Get();
  // Any state other than the game itself is refused without a message, so a pause, a movie or a
  // menu can't be overwritten by the map.
  if (!o || o->mState != Overlay::kInGame) return;
  o->mWorldMapStep = 100;
  o->mState = Overlay::kWorldMap;
}

void DLeaveCustomization(int, int) {
  // Moves only the step and leaves mState as it is; the state is not changed back here.
  if (Overlay* o = Get()) o->mCustomizeStep = 107;
}

void DSetLoadingIconEnable(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  // Only a real boolean is accepted, though Flag would also take a number; anything else leaves
  // the icon and its clock untouched.
  if (!IsBool(nargs, 1)) {
    VM::Error("Syntax Error: overlay:setloadingiconenable - First arguement needs to be true or false.\n");
    return;
  }
  o->mLoadingIcon = Flag(nargs, 1);
  // The clock restarts on each accepted call, also when the icon was already in the wanted state.
  o->mLoadingIconClock = 0.0f;
}

void DSetSystemCondition(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  // Raised on each call, even when the new condition equals the old one.
  o->mSystemConditionChanged = 1;
  Overlay::SetSystemCondition(Flag(nargs, 1));
}

void DRequestContinue(int nargs, int) {
  if (Overlay* o = Get()) o->mContinue = (s8)Flag(nargs, 1);
}

void DSetCursorEnable(int nargs, int) {
  if (!Get()) return;
  if (!IsNumber(nargs, 1)) {
    VM::Error("Syntax Error: overlay:setcursorenable - First arguement needs to be 1 or 2.\n");
    return;
  }
  if (!IsBool(nargs, 2)) {
    VM::Error("Syntax Error: overlay:setcursorenable - Second arguement needs to be a Bool.\n");
    return;
  }
  // The fraction is cut off before the comparison, so 1.5 counts as player 1. Only 1 and 2 pass,
  // and the overlay gets 0 or 1.
  const int player = Int(nargs, 1);
  if (player != 1 && player != 2) {
    VM::Error("Syntax Error: overlay:setcursorenable - First arguement needs to be 1 or 2.\n");
    return;
  }
  Overlay::SetCursorEnable(player - 1, Flag(nargs, 2));
}

// A user bit 0..31; -1 for any other.
int UserBit(int nargs) {
  const int bit = Int(nargs, 1);
  // The limit keeps the shifts in the two callers defined: shifting a 32-bit value by 32 or more,
  // or by a negative count, is undefined in C++.
  return IsNumber(nargs, 1) && bit >= 0 && bit < 32 ? bit : -1;
}

void DEnableUserBit(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  const int bit = UserBit(nargs);
  if (bit < 0) return;
  const VM::VarType* flag = Arg(nargs, 2);
  // Without a second argument the bit is set. Otherwise only true or exactly 1 sets it; everything
  // else clears it, including numbers such as 2 that Flag would take as true.
  const bool set = nargs < 3 || (flag->type == VM::TYPE_BOOLEAN && flag->payload == 1) ||
                   (flag->type == VM::TYPE_NUMBER && VM::GetNumber(flag) == 1.0f);
  if (set)
    o->mUserBits |= 1u << bit;
  else
    o->mUserBits &= ~(1u << bit);
}

void DIsUserBitSet(int nargs, int result) {
  Overlay* o = Get();
  if (!o) return;
  const int bit = UserBit(nargs);
  // The shift binds tighter than the &, so this tests the one bit. The range test stands first
  // because a bit of -1 must not reach the shift.
  VM::ReturnBool(result, bit >= 0 && (o->mUserBits & 1u << bit) != 0);
}

void DNumControllersConnected(int, int result) {
  if (Overlay* o = Get()) VM::ReturnNumber(result, (f32)o->mnControllers);
}

// ---- Fades and the iris ------------------------------------------------------------------

f32 Rate(f32 time) { return time > 0.0f ? 1.0f / time : kInstantRate; }

void DFadeIn(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  // One flag covers both directions: neither a fade in nor a fade out can start while another is
  // pending. This one reports it, while DFadeOut returns without a word.
  if (o->mFadePending) {
    VM::Error("Error, overlay is already fading.\n");
    return;
  }
  // Starts from full cover and goes down, hence the negative speed. A fade of 0.5 seconds moves at
  // -2 per second; a time of 0, or one that is no number, uses the instant rate.
  o->mFadeAlpha = 1.0f;
  o->mFadeSpeed = -Rate(Num(nargs, 1));
  o->mFadePending = 1;
  // The former callback is dropped even when the new call brings none, so it can't be called at
  // the end of a fade it was not meant for.
  Release(o->mpFadeInCB);
  if (nargs == 3) o->mpFadeInCB = LockedFunction(nargs, 2);
  if (nargs > 3) VM::Error("Syntax Error: overlay:fadein - There should be 1 or 2 arguement!\n");
}

// Reads three numbers in a row starting at the given argument, because the colour begins at
// argument 2 or 3 depending on the form of fadeout.
void SetFadeColour(Overlay* o, int nargs, int first) {
  o->mFadeColour[0] = Num(nargs, first);      // red
  o->mFadeColour[2] = Num(nargs, first + 1);  // green
  o->mFadeColour[1] = Num(nargs, first + 2);  // blue
}

void DFadeOut(int nargs, int) {
  Overlay* o = Get();
  if (!o || o->mFadePending) return;
  // Positive, as the cover grows: 2 seconds give 0.5 per second. The present alpha is not reset
  // here, so the fade goes on from where it stands.
  o->mFadeSpeed = Rate(Num(nargs, 1));
  o->mFadePending = 1;
  Release(o->mpFadeOutCB);
  // Black unless one of the forms below brings a colour. The reset keeps the colour of an earlier
  // fade from coming back.
  o->mFadeColour[0] = o->mFadeColour[1] = o->mFadeColour[2] = 0.0f;
  // The number of script arguments picks the form, and the type of the second settles the rest:
  // two are time with callback or hold, three time, callback and hold, four time and colour, five
  // time and colour with either a callback before it or a hold after it.
  switch (nargs - 1) {
    case 1:
      break;
    case 2:
      if (IsFunction(nargs, 2))
        o->mpFadeOutCB = LockedFunction(nargs, 2);
      else if (IsNumber(nargs, 2))
        o->mFadeHold = Num(nargs, 2);
      break;
    case 3:
      o->mpFadeOutCB = LockedFunction(nargs, 2);
      if (IsNumber(nargs, 3)) o->mFadeHold = Num(nargs, 3);
      break;
    case 4:
      SetFadeColour(o, nargs, 2);
      break;
    case 5:
      // A function in second place means time, callback, red, green, blue; a number there means
      // time, red, green, blue, hold. Any other mix leaves the fade black and without a callback.
      if (IsFunction(nargs, 2)) {
        o->mpFadeOutCB = LockedFunction(nargs, 2);
        SetFadeColour(o, nargs, 3);
      } else if (IsNumber(nargs, 2) && IsNumber(nargs, 5)) {
        SetFadeColour(o, nargs, 2);
        o->mFadeHold = Num(nargs, 5);
      }
      break;
    default:
      if (nargs > 6) VM::Error("Syntax Error: overlay:fadeout - There should be 1, 2, 4 or 5 arguements!\n");
      break;
  }
}

// Hands a callback still held to the next script update and lets go of it.
void HandOnIrisCallback(OverlayIris& iris) {
  // An iris cut short still reports to its script, but through the delayed call rather than from
  // inside the native that is replacing it.
  if (iris.callback && VM::IsCreated()) DScriptMgr::DelayedCall(iris.callback, 0, 0);
  Release(iris.callback);
}

// Overwrites the callback without releasing it, so HandOnIrisCallback must have run first. The
// callback is optional; without one the field becomes null.
void StartIris(OverlayIris& iris, int nargs, int state) {
  iris.duration = Num(nargs, 1);
  iris.speed = Rate(iris.duration);
  iris.texture = Crc(nargs, 2);
  iris.callback = LockedFunction(nargs, 3);
  iris.state = state;
}

void DIrisOpen(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  OverlayIris& iris = o->mIris;
  if (iris.state == OverlayIris::kOpening) {
    VM::Error("Error, overlay is already opening!\n");
    return;
  }
  HandOnIrisCallback(iris);
  // Opening and closing count their progress in opposite directions, so this keeps the iris at its
  // present size: a close that had come to 0.3 goes on as an opening from 0.7, and a finished
  // close at 1 opens from 0.
  iris.progress = 1.0f - iris.progress;
  StartIris(iris, nargs, OverlayIris::kOpening);
  if (nargs > 4) VM::Error("Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n");
}

void DIrisClose(int nargs, int) {
  Overlay* o = Get();
  if (!o) return;
  OverlayIris& iris = o->mIris;
  // A close already running is left alone without a message, and its callback stays with it.
  if (iris.state == OverlayIris::kClosing) return;
  HandOnIrisCallback(iris);
  // Closing starts afresh instead of carrying the progress over as DIrisOpen does. The callback
  // must have been handed on before the reset.
  iris.Reset();
  StartIris(iris, nargs, OverlayIris::kClosing);
  if (nargs > 4) VM::Error("Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n");
}

// ---- Save slots ----------------------------------------------------------------------------

void DNumSaveGames(int, int result) {
  if (Get()) VM::ReturnNumber(result, (f32)GameState::NumSaveHeaders());
}

void DGetSaveName(int nargs, int result) {
  if (!GetWithGameState("getsavename")) return;
  const int slot = Slot(nargs, "getsavename");
  const char* name = slot >= 0 ? GameState::GetSaveNameString(slot) : nullptr;
  // A name is answered only for a used slot with text in it. A bad slot, an unused one and an
  // empty name all give nil, so the script needs a single test.
  if (name && name[0] && GameState::isSaveUsed(slot))
    ReturnString(result, name);
  else
    VM::ReturnNil(result);
}

void DGetSaveDescString(int nargs, int result) {
  if (!GetWithGameState("getsavedescstring")) return;
  const int slot = Slot(nargs, "getsavedescstring");
  // The description is kept as a string id and looked up in the database on each call, so the text
  // isn't stored with this class.
  const char* text = slot >= 0 ? DB_GetString(GameState::GetSaveDescID(slot)) : nullptr;
  if (text && text[0])
    ReturnString(result, text);
  else
    VM::ReturnNil(result);
}

void DGetSaveDescID(int nargs, int result) {
  if (!GetWithGameState("getsavedescid")) return;
  const int slot = Slot(nargs, "getsavedescid");
  if (slot < 0)
    VM::ReturnNil(result);
  else
    VM::ReturnValue(result, VM::MakeValue(VM::TYPE_USERDATA, GameState::GetSaveDescID(slot)));
}

void DIsSaveUsed(int nargs, int result) {
  if (!GetWithGameState("issaveused")) return;
  const int slot = Slot(nargs, "issaveused");
  // A bad slot answers false after its error line, and the test on the left keeps -1 from reaching
  // the game state.
  VM::ReturnBool(result, slot >= 0 && GameState::isSaveUsed(slot));
}

void DIsGameSaved(int nargs, int result) {
  if (!GetWithGameState("isgamesaved")) return;
  const int slot = Slot(nargs, "isgamesaved");
  // Asks something different from issaveused: whether the slot has a save game name, not whether
  // the slot is in use.
  VM::ReturnBool(result, slot >= 0 && GameState::GetSaveGameName(slot) != 0);
}

void DIsDefaultName(int nargs, int result) {
  if (!GetWithGameState("isdefaultname")) return;
  const char* name = Text(nargs, 1);
  const char* def = GameState::GetDefaultSaveString();
  // An exact comparison, upper and lower case included. If either name is missing the answer is
  // false.
  VM::ReturnBool(result, name && def && std::strcmp(name, def) == 0);
}

// Begins a new profile in a slot: clears the game, mission, options and header data, sets the
// name, and writes the slot. The answer is the save status after the write.
void DSetNewSave(int nargs, int result) {
  if (!GetWithGameState("setnewsave")) return;
  const int slot = Slot(nargs, "setnewsave");
  const char* name = Text(nargs, 2);
  if (slot < 0 || !name) {
    // Slot has already printed its own line for a bad slot, so only a bad name is reported here.
    if (slot >= 0) VM::Error("overlay:setnewsave - Error, the name must be a string\n");
    VM::ReturnBool(result, 0);
    return;
  }
  GameState::FlushGame();
  GameState::FlushMission();
  // The language is read before the options are flushed and put back after, so that starting a
  // profile doesn't change the language the player is reading.
  const TextLanguage_t language = GameState::Language();
  GameState::FlushOptions();
  GameState::LanguageSet(language);
  GameState::FlushHeader((unsigned)slot);
  // The name goes in after the header was flushed, which would otherwise wipe it, and before the
  // save.
  GameState::SetProfile(name, slot);
  GameState::SetDefaultSaveString(name);
  // Last of the steps, so that the write happens with the cleared data, the profile and the
  // default name all in place.
  GameState::McSave((unsigned)slot, 1);
  VM::ReturnBool(result, GameState::IsSaveStatusOK());
}

void DSetDefaultSaveName(int nargs, int) {
  if (!GetWithGameState("setdefaultsavename")) return;
  if (const char* name = Text(nargs, 1))
    GameState::SetDefaultSaveString(name);
  else
    VM::Error("overlay:setdefaultsavename - Error, the name must be a string\n");
}

void DSetDefaultSaveDesc(int nargs, int) {
  if (GetWithGameState("setdefaultsavedesc")) GameState::SetDefaultSaveDescription(Crc(nargs, 1));
}

void DSetDefaultSaveIndex(int nargs, int) {
  if (GetWithGameState("setdefaultsaveindex")) GameState::SetCurrentSaveIndex(Int(nargs, 1));
}

void DDeleteSave(int nargs, int) {
  if (!GetWithGameState("deletesave")) return;
  const int slot = Slot(nargs, "deletesave");
  // A slot not in use is passed over without a message, so deleting the same slot twice does no
  // more than deleting it once.
  if (slot >= 0 && GameState::isSaveUsed(slot)) GameState::DeleteProfile(slot);
}

// ---- Options and language ------------------------------------------------------------------

void DCommitGameOptions(int, int) {
  if (GetWithGameState("commitgameoptions")) GameState::CommitOptions();
}

void DIsVibration(int, int result) {
  if (GetWithGameState("isvibration")) VM::ReturnBool(result, GameState::isVibrationOn() != 0);
}

void DSetVibration(int nargs, int) {
  if (GetWithGameState("setvibration")) GameState::VibrationSet(Flag(nargs, 1), 1);
}

void DSetVolumeBg(int nargs, int) {
  if (GetWithGameState("setvolumebg")) GameState::VolumeBgmSet(Num(nargs, 1));
}
void DSetVolumeSfx(int nargs, int) {
  if (GetWithGameState("setvolumesfx")) GameState::VolumeSfxSet(Num(nargs, 1));
}
void DSetVolumeVoice(int nargs, int) {
  if (GetWithGameState("setvolumevoice")) GameState::VolumeVoSet(Num(nargs, 1));
}
void DGetVolumeBg(int, int result) {
  // The three volume getters need only the overlay, while the setters also ask for a game state.
  if (Get()) VM::ReturnNumber(result, GameState::VolumeBgm());
}
void DGetVolumeSfx(int, int result) {
  if (Get()) VM::ReturnNumber(result, GameState::VolumeSfx());
}
void DGetVolumeVoice(int, int result) {
  if (Get()) VM::ReturnNumber(result, GameState::VolumeVo());
}

void DGetAudioType(int, int result) {
  if (GetWithGameState("getaudiotype")) VM::ReturnNumber(result, (f32)GameState::AudioOutput());
}
void DSetAudioType(int nargs, int) {
  if (GetWithGameState("setaudiotype")) GameState::AudioOutputSet(Int(nargs, 1));
}

void DIsSubtitles(int, int result) {
  if (GetWithGameState("issubtitles")) VM::ReturnBool(result, GameState::isSubtitlesDisplayed() != 0);
}
void DSetSubtitles(int nargs, int) {
  if (GetWithGameState("setsubtitles")) GameState::DisplaySubtitlesSet(Flag(nargs, 1));
}

void DRestoreAudioDefaults(int, int) {
  if (GetWithGameState("restoreaudiodefaults")) GameState::AudioDefaultsRestore();
}

void DGetLanguage(int, int result) {
  // Scripts count languages from 1, so the language with value 0 is answered as 1.
  if (Get()) VM::ReturnNumber(result, (f32)((int)GameState::Language() + 1));
}

void DSetLanguage(int nargs, int result) {
  if (!GetWithGameState("setlanguage")) return;
  GameState::LanguageSet(Int(nargs, 1));
  VM::ReturnNil(result);
}

// ---- The table ---------------------------------------------------------------------------

struct Method {
  const char* method;
  const char* functionName;  // null: "overlay_" + method
  // For example addtexture reads arguments 1 to 6 and has 7 here.
  int argumentCount;         // the object included; -1 any
  VM::Native native;
};

// When a native starts to read another argument, its count here has to grow with it. Natives that
// tell their forms apart by the number of arguments, such as fadeout, addtext or doquit, use -1.
const Method kMethods[] = {
    {"enablesaving", nullptr, 2, DEnableSaving},
    {"enable", nullptr, 1, DEnable},
    {"disable", nullptr, 1, DDisable},
    {"playmovie", nullptr, 2, DPlayMovie},
    {"setmonoeffectcolor", nullptr, 4, DSetMonoEffectColor},
    {"setgeleffectcolor", nullptr, 7, DSetGelEffectColor},
    {"setmonoeffect", nullptr, 3, DSetMonoEffect},
    {"setblureffect", nullptr, 3, DSetBlurEffect},
    {"setcontrasteffect", nullptr, 3, DSetContrastEffect},
    {"setdepthblureffect", nullptr, 3, DSetDepthBlurEffect},
    {"setgeleffect", nullptr, 3, DSetGelEffect},
    {"setbloomeffect", nullptr, 3, DSetBloomEffect},
    {"setstrobeeffect", nullptr, 3, DSetStrobeEffect},
    {"setmotionblureffect", nullptr, 2, DSetMotionBlurEffect},
    {"enabledarkenframe", nullptr, -1, DEnableDarkenFrame},
    {"enablepause", nullptr, 2, DEnablePause},
    {"showhealthmeter", nullptr, 1, DShowHealthMeter},
    {"registertexturestrreadycb", nullptr, 2, DRegisterTextureStrReadyCB},
    {"addtexture", nullptr, 7, DAddTexture},
    {"addtexturestr", "overlay_addtexture", 7, DAddTextureStr},
    {"addcounter", nullptr, 14, DAddCounter},
    {"addcountersimple", nullptr, 11, DAddCounterSimple},
    {"addbar", nullptr, 14, DAddBar},
    {"addcheckbox", nullptr, 9, DAddCheckBox},
    {"addslider", nullptr, 10, DAddSlider},
    {"addtext", nullptr, -1, DAddText},
    {"addusertext", nullptr, -1, DAddUserText},
    {"addbutton", nullptr, -1, DAddButton},
    {"addarrowinput", nullptr, 11, DAddArrowInput},
    {"pushfunction", nullptr, 2, DPushFunction},
    {"popfunction", nullptr, 1, DPopFunction},
    {"clearfunctions", nullptr, 1, DClearFunctions},
    {"pause", nullptr, 1, DPause},
    {"unpause", nullptr, 1, DUnpause},
    {"userpause", "userpause", -1, DUserPause},
    {"fadein", nullptr, -1, DFadeIn},
    {"fadeout", nullptr, -1, DFadeOut},
    {"addkeyboard", nullptr, -1, DAddKeyboard},
    {"addrhythmmeter", nullptr, 16, DAddRhythmMeter},
    {"numsavegames", nullptr, 1, DNumSaveGames},
    {"getsavename", nullptr, 2, DGetSaveName},
    {"getsavedescstring", nullptr, 2, DGetSaveDescString},
    {"getsavedescid", nullptr, 2, DGetSaveDescID},
    {"reloadprofiles", nullptr, -1, DReloadProfiles},
    {"issaveused", nullptr, 2, DIsSaveUsed},
    {"isgamesaved", nullptr, 2, DIsGameSaved},
    {"ispausemenu", nullptr, 1, DIsPauseMenu},
    {"isdefaultname", nullptr, 2, DIsDefaultName},
    {"setnewsave", nullptr, 3, DSetNewSave},
    {"setdefaultsavename", nullptr, 2, DSetDefaultSaveName},
    {"setdefaultsavedesc", nullptr, 2, DSetDefaultSaveDesc},
    {"setdefaultsaveindex", nullptr, 2, DSetDefaultSaveIndex},
    {"iscurrentplayerinput", nullptr, 2, DIsCurrentPlayerInput},
    {"numsgstatusindices", nullptr, 1, DNumSGStatusIndices},
    {"setsgstatusindex", nullptr, 2, DSetSGStatusIndex},
    {"deletesave", nullptr, 2, DDeleteSave},
    {"donewgame", nullptr, 1, DDoNewGame},
    {"doresumegame", nullptr, 1, DDoResumeGame},
    {"docredits", nullptr, 1, DDoCredits},
    {"doabandon", nullptr, 1, DDoAbandon},
    {"doquit", nullptr, -1, DDoQuit},
    {"commitgameoptions", nullptr, 1, DCommitGameOptions},
    {"isvibration", nullptr, 1, DIsVibration},
    {"setvibration", nullptr, 2, DSetVibration},
    {"setvolumebg", nullptr, 2, DSetVolumeBg},
    {"setvolumesfx", nullptr, 2, DSetVolumeSfx},
    {"setvolumevoice", nullptr, 2, DSetVolumeVoice},
    {"getvolumebg", nullptr, 1, DGetVolumeBg},
    {"getvolumesfx", nullptr, 1, DGetVolumeSfx},
    {"getvolumevoice", nullptr, 1, DGetVolumeVoice},
    {"getaudiotype", nullptr, 1, DGetAudioType},
    {"setaudiotype", nullptr, 2, DSetAudioType},
    {"issubtitles", nullptr, 1, DIsSubtitles},
    {"setsubtitles", nullptr, 2, DSetSubtitles},
    {"restoreaudiodefaults", nullptr, 1, DRestoreAudioDefaults},
    {"gotocustomization", nullptr, 1, DGoToCustomization},
    {"leavecustomization", nullptr, 1, DLeaveCustomization},
    {"gotoworldmap", nullptr, 1, DGoToWorldMap},
    {"setloadingiconenable", nullptr, 2, DSetLoadingIconEnable},
    {"setsystemcondition", nullptr, 2, DSetSystemCondition},
    {"requestcontinue", nullptr, 2, DRequestContinue},
    {"removeallelement", nullptr, 1, DRemoveAllElement},
    {"getlanguage", nullptr, 1, DGetLanguage},
    {"setlanguage", nullptr, 2, DSetLanguage},
    {"setcursorenable", nullptr, 3, DSetCursorEnable},
    {"enableuserbit", nullptr, -1, DEnableUserBit},
    {"isuserbitset", nullptr, 2, DIsUserBitSet},
    {"numcontrollersconnected", nullptr, 1, DNumControllersConnected},
    {"irisopen", nullptr, -1, DIrisOpen},
    {"irisclose", nullptr, -1, DIrisClose},
    {"addminimap", nullptr, 12, DAddMinimap},
    {"underwatereffect", nullptr, 2, DUnderwaterEffect},
};

void FillOverlayClass(VM::VMObject* table) {
  // One buffer serves all rows, so a built name is good only until the next row overwrites it.
  // snprintf cuts a name that is too long instead of writing past the end.
  char name[64];
  for (const Method& m : kMethods) {
    const char* full = m.functionName;
    if (!full) {
      std::snprintf(name, sizeof name, "overlay_%s", m.method);
      full = name;
    }
    // The built-in methods carry no user data; only methods added through RegisterDFun can.
    DScriptMgr::AddClassFunction(table, m.method, full, m.argumentCount, m.native, nullptr);
  }
}

}  // namespace

VM::VMObject* InitOverlayClassTable() {
  // Without a VM there can be no table, and callers have to expect null.
  if (!VM::IsCreated()) return nullptr;
  return gOverlayClass.Get(FillOverlayClass);
}

void DestroyOverlayClassTable() { gOverlayClass.Destroy(); }

void Overlay::RegisterDFun(const char* method, const char* functionName, int argumentCount, VM::Native native,
                           void* userData) {
  // Goes through the getter rather than the table itself, so other code may register its methods
  // without having set up the class first. With no VM the registration is dropped silently.
  VM::VMObject* table = InitOverlayClassTable();
  if (table) DScriptMgr::AddClassFunction(table, method, functionName, argumentCount, native, userData);
}

// Gives back the locks taken by DUserPause on the function and its object arguments. Calling it
// again, or without a user pause, is harmless because the pointer, the values and the count are
// all cleared.
void Overlay::ForgetUserPause() {
  Overlay* o = mpOverlay;
  if (!o) return;
  Release(o->mpUserPauseFunc);
  for (int i = 0; i < o->mnUserPauseArgs && i < kMaxUserPauseArgs; ++i) {
    // With the VM gone the objects can't be unlocked, but the value is still set to nil, so that
    // no stale object is left behind in the overlay.
    if (VM::VMObject* held = VM::GetObject(&o->maUserPauseArgs[i]); held && VM::IsCreated()) VM::UnlockObject(held);
    VM::SetNil(&o->maUserPauseArgs[i]);
  }
  o->mnUserPauseArgs = 0;
}
