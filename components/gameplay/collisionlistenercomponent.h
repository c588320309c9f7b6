// What tells a game object it was hit (so far the fields its readers use).
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class CollisionListenerComponent : public Component {
 public:
  static constexpr int kType = (int)0x4A002006;

  int GetType() override { return kType; }
  // A person ran into the object at that speed along the contact (direction: the normal
  // scaled by the speed) on its collision layer. So far only the direction is kept.
  void HitByPerson(float, const V_t* direction, int) {
    if (direction) mDirection = *direction;
  }

  V_t mDirection = {0, 0, 0};
  u8 mHit = 0;                   // set when the object is hit
  V_t mHitPosition = {0, 0, 0};  // set by the same hit when it gives a position
};

class CollisionListenerComponentFactory : public ComponentFactory {
 public:
  CollisionListenerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static CollisionListenerComponentFactory* mpFactory;
};
