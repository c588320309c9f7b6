// The footprint of a beam of light (a torch or spotlight pool): every frame a ray from
// the container (or a placed source) finds the surface in its way, and an additive,
// textured patch is drawn flat on that surface, lifted a little off it, sized by how far
// the beam's cone spreads there. It lives and fades as the decal does.
//
// Main thread only.
#pragma once
#include "components/presentation/decalcomponent.h"

class ProjectedDecalComponent : public DecalLifeComponent {
 public:
  static constexpr int kType = (int)0x2B2929E9;
  static constexpr u32 kParamBytes = 76;
  static constexpr u32 kBin = 12;
  static constexpr f32 kLift = 0.075f;  // off the surface hit
  // Parameter block offsets.
  enum : u32 {
    kPlacement = 0,  // position, then rotation quaternion
    kFlags = 28,     // kFlagCone, kFlagPlaced
    kFadeByItself = 32,
    kTexture = 36,
    kColour = 40,
    kCreateMsg = 44,
    kDestroyMsg = 48,
    kFadeOutMsg = 52,
    kFadeTime = 56,
    kWidth = 60,
    kAliveAtReset = 64,
    kRange = 68,
    kFilter = 72,
  };
  enum : u32 { kFlagCone = 0x1, kFlagPlaced = 0x2 };

  ProjectedDecalComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  // Fades, then aims the beam and shapes the patch (while alive).
  void Update(float dt) override;
  // Queues the patch in bin 12 (mode 0: draws at once) when alive and on a surface.
  // Returns 0 either way.
  int Render(int mode) override;
  static void RenderCallBack(ProjectedDecalComponent* decal);

  u32 Word(u32 at) const;
  f32 Float(u32 at) const;

  Mtx_t mSurfaceMtx;
  f32 maExtents[4] = {0, 0, 0, 0};
  u32 mHit = 0;  // also 0 when the footprint has no shape this frame
  f32 mColour[4] = {0, 0, 0, 0};
  u8 mParams[kParamBytes];

 private:
  // The beam's origin and unit direction this frame.
  void AimBeam(V_t* origin, V_t* dir) const;
  // The patch's shape for a hit at distance d on a surface of normal n; false when it has
  // none (a beam grazing the surface at the cone's half-angle or flatter, or a stretched
  // footprint too narrow for its root).
  bool Shape(const V_t& dir, const V_t& n, f32 d);
};

class ProjectedDecalComponentFactory : public ComponentFactory {
 public:
  ProjectedDecalComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
