// Mesh data blocks: the shared, read-only geometry of a model (big-endian, used in
// place once resolved). A 128-byte header is followed by the vertex arrays, the
// material groups, the 16-bit indices and the texture-animation table.
//
// Resolving turns the vertex arrays and the indices into host order once, for the
// graphics stand-in to draw them straight from the block; a mark in the header's
// last word says so, and a second resolve only sets the addresses again. Header,
// groups and animation table stay big-endian.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

enum : u32 {
  kMesh3dDataArrays = 0xF,            // 3 positions and normals, 9 positions and texture coordinates, 11 all three
  kMesh3dDataTexAnimAdvanced = 0x80,  // run time: the animation clocks moved since the last draw
  kMesh3dDataStrips = 0x800,
  kMesh3dDataTranslucent = 0x8000,  // queued in bin 11 instead of bin 6 or 9
  kMesh3dDataKind = 0x30000,        // the vertex kind, below
};

// Vertex kinds.
enum : u32 {
  kMesh3dKindUnlit = 0x00000,         // positions, the current colour
  kMesh3dKindPrelit = 0x10000,        // positions with the mesh's own vertex colours
  kMesh3dKindLit = 0x20000,           // positions and normals, lit
  kMesh3dKindLitColourMat = 0x30000,  // lit, with colour material
};

// Material flags of a group.
enum : u32 {
  kMesh3dGrpDoubleSided = 0x2,
  kMesh3dGrpWhite = 0x4,
  kMesh3dGrpNoDepth = 0x10,
  kMesh3dGrpBlendMask = 0x1C0,
  kMesh3dGrpAdditive = 0x80,
  kMesh3dGrpDarken = 0xC0,
};

// Group types.
enum : u16 { kMesh3dGrpBase = 1, kMesh3dGrpLayer = 3 };

// One material group (36 bytes).
struct Mesh3dGroup {
  be_u32 texName;  // texture name CRC
  be_f32 opacity;
  be_f32 depthOffset;
  be_u32 material;
  be_u16 firstIndex;
  be_u16 numIndices;
  be_u16 type;  // 1 base group, 3 extra texture layer
  u8 unused22[6];
  u8 animFirst;  // first texture-animation entry
  u8 animCount;  // 0: not animated
  u8 unused30;
  u8 animCurrent;    // run time
  be_f32 animClock;  // run time
};
static_assert(sizeof(Mesh3dGroup) == 36);
static_assert(offsetof(Mesh3dGroup, firstIndex) == 0x10);
static_assert(offsetof(Mesh3dGroup, type) == 0x14);
static_assert(offsetof(Mesh3dGroup, animFirst) == 28);
static_assert(offsetof(Mesh3dGroup, animClock) == 32);

// One texture-animation table entry.
struct Mesh3dTexAnim {
  be_f32 duration;
  be_u32 texName;
};
static_assert(sizeof(Mesh3dTexAnim) == 8);

struct Mesh3dData {
  be_u32 flags;
  be_u32 numVerts;
  be_ptr<f32> positions;  // run time, and the four addresses below; the arrays in host order
  be_ptr<f32> normals;
  be_ptr<f32> texCoords;
  be_u32 numIndices;
  be_ptr<u16> indices;
  be_u16 numGroups;
  u8 unused30;
  u8 hasTexAnim;
  be_ptr<Mesh3dGroup> groups;
  be_ptr<Mesh3dTexAnim> texAnim;
  be_f32 texOffset[2];
  be_f32 sphere[4];  // mesh space: centre, radius
  be_f32 box[15];    // mesh space oriented box: three unit axes each with its half extent, then the centre
  be_u32 hostOrder;  // run time: kMesh3dDataHostOrder once the arrays are in host order
};
static_assert(sizeof(Mesh3dData) == 128);
static_assert(offsetof(Mesh3dData, positions) == 0x08);
static_assert(offsetof(Mesh3dData, numIndices) == 0x14);
static_assert(offsetof(Mesh3dData, numGroups) == 0x1C);
static_assert(offsetof(Mesh3dData, hasTexAnim) == 0x1F);
static_assert(offsetof(Mesh3dData, groups) == 0x20);
static_assert(offsetof(Mesh3dData, texAnim) == 0x24);
static_assert(offsetof(Mesh3dData, texOffset) == 0x28);
static_assert(offsetof(Mesh3dData, sphere) == 0x30);
static_assert(offsetof(Mesh3dData, box) == 0x40);
static_assert(offsetof(Mesh3dData, hostOrder) == 0x7C);

constexpr u32 kMesh3dDataHostOrder = 0x484F5354;  // "HOST"

// The byte size of an array of `bytes` with its padding to the next 32 bytes (always
// some: a full 32 when already a multiple).
inline u32 Mesh3dData_Padded(u32 bytes) { return bytes + (32 - bytes % 32); }

// Fills the run-time address fields of a loaded block of `size` bytes, the arrays
// turned to host order the first time. Vertex count, groups, index count and range,
// every index (below the vertex count) and the animation table are checked against the
// block first: a bad block gets a console line, keeps zero addresses (it draws nothing)
// and false is returned.
bool Mesh3dData_Resolve(Mesh3dData* data, u32 size);
// True once a resolve succeeded.
bool Mesh3dData_IsResolved(const Mesh3dData* data);
// Copies the texture names of the first groups, at most max, into out; returns how many.
int Mesh3dData_GetTexNames(Mesh3dData* data, int max, u32* out);
// The texture names of the first n entries of the animation table, n being the sum of
// the groups' animation entry counts; at most max are copied. Returns n (0 without
// groups or table), which may exceed max.
int Mesh3dData_GetTexAnimIDs(Mesh3dData* data, u32* out, int max);
// Sets a group's texture name (groups past the last are ignored).
void Mesh3dData_SetTex(Mesh3dData* data, int group, u32 name);
// The same, or for every group when group is -1.
void Mesh3dData_SetTexID(Mesh3dData* data, u32 name, int group);
// Advances the animation clocks of the animated groups and marks the block.
void Mesh3dData_Update(Mesh3dData* data, f32 dt);
// Moves each animated group on by the entries its clock has passed (entries whose
// duration is not positive and finite are passed over) and gives it the texture of
// its new entry; only after an update marked the block.
void Mesh3dData_TexAnimUpdate(Mesh3dData* data);
