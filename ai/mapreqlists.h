// What the route requests (walking and road) share: their state numbers and list sizes,
// handing over the result, taking the best node off the open list, and putting a new node in
// while keeping each crossing (or section) in one list once.
#pragma once
#include "ai/mapcellmgr.h"
#include "core/types.h"

// The steps of a route search, numbered alike for every kind of route.
struct MapReqSearch {
  enum : u8 {
    kStateSeed = 0,
    kStateTakeBest = 1,
    kStateTest = 2,
    kStateExpand = 3,
    kStateInsert = 4,
    kStateClose = 5,
    kStateFailed = 6,
    kStateWrite = 7,
    kStateSame = 8,
  };
  static constexpr int kOpenMax = 35;
  static constexpr int kClosedMax = 100;
  static constexpr f32 kNoCost = 1000000.0f;
};

namespace mapreq {

// -1 goes to *out first; true when a result is ready and the search did not fail: the
// result bit is then cleared and the last written index goes to *out.
inline bool TakeResult(MapReqBase* request, s8 last, char* out) {
  if (out) *out = -1;
  if (!(request->mStatus & MapReqBase::kStatusResult) || (request->mStatus & MapReqBase::kStatusFailed)) return false;
  request->mStatus &= (u8)~MapReqBase::kStatusResult;
  if (out) *out = (char)last;
  return true;
}

// The first open node with the smallest f (strictly below `noCost`; node 0 when none is)
// comes out; the last open node takes its slot. The list must not be empty.
template <class Node>
Node TakeBest(Node* open, u8* openCount, f32 noCost) {
  int best = 0;
  f32 bestF = noCost;
  for (int i = 0; i < *openCount; ++i)
    if (open[i].f < bestF) {
      bestF = open[i].f;
      best = i;
    }
  const Node taken = open[best];
  open[best] = open[--*openCount];
  return taken;
}

// A closed node of the same identity refuses the new one unless the new one costs less (it
// then leaves the closed list); an open node of the same identity takes the new one's values
// when it costs less and in every case keeps it out; otherwise it is appended while there is
// room. True when the node was dropped for want of room.
template <class Node, class SameFn>
bool Insert(Node* open, u8* openCount, int openMax, Node* closed, u8* closedCount, const Node& n, SameFn same) {
  bool refused = false;
  for (int i = 0; i < *closedCount; ++i) {
    if (!same(closed[i], n)) continue;
    if (n.f < closed[i].f)
      closed[i] = closed[--*closedCount];
    else
      refused = true;
    break;
  }
  bool matched = false;
  for (int i = 0; i < *openCount; ++i) {
    if (!same(open[i], n)) continue;
    if (n.f < open[i].f) open[i] = n;
    matched = true;
    break;
  }
  if (matched || refused) return false;
  if (*openCount >= openMax) return true;
  open[(*openCount)++] = n;
  return false;
}

}  // namespace mapreq
