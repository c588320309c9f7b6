#include "ai/aispatialreader.h"

#include <cmath>

#include "ai/maparea.h"

namespace {

// A side nearer than this (plus the reader's radius) is a wall the reader is close to; a hull
// reaches exactly this far.
constexpr float kReach = 0.5f;
// How far a disc reader may stand outside a side, and a hull point.
constexpr float kOutsideDisc = 0.5f;
constexpr float kOutsideHull = 0.001f;
// A portal lies on a side when both its ends are this close to the side's plane.
constexpr float kOnPlane = 0.001f;

float Side(const MapAreaPlane& pl, const V_t& p) { return pl.n[0] * p.x + pl.n[1] * p.y + pl.n[2] * p.z - pl.d; }

// An open portal on the side that leaves room for the reader at its projection: reach from
// either end of the portal.
bool OpenAt(const MapAreaData* area, const MapAreaSectorNew* s, const MapAreaPlane& side, const V_t& at,
            float reach) {
  const be_u16* portals = s->portals.get();
  for (u32 i = 0; i < s->numNeighbours; ++i) {
    const MapAreaPortalNew* pt = MapArea_Portal(area, portals[i]);
    if (!pt || pt->closed != 0) continue;
    const V_t p0 = {pt->p0[0], pt->p0[1], pt->p0[2]}, p1 = {pt->p1[0], pt->p1[1], pt->p1[2]};
    if (std::fabs(Side(side, p0)) > kOnPlane || std::fabs(Side(side, p1)) > kOnPlane) continue;
    const V_t d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f)) continue;
    const float t = (d.x * (at.x - p0.x) + d.y * (at.y - p0.y) + d.z * (at.z - p0.z)) / length;
    if (reach <= t && t <= length - reach) return true;
  }
  return false;
}

}  // namespace

AiSpatialReader::AiSpatialReader(int kind) : mKind((u8)kind) {}

f32 AiSpatialReader::GetAngle() { return 0.0f; }

const AiHullPoint* AiSpatialReader::GetHullPoints() { return nullptr; }

int AiSpatialReader::GetNumOfHullPoints() { return 0; }

int AiSpatialReader::UpdateMapAreaEdges(int sector) {
  mEdgeCount = 0;
  if (sector == -1) return 0;
  MapAreaData* area = nullptr;
  const MapAreaSectorNew* s = MapArea_SectorOfId((u32)sector, &area);
  const V_t* at = GetPosition();
  if (!s || !at) return 0;
  // A jump sector's bounds are no planes: it has no sides to be near.
  if (s->kind == kSectorJump) return 1;
  const AiHullPoint* hull = GetHullPoints();
  const int points = hull ? GetNumOfHullPoints() : 0;
  const float angle = points > 0 ? GetAngle() : 0.0f;
  const float reach = points > 0 ? kReach : kReach + GetRadius();
  const MapAreaPlane* planes = s->bounds.get();
  for (u32 k = 2; k < s->numBounds; ++k) {
    const MapAreaPlane& side = planes[k];
    bool near = false;
    if (points > 0) {
      for (int i = 0; i < points; ++i) {
        const float a = angle + hull[i].angle;
        const V_t p = {at->x + hull[i].distance * std::cos(a), at->y, at->z + hull[i].distance * std::sin(a)};
        const float d = Side(side, p);
        if (d > kOutsideHull) return 0;
        if (std::fabs(d) <= kReach) near = true;
      }
    } else {
      const float d = Side(side, *at);
      if (d > kOutsideDisc) return 0;
      near = std::fabs(d) <= reach;
    }
    if (!near || OpenAt(area, s, side, *at, reach)) continue;
    // The count wraps: a third edge brings it back to 0, a fourth overwrites the first.
    mEdges[mEdgeCount] = {-side.n[0], -side.n[1], -side.n[2]};
    mEdgeCount = (u8)((mEdgeCount + 1) % kMaxEdges);
  }
  return 1;
}
