// The camera-shake source ("camerashake"): the shake the player's camera takes while the
// hero is near it. So far the strength and time as set on the object; their data come
// with the presentation components.
#pragma once
#include "objects/component.h"

class CameraShakeComponent : public Component {
 public:
  static constexpr int kType = (int)0xA3C83815;  // "camerashake"

  int GetType() override { return kType; }
  float GetStrength() const { return mStrength; }
  float GetTime() const { return mTime; }

  float mStrength = 0.0f;
  float mTime = 0.0f;
};
