// A blinking mesh: a mesh at an offset from its object, shown and hidden by message, and
// toggled on a timer while it blinks.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct Frustum6;
class Mesh3dStr;

class MeshBlinkingComponent : public Component {
 public:
  static constexpr int kType = (int)0x42C6A842;
  static constexpr u32 kParamBytes = 60;
  static constexpr int kNumParams = 9;
  static constexpr u32 kBin = 6;
  enum : u32 {
    kAtOffset = 0,  // position, then orientation quaternion
    kAtVisible = 28,
    kAtShowMsg = 32,
    kAtHideMsg = 36,
    kAtMeshName = 40,
    kAtBlinkMsg = 44,
    kAtStopBlinkMsg = 48,
    kAtInterval = 52,
    kAtVisibleAfterBlink = 56,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  MeshBlinkingComponent(int name, ComponentContainer* container, const void* params);
  // Lets go of the mesh.
  ~MeshBlinkingComponent() override;
  MeshBlinkingComponent(const MeshBlinkingComponent&) = delete;
  MeshBlinkingComponent& operator=(const MeshBlinkingComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // 0: draws now and returns 1; else queues the mesh in bin 6 while visible, returning the
  // cull value.
  int Render(int n) override;
  int IsDead() override { return mVisible ? 0 : 1; }
  // Visible and blinking as two big-endian 16-bit values.
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Ends the blinking: visible only when the parameters say so.
  void StopBlinking();
  // Render-bin callbacks: at the object's own matrix; the fading one draws nothing.
  static void RenderInt(MeshBlinkingComponent* c);
  static void RenderIntFade(MeshBlinkingComponent*) {}
  int CullAgainstFrustum6(const Frustum6* f) const;

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  Mesh3dStr* mpMesh = nullptr;
  s16 mVisible = 1;
  s16 mBlinking = 0;
  float mBlinkTimer = 0.0f;
  Mtx_t mWorldMtx;

 private:
  void PlaceMesh();
};

class MeshBlinkingComponentFactory : public ComponentFactory {
 public:
  MeshBlinkingComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
