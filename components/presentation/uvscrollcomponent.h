// A scrolling texture ("uvscroll"): flowing water, conveyor belts and drifting clouds. While
// on, the texture offsets of its object's mesh data grow by their speeds every frame, kept in
// 0 .. 1, so every instance drawing that mesh data scrolls. Messages switch it on and off and
// clear the offsets; scripts change the speeds through the "uvscroll" class ("modifyu",
// "modifyv", "setu", "setv", "getu", "getv").
//
// Main thread only.
#pragma once
#include "core/qorncrc32.h"
#include "objects/component.h"

class Mesh3dStr;

class UVScrollComponent : public Component {
 public:
  static constexpr int kType = (int)0x52FF3AAC;
  static constexpr int kScriptType = (int)0x8C137CD6;
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  enum : u32 { kAtActive = 0, kAtStartMsg = 4, kAtStopMsg = 8, kAtUSpeed = 12, kAtVSpeed = 16, kAtResetMsg = 20 };

  // params: a block of kParamBytes to copy, or null for zeros.
  UVScrollComponent(int name, ComponentContainer* container, const void* params);
  // Lets go of its reference on the mesh.
  ~UVScrollComponent() override;
  UVScrollComponent(const UVScrollComponent&) = delete;
  UVScrollComponent& operator=(const UVScrollComponent&) = delete;

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  // The block, then the speeds from it.
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The mesh of the object's mesh component, else of its mesh shockwave; else none.
  void Init() override;
  // While on and the mesh is loaded: the offsets step and wrap once, and go into the mesh data.
  void Update(float dt) override;
  void Message(int msg) override;
  // A block (the on word) only with a start or a stop message.
  int PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void ModifyU(float d) { mUSpeed += d; }
  void ModifyV(float d) { mVSpeed += d; }
  void SetU(float s) { mUSpeed = s; }
  void SetV(float s) { mVSpeed = s; }

  // The script class, made on first use; let go when the game ends.
  static void DestroyNomvexClass();
  static void DModifyU(int nargs, int result);
  static void DModifyV(int nargs, int result);
  static void DSetU(int nargs, int result);
  static void DSetV(int nargs, int result);
  static void DGetU(int nargs, int result);
  static void DGetV(int nargs, int result);

  void ReleaseMesh();
  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  Mesh3dStr* mpMesh = nullptr;  // the sibling's entry, not owned
  u32 mOn = 0;
  float mUOffset = 0.0f, mVOffset = 0.0f;
  float mUSpeed = 0.0f, mVSpeed = 0.0f;
};
static_assert(UVScrollComponent::kType == (int)CrcLower("uvscroll"));
static_assert(UVScrollComponent::kScriptType == (int)CrcLower("uvscrollcomponent"));

class UVScrollComponentFactory : public ComponentFactory {
 public:
  UVScrollComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
