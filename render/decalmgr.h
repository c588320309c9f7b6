// Decals: flat textured squares on surfaces where something hit them, grouped by
// texture, with drip strips that run down walls.
#pragma once
#include "core/qornmath.h"

class DecalMgr {
 public:
  static void Create();
  static void Destroy();
  // Adds a decal of the given size at pos facing along normal; up may be null. A
  // non-zero drip texture adds a drip strip dripSize wide.
  static void AddDecal(const V_t* pos, const V_t* normal, const V_t* up, float size, int texture, int dripTexture,
                       float dripSize, float dripSpeed, float dripLimit);

  static DecalMgr* mpMgr;
};
