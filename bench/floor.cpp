/*
 * Samples a sine-cosine height at each grid corner, joins the corners into indexed triangles and
 * returns them as a mesh wrapped in a tree shape.
 */
#include "bench/floor.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/physkit/hkshape.h"

namespace benchfloor {

f32 FloorHeight(f32 x, f32 z) { return 0.15f * std::sin(x * 0.35f) * std::cos(z * 0.27f); }

hkShape* MakeFloor() {
  std::vector<f32> v;
  std::vector<u16> idx;
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i) {
      const f32 x = -kHalf + i * kCell, z = -kHalf + j * kCell;
      v.insert(v.end(), {x, FloorHeight(x, z), z});
    }
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      // Rows are kGrid + 1 vertices apart: cell (0, 0) gives 0, 1, 101, 102. The last index,
      // 10200, fits u16; a grid above 255 would wrap.
      const u16 a = (u16)(j * (kGrid + 1) + i), b = (u16)(a + 1), c = (u16)(a + kGrid + 1), d = (u16)(c + 1);
      // Both triangles wind so that their normals point up, +y.
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  hkMeshShape* mesh = new hkMeshShape();
  hkMeshShape::Subpart part{v.data(), 12, (int)(v.size() / 3), idx.data(), 6, (int)(idx.size() / 3)};
  if (!mesh->addSubpart(part)) std::printf("bench: the floor mesh was refused\n");
  hkMoppCode* code = new hkMoppCode(nullptr, 0);
  hkShape* tree = new hkMoppBvTreeShape(mesh, code);
  // Gives up the creating references only after the tree has been built on both objects.
  mesh->removeReference();
  code->removeReference();
  return tree;
}

}  // namespace benchfloor
