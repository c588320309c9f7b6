// The check box element of the overlay: so far a box that keeps its rectangle, layer,
// check texture and on flag and draws nothing.
#pragma once
#include "ui/plainelement.h"

class CheckBoxElement : public PlainElement<CheckBoxElement> {
 public:
  static constexpr const char* kClassName = "checkboxelement";
  // Position and size in pixels, size given as height then width.
  CheckBoxElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                  const Corvanth::Crc32* check, int on)
      : PlainElement(name, x, y, height, width, layer), mCheckTexture(check ? *check : Corvanth::Crc32()), mOn(on) {}

  Corvanth::Crc32 mCheckTexture;
  s32 mOn;
};
