// A blob shadow on the ground under its container, fading and shrinking with height: a
// ray 5 units down finds the ground; beyond that the shadow stays where it was last seen.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class ShadowComponent : public Component {
 public:
  static constexpr int kType = (int)0x7576822D;
  static constexpr u32 kParamBytes = 20;
  static constexpr u32 kBin = 9;
  static constexpr f32 kReach = 5.0f;
  static constexpr u32 kRayFilter = 5;
  // The blob lies this far above the ground it was cast on, so that it passes the depth
  // test of the ground drawn there (below it, it would never show).
  static constexpr f32 kLift = 0.02f;
  enum : u32 { kOnAtReset = 0, kShowMsg = 4, kHideMsg = 8, kSize = 12, kTexture = 16 };

  ShadowComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Update(float dt) override;
  // Queues the shadow in bin 9 (mode 0: draws at once) while on; returns 2, or 0 when off.
  int Render(int mode) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  static void RenderCB(ShadowComponent* shadow);

  u32 Word(u32 at) const;

  u32 mOn = 0;
  f32 mSize = 0.0f;
  f32 mAlpha = 0.0f;
  V_t mShadowPos = {0, 0, 0};
  u8 mParams[kParamBytes];
};

class ShadowComponentFactory : public ComponentFactory {
 public:
  ShadowComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
