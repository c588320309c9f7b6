// A ground shockwave drawn as a mesh ("meshshockwave"): on its start message a ring grows
// from "startradius" at "speed" until "maxradius". The container's trigger sphere, marked
// with the shockwave bit, grows with the ring so that persons hear of it, and persons ask
// InDamageRegion whether they stand in the damaging band just behind the front. The mesh is
// scaled across with the ring's progress and fades out over "fadetime" at the end. While no
// wave runs the component counts as dead.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class Mesh3dStr;

// What the wave asks of its container's trigger (a component of type kTriggerType); the
// physics layer that owns triggers fills it when its factory is made (a trigger cannot be
// switched without it).
struct MeshShockwaveTriggerCalls {
  void (*addBits)(Component* trigger, u32 bits);      // into its bit mask and its pairing copy
  void (*setRadius)(Component* trigger, float radius);  // and its box when in the broadphase
  void (*turnOn)(Component* trigger);
  void (*turnOff)(Component* trigger);
};
extern const MeshShockwaveTriggerCalls* MeshShockwaveComponent_pTriggerCalls;

class MeshShockwaveComponent : public Component {
 public:
  static constexpr int kType = 0x7FB6A6E3;
  static constexpr u32 kParamBytes = 44;
  static constexpr int kNumParams = 10;
  static constexpr u32 kBin = 11;
  static constexpr u32 kShockwaveBit = 0x4000;
  static constexpr int kTriggerType = 0x1A6B0F5D;
  enum : u32 {
    kAtActive = 0,
    kAtStartMsg = 4,
    kAtStopMsg = 8,
    kAtHeight = 12,
    kAtSpeed = 16,
    kAtDamage = 20,
    kAtStartRadius = 24,
    kAtMaxRadius = 28,
    kAtFadeTime = 32,
    kAtInnerRadius = 36,
    kAtMeshName = 40,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  MeshShockwaveComponent(int name, ComponentContainer* container, const void* params);
  // Lets go of the mesh.
  ~MeshShockwaveComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  // Pass 0 draws at once; else the mesh is culled at the ring's scale and queued in bin 11.
  int Render(int pass) override;
  void Message(int msg) override;
  // True exactly while no wave runs.
  int IsDead() override { return mFiring ? 0 : 1; }
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Starts a wave (again from the start radius while one runs); nothing without a trigger or
  // with a speed of 0 or less.
  void FireShockwave();
  void CancelShockwave();
  // 1 when pos stands in the band behind the front, below the height limit.
  int InDamageRegion(const V_t* pos) const;
  // The damage the wave does (read by the persons).
  float GetDamage() const { return F(kAtDamage); }
  // The mesh's opacity now: 1 until the last "fadetime" of the wave.
  float Alpha() const;
  static void RenderInternal(MeshShockwaveComponent* c);

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  Mesh3dStr* mpMesh = nullptr;
  Component* mpTrigger = nullptr;  // the container's trigger, not owned
  float mDuration = 0.0f;
  float mElapsed = 0.0f;
  int mFiring = 0;
  float mRadius = 0.0f;
  Mtx_t mRenderMtx = {};

 private:
  void EndWave();
};

class MeshShockwaveComponentFactory : public ComponentFactory {
 public:
  MeshShockwaveComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
