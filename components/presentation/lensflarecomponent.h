// Up to four flare sprites drawn across the screen, each with its mirror image through
// the screen centre, in the frames where the component's position is in view.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class LensFlareComponent : public Component {
 public:
  static constexpr int kType = (int)0x9C2C65F4;
  static constexpr u32 kParamBytes = 48;
  static constexpr u32 kBin = 15;
  static constexpr int kMaxFlares = 4;
  static constexpr int kMsgOn = (int)0x9F79558F, kMsgOff = (int)0xB95616B6;
  enum : u32 { kOn = 0, kUsed = 4, kExpansion = 20, kTextures = 24 };

  LensFlareComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  // While on: whether the position lies inside both halves of the view's angles.
  void Update(float dt) override;
  // Queues the flares in bin 15 (mode 0: draws at once) when on and in view: 1, else 0.
  int Render(int mode) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 0; }
  static void RenderCB(LensFlareComponent* flare);

  int numHalos() const { return (int)mCount; }
  f32 expansionRate() const;
  u32 Word(u32 at) const;
  V_t Position() const;

  u32 mVisible = 0;
  u32 mCount = 0;
  u8 mParams[kParamBytes];
};

class LensFlareComponentFactory : public ComponentFactory {
 public:
  LensFlareComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
