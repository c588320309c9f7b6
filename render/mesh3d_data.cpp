#include "render/mesh3d_data.h"

namespace {

// An array of `bytes` followed by its padding to the next 32 bytes (always some).
u32 Padded(u32 bytes) { return bytes + (32 - bytes % 32); }

}  // namespace

void Mesh3dData_Resolve(Mesh3dData* data) {
  u8* base = reinterpret_cast<u8*>(data);
  u8* positions = base + sizeof(Mesh3dData);
  const u32 v = data->numVerts;
  const u32 p12 = Padded(v * 12), p8 = Padded(v * 8);
  u8* normals = nullptr;
  u8* texCoords = nullptr;
  u8* next;
  switch (data->flags & 0xF) {
    case 3:
      normals = positions + p12;
      next = positions + 2 * p12;
      break;
    case 9:
      texCoords = positions + p12;
      next = texCoords + p8;
      break;
    case 11:
      normals = positions + p12;
      texCoords = positions + 2 * p12;
      next = texCoords + p8;
      break;
    default:
      next = positions + p12;
      break;
  }
  data->positions = reinterpret_cast<be_f32*>(positions);
  data->normals = reinterpret_cast<be_f32*>(normals);
  data->texCoords = reinterpret_cast<be_f32*>(texCoords);
  data->groups = reinterpret_cast<Mesh3dGroup*>(next);
  u8* indices = next + (u32)data->numGroups * sizeof(Mesh3dGroup);
  data->indices = reinterpret_cast<be_u16*>(indices);
  data->texAnim = nullptr;
  if (data->hasTexAnim) {
    const u32 end = (u32)(indices - base) + 2 * (u32)data->numIndices;
    data->texAnim = reinterpret_cast<Mesh3dTexAnim*>(base + ((end + 3) & ~3u));
  }
}

int Mesh3dData_GetTexNames(Mesh3dData* data, int max, u32* out) {
  Mesh3dGroup* g = data->groups;
  if (!g) return 0;
  int n = 0;
  for (; n < max && n < (int)data->numGroups; ++n) out[n] = g[n].texName;
  return n;
}

int Mesh3dData_GetTexAnimIDs(Mesh3dData* data, u32* out, int max) {
  Mesh3dGroup* g = data->groups;
  Mesh3dTexAnim* table = data->texAnim;
  if (!g || !table) return 0;
  int n = 0;
  for (u32 i = 0; i < data->numGroups; ++i) n += g[i].animCount;
  for (int i = 0; i < n && i < max; ++i) out[i] = table[i].texName;
  return n;
}

void Mesh3dData_SetTex(Mesh3dData* data, int group, u32 name) {
  if (Mesh3dGroup* g = data->groups) g[group].texName = name;
}

void Mesh3dData_SetTexID(Mesh3dData* data, u32 name, int group) {
  if (group != -1) {
    Mesh3dData_SetTex(data, group, name);
    return;
  }
  for (int i = 0; i < (int)data->numGroups; ++i) Mesh3dData_SetTex(data, i, name);
}

void Mesh3dData_Update(Mesh3dData* data, float dt) {
  if (dt == 0.0f || !data->texAnim.addr()) return;
  Mesh3dGroup* g = data->groups;
  for (u32 i = 0; g && i < data->numGroups; ++i)
    if (g[i].animCount) g[i].animClock = g[i].animClock + dt;
  data->flags = data->flags | kMesh3dDataTexAnimAdvanced;
}
