// The breakable component ("breakable"): an object that breaks once into pieces. The
// pieces are the object's child objects, which its rom instance lists but which are not
// made when the object is built; breaking makes them and throws every piece that has a
// dynamic physical body away from the object's centre, upwards and along the blow. The
// pieces go again when the player is far away, or moderately far while the object has
// been out of sight for a while.
//
// Breaking is asked for by the break message or by the breakable collision container
// (with its listener's hit direction). Whether the object is broken is saved (one
// big-endian word); a broken object comes back broken and without pieces.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

// Where player n stands (null when there is none): set by the player manager while it
// exists.
extern V_t* (*BreakableComponent_pPlayerPos)(int player);

class BreakableComponent : public Component {
 public:
  static constexpr int kType = (int)0xB274ECD4;
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 10;
  static constexpr u32 kKeyBreakMsg = 0xC374D6F5, kAtBreakMsg = 0;
  static constexpr u32 kKeyPushUp = 0xB6D1AAB8, kAtPushUp = 4;
  static constexpr u32 kKeyPushUpRand = 0xAECEA950, kAtPushUpRand = 8;
  static constexpr u32 kKeyPushSide = 0x5113363F, kAtPushSide = 12;
  static constexpr u32 kKeyPushSideRand = 0xEDEBA451, kAtPushSideRand = 16;
  static constexpr u32 kKeySpinOffset = 0xF2B27263, kAtSpinOffset = 20;
  static constexpr u32 kKeyPushHit = 0x772D4A75, kAtPushHit = 24;
  static constexpr u32 kKeyDeleteDist = 0x12E16620, kAtDeleteDist = 28;
  static constexpr u32 kKeyCullTime = 0xE8329589, kAtCullTime = 32;
  static constexpr u32 kKeyCullDist = 0x06DADD3B, kAtCullDist = 36;
  // Pieces with a dynamic body that can be thrown; later ones stay where they are made.
  static constexpr int kMaxPieces = 32;

  // params: a block of kParamBytes to copy, or null for zeros.
  BreakableComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Update(float dt) override;
  void Message(int msg) override;
  int IsChildrenCreatedAtStartup() override { return 0; }
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Makes the pieces and has them thrown from the next update on, along the blow's
  // direction (null: none). Once broken, further calls do nothing.
  void Break(const V_t* direction);
  // Back to whole: the pieces go.
  void Unbreak();

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  s32 mBroken = 0;
  s32 mRemoved = 0;
  s32 mLaunched = 1;  // every piece has been thrown (also while whole)
  u8 maPieceFlags[kMaxPieces] = {};
  V_t mHitDirection = {0.0f, 0.0f, 0.0f};
  f32 mCullTimer = 0.0f;
  u8 mParams[kParamBytes];

 private:
  // Throws the pieces not thrown yet; a piece without a body yet waits for a later update.
  void Launch();
};
static_assert(BreakableComponent::kType == (int)CrcLower("breakable"));

class BreakableComponentFactory : public ComponentFactory {
 public:
  BreakableComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static BreakableComponentFactory* mpFactory;
};

extern ComponentStructDescEntry aBreakableComponentStructDesc[BreakableComponent::kNumParams];
