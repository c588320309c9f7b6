// Climbable surfaces ("climbable"): a flat quadrilateral of the level (a climbing net, a
// vine wall) that persons climb on, given as two triangles of three corners each in the
// object's frame that share one edge. The component derives the surface's axes (side,
// along and normal; for a wall facing +z the side axis is +x and the along axis points
// down the face), finds the four outer edges and sorts them into top (0), bottom (1) and
// the two sides (2 and 3), and answers the climb state's questions: is a position on the
// surface, which way the input moves the climber, which climb move fits, and how near it
// is to an edge it can climb over or jump from.
//
// Registered with the path manager as a surface from Init until destruction. The axes
// follow the object's rotation every update; the corners, edges and edge distances are
// measured once at Init from the object's origin, so a surface may move and turn with its
// object but not change shape. Nothing is saved.
//
// A surface whose triangles do not leave exactly four outer edges (they share no edge, or
// more than one) is reported on the console and never holds anyone: TestPoint fails. An
// outer edge that does not lie wholly on one side of the origin keeps the kind -1, which
// no edge query matches.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "physics/pathisectinterface.h"

class ClimbableComponent : public PathISectInterface {
 public:
  static constexpr int kType = 0x714C13F0;  // "climbable"
  static constexpr u32 kParamBytes = 88;
  static constexpr int kNumParams = 10;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyClimbType = 0x24A9E15A, kAtClimbType = 4;
  static constexpr u32 kKeySpeedVertical = 0x3A9A61B2, kAtSpeedVertical = 8;
  static constexpr u32 kKeySpeedHorizontal = 0xA88DEF0D, kAtSpeedHorizontal = 12;
  static constexpr u32 kKeyPoint0 = 0xFB7C19E3, kAtPoint0 = 16;
  static constexpr u32 kKeyPoint1 = 0x8C7B2975, kAtPoint1 = 28;
  static constexpr u32 kKeyPoint2 = 0x157278CF, kAtPoint2 = 40;
  static constexpr u32 kKeyPoint3 = 0xFABE73D4, kAtPoint3 = 52;
  static constexpr u32 kKeyPoint4 = 0x8DB94342, kAtPoint4 = 64;
  static constexpr u32 kKeyPoint5 = 0x14B012F8, kAtPoint5 = 76;
  // The messages that switch isactive on and off.
  static constexpr u32 kMsgActivate = 0x8541406C, kMsgDeactivate = 0xF7BE9018;

  // Move keys: resting, climbing over a side edge, climbing along the axes.
  static constexpr int kAnimClimbIdle = 140;
  static constexpr int kAnimClimbLeftIdle = 141, kAnimClimbRightIdle = 142;
  static constexpr int kAnimClimbDown = 144, kAnimClimbLeft = 145, kAnimClimbRight = 146, kAnimClimbUp = 147;
  enum { kEdgeTop = 0, kEdgeBottom = 1, kEdgeLeft = 2, kEdgeRight = 3, kEdgeNone = -1 };
  static constexpr int kOuterEdges = 4;

  // How far in front of the surface a position still counts.
  static constexpr float kLargestDistance = 0.5f;
  // Corners closer than this in every coordinate are the same corner; a point this close
  // to a triangle's edge is on it.
  static constexpr float kSameCorner = 0.0001f;
  static constexpr float kNearJumpEdge = 0.4f;
  static constexpr float kNearTopOrBottom = 1.0f;

  struct Edge {
    V_t start, end;
    int kind;
    float distance;  // from the origin along the edge's outward axis
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  ClimbableComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Registers the surface, derives the triangles' axes and the outer edges.
  void Init() override;
  // The object's matrix, then triangle A's axes turned by the object's rotation.
  void Update(float dt) override;
  void Message(int msg) override;

  using PathISectInterface::TestPoint;
  // Whether pos is on the surface (in front of it by more than 0 and at most 0.5, over one
  // of the triangles or on an edge of one); the closest surface point and the signed
  // distance (triangle B's when neither triangle holds pos).
  int TestPoint(const V_t* pos, V_t* closest, float* dist) override;

  // The climbing velocity for an input: zero for |x| + |y| <= 0.01, else the side axis
  // times the horizontal speed when |x| > |y|, else the along axis times the vertical
  // speed, signed by the dominant input (negated when it is <= 0).
  void CalcMoveVel(float x, float y, V_t& vel) const;
  // The climb move of a direction: 140 for none, else the move of the largest positive
  // part along along (144), -along (147), -side (146) and side (145), ties to the
  // earlier; 0 when no part is positive.
  int MajorClimbAnim(const V_t* dir) const;
  // How far pos is inside the edge of that kind (measured from the object's position).
  float DistanceFrom(int edge, const V_t& pos) const;
  // Within 0.4 inside the nearer side edge (edge 2 or 3).
  int NearJumpEdge(const V_t& pos, int& edge) const;
  // Within 1.0 inside the nearer of the top and the bottom edge (edge 0 or 1).
  int NearTopOrBottom(const V_t& pos, int& edge) const;
  // How much v points out over the edge of that kind (0 for other kinds).
  float DotPerpToEdge(int edge, const V_t& v) const;
  // The stored distance of the first outer edge of that kind, 0.0 when there is none.
  float EdgeDistance(int edge) const;
  // The move for climbing over a side edge: 141 for edge 2, 142 for edge 3, else 0.
  static int EdgeAnim(int edge);

  int IsActiveParam() const { return (int)be_load<u32>(mParams + kAtIsActive); }
  V_t Point(int i) const;
  int IsUsable() const { return mNumOuterEdges == kOuterEdges; }

  u8 mParams[kParamBytes];
  float mLargestDistance = kLargestDistance;
  // Per triangle (A, B): normal, side and along, in the object's frame.
  V_t maTriNormal[2] = {};
  V_t maTriSide[2] = {};
  V_t maTriAlong[2] = {};
  // The surface axes: triangle A's, turned by the object's rotation.
  V_t maAxes[2] = {{1, 0, 0}, {0, -1, 0}};  // side, along
  V_t mNormal = {0, 0, 1};
  Edge maEdges[kOuterEdges] = {};
  int mNumOuterEdges = 0;

 private:
  const Mtx_t* LocalMtx() const;
};

class ClimbableComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ClimbableComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aClimbableComponentStructDesc[ClimbableComponent::kNumParams];
