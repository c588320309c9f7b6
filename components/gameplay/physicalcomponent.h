// The physical body of a game object (so far what the container kinds need of it: its
// construction from a parameter block, its type and its factory's update lists; and the
// least a level needs to be walked on: a fixed body of the object's collision shape).
//
// Main thread only.
#pragma once
#include "objects/component.h"

// What the physics world does for physical components (it hands these over while it
// exists): a fixed body of the container's collision shape where the container's rom
// instance stands (null when it has none), and letting such a body go.
struct PhysicalBodyCalls {
  void* (*addFixed)(ComponentContainer* container);
  void (*remove)(void* body);
};

class PhysicalComponent : public Component {
 public:
  static constexpr int kType = (int)0xD7293008;
  static constexpr u32 kParamBytes = 4;

  // params: the archetype entry's parameter block (copied), or null for zeros.
  PhysicalComponent(int name, ComponentContainer* container, void* params);
  ~PhysicalComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Counts the call; the first one with a physics world gives the object its fixed body.
  void Init() override;

  // The physics world's calls (null while there is none).
  static void SetBodyCalls(const PhysicalBodyCalls* calls);

  u8 mParams[kParamBytes];
  u32 mInitCount = 0;
  void* mpBody = nullptr;  // the fixed body, through the calls
};

class PhysicalComponentFactory : public ComponentFactory {
 public:
  PhysicalComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static PhysicalComponentFactory* mpFactory;
};
