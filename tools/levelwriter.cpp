#include "tools/levelwriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "core/compiledform.h"
#include "core/qorncrc32.h"
#include "core/xmlparse.h"
#include "objects/archetypes.h"
#include "objects/componentbounds.h"
#include "objects/componentsends.h"
#include "platform/os/reportfile.h"
#include "render/camera.h"
#include "render/mesh3d_data.h"
#include "render/skydome.h"
#include "tools/aimapwriter.h"
#include "tools/collisionwriter.h"
#include "tools/meshwriter.h"
#include "tools/streamwriter.h"
#include "tools/texwriter.h"
#include "tools/trackwriter.h"

namespace vaps {

const char* const kLevelStreamSuffixes[8] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"};

namespace {

// Cell list kinds (cell record order) and the duplicated-data table kind of each.
enum : uint32_t { kCells = 0, kInstances = 1, kCollision = 2, kMeshes = 3, kMeshData = 4, kTextures = 5 };
constexpr uint32_t kListDuplKind[kCellRecordLists] = {0, 1, 2, 5, 4, 3};
constexpr uint32_t kViews = 4;
constexpr uint32_t kDatasetTextures = 0;  // the data-set section of textures
constexpr uint32_t kRecordUnit = 128;
constexpr uint8_t kNoDiffData = 0x20;
constexpr uint32_t kMaxTreeParticles = 64;
// Bounds of the level's numbers where nothing else bounds them.
constexpr float kMaxLightRadius = 1000.0f;                  // units
constexpr float kMinFrameTime = 0.01f, kMaxFrameTime = 60.0f;  // seconds a texture frame shows
constexpr float kMaxNoteTime = 3600.0f;                      // seconds into a note track
constexpr float kMaxKeyTime = 1.0e6f;                        // a path key's time
constexpr float kMaxKeyValue = 1.0e5f;                       // a path key's values, either sign

typedef std::array<float, 3> Vec;

}  // namespace

namespace {
typedef std::array<std::vector<uint32_t>, kCellRecordLists> Lists;

struct Cell {
  std::string name;
  Vec lo, hi;
  std::vector<std::string> neighbours;
  uint32_t physical = 0;
  int neighboursLine = 0;
  uint8_t create = 15, release = 20, flags = 0;
  std::vector<size_t> instances;  // rows placed in the cell (their origin in it)
  std::vector<size_t> reached;    // rows whose reach (Builder::ReachOf) lies partly in the cell
  std::vector<size_t> seen;       // rows its views list: those reaching it, then its physical neighbours'
  Lists lists;                    // the complete lists
};

// A dynamic light of an instance: its colour (alpha: its strength) and its radii.
struct InstanceLight {
  bool present = false;
  bool group = false;   // also an external light: the meshes that name the instance follow it
  uint32_t colour = 0;  // the writer's r | g << 8 | b << 16 | a << 24
  float inner = 0, outer = 0;
};

// A value of one parameter of one of the instance's components, over its archetype's.
struct InstanceProperty {
  std::string component, type, param;
  uint32_t word = 0;
  std::string value;  // the value as written
  bool adds = false;  // "add": the component is the instance's own; no parameter
};

// A note of the instance's note track: its time and what it plays and sends (empty: nothing).
struct InstanceNote {
  float time = 0;
  std::string sound, message;
};

// A tree of an instance: its particle count and the texture of its kind.
struct InstanceTree {
  uint32_t particles = 0;
  std::string texture;
};

struct Instance {
  std::string name, archetype, shape, mesh, path;
  std::string mission;  // the mission it belongs to (empty: every mission)
  std::string track;  // a path written as its position track (entry 21), in its own frame
  std::vector<std::string> textures;
  InstanceLight light;
  InstanceTree tree;
  bool hasBox = false;  // a box of its own (else its shape's, or a unit cube)
  float priority = 0;   // its sort value (zones: the smaller decides)
  Vec boxLo{}, boxHi{};
  Vec pos;
  int line;
  bool start = false;  // carries the name of its cell
  std::string cell;    // the cell it lies in
  uint32_t mapBlock = 0;  // a start marker's AI map block (0: none)
  bool slide = false;  // a position track there and back
  bool slideOnce = false;  // ... or there only, where it stays
  Vec slideBy{};
  float slideTime = 0;
  float yaw = 0;  // degrees it stands turned about +y, as a turn turns (+z toward +x for -90)
  bool turn = false;  // a rotation track about turnAxis from turnFrom to turnDegrees
  Vec turnAxis{};
  float turnDegrees = 0, turnTime = 0, turnFrom = 0;
  std::string parent;          // a piece of that instance: made by it, not by its cell
  std::vector<size_t> pieces;  // rows of its pieces, in the order they are described
  std::vector<InstanceProperty> properties;  // its property records, by component in order
  std::vector<InstanceNote> notes;           // its note track's notes, in time order
};

struct Shape {
  Vec lo, hi;
  ByteVec bytes;
  bool isSoup = false;
  CollisionSoup soup;  // a soup's triangles, made into bytes when the level is built
};

// An instance entry holding one animation track (the kind, its length in words, the track
// padded to a whole word); the tracks made here are small enough always to build.
ByteVec TrackEntry(uint32_t kind, const TrackDesc& desc) {
  ByteVec track;
  std::string error;
  BuildTrack(desc, &track, &error);
  while (track.size() % 4) track.push_back(0);
  Bytes b;
  b.U32(kind).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  return b.bytes;
}

// A number of seconds for a message.
std::string Seconds(float s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", (double)s);
  return text;
}

// The position track of a slide (key times in ticks of 1/4800 s): where the instance
// stands, the far end at half time, and back; or, sliding once, the far end at the end.
ByteVec SlideEntry(const Instance& inst) {
  TrackDesc desc;
  desc.type = 1;  // linear vector keys
  const double ticks = 4800.0 * inst.slideTime;
  auto at = [&](double f) {
    return std::vector<double>{inst.pos[0] + f * inst.slideBy[0], inst.pos[1] + f * inst.slideBy[1],
                               inst.pos[2] + f * inst.slideBy[2]};
  };
  if (inst.slideOnce)
    desc.keys = {{0.0f, at(0)}, {(float)ticks, at(1)}};
  else
    desc.keys = {{0.0f, at(0)}, {(float)(ticks / 2), at(1)}, {(float)ticks, at(0)}};
  return TrackEntry(21, desc);  // three keys of three values always fit
}

// The rotation track of a turn (entry 22, linear quaternion keys): turned by the first angle
// about the axis at the start (upright unless given), by the second at the end, where it
// stays; a key at least every 90 degrees between them, so that a whole turn turns.
ByteVec TurnEntry(const Instance& inst) {
  TrackDesc desc;
  desc.type = 2;  // linear quaternion keys
  const double len = std::sqrt((double)inst.turnAxis[0] * inst.turnAxis[0] + (double)inst.turnAxis[1] * inst.turnAxis[1] +
                               (double)inst.turnAxis[2] * inst.turnAxis[2]);
  const double span = (double)inst.turnDegrees - inst.turnFrom;
  const int steps = std::max(1, (int)std::ceil(std::fabs(span) / 90.0 - 1e-9));
  for (int k = 0; k <= steps; ++k) {
    const double f = (double)k / steps;
    const double half = (inst.turnFrom + f * span) * 3.14159265358979 / 360.0;
    const double s = std::sin(half) / len;
    // (+ 0.0: no axis of 0 turned the other way writes a negative zero)
    desc.keys.push_back({(float)(4800.0 * inst.turnTime * f),
                         {inst.turnAxis[0] * s + 0.0, inst.turnAxis[1] * s + 0.0, inst.turnAxis[2] * s + 0.0,
                          std::cos(half)}});
  }
  return TrackEntry(22, desc);  // at most five keys of four values: always fits
}

ByteVec LightEntry(const InstanceLight& l) {
  // The light record: its flag word (0x10: a light group named by the instance), its position (the object's, filled in by the game;
  // w 1: a point light), ambient, diffuse and specular colours, then the radii.
  Bytes b;
  b.U32(4).U32(2 + 19).U32(l.group ? 0x10 : 0);
  b.F32(0).F32(0).F32(0).F32(1);
  b.F32(0).F32(0).F32(0).F32(1);
  for (int k = 0; k < 4; ++k) b.F32((float)((l.colour >> (8 * k)) & 0xFF) / 255.0f);
  b.F32(0).F32(0).F32(0).F32(1);
  b.F32(l.inner).F32(l.outer);
  return b.bytes;
}

// The tree record entry: the particle count, the texture's name, 8 spare bytes, then the
// particles (eight signed 16-bit values: z, y and x in 16ths, the half width in 4096ths,
// three spare, the half height in 4096ths) winding up a cone 1 wide and 3 high.
ByteVec TreeEntry(const InstanceTree& t) {
  Bytes b;
  const uint32_t n = t.particles;
  b.U32(12).U32(2 + 4 + 4 * n).U32(n).U32(NameKey(t.texture)).Zeros(8);
  for (uint32_t i = 0; i < n; ++i) {
    const float f = (float)i / (float)n, angle = 2.4f * (float)i, r = 1.0f - f;
    const float x = r * std::cos(angle), y = 0.6f + 2.4f * f, z = r * std::sin(angle);
    auto s16 = [&](float v) { b.U16((uint16_t)(int16_t)std::lround(v)); };
    s16(z * 16.0f), s16(y * 16.0f), s16(x * 16.0f), s16(0.6f * 4096.0f);
    s16(0), s16(0), s16(0), s16(0.6f * 4096.0f);
  }
  return b.bytes;
}

// The component area (entry 14): for each component named, in the order first named, a record
// beginning it (its name, kind 0, its type's key as the data), then a record a value (the
// parameter's name, kind 1, the value's word); each record 12 bytes, the last one flagged.
ByteVec ComponentEntry(const std::vector<InstanceProperty>& props) {
  std::vector<std::string> order;
  for (const InstanceProperty& p : props)
    if (std::find(order.begin(), order.end(), p.component) == order.end()) order.push_back(p.component);
  std::vector<std::array<uint32_t, 3>> records;  // name, kind, data word
  for (const std::string& c : order) {
    bool begun = false;
    for (const InstanceProperty& p : props) {
      if (p.component != c) continue;
      if (!begun) records.push_back({NameKey(c), 0, NameKey(p.type)});
      begun = true;
      // A parameter known by its key only is written "0x" and eight hex digits.
      if (!p.adds) records.push_back({Str_NameCrc(p.param.c_str()), 1, p.word});
    }
  }
  Bytes b;
  b.U32(14).U32(2 + 3 * (uint32_t)records.size());
  for (size_t i = 0; i < records.size(); ++i)
    b.U32(records[i][0]).U8((uint8_t)records[i][1]).U8(i + 1 == records.size() ? 0x80 : 0).U16(12).U32(records[i][2]);
  return b.bytes;
}

// The note track entry (entry 25): a key a note at its time, carrying the sound's and the
// message's names (0: none).
ByteVec NotesEntry(const std::vector<InstanceNote>& notes) {
  TrackDesc desc;
  desc.type = 10;  // note keys
  for (const InstanceNote& n : notes)
    desc.keys.push_back({4800.0f * n.time,
                         {0, 0, 1, 0, n.sound.empty() ? 0.0 : (double)NameKey(n.sound), 0, 0,
                          n.message.empty() ? 0.0 : (double)NameKey(n.message)}});
  return TrackEntry(25, desc);
}

// Colour a blended towards b by t (each channel of r | g << 8 | b << 16 | a << 24).
uint32_t BlendPixel(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const float ca = (float)((a >> (8 * k)) & 0xFF), cb = (float)((b >> (8 * k)) & 0xFF);
    out |= (uint32_t)std::lround(ca + (cb - ca) * t) << (8 * k);
  }
  return out;
}

// The colour at t (0 to 1) along evenly spaced colour stops (at least two).
uint32_t StopsPixel(const std::vector<uint32_t>& stops, float t) {
  const float at = t * (float)(stops.size() - 1);
  const size_t i = std::min((size_t)at, stops.size() - 2);
  return BlendPixel(stops[i], stops[i + 1], at - (float)i);
}

// A pixel of a radial pattern: the first colour at the centre blending through the others,
// evenly spaced, to the last at the edges' middles and beyond.
uint32_t RadialPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const std::vector<uint32_t>& stops) {
  const float dx = ((float)x + 0.5f) / (float)width * 2.0f - 1.0f, dy = ((float)y + 0.5f) / (float)height * 2.0f - 1.0f;
  return StopsPixel(stops, std::fmin(std::sqrt(dx * dx + dy * dy), 1.0f));
}

// A pixel of a gradient through the colours, the first on the first row, the last on the
// last, the others evenly between.
uint32_t GradientPixel(uint32_t y, uint32_t height, const std::vector<uint32_t>& stops) {
  return StopsPixel(stops, height > 1 ? (float)y / (float)(height - 1) : 0.0f);
}

// A placed mesh and its mesh data (named "<mesh>_data"), drawn with one texture, and how it
// is made (once the whole description is read): a box, lit by the game's lights (its
// texture once a face) or pre-lit (its texture repeated every `tile` units); the triangles
// of a soup, pre-lit; or a sky dome, unlit.
struct Mesh {
  enum Kind { kBox, kSoup, kDome } kind = kBox;
  std::string texture;
  ByteVec mesh, data;
  Vec lo{}, hi{};
  std::string soup;
  bool prelit = false;
  float tile = 1;    // world units a texture repeat (pre-lit meshes)
  float radius = 0;  // a dome's
  int line = 0;
  // Texture animation: the texture, then these, each shown for frameTime seconds, in a loop.
  std::vector<std::string> frames;
  float frameTime = 0;
  // An external light the mesh follows (pre-lit meshes): its id's name, and the point light
  // (in the mesh's own frame) whose light its second colour set adds to the first.
  std::string extLight;
  ShadeLight extPoint;
};

// The text of a box's mesh data: four vertices and two triangles a face, lit, textured.
std::string BoxMeshDataText(const Vec& lo, const Vec& hi, const std::string& texture,
                            const std::vector<std::string>& frames, float frameTime) {
  std::ostringstream t;
  t << "meshdata\narrays 11\nkind lit\n";
  // Per face: its normal axis and sign, and the two axes the face spans.
  const int faces[6][3] = {{0, 1, 1}, {0, -1, 1}, {1, 1, 2}, {1, -1, 2}, {2, 1, 0}, {2, -1, 0}};
  for (const auto& f : faces) {
    const int n = f[0], u = (n + 1) % 3, v = (n + 2) % 3;
    for (int corner = 0; corner < 4; ++corner) {
      Vec p;
      p[n] = f[1] > 0 ? hi[n] : lo[n];
      p[u] = (corner == 1 || corner == 2) ? hi[u] : lo[u];
      p[v] = corner >= 2 ? hi[v] : lo[v];
      Vec nrm = {0, 0, 0};
      nrm[n] = (float)f[1];
      t << "v " << p[0] << " " << p[1] << " " << p[2] << " " << nrm[0] << " " << nrm[1] << " " << nrm[2] << " "
        << (corner == 1 || corner == 2 ? 1 : 0) << " " << (corner >= 2 ? 1 : 0) << "\n";
    }
  }
  t << "group base " << texture << " 1 0 0\n";
  if (!frames.empty()) {
    t << "anim 0 " << frames.size() + 1 << "\n" << "frame " << frameTime << " " << texture << "\n";
    for (const std::string& f : frames) t << "frame " << frameTime << " " << f << "\n";
  }
  t << "i";
  for (int face = 0; face < 6; ++face) {
    const int b = 4 * face;
    const bool flip = faces[face][1] < 0;
    const int tri[6] = {b, flip ? b + 2 : b + 1, flip ? b + 1 : b + 2, b, flip ? b + 3 : b + 2, flip ? b + 2 : b + 3};
    for (int i : tri) t << " " << i;
  }
  t << "\n";
  return t.str();
}

// The front of a soup triangle (a, b, c) is the side (b - a) x (c - a) points to.
void AddTriangle(CollisionSoup& soup, const Vec& a, const Vec& b, const Vec& c) {
  const uint16_t first = (uint16_t)soup.verts.size();
  soup.verts.push_back(a);
  soup.verts.push_back(b);
  soup.verts.push_back(c);
  soup.tris.push_back({first, (uint16_t)(first + 1), (uint16_t)(first + 2)});
}

// A quad of corners a b c d, counter-clockwise seen from its front.
void AddQuad(CollisionSoup& soup, const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
  AddTriangle(soup, a, b, c);
  AddTriangle(soup, a, c, d);
}

// The top and the four sides of a box, facing out (the bottom is left out: it rests on
// something).
void AddBlock(CollisionSoup& soup, const Vec& lo, const Vec& hi) {
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  AddQuad(soup, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});  // top
  AddQuad(soup, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});  // -x
  AddQuad(soup, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});  // +x
  AddQuad(soup, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});  // -z
  AddQuad(soup, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});  // +z
}

// A wedge in the box whose top rises from the box's bottom at one end to its top at the
// end the direction names (0 +x, 1 -x, 2 +z, 3 -z): the slope, the high end's face and
// the two side triangles.
void AddWedge(CollisionSoup& soup, const Vec& lo, const Vec& hi, int direction) {
  // Built rising along +x in (u, v) = (x, z), then turned into place.
  const bool alongX = direction < 2, down = (direction & 1) != 0;
  const float u0 = alongX ? lo[0] : lo[2], u1 = alongX ? hi[0] : hi[2];
  const float v0 = alongX ? lo[2] : lo[0], v1 = alongX ? hi[2] : hi[0];
  const float y0 = lo[1], y1 = hi[1];
  // Rising towards -u mirrors u, and a wedge along z swaps the axes: each flips the
  // winding once.
  const bool flip = down != !alongX;
  auto at = [&](float u, float y, float v) -> Vec {
    const float uu = down ? u0 + u1 - u : u;
    return alongX ? Vec{uu, y, v} : Vec{v, y, uu};
  };
  auto quad = [&](const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
    if (flip)
      AddQuad(soup, a, d, c, b);
    else
      AddQuad(soup, a, b, c, d);
  };
  auto tri = [&](const Vec& a, const Vec& b, const Vec& c) {
    if (flip)
      AddTriangle(soup, a, c, b);
    else
      AddTriangle(soup, a, b, c);
  };
  quad(at(u0, y0, v0), at(u0, y0, v1), at(u1, y1, v1), at(u1, y1, v0));  // the slope
  quad(at(u1, y0, v0), at(u1, y1, v0), at(u1, y1, v1), at(u1, y0, v1));  // the high end
  tri(at(u0, y0, v0), at(u1, y1, v0), at(u1, y0, v0));                    // the low side
  tri(at(u0, y0, v1), at(u1, y0, v1), at(u1, y1, v1));                    // the high side
}

// A soup's triangles as mesh vertices, one flat-shaded vertex per corner, the texture
// projected along the axis each triangle faces most and repeated every `tile` units.
void AddSoupTriangles(const CollisionSoup& soup, float tile, MeshDataDesc* d) {
  std::vector<uint16_t>& indices = d->groups.back().indices;
  for (const auto& t : soup.tris) {
    const Vec& a = soup.verts[t[0]];
    const Vec& b = soup.verts[t[1]];
    const Vec& c = soup.verts[t[2]];
    const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& k : n) k = len > 0 ? k / len : 0;
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
    const int u = axis == 0 ? 2 : 0, v = axis == 1 ? 2 : 1;
    for (const Vec* p : {&a, &b, &c}) {
      MeshVertex x;
      for (int k = 0; k < 3; ++k) x.pos[k] = (*p)[k], x.nrm[k] = n[k];
      x.uv[0] = (*p)[u] / tile;
      x.uv[1] = -(*p)[v] / tile;
      indices.push_back((uint16_t)d->verts.size());
      d->verts.push_back(x);
    }
  }
}

// A sky sphere round the origin, seen from inside: the texture's first row at the top, its
// middle row at the horizon and its last row from 12 degrees below the horizon down, so
// that a ground seen to its end meets a ground-coloured haze.
void AddDome(float radius, MeshDataDesc* d) {
  // Elevations (degrees) and their rows (0 the first, 1 the last).
  static const float kRings[][2] = {{-90, 1},  {-12, 1},    {-4, 0.6f}, {0, 0.5f},   {6, 0.4667f},
                                    {15, 0.4167f}, {28, 0.3444f}, {45, 0.25f}, {65, 0.1389f}, {90, 0}};
  constexpr int kSegments = 24, kNumRings = (int)std::size(kRings);
  constexpr float kDeg = 3.14159265f / 180.0f;
  for (const auto& ring : kRings)
    for (int j = 0; j <= kSegments; ++j) {
      const float around = 360.0f * (float)j / kSegments * kDeg, up = ring[0] * kDeg;
      MeshVertex x;
      x.pos[0] = radius * std::cos(up) * std::cos(around);
      x.pos[1] = radius * std::sin(up);
      x.pos[2] = radius * std::cos(up) * std::sin(around);
      x.uv[0] = (float)j / kSegments;
      x.uv[1] = ring[1];
      d->verts.push_back(x);
    }
  std::vector<uint16_t>& indices = d->groups.back().indices;
  for (int k = 0; k + 1 < kNumRings; ++k)
    for (int j = 0; j < kSegments; ++j) {
      const uint16_t p = (uint16_t)(k * (kSegments + 1) + j), q = (uint16_t)(p + 1), r = (uint16_t)(p + kSegments + 1),
                     t = (uint16_t)(r + 1);
      indices.insert(indices.end(), {p, t, r, p, q, t});
    }
}

// Why a "set" of that kind and value cannot give the parameter (empty: it can); the word is
// the value as the record holds it. The bounds are the game's own (objects/componentbounds.h).
std::string SetFault(const InstanceProperty& p, const std::string& kind, const std::string& value) {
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
  std::memcpy(&f, &p.word, 4);
  char bounds[96];
  switch (e->kind) {
    case ComponentBound::kFloat:
      if (kind != "float") return "a float, not " + kind;
      if (!ComponentBound_HeldFloat(f)) return "no float a parameter holds (0, or 1e-10 to 1e10 in size), not " + value;
      std::snprintf(bounds, sizeof bounds, "lies in %g to %g", e->lo, e->hi);
      return refused ? bounds : "";
    case ComponentBound::kWord:
      return kind == "crc" || kind == "int" ? "" : "a name (crc) or its key (int), not " + kind;
    case ComponentBound::kFlag:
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

class Builder {
 public:
  explicit Builder(const LevelArchetypes* archetypes = nullptr) : mArchetypes(archetypes) {}
  bool Parse(const std::string& text);
  bool Build(LevelFiles* out);
  bool Find(const std::string& name, LevelInstance* out);
  std::string error;

 private:
  bool Fail(int line, const std::string& what) {
    error = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
    return false;
  }
  bool Statement(int line, const std::vector<std::string>& w);
  bool Number(int line, const std::string& s, float* v);
  bool Int(int line, const std::string& s, uint32_t* v);
  bool Colour(int line, const std::string& s, uint32_t* v);
  bool Options(int line, const std::vector<std::string>& w, size_t from, Instance* inst);
  // The instance's "set" and "add" against each other and against its archetype's components
  // (the instance described as "who").
  bool CheckComponents(int line, const std::string& who, const Instance& inst);
  // The messages the instances' components send, against what hears them.
  bool CheckMessages();
  bool AddCell(int line, const std::string& name, Vec lo, Vec hi);
  Cell* FindCell(const std::string& name) {
    auto it = mCellIndex.find(name);
    return it == mCellIndex.end() ? nullptr : &mCells[it->second];
  }
  bool Check();
  // Makes the bytes of every mesh the description names.
  bool BuildMeshes();
  void MakeLists();
  // The instance's box: its own, else its shape's, else a unit cube round it.
  void BoxOf(const Instance& inst, Vec* lo, Vec* hi) const;
  // Where the instance stands in the level: the world box round its box (its own or its
  // shape's; the unit cube only without a mesh) and its mesh, turned by its yaw, over the way
  // its slide takes it and, when it turns, all round its turn's axis.
  void ReachOf(const Instance& inst, Vec* lo, Vec* hi) const;
  ByteVec RomInstanceBytes(const Instance& inst) const;
  // The shape's collision blob (a soup's made from its triangles).
  const ByteVec& ShapeBytes(Shape& shape);

  const LevelArchetypes* mArchetypes;
  std::string mLevel;
  std::vector<Cell> mCells;
  std::map<std::string, size_t> mCellIndex;
  std::map<std::string, ByteVec> mTextures;
  std::set<std::string> mResident;  // textures the level's data set holds ("resident")
  std::map<std::string, Shape> mShapes;
  std::map<std::string, Mesh> mMeshes;
  std::vector<ShadeLight> mShade;  // the light baked into pre-lit meshes ("ambient", "sun")
  std::map<std::string, std::string> mIcons;  // archetype -> texture
  std::map<std::string, ByteVec> mPaths;      // built path tracks
  std::map<std::string, TrackDesc> mPathKeys;  // their keys as given
  std::vector<Instance> mInstances;
  std::set<std::string> mInstanceNames;
  std::vector<std::vector<size_t>> mEntries;  // per cell: the cells it can be entered from
  // The "aimap" statements as the AI map writer reads them, one line per description line
  // (blank for the others), so that its messages name the description's lines.
  std::string mAiMapText;
  bool mHasAiMap = false;
  aimap::Map mAiMap;
};

bool Builder::Number(int line, const std::string& s, float* v) {
  char* end = nullptr;
  *v = std::strtof(s.c_str(), &end);
  if (s.empty() || *end) return Fail(line, "\"" + s + "\" is not a number");
  // "nan", "inf" and what a float cannot hold ("1e999") are no value of the level.
  if (!std::isfinite(*v)) return Fail(line, "\"" + s + "\" is not a finite number");
  return true;
}

bool Builder::Int(int line, const std::string& s, uint32_t* v) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end || s[0] == '-' || n > 0xFFFFFFFFul) return Fail(line, "\"" + s + "\" is not a count");
  *v = (uint32_t)n;
  return true;
}

bool Builder::Colour(int line, const std::string& s, uint32_t* v) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(s.c_str(), &end, 16);
  if (s.size() != 8 || *end) return Fail(line, "\"" + s + "\" is not an RRGGBBAA colour");
  // RRGGBBAA to the writer's r | g << 8 | b << 16 | a << 24.
  *v = (uint32_t)((n >> 24) & 0xFF) | (uint32_t)((n >> 16) & 0xFF) << 8 | (uint32_t)((n >> 8) & 0xFF) << 16 |
       (uint32_t)(n & 0xFF) << 24;
  return true;
}

bool Builder::AddCell(int line, const std::string& name, Vec lo, Vec hi) {
  if (mCellIndex.count(name)) return Fail(line, "cell " + name + " is described twice");
  for (int k = 0; k < 3; ++k)
    if (!(lo[k] < hi[k])) return Fail(line, "cell " + name + " is an empty box");
  mCellIndex[name] = mCells.size();
  Cell c;
  c.name = name;
  c.lo = lo;
  c.hi = hi;
  c.neighboursLine = line;
  mCells.push_back(c);
  return true;
}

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
      if (!(l.inner >= 0 && l.outer > l.inner)) return Fail(line, "a light's outer radius lies beyond its inner one");
      if (l.outer > kMaxLightRadius) return Fail(line, "a light reaches 1000 units at most");
      l.present = true;
      i += 4;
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
      if (!inst->notes.empty() && !(n.time > inst->notes.back().time)) return Fail(line, "notes out of time order");
      if (w[i + 2] != "-") n.sound = w[i + 2];
      if (w[i + 3] != "-") n.message = w[i + 3];
      inst->notes.push_back(n);
      i += 4;
      continue;
    }
    if (w[i] == "box") {
      if (i + 6 >= w.size()) return Fail(line, "\"box\" needs its low and high corners");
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
      inst->textures.push_back(w[i + 1]);
      i += 3;
      continue;
    }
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
      if (!mInstanceNames.count(w[i + 1])) return Fail(line, "no instance " + w[i + 1] + " described before it");
      inst->parent = w[i + 1];
    } else {
      return Fail(line, "unknown option \"" + w[i] + "\"");
    }
    i += 2;
  }
  if (inst->slide && !inst->track.empty()) return Fail(line, "a slide and a track are both a position track");
  // The animator plays from the first key of all its tracks to the last: a note there stops
  // the play before it sounds (a note fires as the time passes it), so it must come before
  // the end of the instance's other tracks (or, with notes only, before its last note).
  if (!inst->notes.empty()) {
    float end = -1.0f;  // ticks
    if (inst->slide) end = std::max(end, 4800.0f * inst->slideTime);
    if (inst->turn) end = std::max(end, 4800.0f * inst->turnTime);
    if (!inst->track.empty()) {
      const TrackDesc& t = mPathKeys[inst->track];
      if (!t.keys.empty()) end = std::max(end, t.keys.back().time);
    }
    const float last = 4800.0f * inst->notes.back().time;
    if (end < 0.0f && inst->notes.size() > 1)
      return Fail(line, "the note at " + Seconds(inst->notes.back().time) +
                            " s is the last key of the instance's notes, where a play ends before it sounds");
    if (end >= 0.0f && last >= end)
      return Fail(line, "the note at " + Seconds(inst->notes.back().time) + " s comes at or after the end of the " +
                            "instance's slide, turn or track (" + Seconds(end / 4800.0f) +
                            " s), where a play ends before it sounds");
  }
  return true;
}

bool Builder::Statement(int line, const std::vector<std::string>& w) {
  const std::string& op = w[0];
  auto need = [&](size_t n) {
    if (w.size() >= n) return true;
    return Fail(line, "\"" + op + "\" needs " + std::to_string(n - 1) + " values");
  };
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
    for (int z = 0; z < (int)rows; ++z)
      for (int x = 0; x < (int)cols; ++x)
        if (!AddCell(line, name(x, z), {x * size, 0, z * size}, {(x + 1) * size, height, (z + 1) * size})) return false;
    for (int z = 0; z < (int)rows; ++z)
      for (int x = 0; x < (int)cols; ++x) {
        Cell* c = FindCell(name(x, z));
        for (int ring = 1; ring <= 2; ++ring)
          for (int dz = -ring; dz <= ring; ++dz)
            for (int dx = -ring; dx <= ring; ++dx) {
              const int nx = x + dx, nz = z + dz;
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
    Cell* c = w.size() > 1 ? FindCell(w[1]) : nullptr;
    if (!need(3)) return false;
    if (!c) return Fail(line, "no cell " + w[1]);
    if (!Int(line, w[2], &c->physical)) return false;
    c->neighbours.assign(w.begin() + 3, w.end());
    c->neighboursLine = line;
  } else if (op == "budget") {
    uint32_t create, release;
    if (!need(4) || !Int(line, w[2], &create) || !Int(line, w[3], &release)) return false;
    Cell* c = FindCell(w[1]);
    if (!c) return Fail(line, "no cell " + w[1]);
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
      if (!need(7)) return false;
      for (size_t i = 5; i < w.size(); ++i) {
        if (!Colour(line, w[i], &a)) return false;
        stops.push_back(a);
      }
      if (gradient) src.flags = 0x100;  // clamped: the rows do not wrap round
    } else {
      return Fail(line, "unknown texture pattern \"" + w[4] + "\"");
    }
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
    if (mShapes.count(w[1])) return Fail(line, "shape " + w[1] + " is described twice");
    CollisionData data;
    data.hulls.push_back(BoxHull(s.lo, s.hi));
    s.bytes = CollisionBlob(data);
    mShapes[w[1]] = s;
  } else if (op == "path") {
    if (!need(4)) return false;
    uint32_t type;
    if (!TrackTypeOf(w[2], &type)) return Fail(line, "\"" + w[2] + "\" is no key type");
    auto it = mPathKeys.find(w[1]);
    if (it != mPathKeys.end() && it->second.type != type) return Fail(line, "path " + w[1] + " mixes key types");
    TrackDesc& d = mPathKeys[w[1]];
    d.type = type;
    TrackKey key;
    if (!Number(line, w[3], &key.time)) return false;
    if (key.time < 0 || key.time > kMaxKeyTime) return Fail(line, "path " + w[1] + ": a key's time lies in 0 to 1000000");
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
    if (!BuildTrack(d, &bytes, &why)) return Fail(line, "path " + w[1] + ": " + why);
    mPaths[w[1]] = bytes;
  } else if (op == "soup") {
    if (!need(4)) return false;
    auto it = mShapes.find(w[1]);
    if (it != mShapes.end() && !it->second.isSoup) return Fail(line, "shape " + w[1] + " is described twice");
    Shape& s = mShapes[w[1]];
    s.isSoup = true;
    const std::string& kind = w[2];
    if (kind == "quad") {
      Vec c[4];
      if (!need(15)) return false;
      for (int i = 0; i < 4; ++i)
        if (!vec(3 + 3 * i, &c[i])) return false;
      AddQuad(s.soup, c[0], c[1], c[2], c[3]);
    } else if (kind == "block" || kind == "wedge") {
      Vec lo, hi;
      if (!need(kind == "block" ? 9 : 10) || !vec(3, &lo) || !vec(6, &hi)) return false;
      for (int k = 0; k < 3; ++k)
        if (!(lo[k] < hi[k])) return Fail(line, "soup " + w[1] + ": an empty " + kind);
      if (kind == "block") {
        AddBlock(s.soup, lo, hi);
      } else {
        static const char* const kDirections[4] = {"+x", "-x", "+z", "-z"};
        int direction = -1;
        for (int d = 0; d < 4; ++d)
          if (w[9] == kDirections[d]) direction = d;
        if (direction < 0) return Fail(line, "a wedge rises towards +x, -x, +z or -z, not \"" + w[9] + "\"");
        AddWedge(s.soup, lo, hi, direction);
      }
    } else {
      return Fail(line, "unknown soup part \"" + kind + "\"");
    }
    if (s.soup.verts.size() > 0xFFFF) return Fail(line, "soup " + w[1] + " has more than 65535 corners");
    for (size_t i = 0; i < s.soup.verts.size(); ++i)
      for (int k = 0; k < 3; ++k) {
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
    size_t at;
    if (w[2] == "box") {
      if (!need(9) || !vec(3, &m.lo) || !vec(6, &m.hi)) return false;
      at = 9;
    } else if (w[2] == "soup") {
      auto shape = mShapes.find(w[3]);
      if (shape == mShapes.end() || !shape->second.isSoup) return Fail(line, "no soup " + w[3]);
      m.kind = Mesh::kSoup;
      m.soup = w[3];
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
        for (i += 2; i < w.size() && mTextures.count(w[i]); ++i) m.frames.push_back(w[i]);
        if (m.frames.empty()) return Fail(line, "no texture " + w[i]);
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
        for (int k = 0; k < 3; ++k) l.colour[k] = (float)((c >> (8 * k)) & 0xFF) / 255.0f * (float)(c >> 24) / 255.0f;
        i += 7;
      } else {
        return Fail(line, "unknown mesh option \"" + w[i] + "\"");
      }
    }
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
    mShade.push_back(l);
  } else if (op == "archetype") {
    if (!need(4)) return false;
    if (w[2] != "icon") return Fail(line, "unknown archetype setting \"" + w[2] + "\"");
    if (!mTextures.count(w[3])) return Fail(line, "no texture " + w[3]);
    mIcons[w[1]] = w[3];
  } else if (op == "resident") {
    if (!need(2)) return false;
    for (size_t i = 1; i < w.size(); ++i) {
      if (!mTextures.count(w[i])) return Fail(line, "no texture " + w[i]);
      mResident.insert(w[i]);
    }
  } else if (op == "instance") {
    Instance inst;
    if (!need(6) || !vec(3, &inst.pos) || !Options(line, w, 6, &inst)) return false;
    inst.name = w[1];
    inst.archetype = w[2];
    inst.line = line;
    if (!CheckComponents(line, "instance " + inst.name, inst)) return false;
    if (!mInstanceNames.insert(inst.name).second) return Fail(line, "instance " + inst.name + " is described twice");
    for (Instance& p : mInstances)
      if (p.name == inst.parent) p.pieces.push_back(mInstances.size());
    mInstances.push_back(inst);
  } else if (op == "each") {
    Instance proto;
    Vec offset;
    // The cells after "except" get none.
    const auto except = std::find(w.begin(), w.end(), "except");
    const std::vector<std::string> options(w.begin(), except), skipped(except == w.end() ? except : except + 1, w.end());
    if (!need(6) || !vec(3, &offset) || !Options(line, options, 6, &proto)) return false;
    proto.archetype = w[2];
    if (!CheckComponents(line, "each " + w[1], proto)) return false;
    if (mCells.empty()) return Fail(line, "\"each\" before any cell");
    for (const std::string& name : skipped)
      if (!FindCell(name)) return Fail(line, "no cell " + name);
    for (const Cell& c : mCells) {
      if (std::find(skipped.begin(), skipped.end(), c.name) != skipped.end()) continue;
      Instance inst = proto;
      inst.name = w[1] + "_" + c.name;
      inst.archetype = w[2];
      for (int k = 0; k < 3; ++k) inst.pos[k] = c.lo[k] + offset[k];
      inst.line = line;
      if (!mInstanceNames.insert(inst.name).second) return Fail(line, "instance " + inst.name + " is described twice");
      mInstances.push_back(inst);
    }
  } else {
    return Fail(line, "unknown statement \"" + op + "\"");
  }
  return true;
}

bool Builder::CheckComponents(int line, const std::string& who, const Instance& inst) {
  const LevelArchetypes::Archetype* arch = nullptr;
  if (mArchetypes) {
    auto it = mArchetypes->archetypes.find(mArchetypes->Find(NameKey(inst.archetype)));
    if (it != mArchetypes->archetypes.end()) arch = &it->second;
    // The game makes no object of an archetype it has not read.
    if (!arch)
      return Fail(line, who + ": archetype " + inst.archetype +
                            " is in none of the archetype files, so the game makes no object of it");
  }
  for (size_t i = 0; i < inst.properties.size(); ++i) {
    const InstanceProperty& p = inst.properties[i];
    const std::string what = p.adds ? "add " + p.component + " " + p.type
                                    : "set " + p.component + " " + p.type + " " + p.param;
    for (size_t k = 0; k < i; ++k) {
      const InstanceProperty& q = inst.properties[k];
      if (q.component != p.component) continue;
      if (q.type != p.type)
        return Fail(line, what + ": component " + p.component + " is of type " + q.type +
                              " in the instance's earlier \"set\" or \"add\"");
      if (p.adds && q.adds) return Fail(line, what + ": the instance adds component " + p.component + " twice");
      if (!p.adds && !q.adds && Str_NameCrc(q.param.c_str()) == Str_NameCrc(p.param.c_str()))
        return Fail(line, what + ": the instance gives component " + p.component + "'s " + p.param +
                              " twice (the game takes the last)");
    }
    if (!mArchetypes) continue;
    const std::string where = "archetype " + arch->name + " (" + arch->file + " line " + std::to_string(arch->line) + ")";
    const LevelArchetypes::Component* same = nullptr;  // of the name
    const LevelArchetypes::Component* kin = nullptr;   // the first of the type
    for (const LevelArchetypes::Component& c : arch->components) {
      if (!same && c.name == NameKey(p.component)) same = &c;
      if (!kin && c.type == NameKey(p.type)) kin = &c;
    }
    if (same && p.adds) return Fail(line, what + ": " + where + " has a component " + p.component + " already");
    if (same && same->type != NameKey(p.type))
      return Fail(line, what + ": component " + p.component + " of " + where + " is of type " + same->typeText +
                            ", not " + p.type);
    if (same || p.adds) continue;
    bool added = false;
    for (size_t k = 0; k < i; ++k) added = added || (inst.properties[k].adds && inst.properties[k].component == p.component);
    if (added) continue;
    if (kin)
      return Fail(line, what + ": " + where + " has no component " + p.component + " (its " + p.type + " is named " +
                            kin->nameText + "): the record would add a second " + p.type + " (\"add " + p.component +
                            " " + p.type + "\" adds one)");
    return Fail(line, what + ": " + where + " has no component " + p.component + " and no " + p.type +
                          ": the record would add one (\"add " + p.component + " " + p.type + "\" adds it)");
  }
  return true;
}

bool Builder::CheckMessages() {
  if (!mArchetypes || !mArchetypes->scriptsRead) return true;
  // What the level's "set"s of parameters that listen name.
  std::set<uint32_t> levelHears;
  for (const Instance& inst : mInstances)
    for (const InstanceProperty& p : inst.properties)
      if (!p.adds && ComponentSend_Listens(NameKey(p.type), Str_NameCrc(p.param.c_str()))) levelHears.insert(p.word);
  auto heard = [&](uint32_t message) {
    return !message || ComponentSend_HeardByCode(message) || mArchetypes->hears.count(message) ||
           levelHears.count(message) || mArchetypes->scriptHears.count(message);
  };
  std::set<int> checked;  // the lines checked: the instances of an "each" are alike
  for (const Instance& inst : mInstances) {
    if (!checked.insert(inst.line).second) continue;
    const LevelArchetypes::Archetype& arch = mArchetypes->archetypes.at(mArchetypes->Find(NameKey(inst.archetype)));
    // The instance's components: its archetype's, then those it adds.
    struct Part {
      uint32_t name, type;
      std::string nameText, typeText;
      const LevelArchetypes::Component* rows;  // null for an added one
    };
    std::vector<Part> parts;
    for (const LevelArchetypes::Component& c : arch.components)
      parts.push_back({c.name, c.type, c.nameText, c.typeText, &c});
    for (const InstanceProperty& p : inst.properties)
      if (p.adds) parts.push_back({NameKey(p.component), NameKey(p.type), p.component, p.type, nullptr});
    // The notes of its animator.
    for (const InstanceNote& n : inst.notes)
      if (!n.message.empty() && !heard(NameKey(n.message)))
        return Fail(inst.line, "instance " + inst.name + ": its note at " + Seconds(n.time) + " s sends '" + n.message +
                                   "', which nothing hears: no parameter that listens (of the archetype files or the " +
                                   "level's \"set\"s), no script's test of its message and none of the game's own " +
                                   "code names it");
    for (const Part& part : parts) {
      for (size_t k = 0; k < kComponentSendCount; ++k) {
        const ComponentSend& send = kComponentSends[k];
        if (ComponentSend_TypeKey(send) != part.type) continue;
        const uint32_t key = ComponentSend_NameKey(send);
        auto fail = [&](const std::string& text, const std::string& from) {
          return Fail(inst.line, "instance " + inst.name + ": component " + part.nameText + " (" + part.typeText +
                                     ") sends " + send.name + " '" + text + "' (" + from +
                                     "), which nothing hears: no parameter that listens " +
                                     "(of the archetype files or the level's \"set\"s), no script's test of its " +
                                     "message and none of the game's own code names it");
        };
        const InstanceProperty* set = nullptr;
        for (const InstanceProperty& p : inst.properties)
          if (!p.adds && NameKey(p.component) == part.name && Str_NameCrc(p.param.c_str()) == key) set = &p;
        if (set) {
          if (!heard(set->word)) return fail(set->value, "its \"set\"");
          continue;
        }
        if (!part.rows) continue;
        auto names = part.rows->names.find(key);
        if (names == part.rows->names.end()) continue;
        for (const LevelArchetypes::Name& n : names->second)
          if (n.column == send.column && !heard(n.word))
            return fail(n.text, "archetype " + arch.name + ", " + arch.file + " line " + std::to_string(arch.line));
      }
    }
  }
  return true;
}

bool Builder::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::vector<std::string> w = vaps::StatementWords(raw);
    if (!w.empty() && w[0] == "aimap") {
      mAiMapText += raw.substr(raw.find("aimap") + 5) + "\n";
      mHasAiMap = true;
      continue;
    }
    mAiMapText += "\n";
    if (!w.empty() && !Statement(line, w)) return false;
  }
  if (mLevel.empty()) return Fail(line, "no \"level\" statement");
  if (mCells.empty()) return Fail(line, "no cell");
  return Check();
}

bool Builder::BuildMeshes() {
  for (auto& [name, m] : mMeshes) {
    std::string why;
    if (m.kind == Mesh::kBox && !m.prelit) {
      if (!BuildMeshDataFromText(BoxMeshDataText(m.lo, m.hi, m.texture, m.frames, m.frameTime), &m.data, &why) ||
          !BuildMeshFromText("mesh\ndata " + name + "_data\n", &m.mesh, &why))
        return Fail(m.line, "mesh " + name + ": " + why);
      continue;
    }
    if (m.prelit && mShade.empty()) return Fail(m.line, "mesh " + name + " is pre-lit, but the level has no \"ambient\" or \"sun\"");
    MeshDataDesc d;
    d.arrays = 9;  // positions and texture coordinates
    d.kind = m.prelit ? 0x10000 : 0;
    d.groups.emplace_back();
    d.groups.back().texture = NameKey(m.texture);
    if (m.kind == Mesh::kBox) {
      const float centre[3] = {(m.lo[0] + m.hi[0]) / 2, (m.lo[1] + m.hi[1]) / 2, (m.lo[2] + m.hi[2]) / 2};
      const float size[3] = {m.hi[0] - m.lo[0], m.hi[1] - m.lo[1], m.hi[2] - m.lo[2]};
      if (!AddBox(&d, centre, size, 1.0f / m.tile, &why)) return Fail(m.line, "mesh " + name + ": " + why);
    } else if (m.kind == Mesh::kSoup) {
      const CollisionSoup& soup = mShapes.at(m.soup).soup;
      if (soup.tris.size() * 3 > 0x10000) return Fail(m.line, "mesh " + name + " has more than 65536 corners");
      AddSoupTriangles(soup, m.tile, &d);
    } else {
      AddDome(m.radius, &d);
    }
    if (!m.frames.empty()) {
      MeshGroup& g = d.groups.back();
      g.animFirst = 0;
      g.animCount = (uint8_t)(m.frames.size() + 1);
      d.anim.push_back({m.frameTime, NameKey(m.texture)});
      for (const std::string& f : m.frames) d.anim.push_back({m.frameTime, NameKey(f)});
    }
    MeshDesc md;
    md.meshData = NameKey(name + "_data");
    if (m.prelit) {
      md.extLights = true;  // the colour sets' flag
      md.colourSets.push_back(BakeColours(d.verts, mShade, 255));
      // Following an external light: the set while it is off, then the set while it is on.
      if (!m.extLight.empty()) {
        md.lightIds.push_back(NameKey(m.extLight));
        std::vector<ShadeLight> lit = mShade;
        lit.push_back(m.extPoint);
        md.colourSets.push_back(BakeColours(d.verts, lit, 255));
      }
    }
    if (!BuildMeshData(d, &m.data, &why) || !BuildMesh(md, &m.mesh, &why)) return Fail(m.line, "mesh " + name + ": " + why);
    if (m.kind == Mesh::kDome) {
      // The game draws a sky round the eye: the camera must see all of its mesh's sphere.
      float sphere[4], inner, outer;
      for (int k = 0; k < 4; ++k) {
        const uint32_t u = GetU32(m.data, offsetof(Mesh3dData, sphere) + 4 * k);
        std::memcpy(&sphere[k], &u, 4);
      }
      Skydome_SphereReach(sphere, &inner, &outer);
      if (const char* fault = Skydome_ReachFault(inner, outer, kCamNearZ, kCamFarZ)) {
        char text[320];
        std::snprintf(text, sizeof text, "the dome %s of radius %g %s (the camera sees from %g to %g; a sky lies "
                      "from %g to below %g)", name.c_str(), m.radius, fault, kCamNearZ, kCamFarZ,
                      kSkydomeNearFactor * kCamNearZ, kCamFarZ);
        return Fail(m.line, text);
      }
    }
  }
  return true;
}

bool Builder::Check() {
  // A mesh that follows an external light names an instance whose light is a group.
  for (const auto& mesh : mMeshes) {
    const std::string& light = mesh.second.extLight;
    if (light.empty()) continue;
    const auto group = std::find_if(mInstances.begin(), mInstances.end(), [&](const Instance& inst) {
      return inst.name == light && inst.light.present && inst.light.group;
    });
    if (group == mInstances.end())
      return Fail(mesh.second.line, "mesh " + mesh.first + " follows light " + light + ", which no instance's light group is");
  }
  if (!BuildMeshes()) return false;
  for (Cell& c : mCells) {
    if (c.neighbours.size() > kLevelMaxNeighbours)
      return Fail(c.neighboursLine, "cell " + c.name + " has " + std::to_string(c.neighbours.size()) +
                                        " neighbours, at most 40");
    if (c.physical > c.neighbours.size())
      return Fail(c.neighboursLine, "cell " + c.name + " has more physical neighbours than neighbours");
    std::set<std::string> seen;
    for (const std::string& n : c.neighbours) {
      if (!FindCell(n)) return Fail(c.neighboursLine, "cell " + c.name + ": no neighbour cell " + n);
      if (n == c.name || !seen.insert(n).second)
        return Fail(c.neighboursLine, "cell " + c.name + " lists " + n + " twice or itself");
    }
  }
  if (mInstances.size() > 0xFFFF) return Fail(mInstances.back().line, "more than 65535 instances");
  for (size_t i = 0; i < mInstances.size(); ++i) {
    const Instance& inst = mInstances[i];
    if (!inst.parent.empty()) continue;  // it stands in its maker's frame
    Cell* home = nullptr;
    for (Cell& c : mCells) {
      bool inside = true;
      for (int k = 0; k < 3; ++k) inside = inside && inst.pos[k] >= c.lo[k] && inst.pos[k] < c.hi[k];
      if (inside) {
        home = &c;
        break;
      }
    }
    if (!home) return Fail(inst.line, "instance " + inst.name + " lies in no cell");
    home->instances.push_back(i);
    mInstances[i].cell = home->name;
  }
  if (mHasAiMap) {
    std::string why;
    if (!aimap::Parse(mAiMapText, &mAiMap, &why) || !aimap::Check(mAiMap, &why)) return Fail(0, "AI map: " + why);
    // A start marker names the AI map block whose box holds it.
    for (Instance& inst : mInstances) {
      if (!inst.start) continue;
      for (const aimap::Cell& c : mAiMap.cells) {
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && inst.pos[k] >= c.box[k] && inst.pos[k] < c.box[k + 3];
        if (inside) {
          inst.mapBlock = aimap::BlockKey(c.name);
          break;
        }
      }
    }
  }
  return CheckMessages();
}

void AddOnce(std::vector<uint32_t>& list, uint32_t key) {
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

bool Holds(const std::vector<uint32_t>& list, uint32_t key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

void Builder::MakeLists() {
  // A resident texture is in the level's data set, loaded with it: no cell lists it.
  auto addTexture = [&](Cell& c, const std::string& t) {
    if (!mResident.count(t)) AddOnce(c.lists[kTextures], NameKey(t));
  };
  auto physicalOf = [&](const Cell& c) {
    std::vector<const Cell*> physical = {&c};
    for (uint32_t i = 0; i < c.physical; ++i) physical.push_back(FindCell(c.neighbours[i]));
    return physical;
  };
  // Every cell an instance reaches lists it, not only the one that holds its origin: a long
  // piece (a street's paving) is drawn wherever the viewer stands beside any part of it. The
  // grid keeps one object for it however many cells list it (its use count counts them).
  std::vector<Vec> reachLo(mInstances.size()), reachHi(mInstances.size());
  for (size_t row = 0; row < mInstances.size(); ++row)
    if (mInstances[row].parent.empty()) ReachOf(mInstances[row], &reachLo[row], &reachHi[row]);
  // Across the ground the reach lies in the cell by more than the cell's edge; upright, what
  // stands on the cell's floor or hangs from its ceiling is in it.
  auto reaches = [&](const Cell& c, size_t row) {
    for (int k = 0; k < 3; ++k) {
      const float lo = reachLo[row][k], hi = reachHi[row][k];
      if (k == 1 ? lo > c.hi[k] || hi < c.lo[k] : lo >= c.hi[k] || hi <= c.lo[k]) return false;
    }
    return true;
  };
  for (Cell& c : mCells) {
    c.reached.clear();
    for (size_t row = 0; row < mInstances.size(); ++row) {
      if (!mInstances[row].parent.empty()) continue;  // it stands in its maker's frame
      if (reaches(c, row) || std::find(c.instances.begin(), c.instances.end(), row) != c.instances.end())
        c.reached.push_back(row);
    }
  }
  // What a cell's views list: what is seen from it, what reaches into it and what reaches
  // into its physical neighbours.
  for (Cell& c : mCells) {
    c.seen.clear();
    for (const Cell* p : physicalOf(c))
      for (size_t row : p->reached)
        if (std::find(c.seen.begin(), c.seen.end(), row) == c.seen.end()) c.seen.push_back(row);
  }
  // Every physical cell creates what its views list, so standing in a cell needs the
  // instances seen from it and from each of its physical neighbours.
  for (Cell& c : mCells) {
    AddOnce(c.lists[kCells], NameKey(c.name));
    for (const std::string& n : c.neighbours) AddOnce(c.lists[kCells], NameKey(n));
    for (const Cell* p : physicalOf(c))
      for (size_t seenRow : p->seen) {
        // A maker's pieces (and theirs) are loaded with it, for it to make them.
        std::vector<size_t> rows = {seenRow};
        for (size_t k = 0; k < rows.size(); ++k)
          rows.insert(rows.end(), mInstances[rows[k]].pieces.begin(), mInstances[rows[k]].pieces.end());
        for (size_t row : rows) {
          const Instance& inst = mInstances[row];
          AddOnce(c.lists[kInstances], NameKey(inst.name));
          if (!inst.shape.empty()) AddOnce(c.lists[kCollision], NameKey(inst.shape));
          if (!inst.mesh.empty()) {
            AddOnce(c.lists[kMeshes], NameKey(inst.mesh));
            AddOnce(c.lists[kMeshData], NameKey(inst.mesh + "_data"));
            addTexture(c, mMeshes.at(inst.mesh).texture);
            for (const std::string& f : mMeshes.at(inst.mesh).frames) addTexture(c, f);
          }
          for (const std::string& t : inst.textures) addTexture(c, t);
          auto icon = mIcons.find(inst.archetype);
          if (icon != mIcons.end()) addTexture(c, icon->second);
        }
      }
  }
  mEntries.assign(mCells.size(), {});
  for (size_t e = 0; e < mCells.size(); ++e)
    for (uint32_t i = 0; i < mCells[e].physical; ++i) mEntries[mCellIndex[mCells[e].neighbours[i]]].push_back(e);
  // Stepping into a cell without diff data loads nothing: the cells it is entered from
  // hold what it needs beforehand.
  for (size_t i = 0; i < mCells.size(); ++i) {
    if (!(mCells[i].flags & kNoDiffData)) continue;
    for (size_t e : mEntries[i])
      for (uint32_t k = 0; k < kCellRecordLists; ++k)
        for (uint32_t key : mCells[i].lists[k]) AddOnce(mCells[e].lists[k], key);
  }
}

void Builder::BoxOf(const Instance& inst, Vec* lo, Vec* hi) const {
  *lo = {-0.5f, -0.5f, -0.5f}, *hi = {0.5f, 0.5f, 0.5f};
  if (!inst.shape.empty()) *lo = mShapes.at(inst.shape).lo, *hi = mShapes.at(inst.shape).hi;
  if (inst.hasBox) *lo = inst.boxLo, *hi = inst.boxHi;
}

void Builder::ReachOf(const Instance& inst, Vec* lo, Vec* hi) const {
  Vec boxLo, boxHi;
  BoxOf(inst, &boxLo, &boxHi);
  if (!inst.mesh.empty()) {
    const Mesh& m = mMeshes.at(inst.mesh);
    Vec meshLo = m.lo, meshHi = m.hi;
    if (m.kind == Mesh::kSoup) meshLo = mShapes.at(m.soup).lo, meshHi = mShapes.at(m.soup).hi;
    if (m.kind == Mesh::kDome) meshLo = {-m.radius, -m.radius, -m.radius}, meshHi = {m.radius, m.radius, m.radius};
    // Its mesh, and its box unless that is only the unit cube of what has none.
    const bool ownBox = inst.hasBox || !inst.shape.empty();
    for (int k = 0; k < 3; ++k) {
      boxLo[k] = ownBox ? std::min(boxLo[k], meshLo[k]) : meshLo[k];
      boxHi[k] = ownBox ? std::max(boxHi[k], meshHi[k]) : meshHi[k];
    }
  }
  // Turned by its yaw about +y (as its record's orientation turns it): x cos a - z sin a,
  // x sin a + z cos a.
  const double a = inst.yaw * 3.14159265358979 / 180.0, cosA = std::cos(a), sinA = std::sin(a);
  Vec low = {0, 0, 0}, high = {0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const double x = corner & 1 ? boxHi[0] : boxLo[0], y = corner & 2 ? boxHi[1] : boxLo[1],
                 z = corner & 4 ? boxHi[2] : boxLo[2];
    const Vec p = {(float)(x * cosA - z * sinA), (float)y, (float)(x * sinA + z * cosA)};
    for (int k = 0; k < 3; ++k) {
      low[k] = corner ? std::min(low[k], p[k]) : p[k];
      high[k] = corner ? std::max(high[k], p[k]) : p[k];
    }
  }
  // A turn sweeps each corner round a circle about the axis: along each world axis, the
  // circle's centre give or take its radius times the sine of the angle to the axis.
  if (inst.turn) {
    const double ax = inst.turnAxis[0], ay = inst.turnAxis[1], az = inst.turnAxis[2];
    const double len = std::sqrt(ax * ax + ay * ay + az * az), u[3] = {ax / len, ay / len, az / len};
    for (int corner = 0; corner < 8; ++corner) {
      const double c[3] = {corner & 1 ? boxHi[0] : boxLo[0], corner & 2 ? boxHi[1] : boxLo[1],
                           corner & 4 ? boxHi[2] : boxLo[2]};
      const double along = c[0] * u[0] + c[1] * u[1] + c[2] * u[2];
      const double radius = std::sqrt(std::max(0.0, c[0] * c[0] + c[1] * c[1] + c[2] * c[2] - along * along));
      for (int k = 0; k < 3; ++k) {
        const double reach = radius * std::sqrt(std::max(0.0, 1.0 - u[k] * u[k]));
        low[k] = std::min(low[k], (float)(along * u[k] - reach));
        high[k] = std::max(high[k], (float)(along * u[k] + reach));
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    const float by = inst.slide ? inst.slideBy[k] : 0.0f;
    (*lo)[k] = inst.pos[k] + low[k] + std::min(by, 0.0f);
    (*hi)[k] = inst.pos[k] + high[k] + std::max(by, 0.0f);
  }
}

ByteVec Builder::RomInstanceBytes(const Instance& inst) const {
  Vec lo, hi;
  BoxOf(inst, &lo, &hi);
  Bytes b;
  b.U32(NameKey(inst.name)).U32(0).U32(0).U32(inst.mission.empty() ? 0 : NameKey(inst.mission));
  b.Zeros(8).U32(NameKey(inst.archetype));
  b.F32(inst.pos[0]).F32(inst.pos[1]).F32(inst.pos[2]);
  const double half = inst.yaw * 3.14159265358979 / 360.0;
  b.F32(0).F32((float)std::sin(half)).F32(0).F32((float)std::cos(half));
  b.Zeros(20).F32(inst.priority);
  b.F32(lo[0]).F32(lo[1]).F32(lo[2]).F32(hi[0]).F32(hi[1]).F32(hi[2]);
  Bytes entries;
  if (!inst.mesh.empty()) entries.U32(0).U32(4).U32(NameKey(inst.mesh)).U32(NameKey(inst.mesh));
  if (!inst.shape.empty()) entries.U32(2).U32(4).U32(NameKey(inst.shape)).U32(NameKey(inst.shape));
  if (inst.light.present) entries.Raw(LightEntry(inst.light));
  if (inst.tree.particles) entries.Raw(TreeEntry(inst.tree));
  // A start marker's cell information: its grid cell and its AI map block (0: none).
  if (inst.start) entries.U32(19).U32(4).U32(NameKey(inst.cell)).U32(inst.mapBlock);
  if (inst.slide) entries.Raw(SlideEntry(inst));
  if (!inst.track.empty()) {
    const ByteVec& track = mPaths.at(inst.track);
    entries.U32(21).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  }
  if (inst.turn) entries.Raw(TurnEntry(inst));
  if (!inst.notes.empty()) entries.Raw(NotesEntry(inst.notes));
  if (!inst.properties.empty()) entries.Raw(ComponentEntry(inst.properties));
  // Its path: the track as the entry's payload.
  if (!inst.path.empty()) {
    const ByteVec& track = mPaths.at(inst.path);
    entries.U32(24).U32(2 + (uint32_t)track.size() / 4).Raw(track);
  }
  // Its pieces: their names, which it makes when it asks for its children.
  if (!inst.pieces.empty()) {
    entries.U32(20).U32(3 + (uint32_t)inst.pieces.size()).U32((uint32_t)inst.pieces.size());
    for (size_t row : inst.pieces) entries.U32(NameKey(mInstances[row].name));
  }
  b.U32((uint32_t)entries.Size() / 4).Raw(entries.bytes);
  return b.bytes;
}

const ByteVec& Builder::ShapeBytes(Shape& shape) {
  if (shape.isSoup && shape.bytes.empty()) {
    CollisionData data;
    data.soups.push_back(shape.soup);
    shape.bytes = CollisionBlob(data);
  }
  return shape.bytes;
}

bool Builder::Find(const std::string& name, LevelInstance* out) {
  for (const Instance& inst : mInstances) {
    if (inst.name != name) continue;
    out->pos = inst.pos;
    out->archetype = inst.archetype;
    Vec lo, hi;
    BoxOf(inst, &lo, &hi);
    for (int k = 0; k < 3; ++k) out->boxLo[k] = lo[k], out->boxHi[k] = hi[k];
    out->priority = inst.priority;
    out->shape.clear();
    if (!inst.shape.empty()) out->shape = ShapeBytes(mShapes.at(inst.shape));
    out->mesh.clear();
    out->meshData.clear();
    if (!inst.mesh.empty()) out->mesh = mMeshes.at(inst.mesh).mesh, out->meshData = mMeshes.at(inst.mesh).data;
    out->light.clear();
    if (inst.light.present) out->light = LightEntry(inst.light);
    out->path.clear();
    if (!inst.path.empty()) out->path = mPaths.at(inst.path);
    out->mapBlock = inst.start ? inst.mapBlock : 0;
    out->components = inst.properties.empty() ? ByteVec() : ComponentEntry(inst.properties);
    out->notes = inst.notes.empty() ? ByteVec() : NotesEntry(inst.notes);
    out->missionId = GetU32(RomInstanceBytes(inst), 12);  // as its record holds it
    return true;
  }
  return Fail(0, "no instance " + name);
}

bool Builder::Build(LevelFiles* out) {
  MakeLists();
  out->name = mLevel;

  // The per-type files.
  StreamFileWriter files[8];
  std::map<std::pair<uint32_t, uint32_t>, ByteVec> records;  // (list kind, key) -> record
  std::vector<uint32_t> sizes;
  auto put = [&](int file, uint32_t list, uint32_t key, const ByteVec& bytes) {
    files[file].Add(key, bytes);
    records[{list, key}] = bytes;
    sizes.push_back((uint32_t)((bytes.size() + kRecordUnit - 1) / kRecordUnit * kRecordUnit));
  };
  for (const Instance& inst : mInstances) put(0, kInstances, NameKey(inst.name), RomInstanceBytes(inst));
  DatasetWriter ds;
  for (const auto& t : mTextures) {
    if (mResident.count(t.first))
      ds.Section(kDatasetTextures).Add(NameKey(t.first), t.second);
    else
      put(3, kTextures, NameKey(t.first), t.second);
  }
  for (auto& s : mShapes) put(6, kCollision, NameKey(s.first), ShapeBytes(s.second));
  for (const auto& m : mMeshes) {
    put(1, kMeshes, NameKey(m.first), m.second.mesh);
    put(2, kMeshData, NameKey(m.first + "_data"), m.second.data);
  }

  std::vector<CellRecord> cellRecords(mCells.size());
  for (size_t i = 0; i < mCells.size(); ++i) {
    const Cell& c = mCells[i];
    CellRecord& r = cellRecords[i];
    for (const std::string& n : c.neighbours) r.neighbours.push_back(NameKey(n));
    r.physicalNeighbours = (uint8_t)c.physical;
    r.createPerFrame = c.create;
    r.releasePerFrame = c.release;
    r.flags = c.flags;
    r.planes = {{-1, 0, 0, -c.lo[0]}, {1, 0, 0, c.hi[0]},  {0, -1, 0, -c.lo[1]},
                {0, 1, 0, c.hi[1]},   {0, 0, -1, -c.lo[2]}, {0, 0, 1, c.hi[2]}};
    r.views.assign(kViews, {});
    const float cx = (c.lo[0] + c.hi[0]) / 2, cz = (c.lo[2] + c.hi[2]) / 2;
    for (size_t row : c.seen) {
      // A view lists what reaches its side of the cell's centre.
      Vec lo, hi;
      ReachOf(mInstances[row], &lo, &hi);
      const bool side[kViews] = {hi[0] >= cx, hi[2] >= cz, lo[0] <= cx, lo[2] <= cz};
      for (uint32_t v = 0; v < kViews; ++v)
        if (side[v]) r.views[v].push_back((uint16_t)row);
    }
    for (uint32_t k = 0; k < kCellRecordLists; ++k) {
      std::vector<uint32_t> diff, release;
      for (size_t e : mEntries[i]) {
        const std::vector<uint32_t>& from = mCells[e].lists[k];
        for (uint32_t key : c.lists[k])
          if (!Holds(from, key)) AddOnce(diff, key);
        for (uint32_t key : from)
          if (!Holds(c.lists[k], key)) AddOnce(release, key);
      }
      // The diff part in the order of the complete list.
      std::vector<uint32_t> ordered;
      for (uint32_t key : c.lists[k])
        if (Holds(diff, key)) ordered.push_back(key);
      r.diff[k] = (uint16_t)ordered.size();
      r.loads[k] = ordered;
      r.loads[k].insert(r.loads[k].end(), c.lists[k].begin(), c.lists[k].end());
      r.releases[k] = release;
    }
    put(4, kCells, NameKey(c.name), CellRecordBytes(r));
  }

  std::string why;
  for (int f = 0; f < 7; ++f)
    if (!StreamFileFromBlob(files[f].Build(), &out->streams[kLevelStreamSuffixes[f]], &why))
      return Fail(0, std::string(kLevelStreamSuffixes[f]) + ": " + why);

  // The AI map blocks, when the level has an AI map (else "_a" stays empty).
  if (mHasAiMap && !aimap::BuildStreamFile(mAiMap, &out->streams["_a"], &why)) return Fail(0, "_a: " + why);

  // The duplicated-data file: per cell a block per cell it is entered from, then the start.
  DuplFileWriter dupl;
  for (const auto& r : records) dupl.AddRecord(kListDuplKind[r.first.first], r.first.second, r.second);
  for (size_t i = 0; i < mCells.size(); ++i) {
    const Cell& c = mCells[i];
    auto block = [&](uint32_t origin, const Lists* from) {
      DuplFileWriter::Tables tables;
      for (uint32_t k = 0; k < kCellRecordLists; ++k)
        for (uint32_t key : c.lists[k])
          if (!from || !Holds((*from)[k], key)) tables[kListDuplKind[k]].push_back(key);
      dupl.AddBlock(NameKey(c.name), origin, tables);
    };
    for (size_t e : mEntries[i]) block(NameKey(mCells[e].name), &mCells[e].lists);
    block(0, nullptr);
  }
  if (!dupl.Build(&out->streams["_s"], &why)) return Fail(0, "_s: " + why);

  // The grid definition: the instance rows, then one block statistic per record size
  // (in 128-byte units) with the number of streamed records of that size.
  std::map<uint32_t, uint32_t> bins;
  for (uint32_t s : sizes) ++bins[s];
  Bytes grid;
  grid.U32((uint32_t)mInstances.size()).U32(0).U16((uint16_t)bins.size()).U8(1).U8(0).U32(0);
  for (const Instance& inst : mInstances) grid.U32(NameKey(inst.name)).U32(0).U32(0);
  for (const auto& bin : bins) grid.U32(bin.first).U16((uint16_t)std::min<uint32_t>(bin.second, 0xFFFF)).U16(0);
  ds.Section(5).Add(NameKey(mLevel), grid.bytes);
  out->dataset = ds.Build();
  return true;
}

}  // namespace

uint32_t LevelArchetypes::Find(uint32_t name) const {
  // Renames chain, as the game follows them (kArchetypeMaxRenames steps at most).
  for (int step = 0; step <= kArchetypeMaxRenames; ++step) {
    if (archetypes.count(name)) return name;
    auto it = renames.find(name);
    if (it == renames.end()) return name;
    name = it->second;
  }
  return name;
}

namespace {

// A row's attributes as written, white space run together, for telling two rows apart.
std::string RowText(const char* keyword, const char* attributes) {
  std::string out = keyword;
  bool space = true;
  for (const char* p = attributes; *p; ++p) {
    const bool blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
    if (blank) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    out += *p;
    space = false;
  }
  while (!out.empty() && (out.back() == '/' || out.back() == ' ')) out.pop_back();
  return out;
}

// Whether two archetypes of a name give the same rows.
bool SameRows(const LevelArchetypes::Archetype& a, const LevelArchetypes::Archetype& b) {
  if (a.attributes != b.attributes || a.components.size() != b.components.size()) return false;
  for (size_t i = 0; i < a.components.size(); ++i) {
    const LevelArchetypes::Component& x = a.components[i];
    const LevelArchetypes::Component& y = b.components[i];
    if (x.name != y.name || x.type != y.type || x.rows != y.rows) return false;
  }
  return true;
}

}  // namespace

bool ReadLevelArchetypes(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error) {
  if (text.size() >= 4 && GetU32(ByteVec(text.begin(), text.begin() + 4), 0) == kCompiledFormMagic) {
    *error = file + ": a compiled archetype file; the writer reads the text form";
    return false;
  }
  if (text.find("<archetypes") == std::string::npos) {
    *error = file + ": no <archetypes> in it, not an archetype file";
    return false;
  }
  enum : u32 {
    kArchetype,
    kArchetypeEnd,
    kComponent,
    kComponentEnd,
    kRename,
    kWord,   // a parameter row of one word
    kOther,  // another parameter row
    kList,
    kItem,
    kListEnd,
    kTable,
    kColumn,
    kCell,
    kColumnEnd,
    kTableEnd,
  };
  static const XMLKeyword kRows[] = {{kArchetype, "archetype"},
                                     {kArchetypeEnd, "/archetype"},
                                     {kComponent, "component"},
                                     {kComponentEnd, "/component"},
                                     {kRename, "rename"},
                                     {kWord, "crc32"},
                                     {kWord, "int"},
                                     {kWord, "texture"},
                                     {kOther, "float"},
                                     {kOther, "bool"},
                                     {kOther, "color"},
                                     {kOther, "markpos"},
                                     {kOther, "markmtx"},
                                     {kOther, "boundbox"},
                                     {kOther, "vector"},
                                     {kOther, "string32"},
                                     {kList, "list"},
                                     {kItem, "item"},
                                     {kListEnd, "/list"},
                                     {kTable, "multilist"},
                                     {kColumn, "mllist"},
                                     {kCell, "mlitem"},
                                     {kColumnEnd, "/mllist"},
                                     {kTableEnd, "/multilist"},
                                     {XML_KEYWORD_END, nullptr}};
  // The reader's own lines (a row cut short, text outside a tag) name the file.
  ReportFileScope named(file.c_str());
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, text.data(), (int)text.size());
  xml->flags = XML_FLAG_LOWERCASE;
  char name[XML_BUFFER_SIZE], other[XML_BUFFER_SIZE];
  // The open archetype, its own component rows' lines (by component) and parameter rows'
  // lines (by component and parameter), and the open component, parameter, list and table.
  std::unique_ptr<LevelArchetypes::Archetype> arch;
  uint32_t archName = 0;
  std::map<uint32_t, int> componentLines;
  std::map<std::pair<uint32_t, uint32_t>, int> paramLines;
  LevelArchetypes::Component* component = nullptr;
  uint32_t param = 0;
  bool list = false, table = false;
  int column = 0;
  bool crcColumn = false;
  std::string fault;
  auto closes = [&] { return xml->opened > 0 && xml->closed >= xml->opened; };
  auto where = [&](int line) { return file + " line " + std::to_string(line) + ": archetype " + arch->name; };
  // A name a parameter row gives, and what the files' listeners hear.
  auto give = [&](int col, uint32_t word, const std::string& value) {
    component->names[param].push_back({col, word, value});
    if (col < 0 && word && ComponentSend_Listens(component->type, param)) out->hears.insert(word);
  };
  auto close = [&] {
    if (arch) {
      auto old = out->archetypes.find(archName);
      if (old != out->archetypes.end() && !SameRows(old->second, *arch)) {
        fault = file + " line " + std::to_string(arch->line) + ": archetype " + arch->name +
                " is given again with other rows than in " + old->second.file + " line " +
                std::to_string(old->second.line) + " (the game takes the later one)";
        return;
      }
      out->archetypes[archName] = *arch;
    }
    arch.reset();
    component = nullptr;
    list = table = false;
  };
  while (fault.empty() && XML_GetRow(xml.get(), kRows)) {
    const int line = (int)xml->rowLine;
    switch (xml->rowId) {
      case kRename:
        XML_Tag1z(xml.get(), "from", name, true);
        XML_Tag1z(xml.get(), "to", other, true);
        out->renames.emplace(Str_NameCrc(name), Str_NameCrc(other));
        break;
      case kArchetype: {
        if (arch) break;
        arch = std::make_unique<LevelArchetypes::Archetype>();
        arch->file = file;
        arch->line = line;
        arch->attributes = RowText("", xml->attributes);
        componentLines.clear();
        paramLines.clear();
        XML_Tag1z(xml.get(), "name", name, true);
        XML_Tag1z(xml.get(), "parent", other, true);
        if (other[0]) {
          auto parent = out->archetypes.find(out->Find(Str_Crc32(other)));
          if (parent != out->archetypes.end()) arch->components = parent->second.components;
          arch->name = std::string(other) + "|" + name;
          archName = Str_Crc32(arch->name.c_str());
        } else {
          arch->name = name;
          archName = Str_NameCrc(name);
        }
        if (closes()) close();
        break;
      }
      case kArchetypeEnd:
        close();
        break;
      case kComponent: {
        if (!arch || component) break;
        XML_Tag1z(xml.get(), "name", name, true);
        XML_Tag1z(xml.get(), "type", other, true);
        LevelArchetypes::Component c;
        c.name = Str_Crc32(name), c.type = Str_Crc32(other), c.nameText = name, c.typeText = other;
        // One of an inherited name is that component (the game ignores it with another type).
        LevelArchetypes::Component* known = nullptr;
        for (LevelArchetypes::Component& k : arch->components)
          if (k.name == c.name) known = &k;
        if (known && known->type != c.type) break;
        if (componentLines.count(c.name)) {
          fault = where(line) + ": component " + name + " is given twice (first at line " +
                  std::to_string(componentLines[c.name]) + ")";
          break;
        }
        componentLines[c.name] = line;
        if (!known && arch->components.size() < (size_t)kArchetypeMaxComponents) {
          arch->components.push_back(c);
          known = &arch->components.back();
        }
        component = closes() ? nullptr : known;
        break;
      }
      case kComponentEnd:
        component = nullptr;
        list = table = false;
        break;
      case kWord:
      case kOther:
      case kList:
      case kTable: {
        if (!component || list || table) break;
        XML_Tag1z(xml.get(), "name", name, true);
        param = Str_NameCrc(name);
        const auto key = std::make_pair(component->name, param);
        if (paramLines.count(key)) {
          fault = where(line) + ", component " + component->nameText + ": parameter " + name +
                  " is given twice (first at line " + std::to_string(paramLines[key]) + "; the game takes the last)";
          break;
        }
        paramLines[key] = line;
        component->rows[param] = RowText(xml->tag, xml->attributes);
        component->names[param].clear();
        if (xml->rowId == kWord) {
          XML_Tag1z(xml.get(), "value", other, true);
          if (std::string(xml->tag) == "int") {
            int v = 0;
            XML_Tag1i(xml.get(), "value", &v);
            give(-1, (uint32_t)v, other);
          } else {
            give(-1, Str_Crc32(other), other);
          }
        }
        list = xml->rowId == kList && !closes();
        table = xml->rowId == kTable && !closes();
        column = 0;
        break;
      }
      case kItem:
        if (!list) break;
        XML_Tag1z(xml.get(), "value", other, true);
        component->rows[param] += "|" + std::string(other);
        give(-1, Str_Crc32(other), other);
        break;
      case kListEnd:
        list = false;
        break;
      case kColumn:
        if (!table) break;
        XML_Tag1z(xml.get(), "type", other, true);
        crcColumn = std::string(other) == "crc32";
        component->rows[param] += "|" + RowText(xml->tag, xml->attributes);
        if (closes()) ++column;
        break;
      case kCell:
        if (!table) break;
        XML_Tag1z(xml.get(), "value", other, true);
        component->rows[param] += "|" + std::string(other);
        if (crcColumn) give(column, Str_Crc32(other), other);
        break;
      case kColumnEnd:
        if (table) ++column;
        break;
      case kTableEnd:
        table = false;
        break;
      default:
        break;
    }
  }
  if (!fault.empty()) {
    *error = fault;
    return false;
  }
  return true;
}

bool ReadLevelScript(const std::string& text, const std::string& file, LevelArchetypes* out, std::string* error) {
  if (text.size() >= 4 && GetU32(ByteVec(text.begin(), text.begin() + 4), 0) == kCompiledFormMagic) {
    *error = file + ": a compiled script; the writer reads the source text";
    return false;
  }
  out->scriptsRead = true;
  // The words of the text: names, constants ('quoted' names, "texts", 0x keys) and the
  // operators and brackets between them, comments left out.
  struct Word {
    std::string text;
    bool constant = false;
    uint32_t key = 0;
  };
  std::vector<Word> words;
  auto hex = [](char c) { return std::isxdigit((unsigned char)c) != 0; };
  auto ident = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '-' || c == '/') && i + 1 < text.size() && text[i + 1] == c) {  // a comment to the line's end
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      const size_t end = text.find(c, i + 1);
      if (end == std::string::npos) break;
      std::string literal = text.substr(i + 1, end - i - 1);
      // A 'quoted' name is the key of its lower-case text, a "text" the key of itself.
      if (c == '\'')
        for (char& ch : literal) ch = (char)std::tolower((unsigned char)ch);
      words.push_back({literal, true, Str_Crc32(literal.c_str())});
      i = end;
      continue;
    }
    if (c == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex(text[i + 2])) {
      size_t end = i + 2;
      while (end < text.size() && hex(text[end])) ++end;
      words.push_back({text.substr(i, end - i), true,
                       (uint32_t)std::strtoul(text.substr(i + 2, end - i - 2).c_str(), nullptr, 16)});
      i = end - 1;
      continue;
    }
    if (ident(c)) {
      size_t end = i;
      while (end < text.size() && ident(text[end])) ++end;
      words.push_back({text.substr(i, end - i)});
      i = end - 1;
      continue;
    }
    if ((c == '=' || c == '~' || c == '!') && i + 1 < text.size() && text[i + 1] == '=') {
      words.push_back({text.substr(i, 2)});
      ++i;
      continue;
    }
    if (!std::isspace((unsigned char)c)) words.push_back({std::string(1, c)});
  }
  // An event script is called with its object and the message: "function f(self, msg)". The
  // constants it tests the message against (msg == 'x', 'x' ~= msg) are the messages it hears;
  // a constant it uses otherwise is no message heard.
  std::string message;  // the message's name in the function being read
  auto compares = [](const std::string& w) { return w == "==" || w == "~=" || w == "!="; };
  for (size_t i = 0; i < words.size(); ++i) {
    if (!words[i].constant && words[i].text == "function") {
      message.clear();
      size_t k = i + 1;
      while (k < words.size() && words[k].text != "(") ++k;
      if (k + 3 < words.size() && !words[k + 1].constant && words[k + 2].text == "," && !words[k + 3].constant)
        message = words[k + 3].text;
      continue;
    }
    if (message.empty() || !compares(words[i].text) || i == 0 || i + 1 >= words.size()) continue;
    const Word& a = words[i - 1];
    const Word& b = words[i + 1];
    if (!a.constant && a.text == message && b.constant) out->scriptHears.insert(b.key);
    if (!b.constant && b.text == message && a.constant) out->scriptHears.insert(a.key);
  }
  return true;
}

bool BuildLevel(const std::string& text, LevelFiles* out, std::string* error, const LevelArchetypes* archetypes) {
  Builder b(archetypes);
  if (!b.Parse(text) || !b.Build(out)) {
    *error = b.error;
    return false;
  }
  return true;
}

bool FindLevelInstance(const std::string& text, const std::string& name, LevelInstance* out, std::string* error) {
  Builder b;
  if (!b.Parse(text) || !b.Find(name, out)) {
    *error = b.error;
    return false;
  }
  return true;
}

}  // namespace vaps
