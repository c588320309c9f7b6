// Where the world grid draws ground this frame: the boxes of the meshes of the objects in view
// (the current cell's views and the dynamic objects), each as its reach across the ground and
// its bottom. A person is drawn where something drawn lies under it: a long street's paving listed
// in the current cell's views is drawn over its whole length, far past the cells beside the
// current one, and so are the persons on it.
#pragma once

#include <vector>

#include "core/qornmath.h"
#include "core/types.h"

class CityMgrPub;

class DrawnGround {
 public:
  // What one mesh covers: its box turned into the world, across the ground and its bottom.
  struct Footprint {
    float lo[2], hi[2];  // x and z
    float bottom;
  };
  // Something drawn lies under a point: within a footprint across the ground, reaching down to
  // kOver above the point or lower (a mesh of the ground with steps and a wall on it reaches far
  // higher than where a person stands on it; a foot sunk into the paving).
  static constexpr float kOver = 0.5f;

  // The footprint of a mesh box (three unit axes each with its half extent, then the centre,
  // in the mesh's space) placed by a world matrix.
  static Footprint Of(const Mtx_t& world, const float box[15]);

  void Clear() { mPrints.clear(); }
  void Add(const Footprint& f) { mPrints.push_back(f); }
  bool Under(const V_t& p) const;

  // The grid's drawn ground of this frame, gathered once a frame (the objects in view do not
  // change between two of the grid's drawings).
  static const DrawnGround& Of(const CityMgrPub* grid);

 private:
  std::vector<Footprint> mPrints;
};
