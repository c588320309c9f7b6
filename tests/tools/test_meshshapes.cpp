// The mesh writer's shapes and baked colour sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/meshwriter.h"
#include "tools/vapstext.h"

namespace {

using vaps::MeshDataDesc;
using vaps::MeshVertex;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Every triangle of the last group turns its front (counter-clockwise) side the way its
// vertices' normals point, and away from `inside`.
void ExpectOutward(const MeshDataDesc& d, const float inside[3]) {
  const std::vector<uint16_t>& idx = d.groups.back().indices;
  ASSERT_EQ(idx.size() % 3, 0u);
  for (size_t t = 0; t < idx.size(); t += 3) {
    const MeshVertex &a = d.verts[idx[t]], &b = d.verts[idx[t + 1]], &c = d.verts[idx[t + 2]];
    float e1[3], e2[3], centre[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = b.pos[k] - a.pos[k], e2[k] = c.pos[k] - a.pos[k];
      centre[k] = (a.pos[k] + b.pos[k] + c.pos[k]) / 3 - inside[k];
    }
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (std::sqrt(Dot(n, n)) < 1e-6f) continue;  // a lathe's closed tip
    EXPECT_GT(Dot(n, a.nrm), 0.0f) << "triangle " << t / 3;
    EXPECT_GT(Dot(n, centre), 0.0f) << "triangle " << t / 3;
  }
}

TEST(MeshShapes, ShapesFaceOutwardWithTheirVertexAndTriangleCounts) {
  const float c[3] = {1, 2, 3};
  MeshDataDesc d;
  d.groups.resize(1);
  std::string error;
  const float size[3] = {2, 4, 6};
  ASSERT_TRUE(vaps::AddBox(&d, c, size, 0.5f, &error)) << error;
  EXPECT_EQ(d.verts.size(), 24u);
  EXPECT_EQ(d.groups[0].indices.size(), 36u);
  ExpectOutward(d, c);
  // The texture runs with the face: the 4 x 6 face's far corner is at (2, 3) with half a unit a metre.
  float widest = 0;
  for (const MeshVertex& v : d.verts) widest = std::max(widest, v.uv[0] + v.uv[1]);
  EXPECT_FLOAT_EQ(widest, 5.0f);

  d = MeshDataDesc();
  d.groups.resize(1);
  // A vase: closed at the bottom and the top.
  ASSERT_TRUE(vaps::AddLathe(&d, c, 12, 2, {0, 0, 1, 0, 1.5f, 1, 0.5f, 3, 0, 3}, &error)) << error;
  EXPECT_EQ(d.verts.size(), 5u * 13u);
  EXPECT_EQ(d.groups[0].indices.size(), 4u * 12u * 6u);
  const float axis[3] = {1, 3.5f, 3};
  ExpectOutward(d, axis);

  d = MeshDataDesc();
  d.groups.resize(1);
  const float o[3] = {0, 0, 0}, u[3] = {4, 0, 0}, v[3] = {0, 0, -2}, below[3] = {2, -1, -1};
  ASSERT_TRUE(vaps::AddGrid(&d, o, u, v, 4, 2, 2, 1, &error)) << error;
  EXPECT_EQ(d.verts.size(), 15u);
  EXPECT_EQ(d.groups[0].indices.size(), 48u);
  ExpectOutward(d, below);  // u x v points up
  EXPECT_FLOAT_EQ(d.verts.back().uv[0], 2.0f);
  EXPECT_FLOAT_EQ(d.verts.back().pos[2], -2.0f);
}

TEST(MeshShapes, BadShapesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"meshdata\narrays 11\nbox 0 0 0 1 1 1\n", "line 3: a shape before any group"},
      {"meshdata\narrays 11\ngroup base 0 1 0 0\ngrid 0 0 0 1 0 0 0 1 0 0 4\n", "line 4: a grid has 1 to 256"},
      {"meshdata\narrays 11\ngroup base 0 1 0 0\nlathe 0 0 0 8 1 1 0\n", "line 4: lathe <cx cy cz>"},
      {"meshdata\narrays 11\ngroup base 0 1 0 0\nlathe 0 0 0 8 1 1 0 2 1 3\n", "line 4: a lathe's profile"},
      {"meshdata\narrays 11\ngroup base 0 1 0 0\ngrid 0 0 0 1 0 0 0 1 0 256 256\n", "line 4: the shape passes 65536"},
  };
  for (const Case& c : cases) {
    vaps::ByteVec out;
    std::string error;
    EXPECT_FALSE(vaps::BuildMeshDataFromText(c.text, &out, &error)) << c.text;
    EXPECT_EQ(error.compare(0, std::strlen(c.message), c.message), 0) << error;
  }
}

// Bytes of a placed mesh record: the colour sets follow the 16-byte head and the light ids.
TEST(MeshShapes, BakedSetsLightTheDataVerticesByTheirNormals) {
  vaps::MeshVertexTable table;
  vaps::ByteVec data, mesh;
  std::string error;
  // A floor of 2 x 1 cells facing up and one wall cell facing +z.
  ASSERT_TRUE(vaps::BuildMeshDataFromText("meshdata\narrays 11\nkind prelit\ngroup base 0 1 0 0\n"
                                          "grid 0 0 0 2 0 0 0 0 -1 2 1\ngrid 0 0 0 1 0 0 0 1 0 1 1\n",
                                          &data, &error, &table, 77))
      << error;
  ASSERT_EQ(table[77].size(), 10u);
  ASSERT_TRUE(vaps::BuildMeshFromText("mesh\ndata 77\nlights lamp\n"
                                      "shade ambient 0.25 0.25 0.25\nshade sun 0 -1 0 0.5 0.25 0\nbaked\n"
                                      "shade point 0 0 0.5 1 1 1 2\nbaked 128\n",
                                      &mesh, &error, &table))
      << error;
  ASSERT_EQ(mesh.size(), 16u + 4u + 2u * 10u * 4u);
  auto Colour = [&](int set, int v) {
    const size_t at = 20 + (size_t)set * 40 + (size_t)v * 4;
    return std::vector<int>{mesh[at], mesh[at + 1], mesh[at + 2], mesh[at + 3]};
  };
  // The sun set: the floor takes the sun, the wall only the ambient.
  EXPECT_EQ(Colour(0, 0), (std::vector<int>{191, 128, 64, 255}));
  EXPECT_EQ(Colour(0, 9), (std::vector<int>{64, 64, 64, 255}));
  // The point set: nothing but the point light, which fades with distance and slant; the
  // floor at (0, 0, 0) sees it at a grazing angle, the wall straight on at half a unit.
  EXPECT_EQ(Colour(1, 0), (std::vector<int>{0, 0, 0, 128}));
  EXPECT_EQ(Colour(1, 6)[0], (int)std::lround(0.75f * 0.75f * 255));
  EXPECT_GT(Colour(1, 6)[0], Colour(1, 9)[0]);  // (1, 1, 0) is further off and slanted

  // Baking needs the mesh data earlier in the same text, and a light list.
  EXPECT_FALSE(vaps::BuildMeshFromText("mesh\ndata 78\nlights\nbaked\n", &mesh, &error, &table));
  EXPECT_EQ(error, "line 4: baked without its mesh data earlier in the text");
  EXPECT_FALSE(vaps::BuildMeshFromText("mesh\ndata 77\nbaked\n", &mesh, &error, &table));
  EXPECT_EQ(error, "line 3: baked before lights");
  EXPECT_FALSE(vaps::BuildMeshFromText("mesh\ndata 77\nlights\nshade point 0 0 0 1 1 1\n", &mesh, &error, &table));
  EXPECT_EQ(error.compare(0, 13, "line 4: shade"), 0) << error;

  // Through the data-set text, the placed mesh finds the block of an earlier record.
  vaps::ByteVec blob;
  EXPECT_TRUE(vaps::BuildFromText("dataset\nsection 4\nrecord slab\n  meshdata\n    arrays 11\n    kind prelit\n"
                                  "    group base 0 1 0 0\n    box 0 0 0 1 1 1\n  end\nsection 3\nrecord slab_mesh\n"
                                  "  mesh\n    data slab\n    lights\n    shade ambient 1 0 0\n    baked\n  end\n",
                                  &blob, &error))
      << error;
  EXPECT_FALSE(vaps::BuildFromText("dataset\nsection 3\nrecord slab_mesh\n  mesh\n    data slab\n    lights\n"
                                   "    baked\n  end\n",
                                   &blob, &error));
  EXPECT_EQ(error, "line 7: mesh: baked without its mesh data earlier in the text");
}

}  // namespace
