// The counter element of the overlay: a number printed with a printf format over a
// background texture (the element's name), for scores, counts and timers. The background
// follows the element's effects, the text stays at its place.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class CounterElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0x6DC06127;
  static constexpr int kFormatSize = 32;  // 31 bytes and the terminator

  // The format is cut at 31 bytes; an alignment CRC outside the text element's table means
  // left.
  CounterElement(int layer, const Corvanth::Crc32* background, float x, float y, float width, float height,
                 const char* format, float textX, float textY, int alignmentCrc, float red, float green, float blue);
  ~CounterElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The background, then the counter printed at (x + text x, y + text y) with the format
  // (its one floating-point conversion; anything else is drawn as it stands).
  void RenderElement() override;

  // ---- Script methods ----
  static void DGetCounter(int nargs, int result);
  static void DSetCounter(int nargs, int result);
  static void DAddCounter(int nargs, int result);
  static void DSetTextureMode(int nargs, int result);

  f32 mCounter;
  char mFormat[kFormatSize];
  s32 mAlignment;
  f32 mTextX, mTextY;  // the text from the element's bottom-left corner
  f32 mRed, mGreen, mBlue;
  u32 mSecondTexture;
  s32 mTextureMode;  // of the background
};
