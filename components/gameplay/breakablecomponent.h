// What breaks a game object into pieces (so far what the breakable collision container
// needs of it: Break).
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class BreakableComponent : public Component {
 public:
  static constexpr int kType = (int)0xB274ECD4;

  int GetType() override { return kType; }
  // Breaks the object at a hit position (null allowed): the first call starts the
  // breaking, later ones do nothing.
  void Break(const V_t* position);

  u32 mBroken = 0;
  u32 mBreakCalls = 0;  // every call, for those who watch it
  V_t mBreakPosition = {0, 0, 0};
};

class BreakableComponentFactory : public ComponentFactory {
 public:
  BreakableComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static BreakableComponentFactory* mpFactory;
};
