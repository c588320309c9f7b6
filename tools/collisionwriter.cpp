/*
 * Lays out collision meshes as one big-endian blob and makes two simple shapes to fill it with.
 * CollisionBlob writes the header, then walks the mesh order, taking the next hull or soup from
 * its own list each time. Hull and Soup append one mesh each, starting with the kind word, 0 or 1.
 */
#include "tools/collisionwriter.h"

namespace vaps {

namespace {

void Hull(Bytes& b, const CollisionHull& h) {
  // Rounds up: 5 points need 2 groups, the second holding point 4 four times.
  const uint32_t groups = (uint32_t)(h.points.size() + 3) / 4;
  // The zeros stand only for a hull without points; otherwise point 0 replaces them.
  std::array<float, 3> lo = {0, 0, 0}, hi = {0, 0, 0};
  for (size_t i = 0; i < h.points.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (i == 0 || h.points[i][k] < lo[k]) lo[k] = h.points[i][k];
      if (i == 0 || h.points[i][k] > hi[k]) hi[k] = h.points[i][k];
    }
  }
  b.U32(0).U32(groups).U32((uint32_t)h.points.size()).U32((uint32_t)h.planes.size());
  b.F32(lo[0]).F32(lo[1]).F32(lo[2]).F32(0).F32(hi[0]).F32(hi[1]).F32(hi[2]).F32(0);
  // Four points a group, as x0..x3, y0..y3, z0..z3; the last group repeats its last point.
  for (uint32_t g = 0; g < groups; ++g) {
    for (int k = 0; k < 3; ++k) {
      for (uint32_t lane = 0; lane < 4; ++lane) {
        size_t i = 4 * g + lane;
        if (i >= h.points.size()) i = h.points.size() - 1;
        b.F32(h.points[i][k]);
      }
    }
  }
  for (const auto& p : h.planes) b.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
}

void Soup(Bytes& b, const CollisionSoup& s) {
  b.U32(1).U32((uint32_t)s.verts.size()).U32((uint32_t)s.tris.size()).U32((uint32_t)s.mopp.size());
  for (float f : s.moppInfo) b.F32(f);
  for (const auto& v : s.verts) b.F32(v[0]).F32(v[1]).F32(v[2]);
  for (const auto& t : s.tris) b.U16(t[0]).U16(t[1]).U16(t[2]);
  // A triangle takes 6 bytes, so an odd count is padded to a multiple of 4: 3 triangles, 18 bytes,
  // become 20.
  if (s.tris.size() & 1) b.Zeros(2);
  b.Raw(s.mopp);
  // The outer remainder avoids 16 needless zeros: 20 code bytes get 12, but 16 get none.
  b.Zeros((16 - s.mopp.size() % 16) % 16);
}

}  // namespace

CollisionHull BoxHull(std::array<float, 3> lo, std::array<float, 3> hi) {
  CollisionHull h;
  // Bits 0, 1 and 2 of i choose the high x, y and z: corner 5 is high x, low y, high z.
  for (int i = 0; i < 8; ++i) h.points.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
  for (int k = 0; k < 3; ++k) {
    std::array<float, 4> p = {0, 0, 0, 0};
    // Normal times point plus distance is negative inside: for x from -1 to 2 the distances are -2
    // and -1.
    p[k] = 1, p[3] = -hi[k];
    h.planes.push_back(p);
    p[k] = -1, p[3] = lo[k];
    h.planes.push_back(p);
  }
  return h;
}

CollisionSoup FloorSoup(float half, float y) {
  CollisionSoup s;
  s.verts = {{-half, y, -half}, {half, y, -half}, {half, y, half}, {-half, y, half}};
  // This winding makes both triangles' normals point to +y.
  s.tris = {{0, 2, 1}, {0, 3, 2}};
  return s;
}

ByteVec CollisionBlob(const CollisionData& data) {
  std::vector<bool> order = data.order;
  if (order.empty()) {
    order.assign(data.hulls.size(), false);
    order.insert(order.end(), data.soups.size(), true);
  }
  Bytes b;
  b.U32(0);
  for (float f : data.centre) b.F32(f);
  for (float f : data.inertia) b.F32(f);
  // These 12 bytes complete the 64-byte header.
  b.U32((uint32_t)order.size()).Zeros(8);
  size_t hull = 0, soup = 0;
  for (bool isSoup : order) {
    if (isSoup)
      Soup(b, data.soups.at(soup++));
    else
      Hull(b, data.hulls.at(hull++));
  }
  return b.bytes;
}

}  // namespace vaps
