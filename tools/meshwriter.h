// Writer of mesh data blocks and placed-mesh records (big-endian, as the renderer loads
// them), for tests, data sets and the test disc.
//
// A mesh data block: the 128-byte header (bounding sphere and box computed from the
// positions), the vertex arrays each padded to the next 32 bytes, the groups, their
// indices one after the other in group order, and the texture-animation table at the
// next multiple of 4.
//
// The text form of a block, one statement a line ('#' starts a comment):
//   meshdata                      first statement
//   arrays 11                     the arrays: 3 positions and normals, 9 positions and
//                                 texture coordinates, 11 all three, 0 positions only
//   kind lit                      unlit, prelit, lit, litcolour or a number (0x20000...)
//   flags 0x8000                  further flag bits (0x800 strips, 0x8000 translucent)
//   strips                        the same as flags 0x800
//   texoffset 0.5 0               the texture offset
//   v x y z [nx ny nz] [s t]      a vertex with the values of its arrays
//   group base tex 1 0 0x4        a group: type (base, layer or a number), texture name
//                                 (a name, a number, 0 for none), opacity, depth offset,
//                                 material flags
//   i 0 1 2 ...                   indices of the last group
//   anim 0 2                      the last group's first animation entry and count
//   frame 0.1 tex_b               an animation table entry: duration, texture name
//   bone 3                        the skeleton bone that carries the vertices after it, for a
//                                 skin made from the block (0 until set)
// Shapes add their vertices (positions, normals and texture coordinates: the arrays choose
// what is written) and their triangles to the last group:
//   box cx cy cz sx sy sz [t]     a box of centre c and size s, t texture units a unit
//                                 (default 1), faces outward
//   grid ox oy oz ux uy uz vx vy vz nu nv [tu tv]
//                                 a parallelogram from o along u and v, cut into nu x nv
//                                 cells, facing u x v; texture coordinates 0..tu, 0..tv
//                                 (default 1 1)
//   lathe cx cy cz segments t r0 y0 r1 y1 ...
//                                 a surface of revolution round the vertical axis through c:
//                                 the profile runs through the (radius, height) points from
//                                 the bottom, faces outward, texture u t times round
//
// The text form of a placed mesh:
//   mesh                          first statement
//   data cube                     the mesh data's name (or key)
//   lights [ids...]               external lights (flag 0x1) and their ids
//   mask 0                        the stored external-light mask
//   set r g b a ...               one colour set, four bytes a vertex; one set for each
//                                 value of the mask, in order
//   fill 24 255 255 255 255       one colour set of a vertex count in one colour
//   shade ambient r g b           a light for the next baked set (colour values 0..1 and
//   shade sun dx dy dz r g b      more): the ambient, a distant light shining along d,
//   shade point x y z r g b range a point light fading to nothing at its range
//   baked [a]                     one colour set lit by the shade lights given since the last
//                                 set, from the positions and normals of the mesh data (which
//                                 must come before in the same text); alpha a (255)
// Names become keys as data-set record names do (tools/vapswriter.h NameKey).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/vapswriter.h"

namespace vaps {

struct MeshVertex {
  float pos[3] = {0, 0, 0};
  float nrm[3] = {0, 0, 1};
  float uv[2] = {0, 0};
  uint8_t bone = 0;  // the bone a skin made from the block moves it with
};

struct MeshGroup {
  uint16_t type = 1;  // 1 base, 3 layer
  uint32_t texture = 0;
  float opacity = 1.0f;
  float depthOffset = 0.0f;
  uint32_t material = 0;
  std::vector<uint16_t> indices;
  uint8_t animFirst = 0, animCount = 0;
};

struct MeshAnimEntry {
  float duration;
  uint32_t texture;
};

struct MeshDataDesc {
  uint32_t arrays = 0;  // low nibble of the flags
  uint32_t kind = 0;    // 0x00000 .. 0x30000
  uint32_t flags = 0;   // further bits
  float texOffset[2] = {0, 0};
  std::vector<MeshVertex> verts;
  std::vector<MeshGroup> groups;
  std::vector<MeshAnimEntry> anim;
  uint8_t bone = 0;  // the bone of the vertices added next
};

struct MeshDesc {
  uint32_t meshData = 0;  // the mesh data's key
  bool extLights = false;
  std::vector<uint32_t> lightIds;
  uint8_t mask = 0;
  std::vector<ByteVec> colourSets;
};

// A light for baking vertex colours.
struct ShadeLight {
  enum Kind { kAmbient, kSun, kPoint } kind = kAmbient;
  float vec[3] = {0, 0, 0};  // the sun's direction of travel, the point's position
  float colour[3] = {0, 0, 0};
  float range = 0;  // point lights
};

// The vertices the mesh data blocks of a text made so far, by their record's key, for the
// colour sets baked from them.
typedef std::map<uint32_t, std::vector<MeshVertex>> MeshVertexTable;

// Shapes (described above) added to the last group of the description, which must have one;
// false with a message when the block would pass 65,536 vertices.
bool AddBox(MeshDataDesc* d, const float centre[3], const float size[3], float texScale, std::string* error);
bool AddGrid(MeshDataDesc* d, const float origin[3], const float u[3], const float v[3], int nu, int nv,
             float texU, float texV, std::string* error);
// profile: (radius, height) pairs from the bottom.
bool AddLathe(MeshDataDesc* d, const float centre[3], int segments, float texU, const std::vector<float>& profile,
              std::string* error);
// A colour set (four bytes a vertex) lit by the lights, Lambert's law on the normals, each
// channel clamped to 255.
ByteVec BakeColours(const std::vector<MeshVertex>& verts, const std::vector<ShadeLight>& lights, uint8_t alpha);

// The block's bytes; false with a message when an index is past the vertices, a group's
// animation entries past the table, or there are more than 65,536 vertices or 65,535
// groups.
bool BuildMeshData(const MeshDataDesc& desc, ByteVec* out, std::string* error);
// The record's bytes; false with a message when the colour sets differ in size or there
// are more than 8 lights.
bool BuildMesh(const MeshDesc& desc, ByteVec* out, std::string* error);
// The same from the text forms above; the message names the line.
// With a table, the block's vertices go into it under `key`; a placed mesh's baked sets
// are made from the table.
bool BuildMeshDataFromText(const std::string& text, ByteVec* out, std::string* error,
                           MeshVertexTable* table = nullptr, uint32_t key = 0);
bool BuildMeshFromText(const std::string& text, ByteVec* out, std::string* error,
                       const MeshVertexTable* table = nullptr);

}  // namespace vaps
