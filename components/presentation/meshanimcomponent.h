// The animated mesh. So far only its switch; the mesh and its animation come with the
// presentation components.
#pragma once
#include "objects/component.h"

class MeshAnimComponent : public Component {
 public:
  void Start() { mOn = 1; }
  void Stop() { mOn = 0; }
  int IsOn() const { return mOn; }

 private:
  int mOn = 0;
};
