// The bar element of the overlay: a fraction 0..1 shown as a fill texture that grows in one
// of four directions inside a frame texture (the element's name), for health, power and
// progress bars. The fill follows the quad as the element's effects move it.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

#include <cstdio>

// The methods "getscale", "setscale" and "addscale" of an element class T whose scale is the
// field Field: the getter answers it as a number (nil without the element), the setter and
// the adder clamp the result to 0..1. Misuse is reported under T::kScaleClass and changes
// nothing.
template <class T, f32 T::*Field>
struct ScaleMethods {
  static void DGetScale(int nargs, int result) {
    T* e = Find(nargs, "DGetScale");
    if (e)
      VM::ReturnNumber(result, e->*Field);
    else
      VM::ReturnNil(result);
  }
  static void DSetScale(int nargs, int) { Change(nargs, "DSetScale", false); }
  static void DAddScale(int nargs, int) { Change(nargs, "DModScale", true); }

 private:
  static T* Find(int nargs, const char* method) {
    T* e = OverlayElement::ScriptSelfAs<T>(nargs, nullptr);
    if (!e) VM::Error("*** %s::%s - Error, could not find Nomvex Object ***\n", T::kScaleClass, method);
    return e;
  }
  static void Change(int nargs, const char* method, bool add);
};

class BarElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0x4FD93E76;
  static constexpr const char* kScaleClass = "BarElement";
  enum Direction { kGrowUp = 0, kGrowRight = 1, kGrowDown = 2, kGrowLeft = 3, kNoDirection = -1 };

  // A direction CRC outside the table is reported (script error line) and draws no fill.
  // The fill is clamped to 0..1.
  BarElement(const Corvanth::Crc32* frame, float x, float y, float width, float height, int layer,
             const Corvanth::Crc32* fillTexture, float fillX, float fillY, float fillWidth, float fillHeight, float fill,
             int directionCrc);
  ~BarElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The fill, cropped to the shown part and scaled with the quad, then the frame over it.
  void RenderElement() override;

  // The direction of a direction CRC, kNoDirection for others.
  static int DirectionOf(int directionCrc);
  // v in 0..1; what is not at least 0 (NaN too) gives 0.
  static f32 ClampFill(f32 v);

  // ---- Script methods ----
  static void DSetTextureMode(int nargs, int result);

  u32 mFillTexture;
  f32 mFill;                    // the shown fraction
  f32 mFillX, mFillY;           // the fill rectangle from the element's bottom-left corner
  f32 mFillWidth, mFillHeight;  // the full fill rectangle
  s32 mDirection;
  u32 mSecondTexture;  // of the frame's texture mode
  s32 mTextureMode;
};

template <class T, f32 T::*Field>
void ScaleMethods<T, Field>::Change(int nargs, const char* method, bool add) {
  T* e = Find(nargs, method);
  if (!e) return;
  char line[128];
  std::snprintf(line, sizeof line, "*** %s::%s - Error, value passed in is not a number ***\n", T::kScaleClass,
                method);
  float v;
  if (OverlayElement::ScriptNumber(nargs, line, &v)) e->*Field = BarElement::ClampFill(add ? e->*Field + v : v);
}
