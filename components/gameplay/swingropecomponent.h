// Swing ropes ("swingrope"): a rope hanging straight down from its object's origin that
// the hero catches from the air, pumps into a swing by steering, climbs while it hangs
// still and lets go of with the velocity of his hands. The rope is no physics body: the
// hold point swings as one pendulum angle about a horizontal axis through the top, and
// the free end below it trails behind on a first-order spring. It registers with PathMgr
// as a rope, so the player's grab test finds its nearest point, and it carries the
// holding person's hands to the hold point every frame. Drawn as two textured four-sided
// tubes, top to hold point and hold point to end.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "physics/pathisectinterface.h"

class PersonSim;

// What the rope asks of the person holding it; the person code hands these over (it is
// linked above the components).
struct SwingRopePersonCalls {
  // The steering direction reported by the person's locomotion (null without one).
  const V_t* (*controlledDirection)(PersonSim* person);
  // The up and forward axes of the person's world matrix.
  void (*axes)(PersonSim* person, V_t* up, V_t* forward);
  // The person's hand point.
  void (*swingPos)(PersonSim* person, V_t* out);
  // The person moves with the velocity this frame.
  void (*updateHoldPosition)(PersonSim* person, V_t* velocity);
};

class SwingRopeComponent : public PathISectInterface {
 public:
  static constexpr int kType = (int)0x1E2AB75D;  // "swingrope"
  static constexpr u32 kParamBytes = 44;
  static constexpr int kNumParams = 10;
  // Parameter keys and where they lie in the block (big-endian; word 0 is reserved).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 4;
  static constexpr u32 kKeyOnMsg = 0x8541406C, kAtOnMsg = 8;
  static constexpr u32 kKeyOffMsg = 0xF7BE9018, kAtOffMsg = 12;
  static constexpr u32 kKeyRadius = 0x3B7C6E5A, kAtRadius = 16;
  static constexpr u32 kKeyLength = 0x017D9EB2, kAtLength = 20;
  static constexpr u32 kKeyTopGap = 0xD6AB8CE3, kAtTopGap = 24;  // nearest the hold point comes to the top
  static constexpr u32 kKeyPieceLength = 0x43FB91F8, kAtPieceLength = 28;
  static constexpr u32 kKeyMaxSpeed = 0x22DF10EA, kAtMaxSpeed = 32;  // degrees a second
  static constexpr u32 kKeyTexture = 0x9A87BA25, kAtTexture = 36;
  static constexpr u32 kKeyUnused = 0x477C2AA7, kAtUnused = 40;
  static constexpr u32 kRenderBin = 11;
  // Most textured pieces of one drawn segment of the tube (top to hold, hold to end).
  static constexpr int kMaxPieces = 256;

  // params: a block of kParamBytes to copy, or null for zeros. Off until reset or loaded.
  SwingRopeComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Hangs the rope straight down, the hold point three quarters of the way, and registers
  // it (testable when parameter 1 is set).
  void Init() override;
  void Update(float dt) override;
  // Queues the drawing when on and in view; the frustum test's result.
  int Render(int mode) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  // The nearer of the two segments (top to hold point, hold point to end) whose foot point
  // lies on it: the point and the SQUARED distance; 0 when neither, or when not testable.
  int TestPoint(const V_t* point, V_t* nearest, float* distance) override;
  using PathISectInterface::TestPoint;

  // The person's calls.
  // 0 for a grab below the end (while the end hangs below the hold point); else the hold
  // point moves to the grab, the person is attached and the swing starts from its
  // horizontal velocity, signed by its steering against its facing and capped.
  int StartSwinging(PersonSim* person, const V_t* grab, const V_t* velocity);
  void EndSwinging();
  void AutoCeaseSwing();
  // Damps the swing by the factor at each bottom pass; a weaker factor than the one
  // already damping changes nothing.
  void CeaseSwing(float factor);
  void AddSwing(float push);
  // Pumps the swing along its way, or damps it (0.85) when the steering is against it.
  void SetSwingVel(const V_t* steer, float push);
  // Climbing speed for the next update (positive up); 0 at the limits.
  int SetClimbVel(float speed);
  float GetHoldingLength() const;
  // The phase of the swing animation: 0.5 at the bottom, towards 0 or 1 out in the arc.
  float GetSwingingPosition() const;
  int TestSwingDir() const;
  void SetHoldingPosition(const V_t* p);
  void GetSwingDir(V_t* out) const;
  void GetSwingVel(V_t* out) const { *out = mHoldVel; }

  // Draws the two tubes (the render manager calls it with the rope).
  static void RenderCallBack(void* rope);
  // One tube from a to b, the texture repeated every piece length.
  static void RenderSegment(SwingRopeComponent* rope, const V_t& a, const V_t& b);

  // Set by the person code.
  inline static const SwingRopePersonCalls* spPersonCalls = nullptr;

  u32 Param(u32 at) const;
  float ParamF(u32 at) const;

  int mOn = 0;
  float mRadius = 0.0f;
  float mPieceLength = 0.0f;
  float mMaxSpeed = 0.0f;  // radians a second
  PersonSim* mpPerson = nullptr;
  V_t mStartDir = {0, 0, 0};
  V_t mAxis = {0, 0, 1};
  V_t mLastDisp = {0, 0, 0};
  V_t mHoldVel = {0, 0, 0};
  float mClimbSpeed = 0.0f;
  float mAngVel = 0.0f;
  float mAmplitude = 0.0f;
  float mPush = 0.0f;
  float mAngAccel = 0.0f;
  float mGravity = -9.8f;
  float mAngle = 0.0f;
  int mSwinging = 0;
  int mDamping = 0;
  int mAutoCease = 0;
  int mPositiveStart = 0;
  float mDampFactor = 0.0f;
  V_t maLocal[3] = {};  // top, hold point, end in the container's frame
  V_t maWorld[3] = {};
  V_t mDrawnHold = {0, 0, 0};
  u8 mParams[kParamBytes];

 private:
  const Mtx_t& WorldMtx() const;
  void ToWorld();
  void Pendulum(float dt, float* step);
};

class SwingRopeComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  SwingRopeComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
