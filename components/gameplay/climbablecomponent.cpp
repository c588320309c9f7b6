#include "components/gameplay/climbablecomponent.h"

#include <cmath>

using namespace Corvanth::Math;

int ClimbableComponent::TestPoint(const V_t*, V_t*, float*) const { return 0; }

void ClimbableComponent::CalcMoveVel(float a, float b, V_t& vel) const {
  if (std::fabs(a) + std::fabs(b) <= 0.01f) {
    vel = Vec(0, 0, 0);
    return;
  }
  if (std::fabs(a) > std::fabs(b))
    vel = Scale(maAxes[0], a > 0.0f ? maSpeeds[0] : -maSpeeds[0]);
  else
    vel = Scale(maAxes[1], b > 0.0f ? maSpeeds[1] : -maSpeeds[1]);
}

int ClimbableComponent::MajorClimbAnim(const V_t*) const { return 0; }
int ClimbableComponent::NearJumpEdge(const V_t&, int&) const { return 0; }
int ClimbableComponent::NearTopOrBottom(const V_t&, int&) const { return 0; }
float ClimbableComponent::DistanceFrom(int, const V_t&) const { return 0.0f; }
float ClimbableComponent::DotPerpToEdge(int, const V_t&) const { return 0.0f; }

int ClimbableComponent::EdgeAnim(int edge) {
  switch (edge) {
    case 2:
      return kAnimClimbLeftIdle;
    case 3:
      return kAnimClimbRightIdle;
    default:
      return 0;
  }
}
