// The fade: moves the element's alpha to 1 (in) or 0 (out) over a time, then finishes.
#pragma once
#include "ui/elementeffects.h"

class FadeEffect : public ElementEffects {
 public:
  static constexpr u32 kName = 0xFEE674F4;
  static constexpr int kPriority = 4;
  static constexpr u32 kDirectionIn = 0x5FEC8E4E;   // 'in'
  static constexpr u32 kDirectionOut = 0xB9EA6D99;  // 'out'

  // 0 in, 1 out, -1 for any other name.
  static int DirectionOf(int directionCrc);

  // The direction must be one DirectionOf knows; the element refuses any other.
  FadeEffect(float x, float y, float width, float height, float* alpha, float time, int directionCrc);
  ~FadeEffect() override;

  u32 GetName() override;
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  f32 mX, mY, mWidth, mHeight;  // the element's rectangle when the fade was made
  f32 mTime;                    // seconds for the whole fade
  f32* mpAlpha;                 // the element's alpha
  s32 mDirection;               // 0 in, 1 out
};
