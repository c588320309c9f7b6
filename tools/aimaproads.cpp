// The road map of an AI map block from the writer's road statements: sections with their
// lines, vectors, lane lengths and speed codes, intersections with their track blocks and car
// tracks, switchable sections, foreign ids and the grid of 40-unit squares.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ai/maproadlimits.h"
#include "tools/aimapwriter.h"
#include "tools/trackwriter.h"

namespace aimap {

namespace {

typedef std::array<float, 3> V3;
constexpr float kSquare = 40.0f;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kCrossBit = 0x80000000u;
constexpr uint32_t kRoadNoPeds = 0x01;  // a section's flag: no pedestrians walk it

// The words from `from` on as x y z triples; false when they are no whole triples of finite
// numbers, with the first word that is no number in `bad` (empty: a triple cut short).
bool Triples(const std::vector<std::string>& w, size_t from, std::vector<V3>* out, std::string* bad) {
  bad->clear();
  for (size_t i = from; i < w.size(); ++i) {
    float v;
    if (!Number(w[i], &v)) return *bad = w[i], false;
  }
  if (from > w.size() || (w.size() - from) % 3) return false;
  for (size_t i = from; i < w.size(); i += 3) {
    V3 v;
    for (int k = 0; k < 3; ++k) Number(w[i + k], &v[k]);
    out->push_back(v);
  }
  return true;
}

// A usage text, with the word that is no finite number when there is one.
std::string Usage(const std::string& usage, const std::string& bad) {
  return bad.empty() ? usage : usage + ": '" + bad + "' is no finite number";
}

V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 Scale(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float Len(const V3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
V3 Unit(const V3& a) {
  const float l = Len(a);
  return l > 0 ? Scale(a, 1.0f / l) : V3{1, 0, 0};
}

// A road name of a cell: its section index, or its intersection index with the bit.
bool FindRoad(const Map& map, size_t cell, const std::string& ref, uint32_t* id) {
  if (ref == "-") {
    *id = kNone;
    return true;
  }
  size_t c = cell;
  std::string name = ref;
  const size_t dot = ref.find('.');
  if (dot != std::string::npos) {
    name = ref.substr(dot + 1);
    c = map.cells.size();
    for (size_t i = 0; i < map.cells.size(); ++i)
      if (map.cells[i].name == ref.substr(0, dot)) c = i;
    if (c == map.cells.size()) return false;
  }
  const Cell& k = map.cells[c];
  for (size_t i = 0; i < k.roadSections.size(); ++i) {
    if (k.roadSections[i].name == name) {
      *id = k.number << 16 | (uint32_t)i;
      return true;
    }
  }
  for (size_t i = 0; i < k.roadCrosses.size(); ++i) {
    if (k.roadCrosses[i].name == name) {
      *id = kCrossBit | k.number << 16 | (uint32_t)i;
      return true;
    }
  }
  return false;
}

// Clockwise seen from +y with x and z as given: positive area by x z - z x.
bool ConvexClockwise(const std::vector<V3>& o) {
  if (o.size() < 3) return false;
  float area = 0;
  for (size_t i = 0; i < o.size(); ++i) {
    const V3& a = o[i];
    const V3& b = o[(i + 1) % o.size()];
    const V3& c = o[(i + 2) % o.size()];
    area += a[0] * b[2] - b[0] * a[2];
    const float cross = (b[0] - a[0]) * (c[2] - b[2]) - (b[2] - a[2]) * (c[0] - b[0]);
    if (cross <= 1e-6f) return false;
  }
  return area > 0;
}

// The lines and vectors of a section, point by point.
struct Lines {
  std::vector<V3> centre, outerPlus, innerPlus, outerMinus, innerMinus, forward, side;
};

// side = up x forward
V3 SideOf(const V3& f) { return Unit(V3{f[2], 0.0f, -f[0]}); }

// The offset of a line from point i of the centre line per unit of distance: at the ends the
// side vector, at a bend the mitre (the bisector of the two segments' side vectors, lengthened
// so that the line keeps its distance from both segments). Zero where the line turns back on
// itself.
V3 MitreOf(const std::vector<V3>& c, size_t i) {
  const size_t p = c.size();
  const V3 out = SideOf(Sub(c[i + 1 < p ? i + 1 : i], c[i + 1 < p ? i : i - 1]));
  if (i == 0 || i + 1 == p) return out;
  const V3 in = SideOf(Sub(c[i], c[i - 1]));
  const V3 sum = Add(in, out);
  const float half = Len(sum) / 2.0f;  // the cosine of half the turn
  if (half < 0.05f) return V3{};
  return Scale(Unit(sum), 1.0f / half);
}

// Every line runs at its own distance from each segment of the centre line, so the quads of
// two segments meet along the mitre at their shared point, leaving no gap and no overlap; the
// side vector of a point is that of the segment leaving it (the lanes' offsets).
Lines LinesOf(const RoadSection& s) {
  Lines l;
  l.centre = s.centre;
  const size_t p = s.centre.size();
  for (size_t i = 0; i < p; ++i) {
    const size_t j = i + 1 < p ? i : i - 1;
    const V3 f = Unit(Sub(s.centre[j + 1], s.centre[j]));
    const V3 mitre = MitreOf(s.centre, i);
    l.forward.push_back(f);
    l.side.push_back(SideOf(f));
    l.innerPlus.push_back(Add(s.centre[i], Scale(mitre, s.middle + s.half)));
    l.outerPlus.push_back(Add(s.centre[i], Scale(mitre, s.middle + s.half + s.walk)));
    l.innerMinus.push_back(Add(s.centre[i], Scale(mitre, s.middle - s.half)));
    l.outerMinus.push_back(Add(s.centre[i], Scale(mitre, s.middle - s.half - s.walk)));
  }
  return l;
}

// Each segment's quad between the outer lines, and between the inner ones, is convex and
// turns the way the lookups expect: a bend too sharp for its width folds one over.
bool QuadsSound(const RoadSection& s) {
  const Lines l = LinesOf(s);
  for (size_t i = 0; i < l.centre.size(); ++i)
    if (Len(MitreOf(l.centre, i)) == 0.0f) return false;
  for (size_t j = 0; j + 1 < l.centre.size(); ++j) {
    if (!ConvexClockwise({l.outerMinus[j], l.outerPlus[j], l.outerPlus[j + 1], l.outerMinus[j + 1]}) ||
        !ConvexClockwise({l.innerMinus[j], l.innerPlus[j], l.innerPlus[j + 1], l.innerMinus[j + 1]}))
      return false;
  }
  return true;
}

std::string Fixed(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A value past a bound, with as many decimals as tell the two apart (15.64 beyond 15.6).
std::string Past(float v, float bound) {
  char text[48];
  for (int decimals = 1; decimals < 9; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, (double)v);
    if (v == bound || text != Fixed(bound)) break;
  }
  return text;
}

// How far a position lies from the intersection's place, and how far across the ground.
float FromPlace(const RoadCross& x, const V3& p) {
  const V3 d = Sub(p, x.at);
  return MapRoad_Distance(d[0], d[1], d[2]);
}
float AcrossFromPlace(const RoadCross& x, const V3& p) {
  const V3 d = Sub(p, x.at);
  return MapRoad_Across(d[0], d[1], d[2]);
}

// The farthest corner's distance across the ground from the intersection's place.
float OutlineReach(const RoadCross& x) {
  float r = 0;
  for (const V3& c : x.corners) r = std::max(r, AcrossFromPlace(x, c));
  return r;
}

// Why a position (a waiting point, a track key) lies off the intersection's ground: past its
// reach across, or out of its corners' height band (empty: it lies on it). `place` and
// `corners` name them in the text.
std::string OffGround(const RoadCross& x, const V3& p, const std::string& place, const std::string& corners) {
  const float d = AcrossFromPlace(x, p), reach = MapRoad_PartReach(OutlineReach(x));
  if (!MapRoad_Within(d, reach))
    return "lies " + Past(d, reach) + " from " + place + ", more than " + Fixed(reach) + " (" + Fixed(kRoadCrossMargin) +
           " beyond its farthest corner)";
  float lowest = x.corners[0][1], highest = lowest;
  for (const V3& c : x.corners) lowest = std::min(lowest, c[1]), highest = std::max(highest, c[1]);
  if (!MapRoad_HeightWithin(p[1], lowest, highest)) {
    const bool above = p[1] > highest;
    return "lies " + Fixed(above ? p[1] - highest : lowest - p[1]) + (above ? " above " : " below ") + corners +
           ", " + Fixed(kRoadCrossRise) + " or more";
  }
  return "";
}

// Why the intersection's corners are out of bounds (empty: they are not).
std::string CrossPartsFault(const RoadCross& x) {
  for (size_t k = 0; k < x.corners.size(); ++k) {
    const float d = FromPlace(x, x.corners[k]);
    if (!MapRoad_Within(d, kRoadCrossReach))
      return "corner " + std::to_string(k) + " of intersection '" + x.name + "' lies " + Past(d, kRoadCrossReach) +
             " from its place, more than " + Fixed(kRoadCrossReach);
  }
  return "";
}

// Why waiting point k of the intersection cannot be used (empty: it can).
std::string WaitFault(const RoadCross& x, int k) {
  const std::string what = "waiting point " + std::to_string(k) + " of intersection '" + x.name + "'";
  if ((size_t)(k >> 1) >= x.corners.size())
    return what + " belongs to corner " + std::to_string(k >> 1) + ", past its " + std::to_string(x.corners.size()) +
           " corners";
  if ((k & 1) && !x.hasWait[k - 1])
    return what + " is the second of corner " + std::to_string(k >> 1) + ", whose first (" + std::to_string(k - 1) +
           ") is not given";
  if (const std::string off = OffGround(x, x.waits[k], "its place", "its corners"); !off.empty())
    return what + " " + off;
  return "";
}

// The section an exit or a link names, with the cell that holds it; null for none, for an
// intersection or for an unknown name.
const RoadSection* SectionNamed(const Map& map, size_t cell, const std::string& name, size_t* holder) {
  uint32_t id;
  if (!FindRoad(map, cell, name, &id) || id == kNone || (id & kCrossBit)) return nullptr;
  for (size_t i = 0; i < map.cells.size(); ++i) {
    if (map.cells[i].number == id >> 16) {
      *holder = i;
      return &map.cells[i].roadSections[id & 0xFFFFu];
    }
  }
  return nullptr;
}

// Why a car track's lane on one side cannot be driven: the side has no exit section, or the
// section has no lane that cars drive where the track meets it (empty: it can).
std::string TrackLaneFault(const Map& map, size_t cell, const RoadCross& x, uint32_t crossId, uint32_t side,
                           uint32_t number, const char* how) {
  size_t holder = 0;
  const RoadSection* s = side < x.exits.size() ? SectionNamed(map, cell, x.exits[side], &holder) : nullptr;
  if (!s) return std::string("car track ") + how + " side " + std::to_string(side) + ", which has no exit section";
  uint32_t start = kNone;
  FindRoad(map, holder, s->start, &start);
  const int lane = MapRoad_TrackLane(number, start == crossId);
  uint32_t kinds = 0;
  for (int k = 0; k < 5; ++k) kinds |= s->lanes[k] << (3 * k);
  const uint32_t kind = MapRoad_LaneKindOf(kinds, lane);
  if (!MapRoad_LaneDriven(kind))
    return std::string("car track ") + how + " lane " + std::to_string(lane) + " of section '" + s->name +
           "' (lane number " + std::to_string(number) + "), where no car drives (lane kind " + std::to_string(kind) +
           ")";
  return "";
}

// Why a car track of the intersection cannot be driven (empty: it can).
std::string TrackFault(const RoadCross& x, const RoadTrack& t) {
  if (t.keys.size() < kRoadMinTrackKeys)
    return "a car track has at least " + std::to_string(kRoadMinTrackKeys) + " keys, this one " +
           std::to_string(t.keys.size());
  for (size_t k = 0; k < t.keys.size(); ++k) {
    const auto& key = t.keys[k];
    if (!MapRoad_KeyTimeFollows(k == 0, k ? t.keys[k - 1][0] : 0.0f, key[0]))
      return "car track key " + std::to_string(k) + " at time " + Fixed(key[0]) + " does not follow key " +
             std::to_string(k - 1) + " at " + Fixed(t.keys[k - 1][0]) + ": keys go in increasing time";
    if (!MapRoad_KeyTimeWithin(key[0])) {
      char text[128];
      std::snprintf(text, sizeof text, "car track key %zu at time %g lies more than %g from 0", k, key[0],
                    kRoadMaxKeyTime);
      return text;
    }
    const std::string name = "intersection '" + x.name + "'";
    if (const std::string off = OffGround(x, {key[1], key[2], key[3]}, name, "the corners of " + name); !off.empty())
      return "car track key " + std::to_string(k) + " " + off;
  }
  return "";
}

}  // namespace

bool ParseRoadStatement(const std::vector<std::string>& w, int line, Cell* cell, std::string* error) {
  const auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };
  const std::string& op = w[0];
  // A word that gives a value is given once a statement: given twice, the later would win.
  std::vector<std::string> given;
  const auto once = [&](const std::string& word) {
    if (std::find(given.begin(), given.end(), word) != given.end()) return false;
    given.push_back(word);
    return true;
  };
  const auto twice = [&](const std::string& word) { return fail(op + ": '" + word + "' is given twice"); };
  if (op == "rsection") {
    RoadSection s;
    s.line = line;
    if (w.size() < 2) return fail("rsection <name> ... points x y z ...");
    s.name = w[1];
    size_t i = 2;
    for (; i < w.size() && w[i] != "points"; ++i) {
      const auto next = [&](float* v) { return i + 1 < w.size() && Number(w[++i], v); };
      static const char* const kValued[] = {"half", "walk", "middle", "lanes", "start", "end", "speed"};
      for (const char* word : kValued)
        if (w[i] == word && !once(word)) return twice(word);
      if (w[i] == "half") {
        if (!next(&s.half)) return fail("rsection: half <width>");
      } else if (w[i] == "walk") {
        if (!next(&s.walk)) return fail("rsection: walk <width>");
      } else if (w[i] == "middle") {
        if (!next(&s.middle)) return fail("rsection: middle <offset>");
      } else if (w[i] == "lanes") {
        for (int k = 0; k < 5; ++k)
          if (i + 1 >= w.size() || !Unsigned(w[++i], &s.lanes[k]) || s.lanes[k] > 7)
            return fail("rsection: lanes takes five kinds 0 to 7");
      } else if (w[i] == "narrow") {
        s.narrow = true;
      } else if (w[i] == "nopeds") {
        s.flags |= kRoadNoPeds;
      } else if (w[i] == "notraffic") {
        s.flags |= 0x02;
      } else if (w[i] == "closed") {
        s.flags |= 0x0E;
      } else if (w[i] == "start" || w[i] == "end") {
        if (i + 1 >= w.size()) return fail("rsection: " + w[i] + " <link>");
        (w[i] == "start" ? s.start : s.end) = w[i + 1];
        ++i;
      } else if (w[i] == "speed") {
        uint32_t v;
        while (i + 1 < w.size() && w[i + 1] != "points" && Unsigned(w[i + 1], &v) && v < 16) {
          s.speeds.push_back(v);
          ++i;
        }
      } else {
        return fail("rsection: unknown word '" + w[i] + "'");
      }
    }
    std::string bad;
    if (i >= w.size() || !Triples(w, i + 1, &s.centre, &bad)) return fail(Usage("rsection: points x y z ... expected", bad));
    cell->roadSections.push_back(s);
  } else if (op == "rcross") {
    RoadCross c;
    c.line = line;
    if (w.size() < 2) return fail("rcross <name> at x y z ... corners x y z ...");
    c.name = w[1];
    size_t i = 2;
    for (; i < w.size() && w[i] != "corners"; ++i) {
      static const char* const kValued[] = {"at", "light", "facing", "exits"};
      for (const char* word : kValued)
        if (w[i] == word && !once(word)) return twice(word);
      if (w[i] == "at") {
        std::vector<V3> at;
        std::string bad;
        if (i + 3 >= w.size() || !Triples(std::vector<std::string>(w.begin() + (long)i + 1, w.begin() + (long)i + 4), 0, &at, &bad))
          return fail(Usage("rcross: at x y z", bad));
        c.at = at[0];
        i += 3;
      } else if (w[i] == "uncontrolled") {
        c.uncontrolled = true;
      } else if (w[i] == "light") {
        if (i + 1 >= w.size()) return fail("rcross: light <type>");
        c.light = w[++i];
      } else if (w[i] == "facing") {
        if (i + 1 >= w.size() || !Unsigned(w[++i], &c.facing) || c.facing > 31) return fail("rcross: facing <bits 0 to 31>");
      } else if (w[i] == "exits") {
        while (i + 1 < w.size() && w[i + 1] != "corners" && w[i + 1] != "at" && w[i + 1] != "light" &&
               w[i + 1] != "facing" && w[i + 1] != "uncontrolled")
          c.exits.push_back(w[++i]);
        if (c.exits.size() > 5) return fail("rcross: at most 5 exits");
      } else {
        return fail("rcross: unknown word '" + w[i] + "'");
      }
    }
    std::string bad;
    if (i >= w.size() || !Triples(w, i + 1, &c.corners, &bad)) return fail(Usage("rcross: corners x y z ... expected", bad));
    cell->roadCrosses.push_back(c);
  } else if (op == "rwait") {
    if (cell->roadCrosses.empty()) return fail("rwait without an intersection");
    uint32_t k;
    std::vector<V3> v;
    std::string bad;
    if (w.size() != 5 || !Unsigned(w[1], &k) || k > 9 || !Triples(w, 2, &v, &bad)) return fail(Usage("rwait <0 to 9> x y z", bad));
    RoadCross& x = cell->roadCrosses.back();
    if (x.hasWait[k])
      return fail("waiting point " + std::to_string(k) + " of intersection '" + x.name + "' is given twice (line " +
                  std::to_string(x.waitLines[k]) + ")");
    x.hasWait[k] = true;
    x.waits[k] = v[0];
    x.waitLines[k] = line;
  } else if (op == "rtrack") {
    if (cell->roadCrosses.empty()) return fail("rtrack without an intersection");
    RoadTrack t;
    t.line = line;
    if (w.size() < 5 || !Unsigned(w[1], &t.entrySide) || !Unsigned(w[2], &t.entryLane) || !Unsigned(w[3], &t.exitSide) ||
        !Unsigned(w[4], &t.exitLane) || t.entryLane > 4 || t.exitLane > 4)
      return fail("rtrack <entry side> <lane number 0 to 4> <exit side> <lane number> key t x y z ...");
    for (size_t i = 5; i < w.size(); i += 5) {
      std::array<float, 4> key;
      if (i + 4 >= w.size() || w[i] != "key") return fail("rtrack: key t x y z expected");
      for (int k = 0; k < 4; ++k)
        if (!Number(w[i + 1 + k], &key[k])) return fail(Usage("rtrack: key t x y z expected", w[i + 1 + k]));
      t.keys.push_back(key);
    }
    cell->roadCrosses.back().tracks.push_back(t);
  } else if (op == "rswitch") {
    RoadSwitch s;
    s.line = line;
    if (w.size() < 3 || !Unsigned(w[1], &s.id)) return fail("rswitch <persistence id> <sections...>");
    s.sections.assign(w.begin() + 2, w.end());
    cell->roadSwitches.push_back(s);
  } else if (op == "rforeign") {
    cell->roadForeign.insert(cell->roadForeign.end(), w.begin() + 1, w.end());
  } else {
    return fail("unknown statement '" + op + "'");
  }
  return true;
}

bool CheckRoads(const Map& map, std::string* error) {
  const auto fail = [&](int line, const std::string& what) {
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  for (size_t ci = 0; ci < map.cells.size(); ++ci) {
    const Cell& c = map.cells[ci];
    const bool any = !c.roadSections.empty() || !c.roadCrosses.empty();
    if (any && !c.road.empty()) return fail(c.line, "a cell has either road words or road statements");
    if (c.roadSections.size() > 0xFFFF || c.roadCrosses.size() > 0xFFFF) return fail(c.line, "too many road parts");
    if (any && !((c.box[3] - c.box[0]) / kSquare < 4096.0f && (c.box[5] - c.box[2]) / kSquare < 4096.0f))
      return fail(c.line, "the cell's box is too large for the road grid");
    size_t points = 0;
    for (const RoadSection& s : c.roadSections) points += 7 * s.centre.size();
    if (points > 0xFFFF) return fail(c.line, "more road points than the point table's indices reach");
    for (const RoadSection& s : c.roadSections) {
      uint32_t id;
      if (s.centre.size() < 2 || s.centre.size() > 255) return fail(s.line, "a section has 2 to 255 points");
      for (size_t i = 0; i + 1 < s.centre.size(); ++i) {
        const V3 d = Sub(s.centre[i + 1], s.centre[i]);
        if (std::hypot(d[0], d[2]) <= 0.1f) return fail(s.line, "section segment of 0.1 or less across");
      }
      if (s.speeds.size() > s.centre.size() - 1) return fail(s.line, "more speed codes than segments");
      if (!FindRoad(map, ci, s.start, &id) || !FindRoad(map, ci, s.end, &id))
        return fail(s.line, "section links to an unknown road part");
      if (!(s.half > 0) || !(s.walk > 0)) return fail(s.line, "half and walk widths must be above 0");
      if (!QuadsSound(s)) return fail(s.line, "a bend of the section is too sharp for its width (its quads fold)");
    }
    for (size_t xi = 0; xi < c.roadCrosses.size(); ++xi) {
      const RoadCross& x = c.roadCrosses[xi];
      const uint32_t crossId = kCrossBit | c.number << 16 | (uint32_t)xi;
      if (x.corners.size() < 3 || x.corners.size() > 5 || !ConvexClockwise(x.corners))
        return fail(x.line, "an intersection's outline is 3 to 5 corners, convex and clockwise seen from +y");
      if (const std::string why = CrossPartsFault(x); !why.empty()) return fail(x.line, why);
      for (int k = 0; k < 10; ++k) {
        if (!x.hasWait[k]) continue;
        if (const std::string why = WaitFault(x, k); !why.empty()) return fail(x.waitLines[k], why);
      }
      for (const std::string& e : x.exits) {
        uint32_t id;
        if (!FindRoad(map, ci, e, &id) || (id != kNone && (id & kCrossBit)))
          return fail(x.line, "intersection exit '" + e + "' is no section");
      }
      // A walker coming along an exit's sidewalk waits at the corner it meets: exit e meets
      // corners e and e + 1. No walker comes along a section without pedestrians.
      const size_t n = x.corners.size();
      const auto walkedExitAt = [&](size_t e) -> std::string {
        if (e >= x.exits.size() || x.exits[e] == "-") return "";
        size_t holder;
        const RoadSection* s = SectionNamed(map, ci, x.exits[e], &holder);
        return s && (s->flags & kRoadNoPeds) ? "" : x.exits[e];
      };
      for (size_t s = 0; s < n; ++s) {
        const std::string met = !walkedExitAt(s).empty() ? walkedExitAt(s) : walkedExitAt((s + n - 1) % n);
        if (!met.empty() && !x.hasWait[2 * s])
          return fail(x.line, "corner " + std::to_string(s) + " of intersection '" + x.name +
                                  "' has no waiting point (" + std::to_string(2 * s) + "), though exit '" + met +
                                  "' meets it");
      }
      if (x.tracks.size() > 255) return fail(x.line, "too many car tracks");
      for (size_t ti = 0; ti < x.tracks.size(); ++ti) {
        const RoadTrack& t = x.tracks[ti];
        if (t.entrySide >= x.corners.size() || t.exitSide >= x.corners.size())
          return fail(t.line, "car track side past the intersection's corners");
        if (const std::string why = TrackFault(x, t); !why.empty()) return fail(t.line, why);
        for (const std::string& why : {TrackLaneFault(map, ci, x, crossId, t.entrySide, t.entryLane, "comes in from"),
                                       TrackLaneFault(map, ci, x, crossId, t.exitSide, t.exitLane, "goes out to")})
          if (!why.empty()) return fail(t.line, why);
        for (size_t k = 0; k < ti; ++k) {
          const RoadTrack& o = x.tracks[k];
          if (o.entrySide == t.entrySide && o.entryLane == t.entryLane && o.exitSide == t.exitSide &&
              o.exitLane == t.exitLane && o.keys == t.keys)
            return fail(t.line, "car track repeats the one of line " + std::to_string(o.line));
        }
      }
    }
    for (const RoadSwitch& s : c.roadSwitches) {
      for (const std::string& n : s.sections) {
        uint32_t id;
        if (!FindRoad(map, ci, n, &id) || id == kNone || (id & kCrossBit) || (id >> 16) != c.number)
          return fail(s.line, "switch names '" + n + "', no section of this cell");
      }
    }
    for (const std::string& f : c.roadForeign) {
      uint32_t id;
      if (!FindRoad(map, ci, f, &id) || id == kNone || ((id & 0x7FFF0000u) >> 16) == c.number)
        return fail(c.line, "foreign road part '" + f + "' is none of another cell");
    }
  }
  return true;
}

vaps::ByteVec RoadBytes(const Map& map, size_t ci) {
  const Cell& c = map.cells[ci];
  if (c.roadSections.empty() && c.roadCrosses.empty()) return {};
  const uint32_t cell = c.number << 16;
  const auto link = [&](const std::string& name) {
    uint32_t id = kNone;
    FindRoad(map, ci, name, &id);
    return id;
  };

  // Sections, their points and speed codes.
  vaps::Bytes sections, points;
  std::vector<uint8_t> speeds;
  uint32_t numPoints = 0;
  std::vector<Lines> lines;
  for (size_t i = 0; i < c.roadSections.size(); ++i) {
    const RoadSection& s = c.roadSections[i];
    const Lines l = LinesOf(s);
    lines.push_back(l);
    const uint32_t p = (uint32_t)s.centre.size();
    const std::vector<V3>* runs[] = {&l.centre, &l.outerPlus, &l.innerPlus, &l.outerMinus,
                                     &l.innerMinus, &l.forward, &l.side};
    sections.U32(cell | (uint32_t)i).U8(s.flags).U8((uint8_t)p);
    for (int r = 0; r < 7; ++r) sections.U16((uint16_t)(numPoints + r * p));
    sections.U16((uint16_t)speeds.size());
    uint32_t kinds = s.narrow ? 0x8000u : 0u;
    for (int k = 0; k < 5; ++k) kinds |= s.lanes[k] << (3 * k);
    sections.U16((uint16_t)kinds);
    sections.U32(link(s.start)).U32(link(s.end));
    for (int lane = -4; lane <= 4; lane += 2) {
      float length = 0;
      for (uint32_t k = 0; k + 1 < p; ++k) {
        const V3 a = Add(l.centre[k], Scale(l.side[k], 2.0f * (float)lane));
        const V3 b = Add(l.centre[k + 1], Scale(l.side[k + 1], 2.0f * (float)lane));
        length += Len(Sub(b, a));
      }
      sections.F32(length);
    }
    for (const auto* run : runs)
      for (const V3& v : *run) points.F32(v[0]).F32(v[1]).F32(v[2]);
    numPoints += 7 * p;
    for (uint32_t j = 0; j < p - 1; j += 2) {
      const uint32_t even = j < s.speeds.size() ? s.speeds[j] : 0;
      const uint32_t odd = j + 1 < s.speeds.size() ? s.speeds[j + 1] : 0;
      speeds.push_back((uint8_t)(even << 4 | odd));
    }
  }

  // Intersections and their track blocks.
  vaps::Bytes intersections, tracks;
  for (size_t i = 0; i < c.roadCrosses.size(); ++i) {
    const RoadCross& x = c.roadCrosses[i];
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x.at[0], x.at[1], x.at[2], 1};
    for (float v : m) intersections.F32(v);
    intersections.U32(kCrossBit | cell | (uint32_t)i).U32((uint32_t)tracks.Size());
    for (size_t e = 0; e < 5; ++e) intersections.U32(e < x.exits.size() ? link(x.exits[e]) : kNone);
    intersections.U32(x.uncontrolled ? 1 : 0);

    // The light's key is the CRC of its lower-cased "type" text.
    std::string light = x.light;
    for (char& ch : light) ch = (char)std::tolower((unsigned char)ch);
    tracks.U32(light.empty() ? 0 : vaps::NameKey(light));
    tracks.U8((uint8_t)x.corners.size()).U8((uint8_t)x.tracks.size()).U8((uint8_t)x.facing).U8(0);
    for (size_t k = 0; k < 5; ++k) {
      const V3 v = k < x.corners.size() ? Sub(x.corners[k], x.at) : V3{};
      tracks.F32(v[0]).F32(v[1]).F32(v[2]);
    }
    uint32_t mask = 0;
    for (int k = 0; k < 10; ++k) mask |= x.hasWait[k] ? 1u << (15 + k) : 0u;
    tracks.U32(mask);
    for (int k = 0; k < 10; ++k) {
      const V3 v = x.hasWait[k] ? Sub(x.waits[k], x.at) : V3{};
      tracks.F32(v[0]).F32(v[1]).F32(v[2]);
    }
    tracks.U32(0);
    for (const RoadTrack& t : x.tracks) {
      vaps::TrackDesc d;
      vaps::TrackTypeOf("KeyLinV", &d.type);
      // Keys are given in the world, like the corners and waiting points; stored in the
      // intersection's frame.
      for (const auto& k : t.keys) d.keys.push_back({k[0], {k[1] - x.at[0], k[2] - x.at[1], k[3] - x.at[2]}});
      vaps::ByteVec bytes;
      std::string ignored;
      vaps::BuildTrack(d, &bytes, &ignored);
      tracks.U32(0).U8((uint8_t)(t.entrySide | t.entryLane << 4)).U8((uint8_t)(t.exitSide | t.exitLane << 4)).U16(0);
      tracks.Raw(bytes).Pad(4);
    }
  }

  vaps::Bytes switches;
  uint32_t numSwitches = 0;
  for (const RoadSwitch& s : c.roadSwitches) {
    for (const std::string& n : s.sections) {
      switches.U32(s.id).U32(link(n) & 0xFFFFu);
      ++numSwitches;
    }
  }
  vaps::Bytes foreignSections, foreignCrosses;
  uint32_t numForeignSections = 0, numForeignCrosses = 0;
  for (const std::string& f : c.roadForeign) {
    const uint32_t id = link(f);
    if (id & kCrossBit) {
      foreignCrosses.U32(id);
      ++numForeignCrosses;
    } else {
      foreignSections.U32(id);
      ++numForeignSections;
    }
  }

  // The grid: every segment in each square its quad's extent overlaps.
  const float width = c.box[3] - c.box[0], depth = c.box[5] - c.box[2];
  const int columns = (int)std::ceil(std::ceil(width) / kSquare);
  const int rows = (int)std::ceil(std::ceil(depth) / kSquare);
  std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> squares;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Lines& l = lines[i];
    for (size_t j = 0; j + 1 < l.centre.size(); ++j) {
      const V3 q[4] = {l.outerMinus[j], l.outerPlus[j], l.outerPlus[j + 1], l.outerMinus[j + 1]};
      float x0 = q[0][0], x1 = q[0][0], z0 = q[0][2], z1 = q[0][2];
      for (const V3& v : q) {
        x0 = std::min(x0, v[0]);
        x1 = std::max(x1, v[0]);
        z0 = std::min(z0, v[2]);
        z1 = std::max(z1, v[2]);
      }
      const int ca = std::max(0, (int)std::floor((x0 - c.box[0]) / kSquare));
      const int cb = std::min(columns - 1, (int)std::floor((x1 - c.box[0]) / kSquare));
      const int ra = std::max(0, (int)std::floor((z0 - c.box[2]) / kSquare));
      const int rb = std::min(rows - 1, (int)std::floor((z1 - c.box[2]) / kSquare));
      for (int r = ra; r <= rb; ++r)
        for (int col = ca; col <= cb; ++col) squares[(uint32_t)(r * columns + col)][(uint32_t)i].push_back((uint32_t)j);
    }
  }
  vaps::Bytes buckets;
  std::vector<vaps::ByteVec> elements;
  for (const auto& [key, entries] : squares) {
    vaps::Bytes e;
    e.U32(key).U32((uint32_t)buckets.Size());
    elements.push_back(e.bytes);
    buckets.U16((uint16_t)entries.size()).U16(0).U32(0).U32(0).U8(0).Zeros(3);
    uint32_t at = 0;
    for (const auto& [section, segments] : entries) {
      buckets.U16((uint16_t)at);
      at += 2 + 2 * (uint32_t)segments.size();
    }
    buckets.U16((uint16_t)at);
    for (const auto& [section, segments] : entries) {
      buckets.U16((uint16_t)section);
      for (uint32_t j : segments) buckets.U16((uint16_t)j);
    }
    buckets.Pad(4);
  }
  vaps::ByteVec index;
  if (!elements.empty()) index = vaps::CompactIndex(elements, 8, (uint32_t)elements.size());

  vaps::Bytes r;
  r.U32(1).U16((uint16_t)c.roadCrosses.size()).U16((uint16_t)numForeignSections).U16((uint16_t)numForeignCrosses);
  r.U16((uint16_t)numSwitches);
  r.U32((uint32_t)sections.Size()).U32((uint32_t)intersections.Size()).U32((uint32_t)tracks.Size());
  r.U32((uint32_t)points.Size()).U32((uint32_t)index.size()).U32((uint32_t)buckets.Size());
  r.Zeros(11 * 4);
  r.Raw(intersections.bytes).Raw(tracks.bytes).Raw(sections.bytes).Raw(switches.bytes).Raw(points.bytes);
  r.Raw(foreignSections.bytes).Raw(foreignCrosses.bytes).Raw(index).Raw(buckets.bytes);
  r.Raw(vaps::ByteVec(speeds.begin(), speeds.end())).Pad(4);
  return r.bytes;
}

}  // namespace aimap
