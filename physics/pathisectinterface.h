// The common base of the traversal geometry the hero can grab (ledges, zip lines, swing
// ropes, climbable surfaces): a component with a box in its container's local space, an
// active flag, links to the pieces that continue it, and the point tests that each kind
// answers. Pieces register with PathMgr when they are set up and leave it when destroyed.
#pragma once
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "objects/component.h"

struct AnimTrack;

class PathISectInterface : public Component {
 public:
  static constexpr u32 kFlagActive = 4;

  // Flags 0, box zero, no links.
  PathISectInterface(int name, ComponentContainer* container, void* params);
  // Leaves the registry and clears the links that its neighbours hold on it.
  ~PathISectInterface() override;

  // The nearest point of the piece to point and its distance; the base hits nothing.
  virtual int TestPoint(const V_t* point, V_t* nearest, float* distance);
  // The distance to the piece and the path parameter there; the base hits nothing.
  virtual int TestPoint(const V_t* point, float* distance, float* parameter);
  // The piece's path, or null.
  virtual const AnimTrack* GetPath();

  // A path: with a track, the box over every key's point and two handles grown by the
  // registry's margin; the active flag when active; registered either way.
  void InitPath(int active, const AnimTrack* track);
  // Registers the given interface as a surface.
  void InitSurface(PathISectInterface* surface);
  // A rope hanging from top to bottom: when active, the box round it grown by the radius
  // and the active flag; registered either way.
  void InitRope(int active, V_t* top, V_t* bottom, float radius);

  int IsActive() const { return (mFlags & kFlagActive) != 0; }

  u32 mFlags = 0;
  AABB mBox = {};
  PathISectInterface* mpPrev = nullptr;
  PathISectInterface* mpNext = nullptr;
};
