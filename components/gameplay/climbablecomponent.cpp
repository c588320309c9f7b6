#include "components/gameplay/climbablecomponent.h"

#include <cmath>
#include <initializer_list>

using namespace Corvanth::Math;

void ClimbableComponent::Local(const V_t& point, float* across, float* up, float* out) const {
  const V_t d = Sub(point, mCentre);
  *across = Dot(d, maAxes[0]);
  *up = Dot(d, maAxes[1]);
  *out = Dot(d, mNormal);
}

V_t ClimbableComponent::Outward(int edge) const {
  switch (edge) {
    case kEdgeTop:
      return maAxes[1];
    case kEdgeBottom:
      return Scale(maAxes[1], -1.0f);
    case kEdgeLeft:
      return Scale(maAxes[0], -1.0f);
    case kEdgeRight:
      return maAxes[0];
    default:
      return Vec(0, 0, 0);
  }
}

int ClimbableComponent::TestPoint(const V_t* point, V_t* closest, float* dist) const {
  float across, up, out;
  Local(*point, &across, &up, &out);
  if (closest) *closest = Add(mCentre, Add(Scale(maAxes[0], across), Scale(maAxes[1], up)));
  if (dist) *dist = out;
  return out >= 0.0f && out <= mReach && std::fabs(across) <= maHalf[0] && std::fabs(up) <= maHalf[1] ? 1 : 0;
}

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

int ClimbableComponent::MajorClimbAnim(const V_t* vel) const {
  const float across = Dot(*vel, maAxes[0]), up = Dot(*vel, maAxes[1]);
  if (across == 0.0f && up == 0.0f) return 0;
  if (std::fabs(across) > std::fabs(up)) return across > 0.0f ? kAnimClimbRight : kAnimClimbLeft;
  return up > 0.0f ? kAnimClimbUp : kAnimClimbDown;
}

float ClimbableComponent::DistanceFrom(int edge, const V_t& point) const {
  float across, up, out;
  Local(point, &across, &up, &out);
  switch (edge) {
    case kEdgeTop:
      return maHalf[1] - up;
    case kEdgeBottom:
      return maHalf[1] + up;
    case kEdgeLeft:
      return maHalf[0] + across;
    case kEdgeRight:
      return maHalf[0] - across;
    default:
      return 0.0f;
  }
}

float ClimbableComponent::DotPerpToEdge(int edge, const V_t& v) const { return Dot(v, Outward(edge)); }

int ClimbableComponent::NearJumpEdge(const V_t& point, int& edge) const {
  int best = -1;
  for (int e : {kEdgeLeft, kEdgeRight}) {
    if (!maJumpEdge[e - kEdgeLeft] || DistanceFrom(e, point) > mNearEdge) continue;
    if (best < 0 || DistanceFrom(e, point) < DistanceFrom(best, point)) best = e;
  }
  if (best < 0) return 0;
  edge = best;
  return 1;
}

int ClimbableComponent::NearTopOrBottom(const V_t& point, int& edge) const {
  const float top = DistanceFrom(kEdgeTop, point), bottom = DistanceFrom(kEdgeBottom, point);
  if (top > mNearEdge && bottom > mNearEdge) return 0;
  edge = top <= bottom ? kEdgeTop : kEdgeBottom;
  return 1;
}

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
