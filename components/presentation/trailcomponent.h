// The ribbon drawn behind a moving object (a swung weapon, a thrown object, a fast
// creature): the container's position and sideways axis are sampled at a fixed interval
// into a ring, and a smooth, tapering, fading ribbon is drawn through the samples along
// Catmull-Rom splines. Messages switch it on and off and clear it; a teleport clears it.
// Persons scale its alpha while they attack (`mMultiplier`).
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class TrailComponent : public Component {
 public:
  static constexpr int kType = (int)0xB268858F;
  static constexpr u32 kParamBytes = 48;
  static constexpr u32 kBin = 11;
  static constexpr f32 kCullRadius = 10.0f;
  // Parameter block offsets.
  enum : u32 {
    kOnAtReset = 0,
    kStartMsg = 4,
    kStopMsg = 8,
    kClearMsg = 12,
    kHeadWidth = 16,
    kTailWidth = 20,
    kIntervalFrames = 24,  // of 1/30 s
    kCapacity = 28,
    kColour = 32,  // red in bits 0-7, green 8-15, blue 16-23
    kTexture = 36,
    kFadeStart = 40,
    kSubdivisions = 44,
  };
  // What the ring's i8 count can hold.
  static constexpr s32 kMinCapacity = 3, kMaxCapacity = 127;
  static constexpr s32 kMaxSubdivisions = 64;

  struct Sample {
    V_t pos;
    V_t side;
  };

  // params: the parameter block (copied), or null for zeros.
  explicit TrailComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
  ~TrailComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Takes the steps and makes the ring; a capacity outside 3 to 127 or fewer than one
  // subdivision gets a console line and no ring (nothing is sampled or drawn).
  void Init() override;
  void Update(float dt) override;
  // Mode 0 draws at once (1); else, while on, queues the ribbon in bin 11 when a sphere of
  // radius 10 round the container is in view, returning the view test (0 when off).
  int Render(int mode) override;
  void Message(int msg) override;
  void Beam(const Mtx_t* m) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Empties the ring.
  void Reset();
  static void RenderCallBack(TrailComponent* trail);

  u32 Word(u32 at) const;
  f32 Float(u32 at) const;

  s8 mOn = 0;
  s8 mCount = 0;  // completed samples
  s8 mWrite = 0;  // the head's slot
  f32 mSampleTimer = 0.0f;
  f32 mSampleInterval = 0.0f;
  f32 mWidthStep = 0.0f;
  f32 mDistanceStep = 0.0f;
  f32 mParamStep = 0.0f;
  f32 mMultiplier = 1.0f;  // the alpha scale
  Sample* mpSamples = nullptr;
  s32 mCapacity = 0;  // of the ring made (0: none)
  V_t mDrawPos = {0, 0, 0};
  u8 mParams[kParamBytes];
};

class TrailComponentFactory : public ComponentFactory {
 public:
  TrailComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
