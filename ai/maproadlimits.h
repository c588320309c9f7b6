// The bounds of a road map's intersections, which the road map writer refuses past and the
// game's reader names: positions in an intersection's own frame (from its place), the keys of
// its car tracks and the lanes they join. Header only, so that the writer shares them.
#pragma once
#include <cmath>

// An intersection's outline keeps its corners within this of its place: no crossroads of
// the streets is wider than a square of the road grid.
constexpr float kRoadCrossReach = 40.0f;
// Its waiting points (on the sidewalks round its corners) and the keys of its car tracks (from
// a lane of one exit to a lane of another) lie at most this beyond its farthest corner, across
// the ground (x and z)...
constexpr float kRoadCrossMargin = 8.0f;
// ... and less than this above its highest corner and below its lowest: the band in which the
// lookups take a point to stand at the crossroads.
constexpr float kRoadCrossRise = 2.0f;
// A car track has at least this many keys, in increasing time.
constexpr unsigned kRoadMinTrackKeys = 2;
// Its key times (the distance driven to each key) lie within this of 0: a car's time on a track
// grows by a frame's drive, a tenth of a unit or so, which a float still adds up below this (far
// above it the steps are lost, or the track outlasts any drive).
constexpr float kRoadMaxKeyTime = 100000.0f;

// How far from the intersection's place a waiting point or a track key may lie, for an
// outline whose farthest corner lies `outline` from it.
inline float MapRoad_PartReach(float outline) { return outline + kRoadCrossMargin; }

// The distance of a position from the intersection's place; NaN when a coordinate is not
// finite (so that no reach holds it).
inline float MapRoad_Distance(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return NAN;
  return std::sqrt(x * x + y * y + z * z);
}

// The same across the ground (x and z), NaN when a coordinate is not finite.
inline float MapRoad_Across(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return NAN;
  return std::sqrt(x * x + z * z);
}

// Whether a distance lies within a reach (never for NaN).
inline bool MapRoad_Within(float distance, float reach) { return distance <= reach; }

// Whether a height lies in the band of an outline whose corners are `lowest` to `highest` high
// (never for NaN).
inline bool MapRoad_HeightWithin(float y, float lowest, float highest) {
  return y > lowest - kRoadCrossRise && y < highest + kRoadCrossRise;
}

// Whether a key's time may follow the previous key's (`first` for the first key): finite and
// later.
inline bool MapRoad_KeyTimeFollows(bool first, float previous, float time) {
  return std::isfinite(time) && (first || time > previous);
}

// Whether a key's time lies within the times a car's drive adds up to.
inline bool MapRoad_KeyTimeWithin(float time) { return std::fabs(time) <= kRoadMaxKeyTime; }

// The lane value on a section of a car track's lane number (0 to 4) where the section meets the
// intersection: number n is lane (2 - n) x 2 in the intersection's frame, the other way round
// on a section that starts there.
inline int MapRoad_TrackLane(unsigned number, bool startsHere) {
  const int lane = (2 - (int)number) * 2;
  return startsHere ? -lane : lane;
}

// The kind of an even lane value (-4 to 4) in a section's lane kinds (3 bits a slot); 0 for
// another value.
inline unsigned MapRoad_LaneKindOf(unsigned laneKinds, int lane) {
  if (lane < -4 || lane > 4 || lane % 2) return 0;
  return laneKinds >> (3 * (lane / 2 + 2)) & 7u;
}

// Whether cars drive a lane of that kind: 1 toward the section's end, 2 toward its start.
inline bool MapRoad_LaneDriven(unsigned kind) { return kind == 1 || kind == 2; }
