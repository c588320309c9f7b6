// A marker on the overlay's mini-map: a rectangle with an icon, shown and hidden by
// messages, its shown state kept across the container's deletion. The mini-map lies
// above the object model: it hands over how markers join and leave it.
//
// Main thread only.
#pragma once
#include "objects/component.h"

class TexRomStr;

class MapComponent : public Component {
 public:
  static constexpr int kType = (int)0x93ADAABB;
  static constexpr u32 kParamBytes = 44;
  static constexpr int kNumParams = 6;
  // Where the parameters lie in the block (big-endian).
  static constexpr u32 kAtShownAtStart = 0, kAtShowMsg = 4, kAtHideMsg = 8, kAtIcon = 12, kAtOrder = 16, kAtBox = 20;

  // params: the archetype's block (copied), or null for zeros.
  MapComponent(int name, ComponentContainer* container, const void* params);
  // Leaves the mini-map and drops the icon.
  ~MapComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The rectangle from the box and the container's world translation (its rotation is
  // not applied), then the icon request.
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void Enable();
  void Disable();
  // The icon texture is resident.
  int IsResolved();
  s32 GetOrder() const;

  // The mini-map's side.
  struct MinimapCalls {
    void (*add)(MapComponent* c);
    void (*remove)(MapComponent* c);
  };
  static void SetMinimapCalls(const MinimapCalls* calls);

  u32 mShown = 0;
  u8 mParams[kParamBytes];
  TexRomStr* mpIcon = nullptr;
  f32 mCentreX = 0.0f, mCentreZ = 0.0f, mHalfX = 0.0f, mHalfZ = 0.0f;

 private:
  u32 Word(u32 at) const;
};

class MapComponentFactory : public ComponentFactory {
 public:
  MapComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static MapComponentFactory* mpFactory;
};
