// A laser beam fixed to a game object ("laser"): while on, every frame a ray along the
// object's forward (z) axis up to "range" against the level and the persons. A person in the
// beam is hurt every "delay" seconds and told once ("hitmessage") when the beam first meets
// it; where the beam meets a surface it lays scorch decals at least "decalspacing" apart,
// draws an additive glow sprite and places the impact object, turned to the surface. The beam
// is a mesh one unit long stretched to the beam's length.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct Mesh3d;

// What the laser asks of the persons, filled by the person manager while it exists: the
// nearest hit of the level or a person on the segment (1 on a hit, with the share of the
// way, the surface normal and the person met, or null) on the collision layer given, and
// the hit on a person.
struct LaserPersonCalls {
  int (*rayCast)(const V_t* from, const V_t* to, u32 layer, float* fraction, V_t* normal, void** person);
  void (*hitByLaser)(void* person, float damage);
};
extern const LaserPersonCalls* LaserComponent_pPersonCalls;

class LaserComponent : public Component {
 public:
  static constexpr int kType = (int)0xE94CA4CC;
  static constexpr u32 kParamBytes = 64;
  static constexpr int kNumParams = 16;
  static constexpr u32 kBin = 11;
  static constexpr u32 kLayerBullet = 41;
  enum : u32 {
    kAtActive = 0,
    kAtStartMsg = 4,
    kAtStopMsg = 8,
    kAtBeamMesh = 12,
    kAtDecalTexture = 16,
    kAtDecalSize = 20,
    kAtDecalSpacing = 24,
    kAtImpactArchetype = 28,
    kAtImpactTexture = 32,
    kAtImpactMinSize = 36,
    kAtImpactMaxSize = 40,
    kAtImpactSizeDistance = 44,
    kAtRange = 48,
    kAtDamage = 52,
    kAtDelay = 56,
    kAtHitMsg = 60,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  LaserComponent(int name, ComponentContainer* container, const void* params);
  // Lets go of the impact object.
  ~LaserComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  // Pass 0 draws at once; else, while on and in view, the drawing is queued in bin 11.
  int Render(int pass) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  static void RenderCallBack(LaserComponent* laser);

  // The glow sprite's half-size at the beam's length.
  float ImpactSize() const;
  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  int mOn = 0;
  Mesh3d* mpBeamMesh = nullptr;  // not owned
  int mHit = 0;                  // the ray met something this frame
  float mLength = 0.0f;          // of the beam
  V_t mHitNormal = {0, 1, 0};
  V_t mLastDecal = {0, 0, 0};
  float mDamageTimer = 0.0f;
  void* mpLastPerson = nullptr;  // not owned
  ComponentContainer* mpImpact = nullptr;  // one lock held
};

class LaserComponentFactory : public ComponentFactory {
 public:
  LaserComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
