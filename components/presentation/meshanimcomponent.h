// The animated mesh ("meshanim"). So far only its switch; the mesh and its animation come
// with the presentation components.
#pragma once
#include "objects/component.h"

class MeshAnimComponent : public Component {
 public:
  static constexpr int kType = (int)0x9559F1E5;  // "meshanim"

  int GetType() override { return kType; }
  void Start() { mOn = 1; }
  void Stop() { mOn = 0; }
  int IsOn() const { return mOn; }

  int mOn = 0;
};
