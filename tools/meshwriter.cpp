/*
 * Turns mesh descriptions into two kinds of binary block: mesh data (vertices, groups, indices,
 * texture animation) and the placed-mesh record, which refers to mesh data by key and carries
 * light ids and colour sets. A text form fills a description one statement at a time, then hands
 * it to the binary writer, where checks that need the whole description are made. Shapes add
 * vertices to the description and indices to its last group, so a group must come first. Baking
 * colours needs the vertices, so the mesh data text must be built first, with the same table and
 * under the key the placed mesh names.
 */
#include "tools/meshwriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vaps {
namespace {

// Returns nothing, so callers write "return Fail(...), false"; a null error just drops the
// message.
void Fail(std::string* error, const std::string& msg) {
  if (error) *error = msg;
}

// These compare whole values, not bits: 3 adds normals, 9 texture coordinates and 11 both. With
// any other value the block holds positions alone.
bool HasNormals(uint32_t arrays) { return arrays == 3 || arrays == 11; }
bool HasTexCoords(uint32_t arrays) { return arrays == 9 || arrays == 11; }

// Zero bytes after an array of `bytes`, up to the next multiple of 32 (always some).
void PadArray(Bytes& b, size_t bytes) { b.Zeros(32 - bytes % 32); }

// The axis-aligned box around the positions, and the sphere around its centre.
void Bounds(const std::vector<MeshVertex>& verts, float sphere[4], float box[15]) {
  // Without vertices these zeros stand, giving a sphere of radius 0 and an empty box at the
  // origin.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (size_t i = 0; i < verts.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      const float p = verts[i].pos[k];
      if (i == 0 || p < lo[k]) lo[k] = p;
      if (i == 0 || p > hi[k]) hi[k] = p;
    }
  // The sphere shares the box's centre, and its radius reaches the farthest vertex from there. It
  // encloses the mesh but need not be the smallest sphere that does.
  float c[3], r2 = 0;
  for (int k = 0; k < 3; ++k) c[k] = (lo[k] + hi[k]) * 0.5f;
  for (const MeshVertex& v : verts) {
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (v.pos[k] - c[k]) * (v.pos[k] - c[k]);
    if (d2 > r2) r2 = d2;
  }
  for (int k = 0; k < 3; ++k) sphere[k] = c[k];
  sphere[3] = std::sqrt(r2);
  // The box goes out as three groups of four floats, a unit axis and the half size along it, then
  // the centre. A mesh from -1 to 3 in x gives 1 0 0 2 and a centre x of 1.
  for (int axis = 0; axis < 3; ++axis) {
    for (int k = 0; k < 3; ++k) box[axis * 4 + k] = axis == k ? 1.0f : 0.0f;
    box[axis * 4 + 3] = (hi[axis] - lo[axis]) * 0.5f;
  }
  for (int k = 0; k < 3; ++k) box[12 + k] = c[k];
}

}  // namespace

// Checks the whole description before writing anything, so *out keeps its old contents on failure.
// The limits come from the 16-bit fields: an index reaches vertex 65535 at most, and the group
// count, index count and each group's first index must fit in 16 bits.
bool BuildMeshData(const MeshDataDesc& d, ByteVec* out, std::string* error) {
  const size_t v = d.verts.size();
  if (v > 0x10000) return Fail(error, "more than 65536 vertices"), false;
  if (d.groups.size() > 0xFFFF) return Fail(error, "more than 65535 groups"), false;
  size_t numIndices = 0;
  for (size_t g = 0; g < d.groups.size(); ++g) {
    const MeshGroup& grp = d.groups[g];
    for (uint16_t i : grp.indices)
      if (i >= v)
        return Fail(error, "group " + std::to_string(g) + ": index " + std::to_string(i) + " past the vertices"), false;
    // A group's frames are a run in the shared table: first 2 and count 3 need at least 5 entries.
    // A group without animation passes with an empty table when both are 0.
    if ((size_t)grp.animFirst + grp.animCount > d.anim.size())
      return Fail(error, "group " + std::to_string(g) + ": animation entries past the table"), false;
    numIndices += grp.indices.size();
  }
  if (numIndices > 0xFFFF) return Fail(error, "more than 65535 indices"), false;
  float sphere[4], box[15];
  Bounds(d.verts, sphere, box);

  Bytes b;
  // The header comes to 128 bytes, a multiple of 32. With the padding after each array, every
  // vertex array therefore starts on a 32-byte boundary of the block. The first word packs the
  // arrays into its low four bits and the kind into bits 16 and 17.
  b.U32((d.arrays & 0xF) | d.kind | d.flags).U32((uint32_t)v).Zeros(12).U32((uint32_t)numIndices).Zeros(4);
  // The last of these bytes says whether an animation table follows the indices.
  b.U16((uint16_t)d.groups.size()).U8(0).U8(d.anim.empty() ? 0 : 1).Zeros(8);
  b.F32(d.texOffset[0]).F32(d.texOffset[1]);
  for (float f : sphere) b.F32(f);
  for (float f : box) b.F32(f);
  b.Zeros(4);
  // Positions are written whatever the arrays value is. The padding after them is a full 32 bytes
  // when they already end on a boundary, as 8 vertices (96 bytes) do.
  for (const MeshVertex& x : d.verts) b.F32(x.pos[0]).F32(x.pos[1]).F32(x.pos[2]);
  PadArray(b, v * 12);
  if (HasNormals(d.arrays)) {
    for (const MeshVertex& x : d.verts) b.F32(x.nrm[0]).F32(x.nrm[1]).F32(x.nrm[2]);
    PadArray(b, v * 12);
  }
  if (HasTexCoords(d.arrays)) {
    for (const MeshVertex& x : d.verts) b.F32(x.uv[0]).F32(x.uv[1]);
    PadArray(b, v * 8);
  }
  // Groups store no indices of their own, just a start and a count in the common list written
  // after them. Groups of 36 and 6 indices start at 0 and 36, so both loops must run in the same
  // order.
  uint32_t first = 0;
  for (const MeshGroup& g : d.groups) {
    b.U32(g.texture).F32(g.opacity).F32(g.depthOffset).U32(g.material);
    b.U16((uint16_t)first).U16((uint16_t)g.indices.size()).U16(g.type).Zeros(6);
    b.U8(g.animFirst).U8(g.animCount).U8(0).U8(0).F32(0);
    first += (uint32_t)g.indices.size();
  }
  for (const MeshGroup& g : d.groups)
    for (uint16_t i : g.indices) b.U16(i);
  // Indices take two bytes each, so an odd count would leave the table's floats off a 4-byte
  // boundary without this padding.
  if (!d.anim.empty()) {
    b.Pad(4);
    for (const MeshAnimEntry& e : d.anim) b.F32(e.duration).U32(e.texture);
  }
  b.Pad(4);
  *out = b.bytes;
  return true;
}

// Light ids and colour sets are written just when extLights is set. The sets follow each other
// with no size of their own, which is why they must all be equally long.
bool BuildMesh(const MeshDesc& d, ByteVec* out, std::string* error) {
  if (d.lightIds.size() > 8) return Fail(error, "more than 8 external lights"), false;
  for (const ByteVec& s : d.colourSets)
    if (s.size() != d.colourSets[0].size() || s.size() % 4)
      return Fail(error, "colour sets of different sizes, or not four bytes a vertex"), false;
  Bytes b;
  b.U16(d.extLights ? 1 : 0).U8((uint8_t)d.lightIds.size()).U8(d.mask).Zeros(4).U32(d.meshData).Zeros(4);
  if (d.extLights) {
    for (uint32_t id : d.lightIds) b.U32(id);
    for (const ByteVec& s : d.colourSets) b.Raw(s);
  }
  b.Pad(4);
  *out = b.bytes;
  return true;
}

// ---- Shapes and baked colours ----------------------------------------------------------------

namespace {

// A zero vector stays zero instead of being divided by its length. A grid without area thus gets a
// zero normal, and baking gives it ambient light alone.
void Normalise(float v[3]) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0)
    for (int k = 0; k < 3; ++k) v[k] /= len;
}

// The shapes call this before they add anything, so a refused shape leaves the description as it
// was. It also keeps their 16-bit index casts exact, since no vertex number can pass 65535.
bool Room(const MeshDataDesc* d, size_t add, std::string* error) {
  if (d->groups.empty()) return Fail(error, "a shape before any group"), false;
  if (d->verts.size() + add > 0x10000) return Fail(error, "the shape passes 65536 vertices"), false;
  return true;
}

}  // namespace

// Lays (nu + 1) * (nv + 1) vertices row by row along u, all with the normal u x v. Normals and
// texture coordinates are set whatever the arrays value is, so a mesh whose block leaves out
// normals can still be baked. Each cell takes six indices and BuildMeshData allows 65535, so one
// block holds at most 10922 cells.
bool AddGrid(MeshDataDesc* d, const float origin[3], const float u[3], const float v[3], int nu, int nv, float texU,
             float texV, std::string* error) {
  if (nu < 1 || nv < 1 || nu > 256 || nv > 256) return Fail(error, "a grid has 1 to 256 cells a side"), false;
  if (!Room(d, (size_t)(nu + 1) * (nv + 1), error)) return false;
  float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  Normalise(n);
  const size_t first = d->verts.size();
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      MeshVertex x;
      const float a = (float)i / (float)nu, b = (float)j / (float)nv;
      for (int k = 0; k < 3; ++k) x.pos[k] = origin[k] + u[k] * a + v[k] * b, x.nrm[k] = n[k];
      x.uv[0] = texU * a, x.uv[1] = texV * b;
      d->verts.push_back(x);
    }
  std::vector<uint16_t>& out = d->groups.back().indices;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // p is the cell's low corner, q one step along u, r one along v and s both. Each triangle
      // runs counter-clockwise seen from the normal's side. With nu 2 and first 0, the cell i 1, j
      // 1 gives 4 5 8 and 4 8 7.
      const uint16_t p = (uint16_t)(first + (size_t)j * (nu + 1) + i), q = (uint16_t)(p + 1),
                     r = (uint16_t)(p + nu + 1), s = (uint16_t)(r + 1);
      out.insert(out.end(), {p, q, s, p, s, r});
    }
  return true;
}

// Each face is a grid of one cell with its own four vertices, so corners keep flat normals. Asking
// for room for all 24 at once keeps the box from failing halfway.
bool AddBox(MeshDataDesc* d, const float centre[3], const float size[3], float texScale, std::string* error) {
  if (!Room(d, 24, error)) return false;
  for (int a = 0; a < 3; ++a)
    for (int sign = 1; sign >= -1; sign -= 2) {
      // u x v points out of the face.
      const int ua = sign > 0 ? (a + 1) % 3 : (a + 2) % 3, va = sign > 0 ? (a + 2) % 3 : (a + 1) % 3;
      // For the +x face u runs along y and v along z, and y x z is +x; for -x the two are swapped,
      // which turns both normal and winding. The texture follows the face's size: a side of 4 with
      // scale 0.5 shows it twice.
      float u[3] = {0, 0, 0}, v[3] = {0, 0, 0}, o[3];
      u[ua] = size[ua], v[va] = size[va];
      for (int k = 0; k < 3; ++k) o[k] = centre[k] - u[k] * 0.5f - v[k] * 0.5f;
      o[a] += (float)sign * size[a] * 0.5f;
      if (!AddGrid(d, o, u, v, 1, 1, size[ua] * texScale, size[va] * texScale, error)) return false;
    }
  return true;
}

// Turns the profile round the y axis. Normals and winding face outwards when the profile climbs,
// as (1, 0) (1, 2) does for a cylinder, and inwards when the same points come in the opposite
// order.
bool AddLathe(MeshDataDesc* d, const float centre[3], int segments, float texU, const std::vector<float>& profile,
              std::string* error) {
  const size_t rings = profile.size() / 2;
  if (profile.size() % 2 || rings < 2) return Fail(error, "a lathe's profile has two or more (radius, height) points"), false;
  if (segments < 3 || segments > 256) return Fail(error, "a lathe has 3 to 256 segments"), false;
  if (!Room(d, rings * (size_t)(segments + 1), error)) return false;
  float widest = 0, along = 0;
  for (size_t k = 0; k < rings; ++k) widest = std::max(widest, profile[2 * k]);
  // Scales v so that the texture keeps its proportions at the widest ring. With radius 1 and texU
  // 2 it is about 0.318 a unit, so 3.14 units along the profile cover one repeat. A profile with
  // no positive radius has no girth to measure by and uses 1.
  const float perUnit = widest > 0 ? texU / (6.2831853f * widest) : 1.0f;
  const size_t first = d->verts.size();
  for (size_t k = 0; k < rings; ++k) {
    if (k > 0) along += std::hypot(profile[2 * k] - profile[2 * k - 2], profile[2 * k + 1] - profile[2 * k - 1]);
    // The profile's slope at the point, from its neighbours; the normal leans out of it.
    const size_t lo = k > 0 ? k - 1 : k, hi = k + 1 < rings ? k + 1 : k;
    // Inner points average the slope of both sides, which shades them smoothly; the end points
    // have one side. Giving a point twice makes a hard edge: in (0, 0) (1, 0) (1, 0) (1, 2) the
    // first copy faces down and the second outwards.
    float dr = profile[2 * hi] - profile[2 * lo], dy = profile[2 * hi + 1] - profile[2 * lo + 1];
    const float len = std::hypot(dr, dy);
    if (len > 0) dr /= len, dy /= len;
    // The last column stands where the first does but has u = texU. Sharing the first column's
    // vertices would squeeze the whole texture backwards into the last segment.
    for (int j = 0; j <= segments; ++j) {
      const float t = 6.2831853f * (float)j / (float)segments, c = std::cos(t), s = std::sin(t);
      MeshVertex x;
      const float r = profile[2 * k];
      x.pos[0] = centre[0] + r * c, x.pos[1] = centre[1] + profile[2 * k + 1], x.pos[2] = centre[2] + r * s;
      x.nrm[0] = dy * c, x.nrm[1] = -dr, x.nrm[2] = dy * s;
      x.uv[0] = texU * (float)j / (float)segments, x.uv[1] = along * perUnit;
      d->verts.push_back(x);
    }
  }
  std::vector<uint16_t>& out = d->groups.back().indices;
  for (size_t k = 0; k + 1 < rings; ++k)
    for (int j = 0; j < segments; ++j) {
      const uint16_t p = (uint16_t)(first + k * (segments + 1) + j), q = (uint16_t)(p + 1),
                     r = (uint16_t)(p + segments + 1), s = (uint16_t)(r + 1);
      out.insert(out.end(), {p, r, s, p, s, q});
    }
  return true;
}

// Gives four bytes a vertex in vertex order, the layout BuildMesh expects of a colour set. Lights
// add up before clamping: ambient 0.2 and a sun of 0.8 striking at 60 degrees (weight 0.5) make
// 0.6, stored as 153.
ByteVec BakeColours(const std::vector<MeshVertex>& verts, const std::vector<ShadeLight>& lights, uint8_t alpha) {
  ByteVec out;
  out.reserve(verts.size() * 4);
  for (const MeshVertex& v : verts) {
    float c[3] = {0, 0, 0};
    for (const ShadeLight& l : lights) {
      float w = 1.0f;
      if (l.kind == ShadeLight::kSun) {
        // vec is the way the sun shines, so it is reversed to point at the light. Its length has
        // no effect.
        float to[3] = {-l.vec[0], -l.vec[1], -l.vec[2]};
        Normalise(to);
        w = std::max(0.0f, v.nrm[0] * to[0] + v.nrm[1] * to[1] + v.nrm[2] * to[2]);
      } else if (l.kind == ShadeLight::kPoint) {
        float to[3] = {l.vec[0] - v.pos[0], l.vec[1] - v.pos[1], l.vec[2] - v.pos[2]};
        const float dist = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        // The fade is squared below: halfway to the range a vertex facing the light gets a quarter
        // of its colour, and from the range on nothing. A range of 0 or less gives no light.
        const float fade = l.range > 0 ? std::max(0.0f, 1.0f - dist / l.range) : 0.0f;
        Normalise(to);
        w = fade * fade * std::max(0.0f, v.nrm[0] * to[0] + v.nrm[1] * to[1] + v.nrm[2] * to[2]);
      }
      for (int k = 0; k < 3; ++k) c[k] += w * l.colour[k];
    }
    for (int k = 0; k < 3; ++k) out.push_back((uint8_t)std::lround(std::min(1.0f, std::max(0.0f, c[k])) * 255.0f));
    out.push_back(alpha);
  }
  return out;
}

// ---- Text forms ------------------------------------------------------------------------------

namespace {

class TextReader {
 public:
  explicit TextReader(const std::string& text) : mIn(text) {}

  // The next line's words (comments removed, blank lines skipped); false at the end.
  bool Next(std::vector<std::string>* words) {
    // Skipped lines are counted too, so messages give the line's number in the text as written.
    std::string line;
    while (std::getline(mIn, line)) {
      ++mLine;
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream s(line);
      words->clear();
      for (std::string w; s >> w;) words->push_back(w);
      if (!words->empty()) return true;
    }
    return false;
  }
  // Returns false so that a statement can return it directly. A later call replaces the message,
  // so a statement's usage text takes the place of the "bad number" that led to it.
  bool Fail(const std::string& msg) {
    mError = "line " + std::to_string(mLine) + ": " + msg;
    return false;
  }
  bool Number(const std::string& s, uint32_t* v) {
    // strtoull leaves errno alone on success, so an old error must be cleared first. Base 0 takes
    // decimal, 0x hexadecimal and, after a leading 0, octal: 010 reads as 8. A minus sign is
    // refused because strtoull would wrap it to a huge value.
    errno = 0;
    char* end = nullptr;
    const unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || s[0] == '-' || *end || errno || x > 0xFFFFFFFFull) return Fail("bad number: " + s);
    *v = (uint32_t)x;
    return true;
  }
  bool Byte(const std::string& s, uint8_t* v) {
    uint32_t x = 0;
    if (!Number(s, &x)) return false;
    if (x > 255) return Fail("not a byte: " + s);
    *v = (uint8_t)x;
    return true;
  }
  bool Float(const std::string& s, float* v) {
    errno = 0;
    char* end = nullptr;
    *v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end || errno) return Fail("bad float: " + s);
    return true;
  }
  // A name's key, or a number as it stands.
  bool Key(const std::string& s, uint32_t* v) {
    // A word starting with a digit must be a number throughout, so a name cannot begin with one.
    if (s[0] >= '0' && s[0] <= '9') return Number(s, v);
    *v = NameKey(s);
    return true;
  }
  // Does not check that the words exist; callers test the word count first in the same condition.
  bool Floats(const std::vector<std::string>& w, size_t from, size_t n, float* out) {
    for (size_t i = 0; i < n; ++i)
      if (!Float(w[from + i], &out[i])) return false;
    return true;
  }
  const std::string& Error() const { return mError; }

 private:
  std::istringstream mIn;
  int mLine = 0;
  std::string mError;
};

bool MeshDataShapeOrField(TextReader& r, const std::vector<std::string>& w, MeshDataDesc* d);

// A statement of a mesh data block; the vertices it adds belong to the current bone.
bool MeshDataStatement(TextReader& r, const std::vector<std::string>& w, MeshDataDesc* d) {
  // The bone holds for the statements after it until the next "bone". The block has no field for
  // it; it stays with the vertices that the vertex table receives.
  if (w[0] == "bone") {
    uint32_t bone = 0;
    if (w.size() != 2 || !r.Number(w[1], &bone) || bone > 63) return r.Fail("bone <0 to 63>");
    d->bone = (uint8_t)bone;
    return true;
  }
  const size_t first = d->verts.size();
  if (!MeshDataShapeOrField(r, w, d)) return false;
  for (size_t i = first; i < d->verts.size(); ++i) d->verts[i].bone = d->bone;
  return true;
}

bool MeshDataShapeOrField(TextReader& r, const std::vector<std::string>& w, MeshDataDesc* d) {
  const std::string& s = w[0];
  const size_t n = w.size() - 1;
  if (s == "arrays") {
    if (n != 1 || !r.Number(w[1], &d->arrays)) return r.Fail("arrays <3, 9, 11 or 0>");
    if (d->arrays > 0xF) return r.Fail("arrays takes the low four bits");
    // The arrays value sets how many numbers a "v" takes, so changing it later would leave earlier
    // vertices without values that the block then writes.
    if (!d->verts.empty()) return r.Fail("arrays before the vertices");
    return true;
  }
  if (s == "kind") {
    if (n != 1) return r.Fail("kind <unlit, prelit, lit, litcolour or a number>");
    static const char* const kNames[] = {"unlit", "prelit", "lit", "litcolour"};
    // The names are in the order of their values: "lit" is number 2, so its kind is 0x20000.
    for (uint32_t k = 0; k < 4; ++k)
      if (w[1] == kNames[k]) return d->kind = k << 16, true;
    if (!r.Number(w[1], &d->kind)) return false;
    if (d->kind & ~0x30000u) return r.Fail("a kind is 0, 0x10000, 0x20000 or 0x30000");
    return true;
  }
  if (s == "flags") {
    uint32_t f = 0;
    if (n != 1 || !r.Number(w[1], &f)) return r.Fail("flags <bits>");
    // Flags add up over several lines, and "strips" below adds its bit the same way.
    d->flags |= f;
    return true;
  }
  if (s == "strips") return d->flags |= 0x800, true;
  if (s == "texoffset") return n == 2 ? r.Floats(w, 1, 2, d->texOffset) : r.Fail("texoffset <u> <v>");
  if (s == "v") {
    const bool nrm = HasNormals(d->arrays), uv = HasTexCoords(d->arrays);
    // Arrays 11 takes 8 values, with the texture coordinates from word 7; arrays 9 takes 5, with
    // them from word 4.
    if (n != 3u + (nrm ? 3 : 0) + (uv ? 2 : 0)) return r.Fail("v takes the values of the arrays");
    MeshVertex v;
    if (!r.Floats(w, 1, 3, v.pos)) return false;
    if (nrm && !r.Floats(w, 4, 3, v.nrm)) return false;
    if (uv && !r.Floats(w, nrm ? 7 : 4, 2, v.uv)) return false;
    d->verts.push_back(v);
    return true;
  }
  if (s == "group") {
    if (n != 5) return r.Fail("group <type> <texture> <opacity> <depth offset> <material>");
    MeshGroup g;
    uint32_t type;
    if (w[1] == "base")
      type = 1;
    else if (w[1] == "layer")
      type = 3;
    else if (!r.Number(w[1], &type))
      return false;
    g.type = (uint16_t)type;
    if (!r.Key(w[2], &g.texture) || !r.Float(w[3], &g.opacity) || !r.Float(w[4], &g.depthOffset) ||
        !r.Number(w[5], &g.material))
      return false;
    d->groups.push_back(g);
    return true;
  }
  if (s == "i" || s == "anim") {
    // Both statements change the latest group. Their ranges are left to BuildMeshData, since the
    // vertices and frames they refer to may come later in the text.
    if (d->groups.empty()) return r.Fail(s + " before any group");
    MeshGroup& g = d->groups.back();
    if (s == "anim")
      return n == 2 && r.Byte(w[1], &g.animFirst) && r.Byte(w[2], &g.animCount) ? true : r.Fail("anim <first> <count>");
    for (size_t i = 1; i <= n; ++i) {
      uint32_t x = 0;
      if (!r.Number(w[i], &x)) return false;
      if (x > 0xFFFF) return r.Fail("index past 65535: " + w[i]);
      g.indices.push_back((uint16_t)x);
    }
    return true;
  }
  if (s == "box" || s == "grid" || s == "lathe") {
    std::string error;
    bool ok;
    if (s == "box") {
      float f[7] = {0, 0, 0, 0, 0, 0, 1};
      if ((n != 6 && n != 7) || !r.Floats(w, 1, n, f)) return r.Fail("box <cx cy cz> <sx sy sz> [texture scale]");
      ok = AddBox(d, f, f + 3, f[6], &error);
    } else if (s == "grid") {
      float f[9], t[2] = {1, 1};
      uint32_t nu = 0, nv = 0;
      if ((n != 11 && n != 13) || !r.Floats(w, 1, 9, f) || !r.Number(w[10], &nu) || !r.Number(w[11], &nv) ||
          (n == 13 && !r.Floats(w, 12, 2, t)))
        return r.Fail("grid <ox oy oz> <ux uy uz> <vx vy vz> <nu> <nv> [tu tv]");
      // The counts are cut to 1000 before the cast so that a huge one cannot turn negative. 1000
      // is still over AddGrid's limit and is refused there.
      ok = AddGrid(d, f, f + 3, f + 6, (int)std::min(nu, 1000u), (int)std::min(nv, 1000u), t[0], t[1], &error);
    } else {
      float c[3], t = 1;
      uint32_t segments = 0;
      // Sized before the word count is tested, hence the guard: with fewer than 5 words n - 5
      // would wrap to an enormous size.
      std::vector<float> profile(n > 5 ? n - 5 : 0);
      if (n < 9 || !r.Floats(w, 1, 3, c) || !r.Number(w[4], &segments) || !r.Float(w[5], &t) ||
          !r.Floats(w, 6, profile.size(), profile.data()))
        return r.Fail("lathe <cx cy cz> <segments> <texture u> <r0 y0> <r1 y1> ...");
      ok = AddLathe(d, c, (int)std::min(segments, 1000u), t, profile, &error);
    }
    return ok ? true : r.Fail(error);
  }
  if (s == "frame") {
    MeshAnimEntry e;
    if (n != 2 || !r.Float(w[1], &e.duration) || !r.Key(w[2], &e.texture)) return r.Fail("frame <duration> <texture>");
    d->anim.push_back(e);
    return true;
  }
  return r.Fail("unknown statement '" + s + "'");
}

// A placed mesh as its text builds it: the lights of the next baked set and the table the
// sets are baked from.
struct MeshText : MeshDesc {
  // Gathered by "shade" and emptied by "baked". Lights after the last "baked" have no effect.
  std::vector<ShadeLight> shade;
  // Borrowed from the caller; null when none was given, and "baked" then fails.
  const MeshVertexTable* table = nullptr;
};

bool MeshStatement(TextReader& r, const std::vector<std::string>& w, MeshText* d) {
  const std::string& s = w[0];
  const size_t n = w.size() - 1;
  if (s == "shade") {
    // Each form tests its kind and word count before reading numbers, so no word past the end is
    // touched.
    ShadeLight l;
    const std::string kind = n > 0 ? w[1] : "";
    if (kind == "ambient" && n == 4 && r.Floats(w, 2, 3, l.colour)) {
      l.kind = ShadeLight::kAmbient;
    } else if (kind == "sun" && n == 7 && r.Floats(w, 2, 3, l.vec) && r.Floats(w, 5, 3, l.colour)) {
      l.kind = ShadeLight::kSun;
    } else if (kind == "point" && n == 8 && r.Floats(w, 2, 3, l.vec) && r.Floats(w, 5, 3, l.colour) &&
               r.Float(w[8], &l.range)) {
      l.kind = ShadeLight::kPoint;
    } else {
      return r.Fail("shade ambient <r g b> | sun <dx dy dz> <r g b> | point <x y z> <r g b> <range>");
    }
    d->shade.push_back(l);
    return true;
  }
  if (s == "baked") {
    uint8_t alpha = 255;
    if (n > 1 || (n == 1 && !r.Byte(w[1], &alpha))) return r.Fail("baked [alpha]");
    if (!d->extLights) return r.Fail("baked before lights");
    // "data" must come before "baked", since the vertices are found by the key it sets. Without a
    // table the iterator is a mere placeholder: the test below stops before comparing it.
    const auto data = d->table ? d->table->find(d->meshData) : MeshVertexTable::const_iterator();
    if (!d->table || data == d->table->end()) return r.Fail("baked without its mesh data earlier in the text");
    d->colourSets.push_back(BakeColours(data->second, d->shade, alpha));
    // Each set starts from no lights, so an ambient light meant for two sets must be given before
    // each "baked".
    d->shade.clear();
    return true;
  }
  if (s == "data") return n == 1 ? r.Key(w[1], &d->meshData) : r.Fail("data <mesh data name>");
  if (s == "lights") {
    // "lights" without ids is enough to allow colour sets. Several lines add to one list, whose
    // limit of 8 BuildMesh checks.
    d->extLights = true;
    for (size_t i = 1; i <= n; ++i) {
      uint32_t id = 0;
      if (!r.Key(w[i], &id)) return false;
      d->lightIds.push_back(id);
    }
    return true;
  }
  if (s == "mask") return n == 1 && r.Byte(w[1], &d->mask) ? true : r.Fail("mask <byte>");
  if (s == "set" || s == "fill") {
    ByteVec set;
    if (s == "set") {
      for (size_t i = 1; i <= n; ++i) {
        uint8_t c = 0;
        if (!r.Byte(w[i], &c)) return false;
        set.push_back(c);
      }
    } else {
      uint32_t count = 0;
      uint8_t c[4] = {};
      if (n != 5 || !r.Number(w[1], &count) || !r.Byte(w[2], &c[0]) || !r.Byte(w[3], &c[1]) || !r.Byte(w[4], &c[2]) ||
          !r.Byte(w[5], &c[3]))
        return r.Fail("fill <vertices> <r> <g> <b> <a>");
      // Tested before the loop, so a mistyped count cannot fill memory. "fill 24 255 255 255 255"
      // makes the 96 bytes that one box's vertices need.
      if (count > 0x10000) return r.Fail("more than 65536 vertices");
      for (uint32_t i = 0; i < count; ++i) set.insert(set.end(), c, c + 4);
    }
    if (!d->extLights) return r.Fail(s + " before lights");
    d->colourSets.push_back(set);
    return true;
  }
  return r.Fail("unknown statement '" + s + "'");
}

// Runs the statements in order and stops at the first that fails. The head word must stand alone
// on the first line that has words.
template <class Desc, class StatementFn>
bool ParseText(const std::string& text, const char* head, StatementFn statement, Desc* d, std::string* error) {
  TextReader r(text);
  std::vector<std::string> w;
  bool ok = r.Next(&w) && w.size() == 1 && w[0] == head ? true : r.Fail(std::string("'") + head + "' first");
  while (ok && r.Next(&w)) ok = statement(r, w, d);
  // Written without a null test, so the text forms need a real error string, unlike the binary
  // writers.
  if (!ok) *error = r.Error();
  return ok;
}

}  // namespace

bool BuildMeshDataFromText(const std::string& text, ByteVec* out, std::string* error, MeshVertexTable* table,
                           uint32_t key) {
  MeshDataDesc d;
  if (!ParseText(text, "meshdata", MeshDataStatement, &d, error) || !BuildMeshData(d, out, error)) return false;
  // The vertices are stored after the block has been built, so failed text leaves the table
  // untouched. An earlier entry under the same key is replaced.
  if (table) (*table)[key] = d.verts;
  return true;
}

bool BuildMeshFromText(const std::string& text, ByteVec* out, std::string* error, const MeshVertexTable* table) {
  MeshText d;
  d.table = table;
  // BuildMesh sees just the MeshDesc part; the pending lights and the table serve the parsing and
  // are not written.
  return ParseText(text, "mesh", MeshStatement, &d, error) && BuildMesh(d, out, error);
}

}  // namespace vaps
