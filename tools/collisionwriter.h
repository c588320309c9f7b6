// Writer of collision data (data-set section 6): the 64-byte header, then each mesh as
// its kind word and its record, big-endian, as the physics layer reads them.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/vapswriter.h"

namespace vaps {

struct CollisionHull {
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<float, 4>> planes;  // normal and distance
};

struct CollisionSoup {
  std::vector<std::array<float, 3>> verts;
  std::vector<std::array<uint16_t, 3>> tris;
  ByteVec mopp;                                  // the kit's search code, kept as given
  std::array<float, 4> moppInfo = {0, 0, 0, 1};  // code offset x, y, z and scale
};

struct CollisionData {
  std::array<float, 3> centre = {0, 0, 0};
  std::array<float, 9> inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
  std::vector<CollisionHull> hulls;
  std::vector<CollisionSoup> soups;
  // Meshes in this order: true a soup, false a hull (each list taken in turn). Empty:
  // the hulls, then the soups.
  std::vector<bool> order;
};

// A box from lo to hi: its eight corners and six planes.
CollisionHull BoxHull(std::array<float, 3> lo, std::array<float, 3> hi);
// A flat square of two triangles at height y, from -half to half in x and z.
CollisionSoup FloorSoup(float half, float y);

ByteVec CollisionBlob(const CollisionData& data);

}  // namespace vaps
