// A tree: registers its rom instance's tree record with the renderer's tree manager while
// it is on (with the texture the record names held), and tells the tree each frame
// whether it is in view.
//
// Main thread only.
#pragma once
#include "objects/component.h"

class TexRomStr;
class TreeBase;

class TreeComponent : public Component {
 public:
  static constexpr int kType = (int)0xB73E5EDC;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kTreeEntryTag = 12;
  enum : u32 { kAtOnAtReset = 0, kAtOnMsg = 4, kAtOffMsg = 8 };

  // params: a block of kParamBytes to copy, or null for zeros.
  TreeComponent(int name, ComponentContainer* container, const void* params);
  // Takes the tree away.
  ~TreeComponent() override;
  TreeComponent(const TreeComponent&) = delete;
  TreeComponent& operator=(const TreeComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Message(int msg) override;
  // Sets the tree visible while its bounding sphere is in view.
  void Update(float dt) override;
  // 1 while the tree exists.
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Registers the rom instance's tree (once) and asks for its texture; a record whose
  // particles run past its entry is refused with a console line.
  void TurnOn();
  void TurnOff();

  u32 W(u32 at) const;

  u8 mParams[kParamBytes];
  TreeBase* mpTree = nullptr;
  TexRomStr* mpTexture = nullptr;
};

class TreeComponentFactory : public ComponentFactory {
 public:
  TreeComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
