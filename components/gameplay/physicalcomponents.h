// Physical game objects, so far what persons reach through bodies: the owning component
// stored on a body and the rigid body of a dynamic object.
#pragma once
#include "objects/component.h"

class hkRigidBody;

class PhysicalBaseComponent : public Component {};

class PhysicalDynamicComponent : public PhysicalBaseComponent {
 public:
  static constexpr int kType = 0x0B6C8F2B;
  int GetType() override { return kType; }
  hkRigidBody* GetRigidBody() const { return mpBody; }
  hkRigidBody* mpBody = nullptr;
};
