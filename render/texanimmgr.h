// Texture animation: every loaded mesh data block with animated groups is registered
// here while it is usable, and the world update advances all their clocks at once.
#pragma once

struct HashFixed;
struct Mesh3dData;

class TexAnimMgr {
 public:
  static constexpr unsigned kBuckets = 100, kMaxBlocks = 500;

  // With the stream manager. Destroy forgets every block.
  static void Create();
  static void Destroy();
  static bool Exists() { return mpMgr != nullptr; }

  // A block whose entry resolved or resumed: registered once, however often it is
  // added. Refused with a console line when the table is full; that block then keeps
  // its first frame.
  static void Add(Mesh3dData* data);
  // A block whose entry is going away; nothing when it is not registered.
  static void Remove(Mesh3dData* data);
  // Advances the animation clocks of every registered block (world update).
  static void Update(float dt);
  static unsigned NumBlocks();

  static TexAnimMgr* mpMgr;

 private:
  HashFixed* mpTable = nullptr;  // block address -> block
};
