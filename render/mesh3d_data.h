// Mesh data blocks: the shared, read-only geometry of a model (big-endian, used in
// place once resolved). A 128-byte header is followed by the vertex arrays, the
// material groups, the 16-bit indices and the texture-animation table.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

enum : u32 {
  kMesh3dDataTexAnimAdvanced = 0x80,  // run time: the animation clocks moved since the last draw
  kMesh3dDataStrips = 0x800,
  kMesh3dDataTranslucent = 0x8000,  // queued in bin 11 instead of bin 6 or 9
};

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
  be_ptr<be_f32> positions;  // run time, and the four addresses below
  be_ptr<be_f32> normals;
  be_ptr<be_f32> texCoords;
  be_u32 numIndices;
  be_ptr<be_u16> indices;
  be_u16 numGroups;
  u8 unused30;
  u8 hasTexAnim;
  be_ptr<Mesh3dGroup> groups;
  be_ptr<Mesh3dTexAnim> texAnim;
  be_f32 texOffset[2];
  be_f32 sphere[4];  // mesh space: centre, radius
  be_f32 box[15];    // mesh space oriented box: three unit axes each with its half extent, then the centre
  u8 unused124[4];
};
static_assert(sizeof(Mesh3dData) == 128);
static_assert(offsetof(Mesh3dData, numGroups) == 0x1C);
static_assert(offsetof(Mesh3dData, hasTexAnim) == 0x1F);
static_assert(offsetof(Mesh3dData, groups) == 0x20);
static_assert(offsetof(Mesh3dData, texAnim) == 0x24);
static_assert(offsetof(Mesh3dData, sphere) == 0x30);
static_assert(offsetof(Mesh3dData, box) == 0x40);

// Fills the run-time address fields of a freshly loaded block.
void Mesh3dData_Resolve(Mesh3dData* data);
// Copies the texture names of the first groups, at most max, into out; returns how many.
int Mesh3dData_GetTexNames(Mesh3dData* data, int max, u32* out);
// The texture names of the first n entries of the animation table, n being the sum of
// the groups' animation entry counts; at most max are copied. Returns n (0 without
// groups or table), which may exceed max.
int Mesh3dData_GetTexAnimIDs(Mesh3dData* data, u32* out, int max);
// Sets a group's texture name.
void Mesh3dData_SetTex(Mesh3dData* data, int group, u32 name);
// The same, or for every group when group is -1.
void Mesh3dData_SetTexID(Mesh3dData* data, u32 name, int group);
// Advances the clock of every animated group by dt and marks the block (flag 0x80);
// nothing when dt is 0 or the block has no animation table.
void Mesh3dData_Update(Mesh3dData* data, float dt);
