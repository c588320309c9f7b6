// The level builder's shapes and meshes: the parts of collision soups, and the bytes of each
// mesh and its mesh data (boxes, soups' triangles, sky domes).
#include "tools/levelbuilder.h"

#include <cmath>
#include <sstream>

#include "render/mesh3d_data.h"
#include "render/skydome.h"

namespace vaps {
namespace levelbuild {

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

}  // namespace levelbuild
}  // namespace vaps
