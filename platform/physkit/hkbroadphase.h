// A standalone sweep-and-prune broadphase over boxes: every change reports the pairs of
// handles whose boxes began or stopped overlapping, each pair once. Main thread only.
#pragma once
#include "platform/physkit/hkworld.h"

struct hkBroadPhaseHandlePair {
  hkBroadPhaseHandle* m_a;
  hkBroadPhaseHandle* m_b;
};

class hkBroadPhase : public hkReferencedObject {
 public:
  // A cube of the given edge centred on the origin, for up to maxObjects handles.
  hkBroadPhase(f32 worldSize, int maxObjects);
  ~hkBroadPhase() override;

  // Adds the handle with its box; the pairs this begins are appended to newPairs. A
  // handle already in (a non-zero id) or over the capacity is refused (false).
  bool addObject(hkBroadPhaseHandle* handle, const hkAabb& aabb, hkArray<hkBroadPhaseHandlePair>& newPairs);
  // Takes the handle out (its id becomes 0); the pairs this ends are appended to delPairs.
  void removeObject(hkBroadPhaseHandle* handle, hkArray<hkBroadPhaseHandlePair>& delPairs);
  // Moves every given handle to its box in one go. Handles outside the broadphase are
  // skipped.
  void updateAabbs(hkBroadPhaseHandle* const* handles, const hkAabb* aabbs, int numHandles,
                   hkArray<hkBroadPhaseHandlePair>& newPairs, hkArray<hkBroadPhaseHandlePair>& delPairs);
  int getNumObjects() const { return m_numObjects; }

  struct Impl;

 private:
  Impl* m_impl;
  int m_numObjects = 0;
  int m_maxObjects;
};
