// The physical body of a game object ("physical"): a rigid body in the physics world built
// from the object's collision shape. The body of a static object is fixed; that of a movable
// object is key-framed: whatever moves the object drives the body, and the object's world
// matrix is then taken back from the body. Messages take the body out of the world and put
// it back; whether it should be in the world is saved when the object has such messages.
//
// The factory keeps three lists per container depth: pending (where components are made
// and where messages and persistence steps put them), moving and static. Pending ones are
// updated until their body is in the world, then move on; moving ones are updated every
// frame; static ones are not updated at all.
//
// Main thread only.
#pragma once
#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "objects/components.h"

class IcsStr;

class PhysicalComponent : public PhysicalBaseComponent {
 public:
  static constexpr int kType = (int)0xD7293008;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMsg = 0x750F694A, kAtCreateMsg = 4;
  static constexpr u32 kKeyDestroyMsg = 0xA3911CA7, kAtDestroyMsg = 8;
  static constexpr u32 kKeyShapeName = 0x40BA79C2, kAtShapeName = 12;
  static constexpr u32 kKeyCollisionLayer = 0x39931633, kAtCollisionLayer = 16;

  // Flags.
  static constexpr u32 kPlacePending = 0x1;  // place the body at the object at the next update
  static constexpr u32 kInWorld = 0x2;
  static constexpr u32 kWanted = 0x4;  // the body should be in the world
  static constexpr u32 kOwnsParams = 0x8;
  static constexpr u32 kMoving = 0x10;  // the object has been moving: key-framing runs

  // Bodies come to rest after this long without the object moving (seconds); movements
  // below kStillLimit per component count as none; a body farther than kJumpDistance from
  // its object is put there at once; key-frame steps are at least kMinKeyFrameStep.
  static constexpr float kStillTime = 1.0f;
  static constexpr float kStillLimit = 0.01f;
  static constexpr float kJumpDistance = 10.0f;
  static constexpr float kMinKeyFrameStep = 0.02f;

  // params: the default block, kept (not copied) until LoadParams makes the component's
  // own; null reads as zeros.
  PhysicalComponent(int name, ComponentContainer* container, void* params);
  // Takes the body out of the world, drops it and the shape entry.
  ~PhysicalComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Asks for the collision shape (the rom instance's unless shapename names one).
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void Beam(const Mtx_t* m) override;
  int PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkRigidBody* GetRigidBody() const override { return mpBody; }

  // The body should be in (out of) the world; the next update does it.
  void CreatePhysical();
  void DestroyPhysical();

  u32 Param(u32 at) const { return mpParams ? be_load<u32>(mpParams + at) : 0u; }
  bool HasMessages() const { return Param(kAtCreateMsg) != 0 || Param(kAtDestroyMsg) != 0; }
  bool Is(u32 flag) const { return (mFlags & flag) != 0; }

  u8* mpParams;
  hkRigidBody* mpBody = nullptr;
  IcsStr* mpShapeEntry = nullptr;
  u32 mFlags = 0;
  f32 mStillTimer = 0.0f;

 private:
  // Into the head of the pending list of the container's depth.
  void ToPending();
  // The body where the container is, at once.
  void PlaceBody();
  void CreateBody();
};

class PhysicalComponentFactory : public ComponentFactory {
 public:
  PhysicalComponentFactory();
  // The pending lists, then a moving and a static list per depth, each with its head.
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 10; }
  // The pending list (moving each component whose body is in the world on), then the
  // moving list.
  void Update(float dt, int depth) override;

  // Links the component at the head of a list of that depth (bounded to 0 to 15), out of
  // the list it was in.
  void ToPending(Component* c, int depth) { Move(c, maHeads, depth); }
  void ToMoving(Component* c, int depth) { Move(c, maMoving, depth); }
  void ToStatic(Component* c, int depth) { Move(c, maStatic, depth); }
  Component* FirstMoving(int depth) const { return FirstIn(maMoving, depth); }
  Component* FirstStatic(int depth) const { return FirstIn(maStatic, depth); }

  Component* maMoving[kComponentDepths];
  Component* maStatic[kComponentDepths];

  static PhysicalComponentFactory* mpFactory;

 private:
  static void Move(Component* c, Component* const* heads, int depth);
  static Component* FirstIn(Component* const* heads, int depth);
};

extern ComponentStructDescEntry aPhysicalComponentStructDesc[PhysicalComponent::kNumParams];
