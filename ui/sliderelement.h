// The slider element of the overlay: so far a track that keeps its rectangle, layer, knob
// texture, value and knob half-width and draws nothing.
#pragma once
#include "ui/plainelement.h"

class SliderElement : public PlainElement<SliderElement> {
 public:
  static constexpr const char* kClassName = "sliderelement";
  // Position and size in pixels, size given as height then width; the value is kept
  // unclamped.
  SliderElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                const Corvanth::Crc32* knob, float value, float knobHalfWidth)
      : PlainElement(name, x, y, height, width, layer),
        mKnobTexture(knob ? *knob : Corvanth::Crc32()),
        mValue(value),
        mKnobHalfWidth(knobHalfWidth) {}

  Corvanth::Crc32 mKnobTexture;
  f32 mValue;
  f32 mKnobHalfWidth;
};
