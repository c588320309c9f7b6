// The heat component ("heat"), so far what persons ask of it: a game object that gives
// off heat, by a factor that a person's descriptor sets on the person's own object. The
// heat's effect on what comes near comes with the gameplay components.
#pragma once
#include "core/qorncrc32.h"
#include "objects/component.h"

class HeatComponent : public Component {
 public:
  static constexpr int kType = (int)0xBA44E6F8;
  static constexpr u32 kParamBytes = 4;
  static constexpr u32 kKeyHeatFactor = CrcLower("heatfactor");

  HeatComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;

  float mHeatFactor = 1.0f;
};

class HeatComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  HeatComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
