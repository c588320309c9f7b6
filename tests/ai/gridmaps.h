// Walking maps of square sectors on a grid, in the AI map writer's text form, for the tests
// and the benchmark of routes: a U-shaped corridor, walled maps of three long walls, random
// mazes; and the shortest walk on such a map through the middles of the portals crossed.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "core/qornmath.h"

namespace aitest {

// A walking map of `size` x `size` sectors on a grid of `n` sectors a side (cell 6), named
// m<x>_<z> and numbered by rows of x, with the sectors and the portals between neighbours
// given.
struct GridMap {
  int n = 32;
  float size = 2.0f;
  std::vector<std::pair<int, int>> sectors;                                  // (x, z)
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> portals;  // neighbours joined

  float Side() const { return (float)n * size; }
  int SectorAt(const V_t& v) const { return (int)(v.z / size) * n + (int)(v.x / size); }
  // The middle of the sector.
  V_t Middle(int x, int z) const { return {((float)x + 0.5f) * size, 0.0f, ((float)z + 0.5f) * size}; }
  void AddAll() {
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) sectors.push_back({x, z});
  }
};

inline std::string GridText(const GridMap& g) {
  std::string t;
  char line[200];
  std::snprintf(line, sizeof line, "cell grid 6\nbox 0 -5 0 %g 10 %g\n", g.Side(), g.Side());
  t += line;
  for (const auto& [x, z] : g.sectors) {
    const float x0 = (float)x * g.size, z0 = (float)z * g.size, x1 = x0 + g.size, z1 = z0 + g.size;
    std::snprintf(line, sizeof line, "sector m%d_%d walk floor 0 ceiling 3 outline %g %g %g %g %g %g %g %g\n", x, z, x0,
                  z0, x1, z0, x1, z1, x0, z1);
    t += line;
  }
  for (const auto& [a, b] : g.portals) {
    // The shared side of two neighbours.
    const float x0 = (float)std::max(a.first, b.first) * g.size, z0 = (float)std::max(a.second, b.second) * g.size;
    const float x1 = a.first == b.first ? x0 + g.size : x0, z1 = a.second == b.second ? z0 + g.size : z0;
    std::snprintf(line, sizeof line, "portal m%d_%d m%d_%d %g 0 %g %g 0 %g\n", a.first, a.second, b.first, b.second,
                  x0, z0, x1, z1);
    t += line;
  }
  return t;
}

// A walled 64 x 64 map: 32 x 32 sectors, a wall down the middle at x = 32 that no portal
// crosses, and of the other neighbours' portals one in three left out (walls), picked by a
// fixed generator from the seed.
inline GridMap Maze(u32 seed = 12345) {
  GridMap g;
  g.AddAll();
  const int n = g.n;
  auto open = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % 3 != 0;
  };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (x + 1 < n && x + 1 != n / 2 && open()) g.portals.push_back({{x, z}, {x + 1, z}});
      if (z + 1 < n && open()) g.portals.push_back({{x, z}, {x, z + 1}});
    }
  return g;
}

// An open map of n x n sectors crossed along z by three long walls, at a quarter, half and
// three quarters of the way along x, each with a gap of one sector at an end: the first and
// the third at the far end of z, the second at the near end. Without `lastGap` the third wall
// is closed: what lies beyond it cannot be reached.
inline GridMap WalledMap(int n, bool lastGap = true) {
  GridMap g;
  g.n = n;
  g.AddAll();
  const int walls[3] = {n / 4, n / 2, 3 * n / 4};  // a wall runs between x - 1 and x
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      bool across = x + 1 < n;
      for (int w = 0; w < 3 && across; ++w) {
        if (x + 1 != walls[w]) continue;
        const bool gap = (w == 1 ? z == 0 : z == n - 1) && (w < 2 || lastGap);
        across = gap;
      }
      if (across) g.portals.push_back({{x, z}, {x + 1, z}});
      if (z + 1 < n) g.portals.push_back({{x, z}, {x, z + 1}});
    }
  return g;
}

// A U-shaped corridor one sector wide: an arm of `arm` sectors along x (z 0 to 2) from the
// start's sector, a sector that turns (z 2 to 4) and an arm back (z 4 to 6) to the goal's
// sector, beside the start. The walk from the start's middle (1, 1) to the goal's (1, 5)
// through the middles of the sectors is 4 x arm long. Closed: the portal from the turn into
// the arm back left out.
inline GridMap Corridor(int arm, bool closed = false) {
  GridMap g;
  for (int x = 0; x < arm; ++x) g.sectors.push_back({x, 0});
  g.sectors.push_back({arm - 1, 1});
  for (int x = 0; x < arm; ++x) g.sectors.push_back({x, 2});
  for (int x = 0; x + 1 < arm; ++x) {
    g.portals.push_back({{x, 0}, {x + 1, 0}});
    g.portals.push_back({{x, 2}, {x + 1, 2}});
  }
  g.portals.push_back({{arm - 1, 0}, {arm - 1, 1}});
  if (!closed) g.portals.push_back({{arm - 1, 1}, {arm - 1, 2}});
  return g;
}

// The shortest walk from p to q through the middles of the portals crossed (a little longer
// than the shortest walk of all), or -1 when no portals lead to q's sector.
inline float ShortestWalk(const GridMap& g, V_t p, V_t q) {
  // Each sector's portals: the sector beyond, the portal's middle, and the entry of the
  // sector's list that first leads to that sector (portals between the same two sectors are
  // entered as one).
  struct Portal {
    int beyond;
    V_t middle;
    size_t first;
  };
  std::vector<std::vector<Portal>> portals((size_t)(g.n * g.n));
  const auto add = [&portals](int from, int beyond, const V_t& middle) {
    std::vector<Portal>& list = portals[(size_t)from];
    size_t first = 0;
    while (first < list.size() && list[first].beyond != beyond) ++first;
    list.push_back({beyond, middle, first});
  };
  for (const auto& [a, b] : g.portals) {
    const float x = (float)std::max(a.first, b.first) * g.size, z = (float)std::max(a.second, b.second) * g.size;
    const V_t middle = a.first == b.first ? V_t{x + g.size / 2, 0, z} : V_t{x, 0, z + g.size / 2};
    const int sa = a.second * g.n + a.first, sb = b.second * g.n + b.first;
    add(sa, sb, middle);
    add(sb, sa, middle);
  }
  // The stop of each sector's portal entries once entered (kNone: not yet), by the entry
  // first leading to that sector.
  constexpr size_t kNone = ~size_t(0);
  std::vector<std::vector<size_t>> found(portals.size());
  for (size_t s = 0; s < portals.size(); ++s) found[s].assign(portals[s].size(), kNone);
  const auto flat = [](const V_t& a, const V_t& b) { return std::hypot(b.x - a.x, b.z - a.z); };
  // A stop: a sector entered (through a portal from a sector, or the start), where, how far.
  struct Stop {
    int sector;
    V_t at;
  };
  std::vector<Stop> stops = {{g.SectorAt(p), p}};
  std::vector<float> walked = {0.0f};
  std::vector<char> done = {0};
  using Item = std::pair<float, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  open.push({0.0f, 0});
  const int goal = g.SectorAt(q);
  while (!open.empty()) {
    const auto [w, i] = open.top();
    open.pop();
    if (done[i] || w > walked[i]) continue;
    done[i] = 1;
    const Stop s = stops[i];
    if (s.sector == goal) return w + flat(s.at, q);
    std::vector<size_t>& entered = found[(size_t)s.sector];
    for (const Portal& portal : portals[(size_t)s.sector]) {
      const float next = w + flat(s.at, portal.middle);
      size_t& stop = entered[portal.first];
      if (stop == kNone) {
        stop = stops.size();
        stops.push_back({portal.beyond, portal.middle});
        walked.push_back(next);
        done.push_back(0);
      } else if (done[stop] || next >= walked[stop]) {
        continue;
      }
      walked[stop] = next;
      open.push({next, stop});
    }
  }
  return -1.0f;
}

}  // namespace aitest
