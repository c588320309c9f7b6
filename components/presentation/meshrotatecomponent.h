// A rotating mesh: a mesh turning about its object's vertical axis at a set speed while
// it is on; switched off it is not drawn.
//
// Main thread only.
#pragma once
#include "objects/component.h"

class Mesh3dStr;

class MeshRotateComponent : public Component {
 public:
  static constexpr int kType = (int)0xCDAA4403;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kBin = 9;
  enum : u32 { kAtActive = 0, kAtOnMsg = 4, kAtOffMsg = 8, kAtMeshName = 12, kAtSpeed = 16 };

  // params: a block of kParamBytes to copy, or null for zeros.
  MeshRotateComponent(int name, ComponentContainer* container, const void* params);
  // Lets go of the mesh.
  ~MeshRotateComponent() override;
  MeshRotateComponent(const MeshRotateComponent&) = delete;
  MeshRotateComponent& operator=(const MeshRotateComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // Only while on and with a mesh: 0 draws now and returns 1; else queues in bin 9 and
  // returns the cull value. 0 otherwise.
  int Render(int n) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  int mActive = 0;
  float mAngle = 0.0f;  // radians
  Mesh3dStr* mpMesh = nullptr;
};

class MeshRotateComponentFactory : public ComponentFactory {
 public:
  MeshRotateComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
