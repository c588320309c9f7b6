// Trees: the level's trees, placed by tree components, kept in one table with the
// trees of one kind next to each other, each with a bounding sphere for visibility.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

// One particle of a tree record: eight signed 16-bit values.
struct RomTreeParticle {
  be_s16 s[8];
};
static_assert(sizeof(RomTreeParticle) == 16);

// A tree record of the level (big-endian, used in place); the particles follow the
// header.
struct RomTreeParticles {
  be_u32 numParticles;
  be_u32 texName;  // the kind: its texture's name CRC
  u8 unused8[8];
  const RomTreeParticle* Particles() const { return reinterpret_cast<const RomTreeParticle*>(this + 1); }
};
static_assert(sizeof(RomTreeParticles) == 16);

class TreeBase {
 public:
  static constexpr u32 kVisible = 0x1;

  TreeBase(const Mtx_t* mtx, const RomTreeParticles* particles);
  void SetVisible(bool on);

  Mtx_t mMtx;
  const RomTreeParticles* mpParticles;
  u32 mFlags;
  V_t mCentre;  // bounding sphere in the tree's own space
  float mRadius;
};

class TreeMgr {
 public:
  static constexpr u32 kMaxTrees = 500;

  // With the world managers; Destroy deletes every tree.
  static void Create();
  static void Destroy();

  // A new tree, placed just before the first tree of its kind (or last when it is the
  // first of its kind). Null without a manager, without a record, or when the table is
  // full (with a console line).
  static TreeBase* AddTree(const Mtx_t* mtx, const RomTreeParticles* particles);
  // Deletes the tree and closes the gap; nothing when it is not in the table.
  static void RemoveTree(TreeBase* tree);
  static void Update(float dt);
  // The tree components draw the trees; nothing is queued here.
  static void Render();

  static TreeMgr* mpMgr;

  float mClock = 0.0f;
  u32 mNumTrees = 0;
  TreeBase* mTrees[kMaxTrees] = {};
};
