// The bounds of a road map's intersections, which the road map writer refuses past and the
// game's reader names: positions in an intersection's own frame (from its place) and the keys
// of its car tracks. Header only, so that the writer shares them.
#pragma once
#include <cmath>

// An intersection's outline keeps its corners within this of its place: no crossroads of
// the streets is wider than a square of the road grid.
constexpr float kRoadCrossReach = 40.0f;
// Its waiting points (on the sidewalks round its corners) and the keys of its car tracks (from
// a lane of one exit to a lane of another) lie at most this beyond its farthest corner.
constexpr float kRoadCrossMargin = 8.0f;
// A car track has at least this many keys, in increasing time.
constexpr unsigned kRoadMinTrackKeys = 2;

// How far from the intersection's place a waiting point or a track key may lie, for an
// outline whose farthest corner lies `outline` from it.
inline float MapRoad_PartReach(float outline) { return outline + kRoadCrossMargin; }

// The distance of a position from the intersection's place; NaN when a coordinate is not
// finite (so that no reach holds it).
inline float MapRoad_Distance(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return NAN;
  return std::sqrt(x * x + y * y + z * z);
}

// Whether a distance lies within a reach (never for NaN).
inline bool MapRoad_Within(float distance, float reach) { return distance <= reach; }

// Whether a key's time may follow the previous key's (`first` for the first key): finite and
// later.
inline bool MapRoad_KeyTimeFollows(bool first, float previous, float time) {
  return std::isfinite(time) && (first || time > previous);
}
