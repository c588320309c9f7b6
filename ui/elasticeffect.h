// The elastic pop-in: the element's quad grows out of its rectangle's centre on the spring
// of the elastic piece and finishes once it has settled on the rectangle. It blocks the
// effects behind it.
#pragma once
#include "ui/elasticspring.h"
#include "ui/elementeffects.h"

class OverlayElement;

class ElasticEffect : public ElementEffects {
 public:
  static constexpr u32 kName = 0x62C33645;
  static constexpr int kPriority = 2;

  // A mass of 0 or less, or no finite number, makes an effect that stands at the rest
  // rectangle and is finished at once.
  ElasticEffect(OverlayElement* element, float x, float y, float width, float height, float stiffnessX,
                float stiffnessY, float mass);
  ~ElasticEffect() override;

  u32 GetName() override;
  // Finished (without a step) once both speeds are below the velocity threshold and the
  // anchor is within the distance threshold of the rest corner; else one spring step.
  void Update(float dt) override;
  // The rest rectangle becomes the element's rectangle; the spring goes on from where it is.
  void UpdatePosition() override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  ElasticPiece mSpring;  // rest rectangle, spring, anchor, extent and thresholds
};
