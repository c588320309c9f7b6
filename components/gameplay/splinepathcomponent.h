// Spline paths, so far declared for the persons that ride and hang on them; the paths
// themselves come with the gameplay components, and until then every query finds nothing.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class SplinePathComponent : public Component {
 public:
  static constexpr int kType = (int)0xDE01EBFE;

  int GetType() override { return kType; }
  // Moves the position onto the spline; the spline parameter there.
  float GetSplinePosition(V_t* position, unsigned short& cursor) { return (void)position, (void)cursor, 0.0f; }
  void GetSplineTangent(V_t* tangent, float, unsigned short&) { *tangent = {0, 0, 1}; }
  SplinePathComponent* FindNearestSpline(const V_t* point, unsigned short&, float* parameter, V_t* nearest) {
    *parameter = 0.0f;
    *nearest = *point;
    return this;
  }
  float GetDistanceToSpline(const V_t&) { return 0.0f; }
  void RenderDebug(float, float, float, float) {}
  SplinePathComponent* TestLedgeGrab(const V_t&, V_t&, V_t&, float, int) { return nullptr; }
  void GetLedgePosition(const V_t& probe, V_t& pos, V_t& dir, float) {
    pos = probe;
    dir = {0, 0, 1};
  }
};
