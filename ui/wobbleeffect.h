// The wobble: each corner of the element's quad moves in straight lines between random
// targets within the amplitude of its corner, for as long as the effect lives.
#pragma once
#include "ui/elementeffects.h"

class OverlayElement;

struct WobblePoint {
  f32 fromX, fromY;
  f32 toX, toY;
  f32 elapsed;
  f32 duration;
};

class WobbleEffect : public ElementEffects {
 public:
  static constexpr u32 kName = 0x16C45762;
  static constexpr int kPriority = 1;

  WobbleEffect(OverlayElement* element, float amplitude, float speed);
  ~WobbleEffect() override;

  u32 GetName() override;
  void Update(float dt) override;
  // Every point jumps to a random spot near the element's current corner.
  void UpdatePosition() override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  f32 mAmplitude;  // screen units
  f32 mSpeed;      // screen units per second
  // Points follow the corners bottom-left, top-left, top-right, bottom-right.
  WobblePoint maPoints[4];

 private:
  void NewTarget(int point);
};
