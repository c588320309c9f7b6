// The common base of the traversal geometry the hero can grab (ledges, zip lines, swing
// ropes, climbable surfaces): a component with a box in its container's local space, an
// active flag, links to the pieces that continue it, and the point tests that each kind
// answers. Pieces register with PathMgr when they are set up and leave it when destroyed.
//
// The pieces live with the gameplay components, which are linked below the physics code:
// this base is defined here in full and reaches the registry through the calls PathMgr
// hands over when it is created (before that there is nothing to register with).
#pragma once
#include "anim/animtrack.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "objects/component.h"

class PathISectInterface;

// What the registry does for the pieces.
struct PathRegistryCalls {
  void (*addPath)(PathISectInterface* path, const AnimTrack* track, PathISectInterface* next,
                  PathISectInterface* previous);
  void (*addSurface)(PathISectInterface* surface);
  void (*addRope)(PathISectInterface* rope);
  void (*remove)(PathISectInterface* piece);
  float (*margin)();
};

class PathISectInterface : public Component {
 public:
  static constexpr u32 kFlagActive = 4;
  // A path's box reaches this far beyond its control points while there is no registry.
  static constexpr float kDefaultMargin = 2.0f;

  // Flags 0, box zero, no links.
  PathISectInterface(int name, ComponentContainer* container, void*) {
    mName = (u32)name;
    mpContainer = container;
  }
  // Leaves the registry and clears the links that its neighbours hold on it.
  ~PathISectInterface() override {
    if (spRegistry) spRegistry->remove(this);
    if (mpNext) mpNext->mpPrev = nullptr;
    if (mpPrev) mpPrev->mpNext = nullptr;
  }

  // The nearest point of the piece to point and its distance; the base hits nothing.
  virtual int TestPoint(const V_t*, V_t*, float*) { return 0; }
  // The distance to the piece and the path parameter there; the base hits nothing.
  virtual int TestPoint(const V_t*, float*, float*) { return 0; }
  // The piece's path, or null.
  virtual const AnimTrack* GetPath() { return nullptr; }

  // A path: with a track, the box over every key's point and two handles grown by the
  // registry's margin; the active flag when active; registered either way.
  void InitPath(int active, const AnimTrack* track) {
    if (track) PathBox(track, &mBox);
    if (active) mFlags |= kFlagActive;
    if (spRegistry) spRegistry->addPath(this, track, mpNext, mpPrev);
  }
  // How far a path's box reaches beyond its control points.
  static float Margin() { return spRegistry ? spRegistry->margin() : kDefaultMargin; }
  // The box of a path's track: from empty, over the vectors after each key's time (the
  // point and its two handles, as many of them as the key holds), grown by the margin.
  static void PathBox(const AnimTrack* track, AABB* box) {
    box->min = {1000000.0f, 1000000.0f, 1000000.0f};
    box->max = {-1000000.0f, -1000000.0f, -1000000.0f};
    const u32 words = track->keyWords;
    const u32 vectors = words > 1 ? (words - 1) / 3 < 3 ? (words - 1) / 3 : 3 : 0;
    const u32 keys = AnimTrack_NumKeys(track);
    for (u32 k = 0; k < keys; ++k) {
      const be_V* v = reinterpret_cast<const be_V*>(AnimTrack_Key(track, k) + 4);
      for (u32 i = 0; i < vectors; ++i) {
        const V_t p = v[i].get();
        AABB_Update(box, &p);
      }
    }
    AABB_Grow(box, Margin());
  }
  // The track's first derivative at the time (using and updating the caller's key cursor,
  // or from the first key without one), turned by the matrix's rotation (none: as it is).
  static void Calc(const AnimTrack* track, const Mtx_t* matrix, float time, unsigned short* cursor, V_t* out) {
    if (!out) return;
    float d[3] = {0.0f, 0.0f, 0.0f};
    unsigned short scratch = 0;
    if (track) AnimTrack_InterpD(track, cursor ? cursor : &scratch, time, d);
    const V_t v = {d[0], d[1], d[2]};
    if (matrix)
      Mtx_MulV3(matrix, &v, out);
    else
      *out = v;
  }
  // Registers the given interface as a surface.
  void InitSurface(PathISectInterface* surface) {
    if (spRegistry) spRegistry->addSurface(surface);
  }
  // A rope hanging from top to bottom: when active, the box round it grown by the radius
  // and the active flag; registered either way.
  void InitRope(int active, V_t* top, V_t* bottom, float radius) {
    if (active && top && bottom) {
      mBox.min = {bottom->x - radius, bottom->y, bottom->z - radius};
      mBox.max = {top->x + radius, top->y, top->z + radius};
      AABB_Grow(&mBox, radius);
      mFlags |= kFlagActive;
    }
    if (spRegistry) spRegistry->addRope(this);
  }

  int IsActive() const { return (mFlags & kFlagActive) != 0; }

  // Set by PathMgr::Create.
  inline static const PathRegistryCalls* spRegistry = nullptr;

  u32 mFlags = 0;
  AABB mBox = {};
  PathISectInterface* mpPrev = nullptr;
  PathISectInterface* mpNext = nullptr;
};
