// Explosions ("explosion"), so far what persons ask of them. Until the gameplay
// components are built the damage falls off linearly from "maxdamage" at the centre to 0
// at "radius".
#pragma once
#include "core/qorncrc32.h"
#include "objects/component.h"

class ExplosionComponent : public Component {
 public:
  static constexpr int kType = 0x7197611C;
  static constexpr u32 kParamBytes = 8;
  static constexpr u32 kKeyMaxDamage = CrcLower("maxdamage"), kAtMaxDamage = 0;
  static constexpr u32 kKeyRadius = CrcLower("radius"), kAtRadius = 4;

  ExplosionComponent() = default;
  ExplosionComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  float CalcExplosionDamage(float squaredDistance) const;

  float mMaxDamage = 0.0f;
  float mRadius = 0.0f;
};

class ExplosionComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ExplosionComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
