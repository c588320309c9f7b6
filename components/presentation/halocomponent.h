// The glow of a lamp: a halo record handed to the renderer's halo manager, faded on and
// off in half a second. On a movable container the halo follows it and its reflection
// lies on the ground found 5 units below.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct RomHalo;

class HaloComponent : public Component {
 public:
  static constexpr int kType = (int)0x8286F985;
  static constexpr u32 kParamBytes = 44;
  static constexpr f32 kFadeTime = 0.5f;
  static constexpr u32 kReflectionFilter = 20;
  enum : u32 { kPlacement = 0, kOnAtStart = 28, kOnMsg = 32, kOffMsg = 36, kDesc = 40 };

  HaloComponent(int name, ComponentContainer* container, const void* params);
  // Takes the halo from the manager and frees the record.
  ~HaloComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void Beam(const Mtx_t* m) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Starts a fade from `from` to `to`: switching on starts the halo's alpha at `from` (a
  // second switch-on fades in again); switching off fades from the alpha it has, so an
  // unlit halo switched off stays dark.
  void TurnOn(f32 from, f32 to);
  void TurnOff(f32 from, f32 to);

  u32 Word(u32 at) const;
  // The placement times the container's world matrix.
  void PlaceHalo();

  u8 mOn = 0;
  u16 mReflection = 0;
  f32 mFadeStart = 0.0f;
  f32 mFadeTarget = 0.0f;
  RomHalo* mpHalo = nullptr;
  Mtx_t mWorldMtx;
  f32 mReflectionHeight = 0.0f;
  u8 mParams[kParamBytes];
};

class HaloComponentFactory : public ComponentFactory {
 public:
  HaloComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
