// Decals: flat textured squares on surfaces where something hit them, grouped by
// texture into eight rings of 100 (one binding and one indexed draw a group), with a
// ring of ten drip strips that run down walls. Drawn from render bin 9.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

class DecalMgr {
 public:
  static constexpr u32 kGroups = 8, kCapacity = 100, kDrips = 10;

  // 48 bytes: the corner and the two edges of the square.
  struct Decal {
    V_t corner;
    u32 texture;
    V_t edge1;
    u32 spare1;
    V_t edge2;
    u32 spare2;
  };
  static_assert(sizeof(Decal) == 48);

  // A strip of three segments, corners in pairs from the sliding end c0/c1 to the fixed
  // end c6/c7.
  struct Drip {
    V_t c[8];
    u32 texture;
    f32 speed;  // units per second
    f32 limit;  // vertical extent it grows to, at most 1
  };

  struct Group {
    u32 capacity;
    u32 count;
    u32 next;     // write index
    u32 texture;  // 0: free
  };

  static void Create();
  static void Destroy();
  // Adds a decal of the given size at pos facing along normal; up may be null. A non-zero
  // drip texture adds a drip strip dripSize wide when the decal lies on a wall.
  static void AddDecal(const V_t* pos, const V_t* normal, const V_t* up, float size, u32 texture, u32 dripTexture,
                       float dripSize, float dripSpeed, float dripLimit);
  // Empties every group and the drips; the groups keep their textures.
  static void Flush();
  // Stretches the drips.
  static void Update(float dt);
  // Queues the drawing in render bin 9.
  static void Render();
  static void RenderCB(void* mgr);

  static DecalMgr* mpMgr;

  Group mGroups[kGroups];
  Decal* mpDecals[kGroups];
  Drip mDrips[kDrips];
  u32 mNumDrips;
  u32 mNextDrip;
  V_t* mpVerts[kGroups];  // 4 corners a decal
  u16* mpIndices;         // shared: decal k uses 4k .. 4k + 3
  f32* mpTexCoords;       // shared: (0, 0), (1, 0), (1, 1), (0, 1) a decal

 private:
  DecalMgr() = default;
  ~DecalMgr();
  bool Build();
  void Place(const V_t& pos, const V_t& normal, const V_t* up, float size, u32 texture, u32 dripTexture, float dripSize,
             float dripSpeed, float dripLimit);
  void DrawDrips() const;
  void DrawGroups() const;
};
