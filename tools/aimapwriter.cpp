/*
 * Turns a line-based text description of a map into the bytes of a stream file. Parse fills a Map
 * cell by cell, Check tests it as a whole, BlockBytes lays out one cell, and BuildStreamFile runs
 * the last two in that order and files each block under its BlockKey. Sector names stay plain
 * strings until Find resolves them, so the text may refer to sectors and cells declared further
 * down. BlockBytes narrows counts and ignores failed lookups, so it needs a map that has passed
 * Check. Find fills a name index inside the const Map, so threads sharing one Map need a lock.
 */
#include "tools/aimapwriter.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unordered_set>

#include "tools/streamwriter.h"

namespace aimap {

namespace {

constexpr float kPortalTolerance = 0.001f;
constexpr float kMinHeadroom = 1.0f;

typedef std::array<float, 3> V3;
// A plane as normal x, y, z and distance d. Normals point out of the sector, so a point is inside
// when normal·point - d is at most zero.
typedef std::array<float, 4> P4;

std::string At(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Negative inside, positive outside. For a floor at 2 the plane is (0, -1, 0, -2), and a point at
// height 5 gives -5 + 2 = -3. The result is a true distance only when the normal has unit length.
float Side(const P4& p, const V3& v) { return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] - p[3]; }

// The outline's signed area (positive: counter-clockwise seen with x right and z down).
float Area2(const std::vector<std::array<float, 2>>& o) {
  // The shoelace sum is twice the area. Planes uses its sign alone, so it is not halved.
  float a = 0.0f;
  for (size_t i = 0; i < o.size(); ++i) {
    const auto& p = o[i];
    const auto& q = o[(i + 1) % o.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a;
}

// Walks the corners in threes, wrapping at the end, and wants each turn to go the same way. Either
// winding passes, because Planes works out the orientation itself.
bool Convex(const std::vector<std::array<float, 2>>& o) {
  if (o.size() < 3) return false;
  int sign = 0;
  for (size_t i = 0; i < o.size(); ++i) {
    const auto& a = o[i];
    const auto& b = o[(i + 1) % o.size()];
    const auto& c = o[(i + 2) % o.size()];
    const float cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
    // A cross product near zero means three corners in a line or a repeated corner. Refusing these
    // also keeps zero-length edges from the Planes call in Check's sector loop, where the length
    // is a divisor.
    if (std::fabs(cross) < 1e-6f) return false;
    const int s = cross > 0 ? 1 : -1;
    if (sign && s != sign) return false;
    sign = s;
  }
  return true;
}

// The bound planes of a sector: floor, ceiling, then the walls with outward normals.
std::vector<P4> Planes(const Sector& s) {
  // An empty outline marks a sector described by plane lines. Its planes come back as written, in
  // their order and without being normalised.
  if (s.outline.empty()) return s.planes;
  std::vector<P4> planes = {{0.0f, -1.0f, 0.0f, -s.floor}, {0.0f, 1.0f, 0.0f, s.ceiling}};
  // Flips the edge normals of a clockwise outline so that they still point outwards. The square
  // (0,0) (4,0) (4,4) (0,4) sums to 32, so the factor is 1 and its first edge gets the normal (0,
  // -1) in x and z with d = 0; the middle (2,2) then lies at -2, inside.
  const float orientation = Area2(s.outline) > 0 ? 1.0f : -1.0f;
  for (size_t i = 0; i < s.outline.size(); ++i) {
    const auto& a = s.outline[i];
    const auto& b = s.outline[(i + 1) % s.outline.size()];
    // Edge direction (dx, dz); for a counter-clockwise outline the outside lies at (dz, -dx)
    // in these axes.
    float nx = (b[1] - a[1]) * orientation, nz = -(b[0] - a[0]) * orientation;
    const float len = std::sqrt(nx * nx + nz * nz);
    nx /= len;
    nz /= len;
    planes.push_back({nx, 0.0f, nz, nx * a[0] + nz * a[1]});
  }
  return planes;
}

// The corners of the sector's hull: the outline at floor and ceiling, or the points where
// three planes meet inside all others.
std::vector<V3> Corners(const Sector& s, const std::vector<P4>& planes) {
  std::vector<V3> out;
  if (!s.outline.empty()) {
    for (const auto& p : s.outline) {
      out.push_back({p[0], s.floor, p[1]});
      out.push_back({p[0], s.ceiling, p[1]});
    }
    return out;
  }
  // Tries each set of three planes and solves for their common point by Cramer's rule with cross
  // products. Where more than three planes meet, the same corner is added several times, which
  // does not change the extremes Sphere takes from the list.
  const size_t n = planes.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        const P4 &a = planes[i], &b = planes[j], &c = planes[k];
        const V3 bc = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
        const float det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
        // The determinant vanishes when two of the planes are parallel or all three share a
        // direction, so there is no single meeting point to divide out.
        if (std::fabs(det) < 1e-6f) continue;
        const V3 ca = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
        const V3 ab = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        V3 v;
        for (int d = 0; d < 3; ++d) v[d] = (a[3] * bc[d] + b[3] * ca[d] + c[3] * ab[d]) / det;
        bool inside = true;
        // The small allowance is needed because a computed corner rarely lies exactly on its own
        // three planes after rounding.
        for (const P4& p : planes) inside = inside && Side(p, v) <= 0.001f;
        if (inside) out.push_back(v);
      }
  return out;
}

// Centres the sphere on the corners' bounding box and reaches to the farthest corner. This
// encloses them all but need not be the smallest sphere. A 4 by 4 outline from floor 0 to ceiling
// 2 gives centre (2, 1, 2) and radius sqrt(4 + 1 + 4) = 3. With no corners, as for a jump sector
// without planes, all four values are zero.
std::array<float, 4> Sphere(const std::vector<V3>& corners) {
  if (corners.empty()) return {0, 0, 0, 0};
  V3 lo = corners[0], hi = corners[0];
  for (const V3& c : corners)
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::fmin(lo[d], c[d]);
      hi[d] = std::fmax(hi[d], c[d]);
    }
  const V3 centre = {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
  float r = 0.0f;
  for (const V3& c : corners) {
    const float dx = c[0] - centre[0], dy = c[1] - centre[1], dz = c[2] - centre[2];
    r = std::fmax(r, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return {centre[0], centre[1], centre[2], r};
}

// A sector reference: the cell and sector index, or false.
bool Find(const Map& map, size_t cell, const std::string& ref, size_t* outCell, size_t* outSector) {
  size_t c = cell;
  std::string name = ref;
  // Only the first dot splits the reference: "a.b.c" is sector "b.c" of cell "a". Without a dot
  // the name is looked up in the given cell.
  const size_t dot = ref.find('.');
  if (dot != std::string::npos) {
    const std::string cellName = ref.substr(0, dot);
    name = ref.substr(dot + 1);
    // The cell count serves as the "not found" value, since it is no valid index.
    c = map.cells.size();
    for (size_t i = 0; i < map.cells.size(); ++i)
      if (map.cells[i].name == cellName) c = i;
    if (c == map.cells.size()) return false;
  }
  const Cell& in = map.cells[c];
  const auto& sectors = in.sectors;
  // The index grows lazily with the sector list. Fewer sectors than were indexed means some were
  // removed, so stored positions may be past the end and the index starts again.
  if (in.sectorsIndexed > sectors.size()) {
    in.sectorIndex.clear();
    in.sectorsIndexed = 0;
  }
  for (; in.sectorsIndexed < sectors.size(); ++in.sectorsIndexed)
    in.sectorIndex.emplace(sectors[in.sectorsIndexed].name, in.sectorsIndexed);
  // The hit counts only if the sector still has that name. After a rename the entry is stale, and
  // the linear scan below decides instead.
  if (const auto it = in.sectorIndex.find(name); it != in.sectorIndex.end() && sectors[it->second].name == name) {
    *outCell = c;
    *outSector = it->second;
    return true;
  }
  for (size_t i = 0; i < sectors.size(); ++i) {
    if (sectors[i].name == name) {
      *outCell = c;
      *outSector = i;
      return true;
    }
  }
  return false;
}

uint32_t SectorId(const Map& map, size_t cell, size_t sector) {
  // The cell number fills the upper 16 bits and the sector index the lower: sector 5 of cell 3 is
  // 0x00030005. Check limits a cell to 0x10000 sectors so that the index cannot spill into the
  // cell number.
  return map.cells[cell].number << 16 | (uint32_t)sector;
}

// The neighbour ids and portal indices of every sector of a cell, from its portals.
void Links(const Map& map, size_t cell, std::vector<std::vector<std::pair<uint32_t, uint16_t>>>* links) {
  const Cell& c = map.cells[cell];
  links->assign(c.sectors.size(), {});
  for (size_t p = 0; p < c.portals.size(); ++p) {
    size_t ca, sa, cb, sb;
    // Portals with an unresolved end are passed over here; Check reports them in its own portal
    // loop.
    if (!Find(map, cell, c.portals[p].a, &ca, &sa) || !Find(map, cell, c.portals[p].b, &cb, &sb)) continue;
    // Both tests can hold: a portal inside one cell gives each of its two sectors an entry. The
    // index always refers to this cell's portal list, even when the neighbour is in another cell.
    if (ca == cell) (*links)[sa].push_back({SectorId(map, cb, sb), (uint16_t)p});
    if (cb == cell) (*links)[sb].push_back({SectorId(map, ca, sa), (uint16_t)p});
  }
}

// The portal lies on a wall plane of the sector (both ends within the tolerance).
bool OnWall(const Sector& s, const Portal& p) {
  // Jump sectors are bounded by the sectors they land in, so their portals are not held to a wall.
  if (s.kind == kJump) return true;
  const std::vector<P4> planes = Planes(s);
  // Starts at 2 because the floor and ceiling come first. Sectors given by plane lines must keep
  // that order too, or a wall would be skipped here.
  for (size_t k = 2; k < planes.size(); ++k) {
    if (std::fabs(Side(planes[k], p.p0)) <= kPortalTolerance && std::fabs(Side(planes[k], p.p1)) <= kPortalTolerance)
      return true;
  }
  return false;
}

void F32s(vaps::Bytes& b, const float* v, int n) {
  for (int i = 0; i < n; ++i) b.F32(v[i]);
}

}  // namespace

bool Number(const std::string& s, float* out) {
  // strtof stops at the first character it cannot use, so the end must be the string's end: "1.5x"
  // fails. The output is written even on failure, so callers must go by the return value.
  char* end = nullptr;
  *out = std::strtof(s.c_str(), &end);
  // "nan", "inf" and what a float cannot hold ("1e999") are no value of a map.
  return !s.empty() && end && *end == 0 && std::isfinite(*out);
}

bool Unsigned(const std::string& s, uint32_t* out) {
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8. strtoul accepts a minus sign and wraps the value
  // round, which is why a leading '-' is refused below.
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  *out = (uint32_t)v;
  return !s.empty() && end && *end == 0 && v <= 0xFFFFFFFFul && s[0] != '-';
}

uint32_t BlockKey(const std::string& name) {
  uint32_t v;
  // A name that reads as a number is its own key; other names are hashed by NameKey. Different
  // spellings such as "16" and "0x10" therefore share a key.
  return Unsigned(name, &v) ? v : vaps::NameKey(name);
}

bool Parse(const std::string& text, Map* out, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  // Statements build a local map that is copied out only at the end, so a failed parse leaves the
  // caller's map as it was.
  Map map;
  const auto fail = [&](const std::string& what) {
    *error = At(line, what);
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    const std::vector<std::string> w = vaps::StatementWords(raw);
    if (w.empty()) continue;
    const std::string& op = w[0];
    if (op == "cell") {
      uint32_t number;
      if (w.size() != 3 || !Unsigned(w[2], &number) || number > 0x7FFE) return fail("cell <name> <number 0..32766>");
      Cell c;
      c.name = w[1];
      c.number = number;
      c.line = line;
      map.cells.push_back(c);
      continue;
    }
    if (map.cells.empty()) return fail("'" + op + "' before any cell");
    // Statements after a cell line belong to the latest cell. The reference lives for one
    // statement only, as adding a cell may move the vector's contents.
    Cell& cell = map.cells.back();
    if (op == "box") {
      if (w.size() != 7) return fail("box <min x y z> <max x y z>");
      for (int i = 0; i < 6; ++i)
        if (!Number(w[1 + i], &cell.box[i])) return fail("box: '" + w[1 + i] + "' is no finite number");
    } else if (op == "neighbours") {
      cell.neighbours.insert(cell.neighbours.end(), w.begin() + 1, w.end());
    } else if (op == "sector") {
      if (w.size() < 4) return fail("sector <name> walk|jump|open (floor F ceiling C outline x z ... | planes)");
      Sector s;
      s.name = w[1];
      s.line = line;
      if (w[2] == "walk")
        s.kind = kWalk;
      else if (w[2] == "jump")
        s.kind = kJump;
      else if (w[2] == "open")
        s.kind = kOpen;
      else
        return fail("sector kind '" + w[2] + "' is not walk, jump or open");
      if (w[3] == "planes") {
        if (w.size() != 4) return fail("sector ... planes: the planes follow on plane lines");
      } else {
        // Eight words come before the coordinates, so the total must be even and at least 10; a
        // triangle takes 14. An outline sector thus has at least one point, which lets an empty
        // outline stand for the planes form everywhere else. Check refuses outlines of one or two
        // points.
        if (w.size() < 9 || w[3] != "floor" || w[5] != "ceiling" || w[7] != "outline" || (w.size() - 8) % 2)
          return fail("sector <name> <kind> floor F ceiling C outline x z x z ...");
        if (!Number(w[4], &s.floor) || !Number(w[6], &s.ceiling)) return fail("floor and ceiling must be numbers");
        for (size_t i = 8; i < w.size(); i += 2) {
          std::array<float, 2> p;
          if (!Number(w[i], &p[0]) || !Number(w[i + 1], &p[1])) return fail("outline: numbers expected");
          s.outline.push_back(p);
        }
      }
      cell.sectors.push_back(s);
    } else if (op == "plane") {
      // Planes attach to the latest sector, and only if it was declared with "planes". Their order
      // is kept, because OnWall treats the first two as floor and ceiling.
      if (cell.sectors.empty() || !cell.sectors.back().outline.empty()) return fail("plane without a planes sector");
      P4 p;
      if (w.size() != 5) return fail("plane <nx ny nz d>");
      for (int i = 0; i < 4; ++i)
        if (!Number(w[1 + i], &p[i])) return fail("plane: numbers expected");
      cell.sectors.back().planes.push_back(p);
    } else if (op == "lands") {
      if (cell.sectors.empty() || cell.sectors.back().kind != kJump) return fail("lands without a jump sector");
      cell.sectors.back().lands.insert(cell.sectors.back().lands.end(), w.begin() + 1, w.end());
    } else if (op == "portal") {
      if (w.size() != 9 && !(w.size() == 10 && w[9] == "closed"))
        return fail("portal <sector> <sector> <x y z> <x y z> [closed]");
      Portal p;
      p.a = w[1];
      p.b = w[2];
      for (int i = 0; i < 3; ++i)
        if (!Number(w[3 + i], &p.p0[i]) || !Number(w[6 + i], &p.p1[i])) return fail("portal: numbers expected");
      p.closed = w.size() == 10;
      p.line = line;
      cell.portals.push_back(p);
    } else if (op == "switch") {
      Switch s;
      s.line = line;
      if (w.size() < 3 || !Unsigned(w[1], &s.id)) return fail("switch <persistence id> <portal numbers...>");
      for (size_t i = 2; i < w.size(); ++i) {
        uint32_t p;
        // Only the number's form is tested here. Check compares it with the portal count, so a
        // switch may stand before the portals it names.
        if (!Unsigned(w[i], &p)) return fail("switch: portal numbers expected");
        s.portals.push_back(p);
      }
      cell.switches.push_back(s);
    } else if (op == "foreign") {
      cell.foreign.insert(cell.foreign.end(), w.begin() + 1, w.end());
    } else if (op == "road") {
      for (size_t i = 1; i < w.size(); ++i) {
        uint32_t v;
        if (!Unsigned(w[i], &v)) return fail("road: 32-bit words expected");
        cell.road.push_back(v);
      }
    } else if (op.size() > 1 && op[0] == 'r' && op != "road") {
      std::string why;
      if (!ParseRoadStatement(w, line, &cell, &why)) return fail(why);
    } else if (op == "nowalk") {
      cell.walking = false;
    } else {
      return fail("unknown statement '" + op + "'");
    }
  }
  *out = map;
  return true;
}

// Stops at the first problem and puts its line in the error. The size limits come before Links,
// which narrows portal indices to 16 bits.
bool Check(const Map& map, std::string* error) {
  for (size_t ci = 0; ci < map.cells.size(); ++ci) {
    const Cell& c = map.cells[ci];
    for (size_t other = 0; other < ci; ++other) {
      // Keys are compared, not spellings, because the stream file stores blocks by key: cells "16"
      // and "0x10" would clash.
      if (map.cells[other].number == c.number || BlockKey(map.cells[other].name) == BlockKey(c.name)) {
        *error = At(c.line, "cell '" + c.name + "' repeats another cell's name or number");
        return false;
      }
    }
    if (c.sectors.size() > 0x10000) {
      *error = At(c.line, "more sectors than ids can name");
      return false;
    }
    if (c.portals.size() > 0xFFFF) {
      *error = At(c.line, "more portals than a sector's portal list can name");
      return false;
    }
    std::vector<std::vector<std::pair<uint32_t, uint16_t>>> links;
    Links(map, ci, &links);
    std::unordered_set<std::string> named;
    for (size_t si = 0; si < c.sectors.size(); ++si) {
      const Sector& s = c.sectors[si];
      const auto fail = [&](const std::string& what) {
        *error = At(s.line, "sector '" + s.name + "': " + what);
        return false;
      };
      // Find would only ever reach the first of two sectors with one name, so references to the
      // second would silently go to the wrong place.
      if (!named.insert(s.name).second) return fail("named twice");
      if (!s.outline.empty()) {
        if (!Convex(s.outline)) return fail("the wall outline is not convex");
        if (s.ceiling < s.floor + kMinHeadroom) return fail("the ceiling is less than 1.0 above the floor");
      } else if (s.kind != kJump && s.planes.size() < 3) {
        return fail("fewer than three planes (floor, ceiling, walls)");
      }
      // The sector record keeps its bound count in one byte. An outline can have 253 edges at
      // most, as floor and ceiling take the other two places.
      if (Planes(s).size() > 255 || s.lands.size() > 255) return fail("more than 255 bounds");
      // The neighbour count is one byte as well. Two portals to the same sector count twice.
      if (links[si].size() > 255) return fail("more than 255 neighbours");
      for (const std::string& l : s.lands) {
        size_t lc, ls;
        if (!Find(map, ci, l, &lc, &ls)) return fail("lands in unknown sector '" + l + "'");
      }
    }
    for (size_t pi = 0; pi < c.portals.size(); ++pi) {
      const Portal& p = c.portals[pi];
      const auto fail = [&](const std::string& what) {
        *error = At(p.line, "portal " + std::to_string(pi) + ": " + what);
        return false;
      };
      size_t ca, sa, cb, sb;
      if (!Find(map, ci, p.a, &ca, &sa)) return fail("unknown sector '" + p.a + "'");
      if (!Find(map, ci, p.b, &cb, &sb)) return fail("unknown sector '" + p.b + "'");
      // One end may lie in another cell, but not both, since Links would then give this cell no
      // entry for the portal.
      if (ca != ci && cb != ci) return fail("joins no sector of its own cell");
      if (ca == cb && sa == sb) return fail("joins a sector to itself");
      if (!OnWall(map.cells[ca].sectors[sa], p)) return fail("not within 0.001 of a wall plane of '" + p.a + "'");
      if (!OnWall(map.cells[cb].sectors[sb], p)) return fail("not within 0.001 of a wall plane of '" + p.b + "'");
      // A sector of another cell must list this one back through a portal of its own cell.
      const size_t oc = ca != ci ? ca : (cb != ci ? cb : ci);
      if (oc != ci) {
        const uint32_t mine = SectorId(map, ci, ca == ci ? sa : sb);
        const size_t theirs = ca == ci ? sb : sa;
        std::vector<std::vector<std::pair<uint32_t, uint16_t>>> back;
        // Links for the other cell comes from that cell's own portals, so a crossing has to be
        // declared once in each cell. Only the pair of sectors is matched, not the portals' end
        // points.
        Links(map, oc, &back);
        bool listed = false;
        for (const auto& l : back[theirs]) listed = listed || l.first == mine;
        if (!listed) return fail("cell '" + map.cells[oc].name + "' does not list this neighbour back");
      }
    }
    for (const Switch& s : c.switches) {
      for (uint32_t p : s.portals) {
        if (p >= c.portals.size()) {
          *error = At(s.line, "switch names portal " + std::to_string(p) + ", past the cell's portals");
          return false;
        }
      }
    }
    for (const std::string& f : c.foreign) {
      size_t fc, fs;
      if (!Find(map, ci, f, &fc, &fs) || fc == ci) {
        *error = At(c.line, "foreign sector '" + f + "' is no sector of another cell");
        return false;
      }
    }
  }
  return CheckRoads(map, error);
}

vaps::ByteVec BlockBytes(const Map& map, size_t ci) {
  const Cell& c = map.cells[ci];
  std::vector<std::vector<std::pair<uint32_t, uint16_t>>> links;
  // Indexed by sector, in step with c.sectors; each entry pairs a neighbour's id with the portal
  // leading to it.
  Links(map, ci, &links);

  // The walking map.
  vaps::Bytes area;
  // After "nowalk" the area stays empty and its size is written as 0.
  if (c.walking) {
    std::vector<vaps::ByteVec> records;
    for (size_t si = 0; si < c.sectors.size(); ++si) {
      const Sector& s = c.sectors[si];
      const std::vector<P4> planes = Planes(s);
      const std::array<float, 4> sphere = Sphere(Corners(s, planes));
      vaps::Bytes r;
      r.U32(0);
      F32s(r, sphere.data(), 4);
      // The same count byte means landing sectors for a jump sector and planes for the others; the
      // kind byte before it tells a reader which follow.
      const size_t bounds = s.kind == kJump ? s.lands.size() : planes.size();
      r.U8(s.kind).U8(0).U8((uint8_t)links[si].size()).U8((uint8_t)bounds).U32(0).U32(0).U32(0);
      if (s.kind == kJump) {
        for (const std::string& l : s.lands) {
          size_t lc = ci, ls = 0;
          Find(map, ci, l, &lc, &ls);
          r.U32(SectorId(map, lc, ls));
        }
      } else {
        for (const P4& p : planes) F32s(r, p.data(), 4);
      }
      // Ids and portal indices are two arrays in the same order, so entry n of one belongs to
      // entry n of the other. An odd number of 16-bit indices leaves the record two bytes off a
      // 4-byte boundary, hence the padding.
      for (const auto& l : links[si]) r.U32(l.first);
      for (const auto& l : links[si]) r.U16(l.second);
      r.Pad(4);
      records.push_back(r.bytes);
    }
    uint32_t sectorBytes = 0;
    std::vector<uint32_t> offsets;
    for (const auto& r : records) {
      // Offsets count from the first record, not from the start of the area: records of 140 and
      // 120 bytes get offsets 0 and 140.
      offsets.push_back(sectorBytes);
      sectorBytes += (uint32_t)r.size();
    }
    area.U32((uint32_t)c.sectors.size()).U32((uint32_t)c.foreign.size()).U32((uint32_t)c.portals.size());
    // Counts switch and portal pairs, not switches, to match the pairs written at the end of the
    // area: switches with 2 and 3 portals give 5.
    area.U32((uint32_t)[&] {
      size_t n = 0;
      for (const Switch& s : c.switches) n += s.portals.size();
      return n;
    }());
    area.U32(0).U32(0).U32(4 * (uint32_t)offsets.size()).U32(sectorBytes);
    area.Zeros(7 * 4);
    for (uint32_t o : offsets) area.U32(o);
    for (const auto& r : records) area.Raw(r);
    for (const std::string& f : c.foreign) {
      size_t fc = ci, fs = 0;
      Find(map, ci, f, &fc, &fs);
      area.U32(SectorId(map, fc, fs));
    }
    // Portals must be written in declaration order, because sector records and switches refer to
    // them by index.
    for (const Portal& p : c.portals) {
      F32s(area, p.p0.data(), 3);
      F32s(area, p.p1.data(), 3);
      area.U32(p.closed ? 1 : 0);
    }
    for (const Switch& s : c.switches)
      for (uint32_t p : s.portals) area.U32(s.id).U32(p);
  }

  vaps::Bytes road;
  // Words from "road" lines go first, followed by what RoadBytes yields for the cell; the header's
  // road size covers both.
  for (uint32_t v : c.road) road.U32(v);
  road.Raw(RoadBytes(map, ci));

  vaps::Bytes b;
  b.U32(c.number << 16);
  F32s(b, c.box.data(), 6);
  // The sizes let a reader find the parts, which follow in another order than these fields: road
  // bytes, neighbour keys, then the area.
  b.U32((uint32_t)c.neighbours.size()).U32(0).U32(0).U32((uint32_t)area.Size()).U32(0).U32((uint32_t)road.Size());
  b.Zeros(12);
  b.Raw(road.bytes);
  // Uses the same key under which BuildStreamFile adds a cell, so a neighbour's name leads to that
  // cell's block.
  for (const std::string& n : c.neighbours) b.U32(BlockKey(n));
  b.Raw(area.bytes);
  return b.bytes;
}

bool BuildStreamFile(const Map& map, vaps::ByteVec* out, std::string* error) {
  // Must come before BlockBytes, which relies on the limits and resolved names. On failure the
  // output is left untouched.
  if (!Check(map, error)) return false;
  vaps::StreamFileWriter w;
  for (size_t i = 0; i < map.cells.size(); ++i) w.Add(BlockKey(map.cells[i].name), BlockBytes(map, i));
  *out = w.Build();
  return true;
}

bool BuildFromText(const std::string& text, vaps::ByteVec* out, std::string* error) {
  Map map;
  // The && stops after a failed Parse, so the error keeps its message and no half-read map is
  // built.
  return Parse(text, &map, error) && BuildStreamFile(map, out, error);
}

}  // namespace aimap
