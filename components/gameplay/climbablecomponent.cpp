/*
 * Turns six corner points into a climbable surface and answers position and movement queries about
 * it. Init works in the object's frame: it derives each triangle's axes, drops the shared edge and
 * sorts the remaining four by side. Update turns triangle A's axes with the object, and the
 * movement and edge queries use those turned axes, so they are only as fresh as the last Update.
 * TestPoint instead transforms the corners on each call. The edge distances stay as Init measured
 * them.
 */
#include "components/gameplay/climbablecomponent.h"

#include <cmath>
#include <new>

#include "core/qornisect.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"

using namespace Corvanth::Math;

ComponentStructDescEntry aClimbableComponentStructDesc[ClimbableComponent::kNumParams] = {
    {ClimbableComponent::kKeyIsActive, kParamInt, ClimbableComponent::kAtIsActive, 0, nullptr, 0},
    {ClimbableComponent::kKeyClimbType, kParamInt, ClimbableComponent::kAtClimbType, 0, nullptr, 0},
    {ClimbableComponent::kKeySpeedVertical, kParamFloat, ClimbableComponent::kAtSpeedVertical, 0, nullptr, 0},
    {ClimbableComponent::kKeySpeedHorizontal, kParamFloat, ClimbableComponent::kAtSpeedHorizontal, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint0, kParamVector, ClimbableComponent::kAtPoint0, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint1, kParamVector, ClimbableComponent::kAtPoint1, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint2, kParamVector, ClimbableComponent::kAtPoint2, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint3, kParamVector, ClimbableComponent::kAtPoint3, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint4, kParamVector, ClimbableComponent::kAtPoint4, 0, nullptr, 0},
    {ClimbableComponent::kKeyPoint5, kParamVector, ClimbableComponent::kAtPoint5, 0, nullptr, 0},
};

namespace {

ClimbableComponentFactory gClimbableCompFact;

// Stands in for the object's matrix when there is no container, so the corners are then taken as
// world positions.
const Mtx_t& IdentityMtx() {
  static const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return m;
}

V_t Unit(V_t v) {
  V_Norm(&v);
  return v;
}

// Compares each coordinate by itself against a fixed tolerance, so corners typed in twice with
// rounding differences still match.
bool SameCorner(const V_t& a, const V_t& b) {
  constexpr float e = ClimbableComponent::kSameCorner;
  const V_t d = Sub(a, b);
  return d.x > -e && d.x < e && d.y > -e && d.y < e && d.z > -e && d.z < e;
}

// Two edges with the same end points, in either direction.
bool SameEdge(const V_t& s0, const V_t& e0, const V_t& s1, const V_t& e1) {
  return (SameCorner(s0, s1) && SameCorner(e0, e1)) || (SameCorner(s0, e1) && SameCorner(e0, s1));
}

V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

}  // namespace

ClimbableComponent::ClimbableComponent(int name, ComponentContainer* container, const void* params)
    : PathISectInterface(name, container, nullptr) {
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void ClimbableComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aClimbableComponentStructDesc);
}

// Corners 0 to 2 are triangle A and 3 to 5 triangle B, 12 bytes each: corner 4 is at 16 + 48 = 64.
// The index is not checked.
V_t ClimbableComponent::Point(int i) const {
  const u8* p = mParams + kAtPoint0 + 12 * (u32)i;
  return Vec(be_load<f32>(p), be_load<f32>(p + 4), be_load<f32>(p + 8));
}

const Mtx_t* ClimbableComponent::LocalMtx() const {
  return mpContainer ? mpContainer->GetLocalMtx() : &IdentityMtx();
}

void ClimbableComponent::Init() {
  InitSurface(this);
  const V_t up = {0, 1, 0};
  for (int t = 0; t < 2; ++t) {
    const V_t a = Point(3 * t), b = Point(3 * t + 1), c = Point(3 * t + 2);
    // The winding decides which way the face looks: (0,0,0), (1,0,0), (1,1,0) gives the normal
    // (0,0,1). Up crossed with that is the side (1,0,0), and side crossed with normal is the along
    // axis (0,-1,0), down the face. The face must not be level, or up and normal give no side
    // axis.
    maTriNormal[t] = Unit(Cross(Sub(b, a), Sub(c, b)));
    maTriSide[t] = Unit(Cross(up, maTriNormal[t]));
    maTriAlong[t] = Unit(Cross(maTriSide[t], maTriNormal[t]));
  }
  // Unturned axes, which serve until the first Update applies the object's rotation.
  maAxes[0] = maTriSide[0];
  maAxes[1] = maTriAlong[0];
  mNormal = maTriNormal[0];

  // The six edges of the two triangles; the outer ones match no other.
  V_t starts[6], ends[6];
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 3; ++i) {
      starts[3 * t + i] = Point(3 * t + i);
      ends[3 * t + i] = Point(3 * t + (i + 1) % 3);
    }
  Edge outer[6];
  int n = 0;
  // An edge is outer when no other of the six has the same ends. Sharing one edge removes it from
  // both triangles and leaves 6 - 2 = 4; sharing none leaves 6, which is why the array holds six.
  for (int i = 0; i < 6; ++i) {
    bool shared = false;
    for (int j = 0; j < 6 && !shared; ++j) shared = j != i && SameEdge(starts[i], ends[i], starts[j], ends[j]);
    if (!shared) outer[n++] = Edge{starts[i], ends[i], kEdgeNone, 0.0f};
  }
  // Set before the early return, since IsUsable compares this count and TestPoint refuses the
  // surface by it.
  mNumOuterEdges = n;
  for (int i = 0; i < kOuterEdges; ++i) maEdges[i] = Edge{{0, 0, 0}, {0, 0, 0}, kEdgeNone, 0.0f};
  if (n != kOuterEdges) {
    OSReport("ClimbableComponent::Init - Error, %s: the triangles leave %d outer edges, not 4 (they must "
             "share exactly one edge); nobody can climb it\n",
             Where(), n);
    return;
  }
  // Edges of both triangles are measured along triangle A's axes, which relies on the two lying in
  // one plane.
  const V_t& side = maTriSide[0];
  const V_t& along = maTriAlong[0];
  // An edge gets a kind only if both its ends lie on the same side of the origin. On a 2 by 2 wall
  // centred on the origin the upper edge has along values -1 and -1, so it is the top at distance
  // 1; its side values -1 and 1 settle nothing.
  for (int i = 0; i < kOuterEdges; ++i) {
    Edge& e = outer[i];
    const float s0 = Dot(e.start, side), s1 = Dot(e.end, side);
    const float a0 = Dot(e.start, along), a1 = Dot(e.end, along);
    if (s0 > 0.0f && s1 > 0.0f)
      e.kind = kEdgeRight;
    else if (s0 < 0.0f && s1 < 0.0f)
      e.kind = kEdgeLeft;
    // Comes second on purpose of the result: a slanted edge that passes both tests ends up as top
    // or bottom, not as a side.
    if (a0 > 0.0f && a1 > 0.0f)
      e.kind = kEdgeBottom;
    else if (a0 < 0.0f && a1 < 0.0f)
      e.kind = kEdgeTop;
    // The distance is taken at the edge's start corner and made positive by the sign its kind
    // implies.
    switch (e.kind) {
      case kEdgeTop:
        e.distance = -a0;
        break;
      case kEdgeBottom:
        e.distance = a0;
        break;
      case kEdgeLeft:
        e.distance = -s0;
        break;
      case kEdgeRight:
        e.distance = s0;
        break;
      default:
        OSReport("ClimbableComponent::Init - Error, %s: outer edge %d crosses the object's origin, it is "
                 "no top, bottom or side\n",
                 Where(), i);
        break;
    }
    maEdges[i] = e;
  }
}

// The base update comes first, so the matrix read here is the current one. The axes are directions
// and take only its rotation.
void ClimbableComponent::Update(float dt) {
  Component::Update(dt);
  const Mtx_t* m = LocalMtx();
  Mtx_MulV3(m, &maTriSide[0], &maAxes[0]);
  Mtx_MulV3(m, &maTriAlong[0], &maAxes[1]);
  Mtx_MulV3(m, &maTriNormal[0], &mNormal);
}

// Stored big-endian like a loaded parameter, so IsActiveParam reads both alike. Other messages are
// ignored.
void ClimbableComponent::Message(int msg) {
  if ((u32)msg == kMsgActivate)
    be_store<u32>(mParams + kAtIsActive, 1u);
  else if ((u32)msg == kMsgDeactivate)
    be_store<u32>(mParams + kAtIsActive, 0u);
}

int ClimbableComponent::TestPoint(const V_t* pos, V_t* closest, float* dist) {
  if (!pos) return 0;
  const Mtx_t* m = LocalMtx();
  V_t nearest = *pos;
  float distance = 0.0f;
  for (int t = 0; t < 2; ++t) {
    V_t corner[3];
    for (int i = 0; i < 3; ++i) {
      const V_t p = Point(3 * t + i);
      Mtx_MulV(m, &p, &corner[i]);
    }
    Plane plane;
    Set_PlaneTri(&plane, &corner[0], &corner[1], &corner[2]);
    ClosestPointPlane(&plane, pos, &nearest, &distance);
    // Written before the tests below, so a caller gets the nearest point and distance even when
    // the answer is 0.
    if (closest) *closest = nearest;
    if (dist) *dist = distance;
    // A position behind the face or exactly on its plane does not count, and the negated form also
    // turns away a distance that is no number.
    if (!IsUsable() || !(distance > 0.0f && distance <= mLargestDistance)) continue;
    // The edge tests take in points on the border, so a climber crossing the shared diagonal is
    // not lost between the two triangles.
    if (InsideTriangle(corner, &nearest) || IntersectPointLine(&nearest, &corner[0], &corner[1], kSameCorner) ||
        IntersectPointLine(&nearest, &corner[1], &corner[2], kSameCorner) ||
        IntersectPointLine(&nearest, &corner[2], &corner[0], kSameCorner))
      return 1;
  }
  return 0;
}

// The input picks only axis and sign, not the size of the speed. On a wall facing +z, x = 0.3 and
// y = -0.8 with a vertical speed of 2 give (0,2,0), up the face; equal inputs count as vertical.
void ClimbableComponent::CalcMoveVel(float x, float y, V_t& vel) const {
  if (std::fabs(x) + std::fabs(y) <= 0.01f) {
    vel = Vec(0, 0, 0);
    return;
  }
  if (std::fabs(x) > std::fabs(y)) {
    const float speed = be_load<f32>(mParams + kAtSpeedHorizontal);
    vel = Scale(maAxes[0], x <= 0.0f ? -speed : speed);
  } else {
    const float speed = be_load<f32>(mParams + kAtSpeedVertical);
    vel = Scale(maAxes[1], y <= 0.0f ? -speed : speed);
  }
}

int ClimbableComponent::MajorClimbAnim(const V_t* dir) const {
  if (!dir || Length(*dir) == 0.0f) return kAnimClimbIdle;
  const V_t& side = maAxes[0];
  const V_t& along = maAxes[1];
  const struct {
    float part;
    int anim;
  } parts[] = {{Dot(along, *dir), kAnimClimbDown},
               {-Dot(along, *dir), kAnimClimbUp},
               {-Dot(side, *dir), kAnimClimbRight},
               {Dot(side, *dir), kAnimClimbLeft}};
  // Starting at 0 with a strict comparison keeps the first of equal parts, and leaves 0 for a
  // direction straight along the normal.
  float best = 0.0f;
  int result = 0;
  for (const auto& p : parts) {
    if (p.part > best) {
      best = p.part;
      result = p.anim;
    }
  }
  return result;
}

float ClimbableComponent::EdgeDistance(int edge) const {
  // The check for kEdgeNone keeps a query for -1 from matching an edge that Init could not sort.
  for (const Edge& e : maEdges)
    if (e.kind != kEdgeNone && e.kind == edge) return e.distance;
  return 0.0f;
}

// Positive inside the edge and negative beyond it. At 0.75 above the centre of a wall reaching 1
// each way, the along part is -0.75, so the top is 0.25 away and the bottom 1.75.
float ClimbableComponent::DistanceFrom(int edge, const V_t& pos) const {
  const V_t r = Sub(pos, Translation(*LocalMtx()));
  const float e = EdgeDistance(edge);
  switch (edge) {
    case kEdgeTop:
      return e + Dot(r, maAxes[1]);
    case kEdgeBottom:
      return e - Dot(r, maAxes[1]);
    case kEdgeLeft:
      return e + Dot(r, maAxes[0]);
    case kEdgeRight:
      return e - Dot(r, maAxes[0]);
    default:
      return e;
  }
}

// Only the nearer side is considered, and equal distances go to the right one. Beyond an edge its
// distance is negative and therefore the smaller, so the result is 0. The output is written only
// on success.
int ClimbableComponent::NearJumpEdge(const V_t& pos, int& edge) const {
  const float l = DistanceFrom(kEdgeLeft, pos), r = DistanceFrom(kEdgeRight, pos);
  if (l < r) {
    if (l > 0.0f && l < kNearJumpEdge) {
      edge = kEdgeLeft;
      return 1;
    }
  } else if (r > 0.0f && r < kNearJumpEdge) {
    edge = kEdgeRight;
    return 1;
  }
  return 0;
}

// Works like NearJumpEdge, with equal distances going to the bottom.
int ClimbableComponent::NearTopOrBottom(const V_t& pos, int& edge) const {
  const float t = DistanceFrom(kEdgeTop, pos), b = DistanceFrom(kEdgeBottom, pos);
  if (t < b) {
    if (t > 0.0f && t < kNearTopOrBottom) {
      edge = kEdgeTop;
      return 1;
    }
  } else if (b > 0.0f && b < kNearTopOrBottom) {
    edge = kEdgeBottom;
    return 1;
  }
  return 0;
}

// The signs are opposite to those in DistanceFrom: moving by v lowers that distance by the value
// returned here.
float ClimbableComponent::DotPerpToEdge(int edge, const V_t& v) const {
  switch (edge) {
    case kEdgeTop:
      return -Dot(v, maAxes[1]);
    case kEdgeBottom:
      return Dot(v, maAxes[1]);
    case kEdgeLeft:
      return -Dot(v, maAxes[0]);
    case kEdgeRight:
      return Dot(v, maAxes[0]);
    default:
      return 0.0f;
  }
}

int ClimbableComponent::EdgeAnim(int edge) {
  switch (edge) {
    case kEdgeLeft:
      return kAnimClimbLeftIdle;
    case kEdgeRight:
      return kAnimClimbRightIdle;
    default:
      return 0;
  }
}

ClimbableComponentFactory::ClimbableComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

// Registers the type twice: the factory, which makes components, and the parameter layout, which
// the archetypes need.
void ClimbableComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ClimbableComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ClimbableComponent::kType, (int)ClimbableComponent::kParamBytes,
                                  aClimbableComponentStructDesc, ClimbableComponent::kNumParams);
}

Component* ClimbableComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, so the caller has to check the result.
  return new (std::nothrow) ClimbableComponent(name, container, params);
}
