// The benchmarks' floor: 100 x 100 cells of one metre, two triangles each (20,000
// triangles), gently rolling, centred on the origin, as a mesh in a bounding-volume tree.
#pragma once
#include "core/types.h"

class hkShape;

namespace benchfloor {

constexpr int kGrid = 100;  // cells a side, two triangles each
constexpr f32 kCell = 1.0f;
constexpr f32 kHalf = kGrid * kCell * 0.5f;

f32 FloorHeight(f32 x, f32 z);
// A new shape with one reference, the caller's.
hkShape* MakeFloor();

}  // namespace benchfloor
