// The on-screen keyboard of the overlay: so far an element at (0, 0) of size 1 x 1 that
// keeps its layer, textures, text colour and filter flag and draws nothing.
#pragma once
#include "ui/plainelement.h"

class VirtualKeyboardElement : public PlainElement<VirtualKeyboardElement> {
 public:
  static constexpr const char* kClassName = "virtualkeyboardelement";
  VirtualKeyboardElement(int layer, int texture, int secondTexture, float red, float green, float blue, int filter)
      : PlainElement(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, layer),
        mTexture((u32)texture),
        mSecondTexture((u32)secondTexture),
        maTextColour{red, green, blue},
        mFilter(filter) {}

  u32 mTexture;
  u32 mSecondTexture;
  f32 maTextColour[3];
  s32 mFilter;
};
