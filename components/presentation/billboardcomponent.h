// Turns its container to face the camera every frame, fully or only about the
// container's own up axis, so that the container's meshes always show their front.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class BillboardComponent : public Component {
 public:
  static constexpr int kType = (int)0xF66C33F6;
  static constexpr u32 kParamBytes = 4;

  BillboardComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // Replaces the container's world matrix. About the up axis, a camera straight above
  // (no level direction) keeps the last turn.
  void Update(float dt) override;
  void Message(int) override {}

  bool UpAxisOnly() const;

  Mtx_t mLastTurn;  // rows 0-2 of the last up-axis turn
  bool mHasTurn = false;
  u8 mParams[kParamBytes];
};

class BillboardComponentFactory : public ComponentFactory {
 public:
  BillboardComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
