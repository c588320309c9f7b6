// The slider element of the overlay: a track (the element's name is its texture) with a knob
// at a fraction of the way from its left end (0) to its right end (1). Only its script
// methods move it, so menu scripts slide it in answer to input. Its script methods are the
// bar element's by name ("getscale", "setscale", "addscale", labelled "barelement_...").
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class SliderElement : public OverlayElement {
 public:
  // The class's script name: its methods are labelled as the bar element's.
  static constexpr const char* kScaleClass = "SliderElement";
  static constexpr const char* kClassName = "barelement";
  // Position and size in pixels, size given as height then width; the value is kept
  // unclamped until a scale method clamps it.
  SliderElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                const Corvanth::Crc32* knob, float value, float knobHalfWidth);
  ~SliderElement() override;

  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The track, then the knob over it.
  void RenderElement() override;
  // The knob's corners (bottom-left, bottom-right, top-left, top-right) for the track's
  // corners c after the effects.
  void KnobCorners(const f32 (*c)[2], f32 (*out)[2]) const;

  Corvanth::Crc32 mKnobTexture;
  f32 mValue;          // 0 left end, 1 right end
  f32 mKnobHalfWidth;  // pixels
};
