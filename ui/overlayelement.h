// The common base of every script-built 2D element of the overlay: a rectangle in the
// overlay's 640 x 480 screen space (y = 0 at the bottom edge) with a name, a layer, an
// alpha, a visible flag and up to four effects that animate its corners and its alpha.
//
// Scripts see positions and sizes as fractions of the screen (x and widths times 640, y
// and heights times 480) and drive an element through the shared methods that
// AddBaseNomvexFunctions registers in each element class's table. The overlay keeps the
// elements in its layers, updates them once a frame, deletes one once IsReadyToDie
// answers true and draws the visible ones.
//
// This file also holds the texture modes: the six ways a texture-drawing element lays its
// texture (and a second one) over its quad.
//
// Main thread only.
#pragma once
#include "core/crc32.h"
#include "core/types.h"
#include "script/dscriptmgr.h"

struct Input;
class ElementEffects;

class OverlayElement : public NomvexObject {
 public:
  static constexpr int kTypeCrc = (int)0xE8AC6B8E;
  static constexpr int kMaxEffects = 4;
  // The bounds of the effects' numbers that scripts give (screen units, seconds); a number
  // outside them adds no effect, with a line.
  static constexpr f32 kMaxWobbleAmplitude = 64.0f, kMaxWobbleSpeed = 640.0f;
  static constexpr f32 kMinTimerFade = 0.01f, kMaxTimerTime = 60.0f;
  static constexpr int kMaxTimerBlinks = 1000;
  static constexpr f32 kScreenW = 640.0f;
  static constexpr f32 kScreenH = 480.0f;
  // Texture modes (ModeCrc2Enum).
  enum TexMode {
    kModeQuad = 0,
    kModeQuadMirror = 1,
    kModeVertMirror = 2,
    kModeHorzMirror = 3,
    kModeTopBottomSeparate = 4,
    kModeLeftRightSeparate = 5,
    kModeNone = 6,
  };
  // The second texture a mode uses when "settexturemode" names none.
  static constexpr u32 kDefaultSecondTexture = 0x427D1D44;

  // x, y 0, size 1 x 1, layer 1, no name.
  OverlayElement();
  // Does not enter the element into a layer: the creating code does.
  OverlayElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer);
  // Deletes the effects; the script table forgets the object.
  ~OverlayElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override = 0;
  // Draws the element; the overlay calls it inside the 2D projection with blending and
  // 2D texturing on, only while IsVisisble.
  virtual void RenderElement() = 0;
  // Runs the effects (the input is for derived classes). menuActive: a menu, a system
  // condition or a cut-scene hold is up.
  virtual void Update(Input* input, float dt, int menuActive);
  // The die-when-effects-end flag is set and every effect has finished.
  virtual int IsReadyToDie();
  virtual int IsVisisble();

  // 0..5 move the element (Overlay::ChangeLayer) and store the layer; others are ignored,
  // and a full layer leaves the element where it was.
  void SetLayer(int layer);
  // Tells every effect that the rectangle changed.
  void UpdateEffects();
  // The die flag becomes dieWhenDone, and a fade for the current rectangle takes the place
  // of the element's fade (or enters by priority). A direction other than in and out, or
  // no room for the effect, is refused with a script error line and changes nothing.
  void AddFadeEffect(float time, int directionCrc, int dieWhenDone);
  void ClearEffects();
  // The corner (0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right) after the effects:
  // the average of the effects' corners; unchanged without effects (callers fill in the
  // unmoved corner first).
  void GetPostEffectPos(int corner, float* x, float* y);
  // The four corners (x, y) of the rectangle after the effects, in corner order.
  void GetPostEffectCorners(f32 (*corners)[2]);

  // The shared script methods, labelled className + "_" + method.
  static void AddBaseNomvexFunctions(VM::VMObject* classTable, const char* className);
  // Argument i of the running native; nil when the call gave fewer.
  static const VM::VarType* ScriptArg(int nargs, int i);
  // The live object of that script type behind argument 0, or null after the script error
  // line missingLine (none when null).
  static NomvexObject* ScriptSelf(int nargs, int typeCrc, const char* missingLine);
  // The live element of class T behind argument 0 (found as an overlay element, then
  // checked to be a T), or null after the script error line missingLine (none when null).
  template <class T>
  static T* ScriptSelfAs(int nargs, const char* missingLine) {
    T* e = dynamic_cast<T*>(ScriptSelf(nargs, kTypeCrc, nullptr));
    if (!e && missingLine) VM::Error("%s", missingLine);
    return e;
  }
  // Argument 1 as a number; false after the script error line when it is not one.
  static bool ScriptNumber(int nargs, const char* notNumberLine, float* out);
  // A class's own script methods: each registered under its name, labelled.
  struct ClassMethod {
    const char* name;
    const char* label;
    int nargs;  // self included; -1 any
    VM::Native native;
  };
  template <int N>
  static void AddClassMethods(VM::VMObject* classTable, const ClassMethod (&methods)[N]) {
    for (const ClassMethod& m : methods)
      DScriptMgr::AddClassFunction(classTable, m.name, m.label, m.nargs, m.native, nullptr);
  }
  // A texture of that name has an image: one loaded into the graphics layer, or one a stream
  // file holds (which comes when it is asked for).
  static bool TextureKnown(u32 name);

  // The arguments of a "settexturemode" call (self first): the mode of argument 1's name
  // CRC and, with exactly three values on the call, argument 2's payload as the second
  // texture, else kDefaultSecondTexture.
  static void TextureModeArgs(int nargs, int* mode, u32* second);

  // ---- Texture modes ----
  static int ModeCrc2Enum(int crc);
  // vertices: the four corners (x, y) in corner order; colour: red, green, blue, alpha.
  static void DrawQuad(u32 texture, const f32 (*vertices)[2], const f32* colour);
  static void DrawQuadMirror(u32 texture, const f32 (*vertices)[2], const f32* colour);
  static void DrawVertMirror(u32 texture, const f32 (*vertices)[2], const f32* colour);
  static void DrawHorzMirror(u32 texture, const f32 (*vertices)[2], const f32* colour);
  static void DrawTopBottomSeparate(u32 texture, u32 second, const f32 (*vertices)[2], const f32* colour);
  static void DrawLeftRightSeparate(u32 texture, u32 second, const f32 (*vertices)[2], const f32* colour);
  // Draws the element's rectangle (corners through the effects) with colour (1, 1, 1,
  // alpha) in a texture mode; mode 6 draws nothing.
  void DrawTextureMode(int mode, u32 texture, u32 second);

  // ---- Script methods ----
  static void DGetName(int nargs, int result);
  static void DGetXPos(int nargs, int result);
  static void DGetYPos(int nargs, int result);
  static void DGetHeight(int nargs, int result);
  static void DGetWidth(int nargs, int result);
  static void DGetLayer(int nargs, int result);
  static void DGetAlpha(int nargs, int result);
  static void DSetPos(int nargs, int result);
  static void DSetXPos(int nargs, int result);
  static void DSetYPos(int nargs, int result);
  static void DSetHeight(int nargs, int result);
  static void DSetWidth(int nargs, int result);
  static void DSetLayer(int nargs, int result);
  static void DSetAlpha(int nargs, int result);
  static void DAddXPos(int nargs, int result);
  static void DAddYPos(int nargs, int result);
  static void DAddHeight(int nargs, int result);
  static void DAddWidth(int nargs, int result);
  static void DAddAlpha(int nargs, int result);
  static void DRemove(int nargs, int result);
  static void DAddWobbleEffect(int nargs, int result);
  static void DAddElasticEffect(int nargs, int result);
  static void DAddTimerEffect(int nargs, int result);
  static void DAddFadeEffect(int nargs, int result);
  static void DClearEffects(int nargs, int result);
  static void DShow(int nargs, int result);
  static void DHide(int nargs, int result);

  f32 mX;       // left edge
  f32 mY;       // bottom edge
  f32 mHeight;  // vertical extent
  f32 mWidth;   // horizontal extent
  s32 mLayer;
  Corvanth::Crc32 mName;                    // texture-drawing elements use it as their texture name
  f32 mAlpha;                               // the fade and timer effects write it
  ElementEffects* mapEffects[kMaxEffects];  // by descending priority
  s8 mnEffects;
  s8 mVisible;
  s8 mDieWhenEffectsEnd;  // the overlay deletes the element once its effects have finished
  s8 mFrozenInMenus;      // the effects stand still while a menu is active

 private:
  // Whether one more effect fits; a full list is reported as the named method's error.
  bool RoomForEffect(const char* method);
  // Enters a new effect in front of the first one of lower priority (there is room).
  void InsertEffect(ElementEffects* effect);
  void RemoveEffectAt(int index);
};
