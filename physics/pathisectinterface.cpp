/*
 * Gives a traversal piece its bounding box and active flag and enters it in PathMgr's lists. The
 * Init calls fill in the box and flag first and register last, and they register inactive pieces
 * too. Destruction takes the piece out of the registry and then cuts the links its neighbours hold
 * to it.
 */
#include "physics/pathisectinterface.h"

#include "anim/animkeys.h"
#include "anim/animtrack.h"
#include "physics/pathmgr.h"

PathISectInterface::PathISectInterface(int name, ComponentContainer* container, void*) {
  mName = (u32)name;
  mpContainer = container;
}

PathISectInterface::~PathISectInterface() {
  PathMgr::RemoveInterface(this);
  if (mpNext) mpNext->mpPrev = nullptr;
  if (mpPrev) mpPrev->mpNext = nullptr;
}

int PathISectInterface::TestPoint(const V_t*, V_t*, float*) { return 0; }

int PathISectInterface::TestPoint(const V_t*, float*, float*) { return 0; }

const AnimTrack* PathISectInterface::GetPath() { return nullptr; }

void PathISectInterface::InitPath(int active, const AnimTrack* track) {
  if (track) {
    // The box starts inside out, so the first point sets both corners.
    mBox.min = {1000000.0f, 1000000.0f, 1000000.0f};
    mBox.max = {-1000000.0f, -1000000.0f, -1000000.0f};
    // The vectors after each key's time: the point and its two handles, as many of them as
    // the key holds.
    const u32 words = track->keyWords;
    // Ten words make three vectors, seven make two. The test for more than one word keeps the
    // unsigned subtraction from wrapping at zero.
    const u32 vectors = words > 1 ? (words - 1) / 3 < 3 ? (words - 1) / 3 : 3 : 0;
    const u32 keys = AnimTrack_NumKeys(track);
    for (u32 k = 0; k < keys; ++k) {
      const be_V* v = reinterpret_cast<const be_V*>(AnimTrack_Key(track, k) + 4);
      for (u32 i = 0; i < vectors; ++i) {
        const V_t p = v[i].get();
        AABB_Update(&mBox, &p);
      }
    }
    AABB_Grow(&mBox, PathMgr::Margin());
  }
  if (active) mFlags |= kFlagActive;
  PathMgr::AddPath(this, track, mpNext, mpPrev);
}

void PathISectInterface::InitSurface(PathISectInterface* surface) { PathMgr::AddSurface(surface); }

void PathISectInterface::InitRope(int active, V_t* top, V_t* bottom, float radius) {
  // An inactive rope, or one lacking an end, keeps its box and flags as they were.
  if (active && top && bottom) {
    mBox.min = {bottom->x - radius, bottom->y, bottom->z - radius};
    mBox.max = {top->x + radius, top->y, top->z + radius};
    AABB_Grow(&mBox, radius);
    mFlags |= kFlagActive;
  }
  PathMgr::AddRope(this);
}
