// The level builder's reading of a description: its statements and their words, line by line,
// into the builder's cells, textures, shapes, meshes, paths and instances.
#include "tools/levelbuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/qorncrc32.h"
#include "objects/componentbounds.h"
#include "render/skydome.h"
#include "tools/texwriter.h"

namespace vaps {
namespace levelbuild {

namespace {

// Colour a blended towards b by t (each channel of r | g << 8 | b << 16 | a << 24).
uint32_t BlendPixel(uint32_t a, uint32_t b, float t) {
  // Each channel is blended on its own and put back in its byte. With t in 0 to 1 the result stays
  // within 0 to 255, so it cannot spill into the next channel. From 0 to 255 at t = 0.5 gives
  // 127.5, which lround takes to 128.
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const float ca = (float)((a >> (8 * k)) & 0xFF), cb = (float)((b >> (8 * k)) & 0xFF);
    out |= (uint32_t)std::lround(ca + (cb - ca) * t) << (8 * k);
  }
  return out;
}

// The colour at t (0 to 1) along evenly spaced colour stops (at least two).
uint32_t StopsPixel(const std::vector<uint32_t>& stops, float t) {
  // Three stops at t = 0.75 give at = 1.5, so the blend is halfway between the second and the
  // third.
  const float at = t * (float)(stops.size() - 1);
  // At t = 1 the position is the last stop itself, which has no successor. Holding i to the last
  // pair gives that pair a fraction of 1 and so exactly the last colour. With fewer than two stops
  // the subtraction would wrap; the "texture" statement asks for two.
  const size_t i = std::min((size_t)at, stops.size() - 2);
  return BlendPixel(stops[i], stops[i + 1], at - (float)i);
}

// A pixel of a radial pattern: the first colour at the centre blending through the others,
// evenly spaced, to the last at the edges' middles and beyond.
uint32_t RadialPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const std::vector<uint32_t>& stops) {
  // Pixels are sampled at their centres and each axis is scaled to -1 to 1 by its own size: in a
  // row of 4 the first lies at -0.75 and the last at 0.75. A texture that is not square therefore
  // gets an ellipse. Corners lie further out than 1 and are held to the last colour.
  const float dx = ((float)x + 0.5f) / (float)width * 2.0f - 1.0f, dy = ((float)y + 0.5f) / (float)height * 2.0f - 1.0f;
  return StopsPixel(stops, std::fmin(std::sqrt(dx * dx + dy * dy), 1.0f));
}

// A pixel of a gradient through the colours, the first on the first row, the last on the
// last, the others evenly between.
uint32_t GradientPixel(uint32_t y, uint32_t height, const std::vector<uint32_t>& stops) {
  // A texture of one row would divide by zero, so it takes the first colour.
  return StopsPixel(stops, height > 1 ? (float)y / (float)(height - 1) : 0.0f);
}

// Why a "set" of that kind and value cannot give the parameter (empty: it can); the word is
// the value as the record holds it. The bounds are the game's own (objects/componentbounds.h).
std::string SetFault(const InstanceProperty& p, const std::string& kind, const std::string& value) {
  // The table is searched by the type's and the parameter's text. typeKnown tells a wrong type
  // from a wrong parameter of a right type, so each gets its own message. The caller must have
  // filled p.word already, as the bounds are tested on the word and not on the text.
  const ComponentBound* e = nullptr;
  bool typeKnown = false;
  for (size_t i = 0; i < kComponentBoundCount && !e; ++i) {
    if (p.type != kComponentBounds[i].type) continue;
    typeKnown = true;
    if (p.param == kComponentBounds[i].name) e = &kComponentBounds[i];
  }
  if (!typeKnown) return "\"" + p.type + "\" is no component type a level sets (trigger, interact)";
  if (!e) return "the " + p.type + " component has no parameter \"" + p.param + "\" a level sets";
  const bool refused = ComponentBound_Fault(*e, p.word) != nullptr;
  float f;
  // The word holds a float's bits, as Options stores them, so they are copied back rather than
  // converted.
  std::memcpy(&f, &p.word, 4);
  char bounds[96];
  switch (e->kind) {
    case ComponentBound::kFloat:
      if (kind != "float") return "a float, not " + kind;
      if (!ComponentBound_HeldFloat(f)) return "no float a parameter holds (0, or 1e-10 to 1e10 in size), not " + value;
      std::snprintf(bounds, sizeof bounds, "lies in %g to %g", e->lo, e->hi);
      return refused ? bounds : "";
    case ComponentBound::kWord:
      // A name can be any 32-bit word, so only the kind is tested and the bounds are not asked.
      return kind == "crc" || kind == "int" ? "" : "a name (crc) or its key (int), not " + kind;
    case ComponentBound::kFlag:
      // A bool is already 0 or 1 when Options has read it; an int must still pass the bound.
      if (kind == "bool" || (kind == "int" && !refused)) return "";
      return "true or false (bool, or int 0 or 1), not " + kind + " " + value;
    case ComponentBound::kCount:
      std::snprintf(bounds, sizeof bounds, "a count from 0 to %g (int)", e->hi);
      return kind == "int" && !refused ? "" : bounds + std::string(", not ") + kind + " " + value;
    case ComponentBound::kMode:
      if (kind == "crc" && !refused) return "";
      return std::string("the hero's interact mode, crc ") + kComponentModeNames[0] + " or crc " +
             kComponentModeNames[1] + ", not " + kind + " " + value;
  }
  return "";
}

}  // namespace

// Reads a whole word as a finite float and fails with a message at the line otherwise. *v is
// written before the tests, so it holds no usable value after a failure.
bool Builder::Number(int line, const std::string& s, float* v) {
  char* end = nullptr;
  *v = std::strtof(s.c_str(), &end);
  // An empty word leaves end at its terminator and would look fully read, hence the separate test;
  // *end catches trailing text such as "12m".
  if (s.empty() || *end) return Fail(line, "\"" + s + "\" is not a number");
  // "nan", "inf" and what a float cannot hold ("1e999") are no value of the level.
  if (!std::isfinite(*v)) return Fail(line, "\"" + s + "\" is not a finite number");
  return true;
}

// Reads an unsigned 32-bit count. Base 0 takes the C prefixes, so "0x10" is 16 and "010" is 8. *v
// is left alone on failure.
bool Builder::Int(int line, const std::string& s, uint32_t* v) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(s.c_str(), &end, 0);
  // strtoul would turn "-1" into a huge positive number instead of refusing it, so the sign is
  // tested by hand.
  if (s.empty() || *end || s[0] == '-' || n > 0xFFFFFFFFul) return Fail(line, "\"" + s + "\" is not a count");
  *v = (uint32_t)n;
  return true;
}

// Reads eight hexadecimal digits into the byte order the texture writer takes, with red in the
// lowest byte: "FF8000FF" becomes 0xFF0080FF. The length is fixed so that a colour without its
// alpha is refused instead of being read shifted.
bool Builder::Colour(int line, const std::string& s, uint32_t* v) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(s.c_str(), &end, 16);
  if (s.size() != 8 || *end) return Fail(line, "\"" + s + "\" is not an RRGGBBAA colour");
  // RRGGBBAA to the writer's r | g << 8 | b << 16 | a << 24.
  *v = (uint32_t)((n >> 24) & 0xFF) | (uint32_t)((n >> 16) & 0xFF) << 8 | (uint32_t)((n >> 8) & 0xFF) << 16 |
       (uint32_t)(n & 0xFF) << 24;
  return true;
}

// Adds a cell for a "cell" statement or for one square of a "grid". Names are unique over both,
// since mCellIndex leads from the name to the place in mCells.
bool Builder::AddCell(int line, const std::string& name, Vec lo, Vec hi) {
  if (mCellIndex.count(name)) return Fail(line, "cell " + name + " is described twice");
  for (int k = 0; k < 3; ++k)
    if (!(lo[k] < hi[k])) return Fail(line, "cell " + name + " is an empty box");
  // The index is taken before the push, when the size is the place the new cell will get.
  mCellIndex[name] = mCells.size();
  Cell c;
  c.name = name;
  c.lo = lo;
  c.hi = hi;
  // Errors about neighbours point at this line until a "neighbours" statement for the cell puts in
  // its own.
  c.neighboursLine = line;
  mCells.push_back(c);
  return true;
}

// Reads the options after an instance's fixed words, in any order, and fills inst. Each branch
// checks that its words are there, then moves i past them, so a new option must advance i by
// exactly what it reads or the next word is taken for an option. Textures, shapes, meshes, paths
// and parent instances must be described earlier, because they are looked up at once. On failure
// inst may be half filled, and the callers drop it.
bool Builder::Options(int line, const std::vector<std::string>& w, size_t from, Instance* inst) {
  for (size_t i = from; i < w.size();) {
    if (w[i] == "start") {
      inst->start = true;
      ++i;
      continue;
    }
    if (w[i] == "light") {
      if (i + 3 >= w.size()) return Fail(line, "\"light\" needs a colour and two radii");
      InstanceLight& l = inst->light;
      if (!Colour(line, w[i + 1], &l.colour) || !Number(line, w[i + 2], &l.inner) || !Number(line, w[i + 3], &l.outer))
        return false;
      // Written as a negated condition, which refuses equal radii as well: an inner and outer
      // radius of 5 fail.
      if (!(l.inner >= 0 && l.outer > l.inner)) return Fail(line, "a light's outer radius lies beyond its inner one");
      if (l.outer > kMaxLightRadius) return Fail(line, "a light reaches 1000 units at most");
      l.present = true;
      i += 4;
      // "group" counts only directly after the light's values; elsewhere it is no option. A mesh's
      // "lights" needs an instance with it, which Check tests.
      if (i < w.size() && w[i] == "group") {
        l.group = true;
        ++i;
      }
      continue;
    }
    if (w[i] == "set") {
      // set <component> <type> <parameter> int|float|bool|crc <value>
      if (i + 5 >= w.size()) return Fail(line, "\"set\" needs a component, its type, a parameter, a kind and a value");
      InstanceProperty p;
      p.component = w[i + 1];
      p.type = w[i + 2];
      p.param = w[i + 3];
      const std::string& kind = w[i + 4];
      const std::string& value = w[i + 5];
      p.value = value;
      if (kind == "float") {
        float f;
        if (!Number(line, value, &f)) return false;
        // The record holds one 32-bit word whatever the kind, so a float is stored by its bits:
        // 1.0 becomes 0x3F800000.
        std::memcpy(&p.word, &f, 4);
      } else if (kind == "int") {
        char* end = nullptr;
        const long long n = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end) return Fail(line, "\"" + value + "\" is not a whole number");
        // A signed or an unsigned 32-bit word; nothing wraps.
        if (n < -0x80000000LL || n > 0xFFFFFFFFLL) return Fail(line, "\"" + value + "\" does not fit in 32 bits");
        p.word = (uint32_t)n;
      } else if (kind == "bool") {
        if (value != "true" && value != "false") return Fail(line, "\"" + value + "\" is not true or false");
        p.word = value == "true";
      } else if (kind == "crc") {
        p.word = NameKey(value);
      } else {
        return Fail(line, "a property is an int, a float, a bool or a crc, not \"" + kind + "\"");
      }
      // This has to come after the word is filled, since SetFault tests the word against the
      // parameter's bounds.
      const std::string why = SetFault(p, kind, value);
      if (!why.empty()) return Fail(line, "set " + p.component + " " + p.type + " " + p.param + ": " + why);
      inst->properties.push_back(p);
      i += 6;
      continue;
    }
    if (w[i] == "add") {
      // add <component> <type>
      if (i + 2 >= w.size()) return Fail(line, "\"add\" needs a component and its type");
      InstanceProperty p;
      p.component = w[i + 1];
      p.type = w[i + 2];
      p.adds = true;
      bool settable = false;
      // An "add" names no parameter, so only its type is looked for in the bounds table. Whether
      // the archetype has such a component already is left to CheckComponents.
      for (size_t k = 0; k < kComponentBoundCount; ++k) settable = settable || p.type == kComponentBounds[k].type;
      if (!settable) return Fail(line, "add " + p.component + ": \"" + p.type + "\" is no component type a level sets (trigger, interact)");
      inst->properties.push_back(p);
      i += 3;
      continue;
    }
    if (w[i] == "note") {
      // note <seconds> <sound or -> <message or ->
      if (i + 3 >= w.size()) return Fail(line, "\"note\" needs a time, a sound and a message (- for none)");
      InstanceNote n;
      if (!Number(line, w[i + 1], &n.time)) return false;
      if (!(n.time >= 0)) return Fail(line, "a note's time is not negative");
      if (n.time > kMaxNoteTime) return Fail(line, "a note comes 3600 seconds into its track at most");
      // Times must rise strictly, so two notes at the same second are refused. The check on the
      // end of the tracks further down relies on the last note being the latest.
      if (!inst->notes.empty() && !(n.time > inst->notes.back().time)) return Fail(line, "notes out of time order");
      // "-" leaves the sound or the message empty, and CheckMessages passes over an empty message.
      if (w[i + 2] != "-") n.sound = w[i + 2];
      if (w[i + 3] != "-") n.message = w[i + 3];
      inst->notes.push_back(n);
      i += 4;
      continue;
    }
    if (w[i] == "box") {
      if (i + 6 >= w.size()) return Fail(line, "\"box\" needs its low and high corners");
      // One pass reads an axis of both corners, so the low corner's words come first and the high
      // corner's three words later.
      for (int k = 0; k < 3; ++k)
        if (!Number(line, w[i + 1 + k], &inst->boxLo[k]) || !Number(line, w[i + 4 + k], &inst->boxHi[k])) return false;
      for (int k = 0; k < 3; ++k)
        if (!(inst->boxLo[k] < inst->boxHi[k])) return Fail(line, "an instance's box is empty");
      inst->hasBox = true;
      i += 7;
      continue;
    }
    if (w[i] == "priority") {
      if (i + 1 >= w.size()) return Fail(line, "\"priority\" needs a value");
      if (!Number(line, w[i + 1], &inst->priority)) return false;
      i += 2;
      continue;
    }
    if (w[i] == "slide") {
      if (i + 4 >= w.size()) return Fail(line, "\"slide\" needs a distance and a time");
      for (int k = 0; k < 3; ++k)
        if (!Number(line, w[i + 1 + k], &inst->slideBy[k])) return false;
      if (!Number(line, w[i + 4], &inst->slideTime)) return false;
      if (!(inst->slideTime > 0)) return Fail(line, "a slide takes a time above 0");
      inst->slide = true;
      i += 5;
      if (i < w.size() && w[i] == "once") {
        inst->slideOnce = true;
        ++i;
      }
      continue;
    }
    if (w[i] == "yaw") {
      if (i + 1 >= w.size()) return Fail(line, "\"yaw\" needs an angle");
      if (!Number(line, w[i + 1], &inst->yaw)) return false;
      i += 2;
      continue;
    }
    if (w[i] == "turn") {
      if (i + 5 >= w.size()) return Fail(line, "\"turn\" needs an axis, an angle and a time");
      for (int k = 0; k < 3; ++k)
        if (!Number(line, w[i + 1 + k], &inst->turnAxis[k])) return false;
      if (!Number(line, w[i + 4], &inst->turnDegrees) || !Number(line, w[i + 5], &inst->turnTime)) return false;
      if (!(inst->turnTime > 0)) return Fail(line, "a turn takes a time above 0");
      if (inst->turnAxis[0] == 0 && inst->turnAxis[1] == 0 && inst->turnAxis[2] == 0)
        return Fail(line, "a turn's axis is not 0 0 0");
      inst->turn = true;
      i += 6;
      if (i < w.size() && w[i] == "from") {
        if (i + 1 >= w.size()) return Fail(line, "\"from\" needs an angle");
        if (!Number(line, w[i + 1], &inst->turnFrom)) return false;
        i += 2;
      }
      // The limit is on the angle swept, not on the end angle: from 270 to 630 is allowed, from
      // -180 to 200 is 380 degrees and refused. It is tested after the optional "from" so that the
      // start angle is known.
      if (std::fabs(inst->turnDegrees - inst->turnFrom) > 360.0f) return Fail(line, "a turn turns 360 degrees at most");
      continue;
    }
    if (w[i] == "tree") {
      if (i + 2 >= w.size()) return Fail(line, "\"tree\" needs a texture and a particle count");
      if (!mTextures.count(w[i + 1])) return Fail(line, "no texture " + w[i + 1]);
      if (!Int(line, w[i + 2], &inst->tree.particles)) return false;
      if (inst->tree.particles < 1 || inst->tree.particles > kMaxTreeParticles)
        return Fail(line, "a tree has 1 to " + std::to_string(kMaxTreeParticles) + " particles");
      inst->tree.texture = w[i + 1];
      // The tree's texture also joins the instance's texture list, as if it were given with
      // "texture".
      inst->textures.push_back(w[i + 1]);
      i += 3;
      continue;
    }
    // The options from here on are a word and one name, so they share this length check and the
    // step of 2 at the end.
    if (i + 1 >= w.size()) return Fail(line, "\"" + w[i] + "\" lacks its name");
    if (w[i] == "shape") {
      if (!mShapes.count(w[i + 1])) return Fail(line, "no shape " + w[i + 1]);
      inst->shape = w[i + 1];
    } else if (w[i] == "mesh") {
      if (!mMeshes.count(w[i + 1])) return Fail(line, "no mesh " + w[i + 1]);
      inst->mesh = w[i + 1];
    } else if (w[i] == "texture") {
      if (!mTextures.count(w[i + 1])) return Fail(line, "no texture " + w[i + 1]);
      inst->textures.push_back(w[i + 1]);
    } else if (w[i] == "path") {
      if (!mPathKeys.count(w[i + 1])) return Fail(line, "no path " + w[i + 1]);
      inst->path = w[i + 1];
    } else if (w[i] == "track") {
      if (!mPathKeys.count(w[i + 1])) return Fail(line, "no path " + w[i + 1]);
      inst->track = w[i + 1];
    } else if (w[i] == "mission") {
      inst->mission = w[i + 1];
    } else if (w[i] == "piece") {
      // The instance's own name enters mInstanceNames only after its options are read. A piece can
      // therefore name neither itself nor a later instance, and parents form no loop.
      if (!mInstanceNames.count(w[i + 1])) return Fail(line, "no instance " + w[i + 1] + " described before it");
      inst->parent = w[i + 1];
    } else {
      return Fail(line, "unknown option \"" + w[i] + "\"");
    }
    i += 2;
  }
  // Tested after the loop because the two options may come in either order.
  if (inst->slide && !inst->track.empty()) return Fail(line, "a slide and a track are both a position track");
  // The animator plays from the first key of all its tracks to the last: a note there stops
  // the play before it sounds (a note fires as the time passes it), so it must come before
  // the end of the instance's other tracks (or, with notes only, before its last note).
  if (!inst->notes.empty()) {
    // Seconds become ticks at 4800 a second, the unit of the path keys' times; -1 stands for no
    // slide, turn or track. The longest of them sets the end.
    float end = -1.0f;  // ticks
    if (inst->slide) end = std::max(end, 4800.0f * inst->slideTime);
    if (inst->turn) end = std::max(end, 4800.0f * inst->turnTime);
    if (!inst->track.empty()) {
      const TrackDesc& t = mPathKeys[inst->track];
      // Path keys are kept in rising time, so the last one read so far is the track's end.
      if (!t.keys.empty()) end = std::max(end, t.keys.back().time);
    }
    const float last = 4800.0f * inst->notes.back().time;
    if (end < 0.0f && inst->notes.size() > 1)
      return Fail(line, "the note at " + Seconds(inst->notes.back().time) +
                            " s is the last key of the instance's notes, where a play ends before it sounds");
    // A slide of 2 s ends at tick 9600: a note at 1.5 s is at 7200 and passes, a note at 2 s is at
    // 9600 and is refused.
    if (end >= 0.0f && last >= end)
      return Fail(line, "the note at " + Seconds(inst->notes.back().time) + " s comes at or after the end of the " +
                            "instance's slide, turn or track (" + Seconds(end / 4800.0f) +
                            " s), where a play ends before it sounds");
  }
  return true;
}

// Carries out one line, whose words must not be empty as w[0] is the operation. Most names are
// looked up at once and so must be described earlier; neighbours, archetypes' components in
// messages and the lights meshes follow wait for Check. A failure ends the whole read, so state
// half changed by a refused line is never built from.
bool Builder::Statement(int line, const std::vector<std::string>& w) {
  const std::string& op = w[0];
  // n counts the operation itself, so need(5) asks for four values.
  auto need = [&](size_t n) {
    if (w.size() >= n) return true;
    return Fail(line, "\"" + op + "\" needs " + std::to_string(n - 1) + " values");
  };
  // Reads three words without looking at the length, so need() must come before it in each
  // condition.
  auto vec = [&](size_t at, Vec* v) {
    for (int k = 0; k < 3; ++k)
      if (!Number(line, w[at + k], &(*v)[k])) return false;
    return true;
  };
  if (op == "level") {
    if (!need(2)) return false;
    mLevel = w[1];
  } else if (op == "grid") {
    uint32_t cols, rows;
    float size, height;
    if (!need(5) || !Int(line, w[1], &cols) || !Int(line, w[2], &rows) || !Number(line, w[3], &size) ||
        !Number(line, w[4], &height))
      return false;
    if (cols == 0 || rows == 0 || cols > 64 || rows > 64) return Fail(line, "a grid of 1 to 64 cells a side");
    auto name = [](int x, int z) { return "cell_" + std::to_string(x) + "_" + std::to_string(z); };
    // The first cell starts at the origin and the floor is at 0. With a size of 10, cell_2_0 runs
    // from 20 to 30 in x and from 0 to 10 in z.
    for (int z = 0; z < (int)rows; ++z)
      for (int x = 0; x < (int)cols; ++x)
        if (!AddCell(line, name(x, z), {x * size, 0, z * size}, {(x + 1) * size, height, (z + 1) * size})) return false;
    for (int z = 0; z < (int)rows; ++z)
      for (int x = 0; x < (int)cols; ++x) {
        Cell* c = FindCell(name(x, z));
        // Neighbours go in ring by ring, so the eight touching cells come first and physical
        // counts just them. An inner cell gets at most 8 + 16 = 24, below the limit of 40. The
        // corner cell of a large grid gets 3 and then 5.
        for (int ring = 1; ring <= 2; ++ring)
          for (int dz = -ring; dz <= ring; ++dz)
            for (int dx = -ring; dx <= ring; ++dx) {
              const int nx = x + dx, nz = z + dz;
              // The loops cover the full square, so cells of an inner ring and the cell itself are
              // dropped here, as are places outside the grid.
              if (std::max(std::abs(dx), std::abs(dz)) != ring || nx < 0 || nz < 0 || nx >= (int)cols ||
                  nz >= (int)rows)
                continue;
              c->neighbours.push_back(name(nx, nz));
              if (ring == 1) ++c->physical;
            }
      }
  } else if (op == "cell") {
    Vec lo, hi;
    if (!need(8) || !vec(2, &lo) || !vec(5, &hi)) return false;
    return AddCell(line, w[1], lo, hi);
  } else if (op == "neighbours") {
    // The word is looked up only if it is there; the message about a missing value comes before
    // the one about an unknown cell.
    Cell* c = w.size() > 1 ? FindCell(w[1]) : nullptr;
    if (!need(3)) return false;
    if (!c) return Fail(line, "no cell " + w[1]);
    if (!Int(line, w[2], &c->physical)) return false;
    // Replaces the whole list, including one a "grid" made. The names and the physical count are
    // not tested here, because the cells may be described further down; Check does it.
    c->neighbours.assign(w.begin() + 3, w.end());
    c->neighboursLine = line;
  } else if (op == "budget") {
    uint32_t create, release;
    if (!need(4) || !Int(line, w[2], &create) || !Int(line, w[3], &release)) return false;
    Cell* c = FindCell(w[1]);
    if (!c) return Fail(line, "no cell " + w[1]);
    // Tested before the casts, which would otherwise cut a large count to its low byte.
    if (create > kLevelMaxCreatePerFrame || release > kLevelMaxReleasePerFrame)
      return Fail(line, "cell " + w[1] + " creates at most 15 and releases at most 20 objects a frame");
    c->create = (uint8_t)create;
    c->release = (uint8_t)release;
  } else if (op == "flags") {
    uint32_t flags;
    if (!need(3) || !Int(line, w[2], &flags)) return false;
    Cell* c = FindCell(w[1]);
    if (!c) return Fail(line, "no cell " + w[1]);
    if (flags > 0xFF) return Fail(line, "cell flags are one byte");
    c->flags = (uint8_t)flags;
  } else if (op == "texture") {
    uint32_t width, height;
    if (!need(6) || !Int(line, w[2], &width) || !Int(line, w[3], &height)) return false;
    if (mTextures.count(w[1])) return Fail(line, "texture " + w[1] + " is described twice");
    if (width == 0 || height == 0 || width > 256 || height > 256) return Fail(line, "a texture of 1 to 256 pixels a side");
    texw::Source src;
    src.width = width;
    src.height = height;
    src.type = texw::kRGBA8;
    src.flags = 0x118;
    src.pixels.assign((size_t)width * height, 0);
    // The defaults let "fill" go through the checker formula below: a cell size of 1 avoids a
    // division by zero, and with b equal to a both squares have the same colour.
    uint32_t a = 0, b = 0, cellSize = 1;
    std::vector<uint32_t> stops;  // a radial pattern's or a gradient's colours
    const bool radial = w[4] == "radial", gradient = w[4] == "gradient";
    if (w[4] == "fill") {
      if (!Colour(line, w[5], &a)) return false;
      b = a;
    } else if (w[4] == "checker") {
      if (!need(8) || !Int(line, w[5], &cellSize) || !Colour(line, w[6], &a) || !Colour(line, w[7], &b)) return false;
      if (cellSize == 0) return Fail(line, "checker cells of at least one pixel");
    } else if (radial || gradient) {
      // Seven words are the least that give two colours, which StopsPixel needs.
      if (!need(7)) return false;
      for (size_t i = 5; i < w.size(); ++i) {
        if (!Colour(line, w[i], &a)) return false;
        stops.push_back(a);
      }
      if (gradient) src.flags = 0x100;  // clamped: the rows do not wrap round
    } else {
      return Fail(line, "unknown texture pattern \"" + w[4] + "\"");
    }
    // In a checker the sum of the column and row of squares picks the colour, a where it is even.
    // With squares of 8 pixels, (0, 0) is a, (8, 0) is b and (8, 8) is a again.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        src.pixels[y * width + x] = radial     ? RadialPixel(x, y, width, height, stops)
                                    : gradient ? GradientPixel(y, height, stops)
                                    : ((x / cellSize + y / cellSize) & 1) ? b : a;
    std::vector<u8> record;
    std::string why;
    if (!texw::Build(src, &record, &why)) return Fail(line, "texture " + w[1] + ": " + why);
    mTextures[w[1]] = ByteVec(record.begin(), record.end());
  } else if (op == "shape") {
    Shape s;
    if (!need(9) || !vec(3, &s.lo) || !vec(6, &s.hi)) return false;
    if (w[2] != "box") return Fail(line, "unknown shape kind \"" + w[2] + "\"");
    // Boxes and soups share mShapes, so a box cannot take a soup's name either.
    if (mShapes.count(w[1])) return Fail(line, "shape " + w[1] + " is described twice");
    CollisionData data;
    data.hulls.push_back(BoxHull(s.lo, s.hi));
    s.bytes = CollisionBlob(data);
    mShapes[w[1]] = s;
  } else if (op == "path") {
    if (!need(4)) return false;
    uint32_t type;
    if (!TrackTypeOf(w[2], &type)) return Fail(line, "\"" + w[2] + "\" is no key type");
    // Each "path" line adds one key to the track of that name, and all its keys must be of the
    // first one's type.
    auto it = mPathKeys.find(w[1]);
    if (it != mPathKeys.end() && it->second.type != type) return Fail(line, "path " + w[1] + " mixes key types");
    TrackDesc& d = mPathKeys[w[1]];
    d.type = type;
    TrackKey key;
    if (!Number(line, w[3], &key.time)) return false;
    if (key.time < 0 || key.time > kMaxKeyTime) return Fail(line, "path " + w[1] + ": a key's time lies in 0 to 1000000");
    // An equal time is refused too; Options takes the last key as the track's end.
    if (!d.keys.empty() && !(key.time > d.keys.back().time)) return Fail(line, "path " + w[1] + ": keys out of time order");
    for (size_t i = 4; i < w.size(); ++i) {
      float v;
      if (!Number(line, w[i], &v)) return false;
      if (std::fabs(v) > kMaxKeyValue) return Fail(line, "path " + w[1] + ": a key's value lies in -100000 to 100000");
      key.values.push_back(v);
    }
    d.keys.push_back(key);
    std::string why;
    ByteVec bytes;
    // The track is built again from all its keys after each line, so mPaths always holds a
    // complete track of the keys read so far, and a bad key is reported at its own line.
    if (!BuildTrack(d, &bytes, &why)) return Fail(line, "path " + w[1] + ": " + why);
    mPaths[w[1]] = bytes;
  } else if (op == "soup") {
    if (!need(4)) return false;
    auto it = mShapes.find(w[1]);
    // A soup may be spread over many lines, each adding a part, so an existing name is an error
    // only if it is a box.
    if (it != mShapes.end() && !it->second.isSoup) return Fail(line, "shape " + w[1] + " is described twice");
    Shape& s = mShapes[w[1]];
    s.isSoup = true;
    const std::string& kind = w[2];
    if (kind == "quad") {
      Vec c[4];
      if (!need(15)) return false;
      for (int i = 0; i < 4; ++i)
        if (!vec(3 + 3 * i, &c[i])) return false;
      // The corners go counter-clockwise seen from the front; the reverse order would turn the
      // surface's front to the other side.
      AddQuad(s.soup, c[0], c[1], c[2], c[3]);
    } else if (kind == "block" || kind == "wedge") {
      Vec lo, hi;
      // A wedge has one word more than a block, the direction it rises in.
      if (!need(kind == "block" ? 9 : 10) || !vec(3, &lo) || !vec(6, &hi)) return false;
      for (int k = 0; k < 3; ++k)
        if (!(lo[k] < hi[k])) return Fail(line, "soup " + w[1] + ": an empty " + kind);
      if (kind == "block") {
        AddBlock(s.soup, lo, hi);
      } else {
        static const char* const kDirections[4] = {"+x", "-x", "+z", "-z"};
        // The place in kDirections is the number AddWedge takes, so the order of the table must
        // match it.
        int direction = -1;
        for (int d = 0; d < 4; ++d)
          if (w[9] == kDirections[d]) direction = d;
        if (direction < 0) return Fail(line, "a wedge rises towards +x, -x, +z or -z, not \"" + w[9] + "\"");
        AddWedge(s.soup, lo, hi, direction);
      }
    } else {
      return Fail(line, "unknown soup part \"" + kind + "\"");
    }
    // AddTriangle stores 16-bit indices and shares no corners: a quad adds 6, a wedge 18 and a
    // block 30. Indices that wrapped within the last part are not used, as the failure ends the
    // read.
    if (s.soup.verts.size() > 0xFFFF) return Fail(line, "soup " + w[1] + " has more than 65535 corners");
    for (size_t i = 0; i < s.soup.verts.size(); ++i)
      for (int k = 0; k < 3; ++k) {
        // The bounds are taken afresh over all corners, the first one setting both ends, so they
        // cover the parts of earlier lines as well.
        s.lo[k] = i == 0 ? s.soup.verts[i][k] : std::min(s.lo[k], s.soup.verts[i][k]);
        s.hi[k] = i == 0 ? s.soup.verts[i][k] : std::max(s.hi[k], s.soup.verts[i][k]);
      }
  } else if (op == "mesh") {
    // mesh <name> box <low> <high> texture <t> [prelit] [tile <units>]
    // mesh <name> soup <shape> texture <t> [tile <units>]
    // mesh <name> dome <radius> texture <t>
    if (!need(3)) return false;
    if (mMeshes.count(w[1])) return Fail(line, "mesh " + w[1] + " is described twice");
    Mesh m;
    m.line = line;
    // The index of the word "texture", which lies at a different place for each kind of mesh.
    size_t at;
    if (w[2] == "box") {
      if (!need(9) || !vec(3, &m.lo) || !vec(6, &m.hi)) return false;
      at = 9;
    } else if (w[2] == "soup") {
      auto shape = mShapes.find(w[3]);
      if (shape == mShapes.end() || !shape->second.isSoup) return Fail(line, "no soup " + w[3]);
      m.kind = Mesh::kSoup;
      m.soup = w[3];
      // A soup is pre-lit without being asked, so BuildMeshes refuses it in a level with no
      // "ambient" or "sun".
      m.prelit = true;
      at = 4;
    } else if (w[2] == "dome") {
      if (!need(4) || !Number(line, w[3], &m.radius)) return false;
      if (!(m.radius > 0)) return Fail(line, "a dome's radius is above 0");
      m.kind = Mesh::kDome;
      at = 4;
    } else {
      return Fail(line, "a mesh is a box, a soup or a dome, not \"" + w[2] + "\"");
    }
    if (w.size() < at + 2 || w[at] != "texture") return Fail(line, "mesh " + w[1] + " needs \"texture <name>\"");
    if (!mTextures.count(w[at + 1])) return Fail(line, "no texture " + w[at + 1]);
    m.texture = w[at + 1];
    for (size_t i = at + 2; i < w.size();) {
      // Only a box has the choice; on a soup or a dome the word is an unknown option.
      if (w[i] == "prelit" && m.kind == Mesh::kBox) {
        m.prelit = true;
        ++i;
      } else if (w[i] == "tile" && i + 1 < w.size() && m.kind != Mesh::kDome) {
        if (!Number(line, w[i + 1], &m.tile)) return false;
        if (!(m.tile > 0)) return Fail(line, "a texture tiles every so many units above 0");
        i += 2;
      } else if (w[i] == "frames" && m.kind != Mesh::kDome) {
        // frames <seconds> <texture> [<texture> ...]: the textures shown after the mesh's own
        if (i + 2 >= w.size() || !Number(line, w[i + 1], &m.frameTime)) return Fail(line, "\"frames\" needs a time and a texture");
        if (!(m.frameTime > 0)) return Fail(line, "a frame lasts a time above 0");
        if (m.frameTime < kMinFrameTime || m.frameTime > kMaxFrameTime)
          return Fail(line, "a frame lasts 0.01 to 60 seconds");
        // Words are taken as frames for as long as they name a texture, and the first that does
        // not is read as the next option. A texture named like an option would be taken as a frame
        // here.
        for (i += 2; i < w.size() && mTextures.count(w[i]); ++i) m.frames.push_back(w[i]);
        if (m.frames.empty()) return Fail(line, "no texture " + w[i]);
        // The mesh's own texture is the first frame, so 31 more make 32.
        if (m.frames.size() > 31) return Fail(line, "a texture animation has at most 32 frames");
      } else if (w[i] == "lights" && m.kind != Mesh::kDome) {
        // lights <id> <x y z> <RRGGBBAA> <range>: follows the external light <id>
        if (i + 6 >= w.size()) return Fail(line, "\"lights\" needs an id, a place, a colour and a range");
        m.extLight = w[i + 1];
        uint32_t c;
        ShadeLight& l = m.extPoint;
        l.kind = ShadeLight::kPoint;
        for (int k = 0; k < 3; ++k)
          if (!Number(line, w[i + 2 + k], &l.vec[k])) return false;
        if (!Colour(line, w[i + 5], &c) || !Number(line, w[i + 6], &l.range)) return false;
        if (!(l.range > 0)) return Fail(line, "a light reaches a range above 0");
        if (l.range > kMaxLightRadius) return Fail(line, "a light reaches 1000 units at most");
        // The colour is scaled by its alpha as a strength: "FF000080" gives red 1.0 * 128 / 255,
        // about 0.5, and no green or blue.
        for (int k = 0; k < 3; ++k) l.colour[k] = (float)((c >> (8 * k)) & 0xFF) / 255.0f * (float)(c >> 24) / 255.0f;
        i += 7;
      } else {
        return Fail(line, "unknown mesh option \"" + w[i] + "\"");
      }
    }
    // Only baked meshes have the second colour set the light switches to. It is tested after the
    // loop, since "prelit" may follow "lights".
    if (!m.extLight.empty() && !m.prelit) return Fail(line, "mesh " + w[1] + ": only a pre-lit mesh follows an external light");
    mMeshes[w[1]] = m;
  } else if (op == "ambient" || op == "sun") {
    // The light baked into pre-lit meshes: ambient <r g b>, sun <dx dy dz> <r g b> (shining
    // along d).
    ShadeLight l;
    if (op == "ambient") {
      Vec c;
      if (!need(4) || !vec(1, &c)) return false;
      l.kind = ShadeLight::kAmbient;
      for (int k = 0; k < 3; ++k) l.colour[k] = c[k];
    } else {
      Vec d, c;
      if (!need(7) || !vec(1, &d) || !vec(4, &c)) return false;
      l.kind = ShadeLight::kSun;
      for (int k = 0; k < 3; ++k) l.vec[k] = d[k], l.colour[k] = c[k];
    }
    // Each line adds a light, and all of them go into the bake. BuildMeshes runs after the last
    // line, so they may stand after the meshes they light.
    mShade.push_back(l);
  } else if (op == "archetype") {
    if (!need(4)) return false;
    if (w[2] != "icon") return Fail(line, "unknown archetype setting \"" + w[2] + "\"");
    if (!mTextures.count(w[3])) return Fail(line, "no texture " + w[3]);
    // A second icon for the same archetype replaces the first.
    mIcons[w[1]] = w[3];
  } else if (op == "resident") {
    if (!need(2)) return false;
    for (size_t i = 1; i < w.size(); ++i) {
      if (!mTextures.count(w[i])) return Fail(line, "no texture " + w[i]);
      mResident.insert(w[i]);
    }
  } else if (op == "instance") {
    Instance inst;
    // The options start at word 6, after the operation, the name, the archetype and the three
    // coordinates.
    if (!need(6) || !vec(3, &inst.pos) || !Options(line, w, 6, &inst)) return false;
    inst.name = w[1];
    inst.archetype = w[2];
    inst.line = line;
    if (!CheckComponents(line, "instance " + inst.name, inst)) return false;
    if (!mInstanceNames.insert(inst.name).second) return Fail(line, "instance " + inst.name + " is described twice");
    // The new instance's index is the size before the push. Instances are kept in the order read
    // and pieces are listed by index, so mInstances must not be sorted or thinned out later.
    for (Instance& p : mInstances)
      if (p.name == inst.parent) p.pieces.push_back(mInstances.size());
    mInstances.push_back(inst);
  } else if (op == "each") {
    Instance proto;
    Vec offset;
    // The cells after "except" get none.
    const auto except = std::find(w.begin(), w.end(), "except");
    // Everything before "except" is read as options and everything after it as cell names, so
    // "except" has to come last.
    const std::vector<std::string> options(w.begin(), except), skipped(except == w.end() ? except : except + 1, w.end());
    if (!need(6) || !vec(3, &offset) || !Options(line, options, 6, &proto)) return false;
    proto.archetype = w[2];
    // The copies differ only in name and place, so their components are checked once, on the
    // prototype.
    if (!CheckComponents(line, "each " + w[1], proto)) return false;
    if (mCells.empty()) return Fail(line, "\"each\" before any cell");
    for (const std::string& name : skipped)
      if (!FindCell(name)) return Fail(line, "no cell " + name);
    // Only the cells described so far get an instance; a cell further down the description gets
    // none.
    for (const Cell& c : mCells) {
      if (std::find(skipped.begin(), skipped.end(), c.name) != skipped.end()) continue;
      Instance inst = proto;
      inst.name = w[1] + "_" + c.name;
      inst.archetype = w[2];
      // The offset is from the cell's low corner: a cell starting at 10 0 20 with an offset of 5 0
      // 5 puts the instance at 15 0 25.
      for (int k = 0; k < 3; ++k) inst.pos[k] = c.lo[k] + offset[k];
      // All copies carry the same line, which CheckMessages uses to check just one of them.
      inst.line = line;
      if (!mInstanceNames.insert(inst.name).second) return Fail(line, "instance " + inst.name + " is described twice");
      mInstances.push_back(inst);
    }
  } else {
    return Fail(line, "unknown statement \"" + op + "\"");
  }
  return true;
}

// Reads the description line by line, handing each statement to Statement and gathering the
// "aimap" lines, then runs the checks over the whole. The first failure ends it. The AI map is
// parsed only in Check, when all its lines are there.
bool Builder::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::vector<std::string> w = vaps::StatementWords(raw);
    if (!w.empty() && w[0] == "aimap") {
      // The text after the word is kept as it stands, not split into words, because aimap::Parse
      // reads it in its own way.
      mAiMapText += raw.substr(raw.find("aimap") + 5) + "\n";
      mHasAiMap = true;
      continue;
    }
    // Every other line adds an empty one, so a line of the AI map text has the same number as in
    // the description.
    mAiMapText += "\n";
    if (!w.empty() && !Statement(line, w)) return false;
  }
  // These two are tested before Check, at the last line read, as no single statement can be blamed
  // for what is absent.
  if (mLevel.empty()) return Fail(line, "no \"level\" statement");
  if (mCells.empty()) return Fail(line, "no cell");
  return Check();
}

}  // namespace levelbuild
}  // namespace vaps
