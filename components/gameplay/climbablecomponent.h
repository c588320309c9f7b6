// Climbable surfaces, so far what persons ask of them: a flat surface with a normal, two
// climbing axes with a speed each and four edges (2 and 3 the side edges one may jump off,
// 0 and 1 the top and the bottom). The surface's tests come with the gameplay components;
// until then they find nothing.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class ClimbableComponent : public Component {
 public:
  // Move keys of climbing over the side edges.
  static constexpr int kAnimClimbLeftIdle = 141, kAnimClimbRightIdle = 142;

  // True when the point lies in front of the surface within reach and over its area.
  int TestPoint(const V_t* point, V_t* closest, float* dist) const;
  // Zero when |a| + |b| <= 0.01; else the dominant axis times its speed, signed by the
  // dominant input.
  void CalcMoveVel(float a, float b, V_t& vel) const;
  int MajorClimbAnim(const V_t* vel) const;
  int NearJumpEdge(const V_t& point, int& edge) const;
  int NearTopOrBottom(const V_t& point, int& edge) const;
  float DistanceFrom(int edge, const V_t& point) const;
  float DotPerpToEdge(int edge, const V_t& v) const;
  // The move key for climbing over an edge: 141 for edge 2, 142 for edge 3, else 0.
  static int EdgeAnim(int edge);

  V_t mNormal = {0, 0, 1};
  V_t maAxes[2] = {{1, 0, 0}, {0, 1, 0}};
  float maSpeeds[2] = {1.0f, 1.0f};
};
