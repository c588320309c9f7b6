// The three lamps of a traffic light (or any three-lamp signal). A lit lamp is a textured
// square drawn with the opaque meshes, with an optional glow from the halo manager that shows
// at full strength at once and, once the lamp is dark, fades out within half a second and
// leaves the manager. Every lamp has an on and an off message (the traffic-light manager
// sends them down its object's hierarchy as its light changes state); a blink mode flashes
// the lit lamps at a set interval; a destroy message darkens everything for good.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

struct RomHalo;

class TrafficLightRenderComponent : public Component {
 public:
  static constexpr int kType = (int)0x318245B6;
  static constexpr u32 kParamBytes = 100;
  static constexpr int kNumParams = 19;
  static constexpr int kLamps = 3;
  static constexpr u32 kBin = 6;
  static constexpr f32 kHaloFadeTime = 0.5f;
  enum : u32 {
    kAtPlacement = 0,  // position, then rotation
    kAtOnMsg = 28,     // three words, one per lamp
    kAtOffMsg = 40,
    kAtTexture = 52,
    kAtHaloDesc = 64,
    kAtHalfSize = 76,
    kAtSpacing = 80,
    kAtBlinkStartMsg = 84,
    kAtBlinkStopMsg = 88,
    kAtBlinkInterval = 92,
    kAtDestroyMsg = 96,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  TrafficLightRenderComponent(int name, ComponentContainer* container, const void* params);
  // As the destroy message.
  ~TrafficLightRenderComponent() override;
  TrafficLightRenderComponent(const TrafficLightRenderComponent&) = delete;
  TrafficLightRenderComponent& operator=(const TrafficLightRenderComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // All lamps dark, no blinking, the lamp matrices placed and a spare halo record for every
  // lamp with a halo descriptor.
  void Init() override;
  // Re-placed lamps on a movable object, the blink step, then the halos' fades.
  void Update(float dt) override;
  // 0 draws now; else the lamps are queued in bin 6 at the object's position. Returns 0.
  int Render(int mode) override;
  void Message(int msg) override;

  // Everything dark and every halo record gone; messages are ignored from then on.
  void Destroy();
  // A lamp's on or off message (lamps 0 .. 2).
  void ToggleLight(bool on, unsigned int lamp);
  // Fills a halo record (lit, the descriptor's name) and hands it to the halo manager.
  void InitHalo(unsigned int descriptor, RomHalo*& record, const Mtx_t& matrix);
  void UpdateBlinking(float dt);
  void UpdateHalo(float dt, int lamp);
  void RenderLightDecal(unsigned int lamp);
  static void RenderCallBack(TrafficLightRenderComponent* c);

  u32 W(u32 at) const;
  float F(u32 at) const;
  // Lamp i's placement times the object's world matrix.
  void PlaceLamps();

  RomHalo* mpActiveHalo[kLamps] = {};  // registered with the halo manager
  RomHalo* mpSpareHalo[kLamps] = {};   // owned, not registered
  Mtx_t maLampMtx[kLamps];
  u8 mLit[kLamps] = {};
  u8 mLitBeforeBlink[kLamps] = {};  // the lamp takes part in blinking
  u8 mBlinking = 0;
  f32 mBlinkTimer = 0.0f;
  u8 mParams[kParamBytes];
  u8 mDestroyed = 0;

 private:
  // A dark lamp's spare record becomes its active halo, lit.
  void ActivateHalo(unsigned int lamp);
  // Every halo record taken from the manager and deleted, the pointers cleared.
  void DeleteHalos();
};

class TrafficLightRenderComponentFactory : public ComponentFactory {
 public:
  TrafficLightRenderComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
