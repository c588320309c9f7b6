// Switches the rom instance's dynamic light (and the script-controlled light group of the
// same instance) on and off, and moves the light with a movable container. The light is
// in the light manager only while on.
//
// Main thread only.
#pragma once
#include "objects/component.h"
#include "render/lightmgr.h"

class ExtLightContoller;

class LightComponent : public Component {
 public:
  static constexpr int kType = (int)0x6B1A5CF7;
  static constexpr u32 kParamBytes = 12;
  static constexpr u32 kLightGroupFlag = 0x10;  // of the light's first word
  enum : u32 { kOnAtReset = 0, kOnMsg = 4, kOffMsg = 8 };

  LightComponent(int name, ComponentContainer* container, const void* params);
  // Switches a lit light off and lets go of the light group.
  ~LightComponent() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Takes the rom instance's light (none without a rom instance or a light entry).
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void SwitchOn();
  void SwitchOff();
  u32 Word(u32 at) const;

  u32 mOn = 0;
  Light* mpLight = nullptr;  // mLight once taken
  ExtLightContoller* mpGroup = nullptr;
  u32 mGroupId = 0;
  Light mLight;  // the level's record, read into the host's byte order
  u8 mParams[kParamBytes];
};

class LightComponentFactory : public ComponentFactory {
 public:
  LightComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static LightComponentFactory* mpFactory;
};
