// Climbable surfaces, so far what persons ask of them: a flat surface with a normal, two
// climbing axes with a speed each and four edges (2 and 3 the side edges one may jump off,
// 0 and 1 the top and the bottom). Until the component comes with the gameplay
// components, the surface is a flat rectangle in the world given by its fields: a centre,
// the two axes (the first across, pointing from edge 2 to edge 3, the second up, from
// edge 1 to edge 0) with the half extent along each, and the normal out of its face.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class ClimbableComponent : public Component {
 public:
  // Move keys of climbing over the side edges.
  static constexpr int kAnimClimbLeftIdle = 141, kAnimClimbRightIdle = 142;
  // Move keys of climbing along the axes.
  static constexpr int kAnimClimbDown = 144, kAnimClimbLeft = 145, kAnimClimbRight = 146, kAnimClimbUp = 147;
  enum { kEdgeTop = 0, kEdgeBottom = 1, kEdgeLeft = 2, kEdgeRight = 3 };

  // True when the point lies in front of the surface within reach and over its area.
  int TestPoint(const V_t* point, V_t* closest, float* dist) const;
  // Zero when |a| + |b| <= 0.01; else the dominant axis times its speed, signed by the
  // dominant input.
  void CalcMoveVel(float a, float b, V_t& vel) const;
  // The climb move along the velocity's larger part on the two axes (0 for no velocity).
  int MajorClimbAnim(const V_t* vel) const;
  // Whether the point is within the near distance of a side edge that may be jumped off
  // (the nearer one), or of the top or the bottom.
  int NearJumpEdge(const V_t& point, int& edge) const;
  int NearTopOrBottom(const V_t& point, int& edge) const;
  // How far the point is inside the edge (negative beyond it).
  float DistanceFrom(int edge, const V_t& point) const;
  // The vector's part along the edge's outward direction.
  float DotPerpToEdge(int edge, const V_t& v) const;
  // The move key for climbing over an edge: 141 for edge 2, 142 for edge 3, else 0.
  static int EdgeAnim(int edge);

  V_t mNormal = {0, 0, 1};
  V_t maAxes[2] = {{1, 0, 0}, {0, 1, 0}};
  float maSpeeds[2] = {1.0f, 1.0f};
  V_t mCentre = {0, 0, 0};
  float maHalf[2] = {0.0f, 0.0f};  // half width along each axis: no area until set
  float mReach = 1.0f;             // how far in front a point still counts
  float mNearEdge = 0.2f;          // how close to an edge counts as near it
  int maJumpEdge[2] = {1, 1};      // edges 2 and 3 may be jumped off

 private:
  // The point's place on the surface: across, up and out.
  void Local(const V_t& point, float* across, float* up, float* out) const;
  // The outward direction of an edge (zero for no edge).
  V_t Outward(int edge) const;
};
