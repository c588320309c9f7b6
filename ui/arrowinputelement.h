// The arrow input element of the overlay: so far a backdrop that keeps its rectangle,
// layer, arrow texture, direction name and time limit and draws nothing (the completion
// function is not kept yet).
#pragma once
#include "ui/plainelement.h"

class ArrowInputElement : public PlainElement<ArrowInputElement> {
 public:
  static constexpr const char* kClassName = "arrowinputelement";
  // Position and size in pixels, size given as height then width.
  ArrowInputElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                    const Corvanth::Crc32* arrow, int directionCrc, float timeLimit, VM::VMObject* /*completion*/)
      : PlainElement(name, x, y, height, width, layer),
        mArrowTexture(arrow ? *arrow : Corvanth::Crc32()),
        mDirectionCrc(directionCrc),
        mTimeLimit(timeLimit) {}

  Corvanth::Crc32 mArrowTexture;
  s32 mDirectionCrc;
  f32 mTimeLimit;
};
