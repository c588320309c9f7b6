// A ground shockwave drawn as rings ("shockwave"): on its fire message a wave runs out from
// the container, from the start radius to the end radius at the expansion speed. The
// container's trigger sphere, marked with the shockwave bit, grows with the wave so that
// persons notice it, and persons ask InDamageRegion whether they stand under the wave's
// front. The wave is drawn as concentric rings whose height swells and falls with their
// phase, textured and added onto the frame. While no wave runs the component counts as dead.
// It keeps no saved state. (The mesh-drawn wave is MeshShockwaveComponent.)
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class ShockwaveComponent : public Component {
 public:
  static constexpr int kType = (int)0xCA152581;
  static constexpr u32 kParamBytes = 52;
  static constexpr int kNumParams = 13;
  static constexpr u32 kBin = 11;
  static constexpr u32 kShockwaveBit = 0x4000;
  // To the trigger when the wave starts and when it is cancelled.
  static constexpr int kMsgTriggerFire = (int)0x9F79558F;
  static constexpr int kMsgTriggerCancel = (int)0xB95616B6;
  // Three quarters of a turn: a ring's phase stops there, and the damage height is gone
  // once the front has covered a third of the span.
  static constexpr float kPhaseEnd = 4.71239f;
  enum : u32 {
    kAtActive = 0,  // stored, not read
    kAtFireMsg = 4,
    kAtCancelMsg = 8,
    kAtUnused = 12,  // stored, not read
    kAtRings = 16,
    kAtPoints = 20,
    kAtHeight = 24,
    kAtSpeed = 28,
    kAtExponent = 32,
    kAtDamage = 36,
    kAtStartRadius = 40,
    kAtEndRadius = 44,
    kAtTexture = 48,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  ShockwaveComponent(int name, ComponentContainer* container, const void* params);
  ~ShockwaveComponent() override;
  ShockwaveComponent(const ShockwaveComponent&) = delete;
  ShockwaveComponent& operator=(const ShockwaveComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Marks the trigger, works out the wave's figures and makes the rings. A wave without a
  // trigger, rings or points, speed, or a span never fires (with a console line).
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // Nothing while no wave runs; pass 0 draws at once, else the rings are queued in bin 11.
  int Render(int pass) override;
  int IsDead() override { return mActive ? 0 : 1; }
  int PersistenceSize() override { return 0; }
  void* PersistenceLoad(void* p) override { return p; }
  void* PersistenceSave(void* p) override { return p; }
  void PersistenceReset() override {}

  // Starts the wave (again from the start radius while one runs).
  void FireShockwave();
  void CancelShockwave();
  // 1 when the point lies under the wave: between the start radius and the front, below
  // the wave's height there.
  int InDamageRegion(const V_t* point) const;
  float GetDamageValue() const { return F(kAtDamage); }
  static void RenderCB(ShockwaveComponent* c);
  void RenderInternal();

  u32 W(u32 at) const;
  float F(u32 at) const;
  int Rings() const { return (int)W(kAtRings); }
  int Points() const { return (int)W(kAtPoints); }

  u8 mParams[kParamBytes];
  float* mpPhases = nullptr;  // one a ring
  V_t* mpCircle = nullptr;    // unit circle points (cos a, 0, sin a)
  float mRingSpacing = 0.0f;
  float mLifetime = 0.0f;  // seconds
  float mSpan = 0.0f;      // end radius - start radius
  float mElapsed = 0.0f;
  float mPhaseStep = 0.0f;
  int mActive = 0;
  float mRadius = 0.0f;  // the front
  Component* mpTrigger = nullptr;  // the container's trigger, not owned
  int mUsable = 0;                 // Init found everything the wave needs
  Mtx_t mOrigin;                   // the container's world matrix when the wave was fired

 private:
  void EndWave();
  void SetTriggerRadius(float r);
};

class ShockwaveComponentFactory : public ComponentFactory {
 public:
  ShockwaveComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
