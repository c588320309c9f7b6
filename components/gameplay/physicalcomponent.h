// The physical body of a game object (so far what the container kinds need of it: its
// construction from a parameter block, its type and its factory's update lists).
//
// Main thread only.
#pragma once
#include "objects/component.h"

class PhysicalComponent : public Component {
 public:
  static constexpr int kType = (int)0xD7293008;
  static constexpr u32 kParamBytes = 4;

  // params: the archetype entry's parameter block (copied), or null for zeros.
  PhysicalComponent(int name, ComponentContainer* container, void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;

  u8 mParams[kParamBytes];
  u32 mInitCount = 0;
};

class PhysicalComponentFactory : public ComponentFactory {
 public:
  PhysicalComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static PhysicalComponentFactory* mpFactory;
};
