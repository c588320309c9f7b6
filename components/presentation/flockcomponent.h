// A flock of small creatures (birds, bats, fish) inside a box of the level: each member is a
// point with a velocity that one of three flight rules updates every frame (flocking with
// cohesion, separation and alignment; random pushes; smooth random speed changes), drawn as
// a flip-book of meshes turned along its flight. It can keep away from the player, is
// pushed back into its box, and moves only in frames after it was drawn.
//
// Main thread only.
#pragma once
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "objects/component.h"

class LightState;
struct Mesh3d;

// Where player n stands, or null: the player manager sets it while it exists (flocks that
// avoid the player read player 0 through it).
extern V_t* (*FlockComponent_pPlayerPos)(int player);

class FlockComponent : public Component {
 public:
  static constexpr int kType = (int)0x769B31E2;
  static constexpr u32 kParamBytes = 84;
  static constexpr u32 kBin = 11, kBinFlags = 1;
  // Modes.
  static constexpr u32 kFlying = 0xC10FCF22, kFrozen = 0x5A639644, kHidden = 0x145060FF;
  // Flight rules.
  static constexpr u32 kRuleFlocking = 0x9B09D2A9, kRuleRandom = 0x163BDAD5, kRuleRandom2 = 0x9E312EC8,
                       kRuleSmooth = 0x65CC261C;
  // Parameter block offsets.
  enum : u32 {
    kFlyingAtStart = 0,
    kStartMsg = 4,
    kStopMsg = 8,
    kFreezeMsg = 12,
    kHalfHeight = 16,
    kAvoidPlayer = 20,
    kCount = 36,
    kFrameTime = 40,
    kCohesion = 44,
    kAlignment = 48,
    kSeparationRadius = 52,
    kSeparation = 56,
    kMaxSpeed = 60,
    kMaxVertical = 64,
    kPushBack = 68,
    kRandomness = 72,
    kRule = 76,
    kMeshes = 80,
  };

  struct Member {
    V_t pos;  // in the container's space
    u32 zero;
    V_t vel;
    u32 frame;  // the mesh drawn is frame mod the mesh count
  };

  FlockComponent(int name, ComponentContainer* container, const void* params);
  ~FlockComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The box, the members, the meshes found and the light state.
  void Init() override;
  void Update(float dt) override;
  // Mode 0 draws at once (1); else, flying or frozen, queues the flock in bin 11 when its
  // box is in view, returning the view test (0 when hidden).
  int Render(int mode) override;
  void Message(int msg) override;

  void ResetBirdPositions();
  void Update_Avoid(float dt);
  void Update_Random(float dt);
  void Update_RandomSmooth(float dt);
  static void RenderCallback(FlockComponent* flock);

  // Limits a velocity to the largest speed, then its vertical part.
  void Limit(V_t* v) const;
  u32 Word(u32 at) const;
  f32 Float(u32 at) const;
  s32 Count() const { return mpMembers ? mCount : 0; }

  u8 mParams[kParamBytes];
  Member* mpMembers = nullptr;
  Mtx_t* mpMatrices = nullptr;
  s32 mCount = 0;
  V_t mBoxMin = {0, 0, 0};
  V_t mBoxMax = {0, 0, 0};
  u32 mNumMeshes = 0;
  Mesh3d** mpMeshes = nullptr;
  f32 mFrameTimer = 0.0f;
  OBB mBounds = {};
  u32 mDrawn = 0;
  LightState* mpLightState = nullptr;
  V_t mPlayerOffset = {0, 0, 0};
  u32 mMode = kHidden;
  V_t mDrawPos = {0, 0, 0};

 private:
  // The flock's centre and mean velocity.
  void Means(V_t* centre, V_t* velocity) const;
  // Away from the player (when the flock keeps away) for a member at p.
  void PlayerPush(const V_t& p, V_t* v) const;
  template <class RandomPush>
  void Wander(float dt, RandomPush randomPush);
  void Free();
};

class FlockComponentFactory : public ComponentFactory {
 public:
  FlockComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
