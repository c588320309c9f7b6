// Hanging ropes ("rope"): scenery ropes, a chain of points moved by position-based
// integration, hung from the object's origin along its forward axis with either end pinned
// or free, falling onto a ground plane when an end is let go, and drawn as a thin black
// ribbon facing the camera, smoothed between the points. Messages switch it on and off and
// let go of its ends.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class RopeComponent : public Component {
 public:
  static constexpr int kType = (int)0xB11ED737;
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 10;
  static constexpr int kMaxSegments = 1000;  // points simulated: segments + 1
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyCoiled = 0x711ABF10, kAtCoiled = 4;
  static constexpr u32 kKeyOnMsg = 0x8541406C, kAtOnMsg = 8;
  static constexpr u32 kKeyOffMsg = 0xF7BE9018, kAtOffMsg = 12;
  static constexpr u32 kKeySegments = 0x978520BD, kAtSegments = 16;
  static constexpr u32 kKeyLength = 0x017D9EB2, kAtLength = 20;
  static constexpr u32 kKeyStartFree = 0x34C64A55, kAtStartFree = 24;
  static constexpr u32 kKeyFreeStartMsg = 0xCD87CA01, kAtFreeStartMsg = 28;
  static constexpr u32 kKeyEndFree = 0x4979FB26, kAtEndFree = 32;
  static constexpr u32 kKeyFreeEndMsg = 0x326181B7, kAtFreeEndMsg = 36;
  static constexpr u32 kRenderBin = 11;
  static constexpr u32 kGroundFilter = 5;
  static constexpr float lRopeWidth = 0.025f;  // half-width of the ribbon
  static constexpr float vPointInvMass = 1.0f;
  static constexpr float vRandCoiled = 0.4f, vRandStraight = 0.2f;  // jitter of the layouts

  struct Point {
    V_t pos, prev;
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  RopeComponent(int name, ComponentContainer* container, const void* params);
  ~RopeComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Lays the points out from the object's place (a rope of no segments or no length has
  // none, with a console line).
  void Init() override;
  void Update(float dt) override;
  // Drawn at once (mode 0, result 1) or queued when in view (the frustum test's result).
  int Render(int viaBins) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 20; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Let go of an end (nothing when it is free already); with ground, the plane under it
  // (a ray straight down over the length + 50) then holds the points up.
  void FreeStart(int withGround);
  void FreeEnd(int withGround);
  // The point at that length along the rope (clamped to the rope).
  void GetPositionOnRope(V_t* out, float s);
  // Makes the point at that length heavier (a mass not above 0 is refused).
  void AddMass(float mass, float s);
  void Lock();
  void Unlock();
  static void RenderCallBack(void* rope);

  int mLocks = 0;
  u8 mOn = 0;
  u8 mStartFree = 0;
  u8 mEndFree = 0;
  u8 mGroundOn = 0;
  float mSegment = 0.0f;
  int mNumPoints = 0;
  Point* mpPoints = nullptr;
  V_t mStartAnchor = {0, 0, 0};
  V_t mEndAnchor = {0, 0, 0};
  V_t mFixedEnd = {0, 0, 0};
  V_t mGroundNormal = {0, 1, 0};
  float mGroundDist = 0.0f;
  float mAttachedInvMass = 1.0f;
  int mAttached = -1;
  u8 mParams[kParamBytes];

 private:
  float Length() const;
  // The ground plane under the point, when a ray finds one.
  void GroundUnder(const V_t& p);
  void Anchors();
};

class RopeComponentFactory : public ComponentFactory {
 public:
  RopeComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
