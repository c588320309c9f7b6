// The rumble source ("rumble"): how strongly a controller near it shakes. So far the
// strength the hero asks for, as set on the object; the falloff with distance and the
// source's data come with the presentation components.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class RumbleComponent : public Component {
 public:
  static constexpr int kType = (int)0xB095E33A;  // "rumble"

  int GetType() override { return kType; }
  // The rumble strength for a controller at pos.
  float CalculateRumbleStrength(const V_t* pos);

  float mStrength = 0.0f;
};
